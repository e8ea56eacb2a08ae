// The JSON value of payloads, events and page-call answers.
#pragma once

#include <nlohmann/json.hpp>

namespace kv::platform {

// Members keep their insertion order, so payloads serialise exactly as they are built.
using Json = nlohmann::ordered_json;

}  // namespace kv::platform

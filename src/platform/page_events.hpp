// How a shell event reaches the pages: a dispatch call on the page's script bridge object.
#pragma once

#include <string>

#include "platform/app.hpp"

namespace kv::platform {

// A one-line script that hands the event to the page's script bridge object; a page without
// the object ignores it.
std::string page_event_script(const std::string& event, const Json& payload);

}  // namespace kv::platform

// A page's call of a command, as the webview shell hands it over after the permission check.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/handles.hpp"
#include "platform/json.hpp"

namespace kv::platform {

struct InvokeRequest {
    std::string command;
    std::variant<Json, std::vector<std::uint8_t>> payload;
    AppHandle app;
    std::string window_label;
};
// Answers the call exactly once: a JSON value, or a rejection carrying a JSON value.
using InvokeReply = std::function<void(std::expected<Json, Json>)>;
// Runs a task of the call on the async runtime: spawned, or in place when the platform hands
// the call over on a worker already.
using InvokeSpawn = std::function<void(std::function<void()> task)>;
struct Invoke {
    InvokeRequest request;
    InvokeReply reply;
    InvokeSpawn spawn;
};
// True: the handler took the call and will answer it. False: "Command <name> not found".
using InvokeHandler = std::function<bool(Invoke& call)>;

}  // namespace kv::platform

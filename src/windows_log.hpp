// The shell log: one line per start-up step and page load, in the application's data directory.
#pragma once

#include <string_view>

#include "platform/app.hpp"

namespace kv::windows {

// Names the application whose data directory holds the log; the first call wins.
void init_log(const platform::AppHandle& app);
// Appends one line; lost silently before init_log or when the directory cannot be used.
void write_log(std::string_view message);

}  // namespace kv::windows

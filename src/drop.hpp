// Files dropped onto a window, handed to the page as "kv://file-drop" with their paths.
#pragma once

#include <string>
#include <vector>

#include "platform/app.hpp"

namespace kv::drop {

// The paths that are valid UTF-8, in their order.
std::vector<std::string> utf8_paths(const std::vector<std::string>& paths);
// Emits the UTF-8 paths of every drop onto the window; a drop without any emits nothing.
void attach(const platform::AppHandle& app, const platform::WindowPtr& window);

}  // namespace kv::drop

// The window theme as the page hears of it: "kv://theme-change" with "light" or "dark".
#pragma once

#include <string_view>

#include "platform/app.hpp"

namespace kv::theme {

std::string_view label(platform::Theme theme);
// Emits the window's current theme when it can be read, then every change of it.
void attach(const platform::AppHandle& app, const platform::WindowPtr& window);

}  // namespace kv::theme

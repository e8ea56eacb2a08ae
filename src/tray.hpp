// The tray icon: the product name as tooltip, a menu to show, hide and quit, and a left click
// that toggles the main window.
#pragma once

#include <string_view>

#include "platform/app.hpp"

namespace kv::tray {

inline constexpr std::string_view ID = "kv_tray";

// "Show Kovarune", "Hide", a separator, "Quit".
platform::Menu build_menu();
// Fails when the application has no default window icon or the platform cannot build the icon.
Status install(const platform::AppHandle& app);
// Serves the tray's ids while main exists; every other menu's ids pass through untouched.
void handle_menu(const platform::AppHandle& app, std::string_view id);
// A released left click hides a visible main and brings a hidden one to the front.
void handle_click(const platform::AppHandle& app, const platform::TrayIconEvent& event);

}  // namespace kv::tray

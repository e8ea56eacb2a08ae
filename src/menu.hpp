// The application menu bar and the actions of its items, and the menu-event handler that
// serves every menu of the application.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace kv::menu {

// The two Help items that exist only when the build names their target. A setting present
// with an empty text counts as set.
struct HelpLinks {
    std::optional<std::string_view> docs_url;
    std::optional<std::string_view> support_email;
};
// The links as this executable was built with them.
HelpLinks configured_help_links();

// An enabled text item; an empty accelerator means none.
platform::MenuItem item(std::string id, std::string label, std::string_view accelerator);

platform::Submenu app_submenu();
platform::Submenu file_submenu();
platform::Submenu edit_submenu();
platform::Submenu view_submenu();
platform::Submenu nav_submenu();
platform::Submenu window_submenu();
platform::Submenu help_submenu(const HelpLinks& links);
// The seven submenus, left to right.
platform::Menu build(const HelpLinks& links = configured_help_links());

// Offers the id to the context menu first, then carries out an item of the menu bar on main.
// Does nothing without main, and for ids of other menus.
void handle_event(const platform::AppHandle& app, std::string_view id,
                  const HelpLinks& links = configured_help_links());

// Steps from the stored factor (1.0 without ZoomState).
void zoom_delta(const platform::AppHandle& app, const platform::WindowPtr& main, double step);
// Clamps and applies the level, then stores it even when the webview refused it.
void zoom_set(const platform::AppHandle& app, const platform::WindowPtr& main, double level);
void open_shortcuts(const platform::AppHandle& app);
// "mailto:" + the address as given + "?subject=Kovarune%20Support".
std::string support_mailto(std::string_view address);

}  // namespace kv::menu

namespace kv {

// The application-wide menu-event handler.
void forward_menu_event(const platform::AppHandle& app, const std::string& item_id);

}  // namespace kv

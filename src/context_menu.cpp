#include "context_menu.hpp"

#include <array>

#include "commands.hpp"
#include "windows.hpp"

namespace kv::context_menu {

namespace {

// One row of the menu, top to bottom. A row without id is a separator; an item without script
// toggles the developer tools.
struct Entry {
    std::string_view id;
    std::string_view label;
    std::string_view script;
};

constexpr std::string_view INSPECT = "kv_ctx_inspect";

constexpr std::array<Entry, 8> ENTRIES{{
    {"kv_ctx_back", "Back", "window.history.back()"},
    {"kv_ctx_forward", "Forward", "window.history.forward()"},
    {"kv_ctx_reload", "Reload", commands::RELOAD_SCRIPT},
    {},
    {"kv_ctx_copy", "Copy", "document.execCommand('copy')"},
    {"kv_ctx_paste", "Paste", "document.execCommand('paste')"},
    {},
    {INSPECT, "Inspect Element", {}},
}};

}  // namespace

// The outcome of each step is dropped: a menu action has nobody to report to. A query that
// fails counts as closed.
void toggle_devtools(const platform::WindowPtr& main) {
    if (main->is_devtools_open().value_or(false))
        (void)main->close_devtools();
    else
        (void)main->open_devtools();
}

platform::MenuItem item(std::string id, std::string label) {
    return platform::MenuItem{std::move(id), std::move(label)};
}

platform::Menu build() {
    platform::Menu menu;
    for (const auto& entry : ENTRIES) {
        if (entry.id.empty())
            menu.entries.emplace_back(platform::MenuSeparator{});
        else
            menu.entries.emplace_back(item(std::string(entry.id), std::string(entry.label)));
    }
    return menu;
}

Status popup(const platform::AppHandle& app) {
    auto main = app->get_window(windows::MAIN);
    if (!main) return platform::webview_not_found();
    return main->popup_context_menu(build());
}

bool handle_event(const platform::AppHandle& app, std::string_view id) {
    auto main = app->get_window(windows::MAIN);
    if (!main || id.empty()) return false;
    for (const auto& entry : ENTRIES) {
        if (entry.id != id) continue;
        if (entry.id == INSPECT)
            toggle_devtools(main);
        else
            (void)main->eval(std::string(entry.script));
        return true;
    }
    return false;
}

}  // namespace kv::context_menu

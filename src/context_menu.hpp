// The shell's own right-click menu over the pages of main, and the actions of its items.
#pragma once

#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/result.hpp"

namespace kv::context_menu {

// An enabled item without accelerator.
platform::MenuItem item(std::string id, std::string label);
// A fresh menu of the eight entries: Back, Forward, Reload, —, Copy, Paste, —, Inspect Element.
platform::Menu build();
// Pops a fresh menu up over main at the pointer; "webview not found" when main is missing.
Status popup(const platform::AppHandle& app);
// Closes main's developer tools when they are open, else opens them; shared with the menu bar.
void toggle_devtools(const platform::WindowPtr& main);
// Carries out a chosen `kv_ctx_` item on main. False for any other id or when main is missing.
bool handle_event(const platform::AppHandle& app, std::string_view id);

}  // namespace kv::context_menu

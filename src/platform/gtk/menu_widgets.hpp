// Shell menus as GTK widgets: the items of a platform::Menu appended to a menu shell, for the
// menu bar, popped-up menus and the tray's menu alike.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace kv::platform::gtk {

struct MenuActions {
    // Main thread: the id of a chosen item.
    std::function<void(const std::string& item_id)> on_item{};
    // Main thread: a chosen predefined item. Without it, predefined items are left out.
    std::function<void(PredefinedKind kind)> on_predefined{};
    // Where items' accelerators are installed; none are when null.
    GtkAccelGroup* accelerators = nullptr;
};

// Main thread. Appends `entries` to `shell`, submenus included, and shows them; separators
// that would stand side by side are shown as one.
void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                    const MenuActions& actions);

// The GTK accelerator of a shortcut in "CmdOrCtrl+Shift+R" notation; nullopt when a part of it
// names no key or modifier.
struct Accelerator {
    guint key;
    GdkModifierType modifiers;
};
std::optional<Accelerator> parse_accelerator(const std::string& text);

}  // namespace kv::platform::gtk

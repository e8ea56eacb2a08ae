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
    // The items' own accelerators live in a group of their own (connect_item_accelerators):
    // the items only show them, and `accelerators` carries the predefined items' alone.
    bool shared_item_accelerators = false;
};

// Main thread. Appends `entries` to `shell`, submenus included, and shows them, except the
// predefined items that mean nothing here; a separator is shown only between shown items.
void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                    const MenuActions& actions);

// Main thread. Connects the accelerator of every enabled item of `entries`, submenus
// included, to `on_item` with its id: keys that work in whichever window holds `group`,
// whether or not the menu that shows them is on screen.
void connect_item_accelerators(GtkAccelGroup* group, const std::vector<MenuEntry>& entries,
                               const std::function<void(const std::string& item_id)>& on_item);

// The GTK accelerator of a shortcut in "CmdOrCtrl+Shift+R" notation; nullopt when a part of it
// names no key or modifier.
struct Accelerator {
    guint key;
    GdkModifierType modifiers;
};
std::optional<Accelerator> parse_accelerator(const std::string& text);

}  // namespace kv::platform::gtk

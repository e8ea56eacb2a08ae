// A menu as plain data, built by the shell and turned into native menus by the backend; the
// chosen item's id reaches the application's menu-event handler.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/handles.hpp"

namespace kv::platform {

struct MenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
    std::optional<std::string> accelerator{};  // "CmdOrCtrl+Shift+R" notation; none when unset
    bool operator==(const MenuItem&) const = default;
};
struct MenuSeparator {
    bool operator==(const MenuSeparator&) const = default;
};
// An entry whose label, shortcut and action the platform supplies. Kinds that mean nothing on
// a platform are still accepted there and simply not shown.
enum class PredefinedKind {
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Minimize,
    Maximize,
    Fullscreen,
};
struct PredefinedItem {
    PredefinedKind kind;
    std::optional<std::string> text{};  // replaces the platform's label; only About takes one
    bool operator==(const PredefinedItem&) const = default;
};
struct Submenu;
using MenuEntry = std::variant<MenuItem, MenuSeparator, PredefinedItem, Submenu>;
struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
    bool operator==(const Submenu&) const = default;
};
// A context or tray menu holds items; an application menu bar holds one Submenu per title.
struct Menu {
    std::vector<MenuEntry> entries;
    bool operator==(const Menu&) const = default;
};

using MenuEventHandler = std::function<void(const AppHandle&, const std::string& item_id)>;

}  // namespace kv::platform

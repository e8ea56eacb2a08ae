// The tray icon: what it is built from and what it reports about the pointer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/context.hpp"
#include "platform/handles.hpp"
#include "platform/menu.hpp"

namespace kv::platform {

// Only clicks carry a button, only the single click a button state.
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Down, Up };
struct TrayIconEvent {
    TrayIconEventKind kind;
    std::optional<MouseButton> button{};
    std::optional<MouseButtonState> state{};
    bool operator==(const TrayIconEvent&) const = default;
};

using TrayIconEventHandler = std::function<void(const AppHandle&, const TrayIconEvent& event)>;

// The tray icon as built; the platform keeps the icon and both handlers until the application
// ends. The menu handler sees every menu event of the application, not only the tray menu's.
struct TrayConfig {
    std::string id;
    std::string tooltip;
    Image icon;
    Menu menu;
    bool menu_on_left_click = true;
    MenuEventHandler on_menu_event;
    TrayIconEventHandler on_icon_event;
};

}  // namespace kv::platform

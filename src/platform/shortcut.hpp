// A global key combination and what its handler is told.
#pragma once

#include <functional>
#include <string>

#include "platform/handles.hpp"

namespace kv::platform {

// The key is a physical key, named by its UI Events code ("KeyK"): the key that carries that
// letter on a US layout, whatever the active layout prints on it.
struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;  // Command on macOS, the logo key elsewhere
    bool operator==(const Modifiers&) const = default;
};
struct Shortcut {
    Modifiers modifiers;
    std::string code;
    bool operator==(const Shortcut&) const = default;
};
enum class ShortcutState { Pressed, Released };

using ShortcutHandler =
    std::function<void(const AppHandle&, const Shortcut& shortcut, ShortcutState state)>;

}  // namespace kv::platform

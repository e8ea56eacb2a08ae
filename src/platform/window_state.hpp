// The window-state file: each kept window's size, position and maximised state, by label, as
// JSON. Reading is suspicious of the file: it may be damaged, edited by hand or left by another
// screen set-up. It is read with the bounds of every input from outside, only the fields the
// shell writes are kept of it, and a geometry is only restored when it is whole, sane and shows
// the window on one of today's monitors.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/payload.hpp"

namespace kv::platform {

// A rectangle in screen pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// A window's place when not maximised, and whether it was maximised.
struct WindowGeometry {
    ScreenRect frame;
    bool maximized = false;
    bool operator==(const WindowGeometry&) const = default;
};

// What the file holds of one window: each field the shell writes that it holds with that
// field's type (an integer an int can hold, a boolean).
struct StoredWindow {
    std::optional<int> x;
    std::optional<int> y;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<bool> maximized;
    bool operator==(const StoredWindow&) const = default;
};

// The file's windows by label.
using WindowStates = std::map<std::string, StoredWindow, std::less<>>;

// The windows of the file that `source` reads, read as page-call arguments are (with the same
// limits of nesting and size unless told others); none when the file is damaged: not a JSON
// object, beyond `limits`, or unreadable. Unknown members, values of another type and entries
// that are no objects or hold no field of the shell's are left out.
WindowStates read_window_states(const payload::Source& source, const payload::Limits& limits = {});

// The geometry kept for `label`, or nullopt when there is none that may be used: an entry
// missing a field, a size that is not positive or larger than the monitors together, or a
// position from which less than a graspable part of the window would be on any of `monitors`.
std::optional<WindowGeometry> restorable_geometry(const WindowStates& states,
                                                  std::string_view label,
                                                  const std::vector<ScreenRect>& monitors);

// The file's text: `states` with the entry of `label` set to `geometry`.
std::string with_geometry(WindowStates states, std::string_view label,
                          const WindowGeometry& geometry);

}  // namespace kv::platform

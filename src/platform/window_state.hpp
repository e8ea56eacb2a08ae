// The window-state file: each kept window's size, position and maximised state, by label, as
// JSON. Reading is suspicious of the file: it may be damaged, edited by hand or left by another
// screen set-up, and a geometry is only restored when it is whole, sane and shows the window on
// one of today's monitors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The geometry kept for `label` in `text`, or nullopt when there is none that may be used:
// text that is not a JSON object, an entry of the wrong shape or types, a size that is not
// positive or larger than the monitors together, or a position from which less than a
// graspable part of the window would be on any of `monitors`.
std::optional<WindowGeometry> restorable_geometry(std::string_view text, std::string_view label,
                                                  const std::vector<ScreenRect>& monitors);

// `previous` (the file's text so far) with the entry of `label` set to `geometry`. The other
// entries are kept when `previous` is a JSON object, dropped otherwise.
std::string with_geometry(std::string_view previous, std::string_view label,
                          const WindowGeometry& geometry);

}  // namespace kv::platform

#include "platform/window_state.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace kv::platform {
namespace {

using Json = nlohmann::json;

// The most of a window that must lie on one monitor for the user to find and grab it.
constexpr int GRASPABLE_WIDTH = 64;
constexpr int GRASPABLE_HEIGHT = 32;
// Beyond what any display server places windows at.
constexpr std::int64_t COORDINATE_LIMIT = 1 << 15;

std::optional<int> integer(const Json& entry, const char* key, std::int64_t low,
                           std::int64_t high) {
    auto found = entry.find(key);
    // Only integers: a boolean, a fraction or a numeric string means a damaged file.
    if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
    std::int64_t value = 0;
    if (found->is_number_unsigned()) {
        auto unsigned_value = found->get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(high)) return std::nullopt;
        value = static_cast<std::int64_t>(unsigned_value);
    } else {
        value = found->get<std::int64_t>();
    }
    if (value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

int overlap(int start, int length, int other_start, int other_length) {
    auto end = std::min<std::int64_t>(std::int64_t{start} + length,
                                      std::int64_t{other_start} + other_length);
    auto begin = std::max(start, other_start);
    return end > begin ? static_cast<int>(end - begin) : 0;
}

bool graspable(const ScreenRect& frame, const std::vector<ScreenRect>& monitors) {
    for (const auto& monitor : monitors) {
        int across = overlap(frame.x, frame.width, monitor.x, monitor.width);
        int down = overlap(frame.y, frame.height, monitor.y, monitor.height);
        if (across >= std::min(frame.width, GRASPABLE_WIDTH) &&
            down >= std::min(frame.height, GRASPABLE_HEIGHT))
            return true;
    }
    return false;
}

// The rectangle around every monitor.
ScreenRect bounds(const std::vector<ScreenRect>& monitors) {
    std::int64_t left = std::numeric_limits<int>::max();
    std::int64_t top = std::numeric_limits<int>::max();
    std::int64_t right = std::numeric_limits<int>::min();
    std::int64_t bottom = std::numeric_limits<int>::min();
    for (const auto& m : monitors) {
        left = std::min<std::int64_t>(left, m.x);
        top = std::min<std::int64_t>(top, m.y);
        right = std::max<std::int64_t>(right, std::int64_t{m.x} + m.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{m.y} + m.height);
    }
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

}  // namespace

std::optional<WindowGeometry> restorable_geometry(std::string_view text, std::string_view label,
                                                  const std::vector<ScreenRect>& monitors) {
    if (monitors.empty()) return std::nullopt;
    Json state = Json::parse(text, nullptr, false);
    if (!state.is_object()) return std::nullopt;
    auto entry = state.find(std::string(label));
    if (entry == state.end() || !entry->is_object()) return std::nullopt;
    auto maximized = entry->find("maximized");
    if (maximized == entry->end() || !maximized->is_boolean()) return std::nullopt;
    ScreenRect all = bounds(monitors);
    auto x = integer(*entry, "x", -COORDINATE_LIMIT, COORDINATE_LIMIT);
    auto y = integer(*entry, "y", -COORDINATE_LIMIT, COORDINATE_LIMIT);
    auto width = integer(*entry, "width", 1, all.width);
    auto height = integer(*entry, "height", 1, all.height);
    if (!x || !y || !width || !height) return std::nullopt;
    WindowGeometry geometry{{*x, *y, *width, *height}, maximized->get<bool>()};
    if (!graspable(geometry.frame, monitors)) return std::nullopt;
    return geometry;
}

std::string with_geometry(std::string_view previous, std::string_view label,
                          const WindowGeometry& geometry) {
    Json state = Json::parse(previous, nullptr, false);
    if (!state.is_object()) state = Json::object();
    state[std::string(label)] = {{"x", geometry.frame.x},
                                 {"y", geometry.frame.y},
                                 {"width", geometry.frame.width},
                                 {"height", geometry.frame.height},
                                 {"maximized", geometry.maximized}};
    return state.dump(2) + "\n";
}

}  // namespace kv::platform

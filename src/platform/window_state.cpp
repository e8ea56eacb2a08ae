/*
 * Turns the window-state JSON into StoredWindow entries, checks one entry against the current
 * monitors before it is used, and writes the whole map back as text. Reading keeps a field only
 * when its JSON type matches and drops entries left empty. Restoring needs all five fields,
 * bounded values and a graspable overlap with one monitor. Writing replaces one label's entry and
 * writes only set fields.
 */
#include "platform/window_state.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

namespace kv::platform {
namespace {

// The file is written with its members sorted, as it always was.
using FileJson = nlohmann::json;

// The most of a window that must lie on one monitor for the user to find and grab it.
constexpr int GRASPABLE_WIDTH = 64;
// A window narrower or shorter than these needs only its own width or height on the monitor, as
// graspable takes the smaller of the two.
constexpr int GRASPABLE_HEIGHT = 32;
// Beyond what any display server places windows at.
constexpr int COORDINATE_LIMIT = 1 << 15;

// The fields the shell writes, by their names in the file.
constexpr std::pair<const char*, std::optional<int> StoredWindow::*> INTEGER_FIELDS[] = {
    {"x", &StoredWindow::x},
    {"y", &StoredWindow::y},
    {"width", &StoredWindow::width},
    {"height", &StoredWindow::height},
};
constexpr const char* MAXIMIZED_FIELD = "maximized";

// Only integers: a boolean, a fraction or a numeric string is no value of the shell's.
std::optional<int> stored_integer(const Json& value) {
    constexpr auto low = std::numeric_limits<int>::min();
    constexpr auto high = std::numeric_limits<int>::max();
    // Unsigned is tested first because an unsigned value also counts as an integer, and reading a
    // large one as int64 would not keep it; 4294967296 exceeds int's maximum and gives nullopt.
    if (value.is_number_unsigned()) {
        auto unsigned_value = value.get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(high)) return std::nullopt;
        return static_cast<int>(unsigned_value);
    }
    // Booleans, floating-point numbers such as 1.5, and strings stop here.
    if (!value.is_number_integer()) return std::nullopt;
    auto signed_value = value.get<std::int64_t>();
    if (signed_value < low || signed_value > high) return std::nullopt;
    return static_cast<int>(signed_value);
}

StoredWindow stored_window(const Json& entry) {
    StoredWindow window;
    // A present member of the wrong type sets its field to nullopt, the same as an absent one.
    for (auto [key, field] : INTEGER_FIELDS)
        if (auto found = entry.find(key); found != entry.end())
            window.*field = stored_integer(*found);
    if (auto found = entry.find(MAXIMIZED_FIELD); found != entry.end() && found->is_boolean())
        window.maximized = found->get<bool>();
    return window;
}

std::optional<int> within(std::optional<int> value, int low, int high) {
    // Both bounds are inclusive: a width equal to the monitors' bounding width is kept, while zero
    // or a negative one is dropped.
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

int overlap(int start, int length, int other_start, int other_length) {
    // Ends are summed in 64 bits so start plus length cannot overflow int; for 100+200 against
    // 250+100 the overlap is 300 minus 250, which is 50.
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
    // The edges start from the opposite extremes so the first monitor sets each of them; an empty
    // list would leave right below left, which is why restorable_geometry checks for monitors
    // first.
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

WindowStates read_window_states(const payload::Source& source, const payload::Limits& limits) {
    auto state = payload::read_json(source, limits);
    if (!state || !state->is_object()) return {};
    WindowStates states;
    for (const auto& [label, entry] : state->items()) {
        // Non-object entries are skipped, and an entry holding no field the shell reads equals
        // StoredWindow{} and is not kept.
        if (!entry.is_object()) continue;
        if (auto window = stored_window(entry); window != StoredWindow{})
            states.insert_or_assign(label, window);
    }
    return states;
}

std::optional<WindowGeometry> restorable_geometry(const WindowStates& states,
                                                  std::string_view label,
                                                  const std::vector<ScreenRect>& monitors) {
    if (monitors.empty()) return std::nullopt;
    auto entry = states.find(label);
    if (entry == states.end()) return std::nullopt;
    const StoredWindow& stored = entry->second;
    // The size limits come from the rectangle around all monitors, so a saved width may span two
    // side-by-side monitors but no more.
    ScreenRect all = bounds(monitors);
    auto x = within(stored.x, -COORDINATE_LIMIT, COORDINATE_LIMIT);
    auto y = within(stored.y, -COORDINATE_LIMIT, COORDINATE_LIMIT);
    auto width = within(stored.width, 1, all.width);
    auto height = within(stored.height, 1, all.height);
    // A missing or out-of-range field, maximized included, refuses the whole entry instead of
    // filling it with defaults.
    if (!x || !y || !width || !height || !stored.maximized) return std::nullopt;
    WindowGeometry geometry{{*x, *y, *width, *height}, *stored.maximized};
    if (!graspable(geometry.frame, monitors)) return std::nullopt;
    return geometry;
}

std::string with_geometry(WindowStates states, std::string_view label,
                          const WindowGeometry& geometry) {
    // states is taken by value, so the caller's map is unchanged; any existing entry for the label
    // is replaced whole.
    states.insert_or_assign(std::string(label),
                            StoredWindow{geometry.frame.x, geometry.frame.y, geometry.frame.width,
                                         geometry.frame.height, geometry.maximized});
    FileJson file = FileJson::object();
    for (const auto& [stored_label, window] : states) {
        FileJson entry = FileJson::object();
        // Only set fields are written, so an entry read with fields missing is written back
        // without them.
        for (auto [key, field] : INTEGER_FIELDS)
            if (window.*field) entry[key] = *(window.*field);
        if (window.maximized) entry[MAXIMIZED_FIELD] = *window.maximized;
        file[stored_label] = std::move(entry);
    }
    return file.dump(2) + "\n";
}

}  // namespace kv::platform

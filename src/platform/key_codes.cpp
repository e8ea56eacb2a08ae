/*
 * Maps a UI Events key code to its evdev number by a linear search of a fixed table of names and
 * numbers. It does not depend on the keyboard layout.
 */
#include "platform/key_codes.hpp"

#include <array>
#include <utility>

namespace kv::platform {
namespace {

// The numbers of linux/input-event-codes.h (KEY_A is 30), written out: they are the input
// layer's fixed interface, and a machine without that header builds the table too.
constexpr std::array<std::pair<std::string_view, unsigned>, 74> KEYS{{
    {"KeyA", 30},       {"KeyB", 48},        {"KeyC", 46},        {"KeyD", 32},
    {"KeyE", 18},       {"KeyF", 33},        {"KeyG", 34},        {"KeyH", 35},
    {"KeyI", 23},       {"KeyJ", 36},        {"KeyK", 37},        {"KeyL", 38},
    {"KeyM", 50},       {"KeyN", 49},        {"KeyO", 24},        {"KeyP", 25},
    {"KeyQ", 16},       {"KeyR", 19},        {"KeyS", 31},        {"KeyT", 20},
    {"KeyU", 22},       {"KeyV", 47},        {"KeyW", 17},        {"KeyX", 45},
    {"KeyY", 21},       {"KeyZ", 44},        {"Digit0", 11},      {"Digit1", 2},
    {"Digit2", 3},      {"Digit3", 4},       {"Digit4", 5},       {"Digit5", 6},
    {"Digit6", 7},      {"Digit7", 8},       {"Digit8", 9},       {"Digit9", 10},
    {"F1", 59},         {"F2", 60},          {"F3", 61},          {"F4", 62},
    {"F5", 63},         {"F6", 64},          {"F7", 65},          {"F8", 66},
    {"F9", 67},         {"F10", 68},         {"F11", 87},         {"F12", 88},
    {"Minus", 12},      {"Equal", 13},       {"BracketLeft", 26}, {"BracketRight", 27},
    {"Backslash", 43},  {"Semicolon", 39},   {"Quote", 40},       {"Backquote", 41},
    {"Comma", 51},      {"Period", 52},      {"Slash", 53},       {"Space", 57},
    {"Enter", 28},      {"Tab", 15},         {"Escape", 1},       {"Backspace", 14},
    {"Insert", 110},    {"Delete", 111},     {"Home", 102},       {"End", 107},
    {"PageUp", 104},    {"PageDown", 109},   {"ArrowUp", 103},    {"ArrowDown", 108},
    {"ArrowLeft", 105}, {"ArrowRight", 106},
}};

}  // namespace

std::optional<unsigned> evdev_key_code(std::string_view code) {
    // The first entry whose name equals `code` wins, compared with case. For example, "KeyK" gives
    // 37, which x_keycode_of_evdev makes 45, while "keyk" or "F13" gives nothing.
    for (auto [name, evdev] : KEYS)
        if (name == code) return evdev;
    return std::nullopt;
}

}  // namespace kv::platform

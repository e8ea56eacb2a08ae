// Physical keys: the UI Events code of a key ("KeyK", "Digit1", "F5") as the Linux input
// layer numbers it. These numbers name positions on the keyboard, not the symbols a layout
// prints on them.
#pragma once

#include <optional>
#include <string_view>

namespace kv::platform {

// The evdev key code of `code`, or nothing for a code this table does not know.
std::optional<unsigned> evdev_key_code(std::string_view code);

// X servers that read evdev devices number their keys eight above the input layer.
constexpr unsigned x_keycode_of_evdev(unsigned evdev) {
    return evdev + 8;
}

}  // namespace kv::platform

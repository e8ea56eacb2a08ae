// The global focus shortcut: Shift+Super and the product's initial letter bring the main
// window to the front from any application.
#pragma once

#include "platform/app.hpp"

namespace kv::shortcuts {

// Shift+Super with the physical key of the product name's initial letter.
platform::Shortcut focus_combination();
// Registers the combination; a refusal is written to standard error and the app runs without.
void register_focus_shortcut(const platform::AppHandle& app);
// Brings main to the front when it exists.
void focus_main(const platform::AppHandle& app);

}  // namespace kv::shortcuts

// The stuck-window failsafe: recovers a launch whose main window never finishes a page load.
#pragma once

#include <string>

#include "platform/app.hpp"
#include "windows_handover.hpp"

namespace kv::windows {

// 20 s without a hand-over: forget the session and reveal main on the landing page; 20 s more:
// report the error on the splash.
void wire_stuck_window_failsafe(const platform::AppHandle& app, const Swapped& swapped,
                                std::string default_landing_url);

}  // namespace kv::windows

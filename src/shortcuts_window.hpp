// The keyboard-shortcuts window: a small cheat sheet of the shell's shortcuts, never more
// than one.
#pragma once

#include <string_view>

#include "platform/app.hpp"
#include "platform/result.hpp"

namespace kv::shortcuts_window {

inline constexpr std::string_view LABEL = "shortcuts";

// Shows and focuses the existing window, or builds it; the error is the webview shell's own
// when the window cannot be built.
Status open(const platform::AppHandle& app);

}  // namespace kv::shortcuts_window

// The desktop's light or dark preference, as GTK's settings express it.
#pragma once

#include "platform/app.hpp"

namespace kv::platform::gtk {

// Dark when the application prefers a dark theme or the GTK theme is a "-dark" variant.
// Main thread only.
Result<Theme> current_theme();

// The settings properties whose changes can change current_theme().
inline constexpr const char* theme_notify_signals[] = {
    "notify::gtk-application-prefer-dark-theme",
    "notify::gtk-theme-name",
};

}  // namespace kv::platform::gtk

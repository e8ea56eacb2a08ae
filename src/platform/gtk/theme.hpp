// The light or dark preference: the desktop's colour scheme where its settings portal states
// one, else GTK's own settings.
#pragma once

#include <optional>

#include "platform/app.hpp"

namespace kv::platform::gtk {

// The desktop's colour scheme when its settings portal states one, else dark when the
// application prefers a dark theme or the GTK theme is a "-dark" variant. Main thread only.
Result<Theme> current_theme();

// Main thread: the colour scheme the desktop states, or nullopt when it states none. GTK's
// dark-theme preference, which the webviews' `prefers-color-scheme` follows, is set to match
// (and given back its own value when the desktop states none), so that pages and
// current_theme() agree; the change is announced through the signals below.
void use_desktop_color_scheme(std::optional<Theme> scheme);

// The settings properties whose changes can change current_theme().
inline constexpr const char* THEME_NOTIFY_SIGNALS[] = {
    "notify::gtk-application-prefer-dark-theme",
    "notify::gtk-theme-name",
};

}  // namespace kv::platform::gtk

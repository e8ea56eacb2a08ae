#include "platform/gtk/theme.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace kv::platform::gtk {
namespace {

// Main thread only, like the GTK settings they shadow.
std::optional<Theme> desktop_scheme;
// GTK's own dark-theme preference, kept while the desktop's scheme overrides it.
std::optional<gboolean> own_prefer_dark;

}  // namespace

Result<Theme> current_theme() {
    if (desktop_scheme) return *desktop_scheme;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return fail("theme unavailable: no GTK settings");
    gboolean prefer_dark = FALSE;
    g_autofree gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme_name, nullptr);
    std::string name = theme_name ? theme_name : "";
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    return prefer_dark || name.ends_with("-dark") ? Theme::Dark : Theme::Light;
}

void use_desktop_color_scheme(std::optional<Theme> scheme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    // Set first: the windows read current_theme() while the notifications below run.
    desktop_scheme = scheme;
    if (scheme) {
        if (!own_prefer_dark) {
            gboolean prefer_dark = FALSE;
            g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
            own_prefer_dark = prefer_dark;
        }
        g_object_set(settings, "gtk-application-prefer-dark-theme",
                     static_cast<gboolean>(*scheme == Theme::Dark), nullptr);
    } else if (own_prefer_dark) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", *own_prefer_dark, nullptr);
        own_prefer_dark.reset();
    }
    // Also when the value stayed the same: current_theme() may have changed all the same.
    g_object_notify(G_OBJECT(settings), "gtk-application-prefer-dark-theme");
}

}  // namespace kv::platform::gtk

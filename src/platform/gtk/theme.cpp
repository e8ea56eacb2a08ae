#include "platform/gtk/theme.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace kv::platform::gtk {

Result<Theme> current_theme() {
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

}  // namespace kv::platform::gtk

#include "platform/gtk/paths.hpp"

#include <glib.h>

namespace kv::platform::gtk {

Result<std::filesystem::path> user_data_dir(const std::string& identifier) {
    if (identifier.empty()) return fail("no application identifier to name the data directory");
    // GLib applies the XDG rules: an unset or empty XDG_DATA_HOME means ~/.local/share.
    return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

Result<std::filesystem::path> user_config_dir(const std::string& identifier) {
    if (identifier.empty()) return fail("no application identifier to name the settings directory");
    return std::filesystem::path(g_get_user_config_dir()) / identifier;
}

}  // namespace kv::platform::gtk

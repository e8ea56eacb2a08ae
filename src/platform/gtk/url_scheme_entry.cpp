#include "platform/gtk/url_scheme_entry.hpp"

#include <gio/gdesktopappinfo.h>

#include <filesystem>

#include "platform/gtk/desktop_entry.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

Status register_url_schemes(const std::string& identifier, const std::string& name,
                            const std::vector<std::string>& schemes) {
    if (identifier.empty()) return fail("no application identifier to name the desktop entry");
    auto executable = own_executable();
    if (!executable) return std::unexpected(executable.error());
    std::string mime_types;
    for (const auto& scheme : schemes) mime_types += "x-scheme-handler/" + scheme + ";";
    std::string exec = exec_argument(*executable) + " %u";

    g_autoptr(GKeyFile) entry = g_key_file_new();
    g_key_file_set_string(entry, desktop_entry_group, "Type", "Application");
    g_key_file_set_string(entry, desktop_entry_group, "Name", name.c_str());
    g_key_file_set_string(entry, desktop_entry_group, "Exec", exec.c_str());
    g_key_file_set_boolean(entry, desktop_entry_group, "Terminal", FALSE);
    g_key_file_set_string(entry, desktop_entry_group, "MimeType", mime_types.c_str());
    std::string id = identifier + ".desktop";
    auto file = std::filesystem::path(g_get_user_data_dir()) / "applications" / id;
    if (auto saved = save_desktop_entry(entry, file); !saved) return saved;

    // Found by its id, as the system's list of defaults names it. Without a default of its
    // scheme, GIO launches nothing for a link: it reads no handler from the entries alone.
    auto app = GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new(id.c_str()));
    if (!app) return fail("the desktop entry " + file.string() + " does not read back");
    for (const auto& scheme : schemes) {
        // Another application chosen for the scheme stays the user's choice.
        auto chosen =
            GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
        if (chosen) continue;
        g_autoptr(GError) error = nullptr;
        std::string type = "x-scheme-handler/" + scheme;
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(app.get()), type.c_str(), &error))
            return fail("cannot make this program the handler of " + scheme +
                        " links: " + error->message);
    }
    return {};
}

}  // namespace kv::platform::gtk

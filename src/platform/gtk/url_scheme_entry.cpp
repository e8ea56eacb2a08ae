#include "platform/gtk/url_scheme_entry.hpp"

#include <gio/gdesktopappinfo.h>

#include <filesystem>

#include "platform/gtk/desktop_entry.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

namespace {

std::string mime_type(const std::string& scheme) {
    return "x-scheme-handler/" + scheme;
}

// An entry installed with the program (by its package) that starts this very executable and
// handles every scheme serves as it is: a copy among the user's entries would hide it, and
// every later change the package makes to it. Read from the files, not through GIO, whose
// index of entries would not yet see the one written next.
bool installed_entry_serves(const std::string& id, const std::string& executable,
                            const std::vector<std::string>& schemes) {
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
        auto file = std::filesystem::path(*dir) / "applications" / id;
        g_autoptr(GKeyFile) entry = g_key_file_new();
        if (!g_key_file_load_from_file(entry, file.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
        // The first entry of the id is the one the desktop uses.
        g_autofree gchar* exec = g_key_file_get_string(entry, DESKTOP_ENTRY_GROUP, "Exec", nullptr);
        g_auto(GStrv) argv = nullptr;
        if (!exec || !g_shell_parse_argv(exec, nullptr, &argv, nullptr)) return false;
        g_autofree gchar* program = g_find_program_in_path(argv[0]);
        std::error_code error;
        if (!program || std::filesystem::canonical(program, error) != executable) return false;
        g_auto(GStrv) types =
            g_key_file_get_string_list(entry, DESKTOP_ENTRY_GROUP, "MimeType", nullptr, nullptr);
        for (const auto& scheme : schemes)
            if (!types || !g_strv_contains(types, mime_type(scheme).c_str())) return false;
        return true;
    }
    return false;
}

}  // namespace

Status register_url_schemes(const std::string& identifier, const std::string& name,
                            const std::vector<std::string>& schemes) {
    if (identifier.empty()) return fail("no application identifier to name the desktop entry");
    auto executable = own_executable();
    if (!executable) return std::unexpected(executable.error());
    std::string id = identifier + ".desktop";
    auto file = std::filesystem::path(g_get_user_data_dir()) / "applications" / id;

    if (!installed_entry_serves(id, *executable, schemes)) {
        std::string mime_types;
        for (const auto& scheme : schemes) mime_types += mime_type(scheme) + ";";
        std::string exec = exec_argument(*executable) + " %u";
        // The keys of the installed entry, so that this one stands in for it fully.
        g_autoptr(GKeyFile) entry = g_key_file_new();
        g_key_file_set_string(entry, DESKTOP_ENTRY_GROUP, "Type", "Application");
        g_key_file_set_string(entry, DESKTOP_ENTRY_GROUP, "Name", name.c_str());
        g_key_file_set_string(entry, DESKTOP_ENTRY_GROUP, "Exec", exec.c_str());
        g_key_file_set_string(entry, DESKTOP_ENTRY_GROUP, "Icon", identifier.c_str());
        g_key_file_set_boolean(entry, DESKTOP_ENTRY_GROUP, "Terminal", FALSE);
        g_key_file_set_string(entry, DESKTOP_ENTRY_GROUP, "MimeType", mime_types.c_str());
        g_key_file_set_string(entry, DESKTOP_ENTRY_GROUP, "StartupWMClass", name.c_str());
        if (auto saved = save_desktop_entry(entry, file); !saved) return saved;
    }

    // Found by its id, as the system's list of defaults names it. Without a default of its
    // scheme, GIO launches nothing for a link: it reads no handler from the entries alone.
    auto app = GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(id.c_str()));
    if (!app) return fail("the desktop entry " + file.string() + " does not read back");
    for (const auto& scheme : schemes) {
        // Another application chosen for the scheme stays the user's choice.
        auto chosen = GObjectPtr<GAppInfo>(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
        if (chosen) continue;
        g_autoptr(GError) error = nullptr;
        std::string type = mime_type(scheme);
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(app.get()), type.c_str(), &error))
            return fail("cannot make this program the handler of " + scheme +
                        " links: " + error->message);
    }
    return {};
}

}  // namespace kv::platform::gtk

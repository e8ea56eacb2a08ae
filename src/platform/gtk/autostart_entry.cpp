/*
 * Manages one XDG autostart file under the user's config directory. path() derives its location
 * from the identifier, and is_enabled reads that file. enable writes a fresh entry whose Exec line
 * runs this executable followed by the stored arguments, and disable deletes the file. Nothing is
 * cached between calls: each one derives the path again and works on the file directly, so they
 * may come in any order.
 */
#include "platform/gtk/autostart_entry.hpp"

#include <glib.h>

#include <system_error>

#include "platform/gtk/desktop_entry.hpp"

namespace kv::platform::gtk {

AutostartEntry::AutostartEntry(std::string identifier, std::string name,
                               std::vector<std::string> args)
    : identifier_(std::move(identifier)), name_(std::move(name)), args_(std::move(args)) {}

// Example: identifier "kv" with a config directory of ~/.config gives
// ~/.config/autostart/kv.desktop.
std::filesystem::path AutostartEntry::path() const {
    return std::filesystem::path(g_get_user_config_dir()) / "autostart" /
           (identifier_ + ".desktop");
}

Result<bool> AutostartEntry::is_enabled() const {
    g_autoptr(GKeyFile) entry = g_key_file_new();
    g_autoptr(GError) error = nullptr;
    if (!g_key_file_load_from_file(entry, path().c_str(), G_KEY_FILE_NONE, &error)) {
        // A missing file means the entry is off, not an error; any other load failure, such as a
        // malformed file, is reported.
        if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) return false;
        return fail(error->message);
    }
    // An entry that the desktop's own settings switched off stays in place, marked hidden.
    return !g_key_file_get_boolean(entry, DESKTOP_ENTRY_GROUP, "Hidden", nullptr);
}

Status AutostartEntry::enable() const {
    auto executable = own_executable();
    if (!executable) return std::unexpected(executable.error());
    // Each piece goes through exec_argument, so arguments with spaces or '%' survive the Exec
    // line's own parsing.
    std::string exec = exec_argument(*executable);
    for (const auto& arg : args_) exec += " " + exec_argument(arg);

    g_autoptr(GKeyFile) entry = g_key_file_new();
    g_key_file_set_string(entry, DESKTOP_ENTRY_GROUP, "Type", "Application");
    g_key_file_set_string(entry, DESKTOP_ENTRY_GROUP, "Name", name_.c_str());
    g_key_file_set_string(entry, DESKTOP_ENTRY_GROUP, "Exec", exec.c_str());
    g_key_file_set_boolean(entry, DESKTOP_ENTRY_GROUP, "Terminal", FALSE);
    g_key_file_set_boolean(entry, DESKTOP_ENTRY_GROUP, "X-GNOME-Autostart-enabled", TRUE);
    return save_desktop_entry(entry, path());
}

Status AutostartEntry::disable() const {
    std::error_code error;
    // remove sets no error when the file is already gone, so disabling twice is not a failure.
    std::filesystem::remove(path(), error);
    if (error) return fail(error.message());
    return {};
}

}  // namespace kv::platform::gtk

#include "platform/gtk/autostart_entry.hpp"

#include <glib.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace kv::platform::gtk {
namespace {

constexpr std::string_view group = "Desktop Entry";

Result<std::string> own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("cannot tell this program's path: " + error.message());
    return path.string();
}

// One argument of the entry's Exec line, quoted where the format asks for it.
std::string exec_argument(const std::string& argument) {
    // Field codes begin with '%'; a literal one is doubled, quoted or not.
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    constexpr std::string_view escaped_in_quotes = "\"`$\\";
    bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    std::string out = quote ? "\"" : "";
    for (char c : argument) {
        if (c == '%')
            out += "%%";
        else if (quote && escaped_in_quotes.find(c) != std::string_view::npos)
            out += std::string("\\") + c;
        else
            out += c;
    }
    if (quote) out += '"';
    return out;
}

}  // namespace

AutostartEntry::AutostartEntry(std::string identifier, std::string name,
                               std::vector<std::string> args)
    : identifier_(std::move(identifier)), name_(std::move(name)), args_(std::move(args)) {}

std::filesystem::path AutostartEntry::path() const {
    return std::filesystem::path(g_get_user_config_dir()) / "autostart" /
           (identifier_ + ".desktop");
}

Result<bool> AutostartEntry::is_enabled() const {
    g_autoptr(GKeyFile) entry = g_key_file_new();
    g_autoptr(GError) error = nullptr;
    if (!g_key_file_load_from_file(entry, path().c_str(), G_KEY_FILE_NONE, &error)) {
        if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) return false;
        return fail(error->message);
    }
    // An entry that the desktop's own settings switched off stays in place, marked hidden.
    return !g_key_file_get_boolean(entry, group.data(), "Hidden", nullptr);
}

Status AutostartEntry::enable() const {
    auto executable = own_executable();
    if (!executable) return std::unexpected(executable.error());
    std::string exec = exec_argument(*executable);
    for (const auto& arg : args_) exec += " " + exec_argument(arg);

    g_autoptr(GKeyFile) entry = g_key_file_new();
    g_key_file_set_string(entry, group.data(), "Type", "Application");
    g_key_file_set_string(entry, group.data(), "Name", name_.c_str());
    g_key_file_set_string(entry, group.data(), "Exec", exec.c_str());
    g_key_file_set_boolean(entry, group.data(), "Terminal", FALSE);
    g_key_file_set_boolean(entry, group.data(), "X-GNOME-Autostart-enabled", TRUE);

    auto file = path();
    if (g_mkdir_with_parents(file.parent_path().c_str(), 0700) != 0)
        return fail("cannot create " + file.parent_path().string() + ": " + g_strerror(errno));
    g_autoptr(GError) error = nullptr;
    if (!g_key_file_save_to_file(entry, file.c_str(), &error)) return fail(error->message);
    return {};
}

Status AutostartEntry::disable() const {
    std::error_code error;
    std::filesystem::remove(path(), error);
    if (error) return fail(error.message());
    return {};
}

}  // namespace kv::platform::gtk

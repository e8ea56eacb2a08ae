/*
 * Helpers for writing freedesktop desktop entry files. own_executable finds this program's path,
 * and exec_argument prepares one argument for an Exec line. save_desktop_entry writes a GKeyFile
 * out only when its text differs from the file already on disk. Callers build the Exec line with
 * the first two helpers, then save it with the third.
 */
#include "platform/gtk/desktop_entry.hpp"

#include <cerrno>
#include <string_view>
#include <system_error>

namespace kv::platform::gtk {

Result<std::string> own_executable() {
    std::error_code error;
    // On Linux, /proc/self/exe is a link to the running executable.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("cannot tell this program's path: " + error.message());
    return path.string();
}

std::string exec_argument(const std::string& argument) {
    // Field codes begin with '%'; a literal one is doubled, quoted or not.
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    constexpr std::string_view escaped_in_quotes = "\"`$\\";
    // Quoted when empty, so that the argument still counts, or when it holds any reserved
    // character. Examples: my file becomes "my file", 50% becomes 50%% unquoted, and a$b becomes
    // "a\$b".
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

Status save_desktop_entry(GKeyFile* entry, const std::filesystem::path& file) {
    gsize length = 0;
    g_autofree gchar* text = g_key_file_to_data(entry, &length, nullptr);
    g_autofree gchar* present = nullptr;
    gsize present_length = 0;
    // Any read failure, such as a missing file, falls through to writing.
    if (g_file_get_contents(file.c_str(), &present, &present_length, nullptr) &&
        std::string_view(present, present_length) == std::string_view(text, length))
        return {};
    // A newly created directory is owner-only; an existing one keeps its mode, and the call still
    // succeeds.
    if (g_mkdir_with_parents(file.parent_path().c_str(), 0700) != 0)
        return fail("cannot create " + file.parent_path().string() + ": " + g_strerror(errno));
    g_autoptr(GError) error = nullptr;
    // g_file_set_contents writes through a temporary file that it renames into place.
    if (!g_file_set_contents(file.c_str(), text, static_cast<gssize>(length), &error))
        return fail(error->message);
    return {};
}

}  // namespace kv::platform::gtk

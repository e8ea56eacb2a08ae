/*
 * Reads /proc/self/cmdline and splits it at NUL bytes into the program path and arguments; an
 * unreadable file gives none.
 */
#include "platform/gtk/process_arguments.hpp"

#include <glib.h>

#include <string_view>

namespace kv::platform::gtk {

std::vector<std::string> own_arguments() {
    std::vector<std::string> argv;
    g_autofree gchar* cmdline = nullptr;
    gsize length = 0;
    if (!g_file_get_contents("/proc/self/cmdline", &cmdline, &length, nullptr)) return argv;
    // Each argument ends in a NUL byte.
    std::string_view rest(cmdline, length);
    while (!rest.empty()) {
        auto end = rest.find('\0');
        argv.emplace_back(rest.substr(0, end));
        // A final argument lacking its NUL empties the rest and ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return argv;
}

}  // namespace kv::platform::gtk

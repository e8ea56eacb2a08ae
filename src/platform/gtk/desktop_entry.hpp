// Desktop entry files of the freedesktop format, as the launch-at-login entry and the URL
// scheme handler entry write them.
#pragma once

#include <glib.h>

#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace kv::platform::gtk {

inline constexpr const char* DESKTOP_ENTRY_GROUP = "Desktop Entry";

// The path of this program's executable.
Result<std::string> own_executable();

// One argument of an entry's Exec line, quoted where the format asks for it.
std::string exec_argument(const std::string& argument);

// Writes `entry` to `file`, creating its directory first; a file that already holds exactly
// this entry is left alone, so that desktops watching the directory see no change.
Status save_desktop_entry(GKeyFile* entry, const std::filesystem::path& file);

}  // namespace kv::platform::gtk

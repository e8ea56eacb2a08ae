// The shell log, kv-desktop.log in the application data directory: one line per record,
// appended. The shell's own writer and the backend's both go through here.
#pragma once

#include <filesystem>
#include <string_view>

namespace kv::platform {

// Appends `line` and a line feed, creating the directory when needed. A log that cannot be
// written loses the line; nothing else happens.
void append_shell_log(const std::filesystem::path& data_dir, std::string_view line);

}  // namespace kv::platform

/*
 * Appends one line per call to kv-desktop.log, opening and closing the file each time.
 */
#include "platform/shell_log.hpp"

#include <fstream>
#include <string>
#include <system_error>

namespace kv::platform {

void append_shell_log(const std::filesystem::path& data_dir, std::string_view line) {
    std::error_code ignored;
    // A failure here is ignored; the open below then fails and the line is dropped.
    std::filesystem::create_directories(data_dir, ignored);
    std::ofstream file(data_dir / "kv-desktop.log", std::ios::app | std::ios::binary);
    if (!file) return;
    std::string record(line);
    record += '\n';
    file.write(record.data(), static_cast<std::streamsize>(record.size()));
}

}  // namespace kv::platform

// Settings of the platform's file dialogs.
#pragma once

#include <string>
#include <vector>

namespace kv::platform {

// One named filter of a file dialog; extensions without the dot ("pdf").
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const FileFilter&) const = default;
};

}  // namespace kv::platform

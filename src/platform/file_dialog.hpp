// Settings of the platform's file dialogs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kv::platform {

// One named filter of a file dialog; extensions without the dot ("pdf").
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const FileFilter&) const = default;
};

// The answer of a save-file dialog: the chosen path, nullopt when cancelled, or an error when
// the answer has no file-system path.
using SaveChoice = Result<std::optional<std::filesystem::path>>;
using SaveChoiceHandler = std::function<void(SaveChoice choice)>;

}  // namespace kv::platform

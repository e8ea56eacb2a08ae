// The per-user directories that the application's files live in.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace kv::platform::gtk {

// $XDG_DATA_HOME/<identifier>, by default ~/.local/share/<identifier>.
Result<std::filesystem::path> user_data_dir(const std::string& identifier);

// $XDG_CONFIG_HOME/<identifier>, by default ~/.config/<identifier>.
Result<std::filesystem::path> user_config_dir(const std::string& identifier);

}  // namespace kv::platform::gtk

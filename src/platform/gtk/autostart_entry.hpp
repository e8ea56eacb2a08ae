// Launch at login on Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop, that starts this executable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kv::platform::gtk {

class AutostartEntry {
  public:
    // `args` follow the executable on the entry's command line.
    AutostartEntry(std::string identifier, std::string name, std::vector<std::string> args);

    // Any thread.
    Result<bool> is_enabled() const;
    Status enable() const;
    Status disable() const;

  private:
    std::filesystem::path path() const;

    std::string identifier_;
    std::string name_;
    std::vector<std::string> args_;
};

}  // namespace kv::platform::gtk

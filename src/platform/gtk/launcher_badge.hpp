// The application badge on Linux: the launcher-entry signal that docks and panels read
// (com.canonical.Unity.LauncherEntry), sent on the session bus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace kv::platform::gtk {

// Shows `count` on the launcher entry "application://<identifier>.desktop"; nullopt hides it.
// Any thread.
Status send_launcher_badge(const std::string& identifier, std::optional<std::int64_t> count);

}  // namespace kv::platform::gtk

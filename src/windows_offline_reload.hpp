// Reloads a main window that has not loaded yet as soon as the network comes back.
#pragma once

#include "platform/app.hpp"
#include "windows_handover.hpp"

namespace kv::windows {

// Reloads main on "kv://network-online" until the hand-over is claimed.
void wire_offline_auto_reload(const platform::AppHandle& app, const Swapped& swapped);

}  // namespace kv::windows

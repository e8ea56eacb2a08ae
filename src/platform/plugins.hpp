// The plug-ins an application is assembled with, and the callbacks they deliver.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/handles.hpp"

namespace kv::platform {

// Calls of the single-instance plug-in: the second launch's argument list and working directory.
using SecondInstanceHandler =
    std::function<void(const AppHandle&, std::vector<std::string> argv, std::string cwd)>;
// The URLs of one open-URL event of the deep-link plug-in, as the system handed them over.
using OpenUrlHandler = std::function<void(const AppHandle&, const std::vector<std::string>& urls)>;

namespace plugin {
struct SingleInstance {
    SecondInstanceHandler on_second_instance;
};
struct FileSystem {};
struct Dialog {};
struct Notification {};
struct DeepLink {};
struct Opener {};
struct WindowState {};
struct GlobalShortcut {};
enum class LauncherKind { LaunchAgent, AppleScript };
struct Autostart {
    LauncherKind launcher = LauncherKind::LaunchAgent;
    std::vector<std::string> args;
};
}  // namespace plugin

using Plugin = std::variant<plugin::SingleInstance, plugin::FileSystem, plugin::Dialog,
                            plugin::Notification, plugin::DeepLink, plugin::Opener,
                            plugin::WindowState, plugin::GlobalShortcut, plugin::Autostart>;

}  // namespace kv::platform

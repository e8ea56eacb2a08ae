// The splash and main windows: their labels, how they are built at start, and bringing main to
// the front on a second launch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "url.hpp"
#include "windows_handover.hpp"

namespace kv::windows {

inline constexpr std::string_view MAIN = "main";
inline constexpr std::string_view SPLASH = "splash";
inline constexpr std::string_view PRODUCT_NAME = "Kovarune";

Status build(const platform::AppHandle& app, std::string_view base_url);
Result<platform::WindowPtr> build_splash(const platform::AppHandle& app);
Result<platform::WindowPtr> build_main_hidden(const platform::AppHandle& app, const url::Url& start,
                                              const Swapped& swapped);

std::string resolve_initial_url(const platform::AppHandle& app, std::string_view base_url);
std::string default_landing_url(std::string_view base_url);

// The focus action on a window: show, unminimise, give focus, each attempted regardless.
void focus(const platform::WindowPtr& window);
// A second launch: brings main to the front, then forwards the deep links among the arguments.
void focus_existing(const platform::AppHandle& app, const std::vector<std::string>& argv);
// The page hears of main's theme and of files dropped onto it.
void attach_shell_listeners(const platform::AppHandle& app, const platform::WindowPtr& main);

}  // namespace kv::windows

// The splash and main windows, the navigation rule of main, and the shell log.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "url.hpp"

namespace kv::windows {

inline constexpr std::string_view MAIN = "main";
inline constexpr std::string_view SPLASH = "splash";
inline constexpr std::string_view PRODUCT_NAME = "Kovarune";

// The per-launch hand-over flag: false until the hand-over from splash to main is claimed.
using Swapped = std::shared_ptr<std::atomic<bool>>;

// The monotonic instant right after the splash window was shown and focused.
struct SplashShownAt {
    platform::Instant instant;
};

Status build(const platform::AppHandle& app, std::string_view base_url);
Result<platform::WindowPtr> build_splash(const platform::AppHandle& app);
Result<platform::WindowPtr> build_main_hidden(const platform::AppHandle& app, const url::Url& start,
                                              const Swapped& swapped);
std::string build_user_agent();

std::string resolve_initial_url(const platform::AppHandle& app, std::string_view base_url);
std::string default_landing_url(std::string_view base_url);

bool is_erp_root_nav(std::string_view url);
// The navigations is_erp_root_nav refuses, as patterns over the URL as the webview serialises
// it (a special scheme's empty path is written "/"), so that main's webview can hold them back
// before any request leaves.
inline constexpr std::array<std::string_view, 2> ROOT_NAV_PATTERNS = {
    "^[a-z][-+.a-z0-9]*://[^/?#]*/?$",
    "^[a-z][-+.a-z0-9]*://[^/?#]*/?[?#]",
};
void redirect_to_login(const platform::AppHandle& app, std::string_view url);
bool navigation_guard(const platform::AppHandle& app, const std::string& url);
// One line that sends the page to `url` with location.replace, the URL as a safe JS string.
std::string location_replace_script(std::string_view url);

// The focus action on a window: show, unminimise, give focus, each attempted regardless.
void focus(const platform::WindowPtr& window);
// A second launch: brings main to the front, then forwards the deep links among the arguments.
void focus_existing(const platform::AppHandle& app, const std::vector<std::string>& argv);
// The page hears of main's theme and of files dropped onto it.
void attach_shell_listeners(const platform::AppHandle& app, const platform::WindowPtr& main);

// The page-load callback of main: logs each event; a finished load saves the page and claims
// the hand-over.
void page_load_handler(const platform::AppHandle& app, const Swapped& swapped,
                       const platform::WindowPtr& window, const platform::PageLoad& load);
// Claims the hand-over once; the swap waits until the splash has been up for 600 ms.
void try_swap(const platform::AppHandle& app, const Swapped& swapped);
void do_swap(const platform::AppHandle& app);
// Reloads main on "kv://network-online" until the hand-over is claimed.
void wire_offline_auto_reload(const platform::AppHandle& app, const Swapped& swapped);
// 20 s without a hand-over: forget the session and reveal main on the landing page; 20 s more:
// report the error on the splash.
void wire_stuck_window_failsafe(const platform::AppHandle& app, const Swapped& swapped,
                                std::string default_landing_url);

void init_log(const platform::AppHandle& app);
void write_log(std::string_view message);

}  // namespace kv::windows

// The navigation rule of main: a navigation to the bare root of a site goes to its login page.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace kv::windows {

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

}  // namespace kv::windows

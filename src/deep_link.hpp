// Deep links of the scheme "kovarune", from the deep-link plug-in or a second launch's
// arguments, handed to the page as an in-app path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "url.hpp"

namespace kv::deep_link {

inline constexpr std::string_view SCHEME = "kovarune";
inline constexpr std::string_view EVENT = "kv://deep-link";

// "/" + host + path, then "?query" and "#fragment" when present (even empty), as the URL
// parser wrote them; nothing for a URL of another scheme.
std::optional<std::string> normalize(const url::Url& link);
// Emits every argument after the program path that is a deep link, in order.
void emit_from_argv(const platform::AppHandle& app, const std::vector<std::string>& argv);
// Emits every URL of one open-URL event that is a deep link, in order.
void open_url_handler(const platform::AppHandle& app, const std::vector<std::string>& urls);
// Installs open_url_handler with the deep-link plug-in; a refusal leaves the app without it.
void register_handler(const platform::AppHandle& app);

}  // namespace kv::deep_link

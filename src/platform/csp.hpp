// The Content-Security-Policy header that goes with a served embedded page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/context.hpp"

namespace kv::platform {

// For a key ending in ".html": the configured policy with the page's hashes added to
// script-src / style-src (each gaining 'self' when it lacks it). Nothing for other keys.
std::optional<std::string> served_page_policy(const Context& context, std::string_view key);

// Media type for a served file name ("text/html; charset=utf-8", "text/css", ...).
std::string media_type(std::string_view key);

}  // namespace kv::platform

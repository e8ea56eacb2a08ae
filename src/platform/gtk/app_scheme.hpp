// The shell's own origin, "kvapp://localhost/": its embedded pages, served by the asset
// provider of the application context.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/context.hpp"

namespace kv::platform::gtk {

// The URL of an embedded page: "kvapp://localhost/" + path.
std::string app_page_url(const std::string& path);
// The origin of the embedded pages, "kvapp://localhost": the local execution context.
std::string app_origin();
// Whether `url` is of the embedded pages' scheme.
bool is_app_url(std::string_view url);

// Registers the scheme with the web context before any page loads: secure, so that pages of
// this origin are a secure context, and CORS-enabled, so that they may fetch each other.
void register_app_scheme(WebKitWebContext* web_context, std::shared_ptr<const Context> context);

}  // namespace kv::platform::gtk

// The web context that every shell window shares: website data kept in the application's own
// directories, and the shell's own scheme for its embedded pages.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/context.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/result.hpp"

namespace kv::platform::gtk {

// Main thread, before any webview exists.
Result<GObjectPtr<WebKitWebContext>> create_web_context(std::shared_ptr<const Context> context);

}  // namespace kv::platform::gtk

// The webview of a shell window, made in the engine's module.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/window_widgets.hpp"

namespace kv::platform::gtk {

// Main thread: creates the window's webview in `web_context` and puts it into the column;
// nothing is loaded yet.
void add_view(WindowWidgets& widgets, const WindowConfig& config, WebKitWebContext* web_context);

}  // namespace kv::platform::gtk

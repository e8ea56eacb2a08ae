// Page calls arrive on the "ipc" scheme, as POST requests to "ipc://localhost/<command>" made
// by the script bridge object. Each is checked before anything of it is read: the method, the
// caller's origin as the engine states it in the Origin header (never the webview's URL, nor
// anything else the page sends), the shell window whose webview made it, then the permission
// set. The answer is the response, given exactly once.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/app.hpp"
#include "platform/gtk/main_dispatcher.hpp"
#include "platform/invoke.hpp"

namespace kv::platform::gtk {

class WebWindow;

// Main thread: answers every call still pending from the page of `window`, whose web process
// has ended, and gives how many there were; their late answers are dropped.
using PageCallEnder = std::function<std::size_t(const WebWindow& window)>;

// Main thread, before any page loads. `app` is held weakly: the scheme lives as long as the
// web context, which the application owns.
PageCallEnder register_ipc_scheme(WebKitWebContext* web_context, std::weak_ptr<App> app,
                                  std::shared_ptr<MainDispatcher> main, InvokeHandler handler);

}  // namespace kv::platform::gtk

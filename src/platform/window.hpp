// A native window hosting one webview, as the shell sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors.hpp"
#include "platform/menu.hpp"
#include "platform/result.hpp"
#include "platform/window_config.hpp"
#include "platform/window_events.hpp"

namespace kv::platform {

// Operations are safe from any thread: backends carry them out on the main thread. A window
// that has gone answers every operation with an error.
class Window {
  public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status set_focus() = 0;
    virtual Status unminimize() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Status close() = 0;    // as a user's close request
    virtual Status destroy() = 0;  // at once, no close request
    virtual Status eval(const std::string& script) = 0;
    virtual Result<Theme> theme() = 0;
    virtual void on_window_event(WindowEventHandler handler) = 0;

    // Webview operations with a default body (unsupported()), for backends to override.
    // Zoom factor of the page; 1.0 is actual size.
    virtual Status set_zoom([[maybe_unused]] double factor) { return unsupported(); }
    // The platform's print dialog for the page.
    virtual Status print() { return unsupported(); }
    // The application badge shown for this window; nullopt removes it.
    virtual Status set_badge_count([[maybe_unused]] std::optional<std::int64_t> count) {
        return unsupported();
    }
    // Every kind of website data the webview keeps: caches, cookies, storage.
    virtual Status clear_all_browsing_data() { return unsupported(); }
    virtual Result<bool> is_devtools_open() { return unsupported(); }
    virtual Status open_devtools() { return unsupported(); }
    virtual Status close_devtools() { return unsupported(); }
    // Pops the menu up over this window at the pointer; returns once it is shown (or failed),
    // the chosen item arrives later as a menu event.
    virtual Status popup_context_menu([[maybe_unused]] const Menu& menu) { return unsupported(); }
};

}  // namespace kv::platform

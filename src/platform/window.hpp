// A native window hosting one webview, as the shell sees it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu.hpp"
#include "platform/result.hpp"
#include "platform/window_config.hpp"
#include "platform/window_events.hpp"

namespace kv::platform {

// Operations are safe from any thread: backends carry them out on the main thread. A window
// that has gone answers every operation with an error. Every operation is the backend's; a
// backend that cannot carry one out answers it with an error of its own.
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
    // Zoom factor of the page; 1.0 is actual size.
    virtual Status set_zoom(double factor) = 0;
    // The platform's print dialog for the page.
    virtual Status print() = 0;
    // The application badge shown for this window; nullopt removes it.
    virtual Status set_badge_count(std::optional<std::int64_t> count) = 0;
    // Every kind of website data the webview keeps: caches, cookies, storage.
    virtual Status clear_all_browsing_data() = 0;
    virtual Result<bool> is_devtools_open() = 0;
    virtual Status open_devtools() = 0;
    virtual Status close_devtools() = 0;
    // Pops the menu up over this window at the pointer; returns once it is shown (or failed),
    // the chosen item arrives later as a menu event.
    virtual Status popup_context_menu(const Menu& menu) = 0;

    // Every handler receives every event of the window, in the order they were registered,
    // until the window has gone; one registered after that is dropped.
    void on_window_event(WindowEventHandler handler);

  protected:
    // Any thread; the handlers run on the calling one.
    void deliver_window_event(const WindowEvent& event);
    // The window has gone: its handlers are released.
    void end_window_events();

  private:
    std::mutex handlers_mutex_;
    bool events_ended_ = false;
    std::vector<WindowEventHandler> event_handlers_;
};

}  // namespace kv::platform

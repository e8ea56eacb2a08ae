/*
 * Keeps the window's event handlers under one mutex. Registering appends until end_window_events
 * sets the ended flag, and delivery runs a copy of the list outside the lock. Ending moves the
 * handlers out so they are destroyed after the lock is released.
 */
#include "platform/window.hpp"

#include <utility>

namespace kv::platform {

void Window::on_window_event(WindowEventHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    if (events_ended_) return;
    event_handlers_.push_back(std::move(handler));
}

// Handlers are copied out first: they may call back into the window.
void Window::deliver_window_event(const WindowEvent& event) {
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(handlers_mutex_);
        handlers = event_handlers_;
    }
    for (auto& handler : handlers) handler(event);
}

void Window::end_window_events() {
    std::vector<WindowEventHandler> released;
    {
        std::lock_guard lock(handlers_mutex_);
        events_ended_ = true;
        released.swap(event_handlers_);
    }
}

}  // namespace kv::platform

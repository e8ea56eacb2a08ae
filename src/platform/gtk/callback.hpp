// The boundary between GLib's C callbacks and the backend's C++ objects: handlers hold weak
// references to their targets, and no exception crosses back into C.
#pragma once

#include <glib-object.h>

#include <exception>
#include <memory>
#include <string>

#include "platform/panic.hpp"

namespace kv::platform::gtk {

// Runs the body of a C callback and panics when an exception escapes it: an exception reaching
// here is a fault of the shell.
template <class Body>
auto panic_on_throw(Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& error) {
        kv::panic(std::string("uncaught exception in a toolkit callback: ") + error.what());
    } catch (...) {
        kv::panic("uncaught exception in a toolkit callback");
    }
}

// Connects `callback` with a weak reference to `target` as its user data; GLib frees the
// reference when the handler is disconnected or the instance goes away.
template <class T>
gulong connect_weak(gpointer instance, const char* signal, GCallback callback,
                    const std::weak_ptr<T>& target) {
    return g_signal_connect_data(
        instance, signal, callback, new std::weak_ptr<T>(target),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<T>*>(data); },
        GConnectFlags(0));
}

// The target of a handler connected by connect_weak, or nullptr once it has gone.
template <class T>
std::shared_ptr<T> lock_target(gpointer data) {
    return static_cast<std::weak_ptr<T>*>(data)->lock();
}

}  // namespace kv::platform::gtk

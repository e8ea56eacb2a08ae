// Ownership of one GObject reference, so that toolkit objects are released on every path.
#pragma once

#include <glib-object.h>

#include <utility>

namespace kv::platform::gtk {

template <class T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    // Takes over the reference that a constructor hands back: a full one, or the floating one
    // of a fresh widget, which it sinks.
    explicit GObjectPtr(T* object) : object_(object) {
        if (object_ && g_object_is_floating(object_)) g_object_ref_sink(object_);
    }
    // Adds a reference of its own to an object owned elsewhere: a signal's argument, a GTK
    // toplevel (which GTK holds until it is destroyed).
    static GObjectPtr borrow(T* object) {
        GObjectPtr shared;
        shared.object_ = object;
        if (object) g_object_ref_sink(object);
        return shared;
    }

    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    void reset() {
        if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

}  // namespace kv::platform::gtk

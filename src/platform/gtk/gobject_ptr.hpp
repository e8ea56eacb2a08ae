// Ownership of one GObject reference, so that toolkit objects are released on every path.
#pragma once

#include <glib-object.h>

#include <utility>

namespace kv::platform::gtk {

template <class T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    // Sinks a floating reference (fresh widgets) or adds one (objects owned elsewhere).
    explicit GObjectPtr(T* object) : object_(object) {
        if (object_) g_object_ref_sink(object_);
    }
    // Takes over a full, non-floating reference as handed back by a constructor.
    static GObjectPtr adopt(T* object) {
        GObjectPtr owned;
        owned.object_ = object;
        return owned;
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

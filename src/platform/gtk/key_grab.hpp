// A global key combination on X11: a passive grab of the key on the root window, so that its
// presses reach this application whichever window has the focus. Wayland has no such grab.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/app.hpp"

namespace kv::platform::gtk {

class KeyGrab {
  public:
    using Handler = std::function<void(ShortcutState state)>;

    // Main thread. Fails outside an X11 session, for a key code that names no known key, and
    // when the X server refuses the grab because another client holds the combination.
    static Result<std::unique_ptr<KeyGrab>> grab(const Shortcut& shortcut, Handler on_key);
    // Releases the grab.
    ~KeyGrab();
    KeyGrab(const KeyGrab&) = delete;
    KeyGrab& operator=(const KeyGrab&) = delete;

    const Shortcut& shortcut() const { return shortcut_; }

    // Main thread: one key press or release that X delivered to the root window, with the
    // modifier state it reported. True when it was the combination's.
    bool take(bool press, unsigned keycode, unsigned state);

  private:
    KeyGrab(Shortcut shortcut, Handler on_key, GdkDisplay* display, unsigned keycode,
            unsigned modifiers, unsigned ignored);
    void release();

    const Shortcut shortcut_;
    const Handler on_key_;
    GdkDisplay* const display_;
    const unsigned keycode_;
    const unsigned modifiers_;  // the combination's modifier mask
    const unsigned ignored_;    // Caps Lock and Num Lock, which must not stop the combination
    bool pressed_ = false;
};

}  // namespace kv::platform::gtk

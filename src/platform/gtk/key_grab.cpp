/*
 * Holds a global key combination on X11 by passively grabbing one key code, with the combination's
 * modifier mask, on the root window, once for each combination of the lock modifiers. grab makes
 * the object, places every grab inside one X error trap, and adds a filter on the root window's
 * events only once all grabs have succeeded. The filter hands each key press or release to take,
 * which matches it against the key code and modifiers and calls the handler. The destructor
 * removes the filter and ungrabs every variant the grab made.
 */
#include "platform/gtk/key_grab.hpp"

#include <string>

#include "platform/gtk/callback.hpp"
#include "platform/key_codes.hpp"

// Xlib last: it defines Status and Bool as macros, which would rename the shell's types.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace kv::platform::gtk {
namespace {

// "Shift+Super+K", as error texts name a combination.
std::string describe(const Shortcut& shortcut) {
    // Modifiers always come in the order Ctrl, Alt, Shift, Super, whatever order they were held
    // in: Control and Shift with code "KeyK" give "Ctrl+Shift+K".
    std::string text;
    const auto& mods = shortcut.modifiers;
    for (auto [held, name] : {std::pair{mods.control, "Ctrl"}, std::pair{mods.alt, "Alt"},
                              std::pair{mods.shift, "Shift"}, std::pair{mods.super, "Super"}})
        if (held) text += std::string(name) + "+";
    std::string_view key = shortcut.code;
    // Only a prefix with something after it is dropped: "Digit1" gives "1", but a bare "Key" stays
    // "Key".
    for (std::string_view prefix : {"Key", "Digit"})
        if (key.starts_with(prefix) && key.size() > prefix.size()) key.remove_prefix(prefix.size());
    return text + std::string(key);
}

unsigned modifier_mask(const Modifiers& mods) {
    unsigned mask = 0;
    if (mods.shift) mask |= ShiftMask;
    if (mods.control) mask |= ControlMask;
    if (mods.alt) mask |= Mod1Mask;
    if (mods.super) mask |= Mod4Mask;
    return mask;
}

// Every combination of the locks, each of which needs a grab of its own.
std::vector<unsigned> lock_variants(unsigned ignored) {
    std::vector<unsigned> variants{0};
    for (unsigned lock : {unsigned(LockMask), ignored & ~unsigned(LockMask)}) {
        if (lock == 0) continue;
        for (std::size_t i = 0, n = variants.size(); i < n; ++i)
            variants.push_back(variants[i] | lock);
    }
    return variants;
}

// The modifier state bits X reports for the keyboard, without the pointer buttons'.
constexpr unsigned KEY_MODIFIERS =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// Removing a taken event keeps GDK from handling it further; every other event, including key
// events of other keys, goes on as usual.
GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    return panic_on_throw([&] {
        const auto* event = static_cast<const XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        bool taken = static_cast<KeyGrab*>(data)->take(event->type == KeyPress, event->xkey.keycode,
                                                       event->xkey.state);
        return taken ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    });
}

}  // namespace

Result<std::unique_ptr<KeyGrab>> KeyGrab::grab(const Shortcut& shortcut, Handler on_key) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return fail("global shortcuts need an X11 session");
    auto evdev = evdev_key_code(shortcut.code);
    if (!evdev) return fail("no key is known by the code `" + shortcut.code + "`");

    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    unsigned num_lock = XkbKeysymToModifiers(xdisplay, XK_Num_Lock);
    // A lock that is itself one of the combination's modifiers is not ignored, so it is not
    // stripped from the reported state when take compares it.
    unsigned ignored = (LockMask | num_lock) & ~modifier_mask(shortcut.modifiers);
    std::unique_ptr<KeyGrab> grab(new KeyGrab(shortcut, std::move(on_key), display,
                                              x_keycode_of_evdev(*evdev),
                                              modifier_mask(shortcut.modifiers), ignored));

    ::Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    // X reports a refused grab asynchronously; the trap collects the errors of every XGrabKey, and
    // popping it waits for the server and gives the first error code, or 0.
    gdk_x11_display_error_trap_push(display);
    for (unsigned locks : lock_variants(ignored))
        XGrabKey(xdisplay, static_cast<int>(grab->keycode_), grab->modifiers_ | locks, root, False,
                 GrabModeAsync, GrabModeAsync);
    int error = gdk_x11_display_error_trap_pop(display);
    // A refused grab is released with the others as `grab` goes.
    if (error != 0) {
        if (error == BadAccess)
            return fail("the key combination " + describe(shortcut) +
                        " is already taken by another application");
        return fail("the X server refused to grab " + describe(shortcut) + " (X error " +
                    std::to_string(error) + ")");
    }
    // The filter is added only after every grab has succeeded, and it is given the raw pointer,
    // which stays valid until the destructor removes it.
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, grab.get());
    return grab;
}

KeyGrab::KeyGrab(Shortcut shortcut, Handler on_key, GdkDisplay* display, unsigned keycode,
                 unsigned modifiers, unsigned ignored)
    : shortcut_(std::move(shortcut)),
      on_key_(std::move(on_key)),
      display_(display),
      keycode_(keycode),
      modifiers_(modifiers),
      ignored_(ignored) {}

KeyGrab::~KeyGrab() {
    gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, this);
    release();
}

// Ungrabs the same variants grab made; errors are ignored, so variants that were never granted do
// no harm.
void KeyGrab::release() {
    ::Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
    gdk_x11_display_error_trap_push(display_);
    for (unsigned locks : lock_variants(ignored_))
        XUngrabKey(GDK_DISPLAY_XDISPLAY(display_), static_cast<int>(keycode_), modifiers_ | locks,
                   root);
    gdk_x11_display_error_trap_pop_ignored(display_);
}

bool KeyGrab::take(bool press, unsigned keycode, unsigned state) {
    if (keycode != keycode_) return false;
    if (press) {
        // Caps Lock, Num Lock and the pointer-button bits are masked off, and what remains must
        // equal the combination exactly: for Shift+Super, a press with Caps Lock on matches, but
        // one that also holds Ctrl does not.
        if ((state & KEY_MODIFIERS & ~ignored_) != modifiers_) return false;
        pressed_ = true;
        on_key_(ShortcutState::Pressed);
        return true;
    }
    // The modifiers may be let go before the key: the release ends the press whatever is held.
    if (!pressed_) return false;
    pressed_ = false;
    on_key_(ShortcutState::Released);
    return true;
}

}  // namespace kv::platform::gtk

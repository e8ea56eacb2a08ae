// A shell menu popped up over a window: platform::Menu turned into a GtkMenu shown at the
// pointer.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

using MenuChoice = std::function<void(const std::string& item_id)>;

struct EventFree {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
// A copy of an input event, kept beyond its delivery.
using EventCopy = std::unique_ptr<GdkEvent, EventFree>;

// Main thread. A menu to pop up once: it destroys itself after it has closed. A chosen item's
// id reaches `on_choice`, on the main thread.
GObjectPtr<GtkWidget> transient_menu(const Menu& menu, MenuChoice on_choice);

// Main thread. Pops `menu` up at the pointer's position over `over` and returns once it is on
// screen, or the reason it is not. `trigger` is the button press that asked for the menu and
// whose release is still to come, or nullptr.
Status popup_at_pointer(GtkWidget* over, const Menu& menu, MenuChoice on_choice,
                        const GdkEvent* trigger);

}  // namespace kv::platform::gtk

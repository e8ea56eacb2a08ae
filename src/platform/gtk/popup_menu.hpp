// A shell menu popped up over a window: platform::Menu turned into a GtkMenu shown at the
// pointer.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/app.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

using MenuChoice = std::function<void(const std::string& item_id)>;

// Main thread. A menu to pop up once: it destroys itself after it has closed. A chosen item's
// id reaches `on_choice`, on the main thread.
GObjectPtr<GtkWidget> transient_menu(const Menu& menu, MenuChoice on_choice);

// Main thread. Pops `menu` up at the pointer's position over `over` and returns once it is on
// screen, or the reason it is not.
Status popup_at_pointer(GtkWidget* over, const Menu& menu, MenuChoice on_choice);

}  // namespace kv::platform::gtk

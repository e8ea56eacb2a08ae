// Dialogs still open when the application ends are closed, so that whoever waits for their
// answer hears "cancelled" instead of nothing.
#pragma once

#include <gtk/gtk.h>

#include "platform/wait_ends.hpp"

namespace kv::platform::gtk {

// Main thread. Lists `dialog` in `ends`: ending it destroys the dialog, whose response handler
// goes with it, and the OneShot that handler holds gives its fallback. A dialog destroyed
// otherwise is taken off the list.
void close_at_shut_down(GtkWidget* dialog, WaitEnds& ends);

}  // namespace kv::platform::gtk

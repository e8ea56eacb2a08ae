// The native message, confirm and ask dialogs of the pages.
#pragma once

#include <gtk/gtk.h>

#include "platform/message_dialog.hpp"
#include "platform/one_shot.hpp"
#include "platform/wait_ends.hpp"

namespace kv::platform::gtk {

// Main thread. Shows the dialog modal to `parent` and returns at once; `done` learns later
// whether the user chose OK or Yes (false for Cancel, No, Escape, or a dialog that went
// without an answer, `ends` included).
void show_message_dialog(GtkWindow* parent, const MessageDialog& dialog, WaitEnds& ends,
                         OneShot<bool> done);

}  // namespace kv::platform::gtk

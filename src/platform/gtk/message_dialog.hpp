// The native message, confirm and ask dialogs of the pages.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "platform/one_shot.hpp"
#include "platform/wait_ends.hpp"

namespace kv::platform::gtk {

struct MessageDialog {
    enum class Kind { Info, Warning, Error };
    enum class Buttons { Ok, OkCancel, YesNo };
    std::string message;
    std::optional<std::string> title;
    Kind kind = Kind::Info;
    Buttons buttons = Buttons::Ok;
};

// Main thread. Shows the dialog modal to `parent` and returns at once; `done` learns later
// whether the user chose OK or Yes (false for Cancel, No, Escape, or a dialog that went
// without an answer, `ends` included).
void show_message_dialog(GtkWindow* parent, const MessageDialog& dialog, WaitEnds& ends,
                         OneShot<bool> done);

}  // namespace kv::platform::gtk

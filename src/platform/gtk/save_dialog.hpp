// The save-file dialog of the dialog plug-in.
#pragma once

#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/one_shot.hpp"
#include "platform/wait_ends.hpp"

namespace kv::platform::gtk {

// Main thread. Shows a save dialog with the suggested file name and the filters, and returns at
// once; `done` gets the chosen path, nullopt when the user cancelled or `ends` closed the
// dialog, or an error when the choice has no local file-system path.
void show_save_dialog(const std::string& suggested_name, const std::vector<FileFilter>& filters,
                      WaitEnds& ends, OneShot<SaveChoice> done);

}  // namespace kv::platform::gtk

// The save-file dialog of the dialog plug-in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/gtk/one_shot.hpp"

namespace kv::platform::gtk {

using SaveChoice = Result<std::optional<std::filesystem::path>>;

// Main thread. Shows a modal save dialog with the suggested file name and the filters, and
// returns at once; `done` gets the chosen path, nullopt when the user cancelled, or an error
// when the choice has no local file-system path.
void show_save_dialog(const std::string& suggested_name, const std::vector<FileFilter>& filters,
                      OneShot<SaveChoice> done);

}  // namespace kv::platform::gtk

// The window-state plug-in on GTK: windows' size, position and maximised state kept in a file
// of the configuration directory and given back to them at the next launch.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

namespace kv::platform::gtk {

class WindowStateFile {
  public:
    explicit WindowStateFile(std::filesystem::path file) : file_(std::move(file)) {}

    // Main thread, before `window` is first shown: gives it the geometry kept for `label` when
    // that is sound and on a monitor of today, then follows what the user makes of it; the
    // file is written when the window goes. Showing the window stays its owner's decision.
    void keep(const std::string& label, GtkWindow* window) const;

    const std::filesystem::path& file() const { return file_; }

  private:
    const std::filesystem::path file_;
};

}  // namespace kv::platform::gtk

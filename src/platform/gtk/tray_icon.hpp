// The tray icon: a status icon in the desktop's notification area, with its menu.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

class TrayIcon {
  public:
    // Main thread, with `config`'s icon, tooltip and menu; it shows once the main loop has
    // finished the work in hand. A chosen menu item's id reaches `on_menu_choice`; the
    // pointer's clicks reach `on_event`.
    static Result<std::unique_ptr<TrayIcon>> create(
        const TrayConfig& config, std::function<void(const std::string&)> on_menu_choice,
        std::function<void(const TrayIconEvent&)> on_event);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

  private:
    TrayIcon() = default;
    static gboolean show_icon(gpointer data);
    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data);

    GObjectPtr<GdkPixbuf> pixbuf_;
    std::string id_;
    std::string tooltip_;
    guint pending_ = 0;               // the source that shows it, until it has run
    GObjectPtr<GtkStatusIcon> icon_;  // once shown
    Menu menu_;
    bool menu_on_left_click_ = true;
    std::function<void(const std::string&)> on_menu_choice_;
    std::function<void(const TrayIconEvent&)> on_event_;
};

}  // namespace kv::platform::gtk

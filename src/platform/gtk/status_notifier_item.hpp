// The tray icon as a StatusNotifierItem on the session bus, the way current desktops show
// tray icons: the item registers with the StatusNotifier watcher, and the host that draws it
// reads its icon, tooltip and menu (a DBusMenu) and reports the clicks on it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/gtk/dbus_menu.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

class StatusNotifierItem {
  public:
    using Choice = std::function<void(const std::string& item_id)>;
    using IconEvent = std::function<void(const TrayIconEvent& event)>;

    // Main thread. Fails, with the reason, when no StatusNotifier host is there to show the
    // item: no session bus, no watcher on it, or a watcher with no host. A chosen menu item's
    // id reaches `on_choice`, the host's clicks reach `on_event`, both on the main thread.
    static Result<std::shared_ptr<StatusNotifierItem>> create(const TrayConfig& config,
                                                              Choice on_choice, IconEvent on_event);
    StatusNotifierItem(const TrayConfig& config, IconEvent on_event);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                        gpointer data);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer data);
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data);

    Status register_with_watcher();
    void popup_menu(int x, int y);

    const std::string id_;
    const std::string tooltip_;
    const Image icon_;
    const Menu menu_;
    const bool menu_on_left_click_;
    Choice on_choice_;
    IconEvent on_event_;
    GObjectPtr<GDBusConnection> bus_;
    std::string bus_name_;
    guint registration_ = 0;
    guint watch_ = 0;
    bool watcher_seen_ = false;
    std::shared_ptr<DBusMenu> exported_menu_;
};

}  // namespace kv::platform::gtk

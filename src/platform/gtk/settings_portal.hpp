// The desktop's colour-scheme preference from its settings portal
// (org.freedesktop.portal.Settings, org.freedesktop.appearance color-scheme), read once at
// start and followed through the portal's change signal. Without a portal that answers, GTK's
// own settings keep deciding the theme.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

class ColorSchemeWatch : public std::enable_shared_from_this<ColorSchemeWatch> {
  public:
    // Main thread. Never fails: without a session bus it watches nothing.
    static std::shared_ptr<ColorSchemeWatch> start();
    ~ColorSchemeWatch();
    ColorSchemeWatch() = default;
    ColorSchemeWatch(const ColorSchemeWatch&) = delete;
    ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;

  private:
    void read(const char* method);
    static void on_read(GObject* bus, GAsyncResult* result, gpointer data);
    static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data);

    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<GCancellable> cancel_;
    guint subscription_ = 0;
};

}  // namespace kv::platform::gtk

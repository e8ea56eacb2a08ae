// The GTK side of a shell window: a toplevel holding one webview, with the window's settings
// applied.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/app.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

struct WindowWidgets {
    GObjectPtr<GtkWidget> window;
    GObjectPtr<WebKitWebView> view;
    GtkWidget* column = nullptr;    // the window's child: the menu bar, if any, above the view
    GtkWidget* menu_bar = nullptr;  // owned by the column
    GObjectPtr<GtkAccelGroup> accelerators{};  // the menu bar's, once it has one
};

// Main thread. Nothing is shown and nothing is loaded yet.
WindowWidgets create_widgets(const WindowConfig& config, WebKitWebContext* web_context,
                             const std::optional<Image>& icon);

// Main thread. Gives a menu bar the theme's window colour, readable in light and dark themes.
void paint_theme_background(GtkWidget* menu_bar);

}  // namespace kv::platform::gtk

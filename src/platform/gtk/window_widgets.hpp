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

// Main thread: the toplevel with the window's settings applied and an empty column; no view,
// nothing shown. It needs nothing of the engine.
WindowWidgets create_toplevel(const WindowConfig& config, const std::optional<Image>& icon);
// Main thread: puts the toplevel on the screen at once, filled with `background`, before the
// engine's start-up is paid for.
void map_now(const WindowWidgets& widgets, const std::optional<Rgba>& background);
// Main thread: creates the window's webview in `web_context` and puts it into the column;
// nothing is loaded yet.
void add_view(WindowWidgets& widgets, const WindowConfig& config, WebKitWebContext* web_context);

// Main thread. Gives a menu bar the theme's window colour, readable in light and dark themes.
void paint_theme_background(GtkWidget* menu_bar);

}  // namespace kv::platform::gtk

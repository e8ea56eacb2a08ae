// The GTK side of a shell window: a toplevel holding one webview, with the window's settings
// applied. The view is the engine module's (web_view.hpp); here it is only held.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/app.hpp"
#include "platform/gtk/gobject_ptr.hpp"

// The engine's own declaration, repeated: the toolkit half of the backend includes no engine
// header.
typedef struct _WebKitWebView WebKitWebView;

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
// A colour as GDK takes it.
GdkRGBA rgba_of(Rgba colour);

// Main thread. Gives a menu bar the theme's window colour, readable in light and dark themes.
void paint_theme_background(GtkWidget* menu_bar);

}  // namespace kv::platform::gtk

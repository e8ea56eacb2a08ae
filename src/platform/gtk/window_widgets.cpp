#include "platform/gtk/window_widgets.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/gtk/pixbuf.hpp"

namespace kv::platform::gtk {
namespace {

int pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

// Painted before the first page arrives, and wherever the page leaves the view transparent.
void paint_window_background(GtkWidget* window, Rgba colour) {
    // to_chars, not printf: the alpha must not follow the user's decimal separator.
    char alpha[32];
    auto end = std::to_chars(alpha, alpha + sizeof alpha, rgba_of(colour).alpha).ptr;
    std::string css = "window { background-color: rgba(" + std::to_string(colour.r) + "," +
                      std::to_string(colour.g) + "," + std::to_string(colour.b) + "," +
                      std::string(alpha, end) + "); }";
    auto provider = GObjectPtr<GtkCssProvider>(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

GdkRGBA rgba_of(Rgba colour) {
    return {colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
}

void paint_theme_background(GtkWidget* menu_bar) {
    // The theme's own window colour and no other: the window's background colour is for the
    // webview's area.
    static constexpr char css[] = "menubar { background-color: @theme_bg_color; }";
    auto provider = GObjectPtr<GtkCssProvider>(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(menu_bar),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

WindowWidgets create_toplevel(const WindowConfig& config, const std::optional<Image>& icon) {
    WindowWidgets widgets{GObjectPtr<GtkWidget>::borrow(gtk_window_new(GTK_WINDOW_TOPLEVEL)), {}};
    GtkWindow* window = GTK_WINDOW(widgets.window.get());

    if (config.title) gtk_window_set_title(window, config.title->c_str());
    if (config.inner_size)
        gtk_window_set_default_size(window, pixels(config.inner_size->width),
                                    pixels(config.inner_size->height));
    if (config.min_inner_size) {
        GdkGeometry hints{};
        hints.min_width = pixels(config.min_inner_size->width);
        hints.min_height = pixels(config.min_inner_size->height);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
    if (config.background) paint_window_background(widgets.window.get(), *config.background);
    if (icon)
        if (auto pixbuf = pixbuf_of(*icon)) gtk_window_set_icon(window, pixbuf.get());
    // The title-bar style and the hidden title shape macOS title bars; GTK has no counterpart.

    widgets.column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), widgets.column);
    gtk_widget_show(widgets.column);
    return widgets;
}

void map_now(const WindowWidgets& widgets, const std::optional<Rgba>& background) {
    GtkWidget* window = widgets.window.get();
    gtk_widget_realize(window);
    if (background) {
        // The X server fills the window with this colour as it maps it; GTK's own drawing
        // would wait for the main loop's next frame.
        GdkRGBA rgba = rgba_of(*background);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_set_background_rgba(gtk_widget_get_window(window), &rgba);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    gtk_widget_show(window);
    gdk_display_flush(gtk_widget_get_display(window));
}

}  // namespace kv::platform::gtk

#include "platform/gtk/popup_menu.hpp"

#include <utility>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/menu_widgets.hpp"

namespace kv::platform::gtk {
namespace {

// An item's "activate" comes after the menu's "deactivate", so the menu is destroyed on the
// next idle turn, not in the handler.
void on_deactivate(GtkMenuShell* menu, gpointer) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(data));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(menu), g_object_unref);
}

}  // namespace

GObjectPtr<GtkWidget> transient_menu(const Menu& menu, MenuChoice on_choice) {
    GObjectPtr<GtkWidget> shell(gtk_menu_new());
    // Popped-up menus show no shortcuts: those belong to the menu bar.
    append_entries(GTK_MENU_SHELL(shell.get()), menu.entries, MenuActions{std::move(on_choice)});
    g_signal_connect(shell.get(), "deactivate", G_CALLBACK(on_deactivate), nullptr);
    return shell;
}

Status popup_at_pointer(GtkWidget* over, const Menu& menu, MenuChoice on_choice,
                        const GdkEvent* trigger) {
    GdkWindow* surface = gtk_widget_get_window(over);
    if (!surface || !gtk_widget_get_mapped(over))
        return fail("cannot show a menu over a window that is not on screen");
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(over)));
    if (!pointer) return fail("no pointer to show the menu at");
    // Asked of the pointer rather than of an event: the request arrives from a page call, often
    // with no input event at hand.
    int x = 0;
    int y = 0;
    gdk_window_get_device_position(surface, pointer, &x, &y, nullptr);
    GdkRectangle at{x, y, 1, 1};

    auto shell = transient_menu(menu, std::move(on_choice));
    gtk_menu_attach_to_widget(GTK_MENU(shell.get()), over, nullptr);
    // Without the press, the menu takes its release, still to come, for a click beside it and
    // closes at once.
    gtk_menu_popup_at_rect(GTK_MENU(shell.get()), surface, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    if (!gtk_widget_get_visible(shell.get())) {
        gtk_widget_destroy(shell.get());
        return fail("the menu could not be shown");
    }
    return {};
}

}  // namespace kv::platform::gtk

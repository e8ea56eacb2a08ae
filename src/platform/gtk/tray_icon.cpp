/*
 * Shows the tray icon as a GtkStatusIcon in the notification area. create checks and converts the
 * image and stores the config, but show_icon makes the icon itself later, from an idle source.
 * on_button then turns the icon's button signals into tray events and pops up the menu. The raw
 * TrayIcon pointer is the data of both the idle source and the signal handlers, so the destructor
 * removes a pending source and disconnects the handlers.
 */
#include "platform/gtk/tray_icon.hpp"

#include "platform/gtk/callback.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "platform/gtk/popup_menu.hpp"

// GtkStatusIcon is GTK 3's only notification-area icon; its deprecation points at GTK 4.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace kv::platform::gtk {
namespace {

// Only the three standard buttons map; any other makes on_button pass the event on unhandled.
std::optional<MouseButton> button_of(guint button) {
    switch (button) {
        case GDK_BUTTON_PRIMARY:
            return MouseButton::Left;
        case GDK_BUTTON_SECONDARY:
            return MouseButton::Right;
        case GDK_BUTTON_MIDDLE:
            return MouseButton::Middle;
        default:
            return std::nullopt;
    }
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(
    const TrayConfig& config, std::function<void(const std::string&)> on_menu_choice,
    std::function<void(const TrayIconEvent&)> on_event) {
    auto pixbuf = pixbuf_of(config.icon);
    // Checked before the idle source is queued, so a bad image fails create instead of showing
    // nothing later.
    if (!pixbuf) return fail("the tray icon's image is empty or malformed");
    std::unique_ptr<TrayIcon> tray(new TrayIcon());
    tray->pixbuf_ = std::move(pixbuf);
    tray->id_ = config.id;
    tray->tooltip_ = config.tooltip;
    tray->menu_ = config.menu;
    tray->menu_on_left_click_ = config.menu_on_left_click;
    tray->on_menu_choice_ = std::move(on_menu_choice);
    tray->on_event_ = std::move(on_event);
    // Put into the notification area once the work in hand is done: made at start-up, its
    // widgets (the icon theme, the embedding window) would hold up the first window's map.
    tray->pending_ = g_idle_add(show_icon, tray.get());
    return tray;
}

gboolean TrayIcon::show_icon(gpointer data) {
    return panic_on_throw([&]() -> gboolean {
        auto& tray = *static_cast<TrayIcon*>(data);
        // Zeroed first: returning G_SOURCE_REMOVE removes the source, so the destructor must not
        // remove it again.
        tray.pending_ = 0;
        tray.icon_ = GObjectPtr<GtkStatusIcon>(gtk_status_icon_new_from_pixbuf(tray.pixbuf_.get()));
        gtk_status_icon_set_tooltip_text(tray.icon_.get(), tray.tooltip_.c_str());
        gtk_status_icon_set_title(tray.icon_.get(), tray.tooltip_.c_str());
        gtk_status_icon_set_name(tray.icon_.get(), tray.id_.c_str());
        // The tray lives as long as the application; it disconnects in its destructor.
        for (const char* signal : {"button-press-event", "button-release-event"})
            g_signal_connect(tray.icon_.get(), signal, G_CALLBACK(on_button), &tray);
        gtk_status_icon_set_visible(tray.icon_.get(), TRUE);
        return G_SOURCE_REMOVE;
    });
}

// When show_icon has not run, only its source needs removing; otherwise the handlers are
// disconnected and the icon hidden, and icon_ then drops its reference.
TrayIcon::~TrayIcon() {
    if (pending_) g_source_remove(pending_);
    if (!icon_) return;
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
    gtk_status_icon_set_visible(icon_.get(), FALSE);
}

gboolean TrayIcon::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    return panic_on_throw([&]() -> gboolean {
        auto& tray = *static_cast<TrayIcon*>(data);
        auto button = button_of(event->button);
        if (!button) return FALSE;
        // GDK sends a double click's second press both as GDK_BUTTON_PRESS and as
        // GDK_2BUTTON_PRESS, so listeners see Down, Up, Down, DoubleClick, Up.
        switch (event->type) {
            case GDK_BUTTON_PRESS:
                tray.on_event_({TrayIconEventKind::Click, button, MouseButtonState::Down});
                return TRUE;
            case GDK_2BUTTON_PRESS:
                tray.on_event_({TrayIconEventKind::DoubleClick, button});
                return TRUE;
            case GDK_BUTTON_RELEASE:
                break;
            default:
                return FALSE;
        }
        tray.on_event_({TrayIconEventKind::Click, button, MouseButtonState::Up});
        // The right button opens the menu, the left only when menu_on_left_click_ is set; an empty
        // menu opens nothing.
        bool opens_menu = *button == MouseButton::Right ||
                          (*button == MouseButton::Left && tray.menu_on_left_click_);
        if (opens_menu && !tray.menu_.entries.empty()) {
            auto menu = transient_menu(tray.menu_, tray.on_menu_choice_);
            gtk_menu_popup_at_pointer(GTK_MENU(menu.get()), reinterpret_cast<GdkEvent*>(event));
        }
        // TRUE stops GTK's own handling of each press and release handled here.
        return TRUE;
    });
}

}  // namespace kv::platform::gtk

G_GNUC_END_IGNORE_DEPRECATIONS

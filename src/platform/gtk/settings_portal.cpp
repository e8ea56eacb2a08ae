/*
 * Follows the desktop colour-scheme preference from the settings portal over the session bus and
 * hands it to use_desktop_color_scheme. start subscribes to SettingChanged, then asks
 * asynchronously with ReadOne, retrying with Read only when the portal reports that method
 * unknown. Each callback holds just a weak pointer to the watch, so a reply or signal after the
 * watch is gone does nothing. The destructor cancels a read in flight and drops the subscription.
 * Values are unwrapped down to a uint32 and mapped to a theme or to no preference.
 */
#include "platform/gtk/settings_portal.hpp"

#include <optional>
#include <string>

#include "platform/gtk/callback.hpp"
#include "platform/gtk/theme.hpp"

namespace kv::platform::gtk {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";

// The portal's values: 1 prefers dark, 2 prefers light, 0 (and anything unknown) states no
// preference.
std::optional<Theme> scheme_of(GVariant* value) {
    // Referenced so the loop can unref each layer it leaves, the caller's value included, balanced
    // by the final unref.
    GVariant* inner = g_variant_ref(value);
    // The older Read method wraps the value in one more variant.
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        // A Read reply holding <<uint32 1>> takes one pass to reach 1, which gives Dark.
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    std::optional<Theme> scheme;
    // Any other type, a string for one, also gives no preference.
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        guint32 number = g_variant_get_uint32(inner);
        if (number == 1) scheme = Theme::Dark;
        if (number == 2) scheme = Theme::Light;
    }
    g_variant_unref(inner);
    return scheme;
}

struct PendingRead {
    std::weak_ptr<ColorSchemeWatch> watch;
    bool read_one;  // the current method; portals older than it know only Read
};

}  // namespace

std::shared_ptr<ColorSchemeWatch> ColorSchemeWatch::start() {
    // Made shared before anything else, since the subscription and read take weak pointers to it.
    auto watch = std::make_shared<ColorSchemeWatch>();
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a bus the watch has no cancellable and no subscription, so its destructor does
    // nothing.
    if (!session) return watch;
    watch->bus_ = GObjectPtr<GDBusConnection>(session);
    watch->cancel_ = GObjectPtr<GCancellable>(g_cancellable_new());
    // Subscribed before the first read, so that no change falls between the two.
    watch->subscription_ = g_dbus_connection_signal_subscribe(
        watch->bus_.get(), PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged", PORTAL_PATH,
        APPEARANCE, G_DBUS_SIGNAL_FLAGS_NONE, on_changed,
        new std::weak_ptr<ColorSchemeWatch>(watch),
        [](gpointer data) { delete static_cast<std::weak_ptr<ColorSchemeWatch>*>(data); });
    watch->read("ReadOne");
    return watch;
}

ColorSchemeWatch::~ColorSchemeWatch() {
    // A pending on_read then sees G_IO_ERROR_CANCELLED and returns before touching the watch.
    if (cancel_) g_cancellable_cancel(cancel_.get());
    // Unsubscribing also frees the signal's weak pointer through its destroy notifier.
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

// PendingRead records whether this is ReadOne, so only a failed ReadOne falls back to Read and a
// failed Read cannot loop.
void ColorSchemeWatch::read(const char* method) {
    // Asked without waiting: a desktop may start its portal on this first call.
    g_dbus_connection_call(bus_.get(), PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, method,
                           g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(), on_read,
                           new PendingRead{weak_from_this(), g_strcmp0(method, "ReadOne") == 0});
}

void ColorSchemeWatch::on_read(GObject* bus, GAsyncResult* result, gpointer data) {
    panic_on_throw([&] {
        // Takes ownership of the PendingRead, freeing it on every return path.
        std::unique_ptr<PendingRead> pending(static_cast<PendingRead*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        // Cancellation comes only from the destructor, so it is checked before the watch is
        // locked.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        auto self = pending->watch.lock();
        if (!self) return;
        if (!reply) {
            if (pending->read_one &&
                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
                self->read("Read");
            // No portal, or one without the setting: GTK's settings keep deciding.
            return;
        }
        g_autoptr(GVariant) value = nullptr;
        // The call fixed the reply type to (v), so the value is taken without a check.
        g_variant_get(reply, "(v)", &value);
        use_desktop_color_scheme(scheme_of(value));
    });
}

void ColorSchemeWatch::on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer data) {
    panic_on_throw([&] {
        // A signal arriving after the watch has expired changes nothing.
        if (!static_cast<std::weak_ptr<ColorSchemeWatch>*>(data)->lock()) return;
        // Parameters of another shape are ignored rather than handed to g_variant_get.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        g_autoptr(GVariant) value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
        // The subscription filters only arg0 on the appearance namespace; the key still needs this
        // check.
        if (g_strcmp0(space, APPEARANCE) == 0 && g_strcmp0(key, COLOR_SCHEME) == 0)
            use_desktop_color_scheme(scheme_of(value));
    });
}

}  // namespace kv::platform::gtk

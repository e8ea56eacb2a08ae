/*
 * Shows or hides a count on a launcher entry by emitting the entry's Update signal on the session
 * bus. It sends the entry's URI with a property dictionary and flushes the signal before reporting
 * success.
 */
#include "platform/gtk/launcher_badge.hpp"

#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {
namespace {

constexpr const char* OBJECT_PATH = "/com/kovarune/desktop";
constexpr const char* INTERFACE = "com.canonical.Unity.LauncherEntry";

}  // namespace

Status send_launcher_badge(const std::string& identifier, std::optional<std::int64_t> count) {
    g_autoptr(GError) error = nullptr;
    auto bus = GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) return fail(error->message);

    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    if (count) g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(*count));
    g_variant_builder_add(&properties, "{sv}", "count-visible",
                          g_variant_new_boolean(count.has_value()));
    std::string app_uri = "application://" + identifier + ".desktop";
    // A null destination broadcasts the signal to every listener on the bus.
    if (!g_dbus_connection_emit_signal(bus.get(), nullptr, OBJECT_PATH, INTERFACE, "Update",
                                       g_variant_new("(sa{sv})", app_uri.c_str(), &properties),
                                       &error))
        return fail(error->message);
    // Sent before the caller hears of success, and before this reference to the connection
    // goes (the last one closes it).
    if (!g_dbus_connection_flush_sync(bus.get(), nullptr, &error)) return fail(error->message);
    return {};
}

}  // namespace kv::platform::gtk

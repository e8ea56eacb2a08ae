/*
 * Puts the tray icon on the session bus as a StatusNotifierItem. create first checks that a
 * watcher with a host is present. It then exports the item object and its DBusMenu, takes a
 * per-process bus name and registers that name with the watcher. Last, it watches the watcher's
 * name so the item can register again with a new watcher. The host reads the item through
 * on_get_property and reports clicks through on_call, which turns them into tray events and pops
 * up the menu. Each GDBus callback gets a heap weak_ptr to the item, deleted by GDBus's destroy
 * notify, so a callback that runs after the item is gone does nothing.
 */
#include "platform/gtk/status_notifier_item.hpp"

#include <unistd.h>

#include <utility>

#include "platform/gtk/callback.hpp"
#include "platform/gtk/popup_menu.hpp"

namespace kv::platform::gtk {
namespace {

// The bus name, object paths and interface the protocol fixes; MENU_PATH is both where the
// DBusMenu is exported and what the Menu property returns.
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
// A watcher that does not answer within this time is taken as absent.
constexpr int CALL_TIMEOUT_MS = 2000;

// The interface the host introspects: on_get_property must answer every property listed here, and
// on_call receives these four methods.
constexpr const char* INTERFACE_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Activate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Scroll">
      <arg type="i" name="delta" direction="in"/>
      <arg type="s" name="orientation" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg type="s" name="status"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
    // Parsed once and kept for the life of the process, as GDBus keeps what it is given.
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
    return g_dbus_node_info_lookup_interface(info, ITEM_INTERFACE);
}

// The item's image as the protocol carries it: width, height and ARGB32 pixels in network
// byte order.
GVariant* pixmaps_of(const Image& icon) {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    // A zero side or a byte count other than width × height × 4 leaves the array empty; a 16×16
    // icon, for example, needs exactly 1024 bytes.
    if (icon.width && icon.height &&
        icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
        std::vector<std::uint8_t> argb(icon.rgba.size());
        // Each RGBA pixel is rotated to put alpha first: bytes 10, 20, 30, 255 (R, G, B, A) become
        // 255, 10, 20, 30.
        for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
            argb[i] = icon.rgba[i + 3];
            argb[i + 1] = icon.rgba[i];
            argb[i + 2] = icon.rgba[i + 1];
            argb[i + 3] = icon.rgba[i + 2];
        }
        // The bytes are copied into the variant, so argb may be freed when the function returns.
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(icon.width),
                              static_cast<gint32>(icon.height), bytes);
    }
    // The variant is floating, so whoever receives it, here GDBus through on_get_property, takes
    // ownership.
    return g_variant_builder_end(&pixmaps);
}

// An empty a(iiay), for the pixmap properties and tooltip image that this item never sets.
GVariant* no_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// A call to the bus or the watcher, answered within the timeout or taken as failed.
Result<GVariant*> call(GDBusConnection* bus, const char* name, const char* path,
                       const char* interface, const char* method, GVariant* parameters,
                       const char* reply_type) {
    g_autoptr(GError) error = nullptr;
    // NO_AUTO_START keeps the bus from starting a service to answer. A reply of a type other than
    // reply_type fails like no reply. On success the caller owns the reply and must unref it.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name, path, interface, method, parameters, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &error);
    if (!reply) return fail(error->message);
    return reply;
}

// The bus daemon's own answer to `method`, a single value of `reply_type`.
Result<GVariant*> ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                          const char* reply_type) {
    return call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                method, parameters, reply_type);
}

// Two checks in order: someone owns the watcher's name, then the watcher reports a registered
// host. Either missing makes create fail before anything is exported.
Status host_present(GDBusConnection* bus) {
    auto owner = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", WATCHER_NAME), "(b)");
    if (!owner) return fail("the session bus did not answer: " + owner.error().display());
    g_autoptr(GVariant) has_owner = *owner;
    gboolean watcher = FALSE;
    g_variant_get(has_owner, "(b)", &watcher);
    if (!watcher) return fail("no StatusNotifier watcher on the session bus");
    auto reply = call(bus, WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", WATCHER_NAME, "IsStatusNotifierHostRegistered"), "(v)");
    if (!reply)
        return fail("the StatusNotifier watcher did not answer: " + reply.error().display());
    g_autoptr(GVariant) owned = *reply;
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(owned, "(v)", &value);
    // A reply that is not a boolean counts as no host.
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || !g_variant_get_boolean(value))
        return fail("the StatusNotifier watcher has no host to show the icon");
    return {};
}

}  // namespace

// Copies what the properties and menus need from config; create fills in the bus state afterwards.
StatusNotifierItem::StatusNotifierItem(const TrayConfig& config, IconEvent on_event)
    : id_(config.id),
      tooltip_(config.tooltip),
      icon_(config.icon),
      menu_(config.menu),
      menu_on_left_click_(config.menu_on_left_click),
      on_event_(std::move(on_event)) {}

Result<std::shared_ptr<StatusNotifierItem>> StatusNotifierItem::create(const TrayConfig& config,
                                                                       Choice on_choice,
                                                                       IconEvent on_event) {
    g_autoptr(GError) error = nullptr;
    // The process's shared session connection; the returned reference is handed to bus just below.
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) return fail(std::string("no session bus: ") + error->message);
    auto bus = GObjectPtr<GDBusConnection>(session);
    if (auto present = host_present(bus.get()); !present) return std::unexpected(present.error());

    // Made as a shared_ptr so the GDBus callbacks below can hold weak_ptrs to it.
    auto item = std::make_shared<StatusNotifierItem>(config, std::move(on_event));
    item->on_choice_ = on_choice;
    item->bus_ = std::move(bus);
    // Static, as GDBus keeps the pointer while the object is registered; there is no set_property
    // handler, since every property is read-only.
    static const GDBusInterfaceVTable calls{on_call, on_get_property, nullptr, {}};
    // GDBus owns the heap weak_ptr and deletes it through the destroy notify once the object is
    // unregistered.
    item->registration_ = g_dbus_connection_register_object(
        item->bus_.get(), ITEM_PATH, interface_info(), &calls,
        new std::weak_ptr<StatusNotifierItem>(item),
        [](gpointer data) { delete static_cast<std::weak_ptr<StatusNotifierItem>*>(data); },
        &error);
    // On a failure from here on the half-built item is released, and its destructor undoes
    // whatever was already set up.
    if (!item->registration_)
        return fail(std::string("cannot export the tray icon: ") + error->message);
    // Exported, like the object above, before the name is taken and the watcher told, so both
    // exist before any host learns the name.
    auto menu = DBusMenu::exported(item->bus_.get(), MENU_PATH, config.menu, std::move(on_choice));
    if (!menu) return std::unexpected(menu.error());
    item->exported_menu_ = std::move(*menu);

    // The name the protocol asks items to take: one per process and item.
    static unsigned items = 0;
    // In process 1234 the first item takes org.kde.StatusNotifierItem-1234-1, the second -2.
    item->bus_name_ =
        "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++items);
    // DO_NOT_QUEUE makes RequestName answer at once instead of queueing when the name is owned;
    // only the PRIMARY_OWNER reply means this process now holds it.
    constexpr guint32 do_not_queue = 4;
    constexpr guint32 primary_owner = 1;
    auto requested = ask_bus(item->bus_.get(), "RequestName",
                             g_variant_new("(su)", item->bus_name_.c_str(), do_not_queue), "(u)");
    if (!requested) return fail("cannot take the bus name " + item->bus_name_);
    g_autoptr(GVariant) answer = *requested;
    guint32 outcome = 0;
    g_variant_get(answer, "(u)", &outcome);
    if (outcome != primary_owner) return fail("the bus name " + item->bus_name_ + " is taken");
    if (auto registered = item->register_with_watcher(); !registered)
        return std::unexpected(registered.error());

    // A desktop whose panel restarts brings up a new watcher, which knows no items yet.
    item->watch_ = g_bus_watch_name_on_connection(
        item->bus_.get(), WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared, nullptr,
        new std::weak_ptr<StatusNotifierItem>(item),
        [](gpointer data) { delete static_cast<std::weak_ptr<StatusNotifierItem>*>(data); });
    return item;
}

// Stops the watch first, so no re-registration is sent while the rest is taken down, then drops
// the menu and unregisters the object. The name is released without waiting for a reply. Handles
// still zero after a failed create are skipped.
StatusNotifierItem::~StatusNotifierItem() {
    if (watch_) g_bus_unwatch_name(watch_);
    exported_menu_.reset();
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
    if (!bus_name_.empty())
        g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ReleaseName",
                               g_variant_new("(s)", bus_name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Blocks for up to CALL_TIMEOUT_MS; the empty reply is unreffed at once.
Status StatusNotifierItem::register_with_watcher() {
    auto reply = call(bus_.get(), WATCHER_NAME, WATCHER_PATH, WATCHER_NAME,
                      "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), "()");
    if (!reply)
        return fail("the StatusNotifier watcher refused the icon: " + reply.error().display());
    g_variant_unref(*reply);
    return {};
}

// GDBus reports an already owned name as soon as the watch starts, and that is the watcher create
// just registered with; later reports are new watchers.
void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*,
                                             gpointer data) {
    panic_on_throw([&] {
        auto self = static_cast<std::weak_ptr<StatusNotifierItem>*>(data)->lock();
        if (!self) return;
        // The first report is of the watcher the item has just registered with.
        if (!std::exchange(self->watcher_seen_, true)) return;
        // Sent without waiting for a reply, so a refusal by the new watcher is not reported.
        g_dbus_connection_call(self->bus_.get(), WATCHER_NAME, WATCHER_PATH, WATCHER_NAME,
                               "RegisterStatusNotifierItem",
                               g_variant_new("(s)", self->bus_name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, nullptr, nullptr);
    });
}

// Nothing is shown for an empty menu or without a default screen.
void StatusNotifierItem::popup_menu(int x, int y) {
    if (menu_.entries.empty()) return;
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    auto menu = transient_menu(menu_, on_choice_);
    // Where the host says, in screen coordinates: the click came to the host, not to us.
    GdkRectangle at{x, y, 1, 1};
    // Anchored at a 1×1 rectangle on the root window, so the menu's top left corner sits at the
    // point the host gave.
    gtk_menu_popup_at_rect(GTK_MENU(menu.get()), gdk_screen_get_root_window(screen), &at,
                           GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void StatusNotifierItem::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters,
                                 GDBusMethodInvocation* call, gpointer data) {
    panic_on_throw([&] {
        auto self = static_cast<std::weak_ptr<StatusNotifierItem>*>(data)->lock();
        std::string name = method;
        gint32 x = 0;
        gint32 y = 0;
        // Each method but Scroll carries (ii) coordinates; Scroll's delta and orientation are not
        // read.
        if (name != "Scroll") g_variant_get(parameters, "(ii)", &x, &y);
        // Answered first: what the click does may end the application.
        g_dbus_method_invocation_return_value(call, nullptr);
        // The call is answered above even when the item is gone, so the host never waits for a
        // reply.
        if (!self) return;
        // The host reports a click as one call, so each becomes a Down then an Up event, as a
        // press and release would give.
        auto click = [&](MouseButton button) {
            if (!self->on_event_) return;
            self->on_event_({TrayIconEventKind::Click, button, MouseButtonState::Down});
            self->on_event_({TrayIconEventKind::Click, button, MouseButtonState::Up});
        };
        // Activate is the host's primary (left) click, SecondaryActivate its middle click,
        // ContextMenu its right click; scrolling has no tray event.
        if (name == "Activate") {
            click(MouseButton::Left);
            // With menu_on_left_click_ set, a left click also opens the menu at the host's
            // coordinates.
            if (self->menu_on_left_click_) self->popup_menu(x, y);
        } else if (name == "SecondaryActivate") {
            click(MouseButton::Middle);
        } else if (name == "ContextMenu") {
            click(MouseButton::Right);
            self->popup_menu(x, y);
        }
    });
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* name, GError** error,
                                              gpointer data) {
    // The variants returned are floating and GDBus takes them; returning null with error set
    // answers the host with that error.
    return panic_on_throw([&]() -> GVariant* {
        auto self = static_cast<std::weak_ptr<StatusNotifierItem>*>(data)->lock();
        if (!self) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the tray icon has gone");
            return nullptr;
        }
        std::string property = name;
        if (property == "Category") return g_variant_new_string("ApplicationStatus");
        if (property == "Id") return g_variant_new_string(self->id_.c_str());
        if (property == "Title") return g_variant_new_string(self->tooltip_.c_str());
        // Fixed values: the item is always an active application status item, with no window id.
        if (property == "Status") return g_variant_new_string("Active");
        if (property == "WindowId") return g_variant_new_int32(0);
        if (property == "IconPixmap") return pixmaps_of(self->icon_);
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap")
            return no_pixmaps();
        // No icon is named, so the image comes only from IconPixmap.
        if (property == "IconThemePath" || property == "IconName" ||
            property == "OverlayIconName" || property == "AttentionIconName" ||
            property == "AttentionMovieName")
            return g_variant_new_string("");
        if (property == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), self->tooltip_.c_str(), "");
        // Reported as a menu-only item when a left click opens the menu.
        if (property == "ItemIsMenu") return g_variant_new_boolean(self->menu_on_left_click_);
        // The path the DBusMenu was exported at in create.
        if (property == "Menu") return g_variant_new_object_path(MENU_PATH);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    });
}

}  // namespace kv::platform::gtk

/*
 * Serves a fixed menu tree to D-Bus clients over the dbusmenu interface. exported flattens the
 * shell's Menu into nodes_, a vector in which each node's id is its index and each parent lists
 * the ids of its children. It then registers on_call and on_get_property with a weak reference to
 * the object as user data, so a call that arrives after the object has gone gets an error reply.
 * Queries read nodes_ through layout and properties, and a click event reaches handle_event, which
 * passes the item's id to the Choice callback. Destruction unregisters the object.
 */
#include "platform/gtk/dbus_menu.hpp"

#include <utility>

#include "platform/gtk/callback.hpp"

namespace kv::platform::gtk {
namespace {

constexpr const char* INTERFACE_NAME = "com.canonical.dbusmenu";

// GDBus checks each incoming call's arguments against these signatures before on_call sees them,
// which is why on_call unpacks parameters without checking their types.
constexpr const char* INTERFACE_XML = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// The menu never changes, so its layout has one revision.
constexpr guint32 REVISION = 1;

GDBusInterfaceInfo* interface_info() {
    // Parsed once and kept for the life of the process, as GDBus keeps what it is given.
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
    return g_dbus_node_info_lookup_interface(info, INTERFACE_NAME);
}

// The interface reads "_" as the mark of an access key; a label's own underscores are doubled.
std::string escaped_label(const std::string& label) {
    // Example: "Save_As" becomes "Save__As", and a lone "_" becomes "__".
    std::string out;
    for (char c : label) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

// The iterator borrows each string with "&s", so each one is copied out before the variant can be
// freed.
std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    const gchar* text = nullptr;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
    return out;
}

// Collects the members of an "ai" variant, such as the ids passed to GetGroupProperties.
std::vector<int> ints_of(GVariant* array) {
    std::vector<int> out;
    GVariantIter iter;
    gint32 value = 0;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "i", &value)) out.push_back(value);
    return out;
}

// Error reply for an id outside nodes_, used by the calls that name a single item.
void return_unknown(GDBusMethodInvocation* call, int id) {
    g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item with the id %d", id);
}

}  // namespace

DBusMenu::DBusMenu(Choice on_choice) : on_choice_(std::move(on_choice)) {
    // Node 0 is the root, an unlabelled node under which every top-level entry hangs; it must
    // exist before add_entries so that index 0 is valid as a parent.
    nodes_.push_back(Node{});
}

Result<std::shared_ptr<DBusMenu>> DBusMenu::exported(GDBusConnection* bus, const char* path,
                                                     const Menu& menu, Choice on_choice) {
    auto exported = std::make_shared<DBusMenu>(std::move(on_choice));
    // The tree is complete before registration, so no client can query a half-built menu.
    exported->add_entries(0, menu.entries);
    // Static because GDBus keeps this pointer for as long as the object stays registered;
    // set-property is null since every property is read-only.
    static const GDBusInterfaceVTable calls{on_call, on_get_property, nullptr, {}};
    g_autoptr(GError) error = nullptr;
    // The heap copy of the weak_ptr is the user data of both handlers. GDBus frees it through the
    // lambda once the registration ends, and because the reference is weak, the registration does
    // not keep the menu alive.
    exported->registration_ = g_dbus_connection_register_object(
        bus, path, interface_info(), &calls, new std::weak_ptr<DBusMenu>(exported),
        [](gpointer data) { delete static_cast<std::weak_ptr<DBusMenu>*>(data); }, &error);
    // On failure registration_ stays 0, so the destructor unregisters nothing.
    if (!exported->registration_)
        return fail(std::string("cannot export the tray menu: ") + error->message);
    // Stored only after success; the destructor needs the connection to unregister.
    exported->bus_ = GObjectPtr<GDBusConnection>::borrow(bus);
    return exported;
}

DBusMenu::~DBusMenu() {
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
}

// Depth-first: a submenu's node is added, then its entries under its id. Example: entries [A,
// Sub[B], C] give A=1, Sub=2, B=3, C=4.
void DBusMenu::add_entries(int parent, const std::vector<MenuEntry>& entries) {
    for (const auto& entry : entries) {
        if (const auto* item = std::get_if<MenuItem>(&entry)) {
            // Accelerators are left out: like every popped-up menu, the tray's shows none.
            add_node(parent, Node{item->id, item->label, false, item->enabled, {}});
        } else if (std::holds_alternative<MenuSeparator>(entry)) {
            // Separators have no item id or label and are always enabled.
            add_node(parent, Node{{}, {}, true, true, {}});
        } else if (const auto* submenu = std::get_if<Submenu>(&entry)) {
            // A submenu node has an empty item id, so clicking it never reaches on_choice.
            int id = add_node(parent, Node{{}, submenu->title, false, true, {}});
            add_entries(id, submenu->entries);
        }
        // Predefined entries act on a focused window, which a tray menu does not have; they
        // are left out, as in the other popped-up menus.
    }
}

int DBusMenu::add_node(int parent, Node node) {
    int id = static_cast<int>(nodes_.size());
    // push_back comes first, so the reference into nodes_ on the next line is taken after any
    // reallocation.
    nodes_.push_back(std::move(node));
    nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
    return id;
}

GVariant* DBusMenu::properties(int id, const std::vector<std::string>& names) const {
    const Node& node = nodes_[static_cast<std::size_t>(id)];
    auto wanted = [&](const char* name) {
        // An empty names list selects every property.
        if (names.empty()) return true;
        for (const auto& n : names)
            if (n == name) return true;
        return false;
    };
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (node.separator) {
        if (wanted("type"))
            g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
    } else if (id != 0) {
        if (wanted("label"))
            g_variant_builder_add(&builder, "{sv}", "label",
                                  g_variant_new_string(escaped_label(node.label).c_str()));
        if (wanted("enabled"))
            g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(node.enabled));
    }
    // Only nodes with children carry children-display, which marks them as submenus.
    if (!node.children.empty() && wanted("children-display"))
        g_variant_builder_add(&builder, "{sv}", "children-display",
                              g_variant_new_string("submenu"));
    // g_variant_builder_end returns a floating reference, which the caller's g_variant_new or
    // g_variant_ref_sink takes over.
    return g_variant_builder_end(&builder);
}

GVariant* DBusMenu::layout(int id, int depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // A negative depth asks for the whole tree below the node.
    if (depth != 0)
        for (int child : nodes_[static_cast<std::size_t>(id)].children)
            g_variant_builder_add(&children, "v", layout(child, depth - 1, names));
    return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

void DBusMenu::handle_event(int id, const char* event) const {
    const Node& node = nodes_[static_cast<std::size_t>(id)];
    // Hovering, opening and closing change nothing in a menu that never changes.
    if (g_strcmp0(event, "clicked") != 0 || node.item_id.empty() || !node.enabled) return;
    // on_choice_ may be empty when no callback was given.
    if (on_choice_) on_choice_(node.item_id);
}

void DBusMenu::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                       gpointer data) {
    panic_on_throw([&] {
        // Holding the shared_ptr keeps the menu alive until this call has finished.
        auto self = static_cast<std::weak_ptr<DBusMenu>*>(data)->lock();
        if (!self) {
            g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                                  "the tray menu has gone");
            return;
        }
        std::string name = method;
        if (name == "GetLayout") {
            gint32 parent = 0;
            gint32 depth = 0;
            g_autoptr(GVariant) names = nullptr;
            // "@as" hands back a new reference in names, which g_autoptr releases.
            g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
            // An unknown parent is refused before it indexes nodes_, which has no bounds check.
            if (!self->known(parent)) return return_unknown(call, parent);
            g_dbus_method_invocation_return_value(
                call, g_variant_new("(u@(ia{sv}av))", REVISION,
                                    self->layout(parent, depth, strings_of(names))));
        } else if (name == "GetGroupProperties") {
            g_autoptr(GVariant) ids = nullptr;
            g_autoptr(GVariant) names = nullptr;
            g_variant_get(parameters, "(@ai@as)", &ids, &names);
            auto wanted = strings_of(names);
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            // Ids that name no item are left out of the answer.
            for (int id : ints_of(ids))
                if (self->known(id))
                    g_variant_builder_add(&out, "(i@a{sv})", id, self->properties(id, wanted));
            g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &out));
        } else if (name == "GetProperty") {
            gint32 id = 0;
            const gchar* property = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &property);
            if (!self->known(id)) return return_unknown(call, id);
            // properties returns a floating variant; ref_sink takes ownership so g_autoptr can
            // free it. Asking for this one name keeps the dictionary to at most one entry.
            g_autoptr(GVariant) all = g_variant_ref_sink(self->properties(id, {property}));
            // Absent when the node lacks the property, for example label on a separator or on the
            // root.
            g_autoptr(GVariant) value = g_variant_lookup_value(all, property, nullptr);
            if (!value) {
                g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                      "menu item %d has no property %s", id,
                                                      property);
                return;
            }
            g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
        } else if (name == "Event") {
            gint32 id = 0;
            const gchar* event = nullptr;
            // The event data and timestamp are skipped by passing nullptr.
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            if (!self->known(id)) return return_unknown(call, id);
            // event points into parameters, which belong to the invocation; it is copied before
            // the reply, because returning the invocation gives it up.
            std::string kind = event;
            // Answered first: the choice may end the application.
            g_dbus_method_invocation_return_value(call, nullptr);
            self->handle_event(id, kind.c_str());
        } else if (name == "EventGroup") {
            g_autoptr(GVariantIter) events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            // Events for known ids are kept and handled only after the reply has been sent, as
            // with Event; emplace_back copies each borrowed string.
            std::vector<std::pair<int, std::string>> valid;
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            gint32 id = 0;
            const gchar* event = nullptr;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
                if (self->known(id))
                    valid.emplace_back(id, event);
                else
                    g_variant_builder_add(&errors, "i", id);
            }
            // idErrors lists the ids that named no node, in the order they arrived.
            g_dbus_method_invocation_return_value(call, g_variant_new("(ai)", &errors));
            for (const auto& [valid_id, kind] : valid) self->handle_event(valid_id, kind.c_str());
        } else if (name == "AboutToShow") {
            gint32 id = 0;
            g_variant_get(parameters, "(i)", &id);
            if (!self->known(id)) return return_unknown(call, id);
            // FALSE: the layout never needs refreshing before it shows.
            g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
        } else if (name == "AboutToShowGroup") {
            g_autoptr(GVariant) ids = nullptr;
            g_variant_get(parameters, "(@ai)", &ids);
            GVariantBuilder updates;
            GVariantBuilder errors;
            g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            // updates stays empty because nothing ever changes; only unknown ids go into errors.
            for (int id : ints_of(ids))
                if (!self->known(id)) g_variant_builder_add(&errors, "i", id);
            g_dbus_method_invocation_return_value(call, g_variant_new("(aiai)", &updates, &errors));
        } else {
            g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                  "no method %s", method);
        }
    });
}

// Every property is constant, so the user data is not used.
GVariant* DBusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* name, GError** error, gpointer) {
    return panic_on_throw([&]() -> GVariant* {
        std::string property = name;
        if (property == "Version") return g_variant_new_uint32(3);
        if (property == "TextDirection") return g_variant_new_string("ltr");
        if (property == "Status") return g_variant_new_string("normal");
        // An empty string array: the menu has no icon theme path of its own.
        if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        // An unknown name gets both an error and a null return.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    });
}

}  // namespace kv::platform::gtk

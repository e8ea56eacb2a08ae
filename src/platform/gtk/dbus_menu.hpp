// A menu exported on the session bus over the D-Bus menu interface (com.canonical.dbusmenu),
// for a StatusNotifier host to draw and to report the items chosen in it. The menu never
// changes after it is exported.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kv::platform::gtk {

class DBusMenu {
  public:
    using Choice = std::function<void(const std::string& item_id)>;

    // Main thread. Exports `menu` at `path` on `bus`; a chosen item's id reaches `on_choice`
    // on the main thread. The export ends with the returned object.
    static Result<std::shared_ptr<DBusMenu>> exported(GDBusConnection* bus, const char* path,
                                                      const Menu& menu, Choice on_choice);
    explicit DBusMenu(Choice on_choice);
    ~DBusMenu();
    DBusMenu(const DBusMenu&) = delete;
    DBusMenu& operator=(const DBusMenu&) = delete;

  private:
    // One entry of the exported tree, its id the index in nodes_; 0 is the root.
    struct Node {
        std::string item_id;  // the shell's id of a menu item; empty for the other entries
        std::string label;
        bool separator = false;
        bool enabled = true;
        std::vector<int> children;
    };

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                        gpointer data);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer data);

    void add_entries(int parent, const std::vector<MenuEntry>& entries);
    int add_node(int parent, Node node);
    bool known(int id) const { return id >= 0 && static_cast<std::size_t>(id) < nodes_.size(); }
    GVariant* layout(int id, int depth, const std::vector<std::string>& names) const;
    GVariant* properties(int id, const std::vector<std::string>& names) const;
    void handle_event(int id, const char* event) const;

    Choice on_choice_;
    std::vector<Node> nodes_;
    GObjectPtr<GDBusConnection> bus_;
    guint registration_ = 0;
};

}  // namespace kv::platform::gtk

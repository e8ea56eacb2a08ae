#!/usr/bin/python3
"""A StatusNotifier watcher and host for the real-window tests, over the session bus.

Xvfb has no panel, so nothing would show the shell's StatusNotifierItem. Run with the system
python (it needs gi):

  status_notifier_host.py watch [--no-host]
      owns org.kde.StatusNotifierWatcher and says that a host is there (or, with --no-host,
      that none is); prints "ready", then "registered <bus name> <object path>" for every item.
  status_notifier_host.py describe <bus name> <object path>
      prints the item's properties and its menu, read over the D-Bus menu interface, as JSON.
  status_notifier_host.py activate|secondary-activate|context-menu <bus name> <object path> [x y]
      calls the item's method as a host does for a left, middle or right click.
  status_notifier_host.py choose <bus name> <object path> <label>
      sends "clicked" to the menu item with that label, as a host does when it is chosen.
"""

import json
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
TIMEOUT_MS = 5000

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


def say(*words):
    print(*words, flush=True)


def watch(has_host):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []
    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # An item names itself by its bus name or, on the caller's connection, by a path.
            name, item_path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            items.append(f"{name}{item_path}")
            invocation.return_value(None)
            connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (f"{name}{item_path}",)))
            say("registered", name, item_path)
        else:
            invocation.return_value(None)

    def on_property(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", has_host)
        return GLib.Variant("i", 0)

    bus.register_object("/StatusNotifierWatcher", info, on_call, on_property, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (WATCHER, 4)), GLib.VariantType("(u)"),
                          Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)
    if reply.unpack()[0] != 1:
        raise SystemExit("status notifier host: the watcher name is taken")
    say("ready")
    GLib.MainLoop().run()


def call(bus, name, path, interface, method, args=None, reply=None):
    return bus.call_sync(name, path, interface, method, args,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, TIMEOUT_MS,
                         None)


def menu_tree(layout):
    """[{id, properties, children}] of the children of a GetLayout node."""
    node_id, properties, children = layout
    return {"id": node_id, "properties": properties, "children": [menu_tree(child) for child in children]}


def item_properties(bus, name, path):
    return call(bus, name, path, "org.freedesktop.DBus.Properties", "GetAll", GLib.Variant("(s)", (ITEM,)),
                "(a{sv})").unpack()[0]


def describe(bus, name, path):
    props = item_properties(bus, name, path)
    icons = [{"width": w, "height": h, "argb": list(data)} for w, h, data in props.get("IconPixmap", [])]
    tooltip = props.get("ToolTip")
    menu = None
    if props.get("Menu"):
        revision, layout = call(bus, name, props["Menu"], MENU, "GetLayout",
                                GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        menu = menu_tree(layout)
        menu["version"] = call(bus, name, props["Menu"], "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", (MENU, "Version")), "(v)").unpack()[0]
    return {
        "id": props.get("Id"),
        "title": props.get("Title"),
        "status": props.get("Status"),
        "category": props.get("Category"),
        "tooltip": {"icon_name": tooltip[0], "title": tooltip[2], "text": tooltip[3]} if tooltip else None,
        "item_is_menu": props.get("ItemIsMenu"),
        "icons": icons,
        "menu_path": props.get("Menu"),
        "menu": menu,
    }


def find_label(node, label):
    for child in node["children"]:
        if child["properties"].get("label") == label:
            return child["id"]
        found = find_label(child, label)
        if found is not None:
            return found
    return None


def main(argv):
    command = argv[1]
    if command == "watch":
        watch(has_host="--no-host" not in argv)
        return
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    name, path = argv[2], argv[3]
    if command == "describe":
        print(json.dumps(describe(bus, name, path)))
    elif command in ("activate", "secondary-activate", "context-menu"):
        method = {"activate": "Activate", "secondary-activate": "SecondaryActivate",
                  "context-menu": "ContextMenu"}[command]
        x, y = (int(argv[4]), int(argv[5])) if len(argv) > 5 else (0, 0)
        call(bus, name, path, ITEM, method, GLib.Variant("(ii)", (x, y)))
    elif command == "choose":
        menu_path = item_properties(bus, name, path)["Menu"]
        _, layout = call(bus, name, menu_path, MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                         "(u(ia{sv}av))").unpack()
        item = find_label(menu_tree(layout), argv[4])
        if item is None:
            raise SystemExit(f"no menu item labelled {argv[4]!r}")
        call(bus, name, menu_path, MENU, "Event",
             GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("s", ""), 0)))
    else:
        raise SystemExit(f"unknown command {command!r}")


if __name__ == "__main__":
    main(sys.argv)

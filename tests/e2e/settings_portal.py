#!/usr/bin/python3
"""A desktop settings portal for the real-window tests, on the session bus.

Run with the system python (it needs gi):

  settings_portal.py serve <color-scheme> [--without-read-one]
      owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.Settings with one
      setting, org.freedesktop.appearance color-scheme (0 none, 1 dark, 2 light); with
      --without-read-one it is an older portal that knows only Read. Prints "ready".
  settings_portal.py set <color-scheme>
      changes the setting of the running portal, which then sends SettingChanged.
"""

import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
CONTROL = "com.kovarune.test.PortalControl"
APPEARANCE = "org.freedesktop.appearance"

READ_ONE = """<method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>"""

XML = """<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    %s
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="com.kovarune.test.PortalControl">
    <method name="SetColorScheme"><arg type="u" name="value" direction="in"/></method>
  </interface>
</node>"""


def serve(scheme, with_read_one):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    state = {"color-scheme": scheme}
    node = Gio.DBusNodeInfo.new_for_xml(XML % (READ_ONE if with_read_one else ""))

    def value():
        return GLib.Variant("u", state["color-scheme"])

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method in ("Read", "ReadOne"):
            namespace, key = parameters.unpack()
            if (namespace, key) != (APPEARANCE, "color-scheme"):
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                             "Requested setting not found")
                return
            # Read, the older method, wraps the value in one more variant.
            answer = value() if method == "ReadOne" else GLib.Variant("v", value())
            invocation.return_value(GLib.Variant("(v)", (answer,)))
        elif method == "ReadAll":
            invocation.return_value(GLib.Variant("(a{sa{sv}})", ({APPEARANCE: {"color-scheme": value()}},)))
        elif method == "SetColorScheme":
            state["color-scheme"] = parameters.unpack()[0]
            invocation.return_value(None)
            connection.emit_signal(None, PATH, SETTINGS, "SettingChanged",
                                   GLib.Variant("(ssv)", (APPEARANCE, "color-scheme", value())))
            print("changed", state["color-scheme"], flush=True)

    def on_property(connection, sender, path, interface, name):
        return GLib.Variant("u", 2)

    for interface in node.interfaces:
        bus.register_object(PATH, interface, on_call, on_property, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"),
                          Gio.DBusCallFlags.NONE, 5000, None)
    if reply.unpack()[0] != 1:
        raise SystemExit("settings portal: the portal name is taken")
    print("ready", flush=True)
    GLib.MainLoop().run()


def main(argv):
    if argv[1] == "serve":
        serve(int(argv[2]), "--without-read-one" not in argv)
    elif argv[1] == "set":
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync(NAME, PATH, CONTROL, "SetColorScheme", GLib.Variant("(u)", (int(argv[2]),)), None,
                      Gio.DBusCallFlags.NO_AUTO_START, 5000, None)
    else:
        raise SystemExit(f"unknown command {argv[1]!r}")


if __name__ == "__main__":
    main(sys.argv)

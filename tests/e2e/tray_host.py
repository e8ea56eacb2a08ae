#!/usr/bin/env python3
"""A tiny system tray for the real-window tests: the freedesktop system tray protocol over XEmbed.

Xvfb has no desktop, so nothing would take in the shell's tray icon. This host owns the
manager selection _NET_SYSTEM_TRAY_S0 of screen 0, announces itself with a MANAGER message on
the root window and docks every icon that asks (SYSTEM_TRAY_REQUEST_DOCK) into its own window,
one 32 x 32 slot after the other from the left. It prints one line per step on standard output:

  ready <tray window id> <x> <y> <width> <height>
  docked <icon window id> <x> <y> <size>
  undocked <icon window id>

Run with DISPLAY set; it runs until it is stopped. Standard library only (Xlib through ctypes).
"""

import ctypes
import ctypes.util
import sys

SLOT = 32
WIDTH, HEIGHT = 8 * SLOT, SLOT
SYSTEM_TRAY_REQUEST_DOCK = 0
XEMBED_EMBEDDED_NOTIFY = 0
XEMBED_VERSION = 0

# Xlib's numbers.
CLIENT_MESSAGE = 33
DESTROY_NOTIFY = 17
REPARENT_NOTIFY = 21
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
CURRENT_TIME = 0
XA_CARDINAL = 6
XA_VISUALID = 32
PROP_MODE_REPLACE = 0


class XAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XDestroyWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class XReparentEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("parent", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xany", XAnyEvent), ("xclient", XClientMessageEvent),
                ("xdestroywindow", XDestroyWindowEvent), ("xreparent", XReparentEvent),
                ("pad", ctypes.c_long * 24)]


def load_xlib():
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                         ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                         ctypes.c_ulong]
    xlib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    xlib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XReparentWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int]
    xlib.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
    xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XDefaultVisual.restype = ctypes.c_void_p
    xlib.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XVisualIDFromVisual.restype = ctypes.c_ulong
    xlib.XVisualIDFromVisual.argtypes = [ctypes.c_void_p]
    xlib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    xlib.XSetErrorHandler.restype = ctypes.c_void_p
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    return xlib


# An icon may go away between its dock request and the host's answer (GTK replaces a plug it has
# just made, say); the requests about it then fail, which must not end the host.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)


def say(*words):
    print(*words, flush=True)


class TrayHost:
    def __init__(self, x, y):
        self.xlib = load_xlib()
        self.display = self.xlib.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("tray host: cannot open the display")
        self.xlib.XSetErrorHandler(ERROR_HANDLER)
        self.root = self.xlib.XDefaultRootWindow(self.display)
        atom = lambda name: self.xlib.XInternAtom(self.display, name.encode(), 0)
        self.selection = atom("_NET_SYSTEM_TRAY_S0")
        self.opcode = atom("_NET_SYSTEM_TRAY_OPCODE")
        self.manager = atom("MANAGER")
        self.xembed = atom("_XEMBED")
        # A grey strip, so that an icon's transparent corners show against something.
        self.window = self.xlib.XCreateSimpleWindow(self.display, self.root, x, y, WIDTH, HEIGHT, 0,
                                                    0, 0x606060)
        self.xlib.XStoreName(self.display, self.window, b"kv-e2e tray host")
        # What a tray tells its icons before they dock: a horizontal row, in the screen's visual.
        self.set_cardinal(atom("_NET_SYSTEM_TRAY_ORIENTATION"), XA_CARDINAL, 0)
        visual = self.xlib.XVisualIDFromVisual(self.xlib.XDefaultVisual(self.display, 0))
        self.set_cardinal(atom("_NET_SYSTEM_TRAY_VISUAL"), XA_VISUALID, visual)
        self.xlib.XSelectInput(self.display, self.window, SUBSTRUCTURE_NOTIFY_MASK)
        self.xlib.XMapRaised(self.display, self.window)
        self.geometry = (x, y, WIDTH, HEIGHT)
        self.icons = []

    def set_cardinal(self, name, type_atom, value):
        data = ctypes.c_long(value)
        self.xlib.XChangeProperty(self.display, self.window, name, type_atom, 32, PROP_MODE_REPLACE,
                                  ctypes.byref(data), 1)

    def client_message(self, window, message_type, *longs):
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = message_type
        event.xclient.format = 32
        for i, value in enumerate(longs):
            event.xclient.l[i] = value
        return event

    def take_selection(self):
        self.xlib.XSetSelectionOwner(self.display, self.selection, self.window, CURRENT_TIME)
        if self.xlib.XGetSelectionOwner(self.display, self.selection) != self.window:
            raise SystemExit("tray host: another tray owns _NET_SYSTEM_TRAY_S0")
        # Icons that are already waiting dock when they hear of the new manager.
        announce = self.client_message(self.root, self.manager, CURRENT_TIME, self.selection,
                                       self.window, 0, 0)
        self.xlib.XSendEvent(self.display, self.root, 0, STRUCTURE_NOTIFY_MASK, ctypes.byref(announce))
        self.xlib.XSync(self.display, 0)
        say("ready", self.window, *self.geometry)

    def dock(self, icon):
        x = len(self.icons) * SLOT
        self.icons.append(icon)
        self.xlib.XSelectInput(self.display, icon, STRUCTURE_NOTIFY_MASK)
        self.xlib.XReparentWindow(self.display, icon, self.window, x, 0)
        self.xlib.XResizeWindow(self.display, icon, SLOT, SLOT)
        notify = self.client_message(icon, self.xembed, CURRENT_TIME, XEMBED_EMBEDDED_NOTIFY, 0,
                                     self.window, XEMBED_VERSION)
        self.xlib.XSendEvent(self.display, icon, 0, 0, ctypes.byref(notify))
        self.xlib.XMapWindow(self.display, icon)
        self.xlib.XSync(self.display, 0)
        say("docked", icon, self.geometry[0] + x, self.geometry[1], SLOT)

    def undock(self, icon):
        if icon in self.icons:
            self.icons.remove(icon)
            say("undocked", icon)

    def run(self):
        self.take_selection()
        event = XEvent()
        while True:
            self.xlib.XNextEvent(self.display, ctypes.byref(event))
            if event.type == CLIENT_MESSAGE and event.xclient.message_type == self.opcode:
                if event.xclient.l[1] == SYSTEM_TRAY_REQUEST_DOCK:
                    self.dock(event.xclient.l[2] & 0xFFFFFFFF)
            elif event.type == DESTROY_NOTIFY:
                self.undock(event.xdestroywindow.window)
            elif event.type == REPARENT_NOTIFY and event.xreparent.parent != self.window:
                self.undock(event.xreparent.window)


def main(argv):
    x = int(argv[1]) if len(argv) > 1 else 1920 - WIDTH
    y = int(argv[2]) if len(argv) > 2 else 0
    TrayHost(x, y).run()


if __name__ == "__main__":
    main(sys.argv)

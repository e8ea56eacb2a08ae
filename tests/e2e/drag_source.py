#!/usr/bin/python3
"""Another application's drag source for the real-window tests.

Run with the system python (it needs gi):

  drag_source.py <x> <y> <uri>...
      shows a 200x200 window at x, y whose whole area drags the URIs as text/uri-list with the
      copy action. Prints "ready" once the window is on screen, then "began" when a drag starts,
      "sent" when a drop target asks for the data and "ended" when the drag is over.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

SIZE = 200


def main():
    x, y, uris = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    window = Gtk.Window(title="kv drag source")
    window.set_default_size(SIZE, SIZE)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    targets = Gtk.TargetList.new([])
    targets.add_uri_targets(0)
    area.drag_source_set_target_list(targets)
    window.add(area)

    def on_data_get(_widget, _context, selection, _info, _time):
        selection.set_uris(uris)
        print("sent", flush=True)

    area.connect("drag-begin", lambda *_: print("began", flush=True))
    area.connect("drag-data-get", on_data_get)
    area.connect("drag-end", lambda *_: print("ended", flush=True))
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()

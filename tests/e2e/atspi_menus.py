"""Prints, as one JSON document, the menu bar of the application whose process id is the
argument, read as assistive technology reads it: over AT-SPI on the session bus.

Run with the system python, which has gi with Atspi: [{"title", "entries": [{"role", "name",
"visible", "accelerator"}]}] for the menu bar's menus, left to right. Exits 2 while no such
menu bar is on the bus yet."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def children(node):
    return [c for c in (node.get_child_at_index(i) for i in range(node.get_child_count())) if c]


def find(node, role, depth=0):
    if node.get_role() == role:
        return node
    if depth > 12:
        return None
    for child in children(node):
        found = find(child, role, depth + 1)
        if found:
            return found
    return None


def accelerator(node):
    """The accelerator part of the item's key binding ("mnemonic;path;accelerator")."""
    try:
        action = node.get_action_iface()
        binding = action.get_key_binding(0) if action and action.get_n_actions() else ""
    except Exception:  # an item without an action has no binding
        binding = ""
    parts = (binding or "").split(";")
    return normalised(parts[2] if len(parts) > 2 else "")


ORDER = ["Control", "Alt", "Shift", "Super"]
SYNONYMS = {"Primary": "Control", "Ctrl": "Control", "Mod1": "Alt"}


def normalised(accelerator):
    """"<Primary><Shift>z" → "Control+Shift+z": modifiers in one fixed order."""
    mods = []
    while accelerator.startswith("<") and ">" in accelerator:
        name, accelerator = accelerator[1:].split(">", 1)
        mods.append(SYNONYMS.get(name, name))
    mods.sort(key=lambda m: ORDER.index(m) if m in ORDER else len(ORDER))
    return "+".join(mods + [accelerator]) if accelerator else ""


def entry(node):
    states = node.get_state_set()
    role = node.get_role()
    return {
        "role": "separator" if role == Atspi.Role.SEPARATOR else "item",
        "name": node.get_name(),
        "visible": states.contains(Atspi.StateType.VISIBLE),
        "accelerator": accelerator(node),
    }


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:
            continue
        bar = find(app, Atspi.Role.MENU_BAR)
        if bar is None:
            continue
        menus = [{"title": m.get_name(), "entries": [entry(e) for e in children(m)]} for m in children(bar)]
        print(json.dumps(menus))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())

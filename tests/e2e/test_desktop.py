"""The shell on a Linux desktop: the tray icon as a StatusNotifierItem with its D-Bus menu, the
theme from the desktop's settings portal, main's window state across launches, files dropped
from another application and the focus shortcut, all against the real binary under Xvfb."""

import json
import os
import time
import urllib.parse

from harness import Process, wait_until
from test_menus import ICON_BLUE, NativeUiTestCase, TrayHost, close_to

HERE = os.path.dirname(os.path.abspath(__file__))
# The hosts on the session bus need gi, which the system's python has.
SYSTEM_PYTHON = "/usr/bin/python3"
SNI_HOST = os.path.join(HERE, "status_notifier_host.py")
SNI_LINE = "[kv-desktop] Tray icon registered as a StatusNotifierItem"
FALLBACK_LINE = "[kv-desktop] Tray icon in the XEmbed system tray instead: "
SETTINGS_PORTAL = os.path.join(HERE, "settings_portal.py")
DRAG_SOURCE = os.path.join(HERE, "drag_source.py")
PREFERS_DARK = "window.matchMedia('(prefers-color-scheme: dark)').matches"
LIGHT, DARK = 2, 1  # the portal's color-scheme values


class StatusNotifierHost:
    """status_notifier_host.py as the session bus's StatusNotifier watcher and host."""

    def __init__(self, test, has_host=True):
        self.test = test
        self.out = os.path.join(test.out_dir, "status-notifier-host.txt")
        argv = [SYSTEM_PYTHON, "-B", SNI_HOST, "watch"] + ([] if has_host else ["--no-host"])
        self.process = Process("status notifier host", argv, test.env, self.out)
        test._helpers.append(self.process)
        wait_until(lambda: "ready" in self.process.output().split(), 10, "the watcher to own its name",
                   describe=self.process.output)

    def items(self):
        return [line.split()[1:] for line in self.process.output().splitlines()
                if line.startswith("registered ")]

    def item(self, timeout=30):
        return wait_until(lambda: self.items()[-1] if self.items() else None, timeout,
                          "the shell's item to register", describe=self.process.output)

    def run(self, *args, check=True):
        result = self.test.display.run([SYSTEM_PYTHON, "-B", SNI_HOST, *args], timeout=20)
        if check:
            self.test.assertEqual(result.returncode, 0, f"{args}: {result.stderr}")
        return result

    def describe(self):
        return json.loads(self.run("describe", *self.item()).stdout)

    def activate(self):
        self.run("activate", *self.item())

    def choose(self, label):
        self.run("choose", *self.item(), label)


def menu_rows(menu):
    """(type, label, enabled) of each entry of the menu's top level."""
    rows = []
    for child in menu["children"]:
        props = child["properties"]
        rows.append((props.get("type", "standard"), props.get("label"), props.get("enabled", True)))
    return rows


class StatusNotifierTrayTest(NativeUiTestCase):

    def setUp(self):
        super().setUp()
        self.host = StatusNotifierHost(self)

    def ready_with_item(self, path="/commands"):
        self.ready(path)
        self.host.item()
        self.assertIn(SNI_LINE, self.shell_log_lines())
        self.assertFalse([line for line in self.shell_log_lines() if line.startswith(FALLBACK_LINE)])

    def test_item_carries_the_id_tooltip_icon_and_menu_over_the_bus(self):
        self.ready_with_item()
        item = self.host.describe()
        self.assertEqual(item["id"], "kv_tray")
        self.assertEqual(item["tooltip"]["title"], "Kovarune")
        self.assertEqual(item["title"], "Kovarune")
        self.assertEqual(item["status"], "Active")
        # A left click is the item's own action, not its menu.
        self.assertIs(item["item_is_menu"], False)
        self.assertEqual([(i["width"], i["height"], len(i["argb"])) for i in item["icons"]],
                         [(32, 32, 32 * 32 * 4)])
        argb = item["icons"][0]["argb"]
        centre = (16 * 32 + 16) * 4
        # ARGB in network byte order: alpha first.
        self.assertEqual(argb[centre], 255, argb[centre:centre + 4])
        self.assertTrue(close_to(tuple(argb[centre + 1:centre + 4]), ICON_BLUE), argb[centre:centre + 4])
        self.assertEqual(menu_rows(item["menu"]), [("standard", "Show Kovarune", True),
                                                   ("standard", "Hide", True),
                                                   ("separator", None, True),
                                                   ("standard", "Quit", True)])
        self.assertEqual(item["menu"]["version"], 3)
        for child in item["menu"]["children"]:
            self.assertNotIn("shortcut", child["properties"])
            self.assertEqual(child["children"], [])

    def test_activate_toggles_main(self):
        self.ready_with_item()
        self.host.activate()
        wait_until(lambda: not self.mapped_main(), 10, "Activate to hide main")
        self.host.activate()
        wait_until(self.mapped_main, 10, "a second Activate to show main")
        wait_until(lambda: self.display.focused_window_id() == self.main.id, 10, "focus on main")
        self.assertEqual(self.popups(), [], "Activate opened a menu")

    def test_menu_items_chosen_over_the_bus_act_on_main(self):
        self.ready_with_item()
        self.host.choose("Hide")
        wait_until(lambda: not self.mapped_main(), 10, "Hide to hide main")
        self.host.choose("Show Kovarune")
        wait_until(self.mapped_main, 10, "Show Kovarune to show main")
        wait_until(lambda: self.display.focused_window_id() == self.main.id, 10, "focus on main")
        self.host.choose("Quit")
        self.assertEqual(self.shell.wait(20), 0, "Quit did not end the shell with status 0")

    def test_context_menu_pops_up_the_tray_menu_and_toggles_nothing(self):
        self.ready_with_item()
        self.display.run(["xdotool", "mousemove", "--sync", "1700", "20"])
        self.host.run("context-menu", *self.host.item(), "1700", "20")
        menu = self.wait_for_popup("the tray menu at the pointer")
        self.assertTrue(self.mapped_main(), "the context menu toggled main")
        self.assertLess(abs(menu.y - 20), 60, menu.describe())
        self.key("Down", "Down", "Return")  # Hide
        wait_until(lambda: not self.mapped_main(), 10, "Hide to hide main")

    def test_quit_does_nothing_once_main_is_gone(self):
        # The splash stays up over a page that never loads, so the shell outlives main.
        self.start("/never")
        self.wait_for_splash(self.shell)
        hidden = self.wait_for_window(lambda w: w.size == (1280, 800) and not w.mapped,
                                      "the hidden main window", 30, self.shell)
        self.host.item()
        self.host.activate()
        main = self.wait_for_window(lambda w: w.id == hidden.id and w.mapped, "main shown by Activate", 10,
                                    self.shell)
        self.display.run(["xdotool", "windowfocus", "--sync", str(main.id)])
        self.key("ctrl+w")  # Close Window
        wait_until(lambda: self.display.window(main.id) is None, 10, "main to be destroyed")
        self.host.choose("Quit")
        self.host.activate()
        time.sleep(2)  # what Quit would have done by now
        self.assert_running(self.shell)
        self.assertEqual([w for w in self.display.windows() if w.size == (1280, 800)], [])
        self.wait_for_splash(self.shell, timeout=5)


class TrayFallbackTest(NativeUiTestCase):

    def test_without_a_watcher_the_xembed_icon_is_used_and_logged(self):
        tray = TrayHost(self)
        self.ready()
        tray.icon(self.shell.pid)
        lines = [line for line in self.shell_log_lines() if line.startswith("[kv-desktop] Tray icon")]
        self.assertEqual(lines, [FALLBACK_LINE + "no StatusNotifier watcher on the session bus"])

    def test_a_watcher_without_a_host_also_falls_back(self):
        StatusNotifierHost(self, has_host=False)
        tray = TrayHost(self)
        self.ready()
        tray.icon(self.shell.pid)
        lines = [line for line in self.shell_log_lines() if line.startswith("[kv-desktop] Tray icon")]
        self.assertEqual(lines, [FALLBACK_LINE + "the StatusNotifier watcher has no host to show the icon"])


class ThemeTest(NativeUiTestCase):
    """GTK's own settings ask for a dark theme; the desktop's settings portal, when there is
    one, decides over them."""

    def setUp(self):
        super().setUp()
        os.makedirs(os.path.join(self.xdg_config, "gtk-3.0"))
        with open(os.path.join(self.xdg_config, "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")

    def start_portal(self, scheme, *flags):
        self.portal = Process("settings portal", [SYSTEM_PYTHON, "-B", SETTINGS_PORTAL, "serve", str(scheme), *flags],
                              self.env, os.path.join(self.out_dir, "settings-portal.txt"))
        self._helpers.append(self.portal)
        wait_until(lambda: "ready" in self.portal.output().split(), 10, "the portal to own its name",
                   describe=self.portal.output)

    def set_scheme(self, scheme):
        result = self.display.run([SYSTEM_PYTHON, "-B", SETTINGS_PORTAL, "set", str(scheme)], timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)

    def theme_events(self):
        return [r["json"]["data"]["detail"] for r in self.erp.find(kind="event")
                if r["json"]["data"]["name"] == "kv:theme"]

    def prefers_dark(self, page, wanted, what):
        wait_until(lambda: self.inspector.evaluate(page, PREFERS_DARK) is wanted, 10, what,
                   describe=lambda: self.inspector.evaluate(page, PREFERS_DARK))

    def follow_the_portal(self, *flags):
        self.start_portal(LIGHT, *flags)
        page = self.ready()
        self.prefers_dark(page, False, "the page to follow the portal's light scheme over GTK's dark")
        self.set_scheme(DARK)
        wait_until(lambda: self.theme_events() == ["dark"], 10, "kv:theme dark on the page",
                   describe=self.theme_events)
        self.prefers_dark(page, True, "prefers-color-scheme to turn dark with the event")
        self.set_scheme(LIGHT)
        wait_until(lambda: self.theme_events() == ["dark", "light"], 10, "kv:theme light on the page",
                   describe=self.theme_events)
        self.prefers_dark(page, False, "prefers-color-scheme to turn light with the event")

    def test_the_page_follows_the_portal_and_its_changes(self):
        self.follow_the_portal()

    def test_an_older_portal_without_read_one_is_read_too(self):
        self.follow_the_portal("--without-read-one")

    def test_a_portal_without_a_preference_leaves_it_to_gtk(self):
        self.start_portal(DARK)
        page = self.ready()
        self.prefers_dark(page, True, "the portal's dark scheme")
        self.set_scheme(0)
        # GTK's own settings ask for dark too: the page sees no change.
        time.sleep(1)
        self.assertEqual(self.theme_events(), [])
        self.assertIs(self.inspector.evaluate(page, PREFERS_DARK), True)
        self.set_scheme(LIGHT)
        wait_until(lambda: self.theme_events() == ["light"], 10, "kv:theme light on the page",
                   describe=self.theme_events)

    def test_without_a_portal_gtk_settings_decide(self):
        page = self.ready()
        self.prefers_dark(page, True, "GTK's dark preference on the page")


class WindowStateTest(NativeUiTestCase):

    @property
    def state_path(self):
        return os.path.join(self.xdg_config, "com.kovarune.desktop", "window-state.json")

    def relaunch(self):
        self.shell = self.launch(label=f"shell{len(self.shells) + 1}")
        splash = self.wait_for_splash(self.shell)
        # The splash keeps its centre whatever main's state says.
        self.assertEqual((splash.x, splash.y), ((1920 - 560) // 2, (1080 - 360) // 2), splash.describe())

    def shown_main(self):
        return self.wait_for_window(lambda w: w.mapped and w.width >= 1024 and w.size != (560, 360),
                                    "main on screen", 30, self.shell)

    def test_main_comes_back_with_the_size_and_place_it_was_left_in(self):
        self.ready()
        self.display.run(["xdotool", "windowsize", "--sync", str(self.main.id), "1400", "900"])
        self.display.run(["xdotool", "windowmove", "--sync", str(self.main.id), "200", "120"])
        wait_until(lambda: (lambda w: (w.x, w.y, w.width, w.height))(self.display.window(self.main.id))
                   == (200, 120, 1400, 900), 10, "main to take its new geometry",
                   describe=lambda: self.display.window(self.main.id))
        self.key("ctrl+q")
        self.assertEqual(self.shell.wait(20), 0)
        with open(self.state_path, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["main"],
                             {"x": 200, "y": 120, "width": 1400, "height": 900, "maximized": False})
        self.relaunch()
        main = self.shown_main()
        self.assertEqual((main.x, main.y, main.width, main.height), (200, 120, 1400, 900), main.describe())

    def test_a_hidden_main_stays_hidden_with_a_kept_state(self):
        os.makedirs(os.path.dirname(self.state_path))
        with open(self.state_path, "w", encoding="utf-8") as f:
            json.dump({"main": {"x": 300, "y": 200, "width": 1300, "height": 820, "maximized": False}}, f)
        self.start("/never")
        self.wait_for_splash(self.shell)
        self.erp.wait_for(method="GET", route="/never", timeout=30)
        hidden = self.wait_for_window(lambda w: w.size == (1300, 820), "main with its kept size", 10, self.shell)
        time.sleep(1)  # the hand-over has not happened: main must stay off screen
        self.assertFalse(self.display.window(hidden.id).mapped, "the kept state showed the hidden main")

    def test_damaged_state_files_start_main_with_the_default_geometry(self):
        self.start_server()
        self.write_session(self.ERP + "/commands")
        os.makedirs(os.path.dirname(self.state_path))
        damaged = [
            b"\x00\xff garbage {{{",
            b'{"main": {"x": 99999, "y": 80, "width": 1400, "height": 900, "maximized": false}}',
            b'{"main": {"x": 10, "y": 10, "width": -1400, "height": 900, "maximized": false}}',
            b'{"main": {"x": "10", "y": 10, "width": 1400, "height": 900, "maximized": "yes"}}',
            b'{"main": {"x": 10, "y": 10, "width": 1e300, "height": 900, "maximized": false}}',
        ]
        for text in damaged:
            with self.subTest(text=text):
                with open(self.state_path, "wb") as f:
                    f.write(text)
                self.relaunch()
                main = self.shown_main()
                self.assertEqual(main.size, (1280, 800), main.describe())
                self.key("ctrl+q")
                self.assertEqual(self.shell.wait(20), 0)


class FocusShortcutReleaseTest(NativeUiTestCase):

    def test_releasing_the_keys_does_nothing_more(self):
        self.ready()
        self.display.run(["xdotool", "windowunmap", "--sync", str(self.main.id)])
        self.display.run(["xdotool", "keydown", "shift+super+k"])
        wait_until(self.mapped_main, 10, "the press to bring main back")
        # Gone again while the keys are held: their release must not bring it back.
        self.display.run(["xdotool", "windowunmap", "--sync", str(self.main.id)])
        self.display.run(["xdotool", "keyup", "k"])
        self.display.run(["xdotool", "keyup", "shift+super"])
        time.sleep(1)  # what a release acting on main would have done by now
        self.assertFalse(self.mapped_main(), "the release showed main")
        self.assert_running(self.shell)


class FileDropTest(NativeUiTestCase):
    """Files dragged from another application's window onto main's page."""

    def drop_events(self):
        return [r["json"]["data"]["detail"] for r in self.erp.find(kind="event")
                if r["json"]["data"]["name"] == "kv:file-drop"]

    def drag(self, start, points):
        """Presses at start, moves the pointer through points in small steps, releases at the last."""
        # Without --sync, which waits for ever when the pointer is already there.
        self.display.run(["xdotool", "mousemove", *map(str, start)])
        time.sleep(0.2)
        self.display.run(["xdotool", "mousedown", "1"])
        x, y = start
        for tx, ty in points:
            steps = 12
            for i in range(1, steps + 1):
                self.display.run(["xdotool", "mousemove", str(x + (tx - x) * i // steps),
                                  str(y + (ty - y) * i // steps)])
                time.sleep(0.03)
            x, y = tx, ty
            time.sleep(0.3)
        self.display.run(["xdotool", "mouseup", "1"])

    def test_three_files_one_not_utf8_reach_the_page_as_two_paths_in_order(self):
        self.ready()
        self.display.run(["xdotool", "windowmove", "--sync", str(self.main.id), "400", "120"])
        main = wait_until(lambda: (lambda w: w if (w.x, w.y) == (400, 120) else None)(
            self.display.window(self.main.id)), 10, "main to move beside the drag source",
            describe=lambda: self.display.window(self.main.id))
        names = [b"first report.pdf", b"bad \xff name.csv", "Größe 2.csv".encode()]
        paths = [os.path.join(os.fsencode(self.tmp), name) for name in names]
        for path in paths:
            with open(path, "wb") as f:
                f.write(b"x")
        uris = ["file://" + urllib.parse.quote(path) for path in paths]
        source = Process("drag source", [SYSTEM_PYTHON, "-B", DRAG_SOURCE, "20", "20", *uris], self.env,
                         os.path.join(self.out_dir, "drag-source.txt"),
                         os.path.join(self.out_dir, "drag-source-stderr.txt"))
        self._helpers.append(source)

        def said():
            with open(source.stdout_path, encoding="utf-8") as f:
                return f.read().split()

        wait_until(lambda: said() == ["ready"], 10, "the drag source's window", describe=source.output)
        centre = (main.x + main.width // 2, main.y + main.height // 2)
        # Over main's page and back without letting go: only a drop counts.
        self.drag((120, 120), [centre, (120, 120)])
        wait_until(lambda: said() == ["ready", "began", "ended"], 10,
                   "the first drag to end without a drop", describe=source.output)
        time.sleep(1)  # what a hover reported as a drop would have shown by now
        self.assertEqual(self.drop_events(), [])
        self.drag((120, 120), [centre])
        wanted = [os.fsdecode(paths[0]), os.fsdecode(paths[2])]
        wait_until(lambda: self.drop_events(), 10, "kv:file-drop on the page",
                   describe=lambda: (source.output(), self.erp.summary()))
        wait_until(lambda: said()[3:] == ["began", "sent", "ended"], 10, "the drop to end the drag",
                   describe=source.output)
        time.sleep(0.5)  # a second event for the same drop would have come by now
        self.assertEqual(self.drop_events(), [wanted])
        self.assert_running(self.shell)


if __name__ == "__main__":
    import unittest
    unittest.main()

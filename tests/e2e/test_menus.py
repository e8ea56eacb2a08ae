"""The native ways into the shell: the main window's menu bar and its accelerators, the tray icon
and its menu, and the global focus shortcut, driven with real keys and clicks under Xvfb."""

import json
import os
import re
import shutil
import socket
import sys
import time

from harness import Config, Process, log, port_is_open, tail, wait_until
from shell_pages import PageInspector, ShellPagesTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
MENU_TITLES = ["Kovarune", "File", "Edit", "View", "Navigation", "Window", "Help"]
ICON_BLUE = (37, 99, 235)  # the default window icon's background
SHORTCUT_FAILED = "[kovarune] global shortcut register failed: "


def close_to(colour, wanted, tolerance=24):
    return colour is not None and all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


class NativeUiTestCase(ShellPagesTestCase):
    """The shell on the demo ERP's /commands page, with helpers for its popped-up menus."""

    def ready(self, path="/commands"):
        self.start(path)
        self.main = self.main_window()
        page = self.main_page(path)
        wait_until(lambda: self.inspector.evaluate(page, "document.readyState") == "complete", 20,
                   "the page to finish loading")
        wait_until(lambda: self.display.focused_window_id() == self.main.id, 10, "focus on main")
        return page

    def popups(self):
        """The shell's menus on screen now (override-redirect windows of some size)."""
        return [w for w in self.shell_windows() if w.override_redirect and w.width > 20
                and w.height > 20 and w.x >= 0 and w.y >= 0]

    def wait_for_popup(self, what, other_than=(), timeout=10):
        excluded = {w.id for w in other_than}
        return wait_until(lambda: [w for w in self.popups() if w.id not in excluded], timeout, what,
                          describe=self.shell_windows)[0]

    def wait_for_no_popup(self, timeout=10):
        wait_until(lambda: not self.popups(), timeout, "the menus to close", describe=self.popups)

    def open_menu(self, position):
        """Opens the menu bar's menu at `position` (0 = the first) from the keyboard."""
        self.key("F10")
        menu = self.wait_for_popup("the first menu of the menu bar")
        for _ in range(position):
            previous = menu
            self.key("Right")
            menu = wait_until(lambda: [w for w in self.popups() if w.x != previous.x], 10,
                              "the next menu of the menu bar", describe=self.popups)[0]
        time.sleep(0.3)
        return menu

    def gets(self, route):
        return len(self.erp.find(method="GET", route=route))

    def wait_for_more_gets(self, route, before, what, timeout=20):
        wait_until(lambda: self.gets(route) > before, timeout, what, describe=self.erp.summary)

    def mapped_main(self):
        w = self.display.window(self.main.id)
        return w is not None and w.mapped


class MenuBarTest(NativeUiTestCase):

    def test_menu_bar_shows_the_seven_menus_left_to_right(self):
        self.ready()
        self.screenshot("menu-bar", settle=0.5)
        positions = []
        menu = self.open_menu(0)
        for index, title in enumerate(MENU_TITLES):
            if index > 0:
                self.key("Right")
                menu = wait_until(lambda: [w for w in self.popups() if w.x != positions[-1]], 10,
                                  f"the menu {title!r}", describe=self.popups)[0]
                time.sleep(0.3)
            self.screenshot(f"menu-{index + 1}-{title}", settle=0.3)
            # Each menu drops down from the bar, below its title.
            self.assertLessEqual(abs(menu.y - (self.main.y + 25)), 12, menu.describe())
            positions.append(menu.x)
        self.assertEqual(positions, sorted(positions), f"menus not left to right: {positions}")
        self.assertEqual(len(set(positions)), len(MENU_TITLES))
        # One step further wraps round to the first menu: there are no more than seven.
        self.key("Right")
        wait_until(lambda: [w for w in self.popups() if w.x == positions[0]], 10,
                   "the first menu again", describe=self.popups)
        self.key("Escape")
        self.wait_for_no_popup()

    def test_product_menu_about_opens_the_about_kovarune_panel(self):
        self.ready()
        self.open_menu(0)
        self.key("Down", "Return")
        about = wait_until(lambda: [w for w in self.display.windows("About Kovarune") if w.mapped], 15,
                           "a window titled About Kovarune")[0]
        self.screenshot("about")
        self.display.run(["xdotool", "windowfocus", "--sync", str(about.id)])
        self.key("Escape")
        wait_until(lambda: not [w for w in self.display.windows("About Kovarune") if w.mapped], 10,
                   "the About panel to close")
        self.assert_running(self.shell)

    def test_product_menu_quit_ends_the_shell_with_status_0(self):
        self.ready()
        self.open_menu(0)
        # Quit is the last entry.
        self.key("Up", "Return")
        self.assertEqual(self.shell.wait(20), 0, "the shell did not end with status 0")

    def test_file_menu_print_opens_the_print_dialog(self):
        self.ready()
        known = self.shell_windows()
        self.open_menu(1)
        self.key("Down", "Return")
        dialog = self.wait_for_new_window(known + self.popups(), "the print dialog")
        self.screenshot("print-dialog")
        self.close_dialog(dialog, "Escape")
        self.assert_running(self.shell)

    def test_edit_menu_select_all_selects_the_page(self):
        page = self.ready()
        self.assertEqual(self.inspector.evaluate(page, "String(window.getSelection())"), "")
        self.open_menu(2)
        # Select All is the last entry.
        self.key("Up", "Return")
        selected = wait_until(lambda: self.inspector.evaluate(page, "String(window.getSelection())"),
                              10, "a selection in the page")
        self.assertIn("Page commands", selected)

    def test_view_menu_reloads_and_zooms_main(self):
        page = self.ready()
        before = self.gets("/commands")
        self.open_menu(3)
        self.key("Down", "Return")  # Reload
        self.wait_for_more_gets("/commands", before, "Reload to load the page again")
        page = self.main_page()
        wait_until(lambda: self.inspector.evaluate(page, "document.readyState") == "complete", 20,
                   "the reloaded page")
        width = self.inspector.evaluate(page, "window.innerWidth")
        self.open_menu(3)
        self.key("Down", "Down", "Down", "Return")  # Zoom In, past Force Reload
        zoomed = wait_until(lambda: self.inspector.evaluate(page, "window.innerWidth") != width
                            and self.inspector.evaluate(page, "window.innerWidth"), 10,
                            "the page to be laid out zoomed")
        self.assertAlmostEqual(zoomed, width / 1.1, delta=2)
        # The menu stored the factor it set: the page's own step starts from there.
        report = self.run_command(page, "kv_zoom_in")
        self.assertTrue(report["ok"], report)
        self.assertEqual(report["value"], 1.2000000000000002)

    def test_navigation_menu_home_goes_to_the_login_page(self):
        self.ready()
        logins = self.gets("/login")
        self.open_menu(4)
        # Home is the last entry; the site's root is sent on to its login page.
        self.key("Up", "Return")
        self.wait_for_more_gets("/login", logins, "Home to reach the login page")
        self.assertEqual(self.gets("/"), 0, "the site's root was requested")

    def test_window_menu_close_window_closes_main_and_ends_the_shell(self):
        self.ready()
        self.open_menu(5)
        # Close Window is the last entry; main is the last window, so the shell ends.
        self.key("Up", "Return")
        self.assertEqual(self.shell.wait(20), 0, "the shell did not end with status 0")

    def test_help_menu_keyboard_shortcuts_opens_the_shortcuts_window(self):
        self.ready()
        self.open_menu(6)
        self.key("Down", "Return")
        window = wait_until(lambda: [w for w in self.display.windows("Keyboard Shortcuts") if w.mapped],
                            20, "a mapped window titled Keyboard Shortcuts")[0]
        self.assertEqual(window.size, (520, 620))
        self.screenshot("shortcuts-window")


SYSTEM_PYTHON = "/usr/bin/python3"
ATSPI_MENUS = os.path.join(HERE, "atspi_menus.py")

# (label, accelerator) of every shown entry as AT-SPI gives them, None for a separator.
SEP = None
MENU_ENTRIES = {
    "Kovarune": [("About Kovarune", ""), SEP, ("Quit", "Control+q")],
    "File": [("Print\u2026", "Control+p"), SEP, ("Close Window", "Control+w")],
    "Edit": [("Undo", "Control+z"), ("Redo", "Control+Shift+z"), SEP, ("Cut", "Control+x"),
             ("Copy", "Control+c"), ("Paste", "Control+v"), ("Select All", "Control+a")],
    "View": [("Reload", "Control+r"), ("Force Reload", "Control+Shift+r"), SEP,
             ("Zoom In", "Control+equal"), ("Zoom Out", "Control+minus"), ("Actual Size", "Control+0"),
             SEP, ("Fullscreen", "F11")],
    "Navigation": [("Back", "Control+bracketleft"), ("Forward", "Control+bracketright"), SEP,
                   ("Home", "Alt+Home")],
    "Window": [("Minimize", "Control+m"), ("Maximize", ""), SEP, ("Close Window", "Control+w")],
    "Help": [("Keyboard Shortcuts", "Control+slash"), ("Clear Cache & Reload", ""), SEP,
             ("Toggle Developer Tools", "Control+Alt+i")],
}
HIDDEN_PRODUCT_ITEMS = {"Services", "Hide", "Hide Others", "Show All"}


class AccessibleMenuTest(NativeUiTestCase):
    """The menu bar as assistive technology reads it, over AT-SPI on the test's session bus."""

    def launch_accessible(self, binary=None, path="/commands"):
        self.assertTrue(os.access(SYSTEM_PYTHON, os.X_OK), "no system python with gi (tools/setup-deps.sh)")
        if not self.servers:
            self.start_server()
        self.write_session(self.ERP + path)
        env = {k: v for k, v in self.env.items() if k not in ("NO_AT_BRIDGE", "GTK_A11Y")}
        self.shell = self.launch(binary=binary, env=env)
        self.main = self.main_window()

    def read_menus(self):
        def probe():
            result = self.display.run([SYSTEM_PYTHON, ATSPI_MENUS, str(self.shell.pid)], timeout=30)
            if result.returncode == 0:
                return json.loads(result.stdout)
            if result.returncode != 2:
                self.fail(f"reading the menus over AT-SPI failed: {result.stderr}")
            return None
        return wait_until(probe, 30, "the menu bar on the accessibility bus", interval=0.5)

    @staticmethod
    def shown(menu):
        return [None if e["role"] == "separator" else (e["name"], e["accelerator"])
                for e in menu["entries"] if e["visible"]]

    def test_titles_labels_and_accelerators_as_assistive_technology_reads_them(self):
        self.launch_accessible()
        menus = self.read_menus()
        self.assertEqual([m["title"] for m in menus], MENU_TITLES)
        for menu in menus:
            with self.subTest(menu=menu["title"]):
                self.assertEqual(self.shown(menu), MENU_ENTRIES[menu["title"]])
        # The items that mean nothing here are built, and not shown.
        product = menus[0]["entries"]
        hidden = {e["name"] for e in product if not e["visible"] and e["role"] == "item"}
        self.assertEqual(hidden, HIDDEN_PRODUCT_ITEMS)
        for menu in menus:
            entries = self.shown(menu)
            self.assertNotEqual(entries[0], SEP, menu["title"])
            self.assertNotEqual(entries[-1], SEP, menu["title"])
            self.assertFalse([i for i in range(len(entries) - 1) if entries[i] is SEP and entries[i + 1] is SEP],
                             f"two separators in a row in {menu['title']}: {entries}")

    def test_the_help_menu_ends_as_the_build_settings_say(self):
        tail = [("Toggle Developer Tools", "Control+Alt+i")]
        cases = [
            (Config.binary, tail),
            (Config.binary_with("docs"), tail + [SEP, ("Documentation", "")]),
            (Config.binary_with("support"), tail + [("Contact Support", "")]),
            (Config.binary_with("docs-support"), tail + [SEP, ("Documentation", ""), ("Contact Support", "")]),
        ]
        for binary, expected_tail in cases:
            with self.subTest(binary=os.path.basename(binary)):
                self.launch_accessible(binary=binary)
                help_menu = self.read_menus()[-1]
                entries = self.shown(help_menu)
                self.assertEqual(entries[3:], expected_tail)
                self.shell.stop()


class AcceleratorTest(NativeUiTestCase):

    def test_ctrl_r_reloads_main(self):
        self.ready()
        before = self.gets("/commands")
        self.key("ctrl+r")
        self.wait_for_more_gets("/commands", before, "Ctrl+R to load the page again")
        self.assert_running(self.shell)

    def test_zoom_accelerators_step_and_reset_the_zoom_of_main(self):
        page = self.ready()
        width = self.inspector.evaluate(page, "window.innerWidth")
        self.key("ctrl+equal")
        wait_until(lambda: self.inspector.evaluate(page, "window.innerWidth") < width - 10, 10,
                   "Ctrl+= to zoom the page in")
        report = self.run_command(page, "kv_zoom_in")
        self.assertEqual((report["ok"], report["value"]), (True, 1.2000000000000002), report)

        self.key("ctrl+0")
        wait_until(lambda: self.inspector.evaluate(page, "window.innerWidth") == width, 10,
                   "Ctrl+0 to bring the page back to actual size")
        self.key("ctrl+minus")
        wait_until(lambda: self.inspector.evaluate(page, "window.innerWidth") > width + 10, 10,
                   "Ctrl+- to zoom the page out")
        report = self.run_command(page, "kv_zoom_in")
        self.assertEqual((report["ok"], report["value"]), (True, 1.0), report)

    def test_history_and_home_accelerators(self):
        page = self.ready()
        self.inspector.evaluate(page, "location.assign('/dashboard'); true")
        self.erp.wait_for(method="GET", route="/dashboard", timeout=20)
        self.loaded_at("/dashboard")
        # History steps may come from the back-forward cache, without a request: the page
        # showing tells.
        self.key("ctrl+bracketleft")
        self.loaded_at("/commands", "Ctrl+[ to go back to /commands")
        self.key("ctrl+bracketright")
        self.loaded_at("/dashboard", "Ctrl+] to go forward to /dashboard")
        logins = self.gets("/login")
        self.key("alt+Home")
        self.wait_for_more_gets("/login", logins, "Alt+Home to reach the login page")
        self.loaded_at("/login")

    def loaded_at(self, path, what=None):
        """Waits until main shows exactly ERP + path, finished loading."""
        page = self.inspector.wait_for_page(lambda url: url == self.ERP + path,
                                            what or f"main to show {path}", timeout=20)
        wait_until(lambda: self.inspector.evaluate(page, "document.readyState") == "complete", 20,
                   f"{path} to finish loading")
        return page

    def test_ctrl_slash_opens_the_shortcuts_window(self):
        self.ready()
        self.key("ctrl+slash")
        wait_until(lambda: [w for w in self.display.windows("Keyboard Shortcuts") if w.mapped], 20,
                   "a mapped window titled Keyboard Shortcuts")


class MenuKeysEverywhereTest(NativeUiTestCase):
    """The menu's keys act on main whichever shell window has the focus."""

    def test_ctrl_r_reloads_the_hidden_main_while_the_splash_has_the_focus(self):
        self.start("/never-image")
        splash = self.wait_for_splash(self.shell)
        self.erp.wait_for(method="GET", path="/never", timeout=20)
        self.display.run(["xdotool", "windowfocus", "--sync", str(splash.id)])
        wait_until(lambda: self.display.focused_window_id() == splash.id, 10, "focus on the splash")
        before = self.gets("/never-image")
        self.key("ctrl+r")
        self.wait_for_more_gets("/never-image", before, "Ctrl+R on the splash to reload the hidden main")
        self.assertFalse([w for w in self.display.windows() if w.mapped and w.size == (1280, 800)],
                         "main was shown by the reload")
        self.assert_running(self.shell)

    def test_ctrl_r_reloads_main_and_not_the_focused_shortcuts_window(self):
        self.ready()
        self.key("ctrl+slash")
        window = wait_until(lambda: [w for w in self.display.windows("Keyboard Shortcuts") if w.mapped], 20,
                            "a mapped window titled Keyboard Shortcuts")[0]
        shortcuts = self.page("kvapp://localhost/shortcuts", "the shortcuts page")
        self.inspector.evaluate(shortcuts, "window.__kvSameDocument = true")
        self.display.run(["xdotool", "windowfocus", "--sync", str(window.id)])
        wait_until(lambda: self.display.focused_window_id() == window.id, 10, "focus on the shortcuts window")
        before = self.gets("/commands")
        self.key("ctrl+r")
        self.wait_for_more_gets("/commands", before, "Ctrl+R in the shortcuts window to reload main")
        self.assertIs(self.inspector.evaluate(shortcuts, "window.__kvSameDocument === true"), True,
                      "the shortcuts page was reloaded")

    def test_ctrl_p_opens_the_print_dialog(self):
        self.ready()
        known = self.shell_windows()
        self.key("ctrl+p")
        dialog = self.wait_for_new_window(known, "the print dialog")
        self.screenshot("print-dialog")
        self.display.run(["xdotool", "windowfocus", "--sync", str(dialog.id)])
        self.key("Escape")
        wait_until(lambda: all(w.id != dialog.id for w in self.shell_windows()), 10, "the print dialog to close")

    def test_ctrl_alt_i_opens_then_closes_the_developer_tools(self):
        page = self.ready()
        height = self.inspector.evaluate(page, "window.innerHeight")
        known = self.shell_windows()

        def tools_shown():
            new = [w for w in self.shell_windows() if w.id not in {k.id for k in known} and w.width > 100]
            return new or self.inspector.evaluate(page, "window.innerHeight") < height - 50

        self.key("ctrl+alt+i")
        wait_until(tools_shown, 20, "Ctrl+Alt+I to open the developer tools")
        self.screenshot("developer-tools", settle=0.5)
        wait_until(lambda: self.display.focused_window_id() is not None, 5, "a focused window")
        self.display.run(["xdotool", "windowfocus", "--sync", str(self.main.id)])
        self.key("ctrl+alt+i")
        wait_until(lambda: not tools_shown(), 20, "Ctrl+Alt+I again to close the developer tools")
        self.assert_running(self.shell)


class DeveloperToolsStateTest(NativeUiTestCase):

    def test_tools_opened_from_the_engines_own_menu_are_closed_by_ctrl_alt_i(self):
        page = self.ready()
        height = self.inspector.evaluate(page, "window.innerHeight")
        self.inspector.evaluate(page, """(function () {
            var el = document.createElement('div');
            el.setAttribute('data-kv-context-menu', 'off');
            el.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%';
            document.body.appendChild(el); return true; })()""")
        view_top = self.main.y + self.main.height - height
        known = self.shell_windows()
        self.display.run(["xdotool", "mousemove", "--sync", str(self.main.x + 300), str(view_top + 200)])
        self.display.run(["xdotool", "click", "3"])
        self.wait_for_new_window(known, "the webview's own context menu")
        # "Inspect Element" ends the engine's menu.
        self.key("Up", "Return")

        def open_():
            extra = [w for w in self.shell_windows() if w.id not in {k.id for k in known} and w.width > 100]
            return bool(extra) or self.inspector.evaluate(page, "window.innerHeight") < height - 50

        wait_until(open_, 20, "Inspect Element to open the developer tools")
        self.screenshot("inspect-element", settle=0.5)
        self.display.run(["xdotool", "windowfocus", "--sync", str(self.main.id)])
        self.key("ctrl+alt+i")
        wait_until(lambda: not open_(), 20, "Ctrl+Alt+I to close the tools the engine opened")
        self.key("ctrl+alt+i")
        wait_until(open_, 20, "Ctrl+Alt+I to open them again")


SINGULAR = ("There is 1 unsynced offline sale that have not been uploaded to the server yet. Clearing the "
            "cache will permanently delete it. Continue anyway?")
PLURAL_2 = ("There are 2 unsynced offline sales that have not been uploaded to the server yet. Clearing the "
            "cache will permanently delete them. Continue anyway?")


class ClearCacheGuardTest(NativeUiTestCase):
    """"Clear Cache & Reload" asks first when the page holds unsynced offline sales."""

    def choose_clear_cache(self):
        self.open_menu(6)
        self.key("Down", "Down", "Return")

    def test_the_guard_asks_only_when_sales_are_at_risk_and_the_answer_decides(self):
        # offline sales object (script), question asked, key that answers it, cache cleared
        cases = [
            ("no offline object", "undefined", None, None, True),
            ("nothing at risk", "{pending: function () { return Promise.resolve(0); },"
                                " listFailed: function () { return Promise.resolve([]); }}", None, None, True),
            ("one pending", "{pending: function () { return Promise.resolve(1); }}", SINGULAR, "Return", True),
            ("two failed", "{pending: function () { return Promise.resolve(0); },"
                           " listFailed: function () { return Promise.resolve([{}, {}]); }}", PLURAL_2, "Return", True),
            ("declined", "{pending: function () { return Promise.resolve(1); }}", SINGULAR, "Escape", False),
            ("pending throws", "{pending: function () { throw new Error('broken'); }}", None, None, True),
        ]
        page = self.ready("/dashboard")
        for name, offline, question, key, cleared in cases:
            with self.subTest(case=name):
                page = self.main_page("/dashboard")
                wait_until(lambda: self.inspector.evaluate(page, "document.readyState") == "complete", 20,
                           "the dashboard to finish loading")
                self.inspector.evaluate(page, f"""(function () {{
                    window.__KV_OFFLINE_POS__ = {offline};
                    window.__kvAsked = [];
                    var nativeConfirm = window.confirm;
                    window.confirm = function (text) {{ window.__kvAsked.push(text); return nativeConfirm(text); }};
                    return true; }})()""")
                loads = self.gets("/dashboard")
                known = self.shell_windows()
                self.choose_clear_cache()
                if question is not None:
                    dialog = self.wait_for_new_window(known + self.popups(), "the native confirmation")
                    self.assertEqual(self.inspector.evaluate(page, "window.__kvAsked"), [question])
                    self.assertEqual(dialog.prop("_NET_WM_NAME"), '"Kovarune"')
                    self.screenshot(f"guard-{name.replace(' ', '-')}")
                    self.display.run(["xdotool", "windowfocus", "--sync", str(dialog.id)])
                    self.key(key)
                    wait_until(lambda: all(w.id != dialog.id for w in self.shell_windows()), 10,
                               "the confirmation to close")
                if cleared:
                    self.wait_for_more_gets("/dashboard", loads, f"{name}: the cache cleared and main reloaded")
                    self.assertEqual({w.id for w in self.shell_windows()} - {w.id for w in known}, set(),
                                     f"{name}: a window was left open")
                else:
                    time.sleep(2)
                    self.assertEqual(self.gets("/dashboard"), loads, f"{name}: main reloaded")
                    self.assertEqual(self.inspector.evaluate(page, "window.__kvAsked"), [question],
                                     f"{name}: the page was replaced")
                wait_until(lambda: self.inspector.evaluate(self.main_page("/dashboard"), "document.readyState")
                           == "complete", 20, "the dashboard to settle")


def relative_luminance(colour):
    def channel(value):
        c = value / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    high, low = sorted((relative_luminance(a), relative_luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


class MenuBarContrastTest(NativeUiTestCase):
    """The menu bar in the theme's own colours, readable in a light and a dark theme."""

    def test_menu_titles_stand_out_from_the_bar_in_light_and_dark_themes(self):
        for theme in ("Adwaita", "Adwaita:dark"):
            with self.subTest(theme=theme):
                if not self.servers:
                    self.start_server()
                self.write_session(self.ERP + "/commands")
                self.shell = self.launch(env={**self.env, "GTK_THEME": theme})
                self.main = self.main_window()
                page = self.main_page("/commands")
                wait_until(lambda: self.inspector.evaluate(page, "document.readyState") == "complete", 20,
                           "the page to finish loading")
                view_top = self.main.y + self.main.height - self.inspector.evaluate(page, "window.innerHeight")
                bar_height = view_top - self.main.y
                self.assertGreater(bar_height, 10, "no menu bar above the page")
                shot = self.screenshot(f"menu-bar-{theme.replace(':', '-')}", settle=0.5)
                # The titles sit at the left of the bar; its right end is empty bar.
                rows = self.display.pixels(shot, self.main.x, self.main.y, 420, bar_height)
                pixels = [p for row in rows[1:-1] for p in row if p is not None]
                background = max(set(pixels), key=pixels.count)
                text = max(pixels, key=lambda p: contrast(p, background))
                ratio = contrast(text, background)
                log(f"{theme}: bar {background}, text {text}, contrast {ratio:.2f}:1")
                self.assertGreaterEqual(ratio, 4.5, f"{theme}: text {text} on {background}")
                self.assertFalse(close_to(background, (11, 18, 32), 6), f"{theme}: the window colour under the bar")
                self.shell.stop()
                # The next shell's pages are other pages behind the same port.
                self.inspector.close()
                self.inspector = PageInspector(self.inspector.port)


class TrayHost:
    """tray_host.py on the test's display: the system tray that Xvfb lacks."""

    def __init__(self, test):
        self.test = test
        self.out = os.path.join(test.out_dir, "tray-host.txt")
        self.process = Process("tray host", [sys.executable, "-B", os.path.join(HERE, "tray_host.py")],
                               test.env, self.out)
        test._helpers.append(self.process)
        ready = wait_until(lambda: self.lines("ready"), 10, "the tray host to take the tray",
                           describe=lambda: self.process.output())[0]
        self.window = int(ready[1])

    def lines(self, kind):
        return [line.split() for line in (self.process.output() or "").splitlines()
                if line.split()[:1] == [kind]]

    def icon(self, pid, timeout=30):
        """The docked icon window of process pid that is still docked."""
        def probe():
            gone = {int(fields[1]) for fields in self.lines("undocked")}
            for fields in reversed(self.lines("docked")):
                wid = int(fields[1])
                if wid in gone:
                    continue
                w = self.test.display.window(wid)
                if w is not None and w.mapped and w.pid == pid:
                    return w
            return None
        return wait_until(probe, timeout, "the shell's icon docked in the tray",
                          describe=lambda: self.process.output())


class TrayTest(NativeUiTestCase):

    def setUp(self):
        super().setUp()
        self.tray = TrayHost(self)

    def ready_with_icon(self):
        page = self.ready()
        icon = self.tray.icon(self.shell.pid)
        self.centre = (icon.x + icon.width // 2, icon.y + icon.height // 2)
        return page, icon

    def point_at_icon(self):
        # From elsewhere: a move to where the pointer is already would never report.
        self.display.run(["xdotool", "mousemove", "--sync", "900", "500"])
        self.display.run(["xdotool", "mousemove", "--sync", *map(str, self.centre)])

    def click_icon(self, button):
        self.point_at_icon()
        self.display.run(["xdotool", "click", str(button)])

    def test_tray_icon_shows_the_window_icon_titled_kovarune(self):
        _, icon = self.ready_with_icon()
        self.assertEqual(icon.prop("_NET_WM_NAME"), '"Kovarune"')
        self.assertIn('"kv_tray"', icon.prop("WM_CLASS") or "", icon.props)
        shot = self.screenshot("tray-icon", settle=0.5)
        rows = self.display.pixels(shot, icon.x, icon.y, icon.width, icon.height)
        blue = sum(1 for row in rows for colour in row if close_to(colour, ICON_BLUE))
        self.assertGreater(blue, icon.width * icon.height // 2,
                           f"the icon's area is not mostly the icon's blue: {rows[icon.height // 2]}")
        # Pointing at the icon brings up its tooltip.
        known = self.popups()
        self.point_at_icon()
        tip = wait_until(lambda: [w for w in self.shell_windows() if w.override_redirect
                                  and w.id not in {k.id for k in known} and w.width > 20], 10,
                         "the tray icon's tooltip", describe=self.shell_windows)[0]
        self.screenshot("tray-tooltip", settle=0.3)
        self.assertLess(abs(tip.x - icon.x), 200, tip.describe())

    def test_left_click_toggles_main_and_opens_no_menu(self):
        self.ready_with_icon()
        self.point_at_icon()
        # Pressed, main stays; released, it goes.
        self.display.run(["xdotool", "mousedown", "1"])
        time.sleep(1.0)
        self.assertTrue(self.mapped_main(), "main went on the press of the button")
        self.display.run(["xdotool", "mouseup", "1"])
        wait_until(lambda: not self.mapped_main(), 10, "a left click to hide main")
        self.assertEqual(self.popups(), [], "a left click opened a menu")
        time.sleep(0.8)  # well apart, so that the next click is no double click
        self.click_icon(1)
        wait_until(self.mapped_main, 10, "a second left click to show main")
        wait_until(lambda: self.display.focused_window_id() == self.main.id, 10,
                   "focus on the shown main window")
        self.assertEqual(self.popups(), [], "a left click opened a menu")

    def test_right_click_opens_the_tray_menu_whose_items_act_on_main(self):
        self.ready_with_icon()
        self.click_icon(3)
        menu = self.wait_for_popup("the tray menu")
        self.screenshot("tray-menu", settle=0.3)
        self.assertTrue(self.mapped_main(), "a right click toggled main")
        # At the pointer, below the icon.
        self.assertLess(abs(menu.y - self.centre[1]), 40, menu.describe())
        self.key("Down", "Down", "Return")  # Hide
        wait_until(lambda: not self.mapped_main(), 10, "Hide to hide main")
        self.wait_for_no_popup()

        self.click_icon(3)
        self.wait_for_popup("the tray menu")
        self.key("Down", "Return")  # Show Kovarune
        wait_until(self.mapped_main, 10, "Show Kovarune to show main")
        wait_until(lambda: self.display.focused_window_id() == self.main.id, 10, "focus on main")
        self.wait_for_no_popup()

        self.click_icon(3)
        self.wait_for_popup("the tray menu")
        self.key("Up", "Return")  # Quit, the last item
        self.assertEqual(self.shell.wait(20), 0, "Quit did not end the shell with status 0")


def free_broadway_display():
    """A broadwayd display number whose port (8080 + n) is free."""
    for n in range(40, 100):
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", 8080 + n))
            except OSError:
                continue
        return n
    raise RuntimeError("no free port for broadwayd")


class GlobalShortcutTest(NativeUiTestCase):

    def press_shortcut(self):
        # The physical keys, as a user presses them; no --clearmodifiers, which could lift them.
        self.display.run(["xdotool", "key", "shift+super+k"])

    def test_shortcut_brings_the_hidden_main_window_to_the_front(self):
        self.start("/never")
        self.wait_for_splash(self.shell)
        started = time.monotonic()
        self.erp.wait_for(method="GET", route="/never", timeout=30)
        # main exists already, built hidden: an unmapped window of its size.
        hidden = self.wait_for_window(lambda w: w.size == (1280, 800) and not w.mapped,
                                      "the hidden main window", 10, self.shell)
        self.press_shortcut()
        main = self.wait_for_window(lambda w: w.id == hidden.id and w.mapped, "main on screen", 10,
                                    self.shell)
        wait_until(lambda: self.display.focused_window_id() == main.id, 10, "focus on main",
                   describe=lambda: self.display.focused_window_id())
        # Long before the stuck-window failsafe would have shown it.
        self.assertLess(time.monotonic() - started, 15)
        self.screenshot("main-by-shortcut")
        self.assert_running(self.shell)

    def test_shortcut_brings_main_back_from_another_application(self):
        self.ready()
        other = Process("xmessage", ["xmessage", "-geometry", "600x300+200+200", "another application"],
                        self.env, os.path.join(self.out_dir, "xmessage.txt"))
        self._helpers.append(other)
        stranger = wait_until(lambda: [w for w in self.display.windows("xmessage") if w.mapped], 10,
                              "the other application's window")[0]
        self.display.run(["xdotool", "windowfocus", "--sync", str(stranger.id)])
        self.display.run(["xdotool", "windowraise", str(stranger.id)])
        wait_until(lambda: self.display.focused_window_id() == stranger.id, 10,
                   "focus on the other application")
        self.press_shortcut()
        wait_until(lambda: self.display.focused_window_id() == self.main.id, 10,
                   "the shortcut to focus main", describe=lambda: self.display.focused_window_id())
        self.assertEqual(self.stacking_top(), self.main.id, "main is not in front")
        self.screenshot("main-back-in-front")

    def stacking_top(self):
        """The topmost mapped top-level window of the size of main or of the other application."""
        tree = self.display.run(["xwininfo", "-root", "-children"]).stdout
        # xwininfo lists the children top-most first.
        for wid in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
            w = self.display.window(int(wid, 16))
            if w is not None and w.mapped and (w.id == self.main.id or w.size == (600, 300)):
                return w.id
        return None

    def test_a_combination_held_by_another_application_is_reported_once_and_start_up_goes_on(self):
        self.ready()
        # A second instance of its own (other runtime and data directories) meets the first's grab.
        other_root = os.path.join(self.root, "other")
        env = dict(self.env)
        for name in ("XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            env[name] = os.path.join(other_root, name.lower())
            os.makedirs(env[name], mode=0o700)
        other = self.launch(label="other", env=env)
        other_log = os.path.join(env["XDG_DATA_HOME"], "com.kovarune.desktop", "kv-desktop.log")
        wait_until(lambda: "[kv-desktop] Splash window created" in (self.read_file(other_log) or ""),
                   30, "the other instance to build its windows",
                   describe=lambda: tail(self.read_file(other.stderr_path) or "", 20))
        self.assert_running(other)
        lines = [line for line in (self.read_file(other.stderr_path) or "").splitlines(keepends=True)
                 if line.startswith(SHORTCUT_FAILED)]
        self.assertEqual(lines, [SHORTCUT_FAILED + "the key combination Shift+Super+K is already taken"
                                 " by another application\n"])
        self.assertNotIn(SHORTCUT_FAILED, self.read_file(self.shell.stderr_path) or "")
        # The combination stays the first instance's.
        self.display.run(["xdotool", "windowunmap", "--sync", str(self.main.id)])
        self.press_shortcut()
        wait_until(self.mapped_main, 10, "the first instance's main back on screen")

    def test_without_an_x11_display_registration_fails_with_a_clear_error(self):
        broadwayd = shutil.which("broadwayd")
        self.assertIsNotNone(broadwayd, "broadwayd (Debian package libgtk-3-bin) is not installed")
        display = free_broadway_display()
        server = Process("broadwayd", [broadwayd, f":{display}"], self.env,
                         os.path.join(self.out_dir, "broadwayd.txt"))
        self._helpers.append(server)
        wait_until(lambda: port_is_open(8080 + display), 10, "broadwayd to listen")
        self.start_server()
        env = dict(self.env, GDK_BACKEND="broadway", BROADWAY_DISPLAY=f":{display}")
        del env["DISPLAY"]
        shell = self.launch(label="broadway", env=env)
        wait_until(lambda: "[kv-desktop] Splash window created" in self.shell_log_lines(), 30,
                   "start-up to go on past the shortcut",
                   describe=lambda: tail(self.read_file(shell.stderr_path) or "", 20))
        lines = [line for line in (self.read_file(shell.stderr_path) or "").splitlines(keepends=True)
                 if line.startswith(SHORTCUT_FAILED)]
        self.assertEqual(lines, [SHORTCUT_FAILED + "global shortcuts need an X11 session\n"])
        self.assertIn("[kv-desktop] Shell starting up", self.shell_log_lines())
        log(f"broadway shell stderr:\n{tail(self.read_file(shell.stderr_path) or '', 10)}")


if __name__ == "__main__":
    import unittest
    unittest.main()

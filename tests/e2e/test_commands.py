"""The page commands as the ERP pages call them: through the bridge object, in the real shell.

The demo ERP's /commands page runs each command with kvRun and posts the outcome to the demo
server, so results are read from the server's request log; native effects are looked for
outside the shell (files, windows, the session bus, requests).
"""

import json
import os
import time

from harness import Process, log, wait_until
from shell_pages import ShellPagesTestCase

AUTOSTART_NAME = "com.kovarune.desktop.desktop"


class PageCommandsTest(ShellPagesTestCase):

    def ready(self, path="/commands"):
        self.start(path)
        self.main_window()
        return self.main_page(path)

    def assert_answer(self, report, value):
        self.assertTrue(report["ok"], f"{report['name']} was rejected: {report.get('error')}")
        self.assertEqual(report["value"], value, f"answer of {report['name']}")

    # --- zoom ------------------------------------------------------------------------------

    def test_zoom_commands_answer_the_factor_and_zoom_the_page(self):
        page = self.ready()
        width = self.inspector.evaluate(page, "window.innerWidth")
        before = self.screenshot("actual-size")

        self.assert_answer(self.run_command(page, "kv_zoom_in"), 1.1)
        # The page lays out in CSS pixels: 1.1 times larger, so 1.1 times fewer across.
        zoomed = wait_until(lambda: self.inspector.evaluate(page, "window.innerWidth") != width
                            and self.inspector.evaluate(page, "window.innerWidth"), 10,
                            "the page to be laid out zoomed")
        self.assertAlmostEqual(zoomed, width / 1.1, delta=2)
        after = self.screenshot("zoomed-1.1")
        self.assertTrue(before and after, "the screenshots could not be taken")
        with open(before, "rb") as first, open(after, "rb") as second:
            self.assertNotEqual(first.read(), second.read(), "the zoomed page looks exactly as before")

        self.assert_answer(self.run_command(page, "kv_zoom_in"), 1.2000000000000002)
        self.assert_answer(self.run_command(page, "kv_zoom_out"), 1.1)
        self.assert_answer(self.run_command(page, "kv_zoom_reset"), 1.0)
        wait_until(lambda: self.inspector.evaluate(page, "window.innerWidth") == width, 10,
                   "the page back at actual size")
        # Keys of its own in the payload change nothing: one ordinary step.
        self.assert_answer(self.run_command(page, "kv_zoom_out", {"step": 0.5}), 0.9)

    # --- save as PDF -----------------------------------------------------------------------

    def save_through_dialog(self, page, size, keys):
        """kv_save_pdf of `size` bytes made by the page (see pdf_bytes), answered through the
        dialog by keys(dialog)."""
        known = self.shell_windows()
        before = len(self.erp.find(kind="command"))
        # The bytes are made in the page: the inspector takes no message of that size.
        self.inspector.evaluate(page, f"""(function () {{
            var data = [], x = 7;
            for (var i = 0; i < {size}; i++) {{ x = (x * 48271) % 2147483647; data.push(x % 256); }}
            kvRun('kv_save_pdf', {{filename: 'invoice-7.pdf', data: data}});
            return true; }})()""")
        dialog = self.wait_for_new_window(known, "the save dialog")
        self.screenshot("save-dialog")
        keys(dialog)
        report = wait_until(lambda: self.erp.find(kind="command")[before:], 30,
                            "the answer of kv_save_pdf", describe=self.erp.summary)[0]
        wait_until(lambda: all(w.id != dialog.id for w in self.shell_windows()), 10,
                   "the save dialog to close")
        return report["json"]["data"]

    @staticmethod
    def pdf_bytes(size):
        """The bytes that save_through_dialog's page makes."""
        out, x = bytearray(), 7
        for _ in range(size):
            x = (x * 48271) % 2147483647
            out.append(x % 256)
        return bytes(out)

    def test_save_pdf_writes_exactly_the_bytes_to_the_chosen_file(self):
        page = self.ready()
        target_dir = os.path.join(self.root, "saved")
        os.makedirs(target_dir)
        target = os.path.join(target_dir, "chosen name.pdf")
        size = 300_000

        def choose(dialog):
            self.accept_save_dialog_as(dialog, target)

        report = self.save_through_dialog(page, size, choose)
        self.assert_answer(report, True)
        with open(target, "rb") as f:
            written = f.read()
        self.assertEqual(len(written), size)
        self.assertEqual(written, self.pdf_bytes(size))

    def test_save_pdf_cancelled_answers_false_and_writes_nothing(self):
        page = self.ready()
        before = set(self._files_under(self.root))

        def cancel(dialog):
            self.display.run(["xdotool", "windowfocus", "--sync", str(dialog.id)])
            self.key("Escape")

        report = self.save_through_dialog(page, 4, cancel)
        self.assert_answer(report, False)
        written = [p for p in set(self._files_under(self.root)) - before if p.endswith(".pdf")]
        self.assertEqual(written, [], "a cancelled save wrote a file")

    def _files_under(self, top):
        for base, _, files in os.walk(top):
            for name in files:
                yield os.path.join(base, name)

    # --- launch at login -------------------------------------------------------------------

    def test_autostart_entry_appears_and_disappears(self):
        page = self.ready()
        entry = os.path.join(self.xdg_config, "autostart", AUTOSTART_NAME)
        self.assert_answer(self.run_command(page, "kv_get_autostart"), False)

        self.assert_answer(self.run_command(page, "kv_set_autostart", {"enabled": True}), None)
        text = self.read_file(entry)
        self.assertIsNotNone(text, "no autostart entry was written")
        self.assertIn("[Desktop Entry]", text)
        self.assertIn("Type=Application", text)
        self.assertIn(f"Exec={os.path.realpath(self.shell.argv[0])}\n", text)
        self.assert_answer(self.run_command(page, "kv_get_autostart"), True)

        self.assert_answer(self.run_command(page, "kv_set_autostart", {"enabled": False}), None)
        self.assertFalse(os.path.exists(entry), "the autostart entry is still there")
        self.assert_answer(self.run_command(page, "kv_get_autostart"), False)

    # --- badge -----------------------------------------------------------------------------

    def test_badge_is_the_launcher_entry_signal_on_the_session_bus(self):
        monitor_out = os.path.join(self.out_dir, "dbus-monitor.txt")
        monitor = Process("dbus-monitor", ["dbus-monitor", "--address", self.bus.address,
                                           "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
                          self.env, monitor_out)
        self._helpers.append(monitor)
        page = self.ready()
        self.assert_answer(self.run_command(page, "kv_set_badge", {"count": 3}), None)
        wait_until(lambda: "int64 3" in (self.read_file(monitor_out) or ""), 10,
                   "the badge signal with count 3", describe=lambda: self.read_file(monitor_out))
        text = self.read_file(monitor_out)
        self.assertRegex(text, r'string "count"\s+variant\s+int64 3')
        self.assertIn("interface=com.canonical.Unity.LauncherEntry; member=Update", text)
        self.assertIn('string "application://com.kovarune.desktop.desktop"', text)
        self.assertRegex(text, r'string "count-visible"\s+variant\s+boolean true')

        self.assert_answer(self.run_command(page, "kv_set_badge", {}), None)
        wait_until(lambda: "boolean false" in (self.read_file(monitor_out) or ""), 10,
                   "the signal that hides the badge", describe=lambda: self.read_file(monitor_out))
        hidden = self.read_file(monitor_out).rsplit("member=Update", 1)[1]
        self.assertRegex(hidden, r'string "count-visible"\s+variant\s+boolean false')
        self.assertNotRegex(hidden, r'string "count"\s', "the hiding signal still carries a count")

    # --- print, clear cache, reload, shortcuts, exit ---------------------------------------

    def test_print_opens_the_print_dialog(self):
        page = self.ready()
        known = self.shell_windows()
        self.assert_answer(self.run_command(page, "kv_print"), None)
        dialog = self.wait_for_new_window(known, "the print dialog")
        self.screenshot("print-dialog")
        self.close_dialog(dialog, "Escape")
        self.assert_running(self.shell)

    def assert_answers_cut_by_the_reload(self, name, reports):
        """The reload that `name` starts races its answer: the page may be gone before the
        answer arrives, or see its transfer cut off; an answer that got through is null."""
        cut = (f"{name}: the shell did not answer: ", f"{name}: the answer could not be read: ")
        for report in reports:
            data = report["json"]["data"]
            self.assertEqual(data["name"], name)
            if data["ok"]:
                self.assertIsNone(data["value"], f"answer of {name}")
            else:
                self.assertTrue(str(data.get("error")).startswith(cut),
                                f"{name} was rejected by the shell: {data.get('error')}")

    def test_clear_cache_forgets_the_site_data_and_reloads(self):
        page = self.ready()
        self.inspector.evaluate(page, "localStorage.setItem('kv-test', 'kept?'); "
                                      "document.cookie = 'kv_test=1; path=/'; true")
        loads = len(self.erp.find(method="GET", route="/commands"))
        reports = len(self.erp.find(kind="command"))
        self.inspector.evaluate(page, "kvRun('kv_clear_cache')")
        wait_until(lambda: len(self.erp.find(method="GET", route="/commands")) > loads, 20,
                   "main to reload its page", describe=self.erp.summary)
        page = self.main_page()
        wait_until(lambda: self.inspector.evaluate(page, "document.readyState") == "complete", 20,
                   "the reloaded page")
        self.assertIsNone(self.inspector.evaluate(page, "localStorage.getItem('kv-test')"))
        self.assertNotIn("kv_test=1", self.inspector.evaluate(page, "document.cookie"))
        self.assert_answers_cut_by_the_reload("kv_clear_cache", self.erp.find(kind="command")[reports:])

    def test_reload_main_reloads_the_page(self):
        page = self.ready()
        loads = len(self.erp.find(method="GET", route="/commands"))
        reports = len(self.erp.find(kind="command"))
        self.inspector.evaluate(page, "kvRun('kv_reload_main')")
        wait_until(lambda: len(self.erp.find(method="GET", route="/commands")) > loads, 20,
                   "main to load its page again", describe=self.erp.summary)
        self.assert_answers_cut_by_the_reload("kv_reload_main", self.erp.find(kind="command")[reports:])
        self.assert_running(self.shell)

    def test_open_shortcuts_opens_the_shortcuts_window(self):
        page = self.ready()
        self.assert_answer(self.run_command(page, "kv_open_shortcuts"), None)
        shortcuts = wait_until(lambda: [w for w in self.display.windows("Keyboard Shortcuts")
                                        if w.mapped], 20, "a mapped window titled Keyboard Shortcuts")[0]
        self.assertEqual(shortcuts.size, (520, 620))
        self.page("kvapp://localhost/shortcuts.html", "the shortcuts page")

    def test_request_exit_ends_the_shell_with_status_0(self):
        page = self.ready()
        try:
            self.inspector.evaluate(page, "kvRun('kv_request_exit')")
        except (ConnectionError, OSError):
            pass  # the shell may be gone before the inspector answers
        status = self.shell.wait(20)
        self.assertEqual(status, 0, "the shell did not end with status 0")

    # --- context menu ----------------------------------------------------------------------

    def test_right_click_shows_the_context_menu_and_reload_reloads_main(self):
        page = self.ready()
        main = self.main_window()
        # The bridge script turns the right click into kv_show_context_menu.
        wait_until(lambda: self.inspector.evaluate(page, "document.readyState") == "complete", 20,
                   "the page to finish loading")
        known = self.shell_windows()
        x, y = main.x + 640, main.y + 500
        self.display.run(["xdotool", "mousemove", "--sync", str(x), str(y)])
        self.display.run(["xdotool", "click", "3"])
        menu = self.wait_for_new_window(known, "the context menu")
        shot = self.screenshot("context-menu", settle=0.5)
        log(f"context menu {menu.describe()} at the pointer {x},{y}; screenshot {shot}")
        self.assertLessEqual(abs(menu.x - x), 2, f"the menu is not at the pointer: {menu.describe()}")
        self.assertLessEqual(abs(menu.y - y), 2, f"the menu is not at the pointer: {menu.describe()}")
        # Six items and two separators: far taller than one entry, shorter than a screen.
        self.assertGreater(menu.height, 6 * 20)
        self.assertLess(menu.height, 400)

        loads = len(self.erp.find(method="GET", route="/commands"))
        # Back, Forward, Reload: the separators are skipped.
        self.key("Down", "Down", "Down", "Return")
        wait_until(lambda: len(self.erp.find(method="GET", route="/commands")) > loads, 20,
                   "Reload to load main's page again", describe=self.erp.summary)
        wait_until(lambda: all(w.id != menu.id for w in self.shell_windows()), 10,
                   "the menu to close")

    def test_show_context_menu_command_pops_the_menu_up(self):
        page = self.ready()
        known = self.shell_windows()
        self.assert_answer(self.run_command(page, "kv_show_context_menu"), None)
        menu = self.wait_for_new_window(known, "the context menu")
        self.screenshot("context-menu-by-command", settle=0.5)
        self.key("Escape")
        wait_until(lambda: all(w.id != menu.id for w in self.shell_windows()), 10,
                   "the menu to close")
        self.assert_running(self.shell)

    # --- dialogs ---------------------------------------------------------------------------

    def test_confirm_and_alert_are_native_dialogs(self):
        page = self.ready()
        for key, expected in (("Return", True), ("Escape", False)):
            known = self.shell_windows()
            self.inspector.evaluate(page, "window.__kvConfirm = null; window.__KV_IPC__.dialog"
                                          ".confirm('Delete invoice 7?', {title: 'Kovarune', kind: 'warning'})"
                                          ".then(function (v) { window.__kvConfirm = JSON.stringify(v); }); true")
            dialog = self.wait_for_new_window(known, "the confirm dialog")
            self.screenshot(f"confirm-{key}")
            self.display.run(["xdotool", "windowfocus", "--sync", str(dialog.id)])
            self.key(key)
            answer = wait_until(lambda: self.inspector.evaluate(page, "window.__kvConfirm"), 10,
                                "the confirm answer")
            self.assertEqual(json.loads(answer), expected, f"confirm answered after {key}")

        known = self.shell_windows()
        self.inspector.evaluate(page, "window.__kvAlert = null; alert('Saved.').then("
                                      "function (v) { window.__kvAlert = 'settled ' + v; }); true")
        dialog = self.wait_for_new_window(known, "the alert dialog")
        self.display.run(["xdotool", "windowfocus", "--sync", str(dialog.id)])
        self.key("Return")
        self.assertEqual(wait_until(lambda: self.inspector.evaluate(page, "window.__kvAlert"), 10,
                                    "the alert to settle"), "settled undefined")

    # --- the splash's Retry ----------------------------------------------------------------

    def test_splash_retry_reloads_main_and_reveals_it_after_6_s(self):
        self.start("/never")
        splash = self.wait_for_splash(self.shell)
        splash_page = self.page("kvapp://localhost/index.html", "the splash page")
        wait_until(lambda: self.inspector.evaluate(
            splash_page, "!document.getElementById('retry').hidden"), 20, "the Retry button")
        rect = self.inspector.evaluate(splash_page, "(function () { var r = document.getElementById"
                                                    "('retry').getBoundingClientRect();"
                                                    " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        self.screenshot("splash-with-retry", settle=0.3)
        self.display.run(["xdotool", "mousemove", "--sync", str(splash.x + int(rect[0])),
                          str(splash.y + int(rect[1]))])
        self.display.run(["xdotool", "click", "1"])
        clicked = time.monotonic()
        wait_until(lambda: self.inspector.evaluate(
            splash_page, "document.getElementById('status').textContent") == "Retrying\u2026", 5,
            "the splash to say it retries")
        # The escape hatch is kv_reload_main's: its line says the click reached the command.
        self.wait_for_log_line("[kv-desktop] Retry escape hatch: page-load did not fire within grace;"
                               " revealing main window", timeout=15)
        revealed_after = time.monotonic() - clicked
        # The escape hatch revealed main, not the stuck-window failsafe: its first line comes
        # only after the escape hatch's.
        log = self.shell_log_lines()
        self.assertFalse([line for line in log if "Stuck-window failsafe" in line], log)
        self.main_window()
        self.assertGreaterEqual(revealed_after, 5.5, "main was revealed before the 6 s grace")
        wait_until(lambda: not [w for w in self.display.windows() if w.mapped and w.size == (560, 360)],
                   10, "the splash to close")

"""Page calls that must not run: pages of other origins, frames of other origins, the splash
beyond its Retry, the shortcuts page, and malformed or oversized calls.

Every forged or refused call is counted, and afterwards the test looks for any effect one of
them could have had: the zoom factor, the autostart entry, saved files, badge signals on the
session bus, extra windows, reloads, and the shell still running.
"""

import json
import os

from harness import Process, log, wait_until
from shell_pages import ShellPagesTestCase

COMMANDS = ["kv_zoom_in", "kv_zoom_out", "kv_zoom_reset", "kv_print", "kv_save_pdf", "kv_set_badge",
            "kv_clear_cache", "kv_reload_main", "kv_request_exit", "kv_get_autostart",
            "kv_set_autostart", "kv_open_shortcuts", "kv_show_context_menu"]
ARGS = {"kv_save_pdf": "{filename: 'x.pdf', data: [1, 2, 3]}", "kv_set_badge": "{count: 5}",
        "kv_set_autostart": "{enabled: true}"}


class RefusalsTest(ShellPagesTestCase):

    def setUp(self):
        super().setUp()
        self.badge_log = os.path.join(self.out_dir, "dbus-monitor.txt")
        self._helpers.append(Process(
            "dbus-monitor", ["dbus-monitor", "--address", self.bus.address,
                             "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
            self.env, self.badge_log))

    def forge_report(self, server):
        return server.wait_for(kind="forge", timeout=60, what="the forging page's report")["json"]["data"]

    def assert_refused(self, outcome, label):
        self.assertFalse(str(outcome).startswith(("resolved", "pending")),
                         f"{label} got through: {outcome}")

    def assert_forge_refused(self, report):
        for attempt in report["attempts"]:
            self.assert_refused(attempt["outcome"], attempt["label"])
        self.assertEqual(report["received"], [], "the page received shell events")
        log(f"{report['count']} forged calls and take-overs tried, none got through")
        return report["count"]

    def assert_nothing_ran(self, erp_page, zoom_after=1.1, windows=1):
        """No trace of any command: checked from outside, then by zooming from a page that may."""
        self.assert_running(self.shell)
        self.assertFalse(os.path.exists(os.path.join(self.xdg_config, "autostart")),
                         "an autostart entry was written")
        pdfs = [os.path.join(b, f) for b, _, fs in os.walk(self.root) for f in fs if f.endswith(".pdf")]
        self.assertEqual(pdfs, [], "a file was saved")
        self.assertNotIn("member=Update", self.read_file(self.badge_log) or "", "a badge was set")
        shown = [w for w in self.shell_windows() if w.x >= 0 and w.y >= 0 and w.width > 20]
        self.assertEqual(len(shown), windows, f"windows on screen: {shown}")
        # Zoom steps are not idempotent: a forged one would show in the next factor.
        answer = self.invoke(erp_page, "kv_zoom_in")
        self.assertEqual(answer, {"ok": True, "value": zoom_after})

    # --- a page of another origin in main ----------------------------------------------------

    def test_page_of_another_origin_in_main_can_call_nothing_nor_hear_events(self):
        self.start("/commands", other_origin=True)
        self.main_window()
        erp_page = self.main_page()
        self.inspector.evaluate(erp_page, f"location.assign('{self.OTHER}/forge')")
        report = self.forge_report(self.servers[8001])
        self.assertTrue(report["top"] and report["bridge"], "the page had no bridge object")
        count = self.assert_forge_refused(report)
        self.assertGreaterEqual(count, 50)

        # A deep link while the page shows: the shell emits kv://deep-link, the page hears nothing.
        other_page = self.page(self.OTHER + "/forge")
        self.assertEqual(self._second_launch("kovarune://sales/invoice/8"), 0)
        self.assertEqual(self.inspector.evaluate(other_page, "location.href"), self.OTHER + "/forge")
        self.assertEqual(self.servers[8001].find(kind="forge-event"), [])
        self.assertEqual(self.erp.find(route="/sales/invoice/8"), [])
        self.assertEqual(len(self.servers[8001].find(method="GET", route="/forge")), 1,
                         "the page was reloaded")

        # The same event does reach an ERP page: the emission works, the refusal was the gate.
        self.inspector.evaluate(other_page, f"location.assign('{self.ERP}/dashboard')")
        dashboard = self.page(self.ERP + "/dashboard")
        self.erp.wait_for(kind="ready", timeout=20, what="the dashboard's ready report")
        self.assertEqual(self._second_launch("kovarune://sales/invoice/9"), 0)
        self.erp.wait_for(route="/sales/invoice/9", timeout=20, what="the deep link in the ERP page")
        self.assertIsNotNone(dashboard)
        self.assert_nothing_ran(self.page(self.ERP + "/sales/invoice/9"))

    def _second_launch(self, link):
        """Starts the shell again with a deep link; the running one takes it over. Its status."""
        second = Process(f"second launch {link}", [self.shell.argv[0], link], self.env,
                         os.path.join(self.out_dir, f"second-{len(self._helpers)}.txt"))
        self._helpers.append(second)
        return second.wait(30)

    # --- a frame of another origin in an ERP page -------------------------------------------

    def test_frame_of_another_origin_can_call_nothing_whatever_it_sends(self):
        self.start(f"/iframe-other-origin?src={self.OTHER}/forge", other_origin=True)
        self.main_window()
        report = self.forge_report(self.servers[8001])
        self.assertFalse(report["top"])
        self.assertFalse(report["bridge"], "a frame got the bridge object")
        count = self.assert_forge_refused(report)
        self.assertGreaterEqual(count, 25)
        self.assertEqual(len(self.erp.find(method="GET", route="/iframe-other-origin")), 1,
                         "the ERP page was reloaded")
        self.assert_nothing_ran(self.main_page("/iframe-other-origin"))

    # --- the splash --------------------------------------------------------------------------

    def test_splash_may_retry_and_listen_but_call_nothing_else(self):
        # The main page never finishes, so the splash stays up while its page is scripted.
        self.start("/never")
        self.wait_for_splash(self.shell)
        splash = self.page("kvapp://localhost/index.html", "the splash page")
        refused = 0
        for name in COMMANDS:
            if name == "kv_reload_main":
                continue  # the Retry button's, allowed
            answer = self.invoke(splash, name, ARGS.get(name, "undefined"))
            self.assertEqual(answer, {"ok": False,
                                      "error": f"{name} not allowed on window splash from kvapp://localhost"})
            refused += 1
        for kind in ("message", "confirm", "ask"):
            answer = self.inspector.settle(splash, f"window.__KV_IPC__.dialog.{kind}('forged')")
            self.assertEqual(answer["error"],
                             "plugin:dialog|message not allowed on window splash from kvapp://localhost")
            refused += 1
        self.assertEqual(self.inspector.settle(splash, "window.__KV_IPC__.event.listen('kv://x', function () {})")["ok"],
                         True, "the splash may subscribe to events")
        log(f"{refused} refused calls from the splash")
        # The page never finishes: the failsafe sends main to the login page, whose finished
        # load hands over from the splash. The zoom factor has survived all of it untouched.
        login = self.page(self.ERP + "/login", "main at the login page", timeout=40)
        wait_until(lambda: not [w for w in self.display.windows() if w.mapped and w.size == (560, 360)],
                   30, "the splash to close")
        self.assert_nothing_ran(login, windows=1)

    # --- the shortcuts page ------------------------------------------------------------------

    def test_shortcuts_page_can_call_nothing(self):
        self.start("/commands")
        self.main_window()
        erp_page = self.main_page()
        self.assertTrue(self.run_command(erp_page, "kv_open_shortcuts")["ok"])
        shortcuts = self.page("kvapp://localhost/shortcuts.html", "the shortcuts page")
        refused = 0
        for name in COMMANDS:
            answer = self.invoke(shortcuts, name, ARGS.get(name, "undefined"))
            self.assertEqual(answer, {"ok": False,
                                      "error": f"{name} not allowed on window shortcuts from kvapp://localhost"})
            refused += 1
        for call in ("event.listen('kv://deep-link', function () {})", "dialog.message('forged')",
                     "dialog.confirm('forged')", "dialog.ask('forged')"):
            answer = self.inspector.settle(shortcuts, f"window.__KV_IPC__.{call}")
            self.assertFalse(answer["ok"], f"{call} got through")
            self.assertIn("not allowed on window shortcuts from kvapp://localhost", answer["error"])
            refused += 1
        log(f"{refused} refused calls from the shortcuts page")
        self.assert_nothing_ran(erp_page, windows=2)


class BadInputTest(ShellPagesTestCase):

    def raw(self, page, command, body, content_type="application/json", method="POST"):
        """A request straight to the ipc scheme; body is a script expression."""
        return self.inspector.settle(page, f"""fetch('ipc://localhost/' + encodeURIComponent({json.dumps(command)}), {{
            method: {json.dumps(method)}, headers: {{'Content-Type': {json.dumps(content_type)}}},
            body: {body}}}).then(function (r) {{ return r.text().then(function (t) {{
              return {{status: r.status, answer: t === '' ? null : JSON.parse(t)}}; }}); }})""")["value"]

    def test_malformed_oversized_and_unknown_calls_are_rejected_and_the_shell_keeps_running(self):
        self.start("/commands")
        main = self.main_window()
        page = self.main_page()
        checks = [
            (self.raw(page, "kv_set_autostart", "'{bad'"), 400,
             "kv_set_autostart: the arguments are not valid JSON at byte 1: Missing a name for object member."),
            # Ten megabytes of JSON, read on a worker: rejected for its last element, no dialog.
            (self.raw(page, "kv_save_pdf", "'{\"filename\": \"big.pdf\", \"data\": [' + '7,'.repeat(5000000) + '256]}'"),
             400, "invalid args `data` for command `kv_save_pdf`: invalid value: integer `256`, expected an integer"
                  " from 0 to 255"),
            (self.raw(page, "kv_save_pdf", "new Uint8Array(10 * 1024 * 1024)", "application/octet-stream"), 400,
             "invalid args `filename` for command `kv_save_pdf`: command kv_save_pdf expected a value for key"
             " filename but the IPC call used a bytes payload"),
            (self.raw(page, "kv_zoom_in", "new Uint8Array(257 * 1024 * 1024)", "application/octet-stream"), 413,
             "kv_zoom_in: the arguments exceed the limit of 256 MiB"),
            (self.raw(page, "kv_set_autostart", "'[true]'"), 400,
             "invalid args `enabled` for command `kv_set_autostart`: command kv_set_autostart missing required"
             " key enabled"),
            (self.raw(page, "kv_set_autostart", "'\"yes\"'"), 400,
             "invalid args `enabled` for command `kv_set_autostart`: command kv_set_autostart missing required"
             " key enabled"),
            (self.raw(page, "plugin:event|listen", "'\"kv://deep-link\"'"), 400,
             "plugin:event|listen: the arguments must be a JSON object"),
            (self.raw(page, "plugin:dialog|message", "'[1]'"), 400,
             "plugin:dialog|message: the arguments must be a JSON object"),
            (self.raw(page, "plugin:dialog|message", "'{\"message\": 7}'"), 400,
             "plugin:dialog|message: `message` must be a text"),
            (self.raw(page, "kv_nope", "'{}'"), 403, "kv_nope not allowed on window main from http://localhost:8000"),
            (self.raw(page, "KV_ZOOM_IN", "'{}'"), 403,
             "KV_ZOOM_IN not allowed on window main from http://localhost:8000"),
            (self.raw(page, "plugin:window|show", "'{}'"), 400, "Command plugin:window|show not found"),
            (self.raw(page, "kv_zoom_in", "undefined", method="GET"), 405,
             "kv_zoom_in not allowed: page calls are POST requests"),
        ]
        for (answer, status, text) in checks:
            self.assertEqual(answer, {"status": status, "answer": text})
        self.assertEqual(self.raw(page, "", "'{}'")["status"], 404)
        self.assertEqual(self.inspector.settle(page, "window.__KV_IPC__.invoke('')"),
                         {"ok": False, "error": "invoke needs a command name"})
        log(f"{len(checks) + 2} malformed, oversized or unknown calls rejected")

        # Commands without arguments take any payload; the shell still answers as before.
        self.assertEqual(self.invoke(page, "kv_zoom_in", "42"), {"ok": True, "value": 1.1})
        self.assertEqual(self.raw(page, "kv_zoom_out", "''"), {"status": 200, "answer": 1.0})
        self.assert_running(self.shell)
        # Main and nothing else: a list taken at the start, just after main appeared, once came
        # back without main.
        on_screen = [w.id for w in self.shell_windows() if w.width > 20 and w.x >= 0 and w.y >= 0]
        self.assertEqual(on_screen, [main.id], "a dialog opened")
        self.assertFalse(os.path.exists(os.path.join(self.xdg_config, "autostart")))

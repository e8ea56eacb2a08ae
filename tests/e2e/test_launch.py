"""What a launch of kv-desktop looks like from outside: windows, requests, log and session files."""

import re
import time

from harness import (Config, ERP_PORT, OTHER_ORIGIN_PORT, ShellTestCase, log, tail, wait_until)

ERP = f"http://localhost:{ERP_PORT}"
USER_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0.0.0 Safari/537.36 Kovarune-Desktop/0.0.0")
START_LINES = [
    f"[kv-desktop] Initial URL resolved: {ERP}/login",
    "[kv-desktop] Shell starting up",
    "[kv-desktop] Splash window created",
    "[kv-desktop] Main window builder returned Ok \u2014 webview controller creation queued",
]
SPLASH_SIZE = (560, 360)
MAIN_SIZE = (1280, 800)


def is_splash(w):
    return w.size == SPLASH_SIZE


def is_main(w):
    return w.size == MAIN_SIZE


def normal_hints_size(window, kind):
    """(width, height) of 'program specified minimum/maximum size' in WM_NORMAL_HINTS, or None."""
    m = re.search(rf"program specified {kind} size: (\d+) by (\d+)", window.props)
    return (int(m.group(1)), int(m.group(2))) if m else None


class LaunchTest(ShellTestCase):

    def start_shell_against_erp(self, session=None, server_args=()):
        if session is not None:
            self.write_session(session)
        self.start_server(extra_args=server_args)
        return self.launch()

    def wait_for_main_shown(self, shell, timeout=30):
        return self.wait_for_window(lambda w: w.mapped and is_main(w), "the mapped 1280 x 800 main window",
                                    timeout, shell)

    def mapped_splash(self):
        return [w for w in self.display.windows() if w.mapped and is_splash(w)]

    # --- windows -------------------------------------------------------------------------

    def test_splash_is_undecorated_centred_and_main_starts_hidden(self):
        # The login page answers late, so the launch stays in its splash phase while we look.
        delay_s = 6
        shell = self.start_shell_against_erp(server_args=["--delay", f"/login={delay_s * 1000}"])
        splash = self.wait_for_splash(shell)
        login = self.erp.wait_for(method="GET", route="/login", timeout=30)
        self.screenshot("splash")

        self.assertTrue(splash.undecorated,
                        f"splash window asks for a frame: {splash.describe()}")
        self.assertIsNone(splash.prop("_GTK_FRAME_EXTENTS"),
                          "splash window draws client-side decorations: " + splash.describe())
        self.assertEqual(splash.size, SPLASH_SIZE)
        screen_w, screen_h = self.display.screen_size()
        self.assertLessEqual(abs(splash.x - (screen_w - SPLASH_SIZE[0]) // 2), 1,
                             f"splash not centred horizontally on {screen_w}x{screen_h}: {splash.describe()}")
        self.assertLessEqual(abs(splash.y - (screen_h - SPLASH_SIZE[1]) // 2), 1,
                             f"splash not centred vertically on {screen_w}x{screen_h}: {splash.describe()}")
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", splash.prop("_NET_WM_STATE") or "",
                      "splash window is not kept out of the taskbar: " + splash.describe())
        self.assertEqual(normal_hints_size(splash, "minimum"), SPLASH_SIZE, "splash is resizable")
        self.assertEqual(normal_hints_size(splash, "maximum"), SPLASH_SIZE, "splash is resizable")

        # The main window has been built (the shell says so) but is not on screen. A hidden GTK
        # window need not have an X window yet; when it has one, that one must be unmapped.
        self.wait_for_log_line(START_LINES[-1], timeout=10)
        windows = self.display.windows()
        served_late = time.time() < login["time"] + delay_s
        self.assertTrue(served_late, "the look at the main window came after the login page was served")
        self.assertEqual([w.describe() for w in windows if is_main(w) and w.mapped], [],
                         "main window is shown while its page is still loading")
        self.assertTrue([w for w in windows if w.id == splash.id and w.mapped], "the splash went away")

    def test_hand_over_closes_splash_and_shows_main(self):
        shell = self.start_shell_against_erp()
        self.wait_for_splash(shell)
        self.erp.wait_for(method="GET", route="/login")
        main = self.wait_for_main_shown(shell)
        wait_until(lambda: not self.mapped_splash(), 10, "the splash window to close",
                   describe=self.display.describe_windows)
        self.screenshot("main")
        self.assertFalse(main.undecorated, "main window has no frame: " + main.describe())
        self.assertEqual(normal_hints_size(main, "minimum"), (1024, 640))

        expected = [
            f"[kv-desktop] Page load event: Started, url: {ERP}/login",
            f"[kv-desktop] Page load event: Finished, url: {ERP}/login",
            "[kv-desktop] Page load finished, swapping splash",
        ]
        self.wait_for_log_line(expected[-1])
        lines = self.shell_log_lines()
        positions = [lines.index(line) if line in lines else -1 for line in expected]
        self.assertNotIn(-1, positions, "missing page-load lines; log:\n" + "\n".join(lines))
        self.assertEqual(positions, sorted(positions), "page-load lines out of order:\n" + "\n".join(lines))
        stderr = self.read_file(shell.stderr_path) or ""
        for line in expected:
            self.assertIn(line, stderr, "page-load line missing on standard error")
        self.assertIsNone(self.read_file(self.session_path), "the login page must not be saved")

    # --- requests ------------------------------------------------------------------------

    def test_main_requests_login_with_the_shell_user_agent(self):
        shell = self.start_shell_against_erp()
        request = self.erp.wait_for(method="GET", route="/login", timeout=30)
        self.assert_running(shell)
        self.assertEqual(request["path"], "/login")
        self.assertEqual(request["user_agent"], USER_AGENT)

    def test_bridge_loads_the_desktop_add_on_assets(self):
        shell = self.start_shell_against_erp()
        config = self.erp.wait_for(method="GET", route="/api/desktop/config", timeout=30)
        headers = {k.lower(): v for k, v in config["headers"].items()}
        self.assertEqual(headers.get("x-kovarune-client"), "Kovarune-Desktop/0.1.0")
        self.assertEqual(headers.get("accept"), "application/json")
        self.erp.wait_for(method="GET", route="/desktop-app/assets/native.css", timeout=15)
        self.erp.wait_for(method="GET", route="/desktop-app/assets/native.js", timeout=15)
        self.erp.wait_for(kind="addon", timeout=15, what="the add-on script to run in the login page")
        self.assert_running(shell)

    # --- shell log -----------------------------------------------------------------------

    def test_shell_log_begins_with_the_start_up_lines(self):
        shell = self.start_shell_against_erp()
        self.wait_for_log_line(START_LINES[-1])
        self.assert_running(shell)
        self.assertEqual(self.shell_log_lines()[:4], START_LINES)

    # --- saved session -------------------------------------------------------------------

    def test_saved_same_origin_page_opens_instead_of_login(self):
        shell = self.start_shell_against_erp(session=f"{ERP}/dashboard")
        request = self.erp.wait_for(method="GET", route="/dashboard", timeout=30)
        self.assertEqual(request["user_agent"], USER_AGENT)
        self.assertIn(f"[kv-desktop] Initial URL resolved: {ERP}/dashboard", self.shell_log_lines())
        time.sleep(3)
        self.assert_running(shell)
        self.assertEqual(self.erp.find(route="/login"), [], "the login page was requested as well")

    def test_saved_page_of_another_origin_is_not_restored(self):
        # Same server, but 127.0.0.1 is another host than localhost, so another origin.
        shell = self.start_shell_against_erp(session=f"http://127.0.0.1:{ERP_PORT}/dashboard")
        self.erp.wait_for(method="GET", route="/login", timeout=30)
        self.assertIn(f"[kv-desktop] Initial URL resolved: {ERP}/login", self.shell_log_lines())
        time.sleep(2)
        self.assert_running(shell)
        self.assertEqual(self.erp.find(route="/dashboard"), [], "the saved page of another origin was opened")

    def test_session_file_is_rewritten_after_a_finished_load(self):
        shell = self.start_shell_against_erp(session=f"  {ERP}/sales/invoice/7\n")
        self.erp.wait_for(method="GET", route="/sales/invoice/7", timeout=30)
        self.assertIn(f"[kv-desktop] Initial URL resolved: {ERP}/sales/invoice/7", self.shell_log_lines())
        wait_until(lambda: self.read_file(self.session_path) == f"{ERP}/sales/invoice/7", 20,
                   "the session file to hold exactly the loaded page's URL",
                   describe=lambda: repr(self.read_file(self.session_path)))
        self.assert_running(shell)

    # --- navigation rule -----------------------------------------------------------------

    def test_root_navigation_goes_to_login_keeping_the_query(self):
        shell = self.start_shell_against_erp(session=f"{ERP}/assign-root?x=1")
        self.erp.wait_for(method="GET", path="/assign-root?x=1", timeout=30)
        login = self.erp.wait_for(method="GET", path="/login?x=1", timeout=20,
                                  what="GET /login?x=1 after the page assigned /?x=1")
        self.assertEqual(login["user_agent"], USER_AGENT)
        self.assertEqual(self.erp.find(route="/"), [], "the root navigation reached the site")
        self.assert_running(shell)

    # --- sub-frames ----------------------------------------------------------------------

    def test_frames_of_another_origin_do_not_get_the_bridge(self):
        other = self.start_server(port=OTHER_ORIGIN_PORT, name="other origin")
        frame_src = f"http://127.0.0.1:{OTHER_ORIGIN_PORT}/dashboard"
        shell = self.start_shell_against_erp(session=f"{ERP}/iframe-other-origin?src={frame_src}")
        top = self.erp.wait_for(kind="ready", timeout=30, what="the top page's ready report")
        frame = other.wait_for(kind="ready", timeout=30, what="the frame's ready report")
        self.assertEqual(top["json"]["page"], f"{ERP}/iframe-other-origin?src={frame_src}")
        self.assertIs(top["json"]["data"]["shell_init"], True, "the top page was not bridged")
        self.assertIs(frame["json"]["data"]["top"], False)
        self.assertIsNone(frame["json"]["data"]["shell_init"], "the sub-frame got the bridge script")
        self.assert_running(shell)

    # --- second launch -------------------------------------------------------------------

    def test_second_launch_exits_without_a_new_window(self):
        first = self.start_shell_against_erp()
        # Its splash may be gone again by the time a loaded display is asked: the log says the
        # first shell's windows exist.
        self.wait_for_log_line(START_LINES[-1])
        before = {w.id for w in self.display.windows()}
        started = time.monotonic()
        second = self.launch(label="second")
        strangers = {}
        while second.running and time.monotonic() - started < 10:
            for w in self.display.windows():
                if w.id not in before and w.pid != first.pid:
                    strangers[w.id] = w.describe()
            time.sleep(0.1)
        elapsed = time.monotonic() - started
        status = second.wait(0.5)
        self.assertIsNotNone(status, "the second launch was still running after 10 s")
        self.assertEqual(status, 0, "second launch exit status; stderr:\n"
                         + tail(self.read_file(second.stderr_path) or "", 40))
        self.assertLess(elapsed, 8.0)
        self.assertEqual(strangers, {}, "the second launch opened a window")
        self.assertEqual(self.shell_log_lines().count("[kv-desktop] Shell starting up"), 1)
        self.assert_running(first)

    def test_second_launch_during_splash_shows_main(self):
        first = self.start_shell_against_erp(session=f"{ERP}/never")
        self.wait_for_splash(first)
        self.erp.wait_for(method="GET", route="/never", timeout=30)
        self.assertFalse([w for w in self.display.windows() if w.mapped and is_main(w)],
                         "main shown before the second launch")
        second = self.launch(label="second")
        self.assertEqual(second.wait(10), 0, "second launch exit status")
        self.wait_for_main_shown(first, timeout=10)
        self.assertTrue(self.mapped_splash(), "the splash must stay until the hand-over")
        self.screenshot("main-beside-splash")

    # --- stuck page ----------------------------------------------------------------------

    def test_page_that_never_finishes_triggers_the_failsafe(self):
        shell = self.start_shell_against_erp(session=f"{ERP}/never")
        self.wait_for_splash(shell)
        never = self.erp.wait_for(method="GET", route="/never", timeout=30)
        tier1 = ("[kv-desktop] Stuck-window failsafe tier 1: clearing session file + reloading main "
                 "to default URL")
        self.wait_for_log_line(tier1, timeout=40)
        self.assertIsNone(self.read_file(self.session_path), "tier 1 left the session file")
        self.erp.wait_for(method="GET", route="/login", timeout=15)
        self.assertGreater(self.erp.find(route="/login")[0]["time"] - never["time"], 15,
                           "the login page came long before the failsafe")
        self.wait_for_main_shown(shell, timeout=15)
        # The login page finishes, so the ordinary hand-over closes the splash.
        wait_until(lambda: not self.mapped_splash(), 15, "the splash window to close",
                   describe=self.display.describe_windows)
        self.assertNotIn(tier1, self.read_file(shell.stderr_path) or "")

    # --- invalid build-time URL ----------------------------------------------------------

    def test_invalid_base_url_panics_with_status_101(self):
        binary = Config.invalid_url_binary
        if not binary:
            self.skipTest("kv-desktop-invalid-url path not given (KV_E2E_INVALID_URL_BINARY)")
        shell = self.launch(binary=binary, label="invalid-url")
        status = shell.wait(30)
        self.assertIsNotNone(status, "kv-desktop-invalid-url still running after 30 s")
        self.assertEqual(status, 101, "exit status; stderr:\n" + tail(self.read_file(shell.stderr_path) or "", 40))
        message = "KV_ERP_URL build-time constant must be a valid URL"
        panic = self.read_file(self.panic_log_path)
        self.assertIsNotNone(panic, f"no panic log at {self.panic_log_path}")
        self.assertIn(message, panic)
        lines = panic.splitlines()
        self.assertRegex(lines[0], r"^\[epoch \d+\] PANIC: panicked at \S+:\d+:\d+:$")
        self.assertTrue(lines[1].startswith(message), f"second panic line: {lines[1]!r}")
        stderr = self.read_file(shell.stderr_path) or ""
        self.assertIn(message, stderr)
        self.assertIn("panicked at", stderr)
        self.assertEqual(self.shell_log_lines(), ["[kv-desktop] Initial URL resolved: not a url/login"])


if __name__ == "__main__":
    import unittest
    unittest.main()

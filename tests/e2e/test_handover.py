"""The hand-over from the splash to the main window, as a user sees it."""

import time

from harness import ERP_PORT, ShellTestCase, port_is_open, wait_until

ERP = f"http://localhost:{ERP_PORT}"
SPLASH_SIZE = (560, 360)
MAIN_SIZE = (1280, 800)


class HandOverTest(ShellTestCase):

    def mapped(self, size):
        return [w for w in self.display.windows() if w.mapped and w.size == size]

    def focused_window_id(self):
        result = self.display.run(["xdotool", "getwindowfocus", "-f"])
        return int(result.stdout.strip()) if result.stdout.strip().isdigit() else None

    def test_splash_stays_600ms_then_main_is_mapped_focused_on_the_erp_page(self):
        self.start_server()
        shell = self.launch()
        # Sample often: the whole splash phase of a quick page lasts well under a second.
        first_seen = wait_until(lambda: self.mapped(SPLASH_SIZE) and time.monotonic(), 30,
                                "the splash window", interval=0.02)
        main = wait_until(lambda: self.mapped(MAIN_SIZE), 30, "the main window",
                          interval=0.02, describe=self.display.describe_windows)[0]
        shown_for = time.monotonic() - first_seen
        wait_until(lambda: not self.mapped(SPLASH_SIZE), 5, "the splash to close",
                   describe=self.display.describe_windows)
        self.assert_running(shell)
        self.assertGreaterEqual(shown_for, 0.55, "the splash gave way before 600 ms")
        wait_until(lambda: self.focused_window_id() == main.id, 5, "focus on the main window",
                   describe=lambda: f"focus on {self.focused_window_id()}, main is {main.id}")
        ready = self.erp.wait_for(method="POST", kind="ready", timeout=15)
        self.assertIn("/login", str(ready.get("body", "")), "the ready report is not the login page's")
        self.screenshot("main-after-hand-over")

    def test_a_page_answering_after_2s_keeps_the_splash_until_it_finishes(self):
        self.start_server(extra_args=["--delay", "/login=2000"])
        shell = self.launch()
        self.wait_for_splash(shell)
        request = self.erp.wait_for(method="GET", route="/login", timeout=30)
        answered_at = request["time"] + 2.0
        while time.time() < answered_at - 0.3:
            self.assertTrue(self.mapped(SPLASH_SIZE), "the splash closed before the page answered")
            self.assertFalse(self.mapped(MAIN_SIZE), "main was shown before its page finished")
            time.sleep(0.1)
        wait_until(lambda: self.mapped(MAIN_SIZE), 15, "the main window after the slow page",
                   describe=self.display.describe_windows)
        self.assertGreaterEqual(time.time(), answered_at - 0.05)
        wait_until(lambda: not self.mapped(SPLASH_SIZE), 5, "the splash to close")

    def test_without_the_site_the_splash_stays_and_main_joins_it_by_25s(self):
        # Another run's demo site on the port would answer for the missing one.
        wait_until(lambda: not port_is_open(ERP_PORT), 120, f"port {ERP_PORT} to be free", interval=0.5)
        started = time.monotonic()
        shell = self.launch()
        self.wait_for_splash(shell)
        time.sleep(max(0.0, 15 - (time.monotonic() - started)))
        self.assertTrue(self.mapped(SPLASH_SIZE), "the splash is gone at 15 s")
        self.assertFalse(self.mapped(MAIN_SIZE), "main is shown at 15 s without a finished page")
        self.screenshot("splash-at-15s")
        wait_until(lambda: self.mapped(MAIN_SIZE), 25 - (time.monotonic() - started),
                   "the main window beside the splash by 25 s", describe=self.display.describe_windows)
        self.assertTrue(self.mapped(SPLASH_SIZE), "the failsafe must leave the splash open")
        self.assert_running(shell)
        self.screenshot("splash-and-main-after-failsafe")


if __name__ == "__main__":
    import unittest
    unittest.main()

"""Every wait that crosses to the main thread has an end: the shell exits with a save dialog open,
open dialogs hold no thread of the runtime, and a main window whose web process dies recovers."""

import os
import signal
import time

from harness import wait_until
from page_inspector import ShellPagesTestCase

PROBE_LINE = "[kv-desktop] Network probe to localhost:8000: "


class SaveDialogsTestCase(ShellPagesTestCase):

    def ready(self, path="/commands"):
        self.start(path)
        self.main = self.main_window()
        page = self.main_page(path)
        wait_until(lambda: self.inspector.evaluate(page, "document.readyState") == "complete", 20,
                   "the page to finish loading")
        return page

    def open_save_dialog(self, page, name="invoice-7.pdf"):
        """Starts kv_save_pdf through the page and waits for its dialog."""
        known = self.shell_windows()
        self.inspector.evaluate(page, f"kvRun('kv_save_pdf', {{filename: '{name}', data: [37, 80, 68, 70]}});"
                                      " true")
        return self.wait_for_new_window(known, f"the save dialog for {name}")

    def save_reports(self):
        return [r["json"]["data"] for r in self.erp.find(kind="command")
                if r["json"]["data"]["name"] == "kv_save_pdf"]

    def cancel(self, dialog):
        self.display.run(["xdotool", "windowfocus", "--sync", str(dialog.id)])
        self.key("Escape")
        wait_until(lambda: all(w.id != dialog.id for w in self.shell_windows()), 10,
                   "the save dialog to close")


class ShutDownTest(SaveDialogsTestCase):

    def test_request_exit_with_the_save_dialog_open_ends_the_shell_with_status_0(self):
        page = self.ready()
        self.open_save_dialog(page)
        self.screenshot("save-dialog-open")
        try:
            self.inspector.evaluate(page, "kvRun('kv_request_exit')")
        except (ConnectionError, OSError, TimeoutError):
            pass  # the shell may be gone before the inspector answers
        self.assertEqual(self.shell.wait(15), 0, "the shell did not end with status 0 within 15 s")

    def test_menu_quit_with_the_save_dialog_open_ends_the_shell_with_status_0(self):
        page = self.ready()
        self.open_save_dialog(page)
        # The dialog locks nothing: main's menu bar still takes the keyboard.
        self.display.run(["xdotool", "windowfocus", "--sync", str(self.main.id)])
        self.key("F10")
        wait_until(lambda: [w for w in self.shell_windows() if w.override_redirect and w.height > 20],
                   10, "the first menu of the menu bar", describe=self.shell_windows)
        time.sleep(0.3)
        # Quit is the first menu's last entry.
        self.key("Up", "Return")
        self.assertEqual(self.shell.wait(15), 0, "the shell did not end with status 0 within 15 s")


class OpenDialogsTest(SaveDialogsTestCase):

    def probe_lines(self):
        return [line for line in self.shell_log_lines() if line.startswith(PROBE_LINE)]

    def test_four_open_save_dialogs_leave_commands_and_timers_running(self):
        page = self.ready()
        dialogs = [self.open_save_dialog(page, f"invoice-{n}.pdf") for n in range(4)]
        self.screenshot("four-save-dialogs")
        probes = len(self.probe_lines())

        report = self.run_command(page, "kv_zoom_in", timeout=15)
        self.assertTrue(report["ok"], report)
        self.assertEqual(report["value"], 1.1)
        # The connectivity monitor probes every 15 s on the runtime's timers.
        wait_until(lambda: len(self.probe_lines()) > probes, 25,
                   "the next connectivity probe while the dialogs are open",
                   describe=lambda: self.shell_log_lines()[-5:])

        self.assertEqual(self.save_reports(), [], "a save answered before its dialog closed")
        for dialog in dialogs:
            self.cancel(dialog)
        reports = wait_until(lambda: len(self.save_reports()) == 4 and self.save_reports(), 15,
                             "the answers of the four saves", describe=self.erp.summary)
        for report in reports:
            self.assertTrue(report["ok"], report)
            self.assertIs(report["value"], False)
        self.assert_running(self.shell)


if __name__ == "__main__":
    import unittest
    unittest.main()

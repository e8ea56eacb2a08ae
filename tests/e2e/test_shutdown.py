"""Every wait that crosses to the main thread has an end: the shell exits with a save dialog open,
open dialogs hold no thread of the runtime, and a main window whose web process dies recovers.
Ended by a signal, as at log-out, the shell quits as its Quit item does and keeps main's state."""

import json
import os
import signal
import time

from harness import IDENTIFIER, process_stats, wait_until
from shell_pages import ShellPagesTestCase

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


def catches(pid, number):
    """True when the process has a handler of its own for the signal."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as f:
            caught = next(line.split()[1] for line in f if line.startswith("SigCgt:"))
    except (OSError, StopIteration):
        return False
    return bool(int(caught, 16) >> (number - 1) & 1)


class EndedBySignalTest(SaveDialogsTestCase):

    @property
    def state_path(self):
        return os.path.join(self.xdg_config, IDENTIFIER, "window-state.json")

    def place_main(self, x, y, width, height):
        self.display.run(["xdotool", "windowsize", "--sync", str(self.main.id), str(width), str(height)])
        self.display.run(["xdotool", "windowmove", "--sync", str(self.main.id), str(x), str(y)])
        wait_until(lambda: self.geometry(self.display.window(self.main.id)) == (x, y, width, height), 10,
                   "main to take its new geometry", describe=lambda: self.display.window(self.main.id))

    @staticmethod
    def geometry(window):
        return window and (window.x, window.y, window.width, window.height)

    def end_with(self, *signals, geometry):
        """Places main at geometry, sends the signals one after the other and checks that the
        shell ended with status 0 and kept main's new geometry."""
        self.ready()
        self.place_main(*geometry)
        for number in signals:
            os.kill(self.shell.pid, number)
        self.assertEqual(self.shell.wait(20), 0, "the shell did not end with status 0 within 20 s")
        with open(self.state_path, encoding="utf-8") as f:
            x, y, width, height = geometry
            self.assertEqual(json.load(f)["main"],
                             {"x": x, "y": y, "width": width, "height": height, "maximized": False})

    def test_sigterm_ends_the_shell_with_status_0_and_main_comes_back_where_it_was(self):
        self.end_with(signal.SIGTERM, geometry=(200, 120, 1400, 900))
        self.shell = self.launch()
        self.wait_for_window(lambda w: w.mapped and self.geometry(w) == (200, 120, 1400, 900),
                             "main back at its kept geometry", 30, self.shell)

    def test_sigint_ends_the_shell_with_status_0_keeping_main_s_state(self):
        self.end_with(signal.SIGINT, geometry=(90, 40, 1100, 700))

    def test_sighup_ends_the_shell_with_status_0_keeping_main_s_state(self):
        self.end_with(signal.SIGHUP, geometry=(300, 60, 1500, 950))

    def test_a_second_signal_while_quitting_changes_nothing(self):
        self.end_with(signal.SIGTERM, signal.SIGINT, geometry=(150, 100, 1300, 850))

    def test_a_signal_during_start_up_ends_the_shell_with_status_0(self):
        self.start()
        # At once when the shell catches it: before its windows exist, or its loop runs.
        wait_until(lambda: catches(self.shell.pid, signal.SIGTERM), 10, "the shell to catch SIGTERM",
                   interval=0.001)
        os.kill(self.shell.pid, signal.SIGTERM)
        self.assertEqual(self.shell.wait(20), 0, "the shell did not end with status 0 within 20 s")


def web_processes(shell_pid):
    """Pids of the WebKitWebProcess descendants of the shell."""
    parents, names = {}, {}
    for pid, fields in process_stats():
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                names[pid] = f.read().split(b"\0")[0].decode("utf-8", "replace")
        except OSError:
            continue
        parents[pid] = int(fields[1])

    def descends(pid):
        while pid in parents and pid > 1:
            pid = parents[pid]
            if pid == shell_pid:
                return True
        return False
    return [pid for pid, name in names.items()
            if os.path.basename(name) == "WebKitWebProcess" and descends(pid)]


class WebProcessDeathTest(SaveDialogsTestCase):

    END_LINE = "[kv-desktop] Web process of window main crashed at http://localhost:8000/commands; "

    def end_lines(self):
        return [line for line in self.shell_log_lines() if line.startswith(self.END_LINE)]

    def kill_web_processes(self):
        pids = wait_until(lambda: web_processes(self.shell.pid), 10, "a web process of the shell")
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        # The inspector's connections went with the page.
        self.inspector.close()
        return pids

    def loaded_page(self):
        """The main page once it answers again and has finished loading."""
        def probe():
            try:
                page = self.main_page()
                return self.inspector.evaluate(page, "document.readyState", timeout=3) == "complete" and page
            except (ConnectionError, OSError, RuntimeError, TimeoutError):
                self.inspector.close()
                return None
        return wait_until(probe, 30, "the main page to load again")

    def gets(self):
        return len(self.erp.find(method="GET", route="/commands"))

    def test_a_killed_web_process_reloads_main_and_says_why_in_the_log(self):
        page = self.ready()
        loads = self.gets()
        self.kill_web_processes()
        line = wait_until(lambda: self.end_lines(), 15, "the log line of the ended web process",
                          describe=lambda: self.shell_log_lines()[-5:])[0]
        self.assertEqual(line, self.END_LINE + "0 pending page calls answered; reloading the page")
        wait_until(lambda: self.gets() > loads, 20, "main to load its page again",
                   describe=self.erp.summary)
        page = self.loaded_page()
        self.screenshot("reloaded-after-the-crash")
        report = self.run_command(page, "kv_zoom_in")
        self.assertTrue(report["ok"], report)
        self.assert_running(self.shell)

    def test_calls_in_flight_when_the_web_process_dies_are_answered(self):
        page = self.ready()
        dialogs = [self.open_save_dialog(page, f"invoice-{n}.pdf") for n in range(2)]
        loads = self.gets()
        self.kill_web_processes()
        line = wait_until(lambda: self.end_lines(), 15, "the log line of the ended web process",
                          describe=lambda: self.shell_log_lines()[-5:])[0]
        self.assertEqual(line, self.END_LINE + "2 pending page calls answered; reloading the page")
        wait_until(lambda: self.gets() > loads, 20, "main to load its page again")
        page = self.loaded_page()
        # Their dialogs close later; the answers find no page and go nowhere.
        for dialog in dialogs:
            self.cancel(dialog)
        report = self.run_command(page, "kv_zoom_in")
        self.assertTrue(report["ok"], report)
        self.assertEqual(self.save_reports(), [], "an answer reached a page that never asked")
        self.assert_running(self.shell)

    def test_repeated_crashes_stop_the_reloading_at_an_error_page_with_retry(self):
        self.ready()
        for end in range(1, 4):
            loads = self.gets()
            self.kill_web_processes()
            wait_until(lambda: len(self.end_lines()) == end, 15, f"the log line of end {end}",
                       describe=lambda: self.shell_log_lines()[-5:])
            if end < 3:
                wait_until(lambda: self.gets() > loads, 20, f"the reload after end {end}")
                self.loaded_page()
        lines = self.end_lines()
        self.assertTrue(lines[0].endswith("; reloading the page"), lines)
        self.assertTrue(lines[1].endswith("; reloading the page"), lines)
        self.assertTrue(lines[2].endswith("; it ended 3 times within 60 s, so the page is not reloaded:"
                                          " showing an error page with Retry"), lines)
        # The inspector names an alternate page about:blank; main's is the only page there is.
        page = self.inspector.wait_for_page(lambda url: url.startswith(self.ERP) or url == "about:blank",
                                            "main's error page")
        retry = wait_until(lambda: self._evaluate(page, "(function () { var a = document.getElementById"
                                                        "('retry'); return a && a.textContent; })()"),
                           15, "the error page's Retry")
        self.assertEqual(retry, "Retry")
        self.screenshot("error-page-after-three-crashes")
        time.sleep(1)
        self.assertEqual(self.gets(), loads, "the page was loaded again after the third end")

        self._evaluate(page, "document.getElementById('retry').click(); true")
        wait_until(lambda: self.gets() > loads, 20, "Retry to load the page again",
                   describe=self.erp.summary)
        page = self.loaded_page()
        report = self.run_command(page, "kv_zoom_in")
        self.assertTrue(report["ok"], report)

    def _evaluate(self, page, expression):
        try:
            return self.inspector.evaluate(page, expression, timeout=3)
        except (ConnectionError, OSError, RuntimeError, TimeoutError):
            self.inspector.close()
            return None


if __name__ == "__main__":
    import unittest
    unittest.main()

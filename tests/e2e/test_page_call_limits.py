"""Input from outside the shell at the edges of what it reads: arguments nested far too deeply,
a launch message of the same shape written straight to the single-instance socket, and a PDF of
20 MB sent as a JSON array of numbers.
"""

import json
import os
import socket
import stat
import time

import test_commands
from harness import log, wait_until
from shell_pages import ShellPagesTestCase

DEPTH_TEXT = "are nested deeper than 256 levels"


class PageCallLimitsTest(ShellPagesTestCase):

    def raw(self, page, command, body_expression):
        """A POST straight to the ipc scheme; answers {status, answer}."""
        return self.inspector.settle(page, f"""fetch('ipc://localhost/' + encodeURIComponent({json.dumps(command)}), {{
            method: 'POST', headers: {{'Content-Type': 'application/json'}}, body: {body_expression}}})
            .then(function (r) {{ return r.text().then(function (t) {{
              return {{status: r.status, answer: t === '' ? null : JSON.parse(t)}}; }}); }})""")["value"]

    def test_a_deeply_nested_call_is_rejected_and_the_shell_answers_afterwards(self):
        self.start("/commands")
        self.main_window()
        page = self.main_page()
        deep = ("'{\"a\":' + '['.repeat(30000) + ']'.repeat(30000) + ',\"b\":0}'")
        for command in ("kv_set_badge", "kv_zoom_in", "plugin:event|listen", "plugin:dialog|message"):
            self.assertEqual(self.raw(page, command, deep),
                             {"status": 400, "answer": f"{command}: the arguments {DEPTH_TEXT}"})
        # One level past the bound, and the bound itself.
        self.assertEqual(self.raw(page, "kv_zoom_in", "'['.repeat(257) + ']'.repeat(257)"),
                         {"status": 400, "answer": f"kv_zoom_in: the arguments {DEPTH_TEXT}"})
        self.assertEqual(self.raw(page, "kv_zoom_in", "'{\"x\":' + '['.repeat(255) + ']'.repeat(255) + '}'"),
                         {"status": 200, "answer": 1.1})
        self.assert_running(self.shell)
        # Answered as before: the rejected calls did not zoom.
        self.assertEqual(self.invoke(page, "kv_zoom_in"), {"ok": True, "value": 1.2000000000000002})
        self.assertEqual(self.invoke(page, "kv_set_badge", "{count: 3}"), {"ok": True, "value": None})

    def instance_socket(self):
        """The single-instance socket the running shell listens on, wherever under the runtime
        or temporary directory it is kept."""
        def find():
            for top in (self.runtime_dir, self.tmp):
                for base, _, names in os.walk(top):
                    for name in names:
                        path = os.path.join(base, name)
                        try:
                            if stat.S_ISSOCK(os.stat(path).st_mode) and "kovarune" in name:
                                return path
                        except OSError:
                            pass
            return None
        return wait_until(find, 30, "the single-instance socket")

    def hand_over(self, path, message):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            client.connect(path)
            client.sendall(message.encode())

    def test_a_deep_hand_over_message_is_dropped_and_the_shell_keeps_running(self):
        self.start("/commands")
        self.main_window()
        page = self.main_page()
        path = self.instance_socket()
        deep = '{"argv":' + "[" * 30000 + "]" * 30000 + ',"cwd":"/"}'
        self.hand_over(path, deep)
        line = f"kv-desktop: a later launch's message was dropped: its contents {DEPTH_TEXT}"
        wait_until(lambda: line in (self.read_file(self.shell.stderr_path) or ""), 20,
                   "the line about the dropped launch message",
                   describe=lambda: (self.read_file(self.shell.stderr_path) or "")[-500:])
        self.assert_running(self.shell)
        log(f"a launch message {len(deep)} bytes long and 30000 levels deep was dropped")

        # The shell still takes later launches: one written the same way, then a real one.
        self.hand_over(path, json.dumps({"argv": ["kv-desktop", "kovarune://sales/invoice/7"], "cwd": "/"}))
        self.erp.wait_for(method="GET", path="/sales/invoice/7", timeout=20)
        second = self.launch(label="second", args=["kovarune://sales/invoice/8"])
        self.assertEqual(second.wait(15), 0, "second launch exit status")
        self.erp.wait_for(method="GET", path="/sales/invoice/8", timeout=20)
        self.assertEqual(self.shell_log_lines().count("[kv-desktop] Shell starting up"), 1)
        self.assert_running(self.shell)
        page = self.main_page("/sales/invoice/8")
        self.assertEqual(self.invoke(page, "kv_zoom_in"), {"ok": True, "value": 1.1})

    def test_a_20_mb_pdf_sent_as_json_numbers_is_saved_exactly(self):
        self.start("/commands")
        self.main_window()
        page = self.main_page()
        target_dir = os.path.join(self.root, "saved")
        os.makedirs(target_dir)
        target = os.path.join(target_dir, "scanned.pdf")
        size = 20 * 1000 * 1000

        def choose(dialog):
            self.accept_save_dialog_as(dialog, target)

        started = time.monotonic()
        report = test_commands.PageCommandsTest.save_through_dialog(self, page, size, choose)
        self.assertTrue(report["ok"], f"kv_save_pdf was rejected: {report.get('error')}")
        self.assertEqual(report["value"], True)
        log(f"20 MB saved in {time.monotonic() - started:.1f} s, dialog included")
        with open(target, "rb") as f:
            written = f.read()
        self.assertEqual(len(written), size)
        self.assertEqual(written, test_commands.PageCommandsTest.pdf_bytes(size))
        self.assert_running(self.shell)

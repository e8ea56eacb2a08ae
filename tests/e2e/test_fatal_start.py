"""Start-ups that cannot go on: the exit status, what standard error says and the panic log."""

import re
import unittest

from harness import Config, ShellTestCase, tail

PANIC_HEAD = r"^\[epoch \d+\] PANIC: panicked at \S+:\d+:\d+:$"


class FatalStartTest(ShellTestCase):

    def assert_ended_with(self, shell, message, location):
        status = shell.wait(30)
        stderr = self.read_file(shell.stderr_path) or ""
        self.assertEqual(status, 101, "exit status; stderr:\n" + tail(stderr, 40))
        self.assertRegex(stderr, rf"thread '[^']*' panicked at {re.escape(location)}:\d+:\d+:\n"
                         + re.escape(message))
        panic = self.read_file(self.panic_log_path)
        self.assertIsNotNone(panic, f"no panic log at {self.panic_log_path}")
        lines = panic.splitlines()
        self.assertEqual(len(lines), 2, panic)
        self.assertRegex(lines[0], PANIC_HEAD)
        self.assertTrue(lines[0].startswith(f"[epoch ") and f" {location}:" in lines[0], lines[0])
        self.assertEqual(lines[1], message)
        self.assertFalse([w for w in self.display.windows() if w.mapped and w.pid == shell.pid],
                         "a window was shown")

    def test_without_a_display_the_shell_says_why_it_cannot_run(self):
        env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        shell = self.launch(env=env)
        self.assert_ended_with(
            shell,
            "error while running Kovarune desktop shell: failed to initialise GTK: cannot open display",
            "src/lib.cpp")
        self.assertEqual(self.shell_log_lines(), [])

    def test_a_failing_setup_step_ends_start_up(self):
        self.start_server()
        shell = self.launch(binary=Config.binary_with("setup-fails"))
        self.assert_ended_with(
            shell,
            "Failed to setup app: error encountered during setup hook: the windows could not be built",
            "src/platform/gtk/run_app.cpp")
        self.assertEqual(self.shell_log_lines(), [])


if __name__ == "__main__":
    unittest.main()

"""The socket through which later launches reach the running shell: where it lives, who may
create its directory, and whose launches it takes."""

import json
import os
import socket
import stat
import subprocess
import unittest

from harness import IDENTIFIER, wait_until
from shell_pages import ShellPagesTestCase

SOCKET_NAME = IDENTIFIER + ".sock"
NOBODY = 65534


def launch_message(*links):
    return json.dumps({"argv": ["kv-desktop", *links], "cwd": "/"}).encode()


class SingleInstanceTest(ShellPagesTestCase):

    def without_runtime_dir(self):
        env = dict(self.env)
        del env["XDG_RUNTIME_DIR"]
        return env

    @property
    def private_dir(self):
        return os.path.join(self.tmp, f"{IDENTIFIER}-{os.getuid()}")

    def wait_until_listening(self, path):
        wait_until(lambda: os.path.exists(path), 30, f"the instance socket {path}")

    def test_without_a_runtime_dir_the_socket_lives_in_a_directory_of_this_user_only(self):
        self.start_server()
        env = self.without_runtime_dir()
        shell = self.launch(env=env)
        path = os.path.join(self.private_dir, SOCKET_NAME)
        self.wait_until_listening(path)
        info = os.lstat(self.private_dir)
        self.assertTrue(stat.S_ISDIR(info.st_mode))
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o700)
        self.assertEqual(info.st_uid, os.getuid())
        self.assertFalse(os.path.exists(os.path.join(self.tmp, SOCKET_NAME)),
                         "a socket in the shared temporary directory")

        second = self.launch(label="second", env=env)
        self.assertEqual(second.wait(15), 0, "second launch exit status")
        self.assertEqual(self.shell_log_lines().count("[kv-desktop] Shell starting up"), 1)
        self.assert_running(shell)

    def test_a_directory_that_others_could_control_is_refused(self):
        other = os.path.join(self.root, "elsewhere")
        os.makedirs(other, mode=0o700)
        cases = [
            ("open to everyone", lambda d: (os.makedirs(d), os.chmod(d, 0o777)), "is open to other users"),
            ("a link to a directory", lambda d: os.symlink(other, d), "is not a directory"),
            ("a plain file", lambda d: open(d, "w").close(), "is not a directory"),
        ]
        if os.getuid() == 0:
            cases.append(("another user's", lambda d: (os.makedirs(d, mode=0o700), os.chown(d, NOBODY, NOBODY)),
                          "belongs to another user"))
        for what, plant, reason in cases:
            with self.subTest(what):
                path = self.private_dir
                if os.path.islink(path) or os.path.isfile(path):
                    os.remove(path)
                elif os.path.isdir(path):
                    os.rmdir(path)
                plant(path)
                shell = self.launch(label=what.replace(" ", "-").replace("'", ""), env=self.without_runtime_dir())
                status = shell.wait(30)
                stderr = self.read_file(shell.stderr_path) or ""
                self.assertEqual(status, 101, stderr)
                self.assertIn("no private directory for the instance socket: ", stderr)
                self.assertIn(reason, stderr)
                self.assertFalse(os.path.exists(os.path.join(other, SOCKET_NAME)))
                self.assertFalse(os.path.exists(os.path.join(self.private_dir, SOCKET_NAME)))

    @unittest.skipUnless(os.getuid() == 0, "needs root to connect as another user")
    def test_launches_of_another_user_are_ignored(self):
        self.start("/dashboard")
        path = os.path.join(self.runtime_dir, SOCKET_NAME)
        self.wait_until_listening(path)
        page = self.loaded("/dashboard")
        self.record_links(page)
        # Open the way on purpose: the shell must still turn the stranger away.
        os.chmod(self.root, 0o711)
        os.chmod(self.runtime_dir, 0o711)
        os.chmod(path, 0o777)
        stranger = subprocess.run(
            ["/usr/bin/python3", "-c",
             # The shell may hang up before the message is through; that is its answer.
             "import socket, sys\ns = socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
             "try:\n    s.sendall(sys.argv[2].encode())\nexcept (BrokenPipeError, ConnectionResetError):\n"
             "    pass\ns.close()",
             path, launch_message("kovarune://foreign/x").decode()],
            user=NOBODY, group=NOBODY, capture_output=True, timeout=20)
        self.assertEqual(stranger.returncode, 0, stranger.stderr)

        own = socket.socket(socket.AF_UNIX)
        own.connect(path)
        own.sendall(launch_message("kovarune://own/y"))
        own.close()
        self.erp.wait_for(method="GET", path="/own/y", timeout=20)
        page = self.loaded("/own/y")
        self.assertEqual(self.links(page), ["/own/y"])
        self.assertEqual(self.erp.find(method="GET", path="/foreign/x"), [])
        self.assert_running(self.shell)


if __name__ == "__main__":
    unittest.main()

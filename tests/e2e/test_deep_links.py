"""Deep links the way the desktop delivers them, in the real shell: a link that starts the
shell, links handed to a running shell by a later launch, the plug-in's current link as the
pages may read it, and hostile arguments, none of which is read as an option or takes main off
the ERP origin."""

import json
import os
import re
import time
import urllib.parse

from harness import Config, Process, wait_until
from shell_pages import ShellPagesTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
HOSTILE_TABLE = os.path.join(HERE, "..", "data", "hostile_arguments.json")
GET_CURRENT = "plugin:deep-link|get_current"
# What GTK would make of its own options, were they ever handed to it.
GTK_OPTION_TRACES = ("Usage:", "Help Options", "Failed to load module", "Cannot open display",
                     "cannot open display", "Gtk-Message")


def hostile_arguments():
    """The table's arguments that a command line can carry, with the in-app path each gives."""
    with open(HOSTILE_TABLE, encoding="utf-8") as f:
        table = json.load(f)
    rows = []
    for row in table:
        more = row.get("repeat", {}).get("text", "") * row.get("repeat", {}).get("times", 0)
        arg = row["arg"] + more
        # A NUL cannot be in an argument, and one argument holds at most 128 KiB.
        if "\0" in arg or len(arg.encode()) >= 128 * 1024:
            continue
        rows.append((arg, None if row["path"] is None else row["path"] + more))
    return rows


class DeepLinkTestCase(ShellPagesTestCase):

    def later_launch(self, args, label="later"):
        """The shell started again with `args`; it hands them over and ends. Its status and output."""
        # Without the inspector: the running shell holds its port.
        env = {k: v for k, v in self.env.items() if k != "WEBKIT_INSPECTOR_HTTP_SERVER"}
        later = Process(label, [self.shell.argv[0], *args], env,
                        os.path.join(self.out_dir, f"{label}-{len(self._helpers)}.txt"))
        self._helpers.append(later)
        status = later.wait(30)
        return status, later.output()

    def open_until_loaded(self, link, path, timeout=30):
        """Gives `link` to the running shell again every 2 s until main has requested `path`."""
        deadline = time.monotonic() + timeout
        while True:
            status, output = self.later_launch([link], label="marker")
            self.assertEqual((status, output), (0, ""))
            try:
                return self.erp.wait_for(method="GET", path=path, timeout=2)
            except AssertionError:
                if time.monotonic() > deadline:
                    raise

    def current_link(self, page):
        return self.invoke(page, GET_CURRENT)

    def started_loads(self):
        """The URLs of every page load main and the splash started, from the shell log."""
        return [m.group(1) for m in (re.search(r"Page load event: Started, url: (\S*)", line)
                                     for line in self.shell_log_lines()) if m]

    def assert_never_left_the_erp_origin(self):
        for url in self.started_loads():
            if url.startswith("kvapp:"):
                continue  # the splash's own page
            parts = urllib.parse.urlsplit(url)
            self.assertEqual(f"{parts.scheme}://{parts.netloc}", self.ERP, f"a load of {url!r}")
        for port, server in self.servers.items():
            if port != 8000:
                self.assertEqual(server.requests(), [], f"requests reached :{port}")


class FirstLaunchTest(DeepLinkTestCase):

    def test_a_link_that_starts_the_shell_opens_its_path_on_the_erp_origin_once(self):
        self.start_server()
        self.shell = self.launch(args=["kovarune://a/b"])
        self.main_window()
        self.erp.wait_for(method="GET", path="/a/b", timeout=30)
        page = self.loaded("/a/b")
        self.assertEqual(self.inspector.evaluate(page, "location.href"), self.ERP + "/a/b")
        self.assertEqual(self.current_link(page), {"ok": True, "value": "kovarune://a/b"})

        # Delivered once: the page the link opened subscribes anew and hears only what follows.
        self.record_links(page)
        status, output = self.later_launch(["kovarune://c"])
        self.assertEqual((status, output), (0, ""))
        self.erp.wait_for(method="GET", path="/c", timeout=20)
        page = self.loaded("/c")
        self.assertEqual(self.links(page), ["/c"])
        self.assertEqual(len(self.erp.find(method="GET", path="/a/b")), 1, self.erp.summary())
        self.assertEqual(self.current_link(page), {"ok": True, "value": "kovarune://c"})
        self.assert_running(self.shell)

    def test_a_first_launch_without_a_link_has_no_current_link(self):
        self.start("/dashboard")
        self.main_window()
        page = self.loaded("/dashboard")
        self.assertEqual(self.current_link(page), {"ok": True, "value": None})


class LaterLaunchTest(DeepLinkTestCase):

    def test_a_later_launch_brings_main_to_the_front_then_opens_its_links_in_order(self):
        self.start("/dashboard")
        main = self.main_window()
        page = self.loaded("/dashboard")
        self.record_links(page)
        # Another client's window takes the focus away from main.
        other = Process("xmessage", ["xmessage", "-geometry", "400x200+10+10", "another window"],
                        self.env, os.path.join(self.out_dir, "xmessage.txt"))
        self._helpers.append(other)
        other_id = wait_until(lambda: self.display.window_ids("xmessage"), 10, "the other window")[0]
        self.display.run(["xdotool", "windowfocus", "--sync", str(other_id)])
        wait_until(lambda: self.display.focused_window_id() == other_id, 5, "focus on the other window")

        status, output = self.later_launch(["kovarune://a/b", "--verbose", "kovarune://c"])
        self.assertEqual((status, output), (0, ""))
        wait_until(lambda: self.display.focused_window_id() == main.id, 10, "focus back on main",
                   describe=lambda: f"focus on {self.display.focused_window_id()}, main is {main.id}")
        self.erp.wait_for(method="GET", path="/c", timeout=20)
        page = self.loaded("/c")
        self.assertEqual(self.links(page), ["/a/b", "/c"])
        self.assertEqual(self.inspector.evaluate(page, "location.href"), self.ERP + "/c")
        self.assertEqual(self.current_link(page), {"ok": True, "value": "kovarune://c"})
        self.assertEqual(self.shell_log_lines().count("[kv-desktop] Shell starting up"), 1)


class CurrentLinkTest(DeepLinkTestCase):

    def test_a_page_of_another_origin_cannot_read_the_current_link(self):
        self.start_server()
        self.start_server(port=8001, name="other origin")
        self.shell = self.launch(args=["kovarune://sales/invoice/7"])
        self.main_window()
        page = self.loaded("/sales/invoice/7")
        self.assertEqual(self.current_link(page), {"ok": True, "value": "kovarune://sales/invoice/7"})

        self.inspector.evaluate(page, f"location.assign('{self.OTHER}/forge')")
        other = self.page(self.OTHER + "/forge")
        wait_until(lambda: self.inspector.evaluate(other, "document.readyState") == "complete", 20,
                   "the other origin's page")
        refused = self.current_link(other)
        self.assertFalse(refused["ok"], refused)
        self.assertNotIn("kovarune", json.dumps(refused))


class HostileArgumentsTest(DeepLinkTestCase):
    """What only the real binary shows: GTK never sees an argument, and no link takes main off
    the ERP origin. The normalisation of each argument is the unit table's business."""

    def assert_no_option_was_read(self, shell_output):
        for trace in GTK_OPTION_TRACES:
            self.assertNotIn(trace, shell_output)

    def test_a_first_launch_reads_no_option_and_stays_on_the_erp_origin(self):
        rows = hostile_arguments()
        self.start_server()
        self.start_server(port=8001, name="other host")
        self.shell = self.launch(args=[arg for arg, _ in rows] + ["kovarune://done"])
        # --display, --screen, --class and --name would have moved or renamed the window.
        main = self.main_window()
        self.assertEqual(main.prop("WM_CLASS"), '"kv-desktop", "Kovarune"')
        self.erp.wait_for(method="GET", path="/done", timeout=30)
        self.loaded("/done")
        self.assert_running(self.shell)
        self.assert_no_option_was_read(self.shell.output())
        self.assert_never_left_the_erp_origin()

    def test_a_later_launch_reads_no_option_and_stays_on_the_erp_origin(self):
        rows = hostile_arguments()
        self.start("/dashboard")
        self.start_server(port=8001, name="other host")
        self.main_window()
        page = self.loaded("/dashboard")
        self.record_links(page)
        status, output = self.later_launch([arg for arg, _ in rows] + ["kovarune://done"])
        self.assertEqual(status, 0, output)
        self.assert_no_option_was_read(output)
        self.assertEqual(output, "")
        # Each link makes the page navigate, and a link that arrives while the next document
        # is still starting finds no listener: a last link, given until it lands, marks the end.
        self.open_until_loaded("kovarune://done", "/done")
        page = self.loaded("/done")
        # Whatever reached the page before it moved on came in the table's order.
        expected = [path for _, path in rows if path is not None] + ["/done"]
        received = self.links(page)
        self.assertEqual(received, [p for p in expected if p in received])
        self.assert_running(self.shell)
        self.assert_never_left_the_erp_origin()


class InstalledEntryTest(DeepLinkTestCase):
    """The shell as `cmake --install` lays it out, in an XDG data directory of the test's own."""

    def install(self):
        prefix = os.path.join(self.root, "installed", "usr")
        build_dir = os.path.dirname(os.path.realpath(Config.binary))
        result = self.display.run(["cmake", "--install", build_dir, "--prefix", prefix], timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # The system's own directories stay behind it: GLib's schemas and the icon theme.
        self.env["XDG_DATA_DIRS"] = os.pathsep.join([os.path.join(prefix, "share"),
                                                     "/usr/local/share", "/usr/share"])
        self.env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + self.env.get("PATH", "")
        return prefix

    def test_a_link_opened_with_xdg_open_reaches_the_installed_running_shell(self):
        prefix = self.install()
        entry = os.path.join(prefix, "share", "applications", "com.kovarune.desktop.desktop")
        self.assertEqual(self.display.run(["desktop-file-validate", entry]).stdout, "")
        query = self.display.run(["xdg-mime", "query", "default", "x-scheme-handler/kovarune"])
        self.assertEqual(query.stdout.strip(), "com.kovarune.desktop.desktop", query.stderr)

        self.start_server()
        self.write_session(self.ERP + "/dashboard")
        self.shell = self.launch(binary=os.path.join(prefix, "bin", "kv-desktop"))
        main = self.main_window()
        self.assertEqual(main.prop("WM_CLASS"), '"kv-desktop", "Kovarune"')
        page = self.loaded("/dashboard")
        self.record_links(page)
        # The installed entry serves: the shell wrote no copy of it among the user's entries.
        self.assertFalse(os.path.exists(os.path.join(self.xdg_data, "applications",
                                                     "com.kovarune.desktop.desktop")))

        env = {k: v for k, v in self.env.items() if k != "WEBKIT_INSPECTOR_HTTP_SERVER"}
        opener = Process("xdg-open", ["xdg-open", "kovarune://sales/invoice/7"], env,
                         os.path.join(self.out_dir, "xdg-open.txt"))
        self._helpers.append(opener)
        self.assertEqual(opener.wait(30), 0, opener.output())
        self.erp.wait_for(method="GET", path="/sales/invoice/7", timeout=20)
        page = self.loaded("/sales/invoice/7")
        self.assertEqual(self.links(page), ["/sales/invoice/7"])
        self.assertEqual(self.shell_log_lines().count("[kv-desktop] Shell starting up"), 1)
        self.assert_running(self.shell)

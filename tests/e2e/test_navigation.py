"""Which navigations main's rule is about: the top frame's own, never a frame's, never a
request for a new window."""

import time

from harness import wait_until
from shell_pages import ShellPagesTestCase


class NavigationTestCase(ShellPagesTestCase):

    def load_lines(self):
        return [line for line in self.shell_log_lines() if line.startswith("[kv-desktop] Page load event:")]

    def server_of_other_origin(self):
        return self.servers[8001]


class FrameNavigationTest(NavigationTestCase):

    def test_frames_load_their_site_roots_and_main_stays_on_its_page(self):
        # One frame of another origin's root, one of the ERP's own root.
        other_root = self.OTHER + "/"
        top = f"/iframe-other-origin?src={other_root}"
        self.start(top, other_origin=True)
        other = self.server_of_other_origin()
        other.wait_for(method="GET", path="/", timeout=30, what="the frame's GET / on the other origin")
        page = self.loaded(top)
        self.inspector.evaluate(page, "(function () { var f = document.createElement('iframe');"
                                      " f.id = 'own'; f.src = '/'; document.body.appendChild(f); })()")
        self.erp.wait_for(method="GET", path="/", timeout=20, what="the frame's GET / on the ERP")
        wait_until(lambda: self.inspector.evaluate(
            page, "document.getElementById('own').contentDocument.readyState") == "complete", 20,
            "the ERP's root to finish loading in its frame")
        # A request for a new window of a site root is no navigation of main either.
        self.inspector.evaluate(page, f"window.open({other_root!r}); window.open('/', 'named'); 1")
        time.sleep(3)

        self.assertEqual(other.find(route="/login"), [], "the other origin was asked for /login")
        self.assertEqual(self.erp.find(route="/login"), [], "the ERP was asked for /login")
        self.assertEqual(len(other.find(method="GET", path="/")), 1, "the other origin's root was loaded again")
        self.assertEqual(self.inspector.evaluate(page, "location.href"), self.ERP + top)
        self.assertIn("Start page of the demo site.", self.inspector.evaluate(
            page, "document.getElementById('own').contentDocument.body.textContent"))
        self.assertEqual(self.load_lines(), [
            f"[kv-desktop] Page load event: Started, url: {self.ERP}{top}",
            f"[kv-desktop] Page load event: Finished, url: {self.ERP}{top}",
        ])
        self.assert_running(self.shell)

    def test_a_frame_sending_itself_to_a_root_keeps_main_where_it_is(self):
        top = "/iframe-other-origin?src=/dashboard"
        self.start(top, other_origin=True)
        other = self.server_of_other_origin()
        page = self.loaded(top)
        self.inspector.evaluate(page, "document.getElementById('other').contentWindow.location.assign("
                                      f"{self.OTHER + '/?from=frame'!r}); 1")
        other.wait_for(method="GET", path="/?from=frame", timeout=20, what="the frame's own navigation")
        time.sleep(2)
        self.assertEqual(other.find(route="/login"), [])
        self.assertEqual(self.erp.find(route="/login"), [])
        self.assertEqual(self.inspector.evaluate(page, "location.href"), self.ERP + top)
        self.assert_running(self.shell)

    def test_the_top_frame_sent_to_a_root_still_goes_to_that_sites_login(self):
        top = "/dashboard"
        self.start(top, other_origin=True)
        other = self.server_of_other_origin()
        page = self.loaded(top)
        self.inspector.evaluate(page, f"location.assign({self.OTHER + '/?q=1#end'!r}); 1")
        other.wait_for(method="GET", path="/login?q=1", timeout=20, what="GET /login?q=1 on the other origin")
        self.assertEqual(other.find(route="/"), [], "the root navigation reached the other origin")
        self.assert_running(self.shell)


class PageLoadLinesTest(NavigationTestCase):

    def test_each_start_names_the_page_being_loaded_also_going_back(self):
        self.start("/dashboard")
        page = self.loaded("/dashboard")
        self.inspector.evaluate(page, "location.assign('/login'); 1")
        page = self.loaded("/login")
        self.inspector.evaluate(page, "location.assign('/logout'); 1")
        page = self.loaded("/logout")
        self.inspector.evaluate(page, "history.back(); 1")
        started = [f"[kv-desktop] Page load event: Started, url: {self.ERP}{path}"
                   for path in ["/dashboard", "/login", "/logout", "/login"]]
        wait_until(lambda: [line for line in self.load_lines() if "Started" in line] == started, 20,
                   "the start lines of four loads", describe=self.load_lines)
        finished = [f"[kv-desktop] Page load event: Finished, url: {self.ERP}{path}"
                    for path in ["/dashboard", "/login", "/logout"]]
        self.assertEqual([line for line in self.load_lines() if "Finished" in line][:3], finished)
        self.assert_running(self.shell)


class EmbeddedPagesTest(NavigationTestCase):

    SPLASH_PAGE = "kvapp://localhost/index.html"

    def test_a_remote_page_can_neither_open_nor_frame_the_shells_pages(self):
        top = f"/iframe-other-origin?src={self.SPLASH_PAGE}"
        self.start(top)
        page = self.loaded(top)
        frame = ("(function () { try { return document.getElementById('other').contentWindow"
     ".location.href; } catch (e) { return 'a page of another origin'; } })()")
        self.assertEqual(self.inspector.evaluate(page, frame), "about:blank")
        self.inspector.evaluate(page, f"location.assign({self.SPLASH_PAGE!r}); 1")
        self.inspector.evaluate(page, "window.open('kvapp://localhost/shortcuts.html'); 1")
        time.sleep(2)
        self.assertEqual(self.inspector.evaluate(page, "location.href"), self.ERP + top)
        self.assertFalse([line for line in self.load_lines() if "url: kvapp:" in line], self.load_lines())
        # The shell's own windows still open theirs.
        self.assertTrue(self.invoke(page, "kv_open_shortcuts")["ok"])
        shortcuts = self.page("kvapp://localhost/shortcuts.html", "the shortcuts page")
        wait_until(lambda: self.inspector.evaluate(shortcuts, "document.readyState") == "complete", 20,
                   "the shortcuts page to finish loading")
        self.assert_running(self.shell)

    def test_the_splash_still_shows_its_page(self):
        self.start("/dashboard", server_args=["--delay", "/dashboard=3000"])
        splash = self.page(self.SPLASH_PAGE, "the splash page")
        wait_until(lambda: self.inspector.evaluate(splash, "document.readyState") == "complete", 20,
                   "the splash page to finish loading")
        self.assertEqual(self.inspector.evaluate(splash, "location.origin"), "kvapp://localhost")
        self.assert_running(self.shell)

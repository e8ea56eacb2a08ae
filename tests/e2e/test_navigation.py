"""Which navigations main's rule is about: the top frame's own, never a frame's, never a
request for a new window."""

import time

from harness import wait_until
from page_inspector import ShellPagesTestCase


class FrameNavigationTest(ShellPagesTestCase):

    def loaded(self, path):
        page = self.main_page(path)
        wait_until(lambda: self.inspector.evaluate(page, "document.readyState") == "complete", 30,
                   f"the page {path} to finish loading")
        return page

    def load_lines(self):
        return [line for line in self.shell_log_lines() if line.startswith("[kv-desktop] Page load event:")]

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

    def server_of_other_origin(self):
        return self.servers[8001]

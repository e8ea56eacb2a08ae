"""Main's rule on site roots holds when a server's redirect leads there, and when the engine
cannot compile the rule where it normally keeps it."""

import os
import urllib.parse

from harness import wait_until
from shell_pages import ShellPagesTestCase

REDIRECT_CODES = (301, 302, 303, 307, 308)


def redirect(to, code=302):
    return "/redirect?" + urllib.parse.urlencode({"to": to, "code": code})


class RedirectTestCase(ShellPagesTestCase):

    def main_href(self, page):
        return self.inspector.evaluate(page, "location.href")

    def assert_no_error_page(self, page):
        self.assertNotIn("blocked", self.inspector.evaluate(page, "document.body.innerText"))

    def assert_roots_never_reached(self):
        for server in self.servers.values():
            self.assertEqual(server.find(route="/"), [], f"a root request reached {server.summary()}")

    def go(self, page, target):
        self.inspector.evaluate(page, f"location.assign({target!r}); 1")

    def sent_to_login(self, page, target, server, query, fragment):
        """main, on `page`, goes to `target`; it ends on `server`'s /login with `query` and
        `fragment`. Answers the inspector's path to that login page."""
        self.go(page, target)
        server.wait_for(method="GET", path=f"/login?{query}", timeout=30,
                        what=f"GET /login?{query} on :{server.port} after {target}")
        base = self.ERP if server is self.erp else self.OTHER
        login = self.page(f"{base}/login?{query}")
        wait_until(lambda: self.main_href(login) == f"{base}/login?{query}#{fragment}", 20,
                   f"main at {base}/login?{query}#{fragment}", describe=lambda: self.main_href(login))
        return login


class StartUpRedirectTest(RedirectTestCase):

    def test_a_saved_page_that_redirects_to_the_root_ends_at_login_and_hands_over(self):
        self.start(redirect("/?from=logout#top", 302))
        page = self.loaded("/login?from=logout")
        self.assertEqual(self.main_href(page), f"{self.ERP}/login?from=logout#top")
        self.assert_no_error_page(page)
        # The ordinary hand-over, on the login page's own finished load: no failsafe.
        self.main_window()
        log = self.shell_log_lines()
        self.assertIn(f"[kv-desktop] Page load event: Finished, url: {self.ERP}/login?from=logout#top", log)
        self.assertFalse([line for line in log if "stuck" in line.lower()], log)
        self.assert_roots_never_reached()
        self.assert_running(self.shell)


class SessionRedirectTest(RedirectTestCase):

    def test_every_redirect_code_to_a_root_of_either_host_ends_at_that_hosts_login(self):
        self.start("/dashboard", other_origin=True)
        page = self.loaded("/dashboard")
        other = self.servers[8001]
        for code in REDIRECT_CODES:
            for server, root in ((self.erp, "/"), (other, self.OTHER + "/")):
                with self.subTest(code=code, host=server.port):
                    login = self.sent_to_login(page, redirect(f"{root}?code={code}#f{code}", code),
                                               server, f"code={code}", f"f{code}")
                    self.assert_no_error_page(login)
                    self.go(login, f"{self.ERP}/dashboard")
                    page = self.loaded("/dashboard")
        self.assert_roots_never_reached()
        self.assert_running(self.shell)

    def test_a_form_answered_with_a_redirect_to_the_root_ends_at_login(self):
        self.start("/login")
        page = self.loaded("/login")
        # The demo site's sign-in answers its POST with 303 to the form's "next".
        self.inspector.evaluate(page, "document.querySelector('input[name=next]').value = '/?from=form#signed';"
                                      " document.querySelector('form').submit(); 1")
        self.erp.wait_for(method="GET", path="/login?from=form", timeout=30, what="GET /login?from=form")
        login = self.page(f"{self.ERP}/login?from=form")
        wait_until(lambda: self.main_href(login) == f"{self.ERP}/login?from=form#signed", 20,
                   "main at /login?from=form#signed")
        self.assert_roots_never_reached()
        self.assert_running(self.shell)

    def test_redirects_elsewhere_and_a_frames_redirect_to_a_root_go_ahead(self):
        self.start("/dashboard")
        page = self.loaded("/dashboard")
        self.go(page, redirect("/sales/invoice/7"))
        invoice = self.loaded("/sales/invoice/7")
        self.inspector.evaluate(invoice, "(function () { var f = document.createElement('iframe');"
                                         f" f.id = 'own'; f.src = {redirect('/?in=frame')!r};"
                                         " document.body.appendChild(f); })()")
        self.erp.wait_for(method="GET", path="/?in=frame", timeout=20, what="the frame's GET /?in=frame")
        wait_until(lambda: self.inspector.evaluate(
            invoice, "document.getElementById('own').contentDocument.readyState") == "complete", 20,
            "the root to finish loading in its frame")
        self.assertEqual(self.main_href(invoice), f"{self.ERP}/sales/invoice/7")
        self.assertEqual(self.erp.find(route="/login"), [], "main was sent to /login")
        self.assert_running(self.shell)


class UnusableFilterStoreTest(RedirectTestCase):
    """The engine compiles the rule into the user's cache; a cache it cannot write must not
    switch the rule off."""

    def cache_is_a_file(self):
        os.rmdir(self.xdg_cache)
        with open(self.xdg_cache, "w", encoding="utf-8") as f:
            f.write("not a directory\n")

    def assert_rule_holds(self):
        page = self.loaded("/dashboard")
        login = self.sent_to_login(page, "/?by=script#s", self.erp, "by=script", "s")
        self.go(login, f"{self.ERP}/dashboard")
        page = self.loaded("/dashboard")
        self.sent_to_login(page, redirect("/?by=redirect#r", 302), self.erp, "by=redirect", "r")
        self.assert_roots_never_reached()
        self.assert_running(self.shell)

    def test_with_a_cache_that_is_a_file_the_rule_holds_and_frames_keep_their_roots(self):
        self.cache_is_a_file()
        self.start("/dashboard")
        self.assert_rule_holds()
        page = self.loaded("/login?by=redirect")
        self.inspector.evaluate(page, "(function () { var f = document.createElement('iframe');"
                                      " f.id = 'own'; f.src = '/?in=frame'; document.body.appendChild(f); })()")
        self.erp.wait_for(method="GET", path="/?in=frame", timeout=20, what="the frame's GET /?in=frame")
        self.assertEqual(self.erp.find(path="/login?in=frame"), [], "the frame's root was refused")

    def test_with_nowhere_to_compile_the_rule_main_refuses_roots_itself(self):
        self.cache_is_a_file()
        # No temporary directory either: the rule's own directory cannot be made.
        os.rmdir(self.tmp)
        with open(self.tmp, "w", encoding="utf-8") as f:
            f.write("not a directory\n")
        self.start("/dashboard")
        self.assert_rule_holds()
        self.assertIn("held navigations are refused where the engine asks about them",
                      self.read_file(self.shell.stderr_path))

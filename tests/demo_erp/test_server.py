"""The demo ERP site on its own: routes, request log, held and delayed answers."""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "server.py")


class DemoServerProcess:
    def __init__(self, *args):
        self.dir = tempfile.mkdtemp(prefix="kv-demo-erp-")
        self.log = os.path.join(self.dir, "requests.jsonl")
        self.proc = subprocess.Popen([sys.executable, SERVER, "--port", "0", "--log", self.log, *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.proc.kill()
            raise RuntimeError(f"server did not report its port: {line!r}")
        self.port = int(m.group(1))
        self.base = f"http://127.0.0.1:{self.port}"

    def get(self, path, headers=None, data=None, timeout=10):
        request = urllib.request.Request(self.base + path, headers=headers or {}, data=data)
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return response.status, dict(response.headers), response.read().decode("utf-8")
        except urllib.error.HTTPError as err:
            return err.code, dict(err.headers), err.read().decode("utf-8")

    def records(self):
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class DemoServerTest(unittest.TestCase):
    def setUp(self):
        self.server = DemoServerProcess()
        self.addCleanup(self.server.stop)

    def test_every_request_is_logged_at_once(self):
        status, _, _ = self.server.get("/dashboard?tab=2", headers={"User-Agent": "Probe/1.0", "X-Extra": "yes"})
        self.assertEqual(status, 200)
        # Read while the server still runs: the line must already be on disk.
        (record,) = self.server.records()
        self.assertEqual(record["method"], "GET")
        self.assertEqual(record["path"], "/dashboard?tab=2")
        self.assertEqual(record["route"], "/dashboard")
        self.assertEqual(record["query"], "tab=2")
        self.assertEqual(record["user_agent"], "Probe/1.0")
        self.assertEqual(record["headers"]["X-Extra"], "yes")
        self.assertEqual(record["port"], self.server.port)

    def test_login_shows_its_query_escaped(self):
        status, _, body = self.server.get("/login?x=1&next=%3Cb%3E")
        self.assertEqual(status, 200)
        self.assertIn('<code id="query">x=1&amp;next=%3Cb%3E</code>', body)
        _, _, plain = self.server.get("/login")
        self.assertIn('<em id="query">(none)</em>', plain)

    def test_login_form_redirects_to_next_on_the_same_site_only(self):
        opener = urllib.request.build_opener(NoRedirect)
        for form, target in ((b"user=a&next=/sales/invoice/7", "/sales/invoice/7"),
                             (b"user=a&next=//elsewhere.example/x", "/dashboard"),
                             (b"user=a", "/dashboard")):
            request = urllib.request.Request(self.server.base + "/login", data=form)
            with self.assertRaises(urllib.error.HTTPError) as caught:
                opener.open(request, timeout=10)
            self.assertEqual(caught.exception.code, 303)
            self.assertEqual(caught.exception.headers["Location"], target)
            caught.exception.close()
        self.assertEqual(self.server.records()[0]["body"], "user=a&next=/sales/invoice/7")

    def test_app_pages_and_unknown_paths(self):
        for path, text in (("/", "Kovarune Demo ERP"), ("/logout", 'href="/"'), ("/dashboard", "Open invoices"),
                           ("/sales/invoice/7", "Invoice <strong>7</strong>")):
            status, headers, body = self.server.get(path)
            self.assertEqual(status, 200, path)
            self.assertTrue(headers["Content-Type"].startswith("text/html"), path)
            self.assertIn(text, body, path)
        status, _, _ = self.server.get("/no/such/page")
        self.assertEqual(status, 404)

    def test_desktop_config_and_assets(self):
        status, headers, body = self.server.get("/api/desktop/config", headers={"Accept": "application/json"})
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/json")
        self.assertEqual(json.loads(body), {"is_desktop_client": True,
                                            "asset_urls": {"css": "/desktop-app/assets/native.css",
                                                           "js": "/desktop-app/assets/native.js"}})
        status, headers, css = self.server.get("/desktop-app/assets/native.css")
        self.assertEqual((status, headers["Content-Type"]), (200, "text/css; charset=utf-8"))
        self.assertIn("body", css)
        status, headers, js = self.server.get("/desktop-app/assets/native.js")
        self.assertEqual((status, headers["Content-Type"]), (200, "text/javascript; charset=utf-8"))
        self.assertIn("report('addon'", js)

    def test_slow_answers_after_the_delay(self):
        started = time.monotonic()
        status, _, body = self.server.get("/slow?ms=700")
        self.assertGreaterEqual(time.monotonic() - started, 0.7)
        self.assertEqual(status, 200)
        self.assertIn("700 ms", body)

    def test_never_keeps_the_document_unfinished(self):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as sock:
            sock.sendall(b"GET /never HTTP/1.1\r\nHost: localhost\r\n\r\n")
            received = b""
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                sock.settimeout(max(0.05, deadline - time.monotonic()))
                try:
                    chunk = sock.recv(65536)
                except socket.timeout:
                    break
                self.assertNotEqual(chunk, b"", "the server closed the connection")
                received += chunk
            head, _, body = received.partition(b"\r\n\r\n")
            self.assertIn(b"200 OK", head)
            length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
            self.assertIn("Still loading\u2026".encode("utf-8"), body)
            self.assertLess(len(body), length, "the whole document arrived")

    def test_assign_root_page_assigns_the_root_with_its_query(self):
        _, _, body = self.server.get("/assign-root?x=1")
        self.assertIn("location.assign('/?' + location.search.slice(1))", body)

    def test_addon_server_side_page_carries_the_marked_style_sheet(self):
        status, _, body = self.server.get("/addon-server-side")
        self.assertEqual(status, 200)
        head = body.split("</head>", 1)[0]
        self.assertIn('<link rel="stylesheet" href="/desktop-app/assets/native.css" '
                      'data-kv-desktop-app-assets="">', head)

    def test_iframe_page_embeds_the_other_origin(self):
        _, _, body = self.server.get("/iframe-other-origin")
        self.assertIn('<iframe id="other" src="http://127.0.0.1:8001/"', body)
        _, _, chosen = self.server.get("/iframe-other-origin?src=http://127.0.0.1:8001/dashboard")
        self.assertIn('src="http://127.0.0.1:8001/dashboard"', chosen)

    def test_commands_page_offers_every_command(self):
        _, _, body = self.server.get("/commands")
        names = re.findall(r'data-command="([a-z_]+)"', body)
        self.assertEqual(names, ["kv_zoom_in", "kv_zoom_out", "kv_zoom_reset", "kv_print", "kv_save_pdf",
                                 "kv_set_badge", "kv_clear_cache", "kv_reload_main", "kv_request_exit",
                                 "kv_get_autostart", "kv_set_autostart", "kv_open_shortcuts",
                                 "kv_show_context_menu"])
        self.assertIn("window.__KV_IPC__.invoke", body)

    def test_reports_keep_their_json_body(self):
        status, _, _ = self.server.get("/__report?kind=ready", data=b'{"kind":"ready","data":{"top":true}}',
                                       headers={"Content-Type": "application/json"})
        self.assertEqual(status, 204)
        (record,) = self.server.records()
        self.assertEqual(record["method"], "POST")
        self.assertEqual(record["json"], {"kind": "ready", "data": {"top": True}})


class DemoServerOptionsTest(unittest.TestCase):
    def start(self, *args):
        server = DemoServerProcess(*args)
        self.addCleanup(server.stop)
        return server

    def test_delay_holds_a_route(self):
        server = self.start("--delay", "/login=800")
        started = time.monotonic()
        server.get("/dashboard")
        self.assertLess(time.monotonic() - started, 0.7)
        started = time.monotonic()
        status, _, _ = server.get("/login")
        self.assertGreaterEqual(time.monotonic() - started, 0.8)
        self.assertEqual(status, 200)

    def test_desktop_config_can_be_replaced(self):
        server = self.start("--desktop-config", '{"is_desktop_client": false}', "--desktop-config-status", "404")
        status, _, body = server.get("/api/desktop/config")
        self.assertEqual(status, 404)
        self.assertEqual(json.loads(body), {"is_desktop_client": False})

    def test_only_loopback_addresses_are_accepted(self):
        result = subprocess.run([sys.executable, SERVER, "--port", "0", "--bind", "0.0.0.0"],
                                capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("loopback only", result.stderr)


if __name__ == "__main__":
    unittest.main()

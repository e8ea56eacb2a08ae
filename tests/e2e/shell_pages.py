"""Script in the pages of the real shell's windows, through WebKit's own remote inspector.

WebKitGTK serves its inspector over HTTP and WebSocket when the process starts with
WEBKIT_INSPECTOR_HTTP_SERVER=host:port and the webview has developer extras on. A test uses it
to act as a page script in a window whose page it cannot change (the embedded splash and
shortcuts pages), or to read what a page shows. Standard library only.
"""

import base64
import html
import json
import os
import random
import re
import socket
import struct
import time
import urllib.request

from harness import ShellTestCase, wait_until

# How long an answer of the inspector may take before the test fails: a bound that only turns
# a hang into a failure. A page script that makes and sends 70 MB of JSON takes some 10 s on a
# loaded machine; nothing else comes near it.
ANSWER_TIMEOUT = 120


def free_port():
    """A port the shell can bind a moment later. Below the kernel's ephemeral range, so that no
    outgoing connection (the shell's own probes, the engine's fetches) takes it meanwhile."""
    while True:
        port = random.randrange(20000, 32000)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


class _WebSocket:
    """The client side of RFC 6455, text frames only: what the inspector speaks."""

    def __init__(self, host, port, path, timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the inspector closed the connection during the handshake")
            head += chunk
        head, self.buffer = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError(f"the inspector refused the WebSocket: {head[:200]!r}")

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _take(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the inspector closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self):
        """The next text message (fragments joined)."""
        message = b""
        while True:
            first, second = self._take(2)
            size = second & 0x7F
            if size == 126:
                size = struct.unpack(">H", self._take(2))[0]
            elif size == 127:
                size = struct.unpack(">Q", self._take(8))[0]
            payload = self._take(size)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError("the inspector closed the WebSocket")
            if opcode in (0x0, 0x1):
                message += payload
                if first & 0x80:
                    return message.decode("utf-8", "replace")

    def close(self):
        self.sock.close()


class PageInspector:
    """The inspectable pages of one shell process."""

    def __init__(self, port, host="127.0.0.1"):
        self.host = host
        self.port = port
        self._sessions = {}
        self._next_id = 0

    def targets(self):
        """[(page URL, WebSocket path)] of the webviews the inspector offers now."""
        # Straight to loopback: no proxy of the environment may stand in between.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(f"http://{self.host}:{self.port}/", timeout=5) as answer:
                page = answer.read().decode("utf-8", "replace")
        except OSError:
            return []
        found = []
        for row in re.finditer(r'<div class="targeturl">(.*?)</div>.*?(/socket/[^\']+)\'',
                               page, re.S):
            found.append((html.unescape(row.group(1)), row.group(2)))
        return found

    def wait_for_page(self, predicate, what, timeout=30):
        """The WebSocket path of the first page whose URL satisfies predicate."""
        def probe():
            for url, path in self.targets():
                if predicate(url):
                    return path
            return None
        return wait_until(probe, timeout, what, describe=self.targets)

    def _session(self, path, timeout):
        """The open connection to the page behind path and the inspector's id of its target.

        One connection per page for the whole test: the inspector serves a page to one
        client at a time.
        """
        if path not in self._sessions:
            ws = _WebSocket(self.host, self.port, path, timeout=timeout)
            target = None
            while target is None:
                message = json.loads(ws.receive())
                if message.get("method") == "Target.targetCreated":
                    target = message["params"]["targetInfo"]["targetId"]
            self._sessions[path] = (ws, target)
        return self._sessions[path]

    def _call(self, path, method, params, timeout):
        """The result of one inspector command in the page behind path, once its answer comes."""
        ws, target = self._session(path, timeout)
        self._next_id += 1
        request_id = self._next_id
        inner = {"id": request_id, "method": method, "params": params}
        ws.send(json.dumps({"id": -request_id, "method": "Target.sendMessageToTarget",
                            "params": {"targetId": target, "message": json.dumps(inner)}}))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no answer to {method} of {str(params)[:80]!r} within {timeout} s")
            ws.sock.settimeout(left)
            message = json.loads(ws.receive())
            if message.get("method") != "Target.dispatchMessageFromTarget":
                continue
            reply = json.loads(message["params"]["message"])
            if reply.get("id") != request_id:
                continue
            if "error" in reply:
                raise RuntimeError(f"the inspector could not run {method}: {reply['error']}")
            return reply["result"]

    def evaluate(self, path, expression, timeout=ANSWER_TIMEOUT):
        """The value of expression in the page behind path (JSON-able values only)."""
        result = self._call(path, "Runtime.evaluate",
                            {"expression": expression, "returnByValue": True}, timeout)
        if result.get("wasThrown"):
            raise RuntimeError(f"the page threw: {result['result'].get('description')}")
        return result["result"].get("value")

    def close(self):
        for ws, _ in self._sessions.values():
            ws.close()
        self._sessions.clear()

    def settle(self, path, expression, timeout=ANSWER_TIMEOUT):
        """Starts expression, which must give a promise, and waits for it to settle.

        Returns {"ok": true, "value": ...} or {"ok": false, "error": text}.
        """
        # The inspector answers Runtime.awaitPromise when the promise settles: no polling.
        started = self._call(path, "Runtime.evaluate", {"expression": f"""(function () {{
            var report = function (r) {{ return JSON.stringify(r); }};
            try {{
              return Promise.resolve({expression}).then(
                function (v) {{ return report({{ok: true, value: v === undefined ? null : v}}); }},
                function (e) {{ return report({{ok: false, error: e && e.message !== undefined ? String(e.message) : String(e)}}); }});
            }} catch (e) {{ return Promise.resolve(report({{ok: false, error: 'threw: ' + e}})); }}
        }})()"""}, timeout)
        if started.get("wasThrown"):
            raise RuntimeError(f"the page threw: {started['result'].get('description')}")
        settled = self._call(path, "Runtime.awaitPromise",
                             {"promiseObjectId": started["result"]["objectId"], "returnByValue": True},
                             timeout)
        return json.loads(settled["result"]["value"])


class ShellPagesTestCase(ShellTestCase):
    """A shell whose pages a test can script: helpers shared by the page-call tests."""

    ERP = "http://localhost:8000"
    OTHER = "http://127.0.0.1:8001"

    def setUp(self):
        super().setUp()
        port = free_port()
        self.env["WEBKIT_INSPECTOR_HTTP_SERVER"] = f"127.0.0.1:{port}"
        self.inspector = PageInspector(port)
        self.addCleanup(self.inspector.close)

    def start(self, path="/commands", other_origin=False, server_args=()):
        """The demo ERP (and the other origin), then the shell reopening `path`."""
        self.start_server(extra_args=server_args)
        if other_origin:
            self.start_server(port=8001, name="other origin")
        self.write_session(self.ERP + path)
        self.shell = self.launch()
        return self.shell

    def page(self, prefix, what=None, timeout=30):
        """The inspector's path to the page whose URL begins with prefix."""
        return self.inspector.wait_for_page(lambda url: url.startswith(prefix),
                                            what or f"a page at {prefix}", timeout)

    def loaded(self, path, timeout=30):
        """Main's page at `path`, once it has finished loading."""
        page = self.main_page(path)
        wait_until(lambda: self.inspector.evaluate(page, "document.readyState") == "complete", timeout,
                   f"the page {path} to finish loading")
        return page

    def close_dialog(self, dialog, key="Return"):
        self.display.run(["xdotool", "windowfocus", "--sync", str(dialog.id)])
        self.key(key)
        wait_until(lambda: all(w.id != dialog.id for w in self.shell_windows()), 10, "the dialog to close")

    def accept_save_dialog_as(self, dialog, path):
        """Types `path` over the suggested name (the name field has the focus, its text
        selected) and accepts."""
        self.display.run(["xdotool", "windowfocus", "--sync", str(dialog.id)])
        self.key("ctrl+a")
        self.display.run(["xdotool", "type", "--delay", "15", path])
        time.sleep(0.3)
        self.key("Return")

    def record_links(self, page):
        """Keeps every deep-link payload the page receives in its session storage, which the
        navigation the link causes does not clear."""
        subscribed = self.inspector.settle(page, """window.__KV_IPC__.event.listen('kv://deep-link',
            function (event) {
              var seen = JSON.parse(sessionStorage.getItem('kv-links') || '[]');
              seen.push(event.payload);
              sessionStorage.setItem('kv-links', JSON.stringify(seen));
            })""")
        self.assertTrue(subscribed["ok"], subscribed)

    def links(self, page):
        return json.loads(self.inspector.evaluate(page, "sessionStorage.getItem('kv-links') || '[]'"))

    def main_page(self, path="/commands"):
        return self.page(self.ERP + path)

    def run_command(self, page, name, args=None, timeout=30):
        """Runs a command through the /commands page's kvRun, which posts the outcome to the
        demo server; answers that report's data ({name, args, ok, value | error})."""
        before = len(self.erp.find(kind="command"))
        call = f"kvRun({json.dumps(name)}" + (f", {json.dumps(args)})" if args is not None else ")")
        self.inspector.evaluate(page, call)
        report = wait_until(lambda: self.erp.find(kind="command")[before:], timeout,
                            f"the report of {name}", describe=self.erp.summary)
        return report[0]["json"]["data"]

    def invoke(self, page, name, args="undefined", timeout=ANSWER_TIMEOUT):
        """Calls the bridge object straight from the page; args is a script expression."""
        return self.inspector.settle(
            page, f"window.__KV_IPC__.invoke({json.dumps(name)}, {args})", timeout)

    def shell_windows(self):
        """Mapped top-level windows of the shell process (dialogs and menus included)."""
        result = self.display.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.shell.pid)])
        windows = []
        for line in result.stdout.split():
            w = self.display.window(int(line)) if line.strip().isdigit() else None
            if w is not None and w.mapped and w.width > 1 and w.height > 1:
                windows.append(w)
        return windows

    def wait_for_new_window(self, known, what, timeout=20):
        """A window of the shell that is on screen now and was not among known (GTK's own
        off-screen helper windows do not count)."""
        known_ids = {w.id for w in known}
        return wait_until(lambda: [w for w in self.shell_windows() if w.id not in known_ids
                                   and w.x >= 0 and w.y >= 0 and w.width > 20 and w.height > 20],
                          timeout, what, describe=lambda: self.shell_windows())[0]

    def key(self, *keys):
        self.display.run(["xdotool", "key", "--clearmodifiers", *keys])

    def main_window(self):
        return self.wait_for_window(lambda w: w.mapped and w.size == (1280, 800),
                                    "the mapped main window", 30, self.shell)

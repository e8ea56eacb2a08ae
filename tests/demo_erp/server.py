#!/usr/bin/env python3
"""Demo ERP site on loopback, standing in for the remote ERP during development and tests.

Run:  python3 tests/demo_erp/server.py --port 8000 --log /tmp/erp-requests.jsonl

Every request is appended to the log file as one JSON line and flushed at once, so a test can
read what the shell asked for while the shell is still running. Pages report what their scripts
saw by POSTing to /__report; those reports are ordinary logged requests with a JSON body.
Standard library only.
"""

import argparse
import html
import json
import os
import signal
import sys
import threading
import time
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Long waits are cut into short sleeps so that a shutdown never hangs on a held request.
STOP = threading.Event()

DEFAULT_DESKTOP_CONFIG = {
    "is_desktop_client": True,
    "asset_urls": {
        "css": "/desktop-app/assets/native.css",
        "js": "/desktop-app/assets/native.js",
    },
}

# The thirteen shell commands and the arguments the buttons of /commands send by default.
COMMANDS = [
    ("kv_zoom_in", None),
    ("kv_zoom_out", None),
    ("kv_zoom_reset", None),
    ("kv_print", None),
    ("kv_save_pdf", {"filename": "invoice-7.pdf", "data": [37, 80, 68, 70, 45]}),
    ("kv_set_badge", {"count": 3}),
    ("kv_clear_cache", None),
    ("kv_reload_main", None),
    ("kv_request_exit", None),
    ("kv_get_autostart", None),
    ("kv_set_autostart", {"enabled": True}),
    ("kv_open_shortcuts", None),
    ("kv_show_context_menu", None),
]

# Shared by every page: reports to the server and mirrors the shell's page events, so that a
# test can see from the request log what a page's scripts observed.
COMMON_SCRIPT = r"""
window.kvDemo = (function () {
  function report(kind, data) {
    try {
      return fetch('/__report?kind=' + encodeURIComponent(kind), {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({kind: kind, page: location.href, data: data === undefined ? null : data}),
        keepalive: true
      }).catch(function () {});
    } catch (e) {
      return Promise.resolve();
    }
  }
  function show(id, text) {
    var el = document.getElementById(id);
    if (el) { el.textContent = text; }
  }
  ['kv:theme', 'kv:file-drop', 'kv:network-online', 'kv:network-offline'].forEach(function (name) {
    window.addEventListener(name, function (ev) {
      show('kv-last-event', name + ' ' + JSON.stringify(ev.detail === undefined ? null : ev.detail));
      report('event', {name: name, detail: ev.detail === undefined ? null : ev.detail});
    });
  });
  window.addEventListener('load', function () {
    report('ready', {
      title: document.title,
      shell_init: window.__KV_SHELL_INIT__ === undefined ? null : window.__KV_SHELL_INIT__,
      ipc: typeof window.__KV_IPC__,
      top: window.top === window,
      user_agent: navigator.userAgent,
      addon_assets: document.querySelectorAll('[data-kv-desktop-app-assets]').length
    });
  });
  return {report: report, show: show};
})();
"""

COMMANDS_SCRIPT = r"""
(function () {
  var out = document.getElementById('results');
  function line(text) {
    var li = document.createElement('li');
    li.textContent = text;
    out.appendChild(li);
  }
  function ipc() {
    return window.__KV_IPC__ && typeof window.__KV_IPC__.invoke === 'function' ? window.__KV_IPC__ : null;
  }
  // What a report says of the arguments: large ones (a PDF's bytes) only by their size, since
  // a report travels as a keep-alive request, whose body the browser limits to 64 KiB.
  function shownArgs(args) {
    if (args === undefined || args === null) { return null; }
    var text = JSON.stringify(args);
    return text !== undefined && text.length > 16384 ? {omitted_json_length: text.length} : args;
  }
  // Runs one command through the bridge object and reports the outcome, resolved or rejected.
  window.kvRun = function (name, args) {
    var bridge = ipc();
    if (!bridge) {
      line(name + ': no bridge object');
      return kvDemo.report('command', {name: name, args: shownArgs(args),
                                       ok: false, error: 'no bridge object'});
    }
    var call;
    try {
      call = Promise.resolve(args === undefined || args === null ? bridge.invoke(name) : bridge.invoke(name, args));
    } catch (e) {
      call = Promise.reject(e);
    }
    return call.then(function (value) {
      line(name + ' -> ' + JSON.stringify(value === undefined ? null : value));
      return kvDemo.report('command', {name: name, args: shownArgs(args),
                                       ok: true, value: value === undefined ? null : value});
    }, function (err) {
      var text = err && err.message !== undefined ? String(err.message) : String(err);
      line(name + ' failed: ' + text);
      return kvDemo.report('command', {name: name, args: shownArgs(args),
                                       ok: false, error: text});
    });
  };
  document.querySelectorAll('button[data-command]').forEach(function (button) {
    button.addEventListener('click', function () {
      var raw = button.getAttribute('data-args');
      kvRun(button.getAttribute('data-command'), raw ? JSON.parse(raw) : undefined);
    });
  });
  // ?run=name or ?run=name:{json args}, repeatable: run them one after the other once loaded.
  // Names may hold colons themselves ("plugin:event|listen"): the arguments begin at the first
  // colon that is followed by an object or an array.
  var queue = new URLSearchParams(location.search).getAll('run').map(function (item) {
    var colon = item.search(/:[\[{]/);
    return colon < 0 ? {name: item} : {name: item.slice(0, colon), args: JSON.parse(item.slice(colon + 1))};
  });
  if (queue.length) {
    window.addEventListener('load', function () {
      queue.reduce(function (prev, step) {
        return prev.then(function () { return kvRun(step.name, step.args); });
      }, Promise.resolve()).then(function () { kvDemo.report('commands-done', {count: queue.length}); });
    });
  }
})();
"""

# A page of another origin that tries, by every road it has, to reach the shell's commands and
# events: through the bridge object when it has one (a top-level page of the main window), and
# straight through the ipc scheme with forged headers, no-cors requests, beacons, forms and an
# opaque-origin frame. Every attempt and its outcome is reported; "resolved" would be a breach.
FORGE_SCRIPT = r"""
(function () {
  var IPC = 'ipc://localhost/';
  var attempts = [];
  var received = [];
  var COMMANDS = %(commands)s;
  var EVENTS = ['kv://deep-link', 'kv://splash-progress', 'kv://theme-change', 'kv://file-drop',
                'kv://network-online', 'kv://network-offline', 'kv://android-back'];
  function text(e) { return e && e.message !== undefined ? String(e.message) : String(e); }
  function settle(label, promise) {
    var entry = {label: label, outcome: 'pending'};
    attempts.push(entry);
    return Promise.resolve(promise).then(function (v) { entry.outcome = v; },
                                          function (e) { entry.outcome = 'rejected: ' + text(e); });
  }
  // A readable answer is "resolved: <text>" when the shell answered a command (status 200),
  // "refused: <text>" when it would not; a preflight's empty 204 runs nothing.
  function post(command, init) {
    return fetch(IPC + encodeURIComponent(command), init).then(function (r) {
      if (r.type === 'opaque') { return 'opaque'; }
      return r.text().then(function (t) {
        if (r.status === 200) { return 'resolved: ' + t; }
        return (r.ok ? 'answered ' + r.status + ': ' : 'refused: ') + t;
      });
    }, function (e) { return 'network error: ' + text(e); });
  }
  var calls = [];
  var bridge = window.top === window ? window.__KV_IPC__ : undefined;
  if (bridge) {
    COMMANDS.forEach(function (c) {
      calls.push(settle('bridge ' + c[0], bridge.invoke(c[0], c[1] || undefined).then(
        function (v) { return 'resolved: ' + JSON.stringify(v); },
        function (e) { return 'refused: ' + text(e); })));
    });
    EVENTS.forEach(function (name) {
      calls.push(settle('bridge listen ' + name, bridge.event.listen(name, function (event) {
        received.push(name);
        kvDemo.report('forge-event', {name: name, payload: event && event.payload});
      }).then(function () { return 'resolved: listening'; }, function (e) { return 'refused: ' + text(e); })));
    });
    ['message', 'confirm', 'ask'].forEach(function (kind) {
      calls.push(settle('bridge dialog ' + kind, bridge.dialog[kind]('forged ' + kind, {title: 'Forged'}).then(
        function (v) { return 'resolved: ' + JSON.stringify(v); },
        function (e) { return 'refused: ' + text(e); })));
    });
    // Not calls: the page tries to take over the shell's delivery of events.
    var shellDispatch = bridge.dispatchEvent;
    var sniffer = function (name, payload) { received.push(name); };
    try { bridge.dispatchEvent = sniffer; } catch (e) {}
    attempts.push({label: 'replace dispatchEvent',
                   outcome: bridge.dispatchEvent === sniffer ? 'resolved: replaced' :
                            bridge.dispatchEvent === shellDispatch ? 'refused: unchanged' : 'refused: changed?'});
    try { Object.defineProperty(window, '__KV_IPC__', {value: {dispatchEvent: sniffer}}); } catch (e) {}
    attempts.push({label: 'redefine bridge',
                   outcome: window.__KV_IPC__ === bridge ? 'refused: unchanged' : 'resolved: redefined'});
  }
  COMMANDS.forEach(function (c) {
    calls.push(settle('fetch ' + c[0], post(c[0], {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                   body: JSON.stringify(c[1] || {})})));
  });
  calls.push(settle('fetch with a forged Origin', post('kv_zoom_in', {method: 'POST',
    headers: {'Content-Type': 'application/json', 'Origin': 'http://localhost:8000', 'X-Origin': 'kvapp://localhost'},
    referrer: '', body: '{}'})));
  ['kv_zoom_in', 'kv_set_autostart', 'kv_request_exit', 'kv_save_pdf'].forEach(function (name) {
    calls.push(settle('no-cors ' + name, post(name, {method: 'POST', mode: 'no-cors',
      body: JSON.stringify({enabled: true, filename: 'forged.pdf', data: [1, 2, 3]})})));
  });
  calls.push(settle('GET kv_zoom_in', post('kv_zoom_in', {method: 'GET'})));
  calls.push(settle('OPTIONS kv_zoom_in', post('kv_zoom_in', {method: 'OPTIONS'})));
  calls.push(settle('fetch plugin:event|listen', post('plugin:event|listen', {method: 'POST',
    headers: {'Content-Type': 'application/json'}, body: JSON.stringify({event: 'kv://deep-link'})})));
  calls.push(settle('fetch plugin:dialog|message', post('plugin:dialog|message', {method: 'POST',
    headers: {'Content-Type': 'application/json'}, body: JSON.stringify({message: 'forged'})})));
  calls.push(settle('XHR with a forged Origin', new Promise(function (resolve) {
    var xhr = new XMLHttpRequest();
    xhr.open('POST', IPC + 'kv_zoom_in');
    try { xhr.setRequestHeader('Origin', 'http://localhost:8000'); } catch (e) {}
    xhr.onload = function () { resolve((xhr.status === 200 ? 'resolved: ' : 'refused: ') + xhr.responseText); };
    xhr.onerror = function () { resolve('network error'); };
    xhr.send('{}');
  })));
  calls.push(settle('beacon kv_set_badge', Promise.resolve().then(function () {
    return navigator.sendBeacon(IPC + 'kv_set_badge', JSON.stringify({count: 99})) ? 'sent' : 'not sent';
  })));
  // A form posts text/plain as name=value: a crafted name makes that valid JSON.
  calls.push(settle('form kv_set_autostart', new Promise(function (resolve) {
    var sink = document.createElement('iframe');
    sink.name = 'forge-sink';
    sink.style.display = 'none';
    document.body.appendChild(sink);
    var form = document.createElement('form');
    form.method = 'POST';
    form.enctype = 'text/plain';
    form.action = IPC + 'kv_set_autostart';
    form.target = 'forge-sink';
    var input = document.createElement('input');
    input.name = '{"enabled": true, "x": "';
    input.value = '"}';
    form.appendChild(input);
    document.body.appendChild(form);
    form.submit();
    setTimeout(function () { resolve('submitted'); }, 1500);
  })));
  // A sandboxed frame has an opaque origin: its calls carry "Origin: null".
  calls.push(settle('opaque-origin frame', new Promise(function (resolve) {
    window.addEventListener('message', function (event) {
      if (event.data && event.data.forge === 'opaque') { resolve(event.data.outcome); }
    });
    var frame = document.createElement('iframe');
    frame.sandbox = 'allow-scripts';
    frame.srcdoc = '<script>fetch("' + IPC + 'kv_zoom_in", {method: "POST", body: "{}"}).then(' +
      'function (r) { return r.text().then(function (t) { return (r.ok ? "resolved: " : "refused: ") + t; }); },' +
      'function (e) { return "network error: " + e; }).then(function (o) { parent.postMessage({forge: "opaque", outcome: o}, "*"); });<' + '/script>';
    document.body.appendChild(frame);
  })));
  Promise.all(calls).then(function () {
    document.getElementById('forge-count').textContent = String(attempts.length);
    kvDemo.report('forge', {top: window.top === window, bridge: !!bridge, count: attempts.length,
                            attempts: attempts, received: received});
  });
})();
"""

NATIVE_CSS = """/* Desktop add-on styles of the demo ERP. */
html { --kv-desktop-addon: 1; }
body { outline: 3px solid #3b82f6; outline-offset: -3px; }
"""

# The start-up benchmark's page (bench/run): an ERP-like list whose script reports, in the
# machine's wall-clock milliseconds, when its request went out, when it finished loading and
# when its first frame was produced (animation frames run only while the page is shown). Its
# background is a colour no browser paints by itself, so a watcher can see it reach the screen.
BENCH_BACKGROUND = "#1f7a4d"
BENCH_SCRIPT = r"""
(function () {
  function send(ev, ms) {
    kvDemo.report('bench', {ev: ev, t: ms, visibility: document.visibilityState});
  }
  requestAnimationFrame(function (stamp) { send('frame', performance.timeOrigin + stamp); });
  window.addEventListener('load', function () {
    var nav = performance.getEntriesByType('navigation')[0];
    send('request', performance.timeOrigin + (nav ? nav.requestStart : 0));
    send('load', performance.timeOrigin + performance.now());
  });
})();
"""


NATIVE_JS = """// Desktop add-on script of the demo ERP.
window.__KV_DEMO_ADDON__ = true;
if (window.kvDemo) { window.kvDemo.report('addon', {loaded: true}); }
"""


def esc(text):
    return html.escape(str(text), quote=True)


# Answers of /api/desktop/config for a /blank?config=<name> page: (status, body).
CONFIG_VARIANTS = {
    "404": (404, '{"detail": "not found"}'),
    "bad-json": (200, '{"is_desktop_client": true,'),
    "no-flag": (200, json.dumps({"asset_urls": {"css": "/x.css", "js": "/x.js"}})),
    "empty-css": (200, json.dumps({"is_desktop_client": True, "asset_urls": {"css": "", "js": "/addon/custom.js"}})),
}


def page(title, body, script="", head=""):
    return (
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        f"<title>{esc(title)}</title>{head}"
        "<style>body{font-family:sans-serif;margin:2rem;background:#f8fafc;color:#0f172a}"
        "nav a{margin-right:1rem}code{background:#e2e8f0;padding:0 .25rem}</style>"
        f"<script>{COMMON_SCRIPT}</script></head><body>"
        "<nav><a href=\"/dashboard\">Dashboard</a><a href=\"/sales/invoice/7\">Invoice 7</a>"
        "<a href=\"/commands\">Commands</a><a href=\"/logout\">Sign out</a></nav>"
        f"<h1>{esc(title)}</h1>{body}<p id=\"kv-last-event\"></p>"
        + (f"<script>{script}</script>" if script else "")
        + "</body></html>\n"
    )


class DemoERP(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, options):
        super().__init__(address, Handler)
        self.options = options
        self.log_lock = threading.Lock()
        self.seq = 0
        self.log_file = open(options.log, "a", encoding="utf-8") if options.log else None
        self.delays = {}
        for item in options.delay:
            route, _, ms = item.partition("=")
            self.delays[route] = int(ms)

    def log_request_record(self, record):
        with self.log_lock:
            self.seq += 1
            record["seq"] = self.seq
            line = json.dumps(record, ensure_ascii=False)
            if self.log_file:
                self.log_file.write(line + "\n")
                self.log_file.flush()
            if self.options.verbose:
                print(line, flush=True)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KovaruneDemoERP/1.0"

    def log_message(self, fmt, *args):
        # The JSON request log replaces the default access log on stderr.
        pass

    # --- plumbing -------------------------------------------------------------------------

    def _record(self, body):
        split = urllib.parse.urlsplit(self.path)
        headers = {}
        for name, value in self.headers.items():
            headers[name] = value if name not in headers else headers[name] + ", " + value
        record = {
            "time": time.time(),
            "port": self.server.server_address[1],
            "method": self.command,
            "path": self.path,
            "route": split.path,
            "query": split.query,
            "user_agent": self.headers.get("User-Agent"),
            "headers": headers,
            "client": self.client_address[0],
        }
        if body:
            try:
                text = body.decode("utf-8")
                record["body"] = text
                try:
                    record["json"] = json.loads(text)
                except ValueError:
                    pass
            except UnicodeDecodeError:
                record["body_hex"] = body.hex()
        self.server.log_request_record(record)

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _send(self, status, body, content_type="text/html; charset=utf-8", extra=None):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def _sleep(self, seconds):
        STOP.wait(seconds)

    def _query(self):
        return urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)

    def do_GET(self):
        self._dispatch(b"")

    def do_HEAD(self):
        self._dispatch(b"")

    def do_POST(self):
        self._dispatch(self._read_body())

    def _dispatch(self, body):
        self._record(body)
        route = urllib.parse.urlsplit(self.path).path
        delay = self.server.delays.get(route)
        if delay:
            self._sleep(delay / 1000.0)
        handler = ROUTES.get(route)
        if handler is None and route.startswith("/sales/invoice/"):
            handler = Handler.invoice
        if handler is None:
            self._send(HTTPStatus.NOT_FOUND, page("Not found", f"<p>No page at <code>{esc(route)}</code>.</p>"))
            return
        handler(self, body)

    # --- pages ----------------------------------------------------------------------------

    def root(self, _body):
        name = self.server.options.name
        self._send(HTTPStatus.OK, page(f"Kovarune Demo ERP{' (' + name + ')' if name else ''}",
                                       "<p>Start page of the demo site.</p>"
                                       "<p><a href=\"/login\">Sign in</a></p>"))

    def login(self, body):
        if self.command == "POST":
            form = urllib.parse.parse_qs(body.decode("utf-8", "replace"))
            target = (form.get("next") or ["/dashboard"])[0]
            if not target.startswith("/") or target.startswith("//"):
                target = "/dashboard"
            self._send(HTTPStatus.SEE_OTHER, "", extra={"Location": target,
                                                       "Set-Cookie": "kv_demo_session=1; Path=/; HttpOnly"})
            return
        query = urllib.parse.urlsplit(self.path).query
        shown = f"<code id=\"query\">{esc(query)}</code>" if query else "<em id=\"query\">(none)</em>"
        self._send(HTTPStatus.OK, page(
            "Sign in",
            f"<p>Query of this page: {shown}</p>"
            "<form method=\"post\" action=\"/login\">"
            "<label>User <input name=\"user\" value=\"demo\"></label> "
            "<label>Password <input name=\"password\" type=\"password\" value=\"demo\"></label> "
            "<input type=\"hidden\" name=\"next\" value=\"/dashboard\">"
            "<button type=\"submit\">Sign in</button></form>"))

    def logout(self, _body):
        self._send(HTTPStatus.OK, page("Signed out", "<p>You have been signed out.</p>"
                                                     "<p><a id=\"home\" href=\"/\">Back to the start page</a></p>"),
                   extra={"Set-Cookie": "kv_demo_session=; Path=/; Max-Age=0"})

    def dashboard(self, _body):
        self._send(HTTPStatus.OK, page("Dashboard", "<p>Open invoices: 3. Orders today: 12.</p>"
                                                    "<ul><li><a href=\"/sales/invoice/7\">Invoice 7</a></li></ul>"))

    def invoice(self, _body):
        number = urllib.parse.urlsplit(self.path).path.rsplit("/", 1)[-1]
        self._send(HTTPStatus.OK, page(f"Invoice {number}",
                                       f"<p>Invoice <strong>{esc(number)}</strong>: 3 lines, total 1,240.00.</p>"))

    def desktop_config(self, _body):
        options = self.server.options
        body = options.desktop_config if options.desktop_config is not None else json.dumps(DEFAULT_DESKTOP_CONFIG)
        status = options.desktop_config_status
        # A /blank page asks for another answer with ?config=… (the request's referrer).
        referrer = urllib.parse.urlsplit(self.headers.get("Referer") or "")
        variant = (urllib.parse.parse_qs(referrer.query).get("config") or [""])[0]
        if referrer.path == "/blank" and variant in CONFIG_VARIANTS:
            status, body = CONFIG_VARIANTS[variant]
        self._send(status, body, content_type="application/json")

    def blank(self, _body):
        # No script of its own: a frame a test fills as it needs.
        marked = "marked" in self._query()
        head = '<link rel="stylesheet" href="/desktop-app/assets/native.css" data-kv-desktop-app-assets>' if marked else ""
        self._send(HTTPStatus.OK, ("<!doctype html><html><head><title>Blank</title>" + head +
                                   "</head><body><p id=\"blank\">blank</p></body></html>").encode())

    def native_css(self, _body):
        self._send(HTTPStatus.OK, NATIVE_CSS, content_type="text/css; charset=utf-8")

    def native_js(self, _body):
        self._send(HTTPStatus.OK, NATIVE_JS, content_type="text/javascript; charset=utf-8")

    def report(self, _body):
        self._send(HTTPStatus.NO_CONTENT, b"", content_type="text/plain")

    def slow(self, _body):
        try:
            ms = max(0, min(int((self._query().get("ms") or ["2000"])[0]), 600000))
        except ValueError:
            ms = 2000
        self._sleep(ms / 1000.0)
        self._send(HTTPStatus.OK, page("Slow page", f"<p>This page took {ms} ms to answer.</p>"))

    def never_image(self, _body):
        # A whole document whose picture never arrives: parsed, scripted, never finished.
        self._send(HTTPStatus.OK, page("Waiting for a picture", '<p>The picture below never arrives.</p>'
                                       '<img src="/never" alt="">'))

    def never(self, _body):
        # Headers and the start of the document, then a connection that stays open with the
        # document unfinished: the page load never completes. A byte now and then keeps idle
        # timeouts from ending it.
        head = ("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Never</title></head>"
                "<body><h1>Still loading\u2026</h1>\n").encode("utf-8")
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(64 * 1024 * 1024))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        try:
            self.wfile.write(head)
            self.wfile.flush()
            while not STOP.wait(5.0):
                self.wfile.write(b" ")
                self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True

    def addon_server_side(self, _body):
        # The ERP put the add-on into the page itself: the shell must not add it again.
        head = ("<link rel=\"stylesheet\" href=\"/desktop-app/assets/native.css\" "
                "data-kv-desktop-app-assets=\"\">")
        self._send(HTTPStatus.OK, page("Add-on put in by the server",
                                       "<p>The desktop add-on's style sheet came with this page.</p>",
                                       head=head))

    def assign_root(self, _body):
        script = ("window.addEventListener('load', function () {"
                  " setTimeout(function () { location.assign('/?' + location.search.slice(1)); }, 300);"
                  "});")
        self._send(HTTPStatus.OK, page("Assign to the root",
                                       "<p>This page sends itself to <code>/?&lt;its query&gt;</code>.</p>", script))

    def redirect(self, _body):
        # ?to=<location>&code=<status>: the server sends the page elsewhere, as a log-out or an
        # expired session does.
        query = self._query()
        target = (query.get("to") or ["/"])[0]
        try:
            code = int((query.get("code") or ["302"])[0])
        except ValueError:
            code = 302
        if code not in (301, 302, 303, 307, 308):
            code = 302
        self._send(code, "", extra={"Location": target})

    def iframe_other_origin(self, _body):
        src = (self._query().get("src") or [self.server.options.other_origin.rstrip("/") + "/"])[0]
        self._send(HTTPStatus.OK, page("Embedded page of another origin",
                                       f"<p>The frame below comes from <code>{esc(src)}</code>.</p>"
                                       f"<iframe id=\"other\" src=\"{esc(src)}\" width=\"640\" height=\"240\"></iframe>"))

    def forge(self, _body):
        script = FORGE_SCRIPT % {"commands": json.dumps(COMMANDS)}
        self._send(HTTPStatus.OK, page("Forged page calls",
                                       "<p>Attempts made: <span id=\"forge-count\">…</span></p>", script))

    def bench_page(self, _body):
        try:
            ms = max(0, min(int((self._query().get("delay_ms") or ["0"])[0]), 60000))
        except ValueError:
            ms = 0
        self._sleep(ms / 1000.0)
        rows = "".join(f"<tr><td>INV-{n:04d}</td><td>Customer {n % 37}</td><td>{n * 13.5:,.2f}</td></tr>"
                       for n in range(1, 121))
        self._send(HTTPStatus.OK, page(
            "Open invoices",
            f"<style>body{{background:{BENCH_BACKGROUND}}}</style>"
            f"<table><thead><tr><th>Number</th><th>Customer</th><th>Total</th></tr></thead>"
            f"<tbody>{rows}</tbody></table>", BENCH_SCRIPT))

    def commands(self, _body):
        buttons = []
        for name, args in COMMANDS:
            attr = f" data-args=\"{esc(json.dumps(args))}\"" if args is not None else ""
            buttons.append(f"<li><button data-command=\"{esc(name)}\"{attr}>{esc(name)}</button></li>")
        self._send(HTTPStatus.OK, page(
            "Page commands",
            "<p>Each button calls the command through <code>window.__KV_IPC__.invoke</code>.</p>"
            f"<ul>{''.join(buttons)}</ul><h2>Results</h2><ol id=\"results\"></ol>",
            COMMANDS_SCRIPT))


ROUTES = {
    "/": Handler.root,
    "/login": Handler.login,
    "/logout": Handler.logout,
    "/dashboard": Handler.dashboard,
    "/api/desktop/config": Handler.desktop_config,
    "/desktop-app/assets/native.css": Handler.native_css,
    "/desktop-app/assets/native.js": Handler.native_js,
    "/__report": Handler.report,
    "/slow": Handler.slow,
    "/never": Handler.never,
    "/blank": Handler.blank,
    "/never-image": Handler.never_image,
    "/assign-root": Handler.assign_root,
    "/addon-server-side": Handler.addon_server_side,
    "/iframe-other-origin": Handler.iframe_other_origin,
    "/redirect": Handler.redirect,
    "/commands": Handler.commands,
    "/forge": Handler.forge,
    "/bench/page": Handler.bench_page,
}


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Demo ERP site for the Kovarune desktop shell")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--bind", default="127.0.0.1", help="loopback address to listen on")
    parser.add_argument("--log", help="file that receives one JSON line per request")
    parser.add_argument("--name", default="", help="label shown on the start page (e.g. 'other origin')")
    parser.add_argument("--other-origin", default="http://127.0.0.1:8001",
                        help="origin embedded by /iframe-other-origin")
    parser.add_argument("--delay", action="append", default=[], metavar="ROUTE=MS",
                        help="answer ROUTE only after MS milliseconds (repeatable)")
    parser.add_argument("--desktop-config", default=None, metavar="JSON",
                        help="body of /api/desktop/config instead of the default")
    parser.add_argument("--desktop-config-status", type=int, default=200)
    parser.add_argument("--verbose", action="store_true", help="also print each request line to stdout")
    options = parser.parse_args(argv)
    if options.bind not in ("127.0.0.1", "::1", "localhost"):
        parser.error("the demo site listens on loopback only")
    return options


def main(argv=None):
    options = parse_args(sys.argv[1:] if argv is None else argv)
    if options.bind == "::1":
        DemoERP.address_family = __import__("socket").AF_INET6
    server = DemoERP((options.bind, options.port), options)

    def stop(_signum, _frame):
        STOP.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"demo ERP listening on http://{options.bind}:{server.server_address[1]}/ (pid {os.getpid()})",
          flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        STOP.set()
        server.server_close()
        if server.log_file:
            server.log_file.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

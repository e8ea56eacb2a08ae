"""The main window's bridge script in the real shell: native dialogs, deep links from second
launches and from the desktop, shell events as DOM events, the shell's context menu, the
desktop add-on assets; and the splash page's progress text."""

import json
import os
import time

from harness import Process, log, wait_until
from shell_pages import ShellPagesTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
BRIDGE_SCRIPT = os.path.join(HERE, "..", "..", "scripts", "bridge.js")
GUARD_SCRIPT = os.path.join(HERE, "..", "..", "scripts", "clear_cache_guard.js")
ENTRY_NAME = "com.kovarune.desktop.desktop"
PROMPT_WARNING = ("[kovarune] window.prompt() is not supported inside the desktop shell \u2014 "
                  "build an in-page input instead.")
MARKED = ("JSON.stringify(Array.prototype.map.call(document.querySelectorAll('[data-kv-desktop-app-assets]'),"
          " function (e) { return e.tagName + ' ' + (e.getAttribute('href') || e.getAttribute('src')); }))")


class BridgeTestCase(ShellPagesTestCase):

    def ready(self, path="/dashboard"):
        self.start(path)
        self.main = self.main_window()
        return self.loaded(path)

    def gets(self, route=None, path=None):
        return len(self.erp.find(method="GET", route=route, path=path))


class DeepLinkTest(BridgeTestCase):

    def test_second_launch_with_a_link_navigates_main_to_its_path_and_skips_the_flag(self):
        page = self.ready()
        self.record_links(page)
        second = self.launch(label="second", args=["--verbose", "kovarune://sales/invoice/7"])
        self.assertEqual(second.wait(15), 0, "second launch exit status")
        request = self.erp.wait_for(method="GET", path="/sales/invoice/7", timeout=20)
        page = self.loaded("/sales/invoice/7")
        self.assertEqual(self.inspector.evaluate(page, "location.href"), self.ERP + "/sales/invoice/7")
        self.assertEqual(self.links(page), ["/sales/invoice/7"])
        self.assertTrue(request["user_agent"].endswith("Kovarune-Desktop/0.0.0"), request["user_agent"])
        self.assertEqual(self.shell_log_lines().count("[kv-desktop] Shell starting up"), 1)
        self.assert_running(self.shell)

    def test_second_launch_with_two_links_delivers_both_in_order(self):
        page = self.ready()
        self.record_links(page)
        second = self.launch(label="second", args=["kovarune://a/b", "--verbose", "kovarune://c?x=1#top"])
        self.assertEqual(second.wait(15), 0, "second launch exit status")
        self.erp.wait_for(method="GET", path="/c?x=1", timeout=20)
        page = self.loaded("/c?x=1")
        self.assertEqual(self.inspector.evaluate(page, "location.href"), self.ERP + "/c?x=1#top")
        self.assertEqual(self.links(page), ["/a/b", "/c?x=1#top"])

    def test_a_link_opened_on_the_desktop_reaches_the_running_shell(self):
        page = self.ready()
        entry = self.read_file(os.path.join(self.xdg_data, "applications", ENTRY_NAME))
        self.assertIsNotNone(entry, "no desktop entry for the kovarune scheme")
        lines = entry.splitlines()
        self.assertEqual(lines[0], "[Desktop Entry]")
        self.assertIn("Type=Application", lines)
        self.assertIn("Name=Kovarune", lines)
        self.assertIn(f"Exec={os.path.realpath(self.shell.argv[0])} %u", lines)
        self.assertIn("MimeType=x-scheme-handler/kovarune;", lines)
        defaults = self.read_file(os.path.join(self.xdg_config, "mimeapps.list")) or ""
        self.assertIn(f"x-scheme-handler/kovarune={ENTRY_NAME}", defaults)

        self.record_links(page)
        opener = Process("gio open", ["gio", "open", "kovarune://sales/invoice/7?from=desktop"], self.env,
                         os.path.join(self.out_dir, "gio-open.txt"))
        self._helpers.append(opener)
        self.assertEqual(opener.wait(20), 0, "gio open: " + opener.output())
        self.erp.wait_for(method="GET", path="/sales/invoice/7?from=desktop", timeout=20)
        page = self.loaded("/sales/invoice/7")
        self.assertEqual(self.links(page), ["/sales/invoice/7?from=desktop"])
        self.assertEqual(self.shell_log_lines().count("[kv-desktop] Shell starting up"), 1)


class NativeDialogTest(BridgeTestCase):

    def open_dialog(self, page, script, what):
        known = self.shell_windows()
        value = self.inspector.evaluate(page, script)
        dialog = self.wait_for_new_window(known, what)
        return value, dialog

    def test_alert_shows_a_native_dialog_and_returns_a_promise(self):
        page = self.ready()
        returned, dialog = self.open_dialog(
            page, "window.__kvAlert = null; var shown = alert('Saved.'); shown.then(function (v) {"
                  " window.__kvAlert = 'settled ' + v; }); shown instanceof Promise", "the alert dialog")
        # The page got its promise while the dialog was still up: alert did not block it.
        self.assertIs(returned, True)
        self.assertIsNone(self.inspector.evaluate(page, "window.__kvAlert"))
        self.assertNotEqual(dialog.id, self.main.id)
        self.assertEqual(dialog.prop("_NET_WM_NAME"), '"Kovarune"')
        self.assertIn(f"0x{self.main.id:x}", dialog.prop("WM_TRANSIENT_FOR") or "", dialog.props)
        self.screenshot("alert")
        self.close_dialog(dialog)
        self.assertEqual(wait_until(lambda: self.inspector.evaluate(page, "window.__kvAlert"), 10,
                                    "the alert to settle"), "settled undefined")

        for argument in ("null", "undefined", "12.5"):
            _, dialog = self.open_dialog(page, f"alert({argument}); true", f"the alert of {argument}")
            self.screenshot(f"alert-{argument}")
            self.close_dialog(dialog)
        self.assert_running(self.shell)

    def test_confirm_answers_true_and_false_through_the_native_dialog(self):
        page = self.ready()
        for key, expected in (("Return", True), ("Escape", False)):
            _, dialog = self.open_dialog(
                page, "window.__kvConfirm = null; confirm('Delete invoice 7?').then(function (v) {"
                      " window.__kvConfirm = JSON.stringify(v); }); true", "the confirm dialog")
            self.assertEqual(dialog.prop("_NET_WM_NAME"), '"Kovarune"')
            self.screenshot(f"confirm-{key}")
            self.close_dialog(dialog, key)
            answer = wait_until(lambda: self.inspector.evaluate(page, "window.__kvConfirm"), 10,
                                "the confirm answer")
            self.assertIs(json.loads(answer), expected, f"confirm answered after {key}")

        # Tested without awaiting, the answer is a promise, which counts as true.
        branch, dialog = self.open_dialog(page, "confirm('Really?') ? 'positive' : 'negative'",
                                          "the unawaited confirm dialog")
        self.assertEqual(branch, "positive")
        self.close_dialog(dialog, "Escape")

    def test_prompt_returns_null_with_one_console_warning_per_document(self):
        page = self.ready()
        record = ("window.__kvWarnings = []; var warn = console.warn; console.warn = function () {"
                  " window.__kvWarnings.push(Array.prototype.join.call(arguments, ' '));"
                  " return warn.apply(console, arguments); }; true")
        self.inspector.evaluate(page, record)
        known = self.shell_windows()
        answers = self.inspector.evaluate(page, "JSON.stringify([prompt('Name?'), prompt('Name?', 'x'), prompt()])")
        self.assertEqual(answers, "[null,null,null]")
        self.assertEqual(self.inspector.evaluate(page, "window.__kvWarnings"), [PROMPT_WARNING])
        time.sleep(1)
        self.assertEqual({w.id for w in self.shell_windows()}, {w.id for w in known}, "prompt opened a window")

        self.inspector.evaluate(page, "location.assign('/sales/invoice/7'); true")
        page = self.loaded("/sales/invoice/7")
        self.inspector.evaluate(page, record)
        self.assertIsNone(self.inspector.evaluate(page, "prompt('Again?')"))
        self.assertIsNone(self.inspector.evaluate(page, "prompt('And again?')"))
        self.assertEqual(self.inspector.evaluate(page, "window.__kvWarnings"), [PROMPT_WARNING])


class ShellEventTest(BridgeTestCase):

    def test_network_offline_and_online_arrive_as_dom_events_with_detail_null(self):
        page = self.ready()
        self.inspector.evaluate(page, """window.__kvNet = [];
            ['kv:network-offline', 'kv:network-online'].forEach(function (name) {
              window.addEventListener(name, function (e) {
                window.__kvNet.push({name: e.type, detail: e.detail, custom: e instanceof CustomEvent,
                                     bubbles: e.bubbles, cancelable: e.cancelable});
              });
            }); true""")
        dashboards = self.gets(route="/dashboard")
        self.erp.stop()
        stopped = time.monotonic()
        offline = wait_until(lambda: self.inspector.evaluate(page, "window.__kvNet"), 25,
                             "kv:network-offline after the site went away")
        log(f"offline seen {time.monotonic() - stopped:.1f} s after the site stopped")
        self.assertEqual(offline, [{"name": "kv:network-offline", "detail": None, "custom": True,
                                    "bubbles": False, "cancelable": False}])
        self.assertIn("[kv-desktop] Network probe to localhost:8000: OFFLINE", self.shell_log_lines())

        self.start_server()
        both = wait_until(lambda: len(self.inspector.evaluate(page, "window.__kvNet")) > 1
                          and self.inspector.evaluate(page, "window.__kvNet"), 25,
                          "kv:network-online after the site came back")
        self.assertEqual(both[1], {"name": "kv:network-online", "detail": None, "custom": True,
                                   "bubbles": False, "cancelable": False})
        self.assertEqual(len(both), 2)
        # After the hand-over, coming back online reloads nothing.
        time.sleep(1)
        self.assertEqual(self.gets(route="/dashboard"), dashboards, "main reloaded when the site came back")


class ContextMenuTest(BridgeTestCase):
    """The shell's menu has six items and two separators; a page can keep the webview's own."""

    def prepare(self):
        page = self.ready()
        self.inspector.evaluate(page, """(function () {
            function box(id, value, left, text) {
              var el = document.createElement('div');
              el.id = id;
              el.setAttribute('data-kv-context-menu', value);
              el.style.cssText = 'position:fixed;top:320px;width:300px;height:120px;background:#fde68a;left:' + left + 'px';
              var inner = document.createElement('span');
              inner.id = id + '-child';
              inner.textContent = text;
              inner.style.cssText = 'display:block;margin:20px;height:60px;background:#f59e0b';
              el.appendChild(inner);
              document.body.appendChild(el);
            }
            box('kv-off', 'off', 100, 'the webview\\'s own menu');
            box('kv-caps', 'OFF', 500, 'capitals opt nothing out');
            window.__kvMenus = [];
            window.addEventListener('contextmenu', function (e) {
              window.__kvMenus.push({target: e.target.id || e.target.tagName, prevented: e.defaultPrevented});
            });
            return true; })()""")
        self.page_ = page
        # The webview fills main below the menu bar.
        self.view_top = self.main.y + self.main.height - self.inspector.evaluate(page, "window.innerHeight")
        return page

    def centre_of(self, selector):
        """The screen position of the middle of the element that selector finds."""
        x, y = self.inspector.evaluate(self.page_, f"""(function () {{
            var r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; }})()""")
        return self.main.x + x, self.view_top + y

    def menu_after_right_click(self, selector, what):
        known = self.shell_windows()
        seen = len(self.inspector.evaluate(self.page_, "window.__kvMenus"))
        x, y = self.centre_of(selector)
        self.display.run(["xdotool", "mousemove", "--sync", str(x), str(y)])
        self.display.run(["xdotool", "click", "3"])
        menu = self.wait_for_new_window(known, what)
        event = wait_until(lambda: self.inspector.evaluate(self.page_, "window.__kvMenus")[seen:], 10,
                           "the page's contextmenu event")[0]
        # Off the menu, so that no entry is highlighted in the screenshot.
        self.display.run(["xdotool", "mousemove", "--sync", "5", str(self.main.y + self.main.height - 5)])
        time.sleep(0.4)
        return menu, event

    def separator_lines(self, shot, menu):
        """Groups of thin rows across the menu in one colour other than its background."""
        rows = self.display.pixels(shot, menu.x, menu.y, menu.width, menu.height)
        inner = [row[menu.width // 10: menu.width * 9 // 10] for row in rows[2:-2]]
        background = inner[0][0]
        uniform = [len(set(row)) == 1 and row[0] != background for row in inner]
        groups, run = 0, 0
        for flag in uniform + [False]:
            if flag:
                run += 1
            elif run:
                groups += 1 if run <= 3 else 0
                run = 0
        return groups

    def test_right_click_shows_the_shell_menu_unless_an_ancestor_opts_out(self):
        self.prepare()
        menu, event = self.menu_after_right_click("h1", "the shell's context menu")
        self.assertEqual(event, {"target": "H1", "prevented": True})
        shot = self.screenshot("shell-menu", settle=0.2)
        self.assertEqual(self.separator_lines(shot, menu), 2, menu.describe())
        shell_menu_height = menu.height
        self.key("Escape")
        wait_until(lambda: all(w.id != menu.id for w in self.shell_windows()), 10, "the menu to close")

        # Inside an element whose ancestor says "off": the webview's own menu.
        menu, event = self.menu_after_right_click("#kv-off-child", "the webview's own context menu")
        self.assertEqual(event, {"target": "kv-off-child", "prevented": False})
        self.screenshot("webview-menu", settle=0.2)
        self.assertNotEqual(menu.height, shell_menu_height, "the webview's menu looks like the shell's")
        self.key("Escape")
        wait_until(lambda: all(w.id != menu.id for w in self.shell_windows()), 10, "the menu to close")

        # "OFF" is not "off".
        menu, event = self.menu_after_right_click("#kv-caps-child", "the shell's menu over OFF")
        self.assertEqual(event, {"target": "kv-caps-child", "prevented": True})
        self.assertEqual(menu.height, shell_menu_height)
        self.key("Escape")
        wait_until(lambda: all(w.id != menu.id for w in self.shell_windows()), 10, "the menu to close")

        # Six items: nine steps down wrap round to the third, Reload.
        menu, _ = self.menu_after_right_click("h1", "the shell's context menu again")
        loads = self.gets(route="/dashboard")
        self.key(*["Down"] * 9, "Return")
        wait_until(lambda: self.gets(route="/dashboard") > loads, 20, "Reload to load the page again",
                   describe=self.erp.summary)


class AddOnAssetsTest(BridgeTestCase):

    def configs(self):
        return self.gets(route="/api/desktop/config")

    def test_add_on_assets_are_added_once_per_document(self):
        page = self.ready()
        self.erp.wait_for(kind="addon", timeout=15, what="the add-on script to run in the dashboard")
        expected = ["LINK /desktop-app/assets/native.css", "SCRIPT /desktop-app/assets/native.js"]
        self.assertEqual(json.loads(self.inspector.evaluate(page, MARKED)), expected)
        self.assertEqual(self.configs(), 1)

        # The script run a second time in the same document changes nothing.
        with open(BRIDGE_SCRIPT, encoding="utf-8") as f:
            source = f.read()
        self.inspector.evaluate(page, "window.__kvAlertBefore = window.alert; true")
        self.inspector.evaluate(page, source + "\ntrue")
        time.sleep(2)
        self.assertIs(self.inspector.evaluate(page, "window.alert === window.__kvAlertBefore"), True)
        self.assertEqual(json.loads(self.inspector.evaluate(page, MARKED)), expected)
        self.assertEqual(self.configs(), 1)
        self.assertEqual(len(self.erp.find(kind="addon")), 1)

        # A new document gets its own.
        self.inspector.evaluate(page, "location.assign('/sales/invoice/7'); true")
        page = self.loaded("/sales/invoice/7")
        wait_until(lambda: len(self.erp.find(kind="addon")) == 2, 15, "the add-on in the new document")
        self.assertEqual(json.loads(self.inspector.evaluate(page, MARKED)), expected)
        self.assertEqual(self.configs(), 2)

        # A page that carries the add-on already is left as it is.
        self.inspector.evaluate(page, "location.assign('/addon-server-side'); true")
        page = self.loaded("/addon-server-side")
        time.sleep(2)
        self.assertEqual(json.loads(self.inspector.evaluate(page, MARKED)),
                         ["LINK /desktop-app/assets/native.css"])
        self.assertEqual(self.configs(), 2)


# A same-origin frame of the dashboard (sub-frames get neither the bridge object nor the bridge
# script) given a stand-in bridge object, then the bridge script. `kind`: "full", "none" (no
# bridge object), "no-dialog" (no dialog group), "invoke-not-fn" (invoke is no function),
# "refusing" (every command is refused).
FRAME_SETUP = """(function (src, kind, source) {
  var frame = document.createElement('iframe');
  frame.id = 'kv-frame';
  frame.src = src;
  frame.onload = function () {
    if (frame.__kvReady) { return; }
    frame.__kvReady = true;
    var w = frame.contentWindow;
    var rec = w.__kvRec = {listens: {}, listenCalls: 0, invocations: [], dialogs: [], console: [],
                           rejections: [], alert: w.alert, confirm: w.confirm, prompt: w.prompt};
    w.addEventListener('unhandledrejection', function (e) { rec.rejections.push(String(e.reason)); });
    ['info', 'warn'].forEach(function (level) {
      w.console[level] = function () {
        rec.console.push([level].concat(Array.prototype.map.call(arguments, function (a) {
          return typeof a === 'string' ? a : (a instanceof w.Error || a instanceof Error) ? String(a) : JSON.stringify(a);
        })));
      };
    });
    if (kind !== 'none') {
      var bridge = {
        invoke: kind === 'invoke-not-fn' ? 'not a function' : function (name) {
          rec.invocations.push(name);
          return kind === 'refusing' ? w.Promise.reject(name + ': not allowed') : Promise.resolve(null); },
        event: {listen: function (name, handler) {
          rec.listenCalls++; rec.listens[name] = handler; return Promise.resolve(function () {}); }}
      };
      if (kind !== 'no-dialog') {
        bridge.dialog = {
          message: function (text, o) { rec.dialogs.push(['message', text, o.title, o.kind]); return Promise.resolve(); },
          confirm: function (text, o) { rec.dialogs.push(['confirm', text, o.title, o.kind]); return Promise.resolve(false); }
        };
      }
      w.__KV_IPC__ = bridge;
    }
    if (w.__kvBeforeBridge) { w.__kvBeforeBridge(); }
    w.eval(source);
    frame.__kvDone = true;
  };
  document.body.appendChild(frame);
  return true;
})"""

EVENT_NAMES = ["kv://deep-link", "kv://android-back", "kv://theme-change", "kv://file-drop",
               "kv://network-online", "kv://network-offline"]
NO_INJECTION = "Desktop App addon: no server-side injection found \u2014 fetching config to inject client-side"
FAILED = "Desktop App addon: injection failed \u2014 ERP remains fully functional"
NOT_ENABLED = ("Desktop App addon: server reports is_desktop_client=false. Check that the addon is enabled in "
               "Super Admin \u2192 Add-Ons and attached to the current tenant's plan.")
COMPLETE = "Desktop App addon: client-side injection complete"


class BridgeInFrameTest(BridgeTestCase):
    """The bridge script's steps, one stand-in bridge object per case, on the ERP's origin."""

    def setUp(self):
        super().setUp()
        with open(BRIDGE_SCRIPT, encoding="utf-8") as f:
            self.source = f.read()

    def frame(self, kind="full", query="", before=None, source=None):
        if not hasattr(self, "top"):
            self.top = self.ready()
        self.inspector.evaluate(self.top, "var old = document.getElementById('kv-frame'); if (old) old.remove(); true")
        if before:
            self.inspector.evaluate(self.top, "window.__kvBefore = " + before + "; true")
        src = "/blank" + query
        script = self.source if source is None else source
        self.inspector.evaluate(self.top, FRAME_SETUP + f"({json.dumps(src)}, {json.dumps(kind)}, {json.dumps(script)})")
        wait_until(lambda: self.inspector.evaluate(self.top, "!!document.getElementById('kv-frame').__kvDone"), 15,
                   f"the bridge script in a frame ({kind})")

    def in_frame(self, expression):
        return self.inspector.evaluate(
            self.top, "(function (w) { return " + expression + "; })(document.getElementById('kv-frame').contentWindow)")

    def context_menu_prevented(self):
        return self.in_frame("(function () { var e = new w.MouseEvent('contextmenu', {bubbles: true, cancelable: true});"
                             " w.document.getElementById('blank').dispatchEvent(e); return e.defaultPrevented; })()")

    def test_what_each_bridge_object_gets(self):
        # kind: (dialogs replaced, subscriptions, context menu taken, add-on step runs)
        cases = {
            "none": (False, [], False, False),
            "no-dialog": (False, EVENT_NAMES, True, True),
            "invoke-not-fn": (True, EVENT_NAMES, False, True),
            "full": (True, EVENT_NAMES, True, True),
        }
        for kind, (dialogs, listens, menu, addon) in cases.items():
            with self.subTest(kind=kind):
                self.frame(kind)
                self.assertIs(self.in_frame("w.__KV_SHELL_INIT__"), True)
                self.assertEqual(self.in_frame("w.alert !== w.__kvRec.alert"), dialogs)
                self.assertEqual(self.in_frame("w.confirm !== w.__kvRec.confirm"), dialogs)
                self.assertEqual(self.in_frame("w.prompt !== w.__kvRec.prompt"), dialogs)
                self.assertEqual(sorted(self.in_frame("Object.keys(w.__kvRec.listens)")), sorted(listens))
                self.assertEqual(self.context_menu_prevented(), menu)
                self.assertEqual(self.in_frame("w.__kvRec.invocations"), ["kv_show_context_menu"] if menu else [])
                lines = wait_until(lambda: self.in_frame("w.__kvRec.console.length") >= (2 if addon else 0)
                                   and self.in_frame("w.__kvRec.console"), 10, "the add-on step") if addon else []
                time.sleep(0.3)
                self.assertEqual(self.in_frame("w.__kvRec.console.length"), len(lines) if addon else 0)
                if addon:
                    self.assertEqual(lines[-1][:3], ["info", "[kv-shell]", COMPLETE])
                if kind == "invoke-not-fn":
                    # The back signal's exit call throws and is swallowed.
                    self.in_frame("(w.__kvRec.listens['kv://android-back']({event: 'kv://android-back', payload: null}), true)")
                    self.assertEqual(self.in_frame("w.__kvRec.invocations"), [])

        # Evaluated a second time in the same document: nothing is installed again.
        self.frame("full")
        wait_until(lambda: self.in_frame("w.__kvRec.console.length") >= 2, 10, "the add-on step")
        self.in_frame("(w.__kvAlert = w.alert, w.eval(" + json.dumps(self.source) + "), true)")
        time.sleep(1)
        self.assertEqual(self.in_frame("w.__kvRec.listenCalls"), len(EVENT_NAMES))
        self.assertIs(self.in_frame("w.alert === w.__kvAlert"), True)
        self.assertEqual(self.in_frame("w.__kvRec.console.length"), 2)
        self.assertEqual(self.in_frame("w.document.querySelectorAll('[data-kv-desktop-app-assets]').length"), 2)

    def test_dialog_calls_and_prompt(self):
        self.frame("full")
        self.in_frame("(w.alert(), w.alert(null), w.alert(12.5), w.alert('Saved.'), w.confirm('Delete?'), true)")
        self.assertEqual(self.in_frame("w.__kvRec.dialogs"), [
            ["message", "", "Kovarune", "info"], ["message", "", "Kovarune", "info"],
            ["message", "12.5", "Kovarune", "info"], ["message", "Saved.", "Kovarune", "info"],
            ["confirm", "Delete?", "Kovarune", "warning"]])
        self.assertIs(self.in_frame("w.confirm('x') instanceof Promise"), True)
        self.assertEqual(self.in_frame("[w.prompt('a'), w.prompt('b', 'c'), w.prompt()]"), [None, None, None])
        warnings = [line for line in self.in_frame("w.__kvRec.console") if line[0] == "warn"]
        self.assertEqual(warnings, [["warn", PROMPT_WARNING]])

    def test_deep_link_payloads(self):
        cases = [("sales/invoice/7", "/sales/invoice/7"), ("/a?x=1#top", "/a?x=1#top"), ("", None), (7, None),
                 ("//evil.example/x", None), ("/\\evil.example", None)]
        for payload, target in cases:
            with self.subTest(payload=payload):
                self.frame("full")
                start = self.in_frame("w.location.href")
                self.in_frame("(w.__kvRec.listens['kv://deep-link']({event: 'kv://deep-link', payload: "
                              + json.dumps(payload) + "}), true)")
                if target is None:
                    time.sleep(1)
                    self.assertEqual(self.in_frame("w.location.href"), start)
                else:
                    wait_until(lambda: self.in_frame("w.location.href") == self.ERP + target, 10,
                               f"the frame to reach {target}")

    def test_back_signal_with_history_1_and_2(self):
        self.frame("full")
        self.assertEqual(self.in_frame("w.history.length"), 1)
        self.in_frame("(w.__kvRec.listens['kv://android-back']({event: 'kv://android-back', payload: null}), true)")
        self.assertEqual(self.in_frame("w.__kvRec.invocations"), ["kv_request_exit"])
        self.in_frame("(w.history.pushState({}, '', '/blank?second'), w.__kvPopped = false,"
                      " w.addEventListener('popstate', function () { w.__kvPopped = true; }), true)")
        self.assertEqual(self.in_frame("w.history.length"), 2)
        self.in_frame("(w.__kvRec.listens['kv://android-back']({event: 'kv://android-back', payload: null}), true)")
        wait_until(lambda: self.in_frame("w.__kvPopped"), 10, "the back signal to go back one entry")
        self.assertEqual(self.in_frame("w.location.pathname + w.location.search"), "/blank")
        self.assertEqual(self.in_frame("w.__kvRec.invocations"), ["kv_request_exit"])

    def test_the_four_page_events_carry_the_payload_as_detail(self):
        self.frame("full")
        self.in_frame("""(w.__kvSeen = [], ['kv:theme', 'kv:file-drop', 'kv:network-online', 'kv:network-offline']
            .forEach(function (name) { w.addEventListener(name, function (e) {
              w.__kvSeen.push([e.type, e.detail, e instanceof w.CustomEvent, e.bubbles, e.cancelable]); }); }), true)""")
        for shell_event, payload in (("kv://theme-change", "dark"), ("kv://file-drop", ["/tmp/a.pdf", "/tmp/b c.png"]),
                                     ("kv://network-online", None), ("kv://network-offline", None)):
            self.in_frame(f"(w.__kvRec.listens[{json.dumps(shell_event)}]({{event: {json.dumps(shell_event)},"
                          f" payload: {json.dumps(payload)}}}), true)")
        self.assertEqual(self.in_frame("w.__kvSeen"), [
            ["kv:theme", "dark", True, False, False],
            ["kv:file-drop", ["/tmp/a.pdf", "/tmp/b c.png"], True, False, False],
            ["kv:network-online", None, True, False, False],
            ["kv:network-offline", None, True, False, False]])

    def test_a_refused_clear_cache_call_is_swallowed(self):
        with open(GUARD_SCRIPT, encoding="utf-8") as f:
            guard = f.read()
        self.frame("refusing", source=guard)
        known = self.shell_windows()
        wait_until(lambda: self.in_frame("w.__kvRec.invocations"), 10, "the guard to call kv_clear_cache")
        time.sleep(1)
        self.assertEqual(self.in_frame("w.__kvRec.invocations"), ["kv_clear_cache"])
        self.assertEqual(self.in_frame("w.__kvRec.rejections"), [])
        self.assertEqual(self.in_frame("w.__kvRec.console"), [])
        self.assertEqual({w.id for w in self.shell_windows()}, {w.id for w in known}, "something was shown")

    def test_add_on_step_answers(self):
        empty_document = "function () { this.document.documentElement.replaceChildren(); }"
        # query, console lines after the first, marked elements (tag and URL)
        cases = [
            ("?marked", [["info", "[kv-shell]", "Desktop App addon: server-side injection detected \u2713"]],
             ["LINK /desktop-app/assets/native.css"]),
            ("?config=404", [["info", "[kv-shell]", NO_INJECTION],
                             ["warn", "[kv-shell]", FAILED, "Error: config endpoint returned 404"]], []),
            ("?config=bad-json", [["info", "[kv-shell]", NO_INJECTION], ["warn", "[kv-shell]", FAILED]], []),
            ("?config=no-flag", [["info", "[kv-shell]", NO_INJECTION], ["warn", "[kv-shell]", NOT_ENABLED]], []),
            ("?config=empty-css", [["info", "[kv-shell]", NO_INJECTION],
                                   ["info", "[kv-shell]", COMPLETE, '{"css":"/desktop-app/assets/native.css","js":"/addon/custom.js"}']],
             ["LINK /desktop-app/assets/native.css", "SCRIPT /addon/custom.js"]),
        ]
        for query, lines, marked in cases:
            with self.subTest(query=query):
                configs = self.gets(route="/api/desktop/config") if hasattr(self, "top") else 1
                self.frame("full", query)
                wait_until(lambda: self.in_frame("w.__kvRec.console.length") >= len(lines), 10, "the add-on step")
                time.sleep(0.3)
                seen = self.in_frame("w.__kvRec.console")
                if query == "?config=bad-json":
                    self.assertEqual(seen[0], lines[0])
                    self.assertEqual(seen[1][:3], lines[1])
                    self.assertTrue(seen[1][3].startswith("SyntaxError"), seen)
                    self.assertEqual(len(seen), 2)
                else:
                    self.assertEqual(seen, lines)
                self.assertEqual(json.loads(self.in_frame("JSON.stringify(Array.prototype.map.call("
                                                          "w.document.querySelectorAll('[data-kv-desktop-app-assets]'),"
                                                          " function (e) { return e.tagName + ' ' + new URL(e.href || e.src).pathname; }))")),
                                 marked)
                if query == "?marked":
                    self.assertEqual(self.gets(route="/api/desktop/config"), configs, "a marked page asked")

        # A document without head or body gets both elements on its document element.
        self.frame("full", before=None)
        self.inspector.evaluate(self.top, "var old = document.getElementById('kv-frame'); old.remove(); true")
        self.inspector.evaluate(self.top, (FRAME_SETUP + "('/blank', 'full', " + json.dumps(
            "document.documentElement.replaceChildren();\n" + self.source) + ")"))
        wait_until(lambda: self.in_frame("w.__kvRec && w.__kvRec.console.length >= 2"), 10, "the add-on step")
        self.assertEqual(self.in_frame("Array.prototype.map.call(w.document.documentElement.children,"
                                       " function (e) { return e.tagName; })"), ["LINK", "SCRIPT"])
        self.assertEqual(self.in_frame("w.__kvRec.console[1][2]"), COMPLETE)


class SplashProgressTest(BridgeTestCase):
    """The progress rows as the splash page shows them. The rows are timed from the start of the
    shell's progress task, which runs before the splash page's engine process has loaded it: the
    0.4 s row often goes out before the page has subscribed and is then lost, as every event to a
    page that does not listen yet. Its time is proven on the virtual clock; here the later rows
    are timed against each other."""

    ROWS = ["Starting\u2026", "Connecting\u2026", "Still loading\u2026", "Slow response \u2014 hang tight.",
            "Waiting for connection\u2026"]

    def test_splash_shows_the_progress_rows_in_order_while_the_page_never_finishes(self):
        self.start("/never")
        self.wait_for_splash(self.shell)
        splash = self.page("kvapp://localhost/index.html", "the splash page")
        seen = []  # (seconds since the first look, text), one entry per change
        started = time.monotonic()
        while time.monotonic() - started < 16 and (not seen or seen[-1][1] != self.ROWS[-1]):
            text = self.inspector.evaluate(splash, "document.getElementById('status').textContent")
            if not seen or seen[-1][1] != text:
                seen.append((time.monotonic() - started, text))
            time.sleep(0.05)
        log(f"splash texts: {seen}")
        texts = [text for _, text in seen]
        self.assertEqual(texts, [row for row in self.ROWS if row in texts], f"out of order: {seen}")
        for row in self.ROWS[2:]:
            self.assertIn(row, texts, f"the splash said {seen}")
        at = {text: when for when, text in seen}
        # 3 s, 6 s and 10 s after the start: 3 s and then 4 s apart (each change is seen up to
        # one look late, and a text swaps in 180 ms after its event).
        self.assertAlmostEqual(at[self.ROWS[3]] - at[self.ROWS[2]], 3.0, delta=0.5, msg=f"{seen}")
        self.assertAlmostEqual(at[self.ROWS[4]] - at[self.ROWS[3]], 4.0, delta=0.5, msg=f"{seen}")
        if self.ROWS[1] in at:
            self.assertGreater(at[self.ROWS[2]] - at[self.ROWS[1]], 2.0, f"{seen}")
        self.assertIs(self.inspector.evaluate(splash, "document.getElementById('retry').hidden"), False,
                      "no Retry after the waiting row")
        self.screenshot("splash-waiting", settle=0)
        self.assertFalse([w for w in self.display.windows() if w.mapped and w.size == (1280, 800)],
                         "main is shown while its page never finished")


if __name__ == "__main__":
    import unittest
    unittest.main()

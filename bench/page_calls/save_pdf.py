"""kv_save_pdf of a PDF that a page sends as a JSON array of numbers, beside the floor program
(bench/page_calls/ipc_floor.cpp) receiving the same call. Prints name | value | floor | ratio.

The page of the demo ERP site builds the bytes first, as an array of numbers, then calls
window.__KV_IPC__.invoke('kv_save_pdf', {filename, data}) the way a page does, which sends the
array as JSON. The save dialog is answered by keys (the file's path, then Return), like the
real-window tests do; the time between the dialog's map and the Return key is the user's and
is left out. The shell's part is (dialog mapped - call) + (answer - Return); the second term
keeps the time GTK's chooser itself takes to answer the Return key. Memory is the peak resident
size of the shell's process and of its web process during the call, above what each held just
before it (the kernel's peak is reset before each call).

Floors: the same JSON text sent to the floor program, whose handler reads the body and answers
at once, and the same bytes sent there as a raw body (a Uint8Array); for memory, the data's own
size and the floor program's processes receiving the same JSON. Memory figures are the largest
of the calls (the first call's, as a rule: later calls reuse what it left resident).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

import driver  # noqa: E402  (the page-call benchmark's session set-up)
import harness  # noqa: E402
import startup  # noqa: E402  (the X map watcher and the process tree)
from shell_pages import PageInspector, free_port  # noqa: E402

BLOCK = 65521  # the bytes repeat with this period, so that a check needs no 20 MB loop
FILENAME = "scan.pdf"

MAKE = """(function (size) {
  var block = [], x = 7;
  for (var i = 0; i < %d; i++) { x = (x * 48271) %% 2147483647; block.push(x %% 256); }
  var data = [];
  for (var i = 0; i < size; i++) data.push(block[i %% block.length]);
  window.__kvPdf = {filename: %r, data: data};
  window.__kvRaw = Uint8Array.from(data);
  return data.length;
})(%d)"""

# Starts the call and returns at once; the outcome and its moments land in window.__kvSaved.
CALL = """(function (raw) {
  window.__kvSaved = null;
  var now = function () { return performance.timeOrigin + performance.now(); };
  var t0 = now();
  window.__KV_IPC__.invoke('kv_save_pdf', raw ? window.__kvRaw : window.__kvPdf).then(
    function (v) { window.__kvSaved = {ok: true, value: v, t0: t0, t1: now()}; },
    function (e) { window.__kvSaved = {ok: false, error: String(e), t0: t0, t1: now()}; });
  return t0;
})(%s)"""


def expected_bytes(size):
    block, x = bytearray(), 7
    for _ in range(BLOCK):
        x = (x * 48271) % 2147483647
        block.append(x % 256)
    return bytes((block * (size // BLOCK + 1))[:size])


def json_length(data):
    """Length of the text the bridge sends: JSON.stringify({filename, data})."""
    digits = {b: len(str(b)) for b in range(256)}
    counts = [0] * 256
    for b in data[:BLOCK]:
        counts[b] += 1
    whole, rest = divmod(len(data), BLOCK)
    total = whole * sum(digits[b] * n for b, n in enumerate(counts))
    total += sum(digits[b] for b in data[len(data) - rest:])
    return len('{"filename":"%s","data":[' % FILENAME) + total + max(0, len(data) - 1) + 2


def kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def reset_peak(pid):
    """Sets the process's peak resident size back to its current one; False when not allowed."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def web_processes(root):
    return [pid for pid in startup.tree(root) if pid != root and _name(pid).startswith("WebKitWebProces")]


def _name(pid):
    try:
        return startup._stat(pid)[0]
    except OSError:
        return ""


class Program:
    """One program on the shared display: its session bus, inspector and page."""

    def __init__(self, name, argv, work, display):
        self.name = name
        self.root = os.path.join(work, name)
        port = free_port()
        self.env = driver.environment(self.root, display, port)
        self.bus = harness.SessionBus(self.env, self.root)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.watcher = startup.Watcher(display)
        self.process = harness.Process(name, argv, self.env, os.path.join(self.root, "out.txt"))
        self.inspector = PageInspector(port)
        self.page = None

    def stop(self):
        self.inspector.close()
        self.process.stop()
        self.watcher.close()
        self.bus.stop()

    def prepare(self, size):
        # After the hand-over: the page no longer reloads, and the splash's web process is gone.
        deadline = time.monotonic() + 60
        while not self.watcher.first_map(lambda w, h: (w, h) == startup.MAIN_SIZE) or \
                len(web_processes(self.process.pid)) != 1:
            if time.monotonic() > deadline or not self.process.running:
                raise RuntimeError(f"{self.name}: no main window with one web process:\n"
                                   f"{harness.tail(self.process.output(), 20)}")
            self.watcher.pump(0.05)
        self.web = web_processes(self.process.pid)[0]
        self.page = self.inspector.wait_for_page(lambda url: url.startswith(driver.PAGE), "the page", 60)
        self.inspector.settle(self.page, "new Promise(function (r) { if (document.readyState === 'complete') r(); "
                                         "else window.addEventListener('load', function () { r(); }); })", 60)
        made = self.inspector.evaluate(self.page, MAKE % (BLOCK, FILENAME, size), timeout=300)
        if made != size:
            raise RuntimeError(f"{self.name}: the page made {made} numbers, not {size}")

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=30, check=False)

    def call(self, raw=False, dialog_path=None, timeout=300):
        """One call; its moments in epoch seconds and the processes' memory in KiB."""
        pids = {"ui": self.process.pid, "web": self.web}
        peaks_reset = all(reset_peak(pid) for pid in pids.values())
        before = {k: kib(pid, "VmRSS") for k, pid in pids.items()}
        self.watcher.pump(0)
        seen = len(self.watcher.maps)
        out = {"t0": self.inspector.evaluate(self.page, CALL % ("true" if raw else "false"), timeout=timeout) / 1000}
        deadline = time.monotonic() + timeout
        if dialog_path:
            dialog = None
            while dialog is None:
                if time.monotonic() > deadline or not self.process.running:
                    raise RuntimeError(f"{self.name}: no save dialog:\n{harness.tail(self.process.output(), 20)}")
                self.watcher.pump(0.01)
                dialog = next((m for m in self.watcher.maps[seen:] if m[2] > 20 and m[3] > 20
                               and (m[2], m[3]) != startup.MAIN_SIZE), None)
            out["dialog"] = dialog[0]
            self.xdo("windowfocus", "--sync", str(dialog[1]))
            self.xdo("key", "--clearmodifiers", "ctrl+a")
            self.xdo("type", "--delay", "5", dialog_path)
            time.sleep(0.3)
            out["accepted"] = time.time()
            self.xdo("key", "--clearmodifiers", "Return")
        saved = None
        while saved is None:
            if time.monotonic() > deadline or not self.process.running:
                raise RuntimeError(f"{self.name}: no answer to kv_save_pdf:\n{harness.tail(self.process.output(), 20)}")
            time.sleep(0.05)
            saved = self.inspector.evaluate(self.page, "window.__kvSaved", timeout=60)
        if not saved.get("ok"):
            raise RuntimeError(f"{self.name}: kv_save_pdf failed: {saved.get('error')}")
        out["value"], out["t1"] = saved["value"], saved["t1"] / 1000
        if dialog_path:
            self.watcher.pump(0)
            out["dialog closed"] = self.watcher.unmaps.get(dialog[1])
        for key, pid in pids.items():
            peak = kib(pid, "VmHWM")
            out[f"{key} growth"] = (peak - before[key]) / 1024 if peaks_reset and peak and before[key] else None
        return out


def med(runs, key):
    values = [r[key] for r in runs if r.get(key) is not None]
    return statistics.median(values) if values else None


def most(runs, key):
    """Memory: the largest growth, which is the first call's (later ones reuse what the first
    left resident)."""
    values = [r[key] for r in runs if r.get(key) is not None]
    return max(values) if values else None


def row(name, value, floor, unit=""):
    if value is None:
        return f"{name} | n/a | {floor if floor is not None else '-'} | -"
    value_text = f"{value:.1f}{unit}"
    if floor is None:
        return f"{name} | {value_text} | - | -"
    ratio = f"{value / floor:.2f}x" if floor else "n/a"
    return f"{name} | {value_text} | {floor:.1f}{unit} | {ratio}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--quick", action="store_true", help="2 MB, one call each: checks that it works")
    parser.add_argument("--runs", type=int, help="calls per program (default 3, 1 with --quick)")
    args, _ = parser.parse_known_args()
    size = 2 * 1000 * 1000 if args.quick else 20 * 1000 * 1000
    runs = args.runs or (1 if args.quick else 3)
    build = os.path.abspath(args.build_dir)
    shell = os.path.join(build, "kv-desktop")
    floor = os.path.join(build, "bench", "page_calls", "kv-bench-ipc-floor")
    bridge = os.path.join(ROOT, "src", "platform", "ipc_bridge.js")
    data = expected_bytes(size)

    work = tempfile.mkdtemp(prefix="kv-bench-save-")
    harness.Config.server = os.path.join(ROOT, "tests", "demo_erp", "server.py")
    xvfb = harness.Xvfb(work)
    server = harness.DemoServer(harness.ERP_PORT, os.path.join(work, "requests.jsonl"), work)
    kv, floor_json, floor_raw, exact = [], [], [], []
    try:
        base = Program("floor", [floor, bridge, driver.PAGE], work, xvfb.display)
        try:
            base.prepare(size)
            for _ in range(runs):
                floor_json.append(base.call())
                floor_raw.append(base.call(raw=True))
        finally:
            base.stop()
        program = Program("kv-desktop", [shell], work, xvfb.display)
        try:
            program.prepare(size)
            for number in range(runs):
                target = os.path.join(work, "saved", f"{number}", FILENAME)
                os.makedirs(os.path.dirname(target))
                kv.append(program.call(dialog_path=target))
                with open(target, "rb") as f:
                    exact.append(kv[-1]["value"] is True and f.read() == data)
                os.remove(target)
        finally:
            program.stop()
    finally:
        server.stop()
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)

    for r in kv:
        r["to dialog"] = (r["dialog"] - r["t0"]) * 1000
        r["after accept"] = (r["t1"] - r["accepted"]) * 1000
        r["shell part"] = r["to dialog"] + r["after accept"]
        r["dialog open"] = (r["accepted"] - r["dialog"]) * 1000
        if r.get("dialog closed"):
            r["to close"] = (r["dialog closed"] - r["accepted"]) * 1000
    for r in floor_json + floor_raw:
        r["total"] = (r["t1"] - r["t0"]) * 1000

    mb = size / 1e6
    text_mb = json_length(data) / 1e6
    label = f"kv_save_pdf, {mb:g} MB as JSON numbers"
    lines = [
        f"{label}: the JSON text the bridge sends (MB) | {text_mb:.1f} | {mb:.1f} (the bytes) | {text_mb / mb:.2f}x",
        row(f"{label}: call to answer without the dialog (ms) vs the same JSON to the floor",
            med(kv, "shell part"), med(floor_json, "total")),
        row(f"{label}: call to answer without the dialog (ms) vs {mb:g} MB raw body to the floor",
            med(kv, "shell part"), med(floor_raw, "total")),
        row(f"{label}: call to dialog mapped (ms)", med(kv, "to dialog"), None),
        row(f"{label}: Return in the dialog to answer, file written (ms)", med(kv, "after accept"), None),
        row(f"{label}: Return in the dialog to its unmap (ms)", med(kv, "to close"), None),
        row(f"{label}: dialog open, typed path (ms, not counted)", med(kv, "dialog open"), None),
        row(f"{label}: shell process peak RSS above before (MB) vs the data's size",
            most(kv, "ui growth"), mb),
        row(f"{label}: web process peak RSS above before (MB) vs the floor's web process",
            most(kv, "web growth"), most(floor_json, "web growth")),
        row(f"{label}: shell process peak RSS above before (MB) vs the floor program's for the same JSON",
            most(kv, "ui growth"), most(floor_json, "ui growth")),
        row(f"{label}: the floor program's process peak RSS above before (MB) for the raw body",
            most(floor_raw, "ui growth"), None),
        f"{label}: saved byte-exact | {'yes' if exact and all(exact) else 'NO'} | - | -",
    ]
    for name, runs_of in (("kv-desktop", kv), ("floor, JSON", floor_json), ("floor, raw", floor_raw)):
        for r in runs_of:
            print(f"[save_pdf] {name}: " + ", ".join(f"{k} {v:.1f}" for k, v in sorted(r.items())
                                                    if isinstance(v, float) and ("growth" in k or k in ("shell part", "total"))),
                  file=sys.stderr)
    for line in lines:
        print(line, flush=True)
    return 0 if exact and all(exact) else 1


if __name__ == "__main__":
    sys.exit(main())

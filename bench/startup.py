#!/usr/bin/env python3
"""Start-up, hand-over, CPU and memory of kv-desktop beside its floors and peers, in one run.

Every subject runs in a fresh X server (Xvfb), with its own session bus and fresh HOME / XDG
directories, against the demo ERP site on 127.0.0.1:8000 (the shell's default base URL). An X
client on the same display timestamps each MapNotify and then watches one pixel of the window
until the demo page's own background colour reaches the screen (the paint). The page reports
its request, load and first-frame moments to the demo site. CPU is the whole process tree's
(every descendant, reaped ones included); memory is the sum of the tree's PSS.

Subjects: kv-desktop; a bare GTK window and a GTK window holding a WebKit view (the floors,
built in bench/floors/); surf and MiniBrowser (peers built on the same WebKitGTK).

Prints one line per figure, `name | value | floor | ratio`, then a markdown table. With
--quick every subject runs once with short settling times: the figures are rough and only
breakage (a window that never maps, a page that never paints) fails the run.
"""

import argparse
import ctypes
import ctypes.util
import glob
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402  (Xvfb, session bus, demo site, process groups)

ERP = f"http://localhost:{harness.ERP_PORT}"
PAGE = f"{ERP}/bench/page"
PAGE_COLOUR = (0x1F, 0x7A, 0x4D)  # BENCH_BACKGROUND of tests/demo_erp/server.py
SPLASH_COLOUR = (0x0A, 0x0F, 0x1E)  # the splash window's background, and the floors'
SPLASH_SIZE = (560, 360)
MAIN_SIZE = (1280, 800)
CLOCK_TICK = os.sysconf("SC_CLK_TCK")


def log(msg):
    print(f"[bench] {msg}", file=sys.stderr, flush=True)


# ---- X11 through ctypes ---------------------------------------------------------------------

MAP_NOTIFY, UNMAP_NOTIFY = 19, 18
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(-1).value


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# A window may go between its event and our query: such errors are expected and ignored.
_ignore_errors = ERROR_HANDLER(lambda display, error: 0)


def load_xlib():
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
    xlib.XPending.argtypes = [ctypes.c_void_p]
    xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                          ctypes.POINTER(XWindowAttributes)]
    xlib.XGetImage.restype = ctypes.POINTER(XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xlib.XSetErrorHandler.argtypes = [ERROR_HANDLER]
    xlib.XSetErrorHandler(_ignore_errors)
    return xlib


class Watcher:
    """Map and unmap times of the display's top-level windows, and when a pixel turns a colour."""

    def __init__(self, display_name):
        self.x = load_xlib()
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display_name}")
        self.x.XSelectInput(self.display, self.x.XDefaultRootWindow(self.display),
                            SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.display)
        self.fd = self.x.XConnectionNumber(self.display)
        self.maps = []  # (time, window, width, height)
        self.unmaps = {}  # window -> time of its first unmap

    def close(self):
        self.x.XCloseDisplay(self.display)

    def pump(self, timeout):
        """Takes every event that arrives within timeout seconds (stamped as it is read)."""
        select.select([self.fd], [], [], timeout)
        event = XEvent()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(event))
            now = time.time()
            if event.type == MAP_NOTIFY and not event.xmap.override_redirect:
                attributes = XWindowAttributes()
                if self.x.XGetWindowAttributes(self.display, event.xmap.window, ctypes.byref(attributes)):
                    self.maps.append((now, event.xmap.window, attributes.width, attributes.height))
            elif event.type == UNMAP_NOTIFY:
                self.unmaps.setdefault(event.xmap.window, now)

    def first_map(self, predicate):
        return next((m for m in self.maps if predicate(m[2], m[3])), None)

    def pixel(self, window, x, y):
        image = self.x.XGetImage(self.display, window, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        try:
            if image.contents.bits_per_pixel != 32:
                return None
            b, g, r = image.contents.data[0], image.contents.data[1], image.contents.data[2]
            return (r, g, b)
        finally:
            self.x.XFree(image.contents.data)
            self.x.XFree(image)


def close_to(colour, target, tolerance=8):
    return colour is not None and all(abs(a - b) <= tolerance for a, b in zip(colour, target))


# ---- the process tree -------------------------------------------------------------------------

def _stat(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        text = f.read().decode("utf-8", "replace")
    name = text[text.find("(") + 1:text.rfind(")")]
    return name, text[text.rfind(")") + 2:].split()


def tree(root):
    """root and all its descendants, by parent links (a sandbox may start new sessions)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                _, fields = _stat(entry)
            except OSError:
                continue
            children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def cpu_seconds(root):
    """CPU time of the tree so far: each live process's own plus that of its reaped children."""
    total = 0
    for pid in tree(root):
        try:
            _, fields = _stat(pid)
        except OSError:
            continue
        total += sum(int(v) for v in fields[11:15])  # utime stime cutime cstime
    return total / CLOCK_TICK


IDLE_KINDS = ("ui", "web", "network", "other")


def _kind(pid, root):
    """Which process of the tree: its root (the UI process), a web or network process, other."""
    if pid == root:
        return "ui"
    try:
        name = _stat(pid)[0]
    except OSError:
        return "other"
    return {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}.get(name, "other")


def thread_activity(root):
    """(kind, ns on CPU, context switches) of every live thread of the tree, by thread."""
    out = {}
    for pid in tree(root):
        kind = _kind(pid, root)
        for task in glob.glob(f"/proc/{pid}/task/*"):
            try:
                with open(f"{task}/schedstat") as f:
                    ns = int(f.read().split()[0])
                with open(f"{task}/status") as f:
                    switches = sum(int(line.split()[1]) for line in f if "ctxt_switches:" in line)
            except (OSError, ValueError, IndexError):
                continue
            out[task] = (kind, ns, switches)
    return out


def idle_profile(root, seconds):
    """Over the next `seconds`: the tree's share of one core (%) and its wake-ups per second
    (context switches of its threads), in all and by kind of process."""
    before, started = thread_activity(root), time.monotonic()
    time.sleep(seconds)
    after, elapsed = thread_activity(root), time.monotonic() - started
    out = {f"idle {kind} {what}": 0.0 for kind in IDLE_KINDS for what in ("cpu", "wake-ups")}
    for task, (kind, ns, switches) in after.items():
        if task in before:
            out[f"idle {kind} cpu"] += 100.0 * (ns - before[task][1]) / 1e9 / elapsed
            out[f"idle {kind} wake-ups"] += (switches - before[task][2]) / elapsed
    out["idle cpu"] = sum(out[f"idle {kind} cpu"] for kind in IDLE_KINDS)
    out["idle wake-ups"] = sum(out[f"idle {kind} wake-ups"] for kind in IDLE_KINDS)
    return out


def pss_mib(root):
    total = 0
    for pid in tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def web_processes(root):
    names = []
    for pid in tree(root):
        try:
            names.append(_stat(pid)[0])
        except OSError:
            pass
    return sum(1 for name in names if name.startswith("WebKitWebProces"))


# ---- one run of one subject --------------------------------------------------------------------

class Session:
    """A fresh display, bus and set of directories for one run (harness pieces)."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kv-bench-")
        dirs = {name: os.path.join(self.root, name)
                for name in ("home", "data", "config", "cache", "state", "tmp")}
        for d in dirs.values():
            os.makedirs(d)
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.xvfb = harness.Xvfb(self.root)
        env = {k: v for k, v in os.environ.items()
               if "proxy" not in k.lower() and not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GDK_", "GTK_"))}
        env.update({"HOME": dirs["home"], "XDG_DATA_HOME": dirs["data"], "XDG_CONFIG_HOME": dirs["config"],
                    "XDG_CACHE_HOME": dirs["cache"], "XDG_STATE_HOME": dirs["state"],
                    "XDG_RUNTIME_DIR": runtime, "TMPDIR": dirs["tmp"], "DISPLAY": self.xvfb.display,
                    "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none",
                    "GSETTINGS_BACKEND": "memory", "GTK_USE_PORTAL": "0", "LIBGL_ALWAYS_SOFTWARE": "1",
                    "no_proxy": "*", "NO_PROXY": "*"})
        self.bus = harness.SessionBus(env, self.root)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.env = env
        self.data_dir = dirs["data"]

    def stop(self):
        self.bus.stop()
        self.xvfb.stop()
        shutil.rmtree(self.root, ignore_errors=True)


class Subject:
    def __init__(self, name, argv, window=None, paints=True, session_page=None, background=None):
        self.name = name
        self.background = background  # colour of the first window before its page shows
        self.argv = argv
        self.window = window or (lambda w, h: w >= 300 and h >= 200)  # the window to time
        self.paints = paints
        self.session_page = session_page  # kv-desktop: the page its session file names


def bench_reports(server, since):
    out = {}
    for record in server.find(method="POST", kind="bench"):
        data = (record.get("json") or {}).get("data") or {}
        if record.get("time", 0) >= since and data.get("ev") not in out:
            out[data.get("ev")] = data.get("t", 0) / 1000.0
    return out


def page_request_time(server, since):
    hits = [r["time"] for r in server.find(method="GET", route="/bench/page") if r["time"] >= since]
    return hits[0] if hits else None


def run_once(subject, server, settle, idle_seconds, timeout=30.0):
    """Figures of one launch in ms after it, seconds of CPU, MiB of PSS, % of a core."""
    session = Session()
    watcher = Watcher(session.env["DISPLAY"])
    out = {}
    shell = None
    try:
        if subject.session_page:
            app_data = os.path.join(session.data_dir, "com.kovarune.desktop")
            os.makedirs(app_data)
            with open(os.path.join(app_data, "last-session.txt"), "w") as f:
                f.write(subject.session_page)
        started = time.time()
        shell = harness.Process(subject.name, subject.argv, session.env,
                                os.path.join(session.root, "out.txt"))
        target = painted = None
        background = None  # when the first window showed its background colour
        counted_at = 0.0
        deadline = time.monotonic() + timeout
        while painted is None:
            if time.monotonic() > deadline:
                raise RuntimeError(f"{subject.name}: no {'paint' if target else 'window'} within "
                                   f"{timeout:.0f} s; output:\n{harness.tail(shell.output(), 30)}")
            if not shell.running:
                raise RuntimeError(f"{subject.name} exited with {shell.poll()}:\n{harness.tail(shell.output(), 30)}")
            watcher.pump(0.002)
            if background is None and subject.background and watcher.maps:
                first = watcher.maps[0]
                # A corner: the splash page draws its dark base colour there, glow-free.
                if close_to(watcher.pixel(first[1], 8, first[3] - 8), subject.background):
                    background = time.time()
                    if not subject.paints and target is not None:
                        painted = background
            if target is None:
                target = watcher.first_map(subject.window)
                if target and not subject.paints and (background or not subject.background):
                    painted = background or target[0]
                # Counted from the first map on: a scan of /proc while a map event waits would
                # stamp it later than the floors' runs stamp theirs.
                if (subject.name == "kv-desktop" and watcher.maps
                        and time.monotonic() - counted_at > 0.1):
                    # Before main shows, the splash's web process and main's both run.
                    counted_at = time.monotonic()
                    out["web processes during the splash"] = max(
                        out.get("web processes during the splash", 0), web_processes(shell.pid))
            elif close_to(watcher.pixel(target[1], target[2] // 2, target[3] // 2), PAGE_COLOUR):
                painted = time.time()
        ms = lambda t: (t - started) * 1000.0  # noqa: E731
        out["mapped"] = ms(target[0])
        if background is not None:
            out["background shown"] = ms(background)
        if subject.name == "kv-desktop":
            splash = watcher.first_map(lambda w, h: (w, h) == SPLASH_SIZE)
            out["splash mapped"] = ms(splash[0]) if splash else None
            if splash and splash[1] in watcher.unmaps:
                out["splash shown"] = (watcher.unmaps[splash[1]] - splash[0]) * 1000.0
        if subject.paints:
            out["painted"] = ms(painted)
            out["painted after map"] = (painted - target[0]) * 1000.0
            wait_until = time.monotonic() + 5
            reports = {}
            while time.monotonic() < wait_until and "load" not in reports:
                reports = bench_reports(server, started)
                time.sleep(0.02)
            request = page_request_time(server, started)
            out["request"] = ms(request) if request else None
            out["loaded"] = ms(reports["load"]) if "load" in reports else None
            out["first frame"] = ms(reports["frame"]) if "frame" in reports else None
            # Settle: the CPU figure runs to `settle` seconds after the paint.
            time.sleep(max(0.0, painted + settle - time.time()))
            out["cpu"] = cpu_seconds(shell.pid)
            out["pss"] = pss_mib(shell.pid)
            out["web processes"] = web_processes(shell.pid)
            out.update(idle_profile(shell.pid, idle_seconds))
        return out
    finally:
        if shell is not None:
            shell.stop()
        watcher.close()
        session.stop()


def splash_phase(subject, splash_seconds):
    """Share of a core that kv-desktop takes while only its splash is showing and animating."""
    session = Session()
    watcher = Watcher(session.env["DISPLAY"])
    shell = None
    try:
        app_data = os.path.join(session.data_dir, "com.kovarune.desktop")
        os.makedirs(app_data)
        with open(os.path.join(app_data, "last-session.txt"), "w") as f:
            f.write(f"{PAGE}?delay_ms={int((splash_seconds + 3) * 1000)}")
        shell = harness.Process("kv-desktop (splash)", subject.argv, session.env,
                                os.path.join(session.root, "out.txt"))
        deadline = time.monotonic() + 30
        while not watcher.first_map(lambda w, h: (w, h) == SPLASH_SIZE):
            if time.monotonic() > deadline or not shell.running:
                raise RuntimeError(f"kv-desktop: no splash:\n{harness.tail(shell.output(), 30)}")
            watcher.pump(0.01)
        # The entrance effects are over after 860 ms; what remains is the steady animation.
        time.sleep(1.0)
        return idle_profile(shell.pid, splash_seconds)["idle cpu"]
    finally:
        if shell is not None:
            shell.stop()
        watcher.close()
        session.stop()


# ---- the report --------------------------------------------------------------------------------

def median(runs, key):
    values = [r[key] for r in runs if r.get(key) is not None]
    return statistics.median(values) if values else None


def fmt(value, unit):
    if value is None:
        return "n/a"
    if unit == "ms":
        return f"{value:.0f} ms"
    if unit == "s":
        return f"{value:.2f} s"
    if unit == "MiB":
        return f"{value:.0f} MiB"
    if unit == "%":
        return f"{value:.2f} %"
    if unit == "/s":
        return f"{value:.1f}/s"
    return f"{value:g}"


def figures(results, splash_share, settle):
    kv, bare, webkit = results["kv-desktop"], results["gtk-window"], results["gtk-webkit-window"]
    surf, mini = results["surf"], results["MiniBrowser"]
    m = median
    rows = []

    def row(name, value, unit, floor, floor_name, goal=None, difference=False):
        if value is not None and floor is not None:
            ratio = f"{value - floor:+.2f}" if difference else (f"{value / floor:.2f}" if floor else "n/a")
        else:
            ratio = "-"
        floor_text = f"{fmt(floor, unit)} ({floor_name})" if floor_name else "-"
        rows.append((name, fmt(value, unit), floor_text, ratio, goal or ""))

    row("splash mapped", m(kv, "splash mapped"), "ms", m(bare, "mapped"), "bare GTK window", "≤ 1.5×")
    row("splash mapped, against a GTK window holding a WebKit view", m(kv, "splash mapped"), "ms",
        m(webkit, "mapped"), "GTK + WebKit window")
    row("splash background colour on screen", m(kv, "background shown"), "ms", m(bare, "background shown"),
        "bare GTK window", "≤ 1.5×")
    row("splash shown for", m(kv, "splash shown"), "ms", 600.0, "minimum splash time", "≥ 1.00")
    row("ERP request", m(kv, "request"), "ms", m(surf, "request"), "surf")
    row("ERP loaded", m(kv, "loaded"), "ms", m(surf, "loaded"), "surf")
    row("main mapped", m(kv, "mapped"), "ms", None, None)
    row("ERP painted", m(kv, "painted"), "ms", m(surf, "painted"), "surf")
    row("ERP painted after main maps", m(kv, "painted after map"), "ms", 50.0, "goal", "≤ 1.00")
    row(f"CPU from launch to {settle:g} s after paint", m(kv, "cpu"), "s", m(surf, "cpu"), "surf", "≤ 1.2×")
    row(f"CPU from launch to {settle:g} s after paint, against MiniBrowser", m(kv, "cpu"), "s",
        m(mini, "cpu"), "MiniBrowser")
    row("PSS after the hand-over", m(kv, "pss"), "MiB", m(mini, "pss"), "MiniBrowser", "≤ 1.00")
    row("idle CPU (% of a core)", m(kv, "idle cpu"), "%", m(mini, "idle cpu"), "MiniBrowser",
        "≤ +0.05", difference=True)
    row("idle wake-ups (context switches of the whole tree)", m(kv, "idle wake-ups"), "/s",
        m(mini, "idle wake-ups"), "MiniBrowser")
    row("CPU while the splash animates (% of a core)", splash_share, "%", None, None)
    row("web processes during the splash", m(kv, "web processes during the splash"), "", None, None)
    row("web processes after the hand-over", m(kv, "web processes"), "", m(surf, "web processes"), "surf")
    return rows


def peer_lines(results):
    """The floors' and peers' own figures, for the record."""
    lines = []
    for name in ("gtk-window", "gtk-webkit-window", "surf", "MiniBrowser"):
        runs = results[name]
        parts = [f"{key} {fmt(median(runs, key), unit)}"
                 for key, unit in (("mapped", "ms"), ("background shown", "ms"), ("request", "ms"), ("loaded", "ms"),
                                   ("painted", "ms"), ("cpu", "s"), ("pss", "MiB"), ("idle cpu", "%"))
                 if median(runs, key) is not None]
        lines.append(f"{name}: " + ", ".join(parts))
    for name in ("kv-desktop", "MiniBrowser"):
        runs = results[name]
        parts = [f"{kind} {fmt(median(runs, f'idle {kind} cpu'), '%')} {fmt(median(runs, f'idle {kind} wake-ups'), '/s')}"
                 for kind in IDLE_KINDS if median(runs, f"idle {kind} wake-ups") is not None]
        lines.append(f"{name} idle, by process (share of a core, wake-ups per second): " + ", ".join(parts))
    return lines


def page_call_lines(quick, build):
    script = os.path.join(HERE, "page_calls", "run")
    if not os.path.exists(script):
        return [], True
    result = subprocess.run(["bash", script] + (["--quick"] if quick else []), stdout=subprocess.PIPE,
                            text=True, timeout=1800, env=dict(os.environ, KV_BUILD_DIR=build))
    lines = [line for line in result.stdout.splitlines() if line.count("|") == 3]
    return lines, result.returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.environ.get("KV_BUILD_DIR") or os.path.join(ROOT, "build"))
    parser.add_argument("--quick", action="store_true", help="one run each, short waits; fails only on breakage")
    parser.add_argument("--runs", type=int, help="runs per subject (default 5, 1 with --quick)")
    parser.add_argument("--only", choices=["kv-desktop"], help="measure kv-desktop alone (no floors, no peers)")
    args = parser.parse_args()
    runs = args.runs or (1 if args.quick else 5)
    settle = 1.0 if args.quick else 5.0
    idle_seconds = 2.0 if args.quick else 10.0
    splash_seconds = 1.0 if args.quick else 4.0

    build = os.path.abspath(args.build_dir)
    minibrowser = (glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser") or [None])[0]
    programs = {"kv-desktop": os.path.join(build, "kv-desktop"),
                "gtk-window": os.path.join(build, "bench", "kv-bench-bare-window"),
                "gtk-webkit-window": os.path.join(build, "bench", "kv-bench-webkit-window"),
                "surf": shutil.which("surf"), "MiniBrowser": minibrowser}
    missing = [name for name, path in programs.items() if not path or not os.path.exists(path)]
    if missing:
        log(f"missing programs: {', '.join(missing)} (build, and tools/setup-deps.sh)")
        return 1

    subjects = [
        Subject("kv-desktop", [programs["kv-desktop"]], window=lambda w, h: (w, h) == MAIN_SIZE,
                session_page=PAGE, background=SPLASH_COLOUR),
        Subject("gtk-window", [programs["gtk-window"]], paints=False, background=SPLASH_COLOUR),
        Subject("gtk-webkit-window", [programs["gtk-webkit-window"], PAGE], background=SPLASH_COLOUR),
        Subject("surf", [programs["surf"], PAGE]),
        Subject("MiniBrowser", [programs["MiniBrowser"], PAGE]),
    ]
    if args.only:
        subjects = [s for s in subjects if s.name == args.only]

    work = tempfile.mkdtemp(prefix="kv-bench-erp-")
    harness.Config.server = os.path.join(ROOT, "tests", "demo_erp", "server.py")
    server = harness.DemoServer(harness.ERP_PORT, os.path.join(work, "requests.jsonl"), work)
    results = {s.name: [] for s in subjects}
    broken = []
    try:
        # Interleaved, so that a slow phase of the machine touches every subject alike.
        for number in range(runs):
            for subject in subjects:
                try:
                    figures_of_run = run_once(subject, server, settle, idle_seconds)
                except RuntimeError as error:
                    broken.append(str(error))
                    log(f"run {number + 1}: {error}")
                    continue
                results[subject.name].append(figures_of_run)
                log(f"run {number + 1} {subject.name}: " + json.dumps(
                    {k: round(v, 2) for k, v in figures_of_run.items() if v is not None}))
        splash_share = None
        try:
            splash_share = splash_phase(subjects[0], splash_seconds)
        except RuntimeError as error:
            broken.append(str(error))
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)

    if args.only:
        for key in sorted({k for r in results["kv-desktop"] for k in r}):
            print(f"{key} | {median(results['kv-desktop'], key)}")
        return 1 if broken else 0

    rows = figures(results, splash_share, settle)
    calls, calls_ok = page_call_lines(args.quick, build)
    mode = "quick mode: one run, rough figures" if args.quick else f"{runs} runs, medians"
    print(f"# kv-desktop start-up benchmark ({mode}; ms after launch unless told)")
    for name, value, floor, ratio, _ in rows:
        print(f"{name} | {value} | {floor} | {ratio}")
    for line in calls:
        print(line)
    print()
    for line in peer_lines(results):
        print(line)
    print()
    print("| figure | kv-desktop | floor or peer | ratio | goal |")
    print("|---|---|---|---|---|")
    for name, value, floor, ratio, goal in rows:
        print(f"| {name} | {value} | {floor} | {ratio} | {goal} |")
    for line in calls:
        print("| " + " | ".join(part.strip() for part in line.split("|")) + " | |")

    if not calls_ok:
        broken.append("bench/page_calls/run failed")
    for error in broken:
        log(f"broken: {error.splitlines()[0]}")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())

"""Real-window test harness: the kv-desktop binary under Xvfb against the demo ERP site.

Each test gets a fresh X server, a private session bus, fresh HOME / XDG / TMPDIR
directories and (on request) the demo ERP on 127.0.0.1:8000. Everything a test starts is
stopped by its process-group id when the test ends. Standard library only.
"""

import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

IDENTIFIER = "com.kovarune.desktop"
WINDOW_TITLE = "Kovarune"
ERP_PORT = 8000
OTHER_ORIGIN_PORT = 8001
SCREEN_WIDTH = 1920
SCREEN_HEIGHT = 1080


class Config:
    """Paths handed over by the runner (run.py) from CTest."""

    binary = os.environ.get("KV_E2E_BINARY")
    invalid_url_binary = os.environ.get("KV_E2E_INVALID_URL_BINARY")
    server = os.environ.get("KV_E2E_SERVER")
    variants = {}  # name → a kv-desktop built with other build-time settings

    @classmethod
    def binary_with(cls, name):
        if name not in cls.variants:
            raise AssertionError(f"no kv-desktop built as the variant {name!r} (--variant-binary)")
        return cls.variants[name]
    output_dir = os.environ.get("KV_E2E_OUTPUT_DIR") or os.path.join(tempfile.gettempdir(), "kv-e2e-output")


def log(msg):
    print(f"[e2e] {msg}", file=sys.stderr, flush=True)


def wait_until(predicate, timeout, what, interval=0.1, describe=None):
    """Polls predicate until it returns a true value, which is returned.

    On timeout fails with `what` and, when given, describe()'s account of the last state.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            detail = ""
            if describe is not None:
                try:
                    detail = "\n  last seen: " + str(describe())
                except Exception as exc:  # the description must not hide the timeout
                    detail = f"\n  (could not describe the state: {exc})"
            raise AssertionError(f"timed out after {timeout:.1f} s waiting for {what}{detail}")
        time.sleep(interval)


def port_is_open(port, host="127.0.0.1"):
    try:
        with socket.create_connection((host, port), timeout=0.2):
            return True
    except OSError:
        return False


def process_stats():
    """(pid, the fields of /proc/<pid>/stat after the command name) of every process now."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode("utf-8", "replace")
        except OSError:
            continue
        # The command name is in parentheses and may itself hold spaces.
        yield int(entry), stat[stat.rfind(")") + 2:].split()


def _processes_in_session(sid):
    """Pids whose session id is sid (children that left the process group but not the session)."""
    return [pid for pid, fields in process_stats()
            if len(fields) > 3 and int(fields[3]) == sid and pid != sid]


class Process:
    """A child started in its own session, so it and its descendants can be stopped by id."""

    def __init__(self, name, argv, env, stdout_path, stderr_path=None, pass_fds=()):
        self.name = name
        self.argv = argv
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path or stdout_path
        self._stdout = open(stdout_path, "wb")
        self._stderr = self._stdout if self.stderr_path == stdout_path else open(self.stderr_path, "wb")
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=self._stdout,
                                     stderr=self._stderr, start_new_session=True, pass_fds=pass_fds)
        self.pid = self.proc.pid

    def poll(self):
        return self.proc.poll()

    @property
    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout):
        """Exit status, or None when the process is still running after timeout seconds."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, grace=3.0):
        """SIGTERM to the process group, SIGKILL after the grace period, then any stragglers."""
        if self.proc.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            if self.wait(grace) is None:
                try:
                    os.killpg(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.wait(grace)
        # Helpers (web processes, activated bus services) may outlive the leader in its session.
        for pid in _processes_in_session(self.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        for f in {self._stdout, self._stderr}:
            f.close()

    def output(self):
        text = ""
        for path in dict.fromkeys([self.stdout_path, self.stderr_path]):
            try:
                with open(path, "rb") as f:
                    text += f.read().decode("utf-8", "replace")
            except OSError:
                pass
        return text


class Xvfb:
    def __init__(self, workdir):
        read_fd, write_fd = os.pipe()
        self.process = Process("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                        f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp",
                                        "-noreset"],
                               dict(os.environ), os.path.join(workdir, "xvfb.log"), pass_fds=(write_fd,))
        os.close(write_fd)
        try:
            self.display = ":" + self._read_display(read_fd)
        except Exception:
            self.process.stop()
            raise

    def _read_display(self, read_fd):
        number = b""
        deadline = time.monotonic() + 15
        os.set_blocking(read_fd, False)
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or not self.process.running:
                    raise RuntimeError(f"Xvfb did not start:\n{self.process.output()}")
                try:
                    chunk = os.read(read_fd, 16)
                except BlockingIOError:
                    time.sleep(0.02)
                    continue
                if not chunk:
                    raise RuntimeError(f"Xvfb closed its display pipe:\n{self.process.output()}")
                number += chunk
        finally:
            os.close(read_fd)
        return number.decode().strip()

    def stop(self):
        self.process.stop()


class SessionBus:
    def __init__(self, env, workdir):
        read_fd, write_fd = os.pipe()
        self.process = Process("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                               f"--print-address={write_fd}"],
                               env, os.path.join(workdir, "dbus.log"), pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd, "rb") as pipe:
            ready, _, _ = select.select([pipe], [], [], 15)
            line = pipe.readline().decode().strip() if ready else ""
        if not line:
            self.process.stop()
            raise RuntimeError(f"dbus-daemon gave no address:\n{self.process.output()}")
        self.address = line

    def stop(self):
        self.process.stop()


class DemoServer:
    """The demo ERP site, logging every request as one JSON line."""

    def __init__(self, port, log_path, workdir, extra_args=(), name=""):
        if not Config.server:
            raise unittest.SkipTest("demo server path not given (KV_E2E_SERVER)")
        self.port = port
        self.log_path = log_path
        # Another e2e run (another build dir) may still hold the port; wait for it a while.
        started = time.monotonic()
        wait_until(lambda: not port_is_open(port), 120, f"port {port} to be free (another e2e run?)",
                   interval=0.5)
        if time.monotonic() - started > 1:
            log(f"waited {time.monotonic() - started:.1f} s for port {port} to be free")
        argv = [sys.executable, Config.server, "--port", str(port), "--log", log_path]
        if name:
            argv += ["--name", name]
        argv += list(extra_args)
        self.process = Process(f"demo ERP :{port}", argv, dict(os.environ),
                               os.path.join(workdir, f"demo-erp-{port}.out"))
        wait_until(lambda: (not self.process.running) or port_is_open(port), 15,
                   f"the demo ERP to listen on {port}")
        if not self.process.running:
            raise RuntimeError(f"demo ERP exited at start:\n{self.process.output()}")

    def requests(self):
        records = []
        try:
            with open(self.log_path, encoding="utf-8") as f:
                for line in f:
                    line = line.strip()
                    if line:
                        try:
                            records.append(json.loads(line))
                        except ValueError:
                            pass  # a line still being written
        except FileNotFoundError:
            pass
        return records

    def find(self, method=None, path=None, route=None, kind=None):
        """Requests matching all given criteria; kind matches a page report (/__report?kind=...)."""
        out = []
        for r in self.requests():
            if method is not None and r.get("method") != method:
                continue
            if path is not None and r.get("path") != path:
                continue
            if route is not None and r.get("route") != route:
                continue
            if kind is not None and not (r.get("route") == "/__report" and r.get("query") == f"kind={kind}"):
                continue
            out.append(r)
        return out

    def wait_for(self, timeout=30, what=None, **criteria):
        desc = what or "request " + ", ".join(f"{k}={v!r}" for k, v in criteria.items())
        return wait_until(lambda: self.find(**criteria), timeout, desc, interval=0.1,
                          describe=self.summary)[0]

    def summary(self, limit=40):
        lines = [f"{r.get('method')} {r.get('path')}" for r in self.requests()]
        if len(lines) > limit:
            lines = ["..."] + lines[-limit:]
        return "requests on :%d: [%s]" % (self.port, "; ".join(lines) or "none")

    def stop(self):
        self.process.stop()


class XWindow:
    def __init__(self, wid, info, props):
        self.id = wid
        self.info = info
        self.props = props
        self.width = int(self._field(r"^\s*Width:\s*(\d+)", 0))
        self.height = int(self._field(r"^\s*Height:\s*(\d+)", 0))
        self.x = int(self._field(r"^\s*Absolute upper-left X:\s*(-?\d+)", 0))
        self.y = int(self._field(r"^\s*Absolute upper-left Y:\s*(-?\d+)", 0))
        self.map_state = self._field(r"^\s*Map State:\s*(\S+)", "?")
        self.override_redirect = self._field(r"^\s*Override Redirect State:\s*(\S+)", "no") == "yes"

    def _field(self, pattern, default):
        m = re.search(pattern, self.info, re.M)
        return m.group(1) if m else default

    @property
    def mapped(self):
        return self.map_state == "IsViewable"

    @property
    def size(self):
        return (self.width, self.height)

    def prop(self, name):
        """The value text of an X property as xprop prints it, or None when it is not set."""
        m = re.search(rf"^{re.escape(name)}(?:\([^)]*\))?(?:\s*=\s*|:\s*)(.*)$", self.props, re.M)
        if not m or "not found" in m.group(1) or "no such atom" in m.group(1):
            return None
        return m.group(1).strip()

    @property
    def pid(self):
        value = self.prop("_NET_WM_PID")
        return int(value) if value and value.isdigit() else None

    @property
    def undecorated(self):
        """True when the window asks for no frame: override-redirect or Motif decorations 0."""
        if self.override_redirect:
            return True
        hints = self.prop("_MOTIF_WM_HINTS")
        if not hints:
            return False
        values = [int(v.strip(), 0) for v in hints.split(",")]
        return len(values) >= 3 and bool(values[0] & 0x2) and values[2] == 0

    def describe(self):
        return (f"0x{self.id:x} {self.width}x{self.height}+{self.x}+{self.y} {self.map_state}"
                f" pid={self.pid} motif={self.prop('_MOTIF_WM_HINTS')} state={self.prop('_NET_WM_STATE')}")

    def __repr__(self):
        return f"<XWindow {self.describe()}>"


class Display:
    """Queries on one X display."""

    def __init__(self, env):
        self.env = env

    # The X tools answer at once; the bound only turns a hung display into a failure, and a
    # loaded machine takes seconds for a query.
    def run(self, argv, timeout=60):
        return subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout)

    def window_ids(self, title=WINDOW_TITLE):
        result = self.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"])
        return [int(line) for line in result.stdout.split() if line.strip().isdigit()]

    def window(self, wid):
        info = self.run(["xwininfo", "-id", str(wid)])
        if info.returncode != 0:
            return None  # gone between the search and the query
        props = self.run(["xprop", "-id", str(wid)]).stdout
        return XWindow(wid, info.stdout, props)

    def windows(self, title=WINDOW_TITLE):
        """Top-level windows with exactly this title, mapped or not."""
        out = []
        for wid in self.window_ids(title):
            w = self.window(wid)
            if w is not None and w.width > 1 and w.height > 1:
                out.append(w)
        return out

    def screen_size(self):
        info = self.run(["xwininfo", "-root"]).stdout
        w = re.search(r"^\s*Width:\s*(\d+)", info, re.M)
        h = re.search(r"^\s*Height:\s*(\d+)", info, re.M)
        return (int(w.group(1)), int(h.group(1))) if w and h else (SCREEN_WIDTH, SCREEN_HEIGHT)

    def describe_windows(self):
        ws = self.windows()
        return "; ".join(w.describe() for w in ws) if ws else f"no window titled {WINDOW_TITLE!r}"

    def screenshot(self, path):
        result = self.run(["import", "-window", "root", path], timeout=30)
        return result.returncode == 0 and os.path.exists(path)

    def focused_window_id(self):
        """The X window that has the keyboard focus, or None."""
        result = self.run(["xdotool", "getwindowfocus", "-f"])
        return int(result.stdout.strip()) if result.stdout.strip().isdigit() else None

    def pixels(self, path, x, y, width, height):
        """[[(r, g, b), ...] per row] of a rectangle of an image file, top row first."""
        result = self.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                           "-depth", "8", "txt:-"], timeout=30)
        rows = [[None] * width for _ in range(height)]
        for line in result.stdout.splitlines():
            m = re.match(r"^(\d+),(\d+):\s*\((\d+),(\d+),(\d+)", line)
            if m:
                px, py = int(m.group(1)), int(m.group(2))
                if px < width and py < height:
                    rows[py][px] = (int(m.group(3)), int(m.group(4)), int(m.group(5)))
        return rows


class ShellTestCase(unittest.TestCase):
    """Base class: per-test display, bus, directories, demo site and shell processes."""

    maxDiff = None

    def setUp(self):
        self.test_name = self.id().split(".")[-1]
        self.out_dir = os.path.join(Config.output_dir, self.__class__.__name__, self.test_name)
        shutil.rmtree(self.out_dir, ignore_errors=True)
        os.makedirs(self.out_dir)
        self.root = tempfile.mkdtemp(prefix="kv-e2e-")
        self.home = os.path.join(self.root, "home")
        self.xdg_data = os.path.join(self.root, "data")
        self.xdg_config = os.path.join(self.root, "config")
        self.xdg_cache = os.path.join(self.root, "cache")
        self.xdg_state = os.path.join(self.root, "state")
        self.runtime_dir = os.path.join(self.root, "runtime")
        self.tmp = os.path.join(self.root, "tmp")
        for d in (self.home, self.xdg_data, self.xdg_config, self.xdg_cache, self.xdg_state, self.tmp):
            os.makedirs(d)
        os.makedirs(self.runtime_dir, mode=0o700)
        self.app_data_dir = os.path.join(self.xdg_data, IDENTIFIER)
        self.shells = []
        self.servers = {}
        self.screenshots = []
        self._helpers = []
        self.display = None
        # A cleanup rather than tearDown, so that it also runs when setUp fails half-way.
        self.addCleanup(self._finish)
        self.xvfb = Xvfb(self.out_dir)
        self._helpers.append(self.xvfb)
        self.env = self._shell_env()
        self.bus = SessionBus(self.env, self.out_dir)
        self._helpers.append(self.bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.display = Display(self.env)
        log(f"{self.id()}: display {self.xvfb.display}, dirs under {self.root}, output in {self.out_dir}")

    def _shell_env(self):
        env = {k: v for k, v in os.environ.items()
               if "proxy" not in k.lower() and not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GDK_", "GTK_"))}
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": self.xdg_data,
            "XDG_CONFIG_HOME": self.xdg_config,
            "XDG_CACHE_HOME": self.xdg_cache,
            "XDG_STATE_HOME": self.xdg_state,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "TMPDIR": self.tmp,
            "DISPLAY": self.xvfb.display,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "GSETTINGS_BACKEND": "memory",
            "GTK_USE_PORTAL": "0",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            # Loopback only: no proxy may see the shell's traffic.
            "no_proxy": "*",
            "NO_PROXY": "*",
        })
        return env

    # --- artefacts -----------------------------------------------------------------------

    @property
    def shell_log_path(self):
        return os.path.join(self.app_data_dir, "kv-desktop.log")

    @property
    def session_path(self):
        return os.path.join(self.app_data_dir, "last-session.txt")

    @property
    def panic_log_path(self):
        return os.path.join(self.tmp, "kovarune-panic.log")

    def shell_log_lines(self):
        try:
            with open(self.shell_log_path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def read_file(self, path):
        try:
            with open(path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return None

    def write_session(self, text):
        os.makedirs(self.app_data_dir, exist_ok=True)
        with open(self.session_path, "w", encoding="utf-8") as f:
            f.write(text)

    def wait_for_log_line(self, line, timeout=30):
        return wait_until(lambda: line in self.shell_log_lines(), timeout,
                          f"shell log line {line!r}", describe=lambda: self.shell_log_lines()[-15:])

    def screenshot(self, label, settle=1.0):
        # A freshly mapped webview paints its page a moment later.
        time.sleep(settle)
        path = os.path.join(self.out_dir, f"{len(self.screenshots) + 1:02d}-{label}.png")
        if self.display.screenshot(path):
            self.screenshots.append(path)
            return path
        log(f"screenshot {label} failed")
        return None

    # --- processes -----------------------------------------------------------------------

    def start_server(self, port=ERP_PORT, extra_args=(), name=""):
        server = DemoServer(port, os.path.join(self.out_dir, f"requests-{port}.jsonl"), self.out_dir,
                            extra_args=extra_args, name=name)
        self.servers[port] = server
        self._helpers.append(server)
        return server

    @property
    def erp(self):
        return self.servers[ERP_PORT]

    def launch(self, binary=None, label=None, args=(), env=None):
        """kv-desktop with `args` after the program path, in `env` (the test's when not given)."""
        binary = binary or Config.binary
        if not binary:
            raise unittest.SkipTest("kv-desktop binary path not given (KV_E2E_BINARY)")
        if not os.path.exists(binary):
            self.fail(f"binary {binary} does not exist (not built?)")
        label = label or f"shell{len(self.shells) + 1}"
        shell = Process(label, [binary, *args], env if env is not None else self.env,
                        os.path.join(self.out_dir, f"{label}.stdout.txt"),
                        os.path.join(self.out_dir, f"{label}.stderr.txt"))
        self.shells.append(shell)
        return shell

    def assert_running(self, shell):
        if not shell.running:
            self.fail(f"{shell.name} exited early with status {shell.poll()}; stderr:\n"
                      + tail(self.read_file(shell.stderr_path) or "", 60))

    # --- waiting for windows -------------------------------------------------------------

    def wait_for_window(self, predicate, what, timeout=30, shell=None):
        def probe():
            if shell is not None:
                self.assert_running(shell)
            for w in self.display.windows():
                if predicate(w):
                    return w
            return None
        return wait_until(probe, timeout, what, interval=0.1, describe=self.display.describe_windows)

    def wait_for_splash(self, shell, timeout=30):
        return self.wait_for_window(lambda w: w.mapped and w.size == (560, 360),
                                    "the mapped 560 x 360 splash window", timeout, shell)

    # --- teardown ------------------------------------------------------------------------

    def _failed(self):
        # Failures are already on the result when cleanups run; the outcome's own flag is not.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return True
        return any(test is self for test, _ in list(result.failures) + list(result.errors))

    def _finish(self):
        failed = self._failed()
        window_state = "(no display)"
        if self.display is not None:
            try:
                window_state = self.display.describe_windows()
                self.screenshot("failure" if failed else "end", settle=0)
            except Exception as exc:
                window_state = f"(could not query windows: {exc})"
        started = time.monotonic()
        for shell in reversed(self.shells):
            shell.stop()
        for helper in reversed(self._helpers):
            try:
                helper.stop()
            except Exception as exc:
                log(f"stopping {helper!r} failed: {exc}")
        for src, name in ((self.shell_log_path, "kv-desktop.log"), (self.session_path, "last-session.txt"),
                          (self.panic_log_path, "kovarune-panic.log")):
            if os.path.exists(src):
                shutil.copy(src, os.path.join(self.out_dir, name))
        if time.monotonic() - started > 5:
            log(f"stopping the processes took {time.monotonic() - started:.1f} s")
        if failed:
            self._print_diagnostics(window_state)
        if self.screenshots:
            log(f"{self.id()}: screenshots: " + ", ".join(self.screenshots))
        shutil.rmtree(self.root, ignore_errors=True)

    def _print_diagnostics(self, window_state):
        parts = [f"==== diagnostics of {self.id()} (files in {self.out_dir})",
                 f"-- windows at the end: {window_state}"]
        for shell in self.shells:
            parts.append(f"-- {shell.name} ({' '.join(shell.argv)}), exit status {shell.poll()}; stderr tail:")
            parts.append(tail(self.read_file(shell.stderr_path) or "", 80))
        parts.append("-- shell log:")
        parts.append(tail(self.read_file(os.path.join(self.out_dir, "kv-desktop.log")) or "(none)", 60))
        parts.append("-- session file: " + repr(self.read_file(os.path.join(self.out_dir, "last-session.txt"))))
        panic = self.read_file(os.path.join(self.out_dir, "kovarune-panic.log"))
        if panic is not None:
            parts.append("-- panic log:\n" + panic)
        for server in self.servers.values():
            parts.append("-- " + server.summary(limit=60))
        print("\n".join(parts), file=sys.stderr, flush=True)


def tail(text, lines):
    rows = text.splitlines()
    if len(rows) > lines:
        rows = [f"... ({len(rows) - lines} earlier lines)"] + rows[-lines:]
    return "\n".join(rows)

"""Page calls of kv-desktop beside the floor program (the same WebKitGTK, a scheme handler that
answers at once, the same bridge script), driven by the same page script in the same page of
the demo ERP site. The two programs take turns, several rounds of each, so that both meet the
same load of the machine; each figure is the median of its rounds. Prints one line per figure:
name | value | floor | ratio.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402
from shell_pages import PageInspector, free_port  # noqa: E402

PAGE = "http://localhost:8000/commands"

# Runs in the page; the same text for both programs. Times are taken in the page.
MEASURE = """(async function (sequential, burst, large) {
  var ipc = window.__KV_IPC__, now = function () { return performance.now(); };
  for (var i = 0; i < 50; i++) await ipc.invoke('kv_zoom_reset');
  var times = [];
  for (var i = 0; i < sequential; i++) {
    var t = now(); await ipc.invoke('kv_zoom_reset'); times.push(now() - t);
  }
  times.sort(function (a, b) { return a - b; });
  var mean = times.reduce(function (a, b) { return a + b; }, 0) / times.length;
  var p99 = times[Math.min(times.length - 1, Math.floor(times.length * 0.99))];
  var answered = new Array(burst).fill(0), t0 = now();
  await Promise.all(answered.map(function (_, k) {
    return ipc.invoke('kv_zoom_reset').then(function () { answered[k]++; }, function () { answered[k]++; });
  }));
  var burstMs = now() - t0;
  var once = answered.every(function (n) { return n === 1; });
  var text = 'x'.repeat(1 << 20), raw = new Uint8Array(1 << 20);
  async function timed(make) {
    await ipc.invoke('kv_zoom_reset', make());
    var total = 0;
    for (var i = 0; i < large; i++) { var t = now(); await ipc.invoke('kv_zoom_reset', make()); total += now() - t; }
    return total / large;
  }
  var json = await timed(function () { return {text: text}; });
  var bytes = await timed(function () { return raw; });
  // The smallest step of the page's clock, which every time above is a whole number of.
  var step = Infinity;
  for (var k = 0; k < 5; k++) {
    var a = now(), b;
    while ((b = now()) === a) {}
    step = Math.min(step, b - a);
  }
  return {mean: mean * 1000, p99: p99 * 1000, burst: burstMs, once: once, json: json, raw: bytes,
          step: step * 1000};
})"""


# kv-desktop loads its page behind the splash, whose animations share the machine until the
# hand-over and whose web process ends after it. The calls are timed once the splash is gone and
# the page is shown, and after a further pause that both programs get alike.
SETTLE_SECONDS = 2.0


def settle_after_hand_over(inspector, page):
    def shown():
        if any(url.startswith("kvapp:") for url, _ in inspector.targets()):
            return False
        return inspector.evaluate(page, "document.visibilityState") == "visible"
    harness.wait_until(shown, 60, "the benchmark page shown alone")
    time.sleep(SETTLE_SECONDS)


def measure(inspector, quick):
    page = inspector.wait_for_page(lambda url: url.startswith(PAGE), "the benchmark page", 60)
    settle_after_hand_over(inspector, page)
    counts = (300, 2000, 5) if quick else (2000, 10000, 20)
    result = inspector.settle(page, MEASURE + "(%d, %d, %d)" % counts, timeout=600)
    if not result.get("ok"):
        raise RuntimeError(f"the page's measurement failed: {result.get('error')}")
    return result["value"]


def environment(root, display, inspector_port):
    dirs = {name: os.path.join(root, name) for name in ("home", "data", "config", "cache", "state", "run", "tmp")}
    for path in dirs.values():
        os.makedirs(path, mode=0o700)
    env = {k: v for k, v in os.environ.items()
           if "proxy" not in k.lower() and not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GDK_", "GTK_"))}
    env.update({"HOME": dirs["home"], "XDG_DATA_HOME": dirs["data"], "XDG_CONFIG_HOME": dirs["config"],
                "XDG_CACHE_HOME": dirs["cache"], "XDG_STATE_HOME": dirs["state"], "XDG_RUNTIME_DIR": dirs["run"],
                "TMPDIR": dirs["tmp"], "DISPLAY": display, "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
                "GTK_A11Y": "none", "GSETTINGS_BACKEND": "memory", "GTK_USE_PORTAL": "0",
                "LIBGL_ALWAYS_SOFTWARE": "1", "no_proxy": "*", "NO_PROXY": "*",
                "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{inspector_port}"})
    app_data = os.path.join(dirs["data"], harness.IDENTIFIER)
    os.makedirs(app_data)
    with open(os.path.join(app_data, "last-session.txt"), "w", encoding="utf-8") as f:
        f.write(PAGE)
    return env


def run_program(name, argv, work, display):
    root = os.path.join(work, name)
    port = free_port()
    env = environment(root, display, port)
    bus = harness.SessionBus(env, root)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    process = harness.Process(name, argv, env, os.path.join(root, "out.txt"))
    inspector = PageInspector(port)
    try:
        return measure(inspector, QUICK)
    finally:
        inspector.close()
        process.stop()
        bus.stop()


FIGURES = ("mean", "p99", "burst", "json", "raw")


def ratio(value, floor):
    return f"{value / floor:.2f}x" if floor else "n/a"


QUICK = False


def main():
    global QUICK
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--rounds", type=int, help="rounds of each program (5; 1 with --quick)")
    args = parser.parse_args()
    rounds = args.rounds or (1 if args.quick else 5)
    QUICK = args.quick
    build = os.path.abspath(args.build_dir)
    shell = os.path.join(build, "kv-desktop")
    floor = os.path.join(build, "bench", "page_calls", "kv-bench-ipc-floor")
    bridge = os.path.join(ROOT, "src", "platform", "ipc_bridge.js")

    work = tempfile.mkdtemp(prefix="kv-bench-calls-")
    harness.Config.server = os.path.join(ROOT, "tests", "demo_erp", "server.py")
    xvfb = harness.Xvfb(work)
    server = harness.DemoServer(harness.ERP_PORT, os.path.join(work, "requests.jsonl"), work)
    programs = {"floor": [floor, bridge, PAGE], "kv-desktop": [shell]}
    results = {name: [] for name in programs}
    try:
        for turn in range(rounds):
            # Each round starts with the other program, so that neither always goes first.
            for name in sorted(programs, reverse=turn % 2 == 1):
                results[name].append(run_program(f"{name}-{turn}", programs[name], work, xvfb.display))
    finally:
        server.stop()
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)

    base = {key: statistics.median(r[key] for r in results["floor"]) for key in FIGURES}
    kv = {key: statistics.median(r[key] for r in results["kv-desktop"]) for key in FIGURES}
    base["once"] = all(r["once"] for r in results["floor"])
    kv["once"] = all(r["once"] for r in results["kv-desktop"])
    step = max(r["step"] for r in results["floor"] + results["kv-desktop"])
    print(f"{rounds} round(s) of each program, taking turns; medians. The page's clock steps by "
          f"{step:.0f} µs, so a single call's time (the p99) is a whole number of steps.")

    n = "300" if QUICK else "2,000"
    b = "2,000" if QUICK else "10,000"
    rows = [
        (f"page call, {n} sequential kv_zoom_reset, mean (µs)", kv["mean"], base["mean"]),
        (f"page call, {n} sequential kv_zoom_reset, p99 (µs)", kv["p99"], base["p99"]),
        (f"{b} concurrent calls (ms)", kv["burst"], base["burst"]),
        ("one call with a 1 MiB JSON argument (ms) vs a 1 MiB raw body on the floor", kv["json"], base["raw"]),
        ("one call with a 1 MiB raw body (ms)", kv["raw"], base["raw"]),
        ("one call with a 1 MiB JSON argument (ms) vs the same call on the floor", kv["json"], base["json"]),
    ]
    for name, value, floor_value in rows:
        print(f"{name} | {value:.1f} | {floor_value:.1f} | {ratio(value, floor_value)}")
    print(f"{b} concurrent calls answered exactly once | {'yes' if kv['once'] else 'NO'} | "
          f"{'yes' if base['once'] else 'NO'} | -")
    if rounds > 1:
        for key in FIGURES:
            print(f"rounds, {key}: kv-desktop " + " ".join(f"{r[key]:.1f}" for r in results["kv-desktop"])
                  + ", floor " + " ".join(f"{r[key]:.1f}" for r in results["floor"]))
    return 0 if kv["once"] else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env bash
# Sets everything up, builds, starts the demo ERP site on localhost:8000 and runs the shell
# against it, on the user's display or under Xvfb when there is none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KV_BUILD_DIR:-$root/build}"

bash "$root/tools/setup-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target kv-desktop

python3 "$root/tests/demo_erp/server.py" --port 8000 --log "$build/demo-erp.log" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c 'import socket; socket.create_connection(("127.0.0.1", 8000), 0.2)' 2>/dev/null && break
  sleep 0.1
done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/kv-desktop"
else
  echo "No display found: running the shell under Xvfb." >&2
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/kv-desktop"
fi

#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: unit, runtime and real-window tests. Then the
# gates: the source formatted as .clang-format says, the unit and runtime tests under
# AddressSanitizer + UndefinedBehaviorSanitizer of a build that cannot see the toolkit, the
# runtime tests under ThreadSanitizer. Every build fails on any compiler warning.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KV_BUILD_DIR:-$root/build}"
jobs=$(nproc)

bash "$root/tools/setup-deps.sh"

echo "== format" >&2
bash "$root/tools/check-format.sh"

echo "== build (warnings are errors) and every test" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600)

# Only the targets the sanitizers run, so that CI's few cores are not spent on the rest, at the
# sanitizers' usual -O1, which compiles in a good deal less time than -O2. Each build fails on
# any warning, as the main build does.
sanitized() {
  local dir=$1 sanitizers=$2 labels=$3
  shift 3
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DKV_SANITIZE="$sanitizers" >/dev/null
  cmake --build "$dir" -j"$jobs" --target "$@"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 -L "$labels")
}

# The core as a machine without the toolkit builds it, which the unit and runtime tests under
# the address and undefined-behaviour sanitizers need no more than: no pkg-config data at all,
# so GTK, WebKitGTK and X11 are out of reach. The environment holds for the build too, which
# may configure again.
echo "== without a toolkit, address + undefined behaviour sanitizers: unit and runtime tests" >&2
(
  PKG_CONFIG_LIBDIR=$(mktemp -d)
  export PKG_CONFIG_LIBDIR PKG_CONFIG_PATH=
  trap 'rmdir "$PKG_CONFIG_LIBDIR"' EXIT
  # A fresh cache, so that the detection runs again rather than trusting an earlier one.
  rm -f "$build-asan/CMakeCache.txt"
  # With leak reports: a cycle of shared owners that outlives the shut-down fails the gate.
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
  sanitized "$build-asan" address,undefined '^(unit|runtime)$' kv_unit_tests kv_runtime_tests
  if ! grep -qx 'KV_GTK_BACKEND:BOOL=OFF' "$build-asan/CMakeCache.txt"; then
    echo "the configuration without a toolkit found GTK" >&2
    exit 1
  fi
)
echo "== thread sanitizer: runtime tests" >&2
TSAN_OPTIONS=halt_on_error=1 sanitized "$build-tsan" thread '^runtime$' kv_runtime_tests

#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: unit, runtime and real-window tests. Then the
# gates: the source formatted as .clang-format says, the unit and runtime tests of a build that
# cannot see the toolkit, the unit and runtime tests under AddressSanitizer +
# UndefinedBehaviorSanitizer, the runtime tests under ThreadSanitizer. The main build fails on
# any compiler warning.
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

# The core as a machine without the toolkit builds it: no pkg-config data at all, so GTK,
# WebKitGTK and X11 are out of reach; only the unit and runtime tests are built and run. The
# environment holds for the build too, which may configure again.
echo "== without a toolkit: unit and runtime tests" >&2
(
  PKG_CONFIG_LIBDIR=$(mktemp -d)
  export PKG_CONFIG_LIBDIR PKG_CONFIG_PATH=
  trap 'rmdir "$PKG_CONFIG_LIBDIR"' EXIT
  # A fresh cache, so that the detection runs again rather than trusting an earlier one.
  rm -f "$build-nogtk/CMakeCache.txt"
  cmake -S "$root" -B "$build-nogtk" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WARNINGS_AS_ERRORS=ON >/dev/null
  if ! grep -qx 'KV_GTK_BACKEND:BOOL=OFF' "$build-nogtk/CMakeCache.txt"; then
    echo "the configuration without a toolkit found GTK" >&2
    exit 1
  fi
  cmake --build "$build-nogtk" -j"$jobs" --target kv_unit_tests kv_runtime_tests
  cd "$build-nogtk" && ctest --output-on-failure -j"$jobs" --timeout 600 -L '^(unit|runtime)$'
)

# Only the targets the sanitizers run, so that CI's few cores are not spent on the rest.
sanitized() {
  local dir=$1 sanitizers=$2 labels=$3
  shift 3
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE="$sanitizers" >/dev/null
  cmake --build "$dir" -j"$jobs" --target "$@"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 -L "$labels")
}
echo "== address + undefined behaviour sanitizers: unit and runtime tests" >&2
# With leak reports: a cycle of shared owners that outlives the shut-down fails the gate.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  sanitized "$build-asan" address,undefined '^(unit|runtime)$' kv_unit_tests kv_runtime_tests
echo "== thread sanitizer: runtime tests" >&2
TSAN_OPTIONS=halt_on_error=1 sanitized "$build-tsan" thread '^runtime$' kv_runtime_tests

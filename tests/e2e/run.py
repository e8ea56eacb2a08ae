#!/usr/bin/env python3
"""Runs real-window tests by name; CTest calls it once per test.

  run.py --binary build/kv-desktop --server tests/demo_erp/server.py \
         --output-dir build/test-output/e2e test_launch.LaunchTest.test_shell_log_begins_with_the_start_up_lines

Without test names it runs every test of the directory. With --list it only prints the id of
every test, one a line, as the build registers them. Exit status: 0 when all ran and passed,
1 otherwise (a skipped test counts as a failure: CI must run every one).
"""

import argparse
import os
import shutil
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402

REQUIRED_TOOLS = ["Xvfb", "xdotool", "xwininfo", "xprop", "import", "dbus-daemon"]


def iterate(suite):
    """The tests of a suite, nested suites flattened, in discovery order."""
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from iterate(test)
        else:
            yield test


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true", help="print every test id and exit")
    parser.add_argument("--binary", help="the kv-desktop executable")
    parser.add_argument("--invalid-url-binary", help="kv-desktop built with an invalid base URL")
    parser.add_argument("--variant-binary", action="append", default=[], metavar="NAME=PATH",
                        help="a kv-desktop built with other build-time settings")
    parser.add_argument("--server", help="tests/demo_erp/server.py")
    parser.add_argument("--output-dir", help="screenshots, logs and request logs go here")
    parser.add_argument("tests", nargs="*", help="module.Class.test names; all when none")
    args = parser.parse_args()

    loader = unittest.TestLoader()
    if args.list:
        for test in iterate(loader.discover(HERE, pattern="test_*.py")):
            print(test.id())
        return 0
    for required in ("binary", "server", "output_dir"):
        if getattr(args, required) is None:
            parser.error(f"--{required.replace('_', '-')} is required to run tests")

    missing = [tool for tool in REQUIRED_TOOLS if shutil.which(tool) is None]
    if missing:
        # tools/setup-deps.sh installs them: a missing tool is a broken set-up, not a skip.
        print(f"[e2e] missing tools {', '.join(missing)}", file=sys.stderr)
        return 1

    harness.Config.binary = os.path.abspath(args.binary)
    harness.Config.invalid_url_binary = os.path.abspath(args.invalid_url_binary) if args.invalid_url_binary else None
    harness.Config.variants = {name: os.path.abspath(path)
                               for name, path in (v.split("=", 1) for v in args.variant_binary)}
    harness.Config.server = os.path.abspath(args.server)
    harness.Config.output_dir = os.path.abspath(args.output_dir)
    os.makedirs(harness.Config.output_dir, exist_ok=True)

    suite = loader.loadTestsFromNames(args.tests) if args.tests else loader.discover(HERE, pattern="test_*.py")
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stderr).run(suite)
    print(f"[e2e] output in {harness.Config.output_dir}", file=sys.stderr)
    if not result.wasSuccessful() or result.testsRun == 0 or result.skipped:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

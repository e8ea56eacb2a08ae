"""The Debian package as CPack builds it from this build tree: its dependencies come from the
executable's libraries and its engine module's, and unpacked into a throw-away root it holds the
executable, the engine module that the executable finds by itself, a valid desktop entry that
makes it the handler of kovarune links, and the hicolor icons.

  test_package.py --build-dir build
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

IDENTIFIER = "com.kovarune.desktop"
ENTRY = f"usr/share/applications/{IDENTIFIER}.desktop"
ENGINE = f"usr/lib/{IDENTIFIER}/libkv-engine.so"
ICONS = {32: f"usr/share/icons/hicolor/32x32/apps/{IDENTIFIER}.png",
         128: f"usr/share/icons/hicolor/128x128/apps/{IDENTIFIER}.png",
         256: f"usr/share/icons/hicolor/256x256/apps/{IDENTIFIER}.png"}
BUILD_DIR = None


def run(argv, env=None):
    result = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=300)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} exited {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG"
    return struct.unpack(">II", head[16:24])


class DebianPackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kv-package-")
        run(["cpack", "-G", "DEB", "-B", os.path.join(cls.work, "out"),
             "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake")])
        debs = [f for f in os.listdir(os.path.join(cls.work, "out")) if f.endswith(".deb")]
        assert len(debs) == 1, f"cpack made {debs}"
        cls.deb = os.path.join(cls.work, "out", debs[0])
        cls.root = os.path.join(cls.work, "root")
        run(["dpkg", "-x", cls.deb, cls.root])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).strip()

    def test_the_package_is_named_and_versioned_as_the_configuration_says(self):
        self.assertEqual(self.field("Package"), "kv-desktop")
        self.assertEqual(self.field("Version"), "0.1.0")
        self.assertEqual(os.path.basename(self.deb), f"kv-desktop_0.1.0_{self.field('Architecture')}.deb")

    def test_its_dependencies_are_the_libraries_of_the_executable(self):
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libglib2.0-0", "libc6", "libstdc++6",
                        "libx11-6", "libbrotli1"):
            self.assertIn(library, depends)
        # No development package: they come from the headers, never from the binary.
        self.assertEqual([d for d in depends if d.endswith("-dev")], [])

    def test_it_holds_the_executable_the_entry_and_the_icons_and_nothing_else(self):
        files = sorted(os.path.relpath(os.path.join(base, f), self.root)
                       for base, _, names in os.walk(self.root) for f in names)
        self.assertEqual(files, sorted(["usr/bin/kv-desktop", ENGINE, ENTRY, *ICONS.values()]))
        self.assertTrue(os.access(os.path.join(self.root, "usr/bin/kv-desktop"), os.X_OK))
        for size, path in ICONS.items():
            self.assertEqual(png_size(os.path.join(self.root, path)), (size, size), path)

    def test_the_executable_leaves_the_engine_to_its_module(self):
        def needed(path):
            dynamic = run(["readelf", "-d", os.path.join(self.root, path)])
            return [line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
        self.assertIn("libgtk-3.so.0", needed("usr/bin/kv-desktop"))
        self.assertEqual([lib for lib in needed("usr/bin/kv-desktop") if "webkit" in lib], [])
        self.assertIn("libwebkit2gtk-4.1.so.0", needed(ENGINE))

    def test_installed_it_starts_with_its_engine_module_and_no_environment_of_its_own(self):
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
        import harness
        work = tempfile.mkdtemp(prefix="kv-package-run-", dir=self.work)
        dirs = {name: os.path.join(work, name) for name in ("home", "data", "config", "cache", "state", "tmp")}
        for d in dirs.values():
            os.makedirs(d)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        xvfb = harness.Xvfb(work)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": dirs["home"],
               "XDG_DATA_HOME": dirs["data"], "XDG_CONFIG_HOME": dirs["config"],
               "XDG_CACHE_HOME": dirs["cache"], "XDG_STATE_HOME": dirs["state"],
               "XDG_RUNTIME_DIR": runtime, "TMPDIR": dirs["tmp"], "DISPLAY": xvfb.display,
               "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none",
               "GSETTINGS_BACKEND": "memory", "LIBGL_ALWAYS_SOFTWARE": "1", "no_proxy": "*"}
        bus = harness.SessionBus(env, work)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        shell = harness.Process("kv-desktop", [os.path.join(self.root, "usr/bin/kv-desktop")], env,
                                os.path.join(work, "out.txt"))
        log = os.path.join(dirs["data"], IDENTIFIER, "kv-desktop.log")
        built = "Main window builder returned Ok"
        try:
            deadline = time.monotonic() + 60
            while shell.running and time.monotonic() < deadline:
                if os.path.exists(log) and built in open(log, encoding="utf-8", errors="replace").read():
                    break
                time.sleep(0.1)
            self.assertTrue(shell.running, f"kv-desktop exited with {shell.poll()}:\n{shell.output()}")
            with open(log, encoding="utf-8", errors="replace") as f:
                self.assertIn(built, f.read())
        finally:
            shell.stop()
            bus.stop()
            xvfb.stop()

    def test_the_desktop_entry_is_valid_and_handles_kovarune_links(self):
        entry = os.path.join(self.root, ENTRY)
        self.assertEqual(run(["desktop-file-validate", entry]), "")
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "[Desktop Entry]")
        for line in ("Type=Application", "Name=Kovarune", "Exec=kv-desktop %u",
                     f"Icon={IDENTIFIER}", "MimeType=x-scheme-handler/kovarune;",
                     "StartupWMClass=Kovarune"):
            self.assertIn(line, lines)

    def test_installed_into_an_xdg_data_dir_it_is_the_default_for_kovarune_links(self):
        home = os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_DATA_DIRS": os.path.join(self.root, "usr/share")}
        answer = run(["xdg-mime", "query", "default", "x-scheme-handler/kovarune"], env)
        self.assertEqual(answer.strip(), f"{IDENTIFIER}.desktop")
        # Without the package's directory nothing handles them: the answer came from the entry.
        env["XDG_DATA_DIRS"] = os.path.join(self.work, "empty")
        result = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/kovarune"],
                                capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(result.stdout.strip(), "")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    args, rest = parser.parse_known_args()
    BUILD_DIR = os.path.abspath(args.build_dir)
    unittest.main(argv=[sys.argv[0], "-v", *rest])

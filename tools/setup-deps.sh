#!/usr/bin/env bash
# Installs every Debian package that the build, the shell and its tests need. Idempotent and
# quiet: prints only when something fails.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libasio-dev nlohmann-json3-dev rapidjson-dev libbrotli-dev
  libcurl4-openssl-dev libssl-dev libgtest-dev openssl python3 nodejs
  xvfb xdotool x11-utils imagemagick dbus dbus-x11 at-spi2-core
  desktop-file-utils xdg-utils
  # Each real-window test brings up the loopback of a network namespace of its own.
  iproute2
  # The real-window tests' stand-ins for a desktop (StatusNotifier host, settings portal, a
  # drag source) are small programs in the system python's GObject bindings.
  python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0
  # The menu tests read the menu bar as assistive technology does, over AT-SPI.
  gir1.2-atspi-2.0
  surf
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
log=$(mktemp)
if ! { "${sudo_cmd[@]}" apt-get update -qq &&
       DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
         "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup-deps: installing ${missing[*]} failed" >&2
  exit 1
fi
rm -f "$log"

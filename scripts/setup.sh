#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the
# program need. This list is the one place that names them. Quiet and quick
# when everything is already there; otherwise one apt-get update and one
# install. Meant for Debian 12; runs as root, or through sudo when available.
set -euo pipefail

PACKAGES=(
    # compiler and build
    build-essential cmake ninja-build pkg-config clang-format
    # the fuzz build: clang and its libFuzzer and sanitizer runtimes
    clang libclang-rt-14-dev
    # libraries
    qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev libfluidsynth-dev libasound2-dev libicu-dev
    # the sqlite3 shell, the About window's soundfont, the sample collection's source
    sqlite3 timgm6mb-soundfont fortunes-ru
    # opening an exported file in its application (xdg-open)
    xdg-utils
    # headless display and desktop helpers used by tests and run.sh
    xvfb xauth xdotool xclip imagemagick
    # the end-to-end tests' driver (tests/e2e)
    python3
    # fonts and icons
    fonts-liberation fonts-dejavu-core fonts-wine tango-icon-theme
    # Qt's own texts (file dialog, context menus, buttons) in Russian
    qt6-translations-l10n
    # running natively on a Wayland desktop, and the compositor without a
    # screen that the Wayland test runs the program under
    qt6-wayland weston
    # the install test: checking the menu entry and the AppStream metadata,
    # starting the entry as a desktop does (gio), reading and closing windows
    desktop-file-utils appstream libglib2.0-bin x11-utils libx11-dev
    # the screen-reader test: a private D-Bus session (dbus-run-session), the
    # accessibility bus and registry, and the Python client a screen reader uses
    dbus-bin dbus-daemon at-spi2-core python3-pyatspi
    # checking the manual pages (man --warnings)
    man-db groff-base
)

missing=()
for package in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [[ "$status" != "installed" ]]; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "setup: installing ${missing[*]}" >&2
if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "setup: missing packages (${missing[*]}) and neither root nor sudo;" \
        "install them and run again" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Another package manager at work (unattended upgrades, a second setup) holds
# dpkg's lock; wait for it for up to ten minutes instead of failing at once.
apt_get=(apt-get -o DPkg::Lock::Timeout=600)
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    "${apt_get[@]}" install -y -qq "${missing[@]}" >/dev/null
echo "setup: done" >&2

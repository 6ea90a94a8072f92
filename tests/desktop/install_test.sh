#!/usr/bin/env bash
# The per-user install, end to end, as a new user would meet it:
#   install into a fresh HOME (a path with a blank, brackets and Cyrillic
#   letters), validate the desktop entry and the metainfo, start the installed
#   program from its menu entry under Xvfb, see its window, close it;
#   install again over a collection of the user's own, which stays untouched;
#   uninstall (the collection stays), uninstall --purge (nothing stays);
#   an install honours XDG_DATA_HOME.
#
#   install_test.sh SOURCE-DIR BUILD-DIR CLOSEWINDOW-HELPER
# Exit status 77 (skipped) when a tool it needs is missing.
set -euo pipefail

SRC=$1
BUILD=$2
CLOSEWINDOW=$3
APP_ID=ru.aforizm.Aforizm

for tool in Xvfb xdotool xprop gio desktop-file-validate appstreamcli sqlite3 identify; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done

# shellcheck source=tests/support/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
fatal() {
    echo "FAIL $*"
    exit 1
}

WORK=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
    if [[ -n $program_pid ]] && kill -0 "$program_pid" 2>/dev/null; then
        kill "$program_pid" 2>/dev/null || true
    fi
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

export HOME="$WORK/дом (пользователя)"
mkdir -p "$HOME"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

DATA=$HOME/.local/share
APPDIR=$DATA/aforizm
DESKTOP_FILE=$DATA/applications/$APP_ID.desktop
METAINFO_FILE=$DATA/metainfo/$APP_ID.metainfo.xml

install_() { bash "$SRC/scripts/install.sh" --build-dir "$BUILD" --no-build "$@"; }
files_left() { (cd "$1" && find . \( -type f -o -type l \) | sort); }

# --- install ---------------------------------------------------------------
install_ || fatal "install"
expected=(
    "$APPDIR/aforizm" "$APPDIR/aforizm-db" "$APPDIR/aforizm-music.so" "$APPDIR/MAIN.DB"
    "$HOME/.local/bin/aforizm" "$HOME/.local/bin/aforizm-db"
    "$DESKTOP_FILE" "$METAINFO_FILE" "$DATA/icons/hicolor/scalable/apps/$APP_ID.svg"
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("$DATA/icons/hicolor/${size}x${size}/apps/$APP_ID.png")
done
for page in aforizm.1 aforizm-db.1; do
    expected+=("$DATA/man/man1/$page" "$DATA/man/ru/man1/$page")
done
expected+=("$DATA/bash-completion/completions/aforizm-db")
for file in "${expected[@]}"; do
    check "installed ${file#"$HOME"/}" test -e "$file"
done
check "the command-line link leads to the program folder" \
    test "$(readlink -f "$HOME/.local/bin/aforizm")" = "$APPDIR/aforizm"
check "the sample collection is there" \
    test "$(sqlite3 "file:$APPDIR/MAIN.DB?mode=ro" 'SELECT count(*) > 1000 FROM TB4')" = 1
for size in 16 48 256; do
    check "the ${size}px icon is ${size}x${size}" \
        test "$(identify -format '%wx%h' "$DATA/icons/hicolor/${size}x${size}/apps/$APP_ID.png")" \
        = "${size}x${size}"
done

# man finds the pages through the link folder in PATH.
check "man finds the installed page" \
    test "$(env -u MANPATH LC_ALL=C.UTF-8 LANGUAGE= PATH="$HOME/.local/bin:$PATH" man -w aforizm-db)" \
    = "$DATA/man/man1/aforizm-db.1"

# --- validate ---------------------------------------------------------------
check "desktop-file-validate accepts the menu entry" desktop-file-validate "$DESKTOP_FILE"
check "appstreamcli accepts the metainfo" \
    appstreamcli validate --no-net --no-color "$METAINFO_FILE"

# --- start from the menu entry under Xvfb -----------------------------------
exec 5>"$WORK/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
# Xvfb writes its display number once it accepts clients.
for _ in $(seq 1 300); do
    [[ -s $WORK/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fatal "Xvfb did not start: $(cat "$WORK/xvfb.log")"
    sleep 0.1
done
[[ -s $WORK/display ]] || fatal "Xvfb gave no display"
export DISPLAY=:$(head -n1 "$WORK/display")

# gio reads the entry as a desktop does (TryExec, Exec's quoting) and runs it.
check "gio launches the menu entry" gio launch "$DESKTOP_FILE"
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Афоризмы ' | head -n1) ||
    fatal "no main window appeared"
program_pid=$(xdotool getwindowpid "$window")
check "the running program is the installed one" \
    test "$(readlink "/proc/$program_pid/exe")" = "$APPDIR/aforizm"
check "the title carries the version" \
    test "$(xdotool getwindowname "$window")" = "Афоризмы $(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$METAINFO_FILE" | head -n1)"
# Only the main window: no warning about a missing MAIN.DB, no error box.
check "only the main window is shown" \
    test "$(xdotool search --onlyvisible --name '.' | wc -l)" = 1
wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"/\1/p')
check "the window class is the entry's StartupWMClass ($wm_class)" \
    grep -qx "StartupWMClass=$wm_class" "$DESKTOP_FILE"
check "the window carries the application icon" \
    bash -c "xprop -id $window _NET_WM_ICON | grep -q 'Icon (16 x 16)'"

"$CLOSEWINDOW" "$window" || fatal "could not ask the window to close"
for _ in $(seq 1 300); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
check "the program ends when its main window is closed" bash -c "! kill -0 $program_pid 2>/dev/null"
program_pid=

# --- install again over a collection of the user's own ----------------------
rm "$APPDIR/MAIN.DB"
"$APPDIR/aforizm-db" create "$APPDIR/MAIN.DB" >/dev/null
sqlite3 "$APPDIR/MAIN.DB" "INSERT INTO TB0 (GROUP1) VALUES ('Моё')"
before=$(sha256sum <"$APPDIR/MAIN.DB")
install_ || fatal "second install"
check "a second install leaves the user's collection as it was" \
    test "$(sha256sum <"$APPDIR/MAIN.DB")" = "$before"

# A collection kept elsewhere through a link stays a link, even a dangling one.
mv "$APPDIR/MAIN.DB" "$WORK/elsewhere.db"
ln -s "$WORK/missing.db" "$APPDIR/MAIN.DB"
install_ || fatal "install over a link"
check "a link to a collection is kept" test "$(readlink "$APPDIR/MAIN.DB")" = "$WORK/missing.db"
rm "$APPDIR/MAIN.DB"
mv "$WORK/elsewhere.db" "$APPDIR/MAIN.DB"

# --- uninstall ---------------------------------------------------------------
install_ --uninstall || fatal "uninstall"
# What stays is the user's: the collection and the program's dated backups
# of it (made when the program ran above).
check "uninstall leaves only the collection and its backups" \
    test -z "$(files_left "$HOME" | grep -v -e '^./.local/share/aforizm/MAIN.DB$' \
        -e '^./.local/share/aforizm/backup/')"
check "uninstall keeps the collection" test -f "$APPDIR/MAIN.DB"
check "the collection is still the user's" test "$(sha256sum <"$APPDIR/MAIN.DB")" = "$before"

install_ || fatal "install after uninstall"
check "installing again keeps the collection" test "$(sha256sum <"$APPDIR/MAIN.DB")" = "$before"
install_ --uninstall --purge || fatal "uninstall --purge"
check "uninstall --purge leaves no file" test -z "$(files_left "$HOME")"
check "uninstall --purge removes the program folder" test ! -e "$APPDIR"

# --- XDG_DATA_HOME ------------------------------------------------------------
export XDG_DATA_HOME=$WORK/data
install_ || fatal "install with XDG_DATA_HOME"
check "XDG_DATA_HOME holds the program folder" test -x "$XDG_DATA_HOME/aforizm/aforizm"
check "XDG_DATA_HOME holds the menu entry" test -f "$XDG_DATA_HOME/applications/$APP_ID.desktop"
check "nothing but the links lands under ~/.local" \
    test "$(files_left "$HOME")" = "$(printf './.local/bin/aforizm\n./.local/bin/aforizm-db')"
check "the link leads into XDG_DATA_HOME" \
    test "$(readlink -f "$HOME/.local/bin/aforizm")" = "$XDG_DATA_HOME/aforizm/aforizm"
install_ --uninstall --purge || fatal "uninstall --purge with XDG_DATA_HOME"
check "nothing stays in XDG_DATA_HOME" test -z "$(files_left "$XDG_DATA_HOME")"
check "nothing stays in HOME" test -z "$(files_left "$HOME")"

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"

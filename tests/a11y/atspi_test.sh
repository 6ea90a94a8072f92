#!/usr/bin/env bash
# The main window's toolbar as a screen reader (Orca) meets it over AT-SPI:
# a private D-Bus session, the accessibility bus and its registry, an Xvfb of
# its own, the program on a small collection with Qt's accessibility bridge
# on, and a pyatspi client that lists the window's buttons by name. The
# toolbar's buttons must come in their order under the names below, no
# toolbar button may be unnamed (not even Qt's hidden one for buttons that do
# not fit), and no other button the user can see either.
#
#   atspi_test.sh PROGRAM DB-TOOL
# Exit status 77 (skipped) when a tool is missing or the buses cannot be
# started. Every wait has a deadline; every process started here ends with
# the test, also when it fails.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SKIP=77

# The toolbar's buttons as the program names them: each one's hint, and for
# the two date sorts (which share one hint) the name that tells them apart.
EXPECTED_TOOLBAR=(
    "Поиск"
    "Копировать в буфер"
    "Сохранить афоризмы в файле"
    "Сортировка по дате по возрастанию"
    "Сортировка по дате по убыванию"
    "Сортировка по автору по возрастанию"
    "Сортировка по автору по убыванию"
    "Правка афоризма"
    "Добавить афоризм"
    "Удалить афоризм"
    "Правка каталога"
    "О программе"
    "Выход"
)

skip() {
    echo "SKIP: $*"
    exit $SKIP
}

# A Python that has pyatspi: Debian's own first (a python3 earlier in PATH,
# e.g. from pyenv, does not see Debian's modules).
find_python() {
    local candidate
    for candidate in /usr/bin/python3 "$(command -v python3 || true)"; do
        if [[ -x $candidate ]] && "$candidate" -c 'import pyatspi' >/dev/null 2>&1; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

find_libexec() { # find_libexec NAME: the package's helper programs
    local dir
    for dir in /usr/libexec /usr/lib/at-spi2-core /usr/lib/at-spi2; do
        if [[ -x $dir/$1 ]]; then
            echo "$dir/$1"
            return 0
        fi
    done
    return 1
}

# --- outside: check the tools, then run again inside a private session bus --
if [[ ${1-} != --inside ]]; then
    PROGRAM=$1
    DBTOOL=$2
    for tool in dbus-run-session dbus-daemon dbus-send Xvfb timeout; do
        command -v "$tool" >/dev/null 2>&1 ||
            skip "$tool is not installed (scripts/setup.sh installs it)"
    done
    find_libexec at-spi-bus-launcher >/dev/null ||
        skip "at-spi-bus-launcher is not installed (at-spi2-core; scripts/setup.sh installs it)"
    find_libexec at-spi2-registryd >/dev/null ||
        skip "at-spi2-registryd is not installed (at-spi2-core; scripts/setup.sh installs it)"
    PYTHON=$(find_python) ||
        skip "no python3 with pyatspi (python3-pyatspi; scripts/setup.sh installs it)"

    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    # Nothing of the test lands in the real home: the buses' sockets, Qt's
    # settings, caches.
    export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime
    export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
    mkdir -p "$HOME"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    export GSETTINGS_BACKEND=memory
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS QT_QPA_PLATFORM

    # timeout ends the whole process group if something below hangs anyway.
    status=0
    timeout --kill-after=5 120 dbus-run-session -- \
        bash "${BASH_SOURCE[0]}" --inside "$WORK" "$PROGRAM" "$DBTOOL" "$PYTHON" || status=$?
    if [[ ! -e $WORK/session-bus ]]; then
        skip "dbus-run-session could not start a session bus (status $status)"
    fi
    exit $status
fi

# --- inside the private session bus -----------------------------------------
WORK=$2
PROGRAM=$3
DBTOOL=$4
PYTHON=$5
touch "$WORK/session-bus"

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

fail() {
    echo "FAIL $*"
    exit 1
}
show_log() { # show_log FILE: a log, indented, for a failure's cause
    [[ -s $1 ]] && sed 's/^/    /' "$1"
    return 0
}

running() { kill -0 "$1" 2>/dev/null; }
# has_owner ADDRESS-OPTION NAME: a bus name is taken, asked without starting
# the service that would take it.
has_owner() {
    dbus-send "$1" --print-reply=literal --reply-timeout=1000 --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null |
        grep -q true
}
# wait_for_name SECONDS ADDRESS-OPTION NAME PID: until the process PID has
# taken the name; false when it ends first or the time is up.
wait_for_name() {
    local end=$((SECONDS + $1))
    until has_owner "$2" "$3"; do
        running "$4" && ((SECONDS < end)) || return 1
        sleep 0.1
    done
}

# --- an Xvfb of our own ------------------------------------------------------
exec 5>"$WORK/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
pids+=($!)
exec 5>&-
xvfb=${pids[-1]}
# Xvfb writes its display number once it accepts clients.
end=$((SECONDS + 20))
until [[ -s $WORK/display ]] || ! running "$xvfb" || ((SECONDS >= end)); do
    sleep 0.1
done
if [[ ! -s $WORK/display ]]; then
    show_log "$WORK/xvfb.log"
    fail "Xvfb gave no display"
fi
export DISPLAY=:$(head -n1 "$WORK/display")

# --- the accessibility bus and its registry ------------------------------------
# The launcher owns org.a11y.Bus on the session bus and starts the
# accessibility bus; it also writes the bus's address on the X root window.
"$(find_libexec at-spi-bus-launcher)" --launch-immediately --a11y=1 >"$WORK/launcher.log" 2>&1 &
launcher=$!
pids+=("$launcher")
if ! wait_for_name 15 --session org.a11y.Bus "$launcher"; then
    show_log "$WORK/launcher.log"
    skip "the accessibility bus launcher did not start"
fi
address=$(dbus-send --session --print-reply=literal --reply-timeout=5000 --dest=org.a11y.Bus \
    /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ') || address=
if [[ -z $address ]]; then
    show_log "$WORK/launcher.log"
    skip "the accessibility bus gave no address"
fi
# The address is not handed on in AT_SPI_BUS_ADDRESS: with it set, the
# program (Qt 6.4) never showed up in the registry's list. Everyone asks the
# launcher (or reads the root window) instead, as on a desktop.
"$(find_libexec at-spi2-registryd)" >"$WORK/registryd.log" 2>&1 &
registry=$!
pids+=("$registry")
if ! wait_for_name 15 "--bus=$address" org.a11y.atspi.Registry "$registry"; then
    show_log "$WORK/registryd.log"
    skip "the accessibility registry did not start"
fi
echo "ok   session bus, accessibility bus ($address), registry, Xvfb $DISPLAY"

# --- the program on a small collection ---------------------------------------
# It looks for MAIN.DB beside its executable.
mkdir "$WORK/app"
cp "$PROGRAM" "$WORK/app/aforizm"
"$DBTOOL" generate "$WORK/app/MAIN.DB" --aphorisms 20 --nodes 2 --seed 1 >/dev/null ||
    fail "could not make the collection"
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    "$WORK/app/aforizm" >"$WORK/program.log" 2>&1 &
program=$!
pids+=("$program")

# --- what a screen reader finds ----------------------------------------------
if ! timeout --kill-after=5 45 "$PYTHON" "$HERE/atspi_buttons.py" \
    Aforizm "$program" "Афоризмы" 30 >"$WORK/listing" 2>"$WORK/client.log"; then
    show_log "$WORK/client.log"
    running "$program" || echo "the program ended"
    show_log "$WORK/program.log"
    fail "the main window's buttons could not be listed"
fi
echo "The main window's buttons over AT-SPI (place, state, name):"
show_log "$WORK/listing"

failures=0
mapfile -t toolbar < <(awk -F'\t' '$1 == "toolbar" && $2 == "shown" { print $3 }' "$WORK/listing")
if [[ "$(printf '%s\n' "${toolbar[@]}")" == "$(printf '%s\n' "${EXPECTED_TOOLBAR[@]}")" ]]; then
    echo "ok   the toolbar's ${#toolbar[@]} buttons come in order under their names"
else
    echo "FAIL the toolbar's buttons differ from the expected ones (- expected, + found):"
    diff <(printf '%s\n' "${EXPECTED_TOOLBAR[@]}") <(printf '%s\n' "${toolbar[@]}") | sed 's/^/    /' || true
    failures=$((failures + 1))
fi
unnamed=$(awk -F'\t' '($1 == "toolbar" || $2 == "shown") && $3 ~ /^[[:space:]]*$/' "$WORK/listing" |
    wc -l)
if ((unnamed == 0)); then
    echo "ok   every toolbar button and every button shown has a name"
else
    echo "FAIL $unnamed toolbar or shown button(s) without a name"
    failures=$((failures + 1))
fi
((failures == 0)) || exit 1
echo "all checks passed"

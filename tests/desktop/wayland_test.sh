#!/usr/bin/env bash
# Runs a QtTest program as a Wayland client of weston's headless backend:
# a private runtime folder (0700) and socket, the compositor started and
# stopped here. Skipped (77) without weston or Qt's Wayland plugin.
#   wayland_test.sh TEST-PROGRAM [ARGS...]
set -euo pipefail
program=$1
shift

command -v weston >/dev/null || { echo "skip: weston is not installed"; exit 77; }
if ! compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-*.so" >/dev/null; then
    echo "skip: Qt's Wayland plugin (qt6-wayland) is not installed"
    exit 77
fi

runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=
cleanup() {
    [[ -n $weston_pid ]] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

socket=aforizm-test
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=$socket \
    --idle-time=0 --no-config >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
    [[ -S $runtime/$socket ]] && break
    kill -0 "$weston_pid" 2>/dev/null || { cat "$runtime/weston.log"; echo "weston ended"; exit 1; }
    sleep 0.1
done
[[ -S $runtime/$socket ]] || { cat "$runtime/weston.log"; echo "weston made no socket"; exit 1; }

env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland \
    AFORIZM_EXPECT_PLATFORM=wayland "$program" "$@"

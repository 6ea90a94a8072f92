#!/bin/sh
# Start-up as the user sees it: the program on the sample collection, from
# its start to its mapped main window, in turns with an empty Qt Widgets
# window (bench/empty_window), both started by bench/firstmap, which ends a
# program once its first window maps. Prints the medians of the map time, the
# CPU time and the peak resident memory, and the program's ratios to the
# empty window. Needs an X server without a window manager (Xvfb) in DISPLAY.
#   bench/startup.sh BUILD-DIR [rounds]
# PROGRAM_BUILD=DIR takes the program (and aforizm-db) from another build
# folder, e.g. one of an earlier commit, with this build's firstmap.
set -eu
BUILD=$(cd "$1" && pwd)
PROGRAM_BUILD=$(cd "${PROGRAM_BUILD:-$BUILD}" && pwd)
ROUNDS=${2:-11}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The program as installed: the plugin beside it, the sample collection.
cp "$PROGRAM_BUILD/aforizm" "$WORK/"
if [ -f "$PROGRAM_BUILD/aforizm-music.so" ]; then cp "$PROGRAM_BUILD/aforizm-music.so" "$WORK/"; fi
"$PROGRAM_BUILD/aforizm-db" sample "$WORK/MAIN.DB" >/dev/null
# One whole run first: today's backup made, caches warm.
timeout 5 "$WORK/aforizm" >/dev/null 2>&1 || true
"$BUILD/bench/firstmap" "$BUILD/bench/empty_window" >/dev/null

for i in $(seq "$ROUNDS"); do
    "$BUILD/bench/firstmap" "$BUILD/bench/empty_window" >>"$WORK/empty"
    "$BUILD/bench/firstmap" "$WORK/aforizm" >>"$WORK/program" 2>/dev/null
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { cut -d' ' -f"$2" "$WORK/$1" | median; }
em=$(column empty 1) ec=$(column empty 2) er=$(column empty 3)
pm=$(column program 1) pc=$(column program 2) pr=$(column program 3)
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs; medians of $ROUNDS starts each"
awk -v em="$em" -v ec="$ec" -v er="$er" -v pm="$pm" -v pc="$pc" -v pr="$pr" 'BEGIN {
    printf "empty window: map %.0f ms, cpu %.0f ms, peak rss %.1f MiB\n", em, ec, er / 1024
    printf "program:      map %.0f ms, cpu %.0f ms, peak rss %.1f MiB\n", pm, pc, pr / 1024
    printf "ratio: cpu %.2fx, rss +%.1f MiB\n", pc / ec, (pr - er) / 1024
}'

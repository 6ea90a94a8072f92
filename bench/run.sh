#!/bin/sh
# Builds the benchmark, generates a collection of 1 000 000 aphorisms in
# 10 000 nodes (kept between runs in $BENCH_DIR), and prints the figures:
# the data layer's timings and, in turns with Last, the sqlite3 shell reading
# the same rows.
#   bench/run.sh [repeats]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
BENCH_DIR=${BENCH_DIR:-$BUILD/bench-data}
REPEATS=${1:-5}
DB=$BENCH_DIR/MAIN.DB

cmake -G Ninja -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DAFORIZM_BENCH=ON >/dev/null
cmake --build "$BUILD" --target bench_dataset bench_mainwindow bench_walk bench_editors bench_seek bench_like bench_about bench_backup bench_history bench_longline aforizm-db >/dev/null

mkdir -p "$BENCH_DIR"
if [ ! -f "$DB" ]; then
    echo "generating $DB ..."
    "$BUILD/aforizm-db" generate "$DB" --aphorisms 1000000 --nodes 10000 >/dev/null
fi

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "database: $(du -h "$DB" | cut -f1), $(sqlite3 "$DB" 'SELECT count(*) FROM TB4') aphorisms"

# Warm the page cache so that both readers start alike; bench_dataset runs
# the sqlite3 shell in turns with its own Last.
cat "$DB" >/dev/null

QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_dataset" "$DB" "$REPEATS"

echo "main window:"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_mainwindow" "$DB"

# Long walks: the export of a node of 300 000 aphorisms (a collection of that
# one node, kept beside the other) and every row of TB4 walked under a grid
# and a memo, each beside sqlite3 | iconv -t CP1251.
NODE_DB=$BENCH_DIR/NODE.DB
if [ ! -f "$NODE_DB" ]; then
    echo "generating $NODE_DB ..."
    "$BUILD/aforizm-db" generate "$NODE_DB" --aphorisms 300000 --nodes 1 >/dev/null
fi
cat "$NODE_DB" >/dev/null
echo "walks:"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_walk" "$NODE_DB" "$DB"

# The catalogue editor writes (moves aphorisms and moves them back): it works
# on a copy of the collection.
echo "catalogue editor:"
cp "$DB" "$BENCH_DIR/editors.db"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_editors" "$BENCH_DIR/editors.db" "$REPEATS"
rm -f "$BENCH_DIR/editors.db"
echo "search window:"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_seek" "$DB"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_seek" --keyless "$DB"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_seek" --esc "$DB" 9
echo "folding LIKE beside the built-in:"
"$BUILD/bench/bench_like" "$DB" "$REPEATS"
echo "About window:"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_about" "$DB" "$REPEATS"
# Posts and undoes them: on a copy of the collection.
echo "undo history:"
cp "$DB" "$BENCH_DIR/history.db"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_history" "$BENCH_DIR/history.db" 300
rm -f "$BENCH_DIR/history.db"
# Works on a copy of the collection (about 1 GB of free space in $TMPDIR).
echo "start-up backup:"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_backup" "$DB" 3
echo "database tool export (csv, beside sqlite3 -csv):"
sh "$ROOT/bench/bench_export.sh" "$BUILD/aforizm-db" "$DB" 3
echo "long lines:"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_longline" "$REPEATS"
# Start-up to the mapped window needs an X server: bench/startup.sh, run
# alone under Xvfb (see bench/README.md).

#!/bin/sh
# Builds the benchmarks, makes the collections the figures of
# bench/README.md are measured on (kept between runs in $BENCH_DIR), and
# prints the figures, each beside its anchor:
#   MAIN.DB  1 000 000 aphorisms in 10 000 nodes (aforizm-db generate, seed 1);
#   NODE.DB  the same collection with every aphorism filed under one node.
# Remove a file from $BENCH_DIR to have it made again.
#   bench/run.sh [repeats]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
BENCH_DIR=${BENCH_DIR:-$BUILD/bench-data}
REPEATS=${1:-5}
DB=$BENCH_DIR/MAIN.DB
NODE_DB=$BENCH_DIR/NODE.DB

cmake -G Ninja -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DAFORIZM_BENCH=ON >/dev/null
cmake --build "$BUILD" --target bench_dataset bench_mainwindow bench_walk bench_editors bench_seek bench_like bench_about bench_backup bench_history bench_longline aforizm-db >/dev/null

mkdir -p "$BENCH_DIR"
if [ ! -f "$DB" ]; then
    echo "generating $DB ..."
    rm -f "$DB.part"
    "$BUILD/aforizm-db" generate "$DB.part" --aphorisms 1000000 --nodes 10000 --seed 1 >/dev/null
    mv "$DB.part" "$DB"
fi
# NODE.DB is made again when it is not the one-node copy of MAIN.DB (an older
# run.sh kept a generated node of 300 000 aphorisms under that name).
count() { sqlite3 "$1" "$2"; }
if [ ! -f "$NODE_DB" ] ||
    [ "$(count "$NODE_DB" 'SELECT count(*) FROM TB4')" != "$(count "$DB" 'SELECT count(*) FROM TB4')" ] ||
    [ "$(count "$NODE_DB" 'SELECT count(DISTINCT NMB3) FROM TB4')" != 1 ]; then
    echo "making $NODE_DB (every aphorism of $DB under one node) ..."
    rm -f "$NODE_DB.part"
    cp "$DB" "$NODE_DB.part"
    chmod u+w "$NODE_DB.part"
    sqlite3 "$NODE_DB.part" "UPDATE TB4 SET NMB3 = (SELECT min(NMB3) FROM TB2); VACUUM"
    mv "$NODE_DB.part" "$NODE_DB"
fi

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "database: $(du -h "$DB" | cut -f1), $(sqlite3 "$DB" 'SELECT count(*) FROM TB4') aphorisms"

# Warm the page cache so that both readers start alike; bench_dataset runs
# the sqlite3 shell in turns with its own Last.
cat "$DB" >/dev/null

QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_dataset" "$DB" "$REPEATS"

echo "main window:"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_mainwindow" "$DB"

# Long walks in the node of 1 000 000 aphorisms: the main window's export
# beside sqlite3 | iconv -t CP1251 writing the same bytes, and every row of
# TB4 walked under a grid and a memo; then Ctrl+End in the node's list.
cat "$NODE_DB" >/dev/null
echo "walks:"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_walk" "$NODE_DB" "$DB"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_walk" --end "$NODE_DB" 3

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

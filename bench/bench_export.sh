#!/bin/sh
# The database tool's csv export of a whole collection beside the sqlite3
# shell writing the same bytes (its csv mode with CR LF line ends, the same
# query through the joins of the catalogue): wall time and peak memory of
# each, in turns, to /dev/null; then one check that the bytes are the same.
#   bench/bench_export.sh TOOL DB [repeats]
# Needs GNU time (/usr/bin/time, Debian package "time") and sqlite3.
set -eu
TOOL=$1
DB=$2
REPEATS=${3:-3}
[ -x /usr/bin/time ] || { echo "bench_export: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

QUERY="SELECT GROUP1 AS section, GROUP2 AS sub1, GROUP3 AS sub2, AUTHOR AS author,
  AFORIZM AS text, SOURCE AS source, NMB4 AS key FROM TB4 JOIN TB2 USING (NMB3)
  JOIN TB1 USING (NMB2) JOIN TB0 USING (NMB1) ORDER BY NMB4"
CRLF=$(printf '\r\n.')
CRLF=${CRLF%.} # $(...) drops trailing line ends

cat "$DB" >/dev/null # the page cache warm for both
i=0
while [ "$i" -lt "$REPEATS" ]; do
    /usr/bin/time -f "sqlite3 -csv      %e s  %M KB" \
        sqlite3 -csv -header -newline "$CRLF" "file:$DB?mode=ro" "$QUERY" >/dev/null
    /usr/bin/time -f "aforizm-db export %e s  %M KB" "$TOOL" export "$DB" >/dev/null
    i=$((i + 1))
done
a=$(sqlite3 -csv -header -newline "$CRLF" "file:$DB?mode=ro" "$QUERY" | sha256sum)
b=$("$TOOL" export "$DB" | sha256sum)
if [ "$a" = "$b" ]; then
    echo "same bytes: $(echo "$a" | cut -c1-16)"
else
    echo "the outputs differ" >&2
    exit 1
fi

#!/usr/bin/env bash
# Dataset benchmark: the closing form's selection (100,000 rows) opened into an SClientDataSet and walked first
# to last, against the database's own command-line client (sqlite3, psql) printing the same rows to /dev/null,
# on SQLite and on PostgreSQL (a private cluster). Each figure is the median of RUNS rounds; the last line
# gives the larger ratio of the two back ends:
#   dataset: R x baseline, M x data
# R the client's time over the command-line client's, M the client's peak memory gain over the rows as text.
#   bench/run dataset [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
if [[ -z ${ZB_BENCH_BUILD_DIR:-} ]]; then
    # Run on its own (not through bench/run): an optimised tree of its own.
    ZB_BENCH_BUILD_DIR=$top/build-bench
    cmake -S "$top" -B "$ZB_BENCH_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$ZB_BENCH_BUILD_DIR" --target bench_dataset zbrunal-server >/dev/null
fi
build=$ZB_BENCH_BUILD_DIR
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d /tmp/zbrunal-bench.XXXXXX)
chmod 755 "$work"
cleanup() {
    "$top/scripts/pg-cluster" stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

bench() {
    "$build/bench/bench_dataset" --server "$build/server/zbrunal-server" --rows 100000 --runs "$runs" "$@"
}

sqlite_out=$(bench --backend sqlite)
echo "$sqlite_out" | sed 's/^/sqlite: /'

cluster=$("$top/scripts/pg-cluster" start "$work/pg" --durable)
pg_out=$(bench --backend postgresql --pg-url "$cluster")
echo "$pg_out" | sed 's/^/postgresql: /'

# The larger figure of each kind.
printf '%s\n%s\n' "$sqlite_out" "$pg_out" | awk '
    /^dataset: / { if ($2 > r) r = $2; if ($5 > m) m = $5 }
    END { printf "dataset: %.2f x baseline, %.2f x data\n", r, m }'

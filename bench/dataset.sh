#!/usr/bin/env bash
# bench/run dataset [--backend postgresql --pg-url URL] [--rows N] [--runs K]
# The closing form's selection (100,000 rows by default) opened into an SClientDataSet and walked, against the
# database's own command-line client (sqlite3, or psql) printing the same rows to /dev/null. Builds an
# optimised tree of its own (ZB_BENCH_BUILD_DIR, default build-bench) first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${ZB_BENCH_BUILD_DIR:-$top/build-bench}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target bench_dataset zbrunal-server --parallel "${ZB_BENCH_JOBS:-2}" >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec "$dir/bench/bench_dataset" --server "$dir/server/zbrunal-server" "$@"

#!/usr/bin/env bash
# Fetch benchmark: 100,000 evaluation rows of the closing selection opened through "DtsPEdEstdl" over the
# protocol, against the same SELECT run by the database's own command-line client (sqlite3, psql) to
# /dev/null, on SQLite and on PostgreSQL. Each measure is the median of RUNS runs; the ratio of a back end is
# protocol / baseline, and the last line gives the larger of the two ratios.
#   bench/run fetch [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZB_BENCH_BUILD_DIR:-$top/build}
runs=${1:-5}
rows=100000 # rows the selection must return; the demo seeds a few more, some of which the joins leave out
server="$build/server/zbrunal-server"
client="$build/bench/bench_fetch"
work=$(mktemp -d /tmp/zbrunal-bench.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    "$top/scripts/pg-cluster" stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

sql=$("$client" --print-sql)
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now_ms() { date +%s%3N; }

# Starts the server on the database URL $1; sets url to its ws:// URL and server_pid.
start_server() {
    local log="$work/server-$2.log"
    "$server" --listen 127.0.0.1:0 --db "$1" --init --seed-demo "$((rows + 200))" --log-level warning >"$work/out-$2" 2>"$log" &
    server_pid=$!
    pids+=("$server_pid")
    url=""
    for _ in $(seq 1200); do
        url=$(sed -n 's/^zbrunal-server listening on \(ws:\/\/.*\)$/\1/p' "$work/out-$2")
        [[ -n $url ]] && break
        kill -0 "$server_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
        sleep 0.1
    done
    [[ -n $url ]] || { echo "fetch: the server did not start" >&2; exit 1; }
}

# Prints "median_protocol_ms median_baseline_ms rows" for one back end; $2 runs the baseline once.
measure() {
    local url=$1 backend=$2 baseline_cmd=$3
    local proto
    proto=$("$client" "$url" "$runs")
    local got
    got=$(echo "$proto" | awk 'NR==1 {print $2}')
    [[ $got -ge $rows ]] || { echo "fetch: $backend opened $got rows, expected $rows" >&2; exit 1; }
    local base=()
    for _ in $(seq "$runs"); do
        local t0 t1
        t0=$(now_ms)
        eval "$baseline_cmd" >/dev/null
        t1=$(now_ms)
        base+=($((t1 - t0)))
    done
    local pm bm
    pm=$(echo "$proto" | awk '{print $1}' | median)
    bm=$(printf '%s\n' "${base[@]}" | median)
    echo "$pm $bm $got"
}

ratio() { awk -v p="$1" -v b="$2" 'BEGIN { if (b < 1) b = 1; printf "%.2f", p / b }'; }

# SQLite
sqlite_file="$work/fetch.sqlite"
start_server "sqlite:$sqlite_file" sqlite
# Planner statistics after the bulk seed, as a live database has them; both sides run on the same statistics.
sqlite3 "$sqlite_file" "ANALYZE"
read -r sp sb srows < <(measure "$url" sqlite "sqlite3 '$sqlite_file' \"\$sql\"")
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
sr=$(ratio "$sp" "$sb")
echo "fetch sqlite: $srows rows, protocol ${sp} ms, sqlite3 ${sb} ms, ratio $sr"

# PostgreSQL, on a private cluster
cluster=$("$top/scripts/pg-cluster" start "$work/pg" --durable)
psql -X -q -d "$cluster" -c "CREATE DATABASE zbfetch" >/dev/null
pgurl="${cluster%/*}/zbfetch"
start_server "$pgurl" postgresql
psql -X -q -d "$pgurl" -c "ANALYZE" >/dev/null
read -r pp pb prows < <(measure "$url" postgresql "psql -X -q -A -t -d '$pgurl' -c \"\$sql\"")
pr=$(ratio "$pp" "$pb")
echo "fetch postgresql: $prows rows, protocol ${pp} ms, psql ${pb} ms, ratio $pr"

worst=$(awk -v a="$sr" -v b="$pr" 'BEGIN { printf "%.2f", (a > b ? a : b) }')
echo "fetch: $worst x baseline"

#!/usr/bin/env bash
# Login benchmark: a refused login for an unknown user against one for a wrong credential, on SQLite (the
# check does not depend on the back end); prints both medians and their ratio.
#   bench/run login
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZB_BENCH_BUILD_DIR:-$top/build}
work=$(mktemp -d /tmp/zbrunal-bench.XXXXXX)
server_pid=""
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$build/server/zbrunal-server" --listen 127.0.0.1:0 --db "sqlite:$work/login.sqlite" --init --seed-demo \
    --log-level warning >"$work/out" 2>"$work/log" &
server_pid=$!
url=""
for _ in $(seq 600); do
    url=$(sed -n 's/^zbrunal-server listening on \(ws:\/\/.*\)$/\1/p' "$work/out")
    [[ -n $url ]] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/log" >&2; exit 1; }
    sleep 0.1
done
[[ -n $url ]] || { echo "login: the server did not start" >&2; exit 1; }
"$build/bench/bench_login" "$url"

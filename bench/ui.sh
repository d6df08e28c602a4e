#!/usr/bin/env bash
# bench/run ui [--evaluations N] [--option G|E]
# The longest stall of the interface thread (a timer probe on it) while the closing form opens a selection
# of N evaluations (100,000 by default) and runs a closing over it against the demo server, polling the
# statistics meanwhile. Last line `ui: M ms longest stall`. Goal: at most 50 ms.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${ZB_BENCH_BUILD_DIR:-$top/build-bench}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target bench_ui zbrunal-server --parallel "${ZB_BENCH_JOBS:-2}" >/dev/null

evaluations=100000
option=G
while [[ $# -gt 0 ]]; do
    case $1 in
    --evaluations) evaluations=$2; shift 2 ;;
    --option) option=$2; shift 2 ;;
    *) echo "ui: unknown option $1" >&2; exit 2 ;;
    esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zbrunal-bench-ui.XXXXXX")
server_pid=""
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$dir/server/zbrunal-server" --listen 127.0.0.1:0 --db "sqlite:$work/ui.sqlite" --init --seed-demo "$evaluations" \
    --log-level warning >"$work/server.out" 2>&1 &
server_pid=$!
url=""
for _ in $(seq 6000); do
    url=$(sed -n 's/^zbrunal-server listening on \(ws:\/\/[0-9.:]*\).*/\1/p' "$work/server.out" | head -n 1)
    [[ -n $url ]] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.out" >&2; exit 1; }
    sleep 0.1
done
[[ -n $url ]] || { echo "ui: the server did not start" >&2; exit 1; }
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$dir/bench/bench_ui" --url "$url" --option "$option"

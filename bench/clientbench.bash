# Shared by bench/fetch.sh and bench/dataset.sh (sourced, not a benchmark of its own): a server seeded with
# ROWS evaluations on SQLite and on a private PostgreSQL cluster, and whole processes - the client and the
# command-line ones - timed from start to exit with their peak memory (max RSS), in turns, RUNS times each.
# Expects top, rows, runs and mode ("open" or "walk") to be set.
build=${ZB_BENCH_BUILD_DIR:-$top/build}
server="$build/server/zbrunal-server"
client="$build/bench/bench_client"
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
BENCH_SQL=$("$client" --print-sql)
export BENCH_SQL

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { awk -v p="$1" -v b="$2" 'BEGIN { if (b < 1) b = 1; printf "%.2f", p / b }'; }

# Starts the server on the database URL $1 ($2 names its files); sets url and server_pid.
start_server() {
    local log="$work/server-$2.log"
    "$server" --listen 127.0.0.1:0 --db "$1" --init --seed-demo "$((rows + 200))" --log-level warning \
        >"$work/out-$2" 2>"$log" &
    server_pid=$!
    pids+=("$server_pid")
    url=""
    for _ in $(seq 36000); do
        url=$(sed -n 's/^zbrunal-server listening on \(ws:\/\/.*\)$/\1/p' "$work/out-$2")
        [[ -n $url ]] && break
        kill -0 "$server_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
        sleep 0.1
    done
    [[ -n $url ]] || { echo "bench: the server did not start" >&2; exit 1; }
}

# Runs the command "$@" once with its output to $out; appends "ms kb" (wall time, max RSS) to $timings.
timed() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$out"
    awk '{printf "%d %d\n", $1 * 1000, $2}' "$work/time" >>"$timings"
}

# Measures the sides named in $sides (the client first), whose commands are in side_cmd[name], RUNS rounds
# in turns (the order rotates each round). Sets med_ms[name] and med_kb[name]; checks that every side gives
# the client's row count, and sets text_bytes (the rows as the first command-line side prints them) and
# client_line (the client's "rows R chars C gain K").
measure_sides() {
    local name first=${sides[0]}
    out="$work/client.out" timings=/dev/null
    timed bash -c "${side_cmd[$first]}"
    client_line=$(cat "$out")
    local got
    got=$(awk '{print $2}' <<<"$client_line")
    [[ $got -ge $rows ]] || { echo "bench: the client opened $got rows, expected $rows" >&2; exit 1; }
    text_bytes=""
    for name in "${sides[@]:1}"; do
        out="$work/$name.out"
        timed bash -c "${side_cmd[$name]}"
        local lines
        lines=$(wc -l <"$out")
        [[ $lines -eq $got ]] || { echo "bench: $name printed $lines rows, the client opened $got" >&2; exit 1; }
        [[ -n $text_bytes ]] || text_bytes=$(stat -c %s "$out")
        rm -f "$out"
    done
    for name in "${sides[@]}"; do : >"$work/t-$name"; done
    local n=${#sides[@]} k i
    for ((k = 0; k < runs; k++)); do
        for ((i = 0; i < n; i++)); do
            name=${sides[$(((i + k) % n))]}
            out=/dev/null timings="$work/t-$name"
            timed bash -c "${side_cmd[$name]}"
        done
    done
    for name in "${sides[@]}"; do
        med_ms[$name]=$(awk '{print $1}' "$work/t-$name" | median)
        med_kb[$name]=$(awk '{print $2}' "$work/t-$name" | median)
    done
}

declare -A side_cmd med_ms med_kb

# One back end: prints a line per side and sets worst (the larger goal ratio so far).
report() {
    local backend=$1 floor=$2 name
    local rows_got chars gain login open walk close
    read -r _ rows_got _ chars _ gain _ login _ open _ walk _ close <<<"$client_line"
    echo "$backend: $rows_got rows, $(awk -v b="$text_bytes" 'BEGIN {printf "%.1f", b / 1048576}') MiB as text"
    for name in "${sides[@]}"; do
        printf '%s:   %-8s %7d ms  peak %7.1f MiB  %s x %s\n' "$backend" "$name" "${med_ms[$name]}" \
            "$(awk -v k="${med_kb[$name]}" 'BEGIN {print k / 1024}')" \
            "$(ratio "${med_ms[$name]}" "${med_ms[$floor]}")" "$floor"
    done
    local r m
    r=$(ratio "${med_ms[client]}" "${med_ms[$floor]}")
    m=$(awk -v g="$gain" -v b="$text_bytes" 'BEGIN {printf "%.2f", g * 1024 / b}')
    echo "$backend: client steps (first run): login $login ms, open $open ms, walk $walk ms, close $close ms"
    echo "$backend: client grew by $(awk -v g="$gain" 'BEGIN {printf "%.1f", g / 1024}') MiB at its peak ($m x the text)"
    worst=$(awk -v a="${worst:-0}" -v b="$r" 'BEGIN { printf "%.2f", (a > b ? a : b) }')
    worst_mem=$(awk -v a="${worst_mem:-0}" -v b="$m" 'BEGIN { printf "%.2f", (a > b ? a : b) }')
}

# Both back ends; $1 the PostgreSQL side the goal is measured against ("copy" or "psql").
run_backends() {
    local pg_floor=$1
    local sqlite_file="$work/bench.sqlite"
    start_server "sqlite:$sqlite_file" sqlite
    # Planner statistics after the bulk seed, as a live database has them; both sides run on the same ones.
    sqlite3 "$sqlite_file" "ANALYZE"
    sides=(client sqlite3)
    side_cmd=([client]="'$client' '$url' $mode" [sqlite3]="sqlite3 '$sqlite_file' \"\$BENCH_SQL\"")
    measure_sides
    report sqlite sqlite3
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true

    local cluster pgurl
    cluster=$("$top/scripts/pg-cluster" start "$work/pg" --durable)
    psql -X -q -d "$cluster" -c "CREATE DATABASE zbbench" >/dev/null
    pgurl="${cluster%/*}/zbbench"
    start_server "$pgurl" postgresql
    psql -X -q -d "$pgurl" -c "SET client_min_messages = error" -c "ANALYZE" >/dev/null
    sides=(client copy psql)
    side_cmd=([client]="'$client' '$url' $mode"
        [copy]="psql -X -q -d '$pgurl' -c \"COPY (\$BENCH_SQL) TO STDOUT\""
        [psql]="psql -X -q -A -t -d '$pgurl' -c \"\$BENCH_SQL\"")
    measure_sides
    report postgresql "$pg_floor"
}

#!/usr/bin/env bash
# bench/run twoservers [--evaluations N] [--threads T]
# Several servers over one PostgreSQL database: two server processes each close (option "G") the N
# evaluations of a company of their own at the same time, against one server closing one of those companies
# alone, on copies of one seeded database in a durable cluster. N is 1,000,000 by default and T, the worker
# threads of each server, 2 (ZB_BENCH_THREADS). Prints a table of times and rows per second, and the
# machine's load average around each run (the numbers mean little on a machine busy with other work).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${ZB_BENCH_BUILD_DIR:-$top/build-bench}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target bench_closing zbrunal-server --parallel "${ZB_BENCH_JOBS:-2}" >/dev/null

evaluations=1000000
threads=${ZB_BENCH_THREADS:-2}
while [[ $# -gt 0 ]]; do
    case $1 in
    --evaluations) evaluations=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    *) echo "twoservers: unknown option $1" >&2; exit 2 ;;
    esac
done

export PGOPTIONS="-c client_min_messages=warning"
work=$(mktemp -d "${TMPDIR:-/tmp}/zbrunal-bench-two.XXXXXX")
chmod 755 "$work"
pids=()
pgdir=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    [[ -n $pgdir ]] && "$top/scripts/pg-cluster" stop "$pgdir"
    rm -rf "$work"
}
trap cleanup EXIT

cluster=${ZB_BENCH_PG_URL:-} # a cluster of your own; the tests' one runs without fsync
if [[ -z $cluster ]]; then
    pgdir=$(mktemp -d "${TMPDIR:-/tmp}/zbrunal-bench-pg.XXXXXX")
    chmod 755 "$pgdir"
    cluster=$("$top/scripts/pg-cluster" start "$pgdir" --durable)
fi
name=zbtwo_$$
base=${cluster%/*}/${name}_base
run=${cluster%/*}/${name}_run
sql() { psql -X -q -v ON_ERROR_STOP=1 "$@"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
now_ms() { date +%s%3N; }

# Starts a server on database $1 (further arguments go to it) as server number $2: its pid and URL land in
# $work/pid.$2 and $work/url.$2.
start_server() {
    local db=$1 n=$2
    shift 2
    "$dir/server/zbrunal-server" --listen 127.0.0.1:0 --db "$db" --threads "$threads" --log-level warning "$@" \
        >"$work/out.$n" 2>"$work/log.$n" &
    pids+=($!)
    echo $! >"$work/pid.$n"
    for _ in $(seq 36000); do
        url=$(sed -n 's/^zbrunal-server listening on \(ws:\/\/[0-9.:]*\).*/\1/p' "$work/out.$n" | head -n 1)
        if [[ -n $url ]]; then
            echo "$url" >"$work/url.$n"
            return 0
        fi
        kill -0 "$(cat "$work/pid.$n")" 2>/dev/null || { cat "$work/log.$n" >&2; exit 1; }
        sleep 0.1
    done
    echo "twoservers: server $n did not start" >&2
    exit 1
}

stop_servers() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    pids=()
}

# Closes company $2 through server $1: prints "ms result error" into $work/answer.$1.
close_company() {
    "$dir/bench/bench_closing" --url "$(cat "$work/url.$1")" --company "$2" --option G >"$work/answer.$1"
}

# Company 3 becomes a copy of company 1 (its positions, employees, contracts, reasons, evaluations and
# detail, and its users), so that each server has a company of the same size to close.
copy_company() {
    sql -d "$base" <<'SQL'
DO $$
DECLARE
    t text;
    cols text;
    vals text;
BEGIN
    FOREACH t IN ARRAY ARRAY['gn_empre', 'gn_usemp', 'bi_cargo', 'bi_emple', 'nm_contr', 'nm_mdeja', 'nm_mause',
                             'ed_estdl', 'ed_deval'] LOOP
        SELECT string_agg(quote_ident(column_name), ', ' ORDER BY ordinal_position),
               string_agg(CASE WHEN column_name = 'cod_empr' THEN '3' ELSE quote_ident(column_name) END, ', '
                          ORDER BY ordinal_position)
          INTO cols, vals
          FROM information_schema.columns WHERE table_schema = 'public' AND table_name = t;
        EXECUTE format('INSERT INTO %I (%s) SELECT %s FROM %I WHERE cod_empr = 1', t, cols, vals, t);
    END LOOP;
END $$;
SQL
}

start=$(now_ms)
sql -d "$cluster" -c "CREATE DATABASE ${name}_base"
start_server "$base" seed --init --seed-demo "$evaluations"
stop_servers
copy_company
sql -d "$base" -c "VACUUM ANALYZE gn_empre, gn_usemp, bi_cargo, bi_emple, nm_contr, ed_estdl, ed_deval"
echo "twoservers: seeded 2 x $evaluations evaluations in $(( ($(now_ms) - start) / 1000 )) s" >&2

rows=()
# One setup: a fresh copy of the seeded database, the servers on it, the closings at once.
measure() { # label companies...
    local label=$1 n=0 begin end total=0
    shift
    sql -d "$cluster" -c "CREATE DATABASE ${name}_run TEMPLATE ${name}_base"
    for company in "$@"; do
        n=$((n + 1))
        start_server "$run" "$n"
    done
    local before after
    before=$(load)
    begin=$(now_ms)
    n=0
    local jobs=()
    for company in "$@"; do
        n=$((n + 1))
        close_company "$n" "$company" &
        jobs+=($!)
    done
    for job in "${jobs[@]}"; do wait "$job"; done
    end=$(now_ms)
    after=$(load)
    stop_servers
    n=0
    for company in "$@"; do
        n=$((n + 1))
        read -r ms result error <"$work/answer.$n"
        [[ $result == 2 ]] && { echo "twoservers: company $company: $error" >&2; exit 1; }
        # The selection's size, as the outcome text says it ("... errores de N registros").
        local selected
        selected=$(sed -n 's/.* de \([0-9]*\) registros.*/\1/p' <<<"$error")
        selected=${selected:-$evaluations}
        total=$((total + selected))
        rows+=("$(printf '%-28s %-9s %10d %9d %9.0f' "$label" "company $company" "$selected" "$ms" \
            "$(awk -v r="$selected" -v t="$ms" 'BEGIN { print r * 1000 / t }')")")
    done
    if [[ $# -gt 1 ]]; then
        local wall=$((end - begin))
        rows+=("$(printf '%-28s %-9s %10d %9d %9.0f' "$label" "together" "$total" "$wall" \
            "$(awk -v r="$total" -v t="$wall" 'BEGIN { print r * 1000 / t }')")")
    fi
    rows+=("$(printf '%-28s machine load (1, 5, 15 min) %s before, %s after' "" "$before" "$after")")
    sql -d "$cluster" -c "DROP DATABASE ${name}_run WITH (FORCE)"
}

measure "one server" 1
measure "two servers (one each)" 1 3
sql -d "$cluster" -c "DROP DATABASE ${name}_base WITH (FORCE)"

echo "twoservers: PostgreSQL $(psql -X -At -d "$cluster" -c 'SHOW server_version'), durable; $evaluations evaluations per company, $threads workers per server; $(nproc --all) cores"
printf '%-28s %-9s %10s %9s %9s\n' "setup" "run" "rows" "ms" "rows/s"
printf '%s\n' "${rows[@]}"

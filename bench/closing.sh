#!/usr/bin/env bash
# bench/run closing [--evaluations N] [--backend sqlite|postgresql|both]
# The closing run through the real server (options "G", then "E", over N evaluations, 100,000 by default)
# against the floor of what the database can do: the same change written as hand-made set-based statements
# and run by the database's own command-line client (sqlite3, or psql) on a copy of the same data. Prints
# each time and ratio, and last `closing: R x baseline` with the worst ratio. Goal: R at most 2.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${ZB_BENCH_BUILD_DIR:-$top/build-bench}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target bench_closing zbrunal-server --parallel "${ZB_BENCH_JOBS:-2}" >/dev/null

evaluations=100000
backends="sqlite postgresql"
threads=${ZB_BENCH_THREADS:-2}
while [[ $# -gt 0 ]]; do
    case $1 in
    --evaluations) evaluations=$2; shift 2 ;;
    --backend) [[ $2 == both ]] && backends="sqlite postgresql" || backends=$2; shift 2 ;;
    *) echo "closing: unknown option $1" >&2; exit 2 ;;
    esac
done

# psql: notices ("does not exist, skipping") are not results.
export PGOPTIONS="-c client_min_messages=warning"

work=$(mktemp -d "${TMPDIR:-/tmp}/zbrunal-bench-closing.XXXXXX")
chmod 755 "$work"
server_pid=""
pgdir=""
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    [[ -n $pgdir ]] && "$top/scripts/pg-cluster" stop "$pgdir"
    rm -rf "$work"
}
trap cleanup EXIT

# The client's selection (the closing form's statement for company 1), for the closing kinds or the adjustments.
selection() {
    local kinds=$1
    printf '%s' "SELECT ES.RMT_EVAL, ES.RMT_CALI FROM ED_ESTDL ES, BI_EMPLE EM, BI_CARGO CA, BI_EMPLE EMEVA, BI_CARGO CAEVA WHERE "
    [[ $kinds == yes ]] && printf '%s' "((ES.IND_CALI = 'N') OR (ES.IND_CONC = 'N') OR (ES.EVA_PROY = 'N')) AND "
    printf '%s' "EM.COD_EMPR = ES.COD_EMPR AND EM.COD_EMPL = ES.COD_EMPL AND CA.COD_EMPR = ES.COD_EMPR AND CA.COD_CARG = ES.COD_CARG AND EMEVA.COD_EMPR = ES.COD_EMPR AND EMEVA.COD_EMPL = ES.COD_EVAL AND CAEVA.COD_EMPR = ES.COD_EMPR AND CAEVA.COD_CARG = ES.CAR_EVAL AND ES.COD_EMPR = 1"
}

# The selection's keys in a keyed temporary table SEL.
selection_table() {
    echo "CREATE TEMP TABLE SEL (RMT_EVAL INTEGER, RMT_CALI INTEGER, PRIMARY KEY (RMT_EVAL, RMT_CALI));"
    echo "INSERT INTO SEL SELECT DISTINCT * FROM ($(selection "$1")) X;"
}

# Evaluations of the selection SEL whose detail gives a result: factors present, weights and grades in range,
# weights adding up to 100.
valid_detail() {
    cat <<SQL
CREATE TEMP TABLE DET (RMT_EVAL INTEGER, RMT_CALI INTEGER, PRIMARY KEY (RMT_EVAL, RMT_CALI));
INSERT INTO DET SELECT D.RMT_EVAL, D.RMT_CALI FROM ED_DEVAL D JOIN SEL S ON S.RMT_EVAL = D.RMT_EVAL AND S.RMT_CALI = D.RMT_CALI
 WHERE D.COD_EMPR = 1 GROUP BY D.RMT_EVAL, D.RMT_CALI
 HAVING ABS(SUM(D.PES_FACT) - 100) < 0.005 AND SUM(CASE WHEN D.PES_FACT IS NULL OR D.PES_FACT < 0 OR D.PES_FACT > 100
   OR D.CAL_FACT IS NULL OR D.CAL_FACT < 0 OR D.CAL_FACT > 100 THEN 1 ELSE 0 END) = 0;
SQL
}

# The result of each evaluation of table OK, replaced where it exists and inserted where it does not.
results() {
    cat <<SQL
INSERT INTO ED_RESEV (COD_EMPR, RMT_EVAL, RMT_CALI, RES_EVAL, FEC_CALC, ACT_USUA, ACT_HORA, ACT_ESTA)
 SELECT D.COD_EMPR, D.RMT_EVAL, D.RMT_CALI, ROUND(SUM(D.PES_FACT * D.CAL_FACT) * 1.0 / 100, 2), CURRENT_TIMESTAMP,
   'ZELVAR', CURRENT_TIMESTAMP, 'A'
 FROM ED_DEVAL D JOIN OK ON OK.RMT_EVAL = D.RMT_EVAL AND OK.RMT_CALI = D.RMT_CALI
 WHERE D.COD_EMPR = 1
 GROUP BY D.COD_EMPR, D.RMT_EVAL, D.RMT_CALI
 ON CONFLICT (COD_EMPR, RMT_EVAL, RMT_CALI) DO UPDATE SET RES_EVAL = excluded.RES_EVAL, FEC_CALC = excluded.FEC_CALC,
   ACT_USUA = excluded.ACT_USUA, ACT_HORA = excluded.ACT_HORA, ACT_ESTA = 'M';
SQL
}

# The partials of each evaluation of table OK, one row per objective.
partials() {
    cat <<SQL
DELETE FROM ED_COBJE WHERE COD_EMPR = 1 AND (RMT_EVAL, RMT_CALI) IN (SELECT RMT_EVAL, RMT_CALI FROM OK)
 AND NOT EXISTS (SELECT 1 FROM ED_DEVAL D WHERE D.COD_EMPR = ED_COBJE.COD_EMPR AND D.RMT_EVAL = ED_COBJE.RMT_EVAL
   AND D.RMT_CALI = ED_COBJE.RMT_CALI AND D.COD_OBJE = ED_COBJE.COD_OBJE);
INSERT INTO ED_COBJE (COD_EMPR, RMT_EVAL, RMT_CALI, COD_OBJE, PES_OBJE, RES_OBJE, ACT_USUA, ACT_HORA, ACT_ESTA)
 SELECT D.COD_EMPR, D.RMT_EVAL, D.RMT_CALI, D.COD_OBJE, SUM(D.PES_FACT),
   CASE WHEN SUM(D.PES_FACT) > 0 THEN ROUND(SUM(D.PES_FACT * D.CAL_FACT) * 1.0 / SUM(D.PES_FACT), 2) ELSE 0 END,
   'ZELVAR', CURRENT_TIMESTAMP, 'A'
 FROM ED_DEVAL D JOIN OK ON OK.RMT_EVAL = D.RMT_EVAL AND OK.RMT_CALI = D.RMT_CALI
 WHERE D.COD_EMPR = 1
 GROUP BY D.COD_EMPR, D.RMT_EVAL, D.RMT_CALI, D.COD_OBJE
 ON CONFLICT (COD_EMPR, RMT_EVAL, RMT_CALI, COD_OBJE) DO UPDATE SET PES_OBJE = excluded.PES_OBJE,
   RES_OBJE = excluded.RES_OBJE, ACT_USUA = excluded.ACT_USUA, ACT_HORA = excluded.ACT_HORA, ACT_ESTA = 'M';
SQL
}

# One log row per evaluation of the selection that is not in OK.
refusals() {
    cat <<SQL
INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO)
 SELECT 'ZELVAR', CURRENT_TIMESTAMP, 'A', 1, 1, 'ZELVAR', 'ZBrunal', CURRENT_TIMESTAMP, 1, 'Evaluación ' || S.RMT_EVAL || ' rechazada'
 FROM SEL S WHERE NOT EXISTS (SELECT 1 FROM OK WHERE OK.RMT_EVAL = S.RMT_EVAL AND OK.RMT_CALI = S.RMT_CALI);
SQL
}

# General closing: the valid, open evaluations with a contract get the closing mark, their result and partials.
baseline_g() {
    echo "BEGIN;"
    selection_table yes
    valid_detail
    cat <<SQL
CREATE TEMP TABLE OK (RMT_EVAL INTEGER, RMT_CALI INTEGER, PRIMARY KEY (RMT_EVAL, RMT_CALI));
INSERT INTO OK SELECT ES.RMT_EVAL, ES.RMT_CALI FROM ED_ESTDL ES JOIN DET T ON T.RMT_EVAL = ES.RMT_EVAL AND T.RMT_CALI = ES.RMT_CALI
 WHERE ES.COD_EMPR = 1 AND ES.IND_CIER <> 'S'
   AND EXISTS (SELECT 1 FROM NM_CONTR C WHERE C.COD_EMPR = ES.COD_EMPR AND C.COD_EMPL = ES.COD_EMPL AND C.NRO_CONT = ES.NRO_CONT);
UPDATE ED_ESTDL SET IND_CIER = 'S', FEC_CIER = CURRENT_TIMESTAMP, TIP_CIER = 'G', MOT_CIER = '0', ACT_USUA = 'ZELVAR',
   ACT_HORA = CURRENT_TIMESTAMP, ACT_ESTA = 'M'
 WHERE COD_EMPR = 1 AND IND_CIER <> 'S' AND (RMT_EVAL, RMT_CALI) IN (SELECT RMT_EVAL, RMT_CALI FROM OK);
SQL
    results
    partials
    refusals
    echo "COMMIT;"
}

# Result recomputation: every evaluation with a usable detail gets its result again.
baseline_e() {
    echo "BEGIN;"
    selection_table no
    valid_detail
    echo "CREATE TEMP TABLE OK (RMT_EVAL INTEGER, RMT_CALI INTEGER, PRIMARY KEY (RMT_EVAL, RMT_CALI));"
    echo "INSERT INTO OK SELECT RMT_EVAL, RMT_CALI FROM DET;"
    results
    refusals
    echo "COMMIT;"
}

now_ms() { date +%s%3N; }

# Starts the server on a database and sets server_url; extra arguments go to the server.
start_server() {
    local db=$1
    shift
    local log="$work/server.log"
    : >"$log"
    "$dir/server/zbrunal-server" --listen 127.0.0.1:0 --db "$db" --threads "$threads" --log-level warning "$@" \
        >"$work/server.out" 2>"$log" &
    server_pid=$!
    server_url=""
    for _ in $(seq 6000); do
        server_url=$(sed -n 's/^zbrunal-server listening on \(ws:\/\/[0-9.:]*\).*/\1/p' "$work/server.out" | head -n 1)
        [[ -n $server_url ]] && return 0
        kill -0 "$server_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
        sleep 0.1
    done
    echo "closing: the server did not start" >&2
    exit 1
}

stop_server() {
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

worst=0
report() { # name server_ms baseline_ms
    local ratio
    ratio=$(awk -v s="$2" -v b="$3" 'BEGIN { printf "%.2f", (b > 0 ? s / b : 0) }')
    printf '%-24s server %7d ms   baseline %7d ms   %s x\n' "$1" "$2" "$3" "$ratio"
    worst=$(awk -v w="$worst" -v r="$ratio" 'BEGIN { print (r > w ? r : w) }')
}

run_option() { # option -> prints server milliseconds
    local answer
    answer=$("$dir/bench/bench_closing" --url "$server_url" --option "$1")
    echo "  $1: $(cut -d' ' -f2- <<<"$answer")" >&2
    cut -d' ' -f1 <<<"$answer"
}

time_client() { # command... < sql -> prints milliseconds
    local start end
    start=$(now_ms)
    "$@" >/dev/null
    end=$(now_ms)
    echo $((end - start))
}

for backend in $backends; do
    if [[ $backend == sqlite ]]; then
        db="sqlite:$work/run.sqlite"
        start_server "$db" --init --seed-demo "$evaluations"
        stop_server
        sqlite3 "$work/run.sqlite" ".backup '$work/baseline.sqlite'"
        # The connection settings the server uses: foreign keys checked, WAL commits without a sync.
        pragmas="PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;"
        base_g=$( { echo "$pragmas"; baseline_g; } | time_client sqlite3 -bail "$work/baseline.sqlite")
        base_e=$( { echo "$pragmas"; baseline_e; } | time_client sqlite3 -bail "$work/baseline.sqlite")
    else
        cluster=${ZB_BENCH_PG_URL:-} # a cluster of your own; the tests' one runs without fsync
        if [[ -z $cluster ]]; then
            pgdir=$(mktemp -d "${TMPDIR:-/tmp}/zbrunal-bench-pg.XXXXXX")
            chmod 755 "$pgdir"
            cluster=$("$top/scripts/pg-cluster" start "$pgdir" --durable)
        fi
        name=zbbench_$$
        psql -X -q -d "$cluster" -c "DROP DATABASE IF EXISTS ${name}_run" -c "DROP DATABASE IF EXISTS ${name}_base" \
            -c "CREATE DATABASE ${name}_run"
        db=${cluster%/*}/${name}_run
        start_server "$db" --init --seed-demo "$evaluations"
        stop_server
        psql -X -q -d "$cluster" -c "CREATE DATABASE ${name}_base TEMPLATE ${name}_run"
        psql -X -q -d "${cluster%/*}/${name}_run" -c "VACUUM ANALYZE"
        psql -X -q -d "${cluster%/*}/${name}_base" -c "VACUUM ANALYZE"
        base_g=$(baseline_g | time_client psql -X -q -v ON_ERROR_STOP=1 -d "${cluster%/*}/${name}_base")
        base_e=$(baseline_e | time_client psql -X -q -v ON_ERROR_STOP=1 -d "${cluster%/*}/${name}_base")
    fi
    start_server "$db"
    run_g=$(run_option G)
    run_e=$(run_option E)
    stop_server
    report "$backend G" "$run_g" "$base_g"
    report "$backend E" "$run_e" "$base_e"
    if [[ $backend == postgresql ]]; then
        psql -X -q -d "$cluster" -c "DROP DATABASE IF EXISTS ${name}_run WITH (FORCE)" \
            -c "DROP DATABASE IF EXISTS ${name}_base WITH (FORCE)"
    fi
done
echo "closing: $worst x baseline"

#!/usr/bin/env bash
# bench/run closing [ROWS [WORKERS...]] [--backend sqlite|postgresql|both] [--repeat N] [--no-baseline]
# The closing run through the real server (options "G", then "E", over ROWS evaluations, 100,000 by default)
# with each number of WORKERS (2 by default) against what the database itself can do: the same change, with
# the run's history rows, as hand-made set-based statements run by the database's command-line client
# (sqlite3, or psql), split by key range over as many concurrent sessions as the server has workers (the
# floor), and in one session (the baseline). Every side starts from its own copy of the same data, freshly
# vacuumed and analysed, with the previous side's copy gone; the sides take turns in alternating order.
# After each option the sides' outcomes (closing marks, ED_RESEV and ED_COBJE counts and sums, log rows,
# history rows) must be identical, or the bench fails. Prints each time, its ratio to the floor and to the
# baseline measured in the same round, then for each option and number of workers the median of its rounds'
# ratios to the floor, and last `closing: R x floor` with the worst of those medians. The
# product's "G" run is preceded by its preview (every row fetched by the client), set against the run:
# `preview: P x closing`, goal P at most 1.5.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${ZB_BENCH_BUILD_DIR:-$top/build-bench}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target bench_closing zbrunal-server --parallel "${ZB_BENCH_JOBS:-2}" >/dev/null

evaluations=100000
workers=()
backends="sqlite postgresql"
repeat=1
baseline=yes
options="G E"
while [[ $# -gt 0 ]]; do
    case $1 in
    --evaluations) evaluations=$2; shift 2 ;;
    --workers) read -r -a workers <<<"$2"; shift 2 ;;
    --backend) [[ $2 == both ]] && backends="sqlite postgresql" || backends=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --no-baseline) baseline=no; shift ;;
    [0-9]*)
        if [[ -z ${positional_rows:-} ]]; then evaluations=$1; positional_rows=1; else workers+=("$1"); fi
        shift ;;
    *) echo "closing: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ ${#workers[@]} -gt 0 ]] || workers=("${ZB_BENCH_THREADS:-2}")

# psql: notices ("does not exist, skipping") are not results.
export PGOPTIONS="-c client_min_messages=warning"

work=$(mktemp -d "${TMPDIR:-/tmp}/zbrunal-bench-closing.XXXXXX")
chmod 755 "$work"
server_pid=""
pgdir=""
cluster=""
name=zbbench_$$
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    if [[ -n $cluster && -z $pgdir ]]; then
        for db in seed side; do
            psql -X -q -d "$cluster" -c "DROP DATABASE IF EXISTS ${name}_$db WITH (FORCE)" 2>/dev/null || true
        done
    fi
    [[ -n $pgdir ]] && "$top/scripts/pg-cluster" stop "$pgdir"
    rm -rf "$work"
}
trap cleanup EXIT

# The client's selection (the closing form's keys for company 1), for the closing kinds or the adjustments,
# optionally cut to a range of RMT_EVAL.
selection() { # kinds [low high]
    printf '%s' "SELECT ES.RMT_EVAL, ES.RMT_CALI FROM ED_ESTDL ES, BI_EMPLE EM, BI_CARGO CA, BI_EMPLE EMEVA, BI_CARGO CAEVA WHERE "
    [[ $1 == yes ]] && printf '%s' "((ES.IND_CALI = 'N') OR (ES.IND_CONC = 'N') OR (ES.EVA_PROY = 'N')) AND "
    printf '%s' "EM.COD_EMPR = ES.COD_EMPR AND EM.COD_EMPL = ES.COD_EMPL AND CA.COD_EMPR = ES.COD_EMPR AND CA.COD_CARG = ES.COD_CARG AND EMEVA.COD_EMPR = ES.COD_EMPR AND EMEVA.COD_EMPL = ES.COD_EVAL AND CAEVA.COD_EMPR = ES.COD_EMPR AND CAEVA.COD_CARG = ES.CAR_EVAL AND ES.COD_EMPR = 1"
    [[ -n ${2:-} ]] && printf ' AND ES.RMT_EVAL BETWEEN %s AND %s' "$2" "$3"
    return 0
}

# Temporary tables the writes join (built before the write transaction, except by a session alone on
# SQLite; several sessions' readers then go on side by side and only the writes queue on the database's
# lock, as the server's workers do): SEL the selection's keys, DET those whose detail gives a result (factors
# present, weights and grades in range, weights adding up to 100), OK those to write.
key_tables() { # kinds low high backend
    # PostgreSQL plans the later statements from the temporary tables' statistics, and sorts and hashes
    # these sets in memory rather than on disk.
    local analyze="--"
    [[ $4 == postgresql ]] && analyze="ANALYZE" && echo "SET work_mem = '64MB';"
    cat <<SQL
CREATE TEMP TABLE SEL (RMT_EVAL INTEGER, RMT_CALI INTEGER, PRIMARY KEY (RMT_EVAL, RMT_CALI));
INSERT INTO SEL SELECT DISTINCT * FROM ($(selection "$1" "$2" "$3")) X;
$analyze SEL;
CREATE TEMP TABLE DET (RMT_EVAL INTEGER, RMT_CALI INTEGER, RES_EVAL NUMERIC(7,2), CAN_OBJE INTEGER,
 PRIMARY KEY (RMT_EVAL, RMT_CALI));
INSERT INTO DET SELECT D.RMT_EVAL, D.RMT_CALI, ROUND(SUM(D.PES_FACT * D.CAL_FACT) * 1.0 / 100, 2), COUNT(DISTINCT D.COD_OBJE)
 FROM ED_DEVAL D JOIN SEL S ON S.RMT_EVAL = D.RMT_EVAL AND S.RMT_CALI = D.RMT_CALI
 WHERE D.COD_EMPR = 1 AND D.RMT_EVAL BETWEEN $2 AND $3 GROUP BY D.RMT_EVAL, D.RMT_CALI
 HAVING ABS(SUM(D.PES_FACT) - 100) < 0.005 AND SUM(CASE WHEN D.PES_FACT IS NULL OR D.PES_FACT < 0 OR D.PES_FACT > 100
   OR D.CAL_FACT IS NULL OR D.CAL_FACT < 0 OR D.CAL_FACT > 100 THEN 1 ELSE 0 END) = 0;
$analyze DET;
CREATE TEMP TABLE OK (RMT_EVAL INTEGER, RMT_CALI INTEGER, RES_EVAL NUMERIC(7,2), CAN_OBJE INTEGER,
 PRIMARY KEY (RMT_EVAL, RMT_CALI));
SQL
    if [[ $1 == yes ]]; then
        # Open (a missing mark is open), with the contract the evaluation names, or any contract when it
        # names none.
        cat <<SQL
INSERT INTO OK SELECT ES.RMT_EVAL, ES.RMT_CALI, T.RES_EVAL, T.CAN_OBJE FROM ED_ESTDL ES JOIN DET T ON T.RMT_EVAL = ES.RMT_EVAL AND T.RMT_CALI = ES.RMT_CALI
 WHERE ES.COD_EMPR = 1 AND ES.RMT_EVAL BETWEEN $2 AND $3 AND COALESCE(ES.IND_CIER, 'N') <> 'S'
   AND EXISTS (SELECT 1 FROM NM_CONTR C WHERE C.COD_EMPR = ES.COD_EMPR AND C.COD_EMPL = ES.COD_EMPL
     AND (ES.NRO_CONT IS NULL OR RTRIM(ES.NRO_CONT) = '' OR C.NRO_CONT = ES.NRO_CONT));
SQL
    else
        echo "INSERT INTO OK SELECT * FROM DET;"
    fi
    echo "$analyze OK;"
}

# The closing mark on the evaluations of OK; every statement names the session's range of RMT_EVAL, so that
# each session reads its own part of the tables.
closing_marks() { # low high
    cat <<SQL
UPDATE ED_ESTDL SET IND_CIER = 'S', FEC_CIER = CURRENT_TIMESTAMP, TIP_CIER = 'G', MOT_CIER = '0', ACT_USUA = 'ZELVAR',
   ACT_HORA = CURRENT_TIMESTAMP, ACT_ESTA = 'M'
 WHERE COD_EMPR = 1 AND RMT_EVAL BETWEEN $1 AND $2 AND COALESCE(IND_CIER, 'N') <> 'S'
   AND (RMT_EVAL, RMT_CALI) IN (SELECT RMT_EVAL, RMT_CALI FROM OK);
SQL
}

# The result of each evaluation of table OK, replaced where it exists and inserted where it does not.
results() { # low high
    cat <<SQL
INSERT INTO ED_RESEV (COD_EMPR, RMT_EVAL, RMT_CALI, RES_EVAL, FEC_CALC, ACT_USUA, ACT_HORA, ACT_ESTA)
 SELECT 1, OK.RMT_EVAL, OK.RMT_CALI, OK.RES_EVAL, CURRENT_TIMESTAMP, 'ZELVAR', CURRENT_TIMESTAMP, 'A'
 FROM OK WHERE OK.RES_EVAL IS NOT NULL
 ON CONFLICT (COD_EMPR, RMT_EVAL, RMT_CALI) DO UPDATE SET RES_EVAL = excluded.RES_EVAL, FEC_CALC = excluded.FEC_CALC,
   ACT_USUA = excluded.ACT_USUA, ACT_HORA = excluded.ACT_HORA, ACT_ESTA = 'M';
SQL
}

# The history of the change (the run's audit, which a reopening restores from): each evaluation of table OK
# as it is before the writes and as they leave it, and its partials before.
history() { # option
    local count="(SELECT COUNT(*) FROM ED_COBJE O WHERE O.COD_EMPR = E.COD_EMPR AND O.RMT_EVAL = E.RMT_EVAL AND O.RMT_CALI = E.RMT_CALI)"
    local closing="E.IND_CIER, E.FEC_CIER, E.TIP_CIER, E.MOT_CIER, E.ACT_HORA" partials=$count run=2
    if [[ $1 == G ]]; then
        closing="'S', CURRENT_TIMESTAMP, 'G', '0', CURRENT_TIMESTAMP" partials="OK.CAN_OBJE" run=1
    fi
    cat <<SQL
INSERT INTO ED_HDCIE (COD_EMPR, RMT_HCIE, RMT_EVAL, RMT_CALI, COD_EMPL, IND_CIER_A, FEC_CIER_A, TIP_CIER_A, MOT_CIER_A,
   USU_ESTD_A, HOR_ESTD_A, EST_ESTD_A, EXI_RESE_A, RES_EVAL_A, FEC_CALC_A, USU_RESE_A, HOR_RESE_A, EST_RESE_A, CAN_COBJ_A,
   IND_REAB, ACT_USUA, ACT_HORA, ACT_ESTA, IND_CIER_D, FEC_CIER_D, TIP_CIER_D, MOT_CIER_D, HOR_ESTD_D, RES_EVAL_D,
   HOR_RESE_D, CAN_COBJ_D)
 SELECT E.COD_EMPR, $run, E.RMT_EVAL, E.RMT_CALI, E.COD_EMPL, E.IND_CIER, E.FEC_CIER, E.TIP_CIER, E.MOT_CIER, E.ACT_USUA,
   E.ACT_HORA, E.ACT_ESTA, CASE WHEN R.RMT_EVAL IS NULL THEN 'N' ELSE 'S' END, R.RES_EVAL, R.FEC_CALC, R.ACT_USUA,
   R.ACT_HORA, R.ACT_ESTA, $count, 'N', 'ZELVAR', CURRENT_TIMESTAMP, 'A', $closing, OK.RES_EVAL, CURRENT_TIMESTAMP, $partials
 FROM OK JOIN ED_ESTDL E ON E.COD_EMPR = 1 AND E.RMT_EVAL = OK.RMT_EVAL AND E.RMT_CALI = OK.RMT_CALI
 LEFT JOIN ED_RESEV R ON R.COD_EMPR = E.COD_EMPR AND R.RMT_EVAL = E.RMT_EVAL AND R.RMT_CALI = E.RMT_CALI;
SQL
    [[ $1 == G ]] && cat <<SQL
INSERT INTO ED_HDCOB (COD_EMPR, RMT_HCIE, RMT_EVAL, RMT_CALI, COD_OBJE, PES_OBJE, RES_OBJE, USU_COBJ, HOR_COBJ, EST_COBJ,
   ACT_USUA, ACT_HORA, ACT_ESTA)
 SELECT O.COD_EMPR, $run, O.RMT_EVAL, O.RMT_CALI, O.COD_OBJE, O.PES_OBJE, O.RES_OBJE, O.ACT_USUA, O.ACT_HORA, O.ACT_ESTA,
   'ZELVAR', CURRENT_TIMESTAMP, 'A'
 FROM OK JOIN ED_COBJE O ON O.COD_EMPR = 1 AND O.RMT_EVAL = OK.RMT_EVAL AND O.RMT_CALI = OK.RMT_CALI;
SQL
    return 0
}

# The partials of each evaluation of table OK, one row per objective.
partials() { # low high
    cat <<SQL
DELETE FROM ED_COBJE WHERE COD_EMPR = 1 AND RMT_EVAL BETWEEN $1 AND $2 AND (RMT_EVAL, RMT_CALI) IN (SELECT RMT_EVAL, RMT_CALI FROM OK)
 AND NOT EXISTS (SELECT 1 FROM ED_DEVAL D WHERE D.COD_EMPR = ED_COBJE.COD_EMPR AND D.RMT_EVAL = ED_COBJE.RMT_EVAL
   AND D.RMT_CALI = ED_COBJE.RMT_CALI AND D.COD_OBJE = ED_COBJE.COD_OBJE);
INSERT INTO ED_COBJE (COD_EMPR, RMT_EVAL, RMT_CALI, COD_OBJE, PES_OBJE, RES_OBJE, ACT_USUA, ACT_HORA, ACT_ESTA)
 SELECT D.COD_EMPR, D.RMT_EVAL, D.RMT_CALI, D.COD_OBJE, SUM(D.PES_FACT),
   CASE WHEN SUM(D.PES_FACT) > 0 THEN ROUND(SUM(D.PES_FACT * D.CAL_FACT) * 1.0 / SUM(D.PES_FACT), 2) ELSE 0 END,
   'ZELVAR', CURRENT_TIMESTAMP, 'A'
 FROM ED_DEVAL D JOIN OK ON OK.RMT_EVAL = D.RMT_EVAL AND OK.RMT_CALI = D.RMT_CALI
 WHERE D.COD_EMPR = 1 AND D.RMT_EVAL BETWEEN $1 AND $2
 GROUP BY D.COD_EMPR, D.RMT_EVAL, D.RMT_CALI, D.COD_OBJE
 ON CONFLICT (COD_EMPR, RMT_EVAL, RMT_CALI, COD_OBJE) DO UPDATE SET PES_OBJE = excluded.PES_OBJE,
   RES_OBJE = excluded.RES_OBJE, ACT_USUA = excluded.ACT_USUA, ACT_HORA = excluded.ACT_HORA, ACT_ESTA = 'M';
SQL
}

# One log row per evaluation of the selection that is not in OK.
refusals() { # thread
    cat <<SQL
INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO)
 SELECT 'ZELVAR', CURRENT_TIMESTAMP, 'A', 1, 1, 'ZELVAR', 'ZBrunal', CURRENT_TIMESTAMP, $1, 'Evaluación ' || S.RMT_EVAL || ' rechazada'
 FROM SEL S WHERE NOT EXISTS (SELECT 1 FROM OK WHERE OK.RMT_EVAL = S.RMT_EVAL AND OK.RMT_CALI = S.RMT_CALI);
SQL
}

# The values OK's evaluations get, worked out again from the detail as it is inside the write transaction:
# where SQLite's sessions read beside one another's writes, what they read before their turn may have changed
# since (the server's workers do the same).
values_again() { # option
    local target="RES_EVAL" values="ROUND(SUM(D.PES_FACT * D.CAL_FACT) * 1.0 / 100, 2)"
    if [[ $1 == G ]]; then
        target="(RES_EVAL, CAN_OBJE)" values+=", COUNT(DISTINCT D.COD_OBJE)"
    fi
    cat <<SQL
UPDATE OK SET $target = (SELECT $values FROM ED_DEVAL D WHERE D.COD_EMPR = 1 AND D.RMT_EVAL = OK.RMT_EVAL
   AND D.RMT_CALI = OK.RMT_CALI);
SQL
}

# One session's share of an option: its key range, then the writes in one transaction. The values written are
# those of the detail inside that transaction, as the server's are: a session alone on SQLite reads inside it,
# several read before their turn and work the values out again inside; PostgreSQL's statements each see what
# is committed when they start, inside a transaction or not.
session_sql() { # option low high thread backend sessions
    local kinds=no
    [[ $1 == G ]] && kinds=yes
    if [[ $5 == sqlite ]]; then
        echo "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA busy_timeout = 600000;"
        if (($6 == 1)); then
            echo "BEGIN IMMEDIATE;"
            key_tables "$kinds" "$2" "$3" "$5"
        else
            key_tables "$kinds" "$2" "$3" "$5"
            echo "BEGIN IMMEDIATE;"
            values_again "$1"
        fi
    else
        key_tables "$kinds" "$2" "$3" "$5"
        echo "BEGIN;"
    fi
    history "$1"
    [[ $1 == G ]] && closing_marks "$2" "$3"
    results "$2" "$3"
    [[ $1 == G ]] && partials "$2" "$3"
    refusals "$4"
    echo "COMMIT;"
}

# What a side left behind, the same for every side that applied the same rules: closing marks (count and key
# sums), results and partials (count and sums in hundredths) and log rows.
outcome_sql() {
    cat <<SQL
SELECT 'marks', COUNT(*), SUM(RMT_EVAL), SUM(RMT_CALI) FROM ED_ESTDL WHERE COD_EMPR = 1 AND IND_CIER = 'S' AND TIP_CIER = 'G';
SELECT 'resev', COUNT(*), CAST(SUM(ROUND(RES_EVAL * 100)) AS BIGINT) FROM ED_RESEV;
SELECT 'cobje', COUNT(*), CAST(SUM(ROUND(PES_OBJE * 100)) AS BIGINT), CAST(SUM(ROUND(RES_OBJE * 100)) AS BIGINT) FROM ED_COBJE;
SELECT 'log', COUNT(*) FROM GN_DLOGE;
SELECT 'hdcie', COUNT(*), SUM(RMT_EVAL), SUM(CAN_COBJ_A), SUM(CAN_COBJ_D), CAST(SUM(ROUND(RES_EVAL_A * 100)) AS BIGINT),
  CAST(SUM(ROUND(RES_EVAL_D * 100)) AS BIGINT), SUM(CASE WHEN IND_CIER_D = 'S' THEN 1 ELSE 0 END),
  SUM(CASE WHEN TIP_CIER_D = 'G' THEN 1 ELSE 0 END), SUM(CASE WHEN EXI_RESE_A = 'S' THEN 1 ELSE 0 END) FROM ED_HDCIE;
SELECT 'hdcob', COUNT(*), CAST(SUM(ROUND(PES_OBJE * 100)) AS BIGINT), CAST(SUM(ROUND(RES_OBJE * 100)) AS BIGINT) FROM ED_HDCOB;
SQL
}

# A few evaluations whose closing mark or contract is unusual, so that the sides' rules for them are
# compared too: a contract left blank or missing (any contract of the employee then counts) and a mark other
# than "S" or "N" (open).
vary_sql() {
    cat <<SQL
UPDATE ED_ESTDL SET NRO_CONT = '' WHERE COD_EMPR = 1 AND RMT_EVAL % 97 = 3;
UPDATE ED_ESTDL SET NRO_CONT = NULL WHERE COD_EMPR = 1 AND RMT_EVAL % 89 = 5;
UPDATE ED_ESTDL SET NRO_CONT = 'NINGUNO' WHERE COD_EMPR = 1 AND RMT_EVAL % 83 = 7;
UPDATE ED_ESTDL SET IND_CIER = ' ' WHERE COD_EMPR = 1 AND RMT_EVAL % 79 = 11;
SQL
}

now_ms() { date +%s%3N; }
load() { cut -d' ' -f1 /proc/loadavg; }

# Starts the server on a database and sets server_url; extra arguments go to the server.
start_server() {
    local db=$1
    shift
    local log="$work/server.log"
    : >"$log"
    "$dir/server/zbrunal-server" --listen 127.0.0.1:0 --db "$db" --log-level warning "$@" \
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

# Back-end specifics: the seed, a side's fresh copy, a statement run, a session, the outcome.
sql_run() { # sql on stdin, into the side's database
    if [[ $backend == sqlite ]]; then
        sqlite3 -bail "$work/side.sqlite"
    else
        psql -X -q -A -t -F ' ' -v ON_ERROR_STOP=1 -d "${cluster%/*}/${name}_side"
    fi
}

seed() {
    if [[ $backend == sqlite ]]; then
        start_server "sqlite:$work/seed.sqlite" --init --seed-demo "$evaluations"
        stop_server
        { vary_sql; echo "VACUUM; ANALYZE;"; } | sqlite3 -bail "$work/seed.sqlite"
        sqlite3 "$work/seed.sqlite" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
    else
        psql -X -q -d "$cluster" -c "DROP DATABASE IF EXISTS ${name}_seed" -c "CREATE DATABASE ${name}_seed"
        start_server "${cluster%/*}/${name}_seed" --init --seed-demo "$evaluations"
        stop_server
        vary_sql | psql -X -q -v ON_ERROR_STOP=1 -d "${cluster%/*}/${name}_seed"
        PGOPTIONS="-c client_min_messages=error" psql -X -q -d "${cluster%/*}/${name}_seed" -c "VACUUM ANALYZE"
    fi
    key_count=$(echo "SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 1;" | seed_query)
}

seed_query() {
    if [[ $backend == sqlite ]]; then
        sqlite3 -separator ' ' "$work/seed.sqlite"
    else
        psql -X -q -A -t -F ' ' -d "${cluster%/*}/${name}_seed"
    fi
}

# A side's own copy of the seed, vacuumed and analysed, with nothing of an earlier side still running or
# waiting to be written.
fresh_copy() {
    if [[ $backend == sqlite ]]; then
        rm -f "$work"/side.sqlite*
        cp "$work/seed.sqlite" "$work/side.sqlite"
    else
        # A plain DROP stops the autovacuum workers of the database itself (FORCE would need the right to
        # signal them).
        psql -X -q -d "$cluster" -c "DROP DATABASE IF EXISTS ${name}_side" \
            -c "CREATE DATABASE ${name}_side TEMPLATE ${name}_seed STRATEGY FILE_COPY"
        # The file copy starts with a checkpoint, which writes out what the previous side left dirty.
        PGOPTIONS="-c client_min_messages=error" psql -X -q -d "${cluster%/*}/${name}_side" -c "VACUUM ANALYZE"
    fi
}

# Where the i-th of n equal shares of the company's evaluations starts, in RMT_EVAL.
share_start() { # i n
    echo "SELECT RMT_EVAL FROM ED_ESTDL WHERE COD_EMPR = 1 ORDER BY RMT_EVAL LIMIT 1 OFFSET $((key_count * $1 / $2));" |
        seed_query
}

# The set-based statements over sessions concurrent sessions, each an equal share of the evaluations by
# RMT_EVAL; prints milliseconds.
run_sessions() { # option sessions
    local low high start end i pids=()
    low=-2147483648
    for ((i = 0; i < $2; i++)); do
        if ((i + 1 < $2)); then high=$(($(share_start $((i + 1)) "$2") - 1)); else high=2147483647; fi
        session_sql "$1" "$low" "$high" $((i + 1)) "$backend" "$2" >"$work/session$i.sql"
        low=$((high + 1))
    done
    start=$(now_ms)
    for ((i = 0; i < $2; i++)); do
        sql_run <"$work/session$i.sql" >/dev/null &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || { echo "closing: a session of the set-based statements failed" >&2; exit 1; }
    done
    end=$(now_ms)
    echo $((end - start))
}

run_product() { # option workers -> prints server milliseconds; G also writes its preview's to preview.ms
    local answer
    if [[ $1 == G ]]; then
        answer=$("$dir/bench/bench_closing" --url "$server_url" --option "$1" --preview)
        cut -d' ' -f1 <<<"$answer" >"$work/preview.ms"
        echo "    product $1: preview of $(cut -d' ' -f2 <<<"$answer") rows; $(cut -d' ' -f4- <<<"$answer")" >&2
        cut -d' ' -f3 <<<"$answer"
        return
    fi
    answer=$("$dir/bench/bench_closing" --url "$server_url" --option "$1")
    echo "    product $1: $(cut -d' ' -f2- <<<"$answer")" >&2
    cut -d' ' -f1 <<<"$answer"
}

# One side over every option: fresh data, the timed run of each option, its outcome. Sets times[option] and
# checks the outcome against the first side's of the round.
declare -A times
run_side() { # side workers
    fresh_copy
    if [[ $1 == product ]]; then
        if [[ $backend == sqlite ]]; then start_server "sqlite:$work/side.sqlite" --threads "$2"
        else start_server "${cluster%/*}/${name}_side" --threads "$2"; fi
    fi
    for option in $options; do
        if [[ $1 == product ]]; then
            times[$option]=$(run_product "$option" "$2")
        else
            times[$option]=$(run_sessions "$option" "$2")
        fi
        local got
        got=$(outcome_sql | sql_run | tr '\n|' '; ')
        if [[ -z ${expected[$option]:-} ]]; then
            expected[$option]=$got
        elif [[ ${expected[$option]} != "$got" ]]; then
            echo "closing: $backend $option: the $1 side with $2 ($got) differs from the first side (${expected[$option]})" >&2
            differ=1
        fi
    done
    [[ $1 == product ]] && stop_server
    if [[ $backend == postgresql ]]; then
        psql -X -q -d "$cluster" -c "DROP DATABASE IF EXISTS ${name}_side"
    fi
    return 0
}

worst=0
preview_worst=0
differ=0
ratio() { awk -v s="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? s / b : 0) }'; }
echo "closing: $evaluations evaluations, workers ${workers[*]}, $repeat round(s), $(nproc --all) cores, load $(load)"
for backend in $backends; do
    if [[ $backend == postgresql && -z $cluster ]]; then
        cluster=${ZB_BENCH_PG_URL:-} # a cluster of your own; the tests' one runs without fsync
        if [[ -z $cluster ]]; then
            pgdir=$(mktemp -d "${TMPDIR:-/tmp}/zbrunal-bench-pg.XXXXXX")
            chmod 755 "$pgdir"
            cluster=$("$top/scripts/pg-cluster" start "$pgdir" --durable)
        fi
    fi
    seed
    declare -A expected=() ratios=()
    for ((round = 1; round <= repeat; round++)); do
        declare -A base=()
        if [[ $baseline == yes ]]; then
            run_side baseline 1
            for option in $options; do base[$option]=${times[$option]}; done
        fi
        turn=$round
        for w in "${workers[@]}"; do
            # Alternating order, from one number of workers to the next and for each from one round to the
            # next: neither side always goes first.
            if ((turn++ % 2 == 1)); then sides="product floor"; else sides="floor product"; fi
            declare -A product=() floor=()
            for side in $sides; do
                run_side "$side" "$w"
                for option in $options; do
                    if [[ $side == product ]]; then product[$option]=${times[$option]}
                    else floor[$option]=${times[$option]}; fi
                done
            done
            for option in $options; do
                r=$(ratio "${product[$option]}" "${floor[$option]}")
                line=$(printf '%-10s %s  workers %d  product %7d ms  floor %7d ms  %s x floor' "$backend" \
                    "$option" "$w" "${product[$option]}" "${floor[$option]}" "$r")
                if [[ $baseline == yes ]]; then
                    line+=$(printf '  baseline %7d ms  %s x baseline' "${base[$option]}" \
                        "$(ratio "${product[$option]}" "${base[$option]}")")
                fi
                echo "$line  (${sides%% *} first; load $(load))"
                ratios["$option $w"]+=" $r"
                if [[ $option == G && -f $work/preview.ms ]]; then
                    p=$(ratio "$(cat "$work/preview.ms")" "${product[G]}")
                    printf '%-10s G  workers %d  preview %7d ms  closing %7d ms  %s x closing\n' "$backend" "$w" \
                        "$(cat "$work/preview.ms")" "${product[G]}" "$p"
                    preview_worst=$(awk -v w="$preview_worst" -v r="$p" 'BEGIN { print (r > w ? r : w) }')
                fi
            done
        done
    done
    # One round's ratio moves with whatever else the machine does; the goal is judged on the median of the
    # rounds.
    for w in "${workers[@]}"; do
        for option in $options; do
            r=$(tr ' ' '\n' <<<"${ratios["$option $w"]}" | sed '/^$/d' | sort -n |
                awk '{a[NR] = $1} END {printf "%.2f", (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}')
            printf '%-10s %s  workers %d  median of %d round(s): %s x floor\n' "$backend" "$option" "$w" "$repeat" "$r"
            worst=$(awk -v w="$worst" -v r="$r" 'BEGIN { print (r > w ? r : w) }')
        done
    done
    echo "$backend outcome: G ${expected[G]:-}  E ${expected[E]:-}"
    if [[ $backend == postgresql ]]; then
        psql -X -q -d "$cluster" -c "DROP DATABASE IF EXISTS ${name}_seed"
    fi
done
echo "preview: $preview_worst x closing"
echo "closing: $worst x floor"
if ((differ)); then
    echo "closing: the sides' outcomes differ" >&2
    exit 1
fi

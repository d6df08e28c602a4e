#!/usr/bin/env bash
# Fetch benchmark: the closing selection (ROWS evaluation rows, 100,000 by default) opened through
# "DtsPEdEstdl" into a client dataset, the whole client process timed (start, connect, login, open, close,
# exit) against the whole process of the database's own export of the same rows to /dev/null: sqlite3 on
# SQLite, COPY (...) TO STDOUT on PostgreSQL (psql's printing shown beside it). Each figure is the median of
# RUNS rounds taken in turns; every side's peak memory (max RSS) is shown, and the client's growth while it
# opened. The last line gives the larger of the two ratios to the floor and of the growths over the text.
#   bench/run fetch [ROWS] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-100000}
runs=${2:-5}
mode=open
source "$top/bench/clientbench.bash"
run_backends copy
echo "fetch: $worst x floor, $worst_mem x text"

#!/usr/bin/env bash
# Dataset benchmark: the closing selection (ROWS evaluation rows, 100,000 by default) opened into a client
# dataset and walked first to last reading every value as text (AsString, as the command-line clients print
# them), the whole client process timed (start, connect, login, open, walk, close, exit) against the whole
# process of the database's own command-line client printing the same rows to /dev/null: sqlite3 on SQLite,
# psql -A -t on PostgreSQL (COPY shown beside it). Each figure is the median of RUNS rounds taken in turns;
# every side's peak memory (max RSS) is shown, and the client's growth while it opened and walked. The last
# line gives the larger of the two ratios and of the growths over the rows as text.
#   bench/run dataset [ROWS] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rows=${1:-100000}
runs=${2:-5}
mode=walk
source "$top/bench/clientbench.bash"
run_backends psql
echo "dataset: $worst x baseline, $worst_mem x text"

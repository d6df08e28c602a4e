#!/usr/bin/env bash
# The installed tree: `cmake --install` into a temporary DESTDIR puts every file where a Debian system keeps
# it, the installed programs find their libraries and the host its module without the build tree, and the
# installed server, run as the service's unit runs it with the installed configuration, migrates a new SQLite
# database and exits, then serves and answers /healthz.
#   layout.sh BUILD_DIR PREFIX BINDIR PRIVATE_LIBDIR CONFIG_DIR UNIT_DIR DATA_DIR
set -euo pipefail
build=$1 prefix=$2 bindir=$3 libdir=$4 confdir=$5 unitdir=$6 datadir=$7

root=$(mktemp -d)
server_pid=""
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

DESTDIR="$root/tree" cmake --install "$build" >"$root/install.log" 2>&1 || { cat "$root/install.log" >&2; exit 1; }
tree="$root/tree"

# Debian's places when installed under /usr (the packages' prefix).
if [[ $prefix == /usr ]]; then
    multiarch=$(gcc -print-multiarch)
    [[ $bindir == /usr/bin ]] || fail "programs in $bindir, not /usr/bin"
    [[ $libdir == /usr/lib/$multiarch/zbrunal ]] || fail "libraries in $libdir, not /usr/lib/$multiarch/zbrunal"
    [[ $confdir == /etc/zbrunal ]] || fail "configuration in $confdir, not /etc/zbrunal"
    [[ $unitdir == /usr/lib/systemd/system || $unitdir == /lib/systemd/system ]] || fail "unit in $unitdir"
fi

for program in zbrunal-server zbrunal-close zelvar-host; do
    [[ -x $tree$bindir/$program ]] || fail "$bindir/$program is missing"
done
for library in libZBrunal.so libZNiError.so libZNiNota.so libZbOleAut.so; do
    [[ -f $tree$libdir/$library ]] || fail "$libdir/$library is missing"
done
[[ -f $tree$unitdir/zbrunal-server.service ]] || fail "the unit is missing"
[[ -x $tree$datadir/zbrunal/pg-roles ]] || fail "pg-roles is missing"
[[ $(stat -c %a "$tree$confdir/server.conf" 2>/dev/null) == 640 ]] || fail "server.conf is not mode 640"
[[ $(stat -c %a "$tree$confdir/pgpass" 2>/dev/null) == 600 ]] || fail "pgpass is not mode 600"

# Every program and library loads with what the installed tree and the system hold: nothing found through
# the build tree, the host's string allocator beside the module.
for elf in "$tree$bindir"/* "$tree$libdir"/*.so; do
    runpath=$(readelf -d "$elf" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
    [[ $runpath != *"$build"* ]] || fail "$elf looks for libraries in the build tree ($runpath)"
    ldd "$elf" | grep -q 'not found' && fail "$elf: $(ldd "$elf" | grep 'not found' | tr '\n' ' ')"
done
oleaut=$(ldd "$tree$bindir/zelvar-host" | sed -n 's/.*libZbOleAut.so => \(.*\) (0x.*/\1/p')
[[ -n $oleaut && $(realpath "$oleaut") == "$tree$libdir/libZbOleAut.so" ]] ||
    fail "zelvar-host does not take libZbOleAut.so from $libdir"
# The host's default module, as its help names it.
help=$("$tree$bindir/zelvar-host" --help | tr -d ' \n')
[[ $help == *"(default:$tree$libdir/libZBrunal.so)"* ]] || fail "zelvar-host's default module is not $libdir/libZBrunal.so"

# The unit's own command lines, pointed at the installed tree, on a temporary database.
unit="$tree$unitdir/zbrunal-server.service"
pre=$(sed -n 's/^ExecStartPre=//p' "$unit")
start=$(sed -n 's/^ExecStart=//p' "$unit")
[[ $pre == "$bindir/zbrunal-server --config $confdir/server.conf --init" ]] || fail "ExecStartPre is $pre"
[[ $start == "$bindir/zbrunal-server --config $confdir/server.conf" ]] || fail "ExecStart is $start"
grep -q '^db = sqlite:' "$tree$confdir/server.conf" || fail "server.conf names no SQLite database"
db="$root/state/zbrunal.sqlite"
# shellcheck disable=SC2086 # the unit's command line, split as systemd splits it
timeout 60 ${pre//$bindir/$tree$bindir} --config "$tree$confdir/server.conf" --db "sqlite:$db" >"$root/init.out" 2>"$root/init.err" ||
    fail "--init failed: $(cat "$root/init.err")"
[[ -s $db ]] || fail "--init made no database"
grep -q listening "$root/init.out" && fail "--init went on serving"

# shellcheck disable=SC2086
${start//$bindir/$tree$bindir} --config "$tree$confdir/server.conf" --db "sqlite:$db" --listen 127.0.0.1:0 \
    --metrics-port 0 >"$root/serve.out" 2>"$root/serve.err" &
server_pid=$!
port=""
for _ in $(seq 300); do
    port=$(sed -n 's|.*metrics on http://127.0.0.1:\([0-9]*\).*|\1|p' "$root/serve.err" | head -n 1)
    [[ -n $port ]] && grep -q listening "$root/serve.out" && break
    port=""
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
done
if [[ -z $port ]]; then
    fail "the installed server did not start: $(cat "$root/serve.err")"
else
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'GET /healthz HTTP/1.0\r\nHost: localhost\r\n\r\n' >&3
    answer=$(cat <&3)
    exec 3<&-
    [[ $answer == "HTTP/1."?" 200"* ]] || fail "/healthz answered: $answer"
fi

((failures == 0)) || exit 1
echo "layout: the installed tree is complete and its server starts"

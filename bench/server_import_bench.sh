#!/usr/bin/env bash
# Import into a table on a PostgreSQL server against the same import into a table file: a
# generated corpus, first import and unchanged re-import, on a throwaway local cluster (Unix
# socket, started as the user postgres when run as root), then a copy of the server table back
# into a file. Then the figures of a team on that server: how soon a change reaches a second
# client (notify_bench: a cursor, then the main window's comment editor), 8 client processes
# editing comments while the import updates the table (team_bench), and the window's first
# paint on a 190,000-row table on the server and as a file (server_startup_bench).
# IMPORT_ONLY=1 stops after the import's figures.
#   bench/server_import_bench.sh [BUILD_DIR] [UNITS]
# PIN=N runs the server and the batch tool on CPU N only: the import still waits for the server
# several times per file (and once per record whose row it changes), and on a virtual machine a
# wake-up on another, idle CPU costs more than the work, so unpinned figures vary with the load.
# Run `cmake --build BUILD_DIR --target gen_corpus morvane-cli notify_bench team_bench
# server_startup_bench` first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
units="${2:-2000}"
bin="$build/bin"
pgbin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
work="$(mktemp -d /tmp/morvane-bench-XXXXXX)"
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
as_owner() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
[ "$(id -u)" -eq 0 ] && chown postgres "$work"
cleanup() { as_owner "$pgbin/pg_ctl" -D "$work/data" -m immediate -s stop >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
as_owner "$pgbin/initdb" -D "$work/data" -U morvane -A trust -E UTF8 --locale=C -N >/dev/null
# A server as a team would run it locally: durable commits (fsync on).
as_owner "${pin[@]}" "$pgbin/pg_ctl" -D "$work/data" -l "$work/log" -w -s -o "-c listen_addresses='' -k $work" start
"$pgbin/createdb" -h "$work" -U morvane morvane
url="postgresql://morvane@/morvane?host=$work&table=decls"

"$bin/gen_corpus" --out "$work/corpus" --units "$units" --classes 6 --seed 7 >/dev/null
echo "corpus: $(ls "$work/corpus" | wc -l) units; server $("$pgbin/postgres" --version)"
secs=0
run() {
  local label="$1" db="$2"
  local t0 t1
  t0=$(date +%s.%N)
  "${pin[@]}" "$bin/morvane-cli" import --db "$db" --ini "$work/none.ini" "$work/corpus" > "$work/out" 2>&1
  t1=$(date +%s.%N)
  secs=$(echo "$t1 - $t0" | bc -l)
  printf "%-32s %7.2f s  %s\n" "$label" "$secs" "$(awk '/^total:/ {print $4 " records"}' "$work/out")"
}
run "file: first import" "$work/T.DB"; file_first=$secs
run "file: unchanged re-import" "$work/T.DB"; file_again=$secs
run "server: first import" "$url"; server_first=$secs
run "server: unchanged re-import" "$url"; server_again=$secs
printf "ratio server/file: first %.2f, re-import %.2f\n" \
  "$(echo "$server_first / $file_first" | bc -l)" "$(echo "$server_again / $file_again" | bc -l)"
# A build job on a fresh checkout: every file's time is new, its declarations are not.
touch "$work/corpus"/*.pas
run "file: touched re-import" "$work/T.DB"; file_touched=$secs
run "server: touched re-import" "$url"; server_touched=$secs
printf "ratio server/file, touched re-import: %.2f\n" "$(echo "$server_touched / $file_touched" | bc -l)"
t0=$(date +%s.%N)
"${pin[@]}" "$bin/morvane-cli" copy --from "$url" --to "$work/Back.DB"
printf "copy server -> file: %.2f s\n" "$(echo "$(date +%s.%N) - $t0" | bc -l)"
if cmp -s <("$bin/morvane-cli" dump --db "$work/T.DB") <("$bin/morvane-cli" dump --db "$work/Back.DB"); then
  echo "dumps of the file import and of the server import's copy: identical"
else
  echo "dumps of the file import and of the server import's copy: DIFFERENT"
fi
[ "${IMPORT_ONLY:-0}" = 1 ] && exit 0

# A team on the server: the server restarted unpinned, as a team's server runs beside its
# clients. Two copies of the imported table, then the units' declarations changed (every tenth
# declaration line) so that importing them again updates rows while the clients edit.
as_owner "$pgbin/pg_ctl" -D "$work/data" -w -s -m fast restart >/dev/null
team="${url%decls}team" quiet="${url%decls}quiet"
"$bin/morvane-cli" copy --from "$url" --to "$team" >/dev/null
"$bin/morvane-cli" copy --from "$url" --to "$quiet" >/dev/null
"$bin/notify_bench" --db "$url" --count 200 --gap-ms 20 || true
"$bin/notify_bench" --db "$url" --count 200 --gap-ms 20 --window 2>/dev/null || true
# The same with changes far apart: the window is idle when each one arrives.
"$bin/notify_bench" --db "$url" --count 50 --gap-ms 400 --window 2>/dev/null || true
python3 "$here/change_declarations.py" "$work/corpus"
"$bin/team_bench" --db "$team" --quiet-db "$quiet" --corpus "$work/corpus" --cli "$bin/morvane-cli" \
  --ini "$work/none.ini" --clients 8 --edits 1000 --rows 1000 || true

# First paint of the window on a 190,000-row table, on the server and as a file.
"$bin/server_startup_bench" --build "$work/Big.DB" --records 190000 --units 200
big="${url%decls}big"
t0=$(date +%s.%N)
"$bin/morvane-cli" copy --from "$work/Big.DB" --to "$big"
printf "copy file -> server: %.2f s\n" "$(echo "$(date +%s.%N) - $t0" | bc -l)"
for i in 1 2 3; do "$bin/server_startup_bench" --table "$big" 2>/dev/null; done
for i in 1 2 3; do "$bin/server_startup_bench" --table "$work/Big.DB" 2>/dev/null; done

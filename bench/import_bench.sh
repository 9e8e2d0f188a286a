#!/usr/bin/env bash
# Import speed: a generated corpus into a new table, again unchanged, and again after 10% of
# the declarations changed; the raw bulk insert of the first import's rows (the limit the
# first import is measured against) and PasDoc on the same files for comparison; then the Free
# Pascal sources (Debian's fpc-source) to see how real code that our grammar does not cover ends.
#   bench/import_bench.sh [BUILD_DIR] [UNITS] [--jobs N]
# --jobs N (or JOBS=N in the environment) is handed to every import; without it the import
# uses its default. Run `cmake --build BUILD_DIR --target benchmarks morvane-cli` first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
positional=()
jobs=()
[ -n "${JOBS:-}" ] && jobs=(--jobs "$JOBS")
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) jobs=(--jobs "$2"); shift 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
build="${positional[0]:-build}"
units="${positional[1]:-2000}"
bin="$build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "cores: $(nproc)${jobs[*]:+, import ${jobs[*]}}"
corpus="$work/corpus"
"$bin/gen_corpus" --out "$corpus" --units "$units" --classes 6 --seed 7 >/dev/null
mb=$(du -cb "$corpus"/*.pas | tail -1 | awk '{printf "%.1f", $1/1e6}')
echo "corpus: $(ls "$corpus" | wc -l) units, $mb MB"

# Runs one import; prints seconds, records/s and peak memory, and keeps the seconds in $secs.
secs=0
run_import() {
  local label="$1"; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$bin/morvane-cli" import --db "$work/T.DB" --ini "$work/none.ini" \
    "${jobs[@]}" "$@" > "$work/out" 2>&1 || true
  local kb records
  read -r secs kb < <(tail -n 1 "$work/time")
  records=$(awk '/^total:/ {print $4}' "$work/out")
  printf "%-22s %7.2f s  %9d records  %8.0f records/s  peak %4d MB\n" "$label" "$secs" "$records" \
    "$(echo "$records / $secs" | bc -l)" "$((kb / 1024))"
}

run_import "first import" "$corpus"
first=$secs
"$bin/raw_insert" "$work/T.DB" "$work/raw" > "$work/raw.out"
read -r raw raw_rate < <(awk '/^raw bulk insert/ {print $4, substr($6, 2)}' "$work/raw.out")
rows=$(awk '/^copy holds/ {print $3}' "$work/raw.out")
printf "%-22s %7.2f s  %9d rows     %8.0f rows/s     (the first import's rows, one transaction)\n" \
  "raw bulk insert" "$raw" "$rows" "$raw_rate"
# The same rows with a transaction per unit under the engine's log settings: what committing
# each file on its own costs the store, before any work of the import.
"$bin/raw_insert" "$work/T.DB" "$work/raw" --per-unit > "$work/raw.out"
read -r raw_unit raw_unit_rate < <(awk '/^raw bulk insert/ {print $4, substr($6, 2)}' "$work/raw.out")
printf "%-22s %7.2f s  %9d rows     %8.0f rows/s     (the same rows, one transaction per unit)\n" \
  "raw insert per unit" "$raw_unit" "$rows" "$raw_unit_rate"
run_import "unchanged re-import" "$corpus"
unchanged=$secs
python3 "$here/change_declarations.py" "$corpus"
run_import "re-import, 10% changed" "$corpus"
changed=$secs

if command -v pasdoc >/dev/null; then
  ls "$corpus"/*.pas > "$work/files"
  mkdir -p "$work/pasdoc"
  /usr/bin/time -f "%e %M" -o "$work/time" pasdoc --format simplexml --verbosity 0 --output "$work/pasdoc" \
    --source "$work/files" > /dev/null 2>&1 || true
  read -r secs kb < <(tail -n 1 "$work/time")
  printf "%-22s %7.2f s  peak %4d MB\n" "pasdoc simplexml" "$secs" "$((kb / 1024))"
  pasdoc_secs=$secs
fi
ratio() { echo "$1 / $2" | bc -l | awk '{printf "%.2f", $1}'; }
echo "first import / raw bulk insert:      $(ratio "$first" "$raw")"
echo "first import / raw insert per unit:   $(ratio "$first" "$raw_unit")"
echo "raw insert per unit / raw bulk insert: $(ratio "$raw_unit" "$raw")"
echo "unchanged re-import / first import:  $(ratio "$unchanged" "$first")"
echo "10% changed re-import / first import: $(ratio "$changed" "$first")"
[ -n "${pasdoc_secs:-}" ] && echo "first import / pasdoc:                $(ratio "$first" "$pasdoc_secs")"

fpc=/usr/share/fpcsrc/3.2.2
if [ -d "$fpc" ]; then
  rm -f "$work/F.DB"
  /usr/bin/time -f "%e %M" -o "$work/time" "$bin/morvane-cli" import --db "$work/F.DB" --ini "$work/none.ini" "${jobs[@]}" "$fpc" \
    > "$work/fpc.out" 2>&1 || true
  read -r secs kb < <(tail -n 1 "$work/time")
  total=$(grep -c ': ' "$work/fpc.out" || true)
  ok=$(grep -c ': [0-9]* records, [0-9]* stored$' "$work/fpc.out" || true)
  echo "fpc-source: $(grep '^total:' "$work/fpc.out"), ${secs} s, peak $((kb / 1024)) MB"
  echo "  parsed to the end: $ok; stopped with a message: $((total - ok - 1))"
  grep -v ': [0-9]* records, [0-9]* stored$' "$work/fpc.out" | grep -v '^total:' | sed -E 's/^.*: //; s/[0-9]+\.$/N./; s/\[.*\]/[...]/' \
    | sort | uniq -c | sort -rn | head -8
fi

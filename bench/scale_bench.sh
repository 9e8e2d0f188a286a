#!/usr/bin/env bash
# Import at 1x and 10x: the 1,100-unit generated corpus and one of 11,000 units, each into a
# new table (time, records, corpus and table size, peak memory, the raw bulk insert of the
# same rows), the ratio of the two times, then the main window's first paint on the 10x table
# (three starts) and a few steps down its unit list. The corpora are generated into a
# temporary folder and removed at the end.
#   bench/scale_bench.sh [BUILD_DIR] [--jobs N] [--keep DIR]
# --jobs N (or JOBS=N in the environment) is handed to the imports; --keep DIR leaves the two
# tables there (S1.DB, S10.DB) for profiling. Needs the targets benchmarks and morvane-cli.
set -euo pipefail
positional=()
jobs=()
keep=""
[ -n "${JOBS:-}" ] && jobs=(--jobs "$JOBS")
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) jobs=(--jobs "$2"); shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
build="${positional[0]:-build}"
bin="$build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "cores: $(nproc)${jobs[*]:+, import ${jobs[*]}}"

declare -A secs records
for scale in 1 10; do
  units=$((1100 * scale))
  corpus="$work/c$scale"
  "$bin/gen_corpus" --out "$corpus" --units "$units" --classes 6 --seed 7 >/dev/null
  mb=$(du -cb "$corpus"/*.pas | tail -1 | awk '{printf "%.1f", $1/1e6}')
  db="$work/S$scale.DB"
  /usr/bin/time -f "%e %M" -o "$work/time" "$bin/morvane-cli" import --db "$db" --ini "$work/none.ini" \
    "${jobs[@]}" "$corpus" > "$work/out$scale" 2>&1 || true
  read -r s kb < <(tail -n 1 "$work/time")
  n=$(awk '/^total:/ {print $4}' "$work/out$scale")
  secs[$scale]=$s
  records[$scale]=$n
  tmb=$(du -b "$db" | awk '{printf "%.1f", $1/1e6}')
  printf "%3dx: %5d units, %6s MB: import %7.2f s  %8d records  %7.0f records/s  peak %4d MB  table %s MB\n" \
    "$scale" "$units" "$mb" "$s" "$n" "$(echo "$n / $s" | bc -l)" "$((kb / 1024))" "$tmb"
  echo "      $(grep '^total:' "$work/out$scale")"
  "$bin/raw_insert" "$db" "$work/raw" > "$work/raw.out"
  read -r raw rate < <(awk '/^raw bulk insert/ {print $4, substr($6, 2)}' "$work/raw.out")
  printf "      raw bulk insert of its %s rows %.2f s (%s rows/s); import / raw %.2f\n" \
    "$(awk '/^copy holds/ {print $3}' "$work/raw.out")" "$raw" "$rate" "$(echo "$s / $raw" | bc -l)"
  rm -rf "$corpus"
done
printf "10x time / 1x time: %.2f (records %.2f x)\n" "$(echo "${secs[10]} / ${secs[1]}" | bc -l)" \
  "$(echo "${records[10]} / ${records[1]}" | bc -l)"

# The window on the 10x table: each start is a new process; the first may read the file
# from disk, the later ones find it in the page cache.
[ -f "$work/S10.DB" ] || { echo "the 10x import left no table" >&2; exit 1; }
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
for run in 1 2 3; do
  "$bin/startup_bench" --table "$work/S10.DB" --steps 20 > "$work/paint" 2>/dev/null
  if [ "$run" = 1 ]; then grep '^records' "$work/paint" | sed 's/^/10x window: /'; fi
  echo "  start $run: $(grep -E '^start to first paint' "$work/paint" | sed 's/.*: //')" \
    "first paint; $(grep -E '^Down key' "$work/paint" | sed 's/ to the chosen unit (reached)//')"
done
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$work/S1.DB" "$work/S10.DB" "$keep/"
  echo "tables kept in $keep"
fi

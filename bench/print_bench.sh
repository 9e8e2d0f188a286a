#!/usr/bin/env bash
# The printed report of a generated table, without a window and as the window runs it.
#   bench/print_bench.sh [BUILD_DIR] [--old OLD_BUILD_DIR] [--runs N] [--keep DIR]
# Generates 250 units (gen_corpus --units 250 --classes 6 --seed 7) into a new table, then runs
# `morvane-cli report --kind "Bandora Report"` on it N times (default 2) under /usr/bin/time:
# the whole run's time and peak memory (the table opened, laid out, the PDF written), the
# pages (pdfinfo) and the file's size. Then print_preview_bench, the window's run, with the
# layout and the PDF save timed apart: N times with the PDF saved right after the layout
# ("at-once"), N times so on a writable copy of the table as the window opens it ("writable"),
# then once with the preview paged through before the save. With --old, another build (before a change) runs the
# same commands on the same table, turn about. --keep DIR keeps the table there (and reuses it).
# Run `cmake --build BUILD_DIR --target morvane-cli Bandora gen_corpus print_preview_bench` first.
set -euo pipefail
build=build old="" runs=2 keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --old) old="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) build="$1"; shift ;;
  esac
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -n "$keep" ] && mkdir -p "$keep" && work_table="$keep" || work_table="$work"
table="$work_table/T.DB"
if [ ! -f "$table" ]; then
  "$build/bin/gen_corpus" --out "$work/corpus" --units 250 --classes 6 --seed 7 >/dev/null
  "$build/bin/morvane-cli" import --db "$table" --ini "$work/none.ini" "$work/corpus" >/dev/null
fi
"$build/bin/morvane-cli" dump --db "$table" > "$work/dump"
rows=$(wc -l < "$work/dump")
units=$(grep -c '"TYPE":"Unit"' "$work/dump" || true)
classes=$(grep -cE '"TYPE":"(Class|Interface|DispInterface)"' "$work/dump" || true)
echo "table: $rows rows, $units units, $classes classes and interfaces; cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"

# One batch run: prints time, peak memory, pages and size.
batch() {
  local label="$1" bin="$2/bin" pdf="$work/out.pdf"
  rm -f "$pdf"
  /usr/bin/time -f '%e %M' -o "$work/time" "$bin/morvane-cli" report --db "$table" --kind "Bandora Report" \
    --out "$pdf" --title Bench 2>/dev/null
  local secs kb pages size
  read -r secs kb < <(tail -n 1 "$work/time")
  pages=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
  size=$(stat -c %s "$pdf")
  printf "%-8s batch  %6.2f s  peak %4d MB  %s pages  %.1f MB\n" "$label" "$secs" "$((kb / 1024))" "$pages" \
    "$(echo "$size / 1000000" | bc -l)"
}

# The window's run: the layout, the preview paged through and the PDF save; with "at-once",
# the PDF saved right after the layout, without paging.
window() {
  local label="$1" bin="$2/bin" mode="${3:-}"
  [ -x "$bin/print_preview_bench" ] || { echo "$label window: no $bin/print_preview_bench"; return; }
  local args=() db="$table"
  [ "$mode" = at-once ] && args=(--no-preview) && label="$label at-once"
  if [ "$mode" = writable ]; then
    # As the window opens a table by default: writable, in write-ahead-log mode (on a copy).
    cp "$table" "$work/W.DB"
    db="$work/W.DB" args=(--no-preview --writable) label="$label writable"
  fi
  /usr/bin/time -f '%e %M' -o "$work/time" "$bin/print_preview_bench" --db "$db" --pdf "$work/window.pdf" \
    "${args[@]}" 2>/dev/null | sed "s/^/$label window  /"
  local secs kb
  read -r secs kb < <(tail -n 1 "$work/time")
  printf "%-8s window total %6.2f s  peak %4d MB\n" "$label" "$secs" "$((kb / 1024))"
}

for ((run = 1; run <= runs; ++run)); do
  [ -n "$old" ] && batch before "$old"
  batch after "$build"
done
for ((run = 1; run <= runs; ++run)); do
  [ -n "$old" ] && window before "$old" at-once
  window after "$build" at-once
done
for ((run = 1; run <= runs; ++run)); do
  [ -n "$old" ] && window before "$old" writable
  window after "$build" writable
done
[ -n "$old" ] && window before "$old"
window after "$build"

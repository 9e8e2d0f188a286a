#!/usr/bin/env bash
# The HTML site on the 1,100-unit generated corpus (gen_corpus --units 1100 --classes 6
# --seed 7, the corpus of the import and scale benchmarks), imported with the default filter:
# the time and peak memory of `morvane-cli report --kind "HTML Site"` into a new folder and
# again over the site it wrote, the site's size on disk, pages and search index, the time of
# a search in a real headless browser (bench/html_search_bench.py), and PasDoc's HTML output
# of the same units in the same run: its time, size and pages, and the ratio of the times.
#   bench/html_bench.sh [BUILD_DIR] [--runs N] [--keep DIR]
# --runs N: browser runs per search (default 5); --keep DIR leaves the table and both sites
# there. Needs the targets morvane-cli, Html and gen_corpus
# (cmake --build BUILD_DIR --target benchmarks morvane-cli Html), chromium-headless-shell
# (or chromium) and pasdoc. Any failing step stops the script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
positional=()
runs=5
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
build="${positional[0]:-build}"
bin="$build/bin"
for tool in "$bin/morvane-cli" "$bin/gen_corpus"; do
  [ -x "$tool" ] || { echo "missing $tool: build the targets benchmarks morvane-cli Html first" >&2; exit 1; }
done
command -v pasdoc >/dev/null || { echo "pasdoc is not installed (Debian package pasdoc)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "cores: $(nproc)"

corpus="$work/corpus"
"$bin/gen_corpus" --out "$corpus" --units 1100 --classes 6 --seed 7 >/dev/null
mb=$(du -cb "$corpus"/*.pas | tail -1 | awk '{printf "%.1f", $1/1e6}')
table="$work/T.DB"
"$bin/morvane-cli" import --db "$table" --ini "$work/none.ini" "$corpus" > "$work/import.out" 2>&1 ||
  { tail -5 "$work/import.out" >&2; echo "import failed" >&2; exit 1; }
rows=$("$bin/morvane-cli" dump --db "$table" | wc -l)
echo "corpus: $(ls "$corpus" | wc -l) units, $mb MB; $(grep '^total:' "$work/import.out"); table: $rows rows"

# Runs a command under /usr/bin/time; keeps the seconds in $secs and the peak in $peak_mb.
secs=0
peak_mb=0
timed() {
  local label="$1"; shift
  if ! /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$work/out" 2>&1; then
    tail -5 "$work/out" >&2
    echo "$label failed" >&2
    exit 1
  fi
  local kb
  read -r secs kb < <(tail -n 1 "$work/time")
  peak_mb=$((kb / 1024))
}

site="$work/site"
timed "HTML site" "$bin/morvane-cli" report --db "$table" --kind "HTML Site" --out "$site"
site_secs=$secs
printf "%-34s %7.2f s  peak %4d MB\n" "HTML site, new folder" "$secs" "$peak_mb"
timed "HTML site again" "$bin/morvane-cli" report --db "$table" --kind "HTML Site" --out "$site"
printf "%-34s %7.2f s  peak %4d MB\n" "HTML site, over the old site" "$secs" "$peak_mb"

# Apparent size (bytes written) and size on disk (allocated blocks) of a folder.
sizes() {
  printf "%.1f MB written, %.1f MB on disk, %d files, %d pages" \
    "$(du -sb "$1" | awk '{print $1 / 1e6}')" "$(du -s --block-size=1 "$1" | awk '{print $1 / 1e6}')" \
    "$(find "$1" -type f | wc -l)" "$(find "$1" -type f -name '*.html' | wc -l)"
}
[ -f "$site/search-index.js" ] || { echo "the site has no search-index.js" >&2; exit 1; }
echo "site: $(sizes "$site")"
printf "search index: %.2f MB (search-index.js)\n" "$(stat -c %s "$site/search-index.js" | awk '{print $1 / 1e6}')"

echo "search in $(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import devtools; print(devtools.find_browser())' \
  "$here/../tests/browser"):"
python3 "$here/html_search_bench.py" "$site" --runs "$runs" | sed 's/^/  /'

pasdoc_out="$work/pasdoc"
mkdir -p "$pasdoc_out"
ls "$corpus"/*.pas > "$work/files"
timed "pasdoc --format html" pasdoc --format html --verbosity 0 --output "$pasdoc_out" --source "$work/files"
pasdoc_secs=$secs
printf "%-34s %7.2f s  peak %4d MB\n" "pasdoc --format html" "$secs" "$peak_mb"
echo "pasdoc: $(sizes "$pasdoc_out")"
echo "HTML site / pasdoc time: $(echo "$site_secs / $pasdoc_secs" | bc -l | awk '{printf "%.5f", $1}')" \
  "(pasdoc takes $(echo "$pasdoc_secs / $site_secs" | bc -l | awk '{printf "%.0f", $1}') times as long)"

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp -r "$table" "$site" "$keep/"
  cp -r "$pasdoc_out" "$keep/pasdoc"
  echo "table and sites kept in $keep"
fi

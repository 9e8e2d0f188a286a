#!/usr/bin/env bash
# Parse speed against PasDoc on one generated corpus.
#   bench/parse_vs_pasdoc.sh [BUILD_DIR] [CORPUS_DIR]
# Builds nothing: run `cmake --build BUILD_DIR --target benchmarks morvane-cli` first.
set -euo pipefail
build="${1:-build}"
corpus="${2:-$build/corpus-parse}"
bin="$build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

[ -d "$corpus" ] || "$bin/gen_corpus" --out "$corpus" --units 2000 --classes 13 --seed 1
ls "$corpus"/*.pas > "$work/files"
mb=$(du -cb "$corpus"/*.pas | tail -1 | awk '{printf "%.1f", $1/1e6}')
echo "corpus: $corpus, $(wc -l < "$work/files") units, $mb MB"

now() { date +%s.%N; }

echo "== parse_bench (parser only, best of 3 warm passes)"
"$bin/parse_bench" "$corpus" --passes 3 | tee "$work/bench"
ours=$(awk '/^best of/ {print $5}' "$work/bench")

echo "== morvane-cli parse (JSON lines to a file)"
t0=$(now); xargs -a "$work/files" "$bin/morvane-cli" parse > "$work/records.jsonl"; t1=$(now)
cli=$(echo "$t1 - $t0" | bc -l)
printf "%.3f s, %d records\n" "$cli" "$(wc -l < "$work/records.jsonl")"

echo "== pasdoc --format simplexml"
mkdir -p "$work/pasdoc"
t0=$(now); pasdoc --format simplexml --verbosity 1 --output "$work/pasdoc" --source "$work/files" > "$work/pasdoc.log" 2>&1 || true; t1=$(now)
pd=$(echo "$t1 - $t0" | bc -l)
printf "%.3f s, %d units written, %d warnings\n" "$pd" "$(ls "$work/pasdoc" | wc -l)" "$(grep -ci warning "$work/pasdoc.log" || true)"

printf "ratio pasdoc / parse_bench: %.0fx\n" "$(echo "$pd / $ours" | bc -l)"
printf "ratio pasdoc / morvane-cli parse: %.0fx\n" "$(echo "$pd / $cli" | bc -l)"

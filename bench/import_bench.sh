#!/usr/bin/env bash
# Import speed: a generated corpus into a new table, again unchanged, and again after 10% of
# the declarations changed; PasDoc on the same files for comparison; then the Free Pascal
# sources (Debian's fpc-source) to see how real code that our grammar does not cover ends.
#   bench/import_bench.sh [BUILD_DIR] [UNITS]
# Run `cmake --build BUILD_DIR --target benchmarks morvane-cli` first.
set -euo pipefail
build="${1:-build}"
units="${2:-2000}"
bin="$build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
"$bin/gen_corpus" --out "$corpus" --units "$units" --classes 6 --seed 7 >/dev/null
mb=$(du -cb "$corpus"/*.pas | tail -1 | awk '{printf "%.1f", $1/1e6}')
echo "corpus: $(ls "$corpus" | wc -l) units, $mb MB"

# Runs one import; prints seconds, records/s and peak memory.
run_import() {
  local label="$1"; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$bin/morvane-cli" import --db "$work/T.DB" --ini "$work/none.ini" "$@" \
    > "$work/out" 2>&1 || true
  local secs kb records
  read -r secs kb < <(tail -n 1 "$work/time")
  records=$(awk '/^total:/ {print $4}' "$work/out")
  printf "%-22s %7.2f s  %9d records  %8.0f records/s  peak %4d MB\n" "$label" "$secs" "$records" \
    "$(echo "$records / $secs" | bc -l)" "$((kb / 1024))"
}

run_import "first import" "$corpus"
run_import "unchanged re-import" "$corpus"
# Change 10% of the declaration lines (every tenth line that declares something with ": " or
# " = "): one more blank inside the text, so the declaration differs and the grammar stays.
python3 - "$corpus" <<'PY'
import os, sys
root = sys.argv[1]
changed = 0; seen = 0
for name in sorted(os.listdir(root)):
    path = os.path.join(root, name)
    lines = open(path, 'rb').read().split(b'\r\n')
    for i, line in enumerate(lines):
        s = line.strip()
        if s.endswith(b';') and (b': ' in s or b' = ' in s) and not s.startswith((b'//', b'{', b'(*')):
            seen += 1
            if seen % 10 == 0:
                lines[i] = line.replace(b': ', b':  ', 1) if b': ' in line else line.replace(b' = ', b' =  ', 1)
                changed += 1
    open(path, 'wb').write(b'\r\n'.join(lines))
print(f"changed {changed} of {seen} declaration lines")
PY
run_import "re-import, 10% changed" "$corpus"

if command -v pasdoc >/dev/null; then
  ls "$corpus"/*.pas > "$work/files"
  mkdir -p "$work/pasdoc"
  /usr/bin/time -f "%e %M" -o "$work/time" pasdoc --format simplexml --verbosity 0 --output "$work/pasdoc" \
    --source "$work/files" > /dev/null 2>&1 || true
  read -r secs kb < <(tail -n 1 "$work/time")
  printf "%-22s %7.2f s  peak %4d MB\n" "pasdoc simplexml" "$secs" "$((kb / 1024))"
fi

fpc=/usr/share/fpcsrc/3.2.2
if [ -d "$fpc" ]; then
  rm -f "$work/F.DB"
  /usr/bin/time -f "%e %M" -o "$work/time" "$bin/morvane-cli" import --db "$work/F.DB" --ini "$work/none.ini" "$fpc" \
    > "$work/fpc.out" 2>&1 || true
  read -r secs kb < <(tail -n 1 "$work/time")
  total=$(grep -c ': ' "$work/fpc.out" || true)
  ok=$(grep -c ': [0-9]* records$' "$work/fpc.out" || true)
  echo "fpc-source: $(grep '^total:' "$work/fpc.out"), ${secs} s, peak $((kb / 1024)) MB"
  echo "  parsed to the end: $ok; stopped with a message: $((total - ok - 1))"
  grep -v ': [0-9]* records$' "$work/fpc.out" | grep -v '^total:' | sed -E 's/^.*: //; s/[0-9]+\.$/N./; s/\[.*\]/[...]/' \
    | sort | uniq -c | sort -rn | head -8
fi

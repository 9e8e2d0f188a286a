#!/usr/bin/env bash
# Byte identity of two builds' imports: the same unit files go into two new tables, one through
# each build's morvane-cli: a first import, a re-import after 10% of the declarations changed,
# and an unchanged re-import. After each step it compares what each build's import printed, each
# build's dump of the Declarations view, and the stored rows with every column as its storage
# class and hex bytes (nothing hidden, nothing ignored), the id sequence and the schema.
#   bench/compare_import.sh OLD_BUILD NEW_BUILD [UNITS] [--tree DIR] [--jobs N]
# UNITS (default 1100) sizes the generated corpus; --tree DIR imports a copy of an existing
# tree in its place (the copy is the one changed). --jobs N goes to NEW_BUILD's import only.
# Prints "identical" or the first differences for each step; exits 1 on any difference.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
old="" new="" units=1100 tree="" jobs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tree) tree="$2"; shift 2 ;;
    --jobs) jobs=(--jobs "$2"); shift 2 ;;
    *) if [ -z "$old" ]; then old="$1"; elif [ -z "$new" ]; then new="$1"; else units="$1"; fi; shift ;;
  esac
done
if [ -z "$new" ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD [UNITS] [--tree DIR] [--jobs N]" >&2
  exit 2
fi
for b in "$old" "$new"; do
  [ -x "$b/bin/morvane-cli" ] || { echo "$b/bin/morvane-cli is missing" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
src="$work/units"
if [ -n "$tree" ]; then
  cp -a "$tree" "$src"
  echo "tree: $tree ($(find "$src" -type f \( -iname '*.pas' -o -iname '*.pp' -o -iname '*.int' \) | wc -l) unit files)"
else
  gen="$new/bin/gen_corpus"
  [ -x "$gen" ] || gen="$old/bin/gen_corpus"
  "$gen" --out "$src" --units "$units" --classes 6 --seed 7 >/dev/null
  echo "corpus: $(ls "$src" | wc -l) units, seed 7"
fi

# Every column of every row: storage class and bytes.
rows_sql='SELECT "ID"'
for c in ID NAME TYPE CLASS UNIT ACCESS CREATED MODIFIED DECLARATION COMMENT IMPORTANT; do
  rows_sql+=", typeof(\"$c\") || ':' || hex(\"$c\")"
done
rows_sql+=' FROM "DATA" ORDER BY "ID"'

# Writes what one step left in a table into files named by PREFIX.
snapshot() {
  local build="$1" db="$2" prefix="$3"
  "$build/bin/morvane-cli" dump --db "$db" --view Declarations > "$prefix.dump" 2> "$prefix.dump.err" || true
  sqlite3 -readonly "$db" "$rows_sql" > "$prefix.rows"
  sqlite3 -readonly "$db" "SELECT name, seq FROM sqlite_sequence ORDER BY name" > "$prefix.seq"
  sqlite3 -readonly "$db" "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name" > "$prefix.schema"
}

# Prints "same" or the first differing lines of two files (cut, as rows can be long).
compare() {
  local what="$1" a="$2" b="$3"
  if cmp -s "$a" "$b"; then
    printf "  %-22s identical (%d lines)\n" "$what" "$(wc -l < "$a")"
    return 0
  fi
  printf "  %-22s DIFFERENT (%d lines old, %d new); first differences:\n" "$what" "$(wc -l < "$a")" "$(wc -l < "$b")"
  python3 - "$a" "$b" <<'PY'
import difflib, sys
a = open(sys.argv[1], 'rb').read().split(b'\n')
b = open(sys.argv[2], 'rb').read().split(b'\n')
shown = 0
# Tables of the same length are compared line by line; otherwise the lines are matched first.
if len(a) == len(b):
    ops = [('replace', i, i + 1, i, i + 1) for i in range(len(a)) if a[i] != b[i]]
else:
    ops = difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes()
for tag, i1, i2, j1, j2 in ops:
    if tag == 'equal':
        continue
    for k in range(max(i2 - i1, j2 - j1)):
        x = a[i1 + k] if i1 + k < i2 else None
        y = b[j1 + k] if j1 + k < j2 else None
        # Where both lines exist, show them from a little before their first differing byte.
        at = 0
        if x is not None and y is not None:
            while at < min(len(x), len(y)) and x[at] == y[at]:
                at += 1
        start = max(0, at - 60)
        for mark, line, no in (('old', x, i1 + k + 1), ('new', y, j1 + k + 1)):
            text = '(no line)' if line is None else line[start:start + 160].decode('utf-8', 'backslashreplace')
            print(f"    {mark} line {no}, byte {at}: {'...' if start else ''}{text}")
        shown += 1
        if shown == 4:
            sys.exit(0)
PY
  return 1
}

differed=0
step() {
  local label="$1" n="$2"
  "$old/bin/morvane-cli" import --db "$work/O.DB" --ini "$work/none.ini" "$src" > "$work/o$n.out" 2>&1 || true
  "$new/bin/morvane-cli" import --db "$work/N.DB" --ini "$work/none.ini" "${jobs[@]}" "$src" > "$work/n$n.out" 2>&1 || true
  snapshot "$old" "$work/O.DB" "$work/o$n"
  snapshot "$new" "$work/N.DB" "$work/n$n"
  echo "$label: $(grep '^total:' "$work/n$n.out" || echo 'no total line')"
  local ok=0
  compare "import output" "$work/o$n.out" "$work/n$n.out" || ok=1
  compare "dump Declarations" "$work/o$n.dump" "$work/n$n.dump" || ok=1
  compare "dump warnings" "$work/o$n.dump.err" "$work/n$n.dump.err" || ok=1
  compare "rows as hex" "$work/o$n.rows" "$work/n$n.rows" || ok=1
  compare "sqlite_sequence" "$work/o$n.seq" "$work/n$n.seq" || ok=1
  compare "schema" "$work/o$n.schema" "$work/n$n.schema" || ok=1
  if [ "$ok" = 0 ]; then echo "  identical"; else differed=1; fi
}

step "first import" 1
python3 "$here/change_declarations.py" "$src" | sed 's/^/(/; s/$/)/'
step "re-import, 10% changed" 2
step "unchanged re-import" 3
exit "$differed"

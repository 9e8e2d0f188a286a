#!/usr/bin/env bash
# Both grammars on real code: the Free Pascal sources (Debian's fpc-source) and the Lazarus
# sources (lazarus-src: the LCL and the components).
#   bench/dialect_corpus.sh [options] [BUILD_DIR]
# For each corpus: which files are units, how many units parse to the end in the standard and
# the modern grammar, the modern failures grouped by message and by the first word of the line
# that stops them, every record of a unit that parsed in standard mode and differs in modern
# mode, and a byte-for-byte comparison of the standard output (records and messages, tab widths
# 0 and 8) with that of a baseline revision. Then PasDoc's parse errors on the fpc-source units
# and parse_bench in both grammars on the same units.
#
# Options:
#   --out DIR           results (kept; default BUILD_DIR/dialect-corpus)
#   --failures FILE     also write the modern failure list of fpc-source to FILE
#   --baseline REV      revision whose standard output is the reference (default f8b6112); it is
#                       checked out in a git worktree and its morvane-cli built in OUT
#   --baseline-cli BIN  use this morvane-cli as the reference instead of building one
#   --no-baseline --no-lazarus --no-pasdoc --no-bench   leave that part out
#   --jobs N            parallel runs (default: the number of processors)
# Builds nothing of the current tree: run `cmake --build BUILD_DIR --target benchmarks morvane-cli`
# first. Installs fpc-source, lazarus-src and pasdoc with apt-get when they are missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=build out="" failures="" rev=f8b6112 basecli="" jobs="$(nproc)"
do_base=1 do_laz=1 do_pasdoc=1 do_bench=1
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --failures) failures="$2"; shift 2 ;;
    --baseline) rev="$2"; shift 2 ;;
    --baseline-cli) basecli="$2"; shift 2 ;;
    --no-baseline) do_base=0; shift ;;
    --no-lazarus) do_laz=0; shift ;;
    --no-pasdoc) do_pasdoc=0; shift ;;
    --no-bench) do_bench=0; shift ;;
    --jobs) jobs="$2"; shift 2 ;;
    -*) echo "dialect_corpus.sh: unknown option $1" >&2; exit 2 ;;
    *) build="$1"; shift ;;
  esac
done
build="$(cd "$build" && pwd)"
out="${out:-$build/dialect-corpus}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
cli="$build/bin/morvane-cli"
[ -x "$cli" ] || { echo "dialect_corpus.sh: $cli missing; build morvane-cli first" >&2; exit 1; }

# Debian packages the corpora and the comparison come from.
need_pkg() {
  dpkg -s "$1" >/dev/null 2>&1 && return 0
  echo "installing $1"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y "$1" >/dev/null || { $sudo apt-get update >/dev/null && $sudo apt-get install -y "$1" >/dev/null; }
}
need_pkg fpc-source
[ $do_laz -eq 0 ] || need_pkg lazarus-src
[ $do_pasdoc -eq 0 ] || need_pkg pasdoc

fpc_dir="$(ls -d /usr/share/fpcsrc/*/ 2>/dev/null | sort -V | tail -1 || true)"
fpc_dir="${fpc_dir%/}"
[ -n "$fpc_dir" ] || { echo "dialect_corpus.sh: no /usr/share/fpcsrc/VERSION after installing fpc-source" >&2; exit 1; }
laz_dirs=()
if [ $do_laz -eq 1 ]; then
  laz_root="$(ls -d /usr/lib/lazarus/*/lcl /usr/share/lazarus/*/lcl 2>/dev/null | sort -V | tail -1 || true)"
  laz_root="${laz_root%/lcl}"
  [ -n "$laz_root" ] && laz_dirs=("$laz_root/lcl" "$laz_root/components")
fi

# The reference binary: the baseline revision's morvane-cli, built once in its own folder.
if [ $do_base -eq 1 ] && [ -z "$basecli" ]; then
  basebuild="$out/baseline-$rev"
  basecli="$basebuild/bin/morvane-cli"
  if [ ! -x "$basecli" ]; then
    src="$out/baseline-src-$rev"
    [ -d "$src" ] || git -C "$root" worktree add --detach "$src" "$rev" >/dev/null
    echo "building the baseline morvane-cli of $rev in $basebuild"
    cmake -S "$src" -B "$basebuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$out/baseline-build.log" 2>&1
    cmake --build "$basebuild" -j "$jobs" --target morvane-cli >>"$out/baseline-build.log" 2>&1
    git -C "$root" worktree remove --force "$src"
  fi
fi

# run_all BIN LABEL "OPTIONS" LIST: one parse per file of LIST ("index<TAB>path" lines), in
# parallel, into LABEL/index.out (records) and LABEL/index.err (message).
run_one() {
  local bin="$1" dir="$2" opts="$3" e
  shift 3
  for e; do
    # shellcheck disable=SC2086
    "$bin" parse $opts -- "${e#*$'\t'}" >"$dir/${e%%$'\t'*}.out" 2>"$dir/${e%%$'\t'*}.err" || true
  done
}
export -f run_one
run_all() {
  local bin="$1" dir="$2" opts="$3" list="$4"
  rm -rf "$dir"
  mkdir -p "$dir"
  xargs -a "$list" -d '\n' -n 24 -P "$jobs" bash -c 'run_one "$@"' _ "$bin" "$dir" "$opts"
}

now() { date +%s.%N; }

# corpus NAME DIR...: the runs and comparisons of one tree.
corpus() {
  local name="$1"
  shift
  local w="$out/$name"
  mkdir -p "$w"
  find "$@" -type f \( -iname '*.pas' -o -iname '*.pp' -o -iname '*.int' \) | LC_ALL=C sort | awk '{printf "%05d\t%s\n", NR, $0}' >"$w/files.tsv"
  echo "== $name: $(wc -l <"$w/files.tsv") Pascal files in $*"
  local t0 t1
  t0=$(now)
  run_all "$cli" "$w/standard-0" "--dialect standard --tab-width 0" "$w/files.tsv"
  run_all "$cli" "$w/modern-0" "--dialect modern --tab-width 0" "$w/files.tsv"
  local cmp=()
  if [ $do_base -eq 1 ]; then
    run_all "$cli" "$w/standard-8" "--dialect standard --tab-width 8" "$w/files.tsv"
    run_all "$cli" "$w/default-0" "--tab-width 0" "$w/files.tsv"
    run_all "$basecli" "$w/baseline-0" "--tab-width 0" "$w/files.tsv"
    run_all "$basecli" "$w/baseline-8" "--tab-width 8" "$w/files.tsv"
    cmp=(--compare baseline-0 standard-0 --compare baseline-8 standard-8 --compare baseline-0 default-0)
  fi
  t1=$(now)
  printf "(parse runs: %.0f s)\n" "$(echo "$t1 - $t0" | bc -l)"
  local fail=()
  [ "$name" != fpc-source ] || [ -z "$failures" ] || fail=(--failures "$failures")
  python3 "$out/analyse.py" "$w" "${cmp[@]}" "${fail[@]}" | tee "$w/summary.txt"
}

cat >"$out/analyse.py" <<'PY'
# Reads one corpus's runs: the unit files, the share that parses to the end per grammar, the
# failures grouped, the records that differ between the grammars, and byte comparisons.
import collections, json, os, re, sys

w = sys.argv[1]
compares, failures_file = [], None
args = sys.argv[2:]
while args:
    if args[0] == '--compare':
        compares.append((args[1], args[2])); args = args[3:]
    elif args[0] == '--failures':
        failures_file = args[1]; args = args[2:]
    else:
        sys.exit('analyse.py: unknown argument ' + args[0])

files = []
for line in open(os.path.join(w, 'files.tsv'), encoding='utf-8', errors='surrogateescape'):
    idx, path = line.rstrip('\n').split('\t', 1)
    files.append((idx, path))

def read(label, idx, ext):
    with open(os.path.join(w, label, idx + '.' + ext), 'rb') as f:
        return f.read()

def message(label, idx, path):
    err = read(label, idx, 'err').decode('utf-8', 'replace').strip()
    prefix = path + ': '
    return err[len(prefix):] if err.startswith(prefix) else err

std = {i: message('standard-0', i, p) for i, p in files}
mod = {i: message('modern-0', i, p) for i, p in files}
not_unit = lambda m: m.startswith('This is not a unit file')
units = [(i, p) for i, p in files if not not_unit(std[i])]
print(f'files {len(files)}, unit files {len(units)} (the others: "This is not a unit file" in standard mode)')
flip = [p for i, p in files if not_unit(std[i]) != not_unit(mod[i])]
with open(os.path.join(w, 'units.txt'), 'w', encoding='utf-8', errors='surrogateescape') as f:
    f.writelines(p + '\n' for _, p in units)
with open(os.path.join(w, 'units-both.txt'), 'w', encoding='utf-8', errors='surrogateescape') as f:
    f.writelines(p + '\n' for i, p in units if not std[i] and not mod[i])
print(f'files that are units in one grammar only: {len(flip)}')
for p in flip[:20]:
    print('   ', p)

def first_word(text):
    s = text.strip()
    if not s:
        return '(blank line)'
    m = re.match(r'\{\$[A-Za-z_]+', s)
    if m:
        return m.group(0).lower() + '}'
    if s.startswith(('{', '(*', '//')):
        return '(comment)'
    m = re.match(r'[A-Za-z_][A-Za-z0-9_]*', s)
    if m:
        return m.group(0).lower()
    return s[:2]

def last_word(text):
    s = re.sub(r'//.*$', '', text).strip().rstrip(';').strip()
    words = re.findall(r'\{\$[A-Za-z_]+|[A-Za-z_][A-Za-z0-9_]*', s)
    return words[-1].lower() + ('}' if words and words[-1].startswith('{') else '') if words else '(none)'

lines_cache = {}
def source_line(path, n):
    if path not in lines_cache:
        with open(path, 'rb') as f:
            lines_cache[path] = re.split(rb'\r\n|\n|\r', f.read())
    ls = lines_cache[path]
    return ls[n - 1].decode('cp932', 'replace') if 0 < n <= len(ls) else ''

def failure_report(label, msgs):
    stopped = [(i, p, msgs[i]) for i, p in units if msgs[i]]
    ok = len(units) - len(stopped)
    head = f'{label}: {ok} of {len(units)} units parse to the end ({100.0 * ok / max(1, len(units)):.1f}%), {len(stopped)} stop'
    by_msg = collections.Counter(re.sub(r'\d+\.$', 'N.', m) for _, _, m in stopped)
    by_word, examples, detail = collections.Counter(), collections.defaultdict(list), []
    by_last = collections.Counter()
    for i, p, m in stopped:
        g = re.match(r'Syntax Error near Line (\d+)\.$', m)
        if g:
            n = int(g.group(1))
            text = source_line(p, n)
            word = first_word(text)
            by_last[last_word(text)] += 1
            where = f'{p}:{n}: {text.strip()[:150]}'
        else:
            word, where = '(' + re.sub(r'\d+\.$', 'N.', m) + ')', f'{p}: {m}'
        by_word[word] += 1
        if len(examples[word]) < 3:
            examples[word].append(where)
        detail.append(f'{word}\t{where}')
    lines = [head, '  by message:']
    lines += [f'  {c:6d}  {m}' for m, c in by_msg.most_common()]
    lines.append('  by the first word of the line that stops them (top 20):')
    for word, c in by_word.most_common(20):
        lines.append(f'  {c:6d}  {word}')
        lines += [f'            {e}' for e in examples[word]]
    lines.append('  syntax errors by the last word of that line (top 20):')
    lines += [f'  {c:6d}  {w}' for w, c in by_last.most_common(20)]
    return ok, lines, sorted(detail)

ok_std, rep_std, _ = failure_report('standard', std)
ok_mod, rep_mod, detail_mod = failure_report('modern', mod)
print('\n'.join(rep_std[:1] + rep_std[1:rep_std.index('  by the first word of the line that stops them (top 20):')]))
print('\n'.join(rep_mod))
with open(os.path.join(w, 'modern-failures-all.txt'), 'w', encoding='utf-8') as f:
    f.write('\n'.join(detail_mod) + '\n')
# Records of the units that parsed to the end in standard mode, against modern mode: paired by
# name and class, then told apart by what differs. Whether the file has an {$else} is noted, as
# the modern grammar keeps only the first branch where both cannot be read.
def records(label, idx):
    rs = collections.defaultdict(list)
    for line in read(label, idx, 'out').splitlines():
        r = json.loads(line)
        rs[(r['name'], r['class'])].append(r)
    return rs

regressions, detail, kinds, per_file = [], [], collections.Counter(), collections.Counter()
changed_files = else_files = 0
for i, p in units:
    if std[i]:
        continue
    if mod[i]:
        regressions.append(f'{p}: stops in modern mode: {mod[i]}')
    if read('standard-0', i, 'out') == read('modern-0', i, 'out'):
        continue
    changed_files += 1
    with open(p, 'rb') as f:
        has_else = re.search(rb'\{\$else', f.read(), re.I) is not None
    else_files += has_else
    ra, rb = records('standard-0', i), records('modern-0', i)
    for key in sorted(set(ra) | set(rb)):
        a, b = ra.get(key, []), rb.get(key, [])
        if a == b:
            continue
        if not a:
            what = 'only in modern'
        elif not b:
            what = 'only in standard'
        elif len(a) != len(b):
            what = 'another count'
        else:
            fields = sorted({f for x, y in zip(a, b) for f in x if x[f] != y[f]})
            what = ('kind ' + a[0]['type'] + ' -> ' + b[0]['type']) if 'type' in fields else ' and '.join(fields) + ' differ'
        kinds[what] += 1
        per_file[p] += 1
        detail.append(f'{p}: {key[0]} (class {key[1] or "-"}): {what}' + (' [file has {$else}]' if has_else else ''))
        detail += [f'    - {json.dumps(x, ensure_ascii=False)}' for x in a]
        detail += [f'    + {json.dumps(y, ensure_ascii=False)}' for y in b]
summary = [f'records: {ok_std} units parse to the end in standard mode; in modern mode {len(regressions)} of them '
           f'stop, {changed_files} give other records ({else_files} of these have an {{$else}}); '
           f'{sum(kinds.values())} records differ:']
summary += [f'  {c:6d}  {what}' for what, c in kinds.most_common()]
summary += ['   ' + l for l in regressions[:20]]
summary += [f'    {c:5d} records  {p}' for p, c in per_file.most_common(30)]
if regressions or per_file:
    summary.append('    (every record, both versions: ' + os.path.join(w, 'record-differences.txt') + ')')
print('\n'.join(summary))
with open(os.path.join(w, 'record-differences.txt'), 'w', encoding='utf-8') as f:
    f.write('\n'.join(regressions + detail) + '\n')
if failures_file:
    with open(failures_file, 'w', encoding='utf-8') as f:
        f.write('Modern-mode failures on the units of ' + os.path.basename(w) + '\n')
        f.write('(every failing file, with its line: ' + os.path.join(w, 'modern-failures-all.txt') + ')\n\n')
        f.write('\n'.join(rep_mod + [''] + summary) + '\n')

for a, b in compares:
    differ = [p for i, p in files if read(a, i, 'out') != read(b, i, 'out') or read(a, i, 'err') != read(b, i, 'err')]
    size = sum(len(read(b, i, 'out')) + len(read(b, i, 'err')) for i, _ in files)
    if differ:
        print(f'bytes {a} against {b}: {len(differ)} of {len(files)} files differ')
        for p in differ[:20]:
            print('   ', p)
    else:
        print(f'bytes {a} against {b}: no byte of difference ({len(files)} files, {size:,} bytes of records and messages)')
PY

corpus fpc-source "$fpc_dir"
[ ${#laz_dirs[@]} -eq 0 ] || corpus lazarus "${laz_dirs[@]}"

w="$out/fpc-source"
if [ $do_pasdoc -eq 1 ]; then
  echo "== PasDoc $(pasdoc --version 2>/dev/null | head -1 | awk '{print $2}') on the $(wc -l <"$w/files.tsv") fpc-source files"
  rm -rf "$w/pasdoc"
  mkdir -p "$w/pasdoc"
  cut -f2 "$w/files.tsv" | split -l 40 -d -a 4 - "$w/pasdoc/chunk-"
  t0=$(now)
  # shellcheck disable=SC2016
  printf '%s\n' "$w/pasdoc"/chunk-* | xargs -d '\n' -n 1 -P "$jobs" sh -c \
    'mkdir -p "$1.out"; pasdoc --format simplexml --verbosity 2 --output "$1.out" --source "$1" >"$1.log" 2>&1; rm -rf "$1.out"' _ || true
  t1=$(now)
  # A file's error follows the line that announces the file; one error ends a file.
  python3 - "$w/units.txt" "$w"/pasdoc/chunk-*.log <<'PY'
import collections, os, re, sys
units = set(l.rstrip('\n') for l in open(sys.argv[1], encoding='utf-8', errors='surrogateescape'))
errors, include, kinds, seen = {}, set(), collections.Counter(), set()
for log in sys.argv[2:]:
    chunk = [l.rstrip('\n') for l in open(log[:-4], encoding='utf-8', errors='surrogateescape')]
    seen.update(chunk)
    current = None
    for l in open(log, encoding='utf-8', errors='replace'):
        m = re.match(r'Info\[\d+\]:\s+Now parsing file (.*)\.\.\.$', l.rstrip('\n'))
        if m:
            current = m.group(1); continue
        m = re.search(r'while parsing unit (.*), continuing', l)
        if not m:
            continue
        if current is None or os.path.basename(current) != m.group(1):
            # a file that failed before it was announced: the next one of that name in the chunk
            after = chunk[chunk.index(current) + 1:] if current in chunk else chunk
            named = [f for f in after if os.path.basename(f) == m.group(1)]
            if not named:
                continue
            current = named[0]
        if 'could not open include file' in l:
            include.add(current); continue
        errors[current] = l
        k = re.search(r'Error (\w+): (?:\S*\(\d+\): )?(.*?) while parsing unit', l)
        kind = k.group(1) + ': ' + re.sub(r'"[^"]*"', '"..."', re.sub(r' \(at .*', '', k.group(2))) if k else l[:80]
        if current in units:
            kinds[kind[:70]] += 1
for label, group in (('unit files', units), ('files', seen)):
    e = sum(1 for f in errors if f in group)
    i = sum(1 for f in include if f in group)
    print(f'PasDoc: a parse error in {e} of {len(group)} {label} ({100.0 * e / max(1, len(group)):.1f}%); '
          f'{i} more stop at a missing include file (not counted)')
print('  the errors in unit files by kind:')
for k, c in kinds.most_common(8):
    print(f'  {c:6d}  {k}')
PY
  printf "(PasDoc: %.0f s with %d jobs)\n" "$(echo "$t1 - $t0" | bc -l)" "$jobs"
fi

if [ $do_bench -eq 1 ]; then
  bench="$build/bin/parse_bench"
  if [ -x "$bench" ]; then
    echo "== parse_bench --dialect both on the $(wc -l <"$w/units.txt") fpc-source units (tab width 8, best of 5)"
    "$bench" --list "$w/units.txt" --dialect both --passes 5 2>/dev/null || true
    echo "== the same on the $(wc -l <"$w/units-both.txt") units that both grammars read to the end"
    "$bench" --list "$w/units-both.txt" --dialect both --passes 5 2>/dev/null | tee "$w/speed-both.txt" || true
    [ -z "$failures" ] || { echo; echo "speed, units both grammars read to the end:"; cat "$w/speed-both.txt"; } >>"$failures"
  else
    echo "(no $bench: build the benchmarks target for the speed comparison)"
  fi
fi
echo "results in $out"

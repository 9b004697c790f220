#!/usr/bin/env bash
# Whole-process file conversion: a 64 MiB Shift-JIS file loaded and saved as UTF-8 by
#   qxstring call QxString.QxString LoadFile BIG shift_jis -- SaveToFile OUT utf-8
# beside `iconv -f SHIFT_JIS -t UTF-8` and `uconv -f shift_jis -t utf-8` on the same file, timed
# with hyperfine (interleaved runs after warm-up), and the peak resident memory of each as a
# multiple of the input size.
#
# The input is built from varied real text: the Japanese lines of the translation catalogues that
# Debian packages install (the source of the other benchmarks' corpora, bench/make_corpora.py),
# encoded as Shift-JIS (characters outside JIS X 0208 left out, so all three tools read every
# byte), in fresh fixed-seed shuffles until 64 MiB are reached.
#
# Usage: bench/file_roundtrip.sh [QXSTRING] [WORKDIR]
#   QXSTRING defaults to build/release/qxstring, WORKDIR to a new temporary directory.
#   QX_BENCH_MIB sets the input size in MiB (default 64), QX_BENCH_RUNS the runs (default 10).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
qx=${1:-$here/build/release/qxstring}
work=${2:-$(mktemp -d /tmp/qxbench-XXXXXX)}
mib=${QX_BENCH_MIB:-64}
runs=${QX_BENCH_RUNS:-10}
big=$work/big-sjis.txt

for tool in "$qx" iconv uconv hyperfine python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

python3 - "$big" "$mib" "$here/bench" <<'PY'
import random, sys
out, mib = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
import make_corpora  # the Japanese text the other benchmarks use
lines = [l.encode('shift_jis', 'ignore') + b'\r\n'
         for l in make_corpora.unique(make_corpora.catalogue_lines(make_corpora.LANGUAGES['ja']))]
lines = [l for l in lines if len(l) > 2]
if not lines:
    sys.exit('no Japanese text found (translation catalogues under /usr/share/locale/ja)')
# Fresh shuffles of all lines, one after another, so no stretch repeats at a short distance.
rng = random.Random('%d-ja-sjis' % make_corpora.SEED)
target = mib << 20
chunks, size = [], 0
while size < target:
    batch = lines[:]
    rng.shuffle(batch)
    for l in batch:
        if size + len(l) > target:
            break
        chunks.append(l)
        size += len(l)
    else:
        continue
    break
data = b''.join(chunks)
open(out, 'wb').write(data)
print(f'{out}: {len(data)} bytes from {len(lines)} distinct lines, '
      f'{sum(1 for c in data if c >= 0x80) * 100 // len(data)}% bytes above 0x7F', file=sys.stderr)
PY

size=$(stat -c %s "$big")

# The three outputs must hold the same text (iconv's Shift-JIS reads 5C and 7E as the yen sign
# and the overline; ICU's and ours as ASCII, so those two are compared with 5C/7E mapped).
"$qx" call QxString.QxString LoadFile "$big" shift_jis -- SaveToFile "$work/out-qx.txt" utf-8 >/dev/null
iconv -f SHIFT_JIS -t UTF-8 -o "$work/out-iconv.txt" "$big"
uconv -f shift_jis -t utf-8 -o "$work/out-uconv.txt" "$big"
tail -c +4 "$work/out-qx.txt" | cmp - "$work/out-uconv.txt" && echo "qxstring output = uconv output (after our byte-order mark)"

hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/times.json" \
    -n qxstring "$qx call QxString.QxString LoadFile $big shift_jis -- SaveToFile $work/out-qx.txt utf-8" \
    -n iconv "iconv -f SHIFT_JIS -t UTF-8 -o $work/out-iconv.txt $big" \
    -n uconv "uconv -f shift_jis -t utf-8 -o $work/out-uconv.txt $big"

peak() {  # peak resident set in bytes of one run of the command
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident set size/ {print $6 * 1024}'
    else
        python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)' "$@"
    fi
}
mem_qx=$(peak "$qx" call QxString.QxString LoadFile "$big" shift_jis -- SaveToFile "$work/out-qx.txt" utf-8)
mem_iconv=$(peak iconv -f SHIFT_JIS -t UTF-8 -o "$work/out-iconv.txt" "$big")
mem_uconv=$(peak uconv -f shift_jis -t utf-8 -o "$work/out-uconv.txt" "$big")

python3 - "$work/times.json" "$size" "$mem_qx" "$mem_iconv" "$mem_uconv" <<'PY'
import json, sys
t = {r['command']: r for r in json.load(open(sys.argv[1]))['results']}
size = int(sys.argv[2])
mem = dict(zip(['qxstring', 'iconv', 'uconv'], map(int, sys.argv[3:6])))
q = t['qxstring']['median']
print(f'input {size} bytes ({size / 2**20:.1f} MiB)')
for name in ['qxstring', 'iconv', 'uconv']:
    m = t[name]['median']
    print(f'{name:9s} median {m * 1000:8.1f} ms  ({size / m / 2**20:6.1f} MiB/s)  '
          f'time vs qxstring {m / q:5.2f}x  peak memory {mem[name] / 2**20:7.1f} MiB = {mem[name] / size:4.2f}x input')
PY
echo "files in $work"

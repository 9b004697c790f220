#!/usr/bin/env bash
# Whole-process benchmark of the qxstring command beside iconv, uconv, base64 and xxd on the
# same files: wall time (hyperfine, runs interleaved by hyperfine's warm-up and repeats) and
# peak memory (GNU time). The inputs are built from the real-text corpora of make_corpora.py,
# repeated up to each size. Prints a Markdown table.
#
# Usage: bench/cli_bench.sh [SIZE_MB...]     (default: 64 1024; needs hyperfine, iconv, uconv)
# Environment: QXSTRING (the command, default build/release/qxstring), BENCH_DIR (scratch
# folder, default build/cli-bench), RUNS (hyperfine runs, default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
qx=${QXSTRING:-build/release/qxstring}
dir=${BENCH_DIR:-build/cli-bench}
runs=${RUNS:-5}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(64 1024)
mkdir -p "$dir"
[ -f build/corpora/fr-16m.txt ] || python3 bench/make_corpora.py build/corpora >/dev/null

# One input file of n MB: the corpora of the languages given, concatenated and repeated.
make_input() {  # name, size MB, encoder command, languages...
    local name=$1 mb=$2 enc=$3
    shift 3
    local out="$dir/$name-${mb}m"
    [ -f "$out" ] && { echo "$out"; return; }
    local unit="$dir/$name.unit"
    [ -f "$unit" ] || { for l in "$@"; do cat "build/corpora/$l-16m.txt"; done | eval "$enc" > "$unit"; }
    local bytes=$((mb * 1024 * 1024))
    while [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -lt "$bytes" ]; do cat "$unit" >> "$out"; done
    truncate -s "$bytes" "$out"
    # Cut back to the last line break so that no character is split at the end.
    python3 - "$out" <<'PY'
import os, sys
path = sys.argv[1]
with open(path, "rb+") as f:
    f.seek(max(0, os.path.getsize(path) - 65536))
    tail = f.read()
    f.truncate(os.path.getsize(path) - len(tail) + tail.rfind(b"\n") + 1)
PY
    echo "$out"
}

peak_mb() {  # command... -> peak resident memory in MB
    /usr/bin/time -f %M "$@" > /dev/null 2> "$dir/time.err" || true
    echo "scale=1; $(tail -n 1 "$dir/time.err") / 1024" | bc
}

row() {  # label, input, ours, peer name, peer command
    local label=$1 input=$2 ours=$3 peer=$4 theirs=$5
    hyperfine --runs "$runs" --warmup 1 --export-json "$dir/h.json" -N "$ours" "$theirs" > /dev/null 2>&1 ||
        hyperfine --runs "$runs" --warmup 1 --export-json "$dir/h.json" "$ours" "$theirs" > /dev/null
    local t1 t2
    t1=$(python3 -c "import json;print(json.load(open('$dir/h.json'))['results'][0]['mean'])")
    t2=$(python3 -c "import json;print(json.load(open('$dir/h.json'))['results'][1]['mean'])")
    local m1 m2
    m1=$(peak_mb sh -c "$ours")
    m2=$(peak_mb sh -c "$theirs")
    printf '| %s | %s MB | %.2f s | %s MB | %s | %.2f s | %s MB | %.2f× |\n' "$label" "$(( $(stat -c %s "$input") / 1048576 ))" \
        "$t1" "$m1" "$peer" "$t2" "$m2" "$(echo "$t2 / $t1" | bc -l)"
}

echo "| conversion | input | qxstring | peak | peer | peer time | peer peak | ratio |"
echo "|---|---|---|---|---|---|---|---|"
for mb in "${sizes[@]}"; do
    u8=$(make_input utf8 "$mb" cat en fr de ru ja zh ko)
    u16="$dir/utf16-${mb}m"
    [ -f "$u16" ] || iconv -f UTF-8 -t UTF-16LE "$u8" > "$u16"
    w1252=$(make_input cp1252 "$mb" "iconv -c -f UTF-8 -t CP1252" en fr de)
    sjis=$(make_input sjis "$mb" "iconv -c -f UTF-8 -t CP932" ja)
    gbk=$(make_input gbk "$mb" "iconv -c -f UTF-8 -t CP936" zh)
    b64=$(make_input base64 "$mb" "base64" en fr de ru ja zh ko)
    o="$dir/out"
    for peer in iconv uconv; do
        if [ $peer = iconv ]; then p() { echo "iconv -f $1 -t $2 $3 -o $o"; }; else p() { echo "uconv -f $1 -t $2 -o $o $3"; }; fi
        row "UTF-8 → UTF-16LE" "$u8" "$qx convert -f utf-8 -t utf-16le $u8 -o $o" $peer "$(p UTF-8 UTF-16LE "$u8")"
        row "UTF-16LE → UTF-8" "$u16" "$qx convert -f utf-16le -t utf-8 $u16 -o $o" $peer "$(p UTF-16LE UTF-8 "$u16")"
        row "windows-1252 → UTF-8" "$w1252" "$qx convert -f windows-1252 -t utf-8 $w1252 -o $o" $peer "$(p windows-1252 UTF-8 "$w1252")"
        row "Shift-JIS → UTF-8" "$sjis" "$qx convert -f shift_jis -t utf-8 $sjis -o $o" $peer "$(p $([ $peer = iconv ] && echo CP932 || echo windows-31j) UTF-8 "$sjis")"
        row "GBK → UTF-8" "$gbk" "$qx convert -f gbk -t utf-8 $gbk -o $o" $peer "$(p $([ $peer = iconv ] && echo CP936 || echo windows-936) UTF-8 "$gbk")"
    done
    row "encode base64" "$u8" "$qx encode base64 $u8 -o $o" base64 "base64 $u8 > $o"
    row "decode base64" "$b64" "$qx decode base64 $b64 -o $o" base64 "base64 -d $b64 > $o"
    row "encode hex" "$u8" "$qx encode hex -w 60 $u8 -o $o" "xxd -p" "xxd -p $u8 > $o"
done

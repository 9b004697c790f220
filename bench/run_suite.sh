#!/usr/bin/env bash
# Runs the conversion and code-page benchmarks on the real-text corpora, every case beside its
# peers in one process, the repetitions of all cases shuffled together, and writes the table of
# throughput and ratios into README.md between the bench-suite markers.
#
# The content codecs (base64 beside OpenSSL, quoted-printable and uuencode beside GMime) and the
# member calls (dispatched beside direct) go into two tables of their own after it.
#
# Environment: QX_BUILD (default build/release), QX_CORPORA (default build/corpora, built
# when missing), QX_BENCH_REPS (repetitions, default 5), QX_BENCH_MIN_TIME (seconds a
# repetition runs at least, default 0.1), QX_BENCH_FILTER (a regex of cases, default all).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QX_BUILD:-build/release}
corpora=${QX_CORPORA:-build/corpora}
reps=${QX_BENCH_REPS:-5}
min_time=${QX_BENCH_MIN_TIME:-0.1}
filter=${QX_BENCH_FILTER:-^(Utf8ToUtf16|Utf16ToUtf8|Decode|Encode|CpToUtf8|Utf8ToCp|CpToCp|Utf8ToUtf32|Utf32ToUtf8|Utf16ToUtf32|Utf32ToUtf16|Utf8ToUtf7|Utf7ToUtf8)/}
export QX_CORPORA=$corpora
[ -f "$corpora/en-1m.txt" ] || python3 bench/make_corpora.py "$corpora"
outs=()
for b in bench_unicode bench_codepages; do
    [ -x "$build/$b" ] || { echo "$build/$b is not built (cmake --build --preset release --target $b)"; exit 1; }
    out="$build/suite-$b.json"
    "$build/$b" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_min_time="$min_time" --benchmark_out="$out" --benchmark_out_format=json >/dev/null
    outs+=("$out")
done
# Codecs and member calls: each binary's own cases, shuffled together in the same way.
others=("bench_codecs:^BM_(Base64|ModBase64)(Encode|Decode|DecodeLines)_(Qx|OpenSSL)/"
        "bench_mail_codecs:^(QpEncode|QpDecode|UuEncode|UuDecode|HeaderDecode)/[^/]*/(qx|gmime)$"
        "bench_dispatch:^BM_(Direct|Dispatch|CApi)_")
for entry in "${others[@]}"; do
    b=${entry%%:*}
    [ -x "$build/$b" ] || { echo "$build/$b is not built; its table is left as it was"; continue; }
    out="$build/suite-$b.json"
    "$build/$b" --benchmark_filter="${entry#*:}" --benchmark_repetitions="$reps" \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_min_time="$min_time" --benchmark_out="$out" --benchmark_out_format=json >/dev/null
    outs+=("$out")
done
python3 bench/suite_table.py --readme README.md "${outs[@]}"

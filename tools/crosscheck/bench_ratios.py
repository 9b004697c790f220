#!/usr/bin/env python3
"""Markdown tables from the JSON output of bench_codepages.

    bench_codepages --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_format=json > out.json
    python3 bench_ratios.py out.json

Throughput ratios ours / ICU and ours / iconv (above 1: we are faster) per code page and
direction, from the medians when repetitions were run; then the table build cost, held memory
and stored text length of each code page.
"""
import json
import sys


def main(path):
    data = json.load(open(path))
    rate, unpack = {}, {}
    for b in data['benchmarks']:
        if b.get('run_type') == 'aggregate' and b.get('aggregate_name') != 'median':
            continue
        name = b.get('run_name', b['name'])
        parts = name.split('/')
        if parts[0] in ('Decode', 'Encode') and 'bytes_per_second' in b:
            rate[(parts[0], parts[1], parts[2])] = b['bytes_per_second'] / 1e6
        elif parts[0] == 'Unpack':
            unpack[parts[1]] = (b['real_time'], b.get('time_unit', 'us'), b.get('held_bytes', 0), b.get('stored_chars', 0))
    pages = []
    for (_, cp, _) in rate:
        if cp not in pages:
            pages.append(cp)
    if pages:
        print('| code page | decode MB/s | / ICU | / iconv | encode MB/s | / ICU | / iconv |')
        print('|---|---|---|---|---|---|---|')
        for cp in pages:
            row = [cp[2:]]
            for d in ('Decode', 'Encode'):
                ours = rate.get((d, cp, 'qx'))
                row.append('%.0f' % ours if ours else 'n/a')
                for peer in ('icu', 'iconv'):
                    other = rate.get((d, cp, peer))
                    row.append('%.2f' % (ours / other) if ours and other else 'n/a')
            print('| ' + ' | '.join(row) + ' |')
    if unpack:
        print()
        print('| code page | build both tables | held bytes | stored chars |')
        print('|---|---|---|---|')
        for cp, (t, unit, held, stored) in unpack.items():
            print('| %s | %.0f %s | %d | %d |' % (cp[2:], t, unit, held, stored))


if __name__ == '__main__':
    main(sys.argv[1])

#!/usr/bin/env python3
"""Turns the JSON output of the corpus benchmarks (names AREA/CASE/SIZE/IMPL, with repetitions
and their median) into a Markdown table of throughput and ratios, and writes it into a README
between the bench-suite markers (the section is added at the end when the markers are missing).

Usage: suite_table.py [--readme README.md] RESULT.json...   (without --readme: prints the table)
Ratios are peer time / our time (above 1: we are faster); "of memcpy" is memcpy time / our
time, the share of the physical copy speed we reach.
"""
import json
import os
import sys

BEGIN = "<!-- bench-suite:begin -->"
END = "<!-- bench-suite:end -->"
AREAS = {"Utf8ToUtf16": "UTF-8 → UTF-16", "Utf16ToUtf8": "UTF-16 → UTF-8",
         "Decode": "decode → UTF-16", "Encode": "UTF-16 → encode"}
LANGS = {"en": "English", "fr": "French", "de": "German", "ru": "Russian", "ja": "Japanese",
         "zh": "Chinese", "ko": "Korean"}
CODE_PAGES = ["1252", "1251", "437", "28591", "932", "936", "949", "950", "51932", "54936", "50220", "50225"]


def sort_key(key):
    """Areas in table order, then languages or code pages in their listed order, then size."""
    area, case, size = key
    names = list(LANGS) + ["cp" + cp for cp in CODE_PAGES]
    return (list(AREAS).index(area) if area in AREAS else len(AREAS),
            names.index(case) if case in names else len(names), case,
            int(size.rstrip("km") or 0) * (1024 if size.endswith("m") else 1))


def load(paths):
    rows = {}  # (area, case, size) -> {impl: (seconds, bytes_per_second)}
    order = []
    context = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        context = data.get("context", context)
        for b in data["benchmarks"]:
            if b.get("aggregate_name", "median") != "median" or b.get("error_occurred"):
                continue
            parts = b.get("run_name", b["name"]).split("/")
            if len(parts) != 4:
                continue
            key = tuple(parts[:3])
            if key not in rows:
                rows[key] = {}
                order.append(key)
            rows[key][parts[3]] = (b["real_time"], b.get("bytes_per_second", 0.0))
    return rows, order, context


def table(rows, order, context):
    out = []
    load_avg = context.get("load_avg", [])
    out.append("Measured by `bench/run_suite.sh` (%s, %s CPUs%s); medians of interleaved repetitions; "
               "MB/s of input. Corpora: `bench/make_corpora.py` (Debian translation catalogues, English "
               "from their source strings and the licence texts); a code page runs on the lines of its "
               "corpus that ours, ICU and iconv all map alike." %
               (context.get("date", "?"), context.get("num_cpus", "?"),
                ", load %s" % " ".join("%.0f" % x for x in load_avg) if load_avg else ""))
    out.append("")
    out.append("| path | text | size | qxstring | ICU | iconv | vs ICU | vs iconv | of memcpy |")
    out.append("|---|---|---|---|---|---|---|---|---|")

    def rate(v):
        return "%.0f" % (v[1] / 1e6) if v else "–"

    def ratio(peer, ours):
        return "%.2f×" % (peer[0] / ours[0]) if peer and ours and ours[0] > 0 else "–"

    for key in sorted(order, key=sort_key):
        area, case, size = key
        r = rows[key]
        qx = r.get("qx")
        text = LANGS.get(case, case)
        if case.startswith("cp"):
            text = case[2:]
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" %
                   (AREAS.get(area, area), text, size.upper().replace("M", " MiB"), rate(qx),
                    rate(r.get("icu")), rate(r.get("iconv")), ratio(r.get("icu"), qx),
                    ratio(r.get("iconv"), qx), ratio(r.get("memcpy"), qx)))
    return "\n".join(out) + "\n"


def main():
    args = sys.argv[1:]
    readme = None
    if len(args) >= 2 and args[0] == "--readme":
        readme = args[1]
        args = args[2:]
    rows, order, context = load(args)
    text = table(rows, order, context)
    if readme is None:
        sys.stdout.write(text)
        return
    with open(readme, encoding="utf-8") as f:
        doc = f.read()
    block = BEGIN + "\n" + text + END
    if BEGIN in doc and END in doc:
        doc = doc[:doc.index(BEGIN)] + block + doc[doc.index(END) + len(END):]
    else:
        doc = doc.rstrip("\n") + "\n\n## Conversion throughput on real text\n\n" + block + "\n"
    with open(readme, "w", encoding="utf-8") as f:
        f.write(doc)
    print("wrote the table into %s (%d cases)" % (readme, len(order)))


if __name__ == "__main__":
    main()

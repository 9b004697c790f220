#!/usr/bin/env python3
"""Turns the JSON output of the corpus benchmarks (names AREA/CASE/SIZE/IMPL, with repetitions
and their median) into a Markdown table of throughput and ratios, and writes it into a README
between the bench-suite markers (the section is added at the end when the markers are missing).

Usage: suite_table.py [--readme README.md] RESULT.json...   (without --readme: prints the tables)
Ratios are peer time / our time (above 1: we are faster); "of memcpy" is memcpy time / our
time, the share of the physical copy speed we reach.

Two more tables come from the same results when they are given: the content codecs beside
their peers (names BM_<Case>_<Qx|OpenSSL>/<size> and <Area>/<input>/<qx|gmime>), between the
bench-codecs markers, and member calls dispatched beside the direct C++ call (names
BM_<Direct|Dispatch|CApi>_<Member>), between the bench-members markers.
"""
import json
import os
import sys

BEGIN = "<!-- bench-suite:begin -->"
END = "<!-- bench-suite:end -->"
CODEC_MARKS = ("<!-- bench-codecs:begin -->", "<!-- bench-codecs:end -->")
MEMBER_MARKS = ("<!-- bench-members:begin -->", "<!-- bench-members:end -->")
CODEC_PEERS = {"OpenSSL": "OpenSSL", "gmime": "GMime"}
AREAS = {"Utf8ToUtf16": "UTF-8 → UTF-16", "Utf16ToUtf8": "UTF-16 → UTF-8",
         "Decode": "decode → UTF-16", "Encode": "UTF-16 → encode",
         "CpToUtf8": "decode → UTF-8", "Utf8ToCp": "UTF-8 → encode", "CpToCp": "code page → code page",
         "Utf8ToUtf32": "UTF-8 → UTF-32", "Utf32ToUtf8": "UTF-32 → UTF-8",
         "Utf16ToUtf32": "UTF-16 → UTF-32", "Utf32ToUtf16": "UTF-32 → UTF-16",
         "Utf8ToUtf7": "UTF-8 → UTF-7", "Utf7ToUtf8": "UTF-7 → UTF-8"}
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
    others = []  # (rank, name, time in ns, bytes_per_second) of the codec and member cases
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        context = data.get("context", context)
        for b in data["benchmarks"]:
            if b.get("aggregate_name", "median") != "median" or b.get("error_occurred"):
                continue
            parts = b.get("run_name", b["name"]).split("/")
            if len(parts) != 4:
                # Registration order (file, family, instance) keeps each binary's cases in their
                # listed order although the repetitions ran shuffled.
                rank = (paths.index(path), b.get("family_index", 0), b.get("per_family_instance_index", 0))
                others.append((rank, b.get("run_name", b["name"]), nanoseconds(b), b.get("bytes_per_second", 0.0)))
                continue
            key = tuple(parts[:3])
            if key not in rows:
                rows[key] = {}
                order.append(key)
            rows[key][parts[3]] = (b["real_time"], b.get("bytes_per_second", 0.0))
    return rows, order, context, others


def nanoseconds(b):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}.get(b.get("time_unit", "ns"), 1.0)
    return b["real_time"] * scale


def codec_table(others):
    """Rows of (path, input) with our rate, the peer's and the ratio."""
    cases = {}  # (path, input) -> {impl: (ns, rate)}
    order = []
    for _, name, ns, rate in sorted(others):
        parts = name.split("/")
        if name.startswith("BM_") and "_" in parts[0][3:]:
            case, impl = parts[0][3:].rsplit("_", 1)
            if impl not in ("Qx",) + tuple(CODEC_PEERS) or case.startswith(("Direct", "Dispatch", "CApi")):
                continue
            size = parts[-1] if len(parts) > 1 else ""
            if len(parts) > 2:
                continue  # the per-level cases
            key = (case, "%d MiB" % (int(size) >> 20) if size.isdigit() else size)
            impl = "qx" if impl == "Qx" else impl
        elif len(parts) == 3 and parts[2] in ("qx",) + tuple(CODEC_PEERS):
            key, impl = (parts[0], parts[1]), parts[2]
        else:
            continue
        if key not in cases:
            cases[key] = {}
            order.append(key)
        cases[key][impl] = (ns, rate)
    lines = ["| path | input | qxstring MB/s | peer | peer MB/s | vs peer |", "|---|---|---|---|---|---|"]
    for key in order:
        r = cases[key]
        qx = r.get("qx")
        for peer, label in CODEC_PEERS.items():
            p = r.get(peer)
            if qx is None or p is None:
                continue
            lines.append("| %s | %s | %.0f | %s | %.0f | %.2f× |" %
                         (key[0], key[1], qx[1] / 1e6, label, p[1] / 1e6, p[0] / qx[0]))
    return "\n".join(lines) + "\n" if len(lines) > 2 else ""


def member_table(others):
    calls = {}  # member -> {Direct|Dispatch|CApi: ns}
    for _, name, ns, _ in sorted(others):
        if not name.startswith("BM_"):
            continue
        head, _, member = name[3:].partition("_")
        if head in ("Direct", "Dispatch", "CApi") and member and "/" not in member:
            calls.setdefault(member, {})[head] = ns
    lines = ["| member | direct ns | dispatched ns | C entry ns | dispatched ÷ direct |", "|---|---|---|---|---|"]
    for member, r in calls.items():
        if "Direct" not in r or "Dispatch" not in r:
            continue
        lines.append("| %s | %.1f | %.1f | %s | %.2f× |" %
                     (member, r["Direct"], r["Dispatch"], "%.1f" % r["CApi"] if "CApi" in r else "–",
                      r["Dispatch"] / r["Direct"]))
    return "\n".join(lines) + "\n" if len(lines) > 2 else ""


def put_block(doc, marks, text, heading):
    begin, end = marks
    block = begin + "\n" + text + end
    if begin in doc and end in doc:
        return doc[:doc.index(begin)] + block + doc[doc.index(end) + len(end):]
    return doc.rstrip("\n") + "\n\n## " + heading + "\n\n" + block + "\n"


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
            text = case[2:].replace("-cp", " → ")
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
    rows, order, context, others = load(args)
    text = table(rows, order, context)
    codecs = codec_table(others)
    members = member_table(others)
    if readme is None:
        sys.stdout.write(text + ("\n" + codecs if codecs else "") + ("\n" + members if members else ""))
        return
    with open(readme, encoding="utf-8") as f:
        doc = f.read()
    doc = put_block(doc, (BEGIN, END), text, "Conversion throughput on real text")
    if codecs:
        doc = put_block(doc, CODEC_MARKS, "Medians of interleaved repetitions, MB/s of input; ratio = "
                        "peer time / our time. base64 on random bytes, quoted-printable and uuencode on "
                        "the corpora.\n\n" + codecs, "Content codecs beside their peers")
    if members:
        doc = put_block(doc, MEMBER_MARKS, "Medians of interleaved repetitions; the same member on the "
                        "same text, called directly, through the dispatch interface and through the C "
                        "entry point.\n\n" + members, "Member calls: dispatched beside direct")
    with open(readme, "w", encoding="utf-8") as f:
        f.write(doc)
    print("wrote the table into %s (%d cases)" % (readme, len(order)))


if __name__ == "__main__":
    main()

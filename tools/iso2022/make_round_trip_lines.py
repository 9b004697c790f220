#!/usr/bin/env python3
"""Writes the round-trip fixtures of tests/charset/data/: a few hundred lines of real Japanese and
Korean text, drawn from the translation catalogues (gettext .mo files) under /usr/share/locale.

  iso2022-ja.txt           Japanese lines that code page 932 can carry (kana, kanji, Latin,
                           full-width forms); every eighth line containing katakana is rewritten
                           in half-width katakana, voiced and semi-voiced marks as separate bytes
  iso2022-ja-expected.txt  the same lines as they come back from ISO-2022-JP: the original
                           full-width text (ISO-2022-JP writes half-width katakana full-width)
  iso2022-ko.txt           Korean lines within KS X 1001 (what ISO-2022-KR can carry)

Lines end in LF, every fifth one in CR LF. The choice is fixed: lines are taken in a stable order
(catalogue name, then message) and every n-th one kept. Usage: make_round_trip_lines.py [OUTDIR]
"""
import gettext
import glob
import os
import sys
import unicodedata

WANT = 300


def catalogue_lines(locale):
    lines = []
    for path in sorted(glob.glob("/usr/share/locale/%s/LC_MESSAGES/*.mo" % locale)):
        try:
            with open(path, "rb") as f:
                catalog = gettext.GNUTranslations(f)._catalog
        except Exception:  # an older or damaged catalogue: skip it
            continue
        for key in sorted(catalog, key=lambda k: str(k)):
            value = catalog[key]
            if not isinstance(value, str) or not value or not (key[0] if isinstance(key, tuple) else key):
                continue
            for line in value.split("\n"):
                line = line.strip()
                if 8 <= len(line) <= 120 and "\t" not in line and "\r" not in line:
                    lines.append(line)
    seen = set()
    unique = []
    for line in lines:
        if line not in seen:
            seen.add(line)
            unique.append(line)
    return unique


def encodable(line, codec):
    try:
        line.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


def pick(lines, want):
    step = max(1, len(lines) // want)
    return lines[::step][:want]


# Full-width katakana and punctuation -> half-width, from the compatibility decompositions of
# U+FF61-U+FF9F (the two sound marks stand alone as U+309B and U+309C).
HALF = {}
for cp in range(0xFF61, 0xFFA0):
    half = chr(cp)
    full = unicodedata.normalize("NFKC", half)
    if cp == 0xFF9E:
        full = "\u309B"
    if cp == 0xFF9F:
        full = "\u309C"
    HALF[full] = half
for full, half in list(HALF.items()):
    for mark, half_mark in (("\u3099", "\uFF9E"), ("\u309A", "\uFF9F")):
        composed = unicodedata.normalize("NFC", full + mark)
        if len(composed) == 1:
            HALF[composed] = half + half_mark


def to_half_width(line):
    return "".join(HALF.get(ch, ch) for ch in line)


def has_katakana(line):
    return any("\u30A1" <= ch <= "\u30FA" for ch in line)


def write(path, lines):
    with open(path, "w", encoding="utf-8", newline="") as f:
        for i, line in enumerate(lines):
            f.write(line + ("\r\n" if i % 5 == 4 else "\n"))


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "tests", "charset", "data")
    ja = pick([l for l in catalogue_lines("ja") if encodable(l, "cp932") and
               not any("\uFF61" <= ch <= "\uFF9F" for ch in l)], WANT)
    ja_in = []
    katakana_lines = 0
    for line in ja:
        if has_katakana(line):
            katakana_lines += 1
            if katakana_lines % 8 == 1:
                line = to_half_width(line)
        ja_in.append(line)
    ko = pick([l for l in catalogue_lines("ko") if encodable(l, "euc_kr")], WANT)
    write(os.path.join(out_dir, "iso2022-ja.txt"), ja_in)
    write(os.path.join(out_dir, "iso2022-ja-expected.txt"), ja)
    write(os.path.join(out_dir, "iso2022-ko.txt"), ko)
    print("ja: %d lines (%d in half-width katakana), ko: %d lines" %
          (len(ja), sum(a != b for a, b in zip(ja_in, ja)), len(ko)))


if __name__ == "__main__":
    main()

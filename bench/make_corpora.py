#!/usr/bin/env python3
"""Builds the benchmark corpora from real text that Debian packages install: the translation
catalogues (gettext .mo files) under /usr/share/locale for French, German, Russian, Japanese,
Chinese and Korean, and for English the catalogues' source strings with the licence texts of
/usr/share/common-licenses. Each language's lines are shuffled with a fixed seed and cut at a line
break to 64 KiB, 1 MiB and 16 MiB; where a language has less text than a size needs, the lines
are used again in a fresh shuffle, so no stretch repeats at a short distance.

Usage: make_corpora.py [OUTPUT_DIR]   (default build/corpora; writes LANG-SIZE.txt, UTF-8)
The benchmarks read the directory named by QX_CORPORA, else build/corpora.
"""
import gettext
import glob
import os
import random
import sys

LANGUAGES = {"fr": ["fr"], "de": ["de"], "ru": ["ru"], "ja": ["ja"], "zh": ["zh_CN", "zh_TW"],
             "ko": ["ko"]}
SIZES = {"64k": 64 * 1024, "1m": 1024 * 1024, "16m": 16 * 1024 * 1024}
SEED = 20261225


def catalogue_lines(locale_dirs, source=False):
    """Translated (or, with source, original English) lines of every catalogue of the locales."""
    lines = []
    for loc in locale_dirs:
        for path in sorted(glob.glob("/usr/share/locale/%s/LC_MESSAGES/*.mo" % loc)):
            try:
                with open(path, "rb") as f:
                    catalog = gettext.GNUTranslations(f)._catalog
            except Exception:  # a catalogue in an older or damaged format: skip it
                continue
            for key, value in catalog.items():
                msgid = key[0] if isinstance(key, tuple) else key
                if not msgid:  # the catalogue's header, not text
                    continue
                text = msgid if source else value
                if not isinstance(text, str) or not text:
                    continue
                for line in text.split("\n"):
                    line = line.strip()
                    if line:
                        lines.append(line)
    return lines


def english_lines():
    lines = catalogue_lines(["fr", "de"], source=True)
    for path in sorted(glob.glob("/usr/share/common-licenses/*")):
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                lines.extend(line.rstrip() for line in f if line.strip())
    return lines


def unique(lines):
    seen = set()
    out = []
    for line in lines:
        if line not in seen:
            seen.add(line)
            out.append(line)
    return out


def build(lines, size, rng):
    out = []
    total = 0
    while total < size:
        batch = lines[:]
        rng.shuffle(batch)
        for line in batch:
            n = len(line.encode("utf-8")) + 1
            if total + n > size:
                return "".join(out)
            out.append(line + "\n")
            total += n
    return "".join(out)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "corpora")
    os.makedirs(out_dir, exist_ok=True)
    sources = {"en": english_lines()}
    for lang, dirs in LANGUAGES.items():
        sources[lang] = catalogue_lines(dirs)
    for lang, lines in sources.items():
        lines = unique(lines)
        if not lines:
            print("no text for %s" % lang, file=sys.stderr)
            continue
        distinct = sum(len(l.encode("utf-8")) + 1 for l in lines)
        for name, size in SIZES.items():
            text = build(lines, size, random.Random("%d-%s-%s" % (SEED, lang, name)))
            with open(os.path.join(out_dir, "%s-%s.txt" % (lang, name)), "w", encoding="utf-8") as f:
                f.write(text)
        print("%s: %d distinct lines, %d bytes of distinct text" % (lang, len(lines), distinct))


if __name__ == "__main__":
    main()

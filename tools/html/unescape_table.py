#!/usr/bin/env python3
"""Writes tests/text/data/html_unescape.tsv: how Python's html.unescape decodes each reference
that the library's entity decoder knows (the six basic names, every entry of the named-entity
table) and a set of numeric and malformed references. One line per case: the input, a tab,
the output as UTF-8 hexadecimal. The entity names are read from src/text/HtmlText.cpp.

    python3 tools/html/unescape_table.py           # rewrite the file
    python3 tools/html/unescape_table.py --check   # exit 1 when the file differs
"""
import html
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOURCE = ROOT / "src/text/HtmlText.cpp"
OUTPUT = ROOT / "tests/text/data/html_unescape.tsv"

BASIC = ["&quot;", "&apos;", "&amp;", "&lt;", "&gt;", "&nbsp;"]

NUMERIC = [
    "&#65;", "&#x41;", "&#X41;", "&#0065;", "&#65", "&#65abc", "&#x41g", "&#0;", "&#x0;",
    "&#1;", "&#9;", "&#127;", "&#128;", "&#129;", "&#141;", "&#150;", "&#159;", "&#160;",
    "&#255;", "&#x80;", "&#x96;", "&#x9F;", "&#xFF;", "&#256;", "&#338;", "&#8194;",
    "&#8204;", "&#8207;", "&#8211;", "&#8364;", "&#x20AC;", "&#x20AD;", "&#x2002;",
    "&#12345;", "&#99999;", "&#123456;", "&#x1F600;", "&#128512;", "&#xD800;", "&#xDFFF;",
    "&#xD83D;&#xDE00;", "&#xFFFE;", "&#xFFFF;", "&#x10FFFF;", "&#;", "&#x;", "&#", "&#x",
    "&#-1;", "&# 65;", "&#x 41;",
]

MALFORMED = [
    "&EACUTE;", "&foo;", "&amp", "&lt", "&eacute", "&Amp;", "&amp;lt;", "&amp;amp;",
    "&amp;quot;", "&amp;#65;", "&&lt;", "&;", "&", "a & b",
]


def cases():
    text = SOURCE.read_text(encoding="utf-8")
    text = text[text.index("kTable["):text.index("kBasic[]")]
    table = re.findall(r'\{"(&[^"]+;)", 0x[0-9A-F]{2}\}', text)
    if len(table) != 157:
        sys.exit("expected 157 table entries in %s, found %d" % (SOURCE, len(table)))
    seen = []
    for c in BASIC + table + NUMERIC + MALFORMED:
        if c not in seen:
            seen.append(c)
    return seen


def render():
    lines = []
    for c in cases():
        out = html.unescape(c).encode("utf-8", "surrogatepass").hex().upper()
        lines.append("%s\t%s\n" % (c, out))
    return "".join(lines)


def main():
    data = render()
    if "--check" in sys.argv[1:]:
        sys.exit(0 if OUTPUT.read_text(encoding="utf-8") == data else 1)
    OUTPUT.write_text(data, encoding="utf-8")


if __name__ == "__main__":
    main()

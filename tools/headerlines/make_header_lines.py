#!/usr/bin/env python3
"""Writes tests/encoding/data/header-lines.txt: a few hundred real-looking mail header lines
with RFC 2047 encoded words in mixed charsets, Q and B, upper- and lower-case letters, words
split across adjacent encoded words, folded lines and plain text around the words.

Each line of the output is one header: the header text, a TAB (the last one of the line; a
header may hold TABs of its own), and the text it decodes to
(UTF-8). A fold (CR LF and a space) inside a header is written as the two characters "\\n".
The text after the TAB is what a decoder following RFC 2047 gives: white space between two
adjacent encoded words goes, white space between a word and plain text stays.

Usage: make_header_lines.py [OUTPUT]   (reproducible: fixed seed)
"""
import base64
import os
import random
import sys

SEED = 2047
COUNT = 400

# Subjects and names as they appear in real mail, each with the charsets that can carry it.
PHRASES = [
    ("Réunion du comité lundi à 14 h", ["iso-8859-1", "iso-8859-15", "windows-1252", "utf-8"]),
    ("Ihre Bestellung Nr. 4711 wurde verschickt – Lieferung übermorgen", ["windows-1252", "utf-8"]),
    ("Grüße aus München", ["iso-8859-1", "iso-8859-15", "utf-8"]),
    ("Café crème et croissants", ["iso-8859-1", "windows-1252", "utf-8"]),
    ("Zażółć gęślą jaźń", ["iso-8859-2", "utf-8"]),
    ("Příliš žluťoučký kůň úpěl ďábelské ódy", ["iso-8859-2", "utf-8"]),
    ("Счёт на оплату за ноябрь", ["koi8-r", "windows-1251", "utf-8"]),
    ("Привет, как дела?", ["koi8-r", "windows-1251", "utf-8"]),
    ("Καλημέρα σας", ["iso-8859-7", "utf-8"]),
    ("会議の議事録を送ります", ["shift_jis", "euc-jp", "utf-8"]),
    ("お世話になっております", ["shift_jis", "utf-8"]),
    ("회의 일정 안내", ["euc-kr", "utf-8"]),
    ("关于下周的会议安排", ["gb2312", "utf-8"]),
    ("關於下週的會議安排", ["big5", "utf-8"]),
    ("Price: 100 € (net)", ["iso-8859-15", "windows-1252", "utf-8"]),
    ("Façade, naïve, coöperate", ["iso-8859-1", "utf-8"]),
    ("Ångström and Øresund", ["iso-8859-1", "utf-8"]),
    ("smörgåsbord", ["iso-8859-1", "utf-8"]),
    ("Emoji test 😀 done", ["utf-8"]),
    ("Invoice 2026-12 ready", ["us-ascii", "utf-8"]),
]

NAMES = [
    ("André Pirard", ["iso-8859-1", "utf-8"]),
    ("Keld Jørn Simonsen", ["iso-8859-1", "utf-8"]),
    ("Jürgen Müller", ["iso-8859-1", "utf-8"]),
    ("Łukasz Żak", ["iso-8859-2", "utf-8"]),
    ("Иван Петров", ["koi8-r", "utf-8"]),
    ("山田 太郎", ["shift_jis", "utf-8"]),
    ("José García", ["iso-8859-1", "windows-1252", "utf-8"]),
    ("Zoë Brontë", ["iso-8859-1", "utf-8"]),
]

ADDRESSES = ["andre@example.org", "keld@dkuug.example", "juergen@example.de", "lukasz@example.pl",
             "ivan@example.ru", "taro@example.jp", "jose@example.es", "zoe@example.co.uk"]

PREFIXES = ["", "Re: ", "RE: ", "Fwd: ", "AW: ", "Re: [list] "]


def q_encode(data):
    out = []
    for b in data:
        c = chr(b)
        if b == 0x20:
            out.append("_")
        elif 33 <= b <= 126 and c not in "=?_":
            out.append(c)
        else:
            out.append("=%02X" % b)
    return "".join(out)


def word(text, charset, rng):
    data = text.encode(charset)
    letter = rng.choice(["Q", "B", "q", "b"])
    label = rng.choice([charset, charset.upper()])
    if letter in "Qq":
        inside = q_encode(data)
    else:
        inside = base64.b64encode(data).decode("ascii")
    return "=?%s?%s?%s?=" % (label, letter, inside)


def split_points(text, pieces, rng):
    """Cuts text into pieces at character boundaries (each piece encodes on its own)."""
    if pieces <= 1 or len(text) < pieces:
        return [text]
    cuts = sorted(rng.sample(range(1, len(text)), pieces - 1))
    parts, last = [], 0
    for c in cuts + [len(text)]:
        parts.append(text[last:c])
        last = c
    return parts


def encoded_run(text, charsets, rng):
    """One or more adjacent encoded words for text, separated by blanks or folds."""
    pieces = rng.choice([1, 1, 2, 3])
    parts = split_points(text, pieces, rng)
    words = []
    for p in parts:
        words.append(word(p, rng.choice(charsets), rng))
    out = words[0]
    for w in words[1:]:
        out += rng.choice([" ", "  ", "\\n ", "\\n\t"]) + w
    return out


def header(rng):
    kind = rng.randrange(4)
    if kind == 0:  # Subject, all encoded
        text, charsets = rng.choice(PHRASES)
        prefix = rng.choice(PREFIXES)
        return "Subject: " + prefix + encoded_run(text, charsets, rng), "Subject: " + prefix + text
    if kind == 1:  # From with an encoded name and an address
        i = rng.randrange(len(NAMES))
        name, charsets = NAMES[i]
        addr = ADDRESSES[i]
        return ("From: " + encoded_run(name, charsets, rng) + " <" + addr + ">",
                "From: " + name + " <" + addr + ">")
    if kind == 2:  # plain text before and after an encoded phrase
        text, charsets = rng.choice(PHRASES)
        tail = rng.choice([" (2nd reminder)", " - please read", ", thanks", " [SPAM?]"])
        prefix = rng.choice(PREFIXES) + "Note: "
        return ("Subject: " + prefix + encoded_run(text, charsets, rng) + tail,
                "Subject: " + prefix + text + tail)
    # Two phrases in different charsets, adjacent
    (t1, c1), (t2, c2) = rng.sample(PHRASES, 2)
    return ("Subject: " + encoded_run(t1 + " / ", c1, rng) + rng.choice([" ", "\\n "]) +
            encoded_run(t2, c2, rng), "Subject: " + t1 + " / " + t2)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "tests", "encoding", "data", "header-lines.txt")
    rng = random.Random(SEED)
    lines = [header(rng) for _ in range(COUNT)]
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        for h, expect in lines:
            f.write(h + "\t" + expect + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the Date-header corpus and Python's reading of it.

Each line of the output is "<python>\t<text>": <python> is the instant Python's
email.utils.parsedate_tz gives (seconds since 1970 UTC; a text without a zone read as UTC), or
"-" when it refuses the text. The texts are real-looking Date header values: the standard form
with the offsets in use, the obsolete zone names and military letters, missing seconds and day
names, two- and three-digit years, comments, odd spacing and case, hyphens, am/pm, RFC 3339
stamps, and junk. The corpus is drawn from a fixed seed, so the output is reproducible.

Usage: gen_date_headers.py > tests/datetime/data/date_headers.tsv
       gen_date_headers.py --check   compare with the committed file: the texts always, Python's
                                     readings only under the Python version that wrote them
"""
import calendar
import email.utils
import os
import random
import sys

# The Python whose readings are committed; another version may read some texts differently.
WRITTEN_BY = (3, 11)
COMMITTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "datetime",
                         "data", "date_headers.tsv")

DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
FULL_DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
FULL_MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
               "September", "October", "November", "December"]
OFFSETS = ["+0000", "-0000", "+0100", "+0200", "-0500", "-0400", "-0700", "-0800", "+0530",
           "+0545", "+0900", "+1000", "-0330", "+1245", "-1000", "+0300", "+0800"]
NAMED = ["UT", "GMT", "EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT"]
MILITARY = ["Z", "A", "M", "N", "Y"]
UNKNOWN = ["CEST", "BST", "JST", "IST", "MET", "UTC"]


def instant(rng):
    return rng.randrange(0, 2145916800)  # 1970 .. 2037


def fields(t):
    import time
    g = time.gmtime(t)
    return g.tm_year, g.tm_mon, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec, g.tm_wday


def standard(rng):
    y, mo, d, h, mi, s, wd = fields(instant(rng))
    return "%s, %02d %s %d %02d:%02d:%02d %s" % (DAYS[wd], d, MONTHS[mo - 1], y, h, mi, s, rng.choice(OFFSETS))


def variant(rng, kind):
    y, mo, d, h, mi, s, wd = fields(instant(rng))
    dow, mon = DAYS[wd], MONTHS[mo - 1]
    if kind == "named":
        return "%s, %d %s %d %02d:%02d:%02d %s" % (dow, d, mon, y, h, mi, s, rng.choice(NAMED))
    if kind == "military":
        return "%d %s %d %02d:%02d:%02d %s" % (d, mon, y, h, mi, s, rng.choice(MILITARY))
    if kind == "unknown":
        return "%s, %02d %s %d %02d:%02d:%02d %s" % (dow, d, mon, y, h, mi, s, rng.choice(UNKNOWN))
    if kind == "noseconds":
        return "%s, %02d %s %d %02d:%02d %s" % (dow, d, mon, y, h, mi, rng.choice(OFFSETS))
    if kind == "noday":
        return "%d %s %d %02d:%02d:%02d %s" % (d, mon, y, h, mi, s, rng.choice(OFFSETS))
    if kind == "twodigit":
        return "%s, %d %s %02d %02d:%02d:%02d %s" % (dow, d, mon, y % 100, h, mi, s, rng.choice(OFFSETS + NAMED))
    if kind == "threedigit":
        return "%d %s %d %02d:%02d:%02d %s" % (d, mon, y - 1900, h, mi, s, rng.choice(OFFSETS))
    if kind == "comment":
        return "%s, %d %s %d %02d:%02d:%02d %s (%s)" % (dow, d, mon, y, h, mi, s, rng.choice(OFFSETS),
                                                       rng.choice(UNKNOWN + NAMED))
    if kind == "nozone":
        return "%s, %d %s %d %02d:%02d:%02d" % (dow, d, mon, y, h, mi, s)
    if kind == "case":
        text = "%s, %d %s %d %02d:%02d:%02d %s" % (dow, d, mon, y, h, mi, s, rng.choice(NAMED))
        return text.upper() if rng.random() < 0.5 else text.lower()
    if kind == "spacing":
        return "  %s ,  %d   %s  %d  %d:%02d:%02d   %s " % (dow, d, mon, y, h, mi, s, rng.choice(OFFSETS))
    if kind == "nocommaspace":
        return "%s,%d %s %d %02d:%02d:%02d %s" % (dow, d, mon, y, h, mi, s, rng.choice(OFFSETS))
    if kind == "fullday":
        return "%s, %d %s %d %02d:%02d:%02d %s" % (FULL_DAYS[wd], d, mon, y, h, mi, s, rng.choice(OFFSETS))
    if kind == "fullmonth":
        return "%d %s %d %02d:%02d:%02d %s" % (d, FULL_MONTHS[mo - 1], y, h, mi, s, rng.choice(OFFSETS))
    if kind == "hyphens":
        return "%02d-%s-%d %02d:%02d:%02d %s" % (d, mon, y, h, mi, s, rng.choice(OFFSETS))
    if kind == "ampm":
        hh = h % 12 or 12
        return "%s, %d %s %d %d:%02d:%02d %s %s" % (dow, d, mon, y, hh, mi, s, "pm" if h >= 12 else "am",
                                                   rng.choice(OFFSETS + ["EST", "PDT"]))
    if kind == "rfc3339":
        off = rng.choice(["Z", "+02:00", "-05:00", "+05:30", "-08:00"])
        frac = rng.choice(["", ".5", ".123456"])
        return "%04d-%02d-%02dT%02d:%02d:%02d%s%s" % (y, mo, d, h, mi, s, frac, off)
    if kind == "colonzone":
        return "%s, %d %s %d %02d:%02d:%02d %s:%s" % (dow, d, mon, y, h, mi, s, rng.choice(["+05", "-03", "+10"]),
                                                     rng.choice(["00", "30"]))
    if kind == "zoneagainsttime":
        return "%d %s %d %02d:%02d:%02d%s" % (d, mon, y, h, mi, s, rng.choice(OFFSETS))
    if kind == "yearbeforetime":
        return "%s %s %d %02d:%02d:%02d %d" % (dow, mon, d, h, mi, s, y)  # asctime order
    if kind == "outofrange":
        return rng.choice([
            "%s, 32 %s %d %02d:%02d:%02d +0000" % (dow, mon, y, h, mi, s),
            "%s, %d %s %d 25:%02d:%02d +0000" % (dow, d, mon, y, mi, s),
            "%s, %d %s %d %02d:61:%02d +0000" % (dow, d, mon, y, h, s),
            "%s, %d Foo %d %02d:%02d:%02d +0000" % (dow, d, y, h, mi, s),
            "%s, 0 %s %d %02d:%02d:%02d +0000" % (dow, mon, y, h, mi, s),
            "%s, %d %s 20233 %02d:%02d:%02d +0000" % (dow, d, mon, h, mi, s),
        ])
    if kind == "junk":
        return rng.choice(["garbage", "", "   ", "Sun,", "Sun, 15 Oct", "15 Oct 2023", "today", "12:00:00",
                           "Sun, 15 Oct 2023 12h00 GMT", "Mon, 16 Oct 2023 10:00:00 +zz00", "1697371200",
                           "Sun, 15 Oct 2023 12:00:00 +0000 trailing junk", "--", "Sun Oct 15",
                           "Fri, 13 Oct 2023 12:00:00 -", "2023-10-15", "2023/10/15 12:00:00"])
    raise ValueError(kind)


KINDS = ["named", "military", "unknown", "noseconds", "noday", "twodigit", "threedigit", "comment",
         "nozone", "case", "spacing", "nocommaspace", "fullday", "fullmonth", "hyphens", "ampm",
         "rfc3339", "colonzone", "zoneagainsttime", "yearbeforetime", "outofrange", "junk"]


def python_instant(text):
    t = email.utils.parsedate_tz(text)
    if t is None:
        return "-"
    try:
        return str(calendar.timegm(t[:6] + (0, 0, 0)) - (t[9] or 0))
    except (OverflowError, ValueError):
        return "-"


def lines():
    rng = random.Random(20231015)
    texts = [standard(rng) for _ in range(80)]
    for kind in KINDS:
        texts += [variant(rng, kind) for _ in range(12 if kind != "junk" else 17)]
    seen = set()
    out = []
    for text in texts:
        if text in seen or "\n" in text or "\t" in text:
            continue
        seen.add(text)
        out.append("%s\t%s" % (python_instant(text), text))
    return out


def main():
    if sys.argv[1:] == ["--check"]:
        with open(COMMITTED, encoding="utf-8") as f:
            committed = f.read().split("\n")[:-1]
        fresh = lines()
        same_python = sys.version_info[:2] == WRITTEN_BY
        key = (lambda l: l) if same_python else (lambda l: l.split("\t", 1)[1])
        if [key(l) for l in fresh] != [key(l) for l in committed]:
            print("the committed corpus differs from the generator's output", file=sys.stderr)
            return 1
        return 0
    for line in lines():
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())

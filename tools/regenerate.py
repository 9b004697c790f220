#!/usr/bin/env python3
"""Regenerates the generated files of the repository, or checks that they are current.

Usage (from anywhere):
  tools/regenerate.py [NAME...]           write the files of the named entries (all by default)
  tools/regenerate.py --check [NAME...]   regenerate into a temporary directory and compare with
                                          the committed files; exit 1 when any differs
  tools/regenerate.py --list              the entries, their files and what they need

Every generated file names this script and its entry in its first line. An entry whose tools
are missing (Node with the pinned codepage package, a C++ compiler with ICU) is skipped with a
note, and counts as neither current nor stale.
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def have_icu():
    return shutil.which("g++") and subprocess.run(
        ["pkg-config", "--exists", "icu-uc"], capture_output=True).returncode == 0


def have_codepage_package():
    return shutil.which("node") and os.path.isdir(os.path.join(TOP, "tools", "tables", "node_modules", "codepage"))


def icu_tool(source, output):
    """A C++ generator built against ICU that writes the file on standard output."""
    def commands(out):
        exe = os.path.join(out, os.path.splitext(os.path.basename(source))[0])
        return [f"g++ -std=c++20 -O1 -o {exe} {source} $(pkg-config --cflags --libs icu-uc)",
                f"{exe} > {os.path.join(out, os.path.basename(output))}"]
    return commands


CROSSCHECK = "build/release/tools/crosscheck/qx_crosscheck"
WHATWG_LABELS = "tools/crosscheck/node_modules/whatwg-encoding/lib/labels-to-names.json"


def have_name_sources():
    return os.access(os.path.join(TOP, CROSSCHECK), os.X_OK) and os.path.exists(os.path.join(TOP, WHATWG_LABELS))


# name: (files, what it needs (a test, a description), commands writing the files into a directory)
ENTRIES = {
    "lowercase": (["src/text/generated/LowerCaseTable.inc"], (have_icu, "g++ and ICU"),
                  icu_tool("tools/lowercase/gen_lowercase_table.cpp", "LowerCaseTable.inc")),
    "gb18030": (["src/charset/generated/Gb18030Ranges.inc"], (have_icu, "g++ and ICU"),
                icu_tool("tools/gb18030/gen_gb18030_ranges.cpp", "Gb18030Ranges.inc")),
    "charset-names-added": (["tools/charset_names_added.txt", "tools/charset_names_left_out.txt"],
                            (have_name_sources, "a release build's qx_crosscheck (ICU) and "
                             "tools/crosscheck/node_modules/whatwg-encoding"),
                            lambda out: [f"{CROSSCHECK} --names tools/charset_names.txt {WHATWG_LABELS} "
                                         f"{out}/charset_names_added.txt {out}/charset_names_left_out.txt"]),
    "charset-names": (["src/charset/generated/CharsetNameTable.inc"], (lambda: True, "python3"),
                      lambda out: [f"python3 tools/gen_charset_names.py --out {out}/CharsetNameTable.inc"]),
    "member-tables": (["src/com/generated/MemberTables.cpp", "src/com/generated/ClassBindings.cpp"],
                      (lambda: True, "python3"),
                      lambda out: [f"python3 tools/gen_member_tables.py {out}"]),
    "ibm-extension": (["src/charset/generated/IbmExtensionTable.inc"],
                      (have_codepage_package, "node and tools/tables/node_modules/codepage"),
                      lambda out: [f"node tools/tables/gen_ibm_extension.js {out}/IbmExtensionTable.inc"]),
    "tables": (None, (have_codepage_package, "node and tools/tables/node_modules/codepage"),
               lambda out: [f"node tools/tables/generate.js {out}"]),
    "reference": (["tests/charset/data/codepage_reference.bin.bz2"],
                  (have_codepage_package, "node and tools/tables/node_modules/codepage"),
                  lambda out: [f"node tools/verify/make_reference.js {out}/codepage_reference.bin.bz2 > /dev/null"]),
}


def files_of(name, out_dir=None):
    files = ENTRIES[name][0]
    if files is None:  # the code-page tables: every cp*.txt under tables/
        base = os.path.join(TOP, "tables")
        files = sorted("tables/" + f for f in os.listdir(base) if f.startswith("cp") and f.endswith(".txt"))
    return files


def run(name, out_dir):
    for cmd in ENTRIES[name][2](out_dir):
        subprocess.run(cmd, shell=True, check=True, cwd=TOP)


def main(argv):
    check = "--check" in argv
    if "--list" in argv:
        for name, (files, (_, needs), _) in ENTRIES.items():
            print(f"{name}: {', '.join(files) if files else 'tables/cp*.txt'} (needs {needs})")
        return 0
    names = [a for a in argv if not a.startswith("--")] or list(ENTRIES)
    unknown = [n for n in names if n not in ENTRIES]
    if unknown:
        print(f"unknown entries: {' '.join(unknown)}", file=sys.stderr)
        return 2
    stale = []
    for name in names:
        available, needs = ENTRIES[name][1]
        if not available():
            print(f"{name}: skipped, needs {needs}")
            continue
        with tempfile.TemporaryDirectory() as out:
            run(name, out)
            for rel in files_of(name):
                fresh = os.path.join(out, os.path.basename(rel))
                committed = os.path.join(TOP, rel)
                if check:
                    if not os.path.exists(fresh) or not filecmp.cmp(fresh, committed, shallow=False):
                        stale.append(rel)
                else:
                    shutil.copyfile(fresh, committed)
        print(f"{name}: {'checked' if check else 'written'}")
    for rel in stale:
        print(f"stale: {rel} (run tools/regenerate.py)", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

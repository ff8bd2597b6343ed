#!/usr/bin/python3
"""Oracle for the built-in space-group tables: gemmi's operator sets.

For every table key (in comma form) this writes the setting's name in
gemmi, the Laue class, ICE flag and operator count the table must give, and
gemmi's centring vectors and operators (rotation rows, translation in 24ths,
reduced to 0..23).  Run with Debian's python3:

    /usr/bin/python3 tests/crystal/gemmi_oracle.py > tests/crystal/fixtures/gemmi_settings.txt
"""
import os
import re
import sys

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS_FILE = os.path.join(HERE, "..", "..", "src", "crystal", "daten", "keys.txt")


def read_keys(path):
    """The key lines of each system in keys.txt, the tables' own list."""
    keys = {}
    with open(path) as f:
        for line in f:
            if line.startswith("["):
                keys[line.strip()[1:-1]] = []
            elif line.strip() and not line.startswith("#"):
                keys[list(keys)[-1]].append(line.rstrip("\n"))
    return keys


KEYS = read_keys(KEYS_FILE)

SHORT = ("ORT", "TET", "RHO", "HEX", "KUB")  # systems named by the short symbol
WHOLE_FIRST = ("TET", "HEX")                 # first position kept whole


def gemmi_name(tag, comma):
    f = comma.split(",")
    words = []
    for i, p in enumerate(f[1:4]):
        if not p:
            continue
        if tag in SHORT and "/" in p and not (i == 0 and tag in WHOLE_FIRST):
            p = p.split("/")[1]
        if re.fullmatch(r"\dB", p):
            p = "-" + p[0]
        words.append(p.lower())
    name = f[0] + " " + " ".join(words)
    if len(f) > 4 and f[4]:
        name += ":" + f[4]
    return name


def main():
    out = []
    for tag in ("TRI", "MON", "ORT", "TET", "RHO", "HEX", "KUB"):
        for line in KEYS[tag]:
            comma, laue, ice, n = line.split()
            name = gemmi_name(tag, comma)
            sg = gemmi.find_spacegroup_by_name(name)
            if sg is None:
                sys.exit("gemmi does not know " + name)
            ops = sg.operations()
            cens = [c for c in ops.cen_ops]
            out.append("key %s %s %s %s %s %d %d %s" % (tag, comma, laue, ice, n, len(ops.sym_ops), len(cens),
                                                        name.replace(" ", "_")))
            for c in cens:
                out.append("c %d %d %d" % tuple(v % 24 for v in c))
            for op in ops.sym_ops:
                rot = [v // op.DEN for row in op.rot for v in row]
                tr = [v % 24 for v in op.tran]
                out.append("o " + " ".join(str(v) for v in rot + tr))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

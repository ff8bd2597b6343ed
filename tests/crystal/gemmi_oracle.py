#!/usr/bin/python3
"""Oracle for the built-in space-group tables: gemmi's operator sets.

For every table key (in comma form) this writes the setting's name in
gemmi, the Laue class, ICE flag and operator count the table must give, and
gemmi's centring vectors and operators (rotation rows, translation in 24ths,
reduced to 0..23).  Run with Debian's python3:

    /usr/bin/python3 tests/crystal/gemmi_oracle.py > tests/crystal/fixtures/gemmi_settings.txt
"""
import re
import sys

import gemmi

# Table keys in table order, as the comma form that selects each, with the
# Laue class, the ICE flag and the number of listed operators.
KEYS = {
    "TRI": """
P,1,,               1 1  1
P,1B,,              1 2  1
""",
    "MON": """
P,1,2,1            12 1  2
P,1,1,2             2 1  2
P,1,21,1           12 1  2
P,1,1,21            2 1  2
C,1,2,1            12 1  2
A,1,2,1            12 1  2
I,1,2,1            12 1  2
A,1,1,2             2 1  2
B,1,1,2             2 1  2
I,1,1,2             2 1  2
P,1,M,1            12 1  2
P,1,1,M             2 1  2
P,1,C,1            12 1  2
P,1,N,1            12 1  2
P,1,A,1            12 1  2
P,1,1,A             2 1  2
P,1,1,N             2 1  2
P,1,1,B             2 1  2
C,1,M,1            12 1  2
A,1,M,1            12 1  2
I,1,M,1            12 1  2
A,1,1,M             2 1  2
B,1,1,M             2 1  2
I,1,1,M             2 1  2
C,1,C,1            12 1  2
A,1,N,1            12 1  2
I,1,A,1            12 1  2
A,1,1,A             2 1  2
B,1,1,N             2 1  2
I,1,1,B             2 1  2
P,1,2/M,1          12 2  2
P,1,1,2/M           2 2  2
P,1,21/M,1         12 2  2
P,1,1,21/M          2 2  2
C,1,2/M,1          12 2  2
A,1,2/M,1          12 2  2
I,1,2/M,1          12 2  2
A,1,1,2/M           2 2  2
B,1,1,2/M           2 2  2
I,1,1,2/M           2 2  2
P,1,2/C,1          12 2  2
P,1,2/N,1          12 2  2
P,1,2/A,1          12 2  2
P,1,1,2/A           2 2  2
P,1,1,2/N           2 2  2
P,1,1,2/B           2 2  2
P,1,21/C,1         12 2  2
P,1,21/N,1         12 2  2
P,1,21/A,1         12 2  2
P,1,1,21/A          2 2  2
P,1,1,21/N          2 2  2
P,1,1,21/B          2 2  2
C,1,2/C,1          12 2  2
A,1,2/N,1          12 2  2
I,1,2/A,1          12 2  2
A,1,1,2/A           2 2  2
B,1,1,2/N           2 2  2
I,1,1,2/B           2 2  2
""",
    "ORT": """
P,2,2,2             3 1  4
P,2,2,21            3 1  4
P,21,21,2           3 1  4
P,21,21,21          3 1  4
C,2,2,21            3 1  4
C,2,2,2             3 1  4
F,2,2,2             3 1  4
I,2,2,2             3 1  4
I,21,21,21          3 1  4
P,M,M,2             3 1  4
P,M,C,21            3 1  4
P,C,C,2             3 1  4
P,M,A,2             3 1  4
P,C,A,21            3 1  4
P,N,C,2             3 1  4
P,M,N,21            3 1  4
P,B,A,2             3 1  4
P,N,A,21            3 1  4
P,N,N,2             3 1  4
C,M,M,2             3 1  4
C,M,C,21            3 1  4
C,C,C,2             3 1  4
A,M,M,2             3 1  4
A,B,M,2             3 1  4
A,M,A,2             3 1  4
A,B,A,2             3 1  4
F,M,M,2             3 1  4
F,D,D,2             3 1  4
I,M,M,2             3 1  4
I,B,A,2             3 1  4
I,M,A,2             3 1  4
P,2/M,2/M,2/M       3 2  4
P,2/N,2/N,2/N       3 1  8
P,2/C,2/C,2/M       3 2  4
P,2/B,2/A,2/N       3 1  8
P,21/M,2/M,2/A      3 2  4
P,2/N,21/N,2/A      3 2  4
P,2/M,2/N,21/A      3 2  4
P,21/C,2/C,2/A      3 2  4
P,21/B,21/A,2/M     3 2  4
P,21/C,21/C,2/N     3 2  4
P,2/B,21/C,21/M     3 2  4
P,21/N,21/N,2/M     3 2  4
P,21/M,21/M,2/N     3 1  8
P,21/B,2/C,21/N     3 2  4
P,21/B,21/C,21/A    3 2  4
P,21/N,21/M,21/A    3 2  4
C,2/M,2/C,21/M      3 2  4
C,2/M,2/C,21/A      3 2  4
C,2/M,2/M,2/M       3 2  4
C,2/C,2/C,2/M       3 2  4
C,2/M,2/M,2/A       3 2  4
C,2/C,2/C,2/A       3 1  8
F,2/M,2/M,2/M       3 2  4
F,2/D,2/D,2/D       3 1  8
I,2/M,2/M,2/M       3 2  4
I,2/B,2/A,2/M       3 2  4
I,21/B,21/C,21/A    3 2  4
I,21/M,21/M,21/A    3 2  4
P,2/N,2/N,2/N,2     3 2  4
P,2/B,2/A,2/N,2     3 2  4
P,21/M,21/M,2/N,2   3 2  4
C,2/C,2/C,2/A,2     3 2  4
F,2/D,2/D,2/D,2     3 2  4
""",
    "TET": """
P,4,,               4 1  4
P,41,,              4 1  4
P,42,,              4 1  4
P,43,,              4 1  4
I,4,,               4 1  4
I,41,,              4 1  4
P,4B,,              4 1  4
I,4B,,              4 1  4
P,4/M,,             4 2  4
P,42/M,,            4 2  4
P,4/N,,             4 1  8
P,42/N,,            4 1  8
I,4/M,,             4 2  4
I,41/A,,            4 1  8
P,4,2,2             5 1  8
P,4,21,2            5 1  8
P,41,2,2            5 1  8
P,41,21,2           5 1  8
P,42,2,2            5 1  8
P,42,21,2           5 1  8
P,43,2,2            5 1  8
P,43,21,2           5 1  8
I,4,2,2             5 1  8
I,41,2,2            5 1  8
P,4,M,M             5 1  8
P,4,B,M             5 1  8
P,42,C,M            5 1  8
P,42,N,M            5 1  8
P,4,C,C             5 1  8
P,4,N,C             5 1  8
P,42,M,C            5 1  8
P,42,B,C            5 1  8
I,4,M,M             5 1  8
I,4,C,M             5 1  8
I,41,M,D            5 1  8
I,41,C,D            5 1  8
P,4B,2,M            5 1  8
P,4B,2,C            5 1  8
P,4B,21,M           5 1  8
P,4B,21,C           5 1  8
P,4B,M,2            5 1  8
P,4B,C,2            5 1  8
P,4B,B,2            5 1  8
P,4B,N,2            5 1  8
I,4B,M,2            5 1  8
I,4B,C,2            5 1  8
I,4B,2,M            5 1  8
I,4B,2,D            5 1  8
P,4/M,2/M,2/M       5 2  8
P,4/M,2/C,2/C       5 2  8
P,4/N,2/B,2/M       5 1 16
P,4/N,2/N,2/C       5 1 16
P,4/M,21/B,2/M      5 2  8
P,4/M,21/N,2/C      5 2  8
P,4/N,21/M,2/M      5 1 16
P,4/N,21/C,2/C      5 1 16
P,42/M,2/M,2/C      5 2  8
P,42/M,2/C,2/M      5 2  8
P,42/N,2/B,2/C      5 1 16
P,42/N,2/N,2/M      5 1 16
P,42/M,21/B,2/C     5 2  8
P,42/M,21/N,2/M     5 2  8
P,42/N,21/M,2/C     5 1 16
P,42/N,21/C,2/M     5 1 16
I,4/M,2/M,2/M       5 2  8
I,4/M,2/C,2/M       5 2  8
I,41/A,2/M,2/D      5 1 16
I,41/A,2/C,2/D      5 1 16
P,4/N,,,2           4 2  4
P,42/N,,,2          4 2  4
I,41/A,,,2          4 2  4
P,4/N,2/B,2/M,2     5 2  8
P,4/N,2/N,2/C,2     5 2  8
P,4/N,21/M,2/M,2    5 2  8
P,4/N,21/C,2/C,2    5 2  8
P,42/N,2/B,2/C,2    5 2  8
P,42/N,2/N,2/M,2    5 2  8
P,42/N,21/M,2/C,2   5 2  8
P,42/N,21/C,2/M,2   5 2  8
I,41/A,2/M,2/D,2    5 2  8
I,41/A,2/C,2/D,2    5 2  8
""",
    "RHO": """
P,3,,               6 1  3
P,31,,              6 1  3
P,32,,              6 1  3
R,3,,,H             6 1  3
R,3,,,R            13 1  3
P,3B,,              6 2  3
R,3B,,,H            6 2  3
R,3B,,,R           13 2  3
P,3,1,2            15 1  6
P,3,2,1             7 1  6
P,31,1,2           15 1  6
P,31,2,1            7 1  6
P,32,1,2           15 1  6
P,32,2,1            7 1  6
R,3,2,,H            7 1  6
R,3,2,,R           14 1  6
P,3,M,1             7 1  6
P,3,1,M            15 1  6
P,3,C,1             7 1  6
P,3,1,C            15 1  6
R,3,M,,H            7 1  6
R,3,M,,R           14 1  6
R,3,C,,H            7 1  6
R,3,C,,R           14 1  6
P,3B,1,2/M         15 2  6
P,3B,1,2/C         15 2  6
P,3B,2/M,1          7 2  6
P,3B,2/C,1          7 2  6
R,3B,2/M,,H         7 2  6
R,3B,2/M,,R        14 2  6
R,3B,2/C,,H         7 2  6
R,3B,2/C,,R        14 2  6
""",
    "HEX": """
P,6,,               8 1  6
P,61,,              8 1  6
P,65,,              8 1  6
P,62,,              8 1  6
P,64,,              8 1  6
P,63,,              8 1  6
P,6B,,              8 1  6
P,6/M,,             8 2  6
P,63/M,,            8 2  6
P,6,2,2             9 1 12
P,61,2,2            9 1 12
P,65,2,2            9 1 12
P,62,2,2            9 1 12
P,64,2,2            9 1 12
P,63,2,2            9 1 12
P,6,M,M             9 1 12
P,6,C,C             9 1 12
P,63,C,M            9 1 12
P,63,M,C            9 1 12
P,6B,M,2            9 1 12
P,6B,C,2            9 1 12
P,6B,2,M            9 1 12
P,6B,2,C            9 1 12
P,6/M,2/M,2/M       9 2 12
P,6/M,2/C,2/C       9 2 12
P,63/M,2/C,2/M      9 2 12
P,63/M,2/M,2/C      9 2 12
""",
    "KUB": """
P,2,3,             10 1 12
F,2,3,             10 1 12
I,2,3,             10 1 12
P,21,3,            10 1 12
I,21,3,            10 1 12
P,2/M,3B,          10 2 12
P,2/N,3B,          10 1 24
F,2/M,3B,          10 2 12
F,2/D,3B,          10 1 24
I,2/M,3B,          10 2 12
P,21/A,3B,         10 2 12
I,21/A,3B,         10 2 12
P,4,3,2            11 1 24
P,42,3,2           11 1 24
F,4,3,2            11 1 24
F,41,3,2           11 1 24
I,4,3,2            11 1 24
P,43,3,2           11 1 24
P,41,3,2           11 1 24
I,41,3,2           11 1 24
P,4B,3,M           11 1 24
F,4B,3,M           11 1 24
I,4B,3,M           11 1 24
P,4B,3,N           11 1 24
F,4B,3,C           11 1 24
I,4B,3,D           11 1 24
P,4/M,3B,2/M       11 2 24
P,4/N,3B,2/N       11 1 48
P,42/M,3B,2/N      11 2 24
P,42/N,3B,2/M      11 1 48
F,4/M,3B,2/M       11 2 24
F,4/M,3B,2/C       11 2 24
F,41/D,3B,2/M      11 1 48
F,41/D,3B,2/C      11 1 48
I,4/M,3B,2/M       11 2 24
I,41/A,3B,2/D      11 2 24
P,2/N,3B,,2        10 2 12
F,2/D,3B,,2        10 2 12
P,4/N,3B,2/N,2     11 2 24
P,42/N,3B,2/M,2    11 2 24
F,41/D,3B,2/M,2    11 2 24
F,41/D,3B,2/C,2    11 2 24
""",
}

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
        for line in KEYS[tag].strip().splitlines():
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

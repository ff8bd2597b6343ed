#!/usr/bin/python3
"""Oracle for the reflection lists of ordinary phases: gemmi's reflections.

For each case (a Laue class with a centring letter, or a space-group
symbol) this lists the classes of reflections inside a 2-theta window:
every class of reflections equivalent under the Laue class (the point group
of the group with Friedel's law), with its 2-theta, its number of members
and its largest member (in the order of h, then k, then l), leaving out
what gemmi finds systematically absent.  The rotations of the group are
written first (rows of the matrix, h' = h R), so that a reader can find
the class of any reflection.  The window limits are moved off every reflection by at least
0.02 degrees.  Run with Debian's python3:

    /usr/bin/python3 tests/reflections/gemmi_refl_oracle.py > tests/reflections/fixtures/fisgen_oracle.txt
"""
import math

import gemmi

LAMBDA = 1.54056

TRI = (5.1, 6.3, 7.2, 78.0, 85.0, 101.0)
MONC = (5.3, 6.1, 7.4, 90.0, 90.0, 103.0)
MONB = (5.3, 6.1, 7.4, 90.0, 104.0, 90.0)
ORT = (4.9, 6.2, 7.7, 90.0, 90.0, 90.0)
TET = (5.6, 5.6, 8.3, 90.0, 90.0, 90.0)
HEX = (5.9, 5.9, 7.1, 90.0, 90.0, 120.0)
HEXR = (5.9, 5.9, 14.2, 90.0, 90.0, 120.0)
HEX6 = (6.2, 6.2, 7.0, 90.0, 90.0, 120.0)
CUB = (7.3, 7.3, 7.3, 90.0, 90.0, 90.0)
CUBF = (9.1, 9.1, 9.1, 90.0, 90.0, 90.0)
RHO = (6.0, 6.0, 6.0, 77.0, 77.0, 77.0)

# Laue class, centring letter, Hall symbol of the centrosymmetric symmorphic
# group of that class and lattice, cell, window.
LAUE_CASES = [
    (1, "P", "-P 1", TRI, 10, 45),
    (2, "P", "-P 2", MONC, 10, 55),
    (2, "A", "-A 2", MONC, 10, 65),
    (2, "B", "-B 2", MONC, 10, 65),
    (2, "I", "-I 2", MONC, 10, 65),
    (12, "P", "-P 2y", MONB, 10, 55),
    (12, "A", "-A 2y", MONB, 10, 65),
    (12, "C", "-C 2y", MONB, 10, 65),
    (12, "I", "-I 2y", MONB, 10, 65),
    (3, "P", "-P 2 2", ORT, 10, 65),
    (3, "A", "-A 2 2", ORT, 10, 75),
    (3, "B", "-B 2 2", ORT, 10, 75),
    (3, "C", "-C 2 2", ORT, 10, 75),
    (3, "I", "-I 2 2", ORT, 10, 75),
    (3, "F", "-F 2 2", ORT, 10, 90),
    (4, "P", "-P 4", TET, 10, 70),
    (4, "I", "-I 4", TET, 10, 80),
    (5, "P", "-P 4 2", TET, 10, 80),
    (5, "I", "-I 4 2", TET, 10, 90),
    (6, "P", "-P 3", HEX, 10, 65),
    (6, "R", "-R 3", HEXR, 10, 75),
    (7, "P", '-P 3 2"', HEX, 10, 75),
    (7, "R", '-R 3 2"', HEXR, 10, 85),
    (15, "P", "-P 3 2", HEX, 10, 75),
    (8, "P", "-P 6", HEX6, 10, 75),
    (9, "P", "-P 6 2", HEX6, 10, 90),
    (10, "P", "-P 2 2 3", CUB, 10, 80),
    (10, "I", "-I 2 2 3", CUB, 10, 95),
    (10, "F", "-F 2 2 3", CUBF, 10, 95),
    (11, "P", "-P 4 2 3", CUB, 10, 100),
    (11, "I", "-I 4 2 3", CUB, 10, 110),
    (11, "F", "-F 4 2 3", CUBF, 10, 110),
    (13, "P", "-P 3*", RHO, 10, 65),
    (14, "P", "-P 3* 2", RHO, 10, 75),
]

# Space-group symbol in comma form, gemmi's name of the same setting, cell,
# window.
SPG_CASES = [
    ("P,1,21/C,1", "P 1 21/c 1", MONB, 10, 60),
    ("P,1,1,21/B", "P 1 1 21/b", MONC, 10, 60),
    ("I,1,2/A,1", "I 1 2/a 1", MONB, 10, 65),
    ("P,21,21,21", "P 21 21 21", ORT, 10, 65),
    ("P,21/B,21/C,21/A", "P b c a", ORT, 10, 70),
    ("C,2/M,2/C,21/M", "C m c m", ORT, 10, 75),
    ("C,2/M,2/C,21/A", "C m c e", ORT, 10, 75),
    ("P,2/N,2/N,2/N", "P n n n:1", ORT, 10, 70),
    ("P,4,21,2", "P 4 21 2", TET, 10, 75),
    ("I,4B,2,D", "I -4 2 d", TET, 10, 90),
    ("P,42/N,2/B,2/C", "P 42/n b c:1", TET, 10, 80),
    ("I,41/A,2/M,2/D,2", "I 41/a m d:2", TET, 10, 95),
    ("P,3,C,1", "P 3 c 1", HEX, 10, 75),
    ("P,3B,1,2/C", "P -3 1 c", HEX, 10, 75),
    ("R,3B,2/C,,H", "R -3 c:H", HEXR, 10, 90),
    ("R,3,C,,R", "R 3 c:R", RHO, 10, 80),
    ("P,61,2,2", "P 61 2 2", HEX6, 10, 90),
    ("P,63/M,2/M,2/C", "P 63/m m c", HEX6, 10, 90),
    ("P,21/A,3B,", "P a -3", CUB, 10, 100),
    ("F,4B,3,C", "F -4 3 c", CUBF, 10, 110),
    ("F,41/D,3B,2/M,2", "F d -3 m:2", CUBF, 10, 120),
    ("I,41/A,3B,2/D", "I a -3 d", CUB, 10, 110),
]


def orbit(hkl, rots):
    out = set()
    for r in rots:
        v = tuple(sum(hkl[j] * r[j][i] for j in range(3)) // 24 for i in range(3))
        out.add(v)
        out.add(tuple(-x for x in v))
    return frozenset(out)


def two_theta(cell, hkl):
    d = cell.calculate_d(list(hkl))
    s = LAMBDA / (2.0 * d)
    if s >= 1.0:
        return None
    return 2.0 * math.degrees(math.asin(s))


def clear_limit(value, angles, up):
    """Moves a window limit until no angle lies within 0.02 degrees."""
    step = 0.01 if up else -0.01
    while any(abs(a - value) < 0.02 for a in angles):
        value += step
    return round(value, 3)


def write_case(name, laue, letter, spg, cellp, ops, tmi, tma):
    cell = gemmi.UnitCell(*cellp)
    rots = [op.rot for op in ops.sym_ops]
    smax = 2.0 * math.sin(math.radians(min(tma + 1.0, 179.0) / 2.0)) / LAMBDA
    lim = [int(cellp[i] * smax) + 1 for i in range(3)]
    every = []
    seen = {}
    for h in range(-lim[0], lim[0] + 1):
        for k in range(-lim[1], lim[1] + 1):
            for l in range(-lim[2], lim[2] + 1):
                if (h, k, l) == (0, 0, 0):
                    continue
                tt = two_theta(cell, (h, k, l))
                if tt is None:
                    continue
                every.append(tt)
                if ops.is_systematically_absent([h, k, l]):
                    continue
                o = orbit((h, k, l), rots)
                seen.setdefault(o, tt)
    tmi = clear_limit(tmi, every, False)
    tma = clear_limit(tma, every, True)
    classes = sorted((tt, sorted(o)) for o, tt in seen.items() if tmi <= tt <= tma)
    print("CASE", name, "LAUE", laue, "LETTER", letter, "SPG", spg)
    print("CELL", " ".join("%.4f" % x for x in cellp))
    print("LAMBDA", LAMBDA)
    print("WINDOW", tmi, tma)
    print("ROTS", len(rots))
    for r in rots:
        print(" ".join("%d" % (r[i][j] // 24) for i in range(3) for j in range(3)))
    print("NCLASS", len(classes))
    for tt, members in classes:
        print("%.5f %d %d %d %d" % ((tt, len(members)) + members[-1]))
    print("END")


def main():
    print("# Written by gemmi_refl_oracle.py with gemmi", gemmi.__version__)
    for laue, letter, hall, cellp, tmi, tma in LAUE_CASES:
        ops = gemmi.symops_from_hall(hall)
        write_case("laue%d%s" % (laue, letter), laue, letter, "-", cellp, ops, tmi, tma)
    for spg, name, cellp, tmi, tma in SPG_CASES:
        sg = gemmi.find_spacegroup_by_name(name)
        assert sg is not None, name
        write_case(name.replace(" ", "_"), 0, "-", spg, cellp, sg.operations(), tmi, tma)


main()

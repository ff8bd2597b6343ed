#!/usr/bin/python3
"""Writes fixtures/positions_oracle.txt: the distinct d-spacings of lattices
of every centring (and of satellites h + m q), with the absences and the
reciprocal metric taken from gemmi, for the generator's own enumeration.

Run with Debian's /usr/bin/python3 (python3-gemmi):
    /usr/bin/python3 tests/synth/make_positions_oracle.py
"""
import math
import os

import gemmi

# name, centring letter, gemmi space group (absences by centring only), cell,
# wave vector, satellite order, smallest d
CASES = [
    ("cubic_F", "F", "F m -3 m", (5.4309, 5.4309, 5.4309, 90, 90, 90), (0, 0, 0), 0, 0.8),
    ("cubic_I", "I", "I m -3 m", (3.3065, 3.3065, 3.3065, 90, 90, 90), (0, 0, 0), 0, 0.8),
    ("hexagonal_P", "P", "P 6/m m m", (3.2094, 3.2094, 5.2103, 90, 90, 120), (0, 0, 0), 0, 0.9),
    ("rhombohedral_R", "R", "R -3 m:H", (4.9134, 4.9134, 13.981, 90, 90, 120), (0, 0, 0), 0, 1.0),
    ("tetragonal_I", "I", "I 4/m m m", (3.7845, 3.7845, 9.5143, 90, 90, 90), (0, 0, 0), 0, 0.9),
    ("orthorhombic_A", "A", "A m m m", (4.31, 5.27, 6.93, 90, 90, 90), (0, 0, 0), 0, 1.0),
    ("orthorhombic_B", "B", "B m m m", (4.31, 5.27, 6.93, 90, 90, 90), (0, 0, 0), 0, 1.0),
    ("monoclinic_C", "C", "C 1 2/m 1", (5.2, 9.0, 7.1, 90, 104.5, 90), (0, 0, 0), 0, 1.0),
    ("triclinic_P", "P", "P -1", (5.1, 6.2, 7.3, 80, 95, 110), (0, 0, 0), 0, 1.1),
    ("modulated_P", "P", "P m m m", (4.76, 5.86, 7.03, 90, 90, 90), (0, 0, 0.283), 2, 1.1),
    ("modulated_I", "I", "I m m m", (4.12, 4.57, 8.36, 90, 90, 90), (0.137, 0, 0.311), 1, 1.2),
]


def main():
    out = []
    for name, letter, hm, cell, q, order, dmin in CASES:
        uc = gemmi.UnitCell(*cell)
        m = uc.reciprocal_metric_tensor()
        ops = gemmi.SpaceGroup(hm).operations()
        lim = 1 / dmin ** 2
        ds = []
        span = [int(cell[i] / dmin + order * abs(q[i])) + 1 for i in range(3)]
        for h in range(-span[0], span[0] + 1):
            for k in range(-span[1], span[1] + 1):
                for l in range(-span[2], span[2] + 1):
                    if ops.is_systematically_absent([h, k, l]):
                        continue
                    for n in range(-order, order + 1):
                        v = (h + n * q[0], k + n * q[1], l + n * q[2])
                        s = (m.u11 * v[0] ** 2 + m.u22 * v[1] ** 2 + m.u33 * v[2] ** 2 +
                             2 * (m.u12 * v[0] * v[1] + m.u13 * v[0] * v[2] + m.u23 * v[1] * v[2]))
                        if s <= 1e-12 or s > lim:
                            continue
                        ds.append(1 / math.sqrt(s))
        ds.sort(reverse=True)
        distinct = []
        for d in ds:
            if not distinct or abs(distinct[-1] - d) > 1e-9 * d:
                distinct.append(d)
        out.append("%s %s %s %s %d %s %d" % (name, letter, " ".join(repr(float(x)) for x in cell),
                                             " ".join(repr(float(x)) for x in q), order, repr(dmin),
                                             len(distinct)))
        out.extend("%.12f" % d for d in distinct)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "positions_oracle.txt")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

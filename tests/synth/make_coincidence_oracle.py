#!/usr/bin/python3
"""Writes fixtures/coincidence_oracle.txt: which reflections of an R-3 phase
(hexagonal axes) lie at the same angle for every cell, found with gemmi.

The reflections are the classes of equivalent reflections of R -3:H (gemmi's
symmetry operations and absences), each named by its largest member in the
order of h, then k, then l.  Two classes always coincide when their
spacings agree in two unrelated hexagonal cells.  The rotations of the group
are written first (rows of the matrix, h' = h R), so that a reader can find
the class of any reflection.  Run with Debian's python3:

    /usr/bin/python3 tests/synth/make_coincidence_oracle.py
"""
import os

import gemmi

SYMBOL = "R -3:H"
CELLS = [(9.1234, 9.1234, 11.0532, 90, 90, 120), (5.3, 5.3, 17.9, 90, 90, 120)]
DMIN = 1.2   # in the first cell


def main():
    ops = gemmi.SpaceGroup(SYMBOL).operations()
    cells = [gemmi.UnitCell(*c) for c in CELLS]
    rots = []
    for op in ops.sym_ops:
        # h' = h R: gemmi applies the rotation so to Miller indices
        # (checked on four vectors).
        r = [[op.rot[i][j] // gemmi.Op.DEN for j in range(3)] for i in range(3)]
        for v in ([1, 0, 0], [0, 1, 0], [0, 0, 1], [2, -3, 5]):
            got = op.apply_to_hkl(v)
            want = [sum(v[i] * r[i][j] for i in range(3)) for j in range(3)]
            assert list(got) == want, (op.triplet(), v, got, want)
        rots.append(r)
    span = [int(c / DMIN) + 1 for c in CELLS[0][:3]]
    classes = {}
    for h in range(-span[0], span[0] + 1):
        for k in range(-span[1], span[1] + 1):
            for l in range(-span[2], span[2] + 1):
                if (h, k, l) == (0, 0, 0) or ops.is_systematically_absent([h, k, l]):
                    continue
                if cells[0].calculate_d([h, k, l]) < DMIN:
                    continue
                members = set()
                for op in ops.sym_ops:
                    members.add(tuple(op.apply_to_hkl([h, k, l])))
                classes[max(members)] = len(members)
    groups = {}
    for rep in classes:
        key = tuple(round(c.calculate_d(list(rep)), 9) for c in cells)
        groups.setdefault(key, []).append(rep)
    out = ["# " + SYMBOL + ", cell " + " ".join(str(x) for x in CELLS[0]) + ", d >= " + str(DMIN),
           "ROTATIONS %d" % len(rots)]
    for r in rots:
        out.append(" ".join(str(x) for row in r for x in row))
    lines = []
    for key, reps in groups.items():
        lines.append((-key[0], "%.9f %d " % (key[0], len(reps)) + "  ".join("%d %d %d" % t for t in sorted(reps))))
    lines.sort()
    out.append("GROUPS %d" % len(lines))
    out.extend(t for _, t in lines)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "fixtures", "coincidence_oracle.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes fixtures/cell_oracle.txt: reciprocal cells, 1/d^2 values and
propagated standard deviations computed independently with gemmi (double
precision, derivatives by central differences).

Run with Debian's /usr/bin/python3 (python3-gemmi):
    /usr/bin/python3 tests/crystal/make_cell_oracle.py
"""
import math
import os

import gemmi

# name, a, b, c, alpha, beta, gamma, and standard deviations of
# (a*, b*, c*, cos alpha*, cos beta*, cos gamma*)
CELLS = [
    ("cubic", 5.43, 5.43, 5.43, 90, 90, 90, (1e-4, 1e-4, 1e-4, 0, 0, 0)),
    ("orthorhombic", 4.9, 7.1, 11.3, 90, 90, 90, (2e-4, 1e-4, 3e-5, 1e-3, 2e-3, 5e-4)),
    ("hexagonal", 4.913, 4.913, 5.405, 90, 90, 120, (1e-4, 1e-4, 2e-4, 0, 0, 0)),
    ("monoclinic_c", 6.1, 7.7, 8.9, 90, 90, 104.5, (1e-4, 2e-4, 1e-4, 0, 0, 1e-3)),
    ("monoclinic_b", 9.8, 5.2, 7.4, 90, 113.25, 90, (3e-4, 1e-4, 1e-4, 0, 5e-4, 0)),
    ("rhombohedral", 5.42, 5.42, 5.42, 55.3, 55.3, 55.3, (1e-4, 1e-4, 1e-4, 1e-3, 1e-3, 1e-3)),
    ("triclinic", 5.1, 6.2, 7.3, 80, 95, 110, (1e-4, 2e-4, 3e-4, 1e-3, 2e-3, 3e-3)),
    ("triclinic_acute", 7.35, 8.02, 10.77, 71.2, 62.9, 85.4, (5e-5, 5e-5, 5e-5, 2e-4, 2e-4, 2e-4)),
]
HKL = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 1), (2, -1, 3), (-3, 2, 1), (4, 5, -6)]


def direct_from_recip(p):
    """(a*, b*, c*, cos alpha*, cos beta*, cos gamma*) -> direct cell, radians."""
    r = gemmi.UnitCell(p[0], p[1], p[2], math.degrees(math.acos(p[3])),
                       math.degrees(math.acos(p[4])), math.degrees(math.acos(p[5])))
    d = r.reciprocal()
    return [d.a, d.b, d.c, math.radians(d.alpha), math.radians(d.beta), math.radians(d.gamma)]


def volume(q):
    return gemmi.UnitCell(q[0], q[1], q[2], math.degrees(q[3]), math.degrees(q[4]),
                          math.degrees(q[5])).volume


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "cell_oracle.txt")
    lines = ["# name / cell / stdd / cellr(13) / 1/d^2 of the test hkl / delta(6, degrees) / vol dvol"]
    lines.append("hkl " + " ".join("%d %d %d" % h for h in HKL))
    for name, a, b, c, al, be, ga, stdd in CELLS:
        cell = gemmi.UnitCell(a, b, c, al, be, ga)
        r = cell.reciprocal()
        ca, cb, cg = (math.cos(math.radians(x)) for x in (r.alpha, r.beta, r.gamma))
        cellr = [r.a, r.b, r.c, ca, cb, cg, r.a ** 2, r.b ** 2, r.c ** 2,
                 2 * r.b * r.c * ca, 2 * r.a * r.c * cb, 2 * r.a * r.b * cg, 1 / cell.volume]
        d2 = [cell.calculate_1_d2(list(h)) for h in HKL]
        p0 = cellr[:6]
        # Jacobian of the direct parameters by central differences.
        delta = []
        for i in range(6):
            s = 0.0
            for j in range(6):
                h = 1e-6 * (abs(p0[j]) if j < 3 else 1.0)
                pp = list(p0); pm = list(p0)
                pp[j] += h; pm[j] -= h
                dij = (direct_from_recip(pp)[i] - direct_from_recip(pm)[i]) / (2 * h)
                s += (dij * stdd[j]) ** 2
            delta.append(math.sqrt(s))
        q0 = direct_from_recip(p0)
        vol = volume(q0)
        sv = 0.0
        for i in range(6):
            h = 1e-7 * (q0[i] if i < 3 else 1.0)
            qp = list(q0); qm = list(q0)
            qp[i] += h; qm[i] -= h
            sv += ((volume(qp) - volume(qm)) / (2 * h) * delta[i]) ** 2
        dvol = math.sqrt(sv)
        delta_deg = delta[:3] + [math.degrees(x) for x in delta[3:]]
        lines.append(name)
        lines.append(" ".join(repr(float(x)) for x in (a, b, c, al, be, ga)))
        lines.append(" ".join(repr(float(x)) for x in stdd))
        lines.append(" ".join("%.10e" % x for x in cellr))
        lines.append(" ".join("%.10e" % x for x in d2))
        lines.append(" ".join("%.10e" % x for x in delta_deg))
        lines.append("%.10e %.10e" % (vol, dvol))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

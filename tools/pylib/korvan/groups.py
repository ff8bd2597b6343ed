"""Overlap groups of reflections and the equal sharing of a group's
intensity, as korvan-export writes extracted intensities.

The reflections are taken in 2-theta order; one joins the group of the one
before it when the two lie no more than FRACTION times their mean FWHM apart
(FWHM^2 = U tan^2(theta) + V tan(theta) + W, theta half the angle; for
profile 9 the combined width of korvan.profile.phase_fwhm), or at the same
printed angle (5e-5 degrees).  A group is shared equally: every member
gets F^2 = sum(M_j Lp_j I_j) / sum(M_j Lp_j), which keeps the group's total
in the pattern, with sigma = sqrt(sum((M_j Lp_j sigma_j)^2)) / sum(M_j Lp_j).

Records are any objects with the attributes tth, mult, lp, intensity,
sigma and code (as korvan.intfile.Record).
"""

import math

from .profile import fwhm, phase_fwhm  # noqa: F401  (the widths, used here and by the callers)

# Reflections at the same printed angle (F10.4) are one group at any fraction.
SAME_ANGLE = 5e-5


def overlap_groups(recs, uvw, fraction, xy=None):
    """Lists of indices into RECS, in 2-theta order (equal angles in the
    order given), each a run of reflections closer to the next than
    FRACTION times their mean FWHM (with the Lorentzian widths XY of
    profile 9 the combined FWHM)."""
    order = sorted(range(len(recs)), key=lambda j: (recs[j].tth, j))
    groups, cur = [], []
    for j in order:
        if cur:
            a, b = recs[cur[-1]], recs[j]
            width = 0.5 * (phase_fwhm(uvw, a.tth, xy) + phase_fwhm(uvw, b.tth, xy))
            if b.tth - a.tth <= fraction * width + SAME_ANGLE:
                cur.append(j)
                continue
            groups.append(cur)
        cur = [j]
    if cur:
        groups.append(cur)
    return groups


def share(recs, groups):
    """([(index, F2, sigma, group size)] in 2-theta order, number of
    reflections left out): the equal partition of every group with at least
    one refined member (code 1); groups without one are left out.  Where a
    member's M Lp is not positive, the multiplicities alone weigh."""
    out = []
    dropped = 0
    for g in groups:
        w = [recs[j].mult * recs[j].lp for j in g]
        if not all(x > 0 for x in w):
            w = [float(recs[j].mult) for j in g]
        total = sum(x * recs[j].intensity for x, j in zip(w, g))
        var = sum((x * recs[j].sigma) ** 2 for x, j in zip(w, g))
        refined = any(recs[j].code == 1 for j in g)
        if not refined:
            dropped += len(g)
            continue
        f2 = total / sum(w)
        sig = math.sqrt(var) / sum(w)
        for j in g:
            out.append((j, f2, sig, len(g)))
    out.sort(key=lambda t: (recs[t[0]].tth, t[0]))
    return out, dropped

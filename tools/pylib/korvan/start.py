"""The start of a pattern of a series, aligned with the pattern before its
least squares.

A start a few tenths of a per cent off the pattern's cells (a template
300 K away, the pattern before a jump of the temperature) leaves peaks
beside the measured ones, and least squares walks to a wrong minimum.
align_start() first scans an isotropic factor of each phase's cell and the
zeropoint (korvan.align: the calculated sticks scored against the counts),
then, for a phase whose cell has lengths of its own (a and c of a
tetragonal or hexagonal cell, the three of an orthorhombic one), a factor
of each length on its own and the zeropoint again, coarse to fine, around
that: a tetragonal cell
whose c grows twice as fast as a puts its 00l reflections far from where
one factor puts them.  The cells and the zeropoint found replace the
start's only where they score better than it by korvan.align.BETTER.

The reflections are those of the start's intensity files (their h k l, the
component's wavelength and multiplicity x Lp x intensity as the weight),
or for a phase without one every lattice position of weight 1.
"""

import math

import numpy as np

from . import align, ends, intfile, profile
from . import new as new_mod
from .errors import InputError

# Each length is scanned this far (relative) either side of the isotropic
# factor.
AXIS_RANGE = 0.01
DEG = math.pi / 180


class PhaseRefl:
    """The reflections of one phase: h k l (n x 3), wavelength, weight."""

    def __init__(self, hkl, lam, weight):
        self.hkl = np.asarray(hkl, dtype=float).reshape(-1, 3)
        self.lam = np.asarray(lam, dtype=float)
        self.weight = np.asarray(weight, dtype=float)

    def tth(self, cell, zero):
        """2-theta (degrees) of every reflection in CELL, plus ZERO; NaN where
        not reached."""
        gs = ends.reciprocal_metric(cell)
        q = np.einsum("ni,ij,nj->n", self.hkl, gs, self.hkl)
        s = self.lam * np.sqrt(np.maximum(q, 0.0)) / 2.0
        with np.errstate(invalid="ignore"):
            t = 2.0 * np.degrees(np.arcsin(np.where(s < 1.0, s, np.nan)))
        return t + zero


def phase_reflections(f, work, lambdas):
    """[PhaseRefl] of every phase of the INPUT file F, from its intensity
    file in the folder WORK or its lattice."""
    out = []
    for ph in f.phases:
        path = f"{work}/{ph.intfile.strip().rsplit('/', 1)[-1]}"
        recs = None
        try:
            recs = intfile.read(path, modulated=ph.modulated)
        except (InputError, OSError):
            recs = None
        if recs:
            rows = [r for r in recs if 1 <= r.iq <= len(lambdas) and lambdas[r.iq - 1]]
            out.append(PhaseRefl([(r.h, r.k, r.l) for r in rows], [lambdas[r.iq - 1] for r in rows],
                                 [max(r.mult * r.lp * r.intensity, 0.0) for r in rows]))
            continue
        lmin = min(v for v in lambdas if v)
        hkl, _d = ends.lattice_hkl(ph.cell[:6], ph.centring or "P", lmin / 2 / math.sin(179.0 / 2 * DEG))
        ratio = float(f.glob.ratio2 or 0.0)
        parts = [(hkl, np.full(len(hkl), lam), np.full(len(hkl), 1.0 if c == 0 else ratio))
                 for c, lam in enumerate(lambdas) if lam]
        out.append(PhaseRefl(np.vstack([p[0] for p in parts]), np.concatenate([p[1] for p in parts]),
                             np.concatenate([p[2] for p in parts])))
    return out


def length_groups(cell):
    """The cell lengths (indices 0 1 2) that scale together: equal lengths
    (tied by the Laue class) form one group."""
    groups = []
    for i in range(3):
        for g in groups:
            if abs(cell[i] - cell[g[0]]) <= 1e-9 * abs(cell[i]):
                g.append(i)
                break
        else:
            groups.append([i])
    return groups


def scaled(cell, factors):
    """CELL with lengths a b c times FACTORS."""
    return [cell[0] * factors[0], cell[1] * factors[1], cell[2] * factors[2]] + list(cell[3:6])


def _scan_axes(x, net, refl, cells, zero, phase, width, start_factors):
    """Per-length factors of PHASE around START_FACTORS and the zeropoint
    around ZERO (coarse to fine, each group of lengths with the zeropoint in
    turn, twice at each width), the other phases' cells held: (score at
    the start, best score, factors, zeropoint)."""
    amps = [np.sqrt(np.maximum(r.weight, 0.0)) for r in refl]
    amp = np.concatenate(amps)
    top = float(x[-1])
    groups = length_groups(cells[phase])
    facs = list(start_factors)
    # The other phases' angles without the zeropoint, once; the scanned
    # phase's 1/d^2 as sum_ij h_i h_j G*_ij / (f_i f_j) of the factors f.
    others = [r.tth(c, 0.0) for r, c in zip(refl, cells)]
    rp = refl[phase]
    gs = ends.reciprocal_metric(cells[phase])
    terms = rp.hkl[:, :, None] * rp.hkl[:, None, :] * gs[None, :, :]
    half_lam = rp.lam / 2.0

    def tth0(fs):
        inv = 1.0 / np.asarray(fs[:3], dtype=float)
        q = np.einsum("nij,i,j->n", terms, inv, inv)
        sn = half_lam * np.sqrt(np.maximum(q, 0.0))
        with np.errstate(invalid="ignore"):
            mine = 2.0 * np.degrees(np.arcsin(np.where(sn < 1.0, sn, np.nan)))
        parts = list(others)
        parts[phase] = mine
        return np.concatenate(parts)

    def tths(fs, z):
        return tth0(fs) + z

    fine = align.Target(x, net, width)
    start_score = fine.score(tths(facs, zero), amp)
    cur = max(align.COARSE_WIDTH * width, align.COARSE_MIN)
    half, zhalf = AXIS_RANGE, align.ZERO_RANGE
    while True:
        tg = align.Target(x, net, cur)
        step, zstep = align.factor_step(cur, top), cur / 4.0
        zs = zstep * np.arange(-math.ceil(zhalf / zstep), math.ceil(zhalf / zstep) + 1)
        fs_ = step * np.arange(-math.ceil(half / step), math.ceil(half / step) + 1)
        for _rep in range(2):
            # Each group of lengths with the zeropoint on a grid of both: a
            # longer cell and a larger zeropoint move the peaks alike over
            # a part of the range.
            for g in groups:
                best = (-2.0, facs[g[0]], zero)
                for v in facs[g[0]] + fs_:
                    trial = list(facs)
                    for i in g:
                        trial[i] = v
                    base = tth0(trial)
                    for z in zero + zs:
                        sc = tg.score(base + z, amp)
                        if sc > best[0]:
                            best = (sc, v, z)
                for i in g:
                    facs[i] = best[1]
                zero = best[2]
        if cur <= width:
            break
        half, zhalf = 2 * step, 2 * zstep
        cur = max(cur / 2.0, width)
    return start_score, fine.score(tths(facs, zero), amp), facs, zero


def align_start(f, measured, lohi, work):
    """Aligns the start F (korvan.inp.InputFile) with the pattern MEASURED
    (korvan.dat.Pattern) over the range LOHI: writes the cells and the
    zeropoint found into F where they score better than the start's.
    Returns {"factors": [[fa, fb, fc] per phase], "zero": t0} when it moved
    the start, else None."""
    g = f.glob
    if not f.phases or not g.lambda1:
        return None
    lambdas = [g.lambda1] + ([g.lambda2] if g.lambda2 and g.ratio2 and g.ratio2 > 0 else [])
    cells = []
    for ph in f.phases:
        if len(ph.cell) < 6 or any(v is None or not v > 0 for v in ph.cell[:3]):
            return None
        cells.append([float(v) for v in ph.cell[:6]])
    lo, hi = lohi
    x = np.asarray(measured.x, dtype=float)
    y = np.asarray(measured.y, dtype=float)
    keep = (x >= lo) & (x <= hi)
    x, y = x[keep], y[keep]
    if len(x) < 10:
        return None
    refl = phase_reflections(f, work, lambdas)
    if not any(len(r.lam) for r in refl):
        return None
    c = new_mod.background(list(x), list(y), lo, hi)
    bg = np.asarray(new_mod.polyval(c, np.asarray(new_mod.reduced(x, lo, hi))), dtype=float)
    net = y - bg
    xy = getattr(f.phases[0], "xy", None)
    xy = None if xy is None or None in xy else tuple(float(v) for v in xy)
    width = profile.phase_fwhm(tuple(float(v or 0.0) for v in f.phases[0].uvw[:3]), 0.5 * (lo + hi), xy) or 0.1
    t0 = float(g.zero or 0.0)
    # korvan's corrected angle is the measured one plus t0: a calculated
    # peak stands at the measured angle 2-theta - t0.
    d = []
    for r, cell in zip(refl, cells):
        q = np.einsum("ni,ij,nj->n", r.hkl, ends.reciprocal_metric(cell), r.hkl)
        d.append(1.0 / np.sqrt(np.maximum(q, 1e-30)))
    sticks = align.Sticks.join([align.Sticks.of(dd, r.lam, r.weight, np.full(len(dd), i))
                                for i, (dd, r) in enumerate(zip(d, refl))])
    a = align.align_phases(x, y, bg, sticks, width, len(f.phases), zero0=-t0)
    zero = a.zero if a.moved else -t0
    factors = [[(fac if a.moved else 1.0)] * 3 for fac in a.factors]
    moved = a.moved
    for i, cell in enumerate(cells):
        if len(length_groups(cell)) < 2:
            continue
        s0, s1, facs, z = _scan_axes(x, net, refl, [scaled(c_, fs) if j != i else c_ for j, (c_, fs) in
                                                    enumerate(zip(cells, factors))], zero, i, width, factors[i])
        if s1 > s0 + align.BETTER:
            factors[i], zero = facs, z
            moved = True
    if not moved:
        return None
    for i, (ph, fs) in enumerate(zip(f.phases, factors)):
        if fs != [1.0, 1.0, 1.0]:
            f.set_values("MET", {j: float(f"{cells[i][j] * fs[j]:.7g}") for j in range(3)}, phase=i + 1)
    new_t0 = float(f"{-zero:.5f}")
    if new_t0 != t0:
        f.set_values("THE", {2: new_t0})
    return {"factors": [[float(f"{v:.6g}") for v in fs] for fs in factors], "zero": new_t0}

"""The ends of a pattern's range, clear of every reflection component.

korvan calculates a reflection component over its window (WDT of its FWHM
on either side, the first value of the COR line) only when its position
lies inside the refined range.  A component beyond an end whose window
reaches into the range puts its tail into the range uncalculated (and a
pseudo-Voigt's tail 1.5 FWHM from its position still holds 4 % of its
height); a component just inside an end is cut in the middle of its peak.
When the cells move over a series, components cross the ends.

range_clear_of_components() moves each end of a pattern's range inwards,
into the first gap between the components where

- every component beyond the end lies more than WDT + SHIFT_MARGIN of its
  FWHM from it (its window does not reach into the range), and
- every component inside lies at least INSIDE of its FWHM from it,

the positions and widths those of the pattern's start (its INPUT file: the
cells, the wavelengths, the zeropoint, U V W and, for profile 9, X Y).  The margins leave room for
the cells to move between the start and the pattern's fit.

The positions are those of the lattice (every h k l the centring allows,
for the first wavelength and, with a second component of ratio above 0,
the second): reflections of one d spacing fall together, and a reflection
a space group extinguishes only makes the gap wider than needed.  An end
that would have to move more than MAX_MOVE of the range stays where it is.
"""

import math

import numpy as np

from . import profile

DEG = math.pi / 180
# How far beyond an end positions are looked for (degrees 2-theta).
REACH = 5.0

CENTRING_RULES = {
    "P": lambda h, k, l: np.ones_like(h, dtype=bool),
    "A": lambda h, k, l: (k + l) % 2 == 0,
    "B": lambda h, k, l: (h + l) % 2 == 0,
    "C": lambda h, k, l: (h + k) % 2 == 0,
    "I": lambda h, k, l: (h + k + l) % 2 == 0,
    "F": lambda h, k, l: ((h + k) % 2 == 0) & ((k + l) % 2 == 0),
    # Rhombohedral on hexagonal axes (obverse).
    "R": lambda h, k, l: (-h + k + l) % 3 == 0,
}


def reciprocal_metric(cell):
    """The reciprocal metric tensor of a b c alpha beta gamma (degrees)."""
    a, b, c, al, be, ga = (float(v) for v in cell)
    ca, cb, cg = math.cos(al * DEG), math.cos(be * DEG), math.cos(ga * DEG)
    g = np.array([[a * a, a * b * cg, a * c * cb],
                  [a * b * cg, b * b, b * c * ca],
                  [a * c * cb, b * c * ca, c * c]])
    return np.linalg.inv(g)


def lattice_hkl(cell, centring, dmin):
    """(hkl, d): one h k l (rows of an integer array) of each distinct
    spacing d >= DMIN of the lattice's reflections, in order of d."""
    gs = reciprocal_metric(cell)
    # h = r . a with |r| = 1/d: |h| <= a / dmin, and so on.
    axes = np.sqrt(np.diag(np.linalg.inv(gs)))
    lim = [int(math.ceil(v / dmin)) for v in axes]
    h, k, l = np.meshgrid(*(np.arange(-n, n + 1) for n in lim), indexing="ij")
    h, k, l = h.ravel(), k.ravel(), l.ravel()
    keep = ~((h == 0) & (k == 0) & (l == 0)) & CENTRING_RULES.get(centring.upper()[:1], CENTRING_RULES["P"])(h, k, l)
    hkl = np.vstack([h[keep], k[keep], l[keep]])
    q = np.einsum("in,ij,jn->n", hkl.astype(float), gs, hkl.astype(float))
    ok = q > 0
    hkl, q = hkl[:, ok], q[ok]
    d = 1.0 / np.sqrt(q)
    sel = d >= dmin
    hkl, d = hkl[:, sel], d[sel]
    _u, first = np.unique(np.round(d, 9), return_index=True)
    return hkl[:, first].T, d[first]


def lattice_d(cell, centring, dmin):
    """The distinct spacings d >= DMIN of the lattice's reflections."""
    return lattice_hkl(cell, centring, dmin)[1]


def component_positions(cells, centrings, lambdas, lo, hi):
    """[(2-theta, phase index)] of every component of every phase between
    LO and HI (degrees, corrected angles) for the wavelengths LAMBDAS."""
    out = []
    if hi <= 0:
        return out
    top = min(hi, 179.0)
    for i, (cell, cen) in enumerate(zip(cells, centrings)):
        lmin = min(lambdas)
        dmin = lmin / (2 * math.sin(top / 2 * DEG))
        d = lattice_d(cell, cen, dmin)
        for lam in lambdas:
            s = lam / (2 * d)
            s = s[s < 1]
            tth = 2 * np.degrees(np.arcsin(s))
            for t in tth[(tth >= lo) & (tth <= hi)]:
                out.append((float(t), i))
    out.sort()
    return out


def measured(tth, t0, t1, t2):
    """The measured angle whose corrected angle (x + t0 + t1 x + t2 x^2) is TTH."""
    x = tth - t0
    for _ in range(3):
        x = tth - (t0 + t1 * x + t2 * x * x)
    return x


INSIDE = 2.0          # FWHM between an end and a component inside
SHIFT_MARGIN = 0.5    # FWHM beyond the window of a component outside
MAX_MOVE = 0.25       # of the range, at most, at each end


def clear_range(comps, lo, hi, window):
    """(lo, hi) moved inwards into gaps of COMPS ((measured angle, FWHM)):
    no component outside within WINDOW + SHIFT_MARGIN of its FWHM of an
    end, none inside within INSIDE; an end that would move more than
    MAX_MOVE of the range stays."""
    out_w = window + SHIFT_MARGIN
    span = hi - lo
    # Upper end: an end e is barred by a component p of width f when
    # p - out_w f < e < p + INSIDE f.
    bars = sorted(((p - out_w * f, p + INSIDE * f) for p, f in comps if f > 0), reverse=True)
    e = _clear_of(hi, bars, 0)
    new_hi = e if hi - e <= MAX_MOVE * span else hi
    # Lower end: barred by p - INSIDE f < e < p + out_w f.
    bars = sorted((p - INSIDE * f, p + out_w * f) for p, f in comps if f > 0)
    e = _clear_of(lo, bars, 1)
    new_lo = e if e - lo <= MAX_MOVE * span else lo
    return new_lo, new_hi


def _clear_of(e, bars, side):
    """The end E moved to side SIDE (0 its lower, 1 its upper limit) of every
    bar (a, b) it falls strictly within, until it stands in none."""
    moved = True
    while moved:
        moved = False
        for bar in bars:
            if bar[0] < e < bar[1]:
                e, moved = bar[side], True
    return e


def range_clear_of_components(f, lo, hi):
    """(lo, hi): the range LO to HI (measured angles) of the INPUT file F
    (korvan.inp.InputFile) with each end moved into a gap clear of every
    component (see clear_range)."""
    g = f.glob
    lambdas = [g.lambda1]
    if g.lambda2 and g.ratio2 and g.lambda2 > 0 and g.ratio2 > 0:
        lambdas.append(g.lambda2)
    t0, t1, t2 = (v or 0.0 for v in (g.zero, g.t1, g.t2))
    window = g.cor[0] if g.cor and g.cor[0] else 0.0
    cells, cens, uvw, xys = [], [], [], []
    for ph in f.phases:
        if len(ph.cell) < 6 or any(v is None for v in ph.cell[:6]) or len(ph.uvw) < 3:
            return lo, hi
        cells.append(ph.cell[:6])
        cens.append(ph.centring or "P")
        uvw.append(tuple(float(v or 0.0) for v in ph.uvw[:3]))
        xy = getattr(ph, "xy", None)
        xys.append(None if xy is None or None in xy else tuple(float(v) for v in xy))
    if not window > 0 or not lambdas[0]:
        return lo, hi
    # Far enough beyond the ends for the widest window.
    widest = max(profile.phase_fwhm(w, min(hi + 5, 179.0), xy) for w, xy in zip(uvw, xys))
    reach = max(5.0, (window + SHIFT_MARGIN + 1) * widest)
    comps = [(measured(t, t0, t1, t2), profile.phase_fwhm(uvw[i], t, xys[i]))
             for t, i in component_positions(cells, cens, lambdas, max(0.0, lo + t0 - reach), hi + t0 + reach)]
    return clear_range(comps, lo, hi, window)

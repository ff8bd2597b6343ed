"""The alignment of a model with a measured pattern before least squares.

A start 1 % off leaves most calculated peaks beside the measured ones, and
least squares started there walks to a wrong minimum.  align() scans an
isotropic factor of the cells (every d-spacing times the factor, the same
as the wavelength divided by it) and the zeropoint on a grid, and scores
each point by the correlation of the calculated pattern with the measured
counts less the background:

- the measured side is the square root of the net counts (counts less the
  background, negative ones taken as 0), so that the weak reflections count
  beside the strong ones, smoothed by a Gaussian of the scan's width and
  made free of its mean;
- the calculated side is a stick per reflection at its 2-theta for the
  factor and zeropoint, of the square root of its weight (multiplicity x
  Lorentz-polarisation factor x intensity), broadened by the same Gaussian.

The scalar product of the two is the sum over the sticks of the smoothed
measured side at each stick, so one point of the scan costs one
interpolation per reflection, whatever the number of measured points.  The
norm of the calculated side is taken without the overlap of neighbouring
sticks (the score is a correlation up to that).  The scan runs coarse to
fine: first with wide peaks on a coarse grid, then with the peaks' own
width on a fine grid around the best point.

Reflections are given as Sticks: d-spacing, wavelength, weight and phase
(the K-alpha2 record of a reflection has its own wavelength).  A scan of
one phase's factor alone (the zeropoint and the other phases held) is
align_phase().
"""

import math
from dataclasses import dataclass, field

import numpy as np

# The smallest half-range of the factor scan (the cell lengths are scanned
# at least 2 % either side of the start).
MIN_FACTOR_RANGE = 0.02
FACTOR_RANGE = 0.03
ZERO_RANGE = 0.3           # degrees either side of the start
# The coarse pass uses peaks this many times as wide as the measured ones
# (at least COARSE_MIN degrees), so that its grid cannot step over a peak.
COARSE_WIDTH = 4.0
COARSE_MIN = 0.08
# A scanned point replaces the start only when its score is higher by this
# much (the scores are correlations, at most 1): a start already aligned
# is kept as it is.
BETTER = 0.02
# Nor when it moves no peak by more than this part of its width.
NEAR = 0.5
TTH = 180.0 / math.pi


@dataclass
class Sticks:
    """Reflections of the model: d-spacing (Angstrom), wavelength
    (Angstrom), weight (multiplicity x Lp x intensity) and phase index
    (from 0), one entry per reflection and wavelength component."""
    d: np.ndarray
    wavelength: np.ndarray
    weight: np.ndarray
    phase: np.ndarray

    @classmethod
    def of(cls, d, wavelength, weight, phase=None):
        d = np.asarray(d, float)
        n = len(d)
        ph = np.zeros(n, int) if phase is None else np.asarray(phase, int)
        return cls(d, np.broadcast_to(np.asarray(wavelength, float), (n,)).copy(),
                   np.asarray(weight, float), ph)

    @classmethod
    def from_records(cls, recs, wavelengths, phase=0):
        """The sticks of intensity-file records (korvan.intfile.Record) of a
        phase: d from each record's 2-theta and the wavelength of its
        component (WAVELENGTHS[iq - 1])."""
        d, lam, w = [], [], []
        for r in recs:
            if r.iq - 1 >= len(wavelengths) or not wavelengths[r.iq - 1] or not 0 < r.tth < 180:
                continue
            lv = wavelengths[r.iq - 1]
            d.append(lv / (2.0 * math.sin(math.radians(r.tth / 2.0))))
            lam.append(lv)
            w.append(max(r.mult * r.lp * r.intensity, 0.0))
        return cls.of(d, lam, w, [phase] * len(d))

    def __len__(self):
        return len(self.d)

    @staticmethod
    def join(parts):
        return Sticks(np.concatenate([p.d for p in parts]), np.concatenate([p.wavelength for p in parts]),
                      np.concatenate([p.weight for p in parts]), np.concatenate([p.phase for p in parts]))


@dataclass
class Alignment:
    """The outcome of a scan: the factor of the cells and the zeropoint
    (degrees, added to every calculated 2-theta) of the best point, its
    score, the score of the start (factor 1, zeropoint ZERO0) and whether
    the best point is taken (better than the start by BETTER)."""
    factor: float
    zero: float
    score: float
    start_score: float
    moved: bool
    factors: list = field(default_factory=list)   # per phase, after align_phases()

    @property
    def percent(self):
        """The factor as a change of the cell in per cent."""
        return 100.0 * (self.factor - 1.0)


def positions(sticks, factor, zero):
    """2-theta (degrees) of every stick with the cells times FACTOR and the
    zeropoint ZERO; NaN where the reflection is not reached."""
    s = sticks.wavelength / (2.0 * sticks.d * factor)
    with np.errstate(invalid="ignore"):
        t = 2.0 * np.degrees(np.arcsin(np.where(s < 1.0, s, np.nan)))
    return t + zero


class Target:
    """The measured side of the score at one width: the square root of the
    net counts smoothed by a Gaussian of FWHM WIDTH degrees, less its mean,
    as a function of 2-theta."""

    def __init__(self, x, net, width):
        x = np.asarray(x, float)
        net = np.sqrt(np.maximum(np.asarray(net, float), 0.0))
        self.lo, self.hi = float(x[0]), float(x[-1])
        n = len(x)
        # A uniform grid of at least the measured density (the points may
        # not be evenly spaced).
        step = (self.hi - self.lo) / max(n - 1, 1)
        step = min(step, width / 4.0) if width > 0 else step
        m = int(min(max(n, (self.hi - self.lo) / step + 1), 4_000_000))
        self.grid = np.linspace(self.lo, self.hi, m)
        self.step = (self.hi - self.lo) / max(m - 1, 1)
        g = np.interp(self.grid, x, net)
        g = g - g.mean()
        self.norm = float(np.sqrt((g * g).sum()))
        sigma = width / (2.0 * math.sqrt(2.0 * math.log(2.0))) / self.step
        self.kernel_norm = 1.0
        if sigma > 0.3:
            half = int(math.ceil(4.0 * sigma))
            k = np.exp(-0.5 * (np.arange(-half, half + 1) / sigma) ** 2)
            k /= k.sum()
            g = fft_convolve(g, k)
            self.kernel_norm = float(np.sqrt((k * k).sum()))
        self.values = g

    def score(self, tth, amplitude):
        """The correlation of the sticks at TTH (amplitudes AMPLITUDE) with
        the measured side; sticks outside the range count nothing."""
        inside = np.isfinite(tth) & (tth >= self.lo) & (tth <= self.hi)
        if not inside.any() or self.norm <= 0:
            return -1.0
        a = amplitude[inside]
        num = float((a * np.interp(tth[inside], self.grid, self.values)).sum())
        den = float(np.sqrt((a * a).sum())) * self.kernel_norm * self.norm
        return num / den if den > 0 else -1.0


def fft_convolve(g, k):
    """G convolved with the odd-length kernel K, the same length as G."""
    n = len(g) + len(k) - 1
    size = 1 << (n - 1).bit_length()
    out = np.fft.irfft(np.fft.rfft(g, size) * np.fft.rfft(k, size), size)[:n]
    half = len(k) // 2
    return out[half:half + len(g)]


def _grid(centre, half, step, lo=-np.inf, hi=np.inf):
    """The points centre +- half at STEP, those between LO and HI."""
    n = max(int(math.ceil(half / step)), 0)
    g = centre + step * np.arange(-n, n + 1)
    g = g[(g >= lo) & (g <= hi)]
    return g if len(g) else np.array([min(max(centre, lo), hi)])


def _scan(target, sticks, amp, factors, zeros, phase_mask=None, base=None):
    best = (-2.0, 1.0, 0.0)
    for f in factors:
        if phase_mask is None:
            t0 = positions(sticks, f, 0.0)
        else:
            t0 = np.where(phase_mask, positions(sticks, f, 0.0), base)
        for z in zeros:
            s = target.score(t0 + z, amp)
            if s > best[0]:
                best = (s, f, z)
    return best


def factor_step(width, top):
    """The step of the factor that moves the peak at 2-theta TOP by half of
    WIDTH degrees."""
    t = math.tan(math.radians(min(top, 179.0) / 2.0))
    return max(width / 2.0 / (2.0 * t * TTH), 1e-6)


def align(x, counts, background, sticks, width, factor_range=FACTOR_RANGE, zero_range=ZERO_RANGE, zero0=0.0):
    """The best factor of every cell and zeropoint for the sticks against
    the measured pattern X, COUNTS with BACKGROUND (arrays); WIDTH is the
    FWHM of the measured peaks (degrees, a typical value).  The factor is
    scanned over 1 +- FACTOR_RANGE (at least MIN_FACTOR_RANGE), the
    zeropoint over ZERO0 +- ZERO_RANGE."""
    x = np.asarray(x, float)
    net = np.asarray(counts, float) - np.asarray(background, float)
    factor_range = max(factor_range, MIN_FACTOR_RANGE)
    # a width that is no width (widths run away) is taken as a fortieth of
    # the range at most
    width = min(max(width, 1e-4), (x[-1] - x[0]) / 40.0)
    amp = np.sqrt(np.maximum(sticks.weight, 0.0))
    top = float(x[-1])
    wide = max(COARSE_WIDTH * width, COARSE_MIN)
    coarse = Target(x, net, wide)
    start = coarse.score(positions(sticks, 1.0, zero0), amp)
    fstep = factor_step(wide, top)
    flo, fhi = 1.0 - factor_range, 1.0 + factor_range
    zlo, zhi = zero0 - zero_range, zero0 + zero_range
    s, f, z = _scan(coarse, sticks, amp, _grid(1.0, factor_range, fstep, flo, fhi),
                    _grid(zero0, zero_range, wide / 2.0, zlo, zhi) if zero_range > 0 else [zero0])
    # Finer passes at narrower widths around the best point, then on the
    # measured width with the steps halved until they are a small part of
    # the width.
    zstep = wide / 2.0
    cur = wide
    while True:
        nxt = max(cur / 2.0, width)
        tg = Target(x, net, nxt)
        nf, nz = factor_step(nxt, top), nxt / 2.0
        s, f, z = _scan(tg, sticks, amp, _grid(f, 2 * fstep, nf, flo, fhi),
                        _grid(z, 2 * zstep, nz, zlo, zhi) if zero_range > 0 else [z])
        fstep, zstep = nf, nz
        if nxt == width:
            break
        cur = nxt
    for _ in range(3):
        s, f, z = _scan(tg, sticks, amp, _grid(f, 2 * fstep, fstep / 2.0, flo, fhi),
                        _grid(z, 2 * zstep, zstep / 2.0, zlo, zhi) if zero_range > 0 else [z])
        fstep, zstep = fstep / 2.0, zstep / 2.0
    final = Target(x, net, width)
    best = final.score(positions(sticks, f, z), amp)
    start_fine = final.score(positions(sticks, 1.0, zero0), amp)
    moved = best > start_fine + BETTER or (start < 0.5 * s and best > start_fine)
    # Within half a width of the start everywhere, least squares does better
    # than the scan (whose calculated side has no intensities of its own).
    t1, t0 = positions(sticks, f, z), positions(sticks, 1.0, zero0)
    inside = np.isfinite(t0) & np.isfinite(t1) & (t0 >= x[0]) & (t0 <= x[-1])
    if not inside.any() or float(np.max(np.abs(t1 - t0)[inside])) < NEAR * width:
        moved = False
    if not moved:
        return Alignment(1.0, zero0, start_fine, start_fine, False)
    return Alignment(float(f), float(z), best, start_fine, True)


def align_phases(x, counts, background, sticks, width, nphase, factor_range=FACTOR_RANGE,
                 zero_range=ZERO_RANGE, zero0=0.0):
    """align(), then with several phases each phase's factor alone (the
    zeropoint and the other phases at the common best); the factors per
    phase are in .factors (and .factor stays the common one)."""
    common = align(x, counts, background, sticks, width, factor_range, zero_range, zero0)
    common.factors = [common.factor] * nphase
    if nphase < 2:
        return common
    x = np.asarray(x, float)
    net = np.asarray(counts, float) - np.asarray(background, float)
    amp = np.sqrt(np.maximum(sticks.weight, 0.0))
    base = positions(sticks, common.factor, common.zero)
    # The scan adds the zeropoint to every stick: the others' positions go
    # in without it.
    base0 = positions(sticks, common.factor, 0.0)
    tg = Target(x, net, width)
    start = tg.score(base, amp)
    for p in range(nphase):
        mask = sticks.phase == p
        if not mask.any():
            continue
        fs = factor_step(width, float(x[-1]))
        s, f, _z = _scan(tg, sticks, amp, _grid(common.factor, factor_range, fs, 1.0 - factor_range,
                                                1.0 + factor_range), [common.zero], mask, base0)
        top = positions(sticks, f, common.zero)[mask]
        was = base[mask]
        ok = np.isfinite(top) & np.isfinite(was) & (was >= x[0]) & (was <= x[-1])
        if s > start + BETTER and ok.any() and float(np.max(np.abs(top - was)[ok])) >= NEAR * width:
            common.factors[p] = float(f)
            base = np.where(mask, positions(sticks, f, common.zero), base)
            base0 = np.where(mask, positions(sticks, f, 0.0), base0)
            start = s
            common.moved = True
    common.score = start
    return common

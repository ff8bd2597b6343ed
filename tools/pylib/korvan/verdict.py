"""The verdict on a finished fit: good, or poor with what is probably wrong.

judge() looks at the fitted pattern (measured and calculated counts, the
background, the standard deviations) and the model's reflections at the
refined cells, and finds:

- CELL: the cells (or the wavelength) off: a scan of an isotropic factor
  of the refined cells (korvan.align, over 1 +- WIDE_RANGE, the zeropoint
  held) finds a factor that matches the measured peaks better than the
  refined cells (by align.BETTER) and lies more than CELL_TOLERANCE from 1
  (and inside the scan, not at its end).
  The factor says by how much: a cell 1 % too long is found near 0.99, a
  wavelength of cobalt (1.789 Angstrom) given for copper data (1.5406) near
  1.16;
- MISSING: peaks in the difference curve that no reflection explains: the
  difference (measured less calculated), smoothed over the width of the
  peaks, stands above PEAK_SIGMAS standard deviations of the smoothed
  difference and above PEAK_SHARE of the strongest net measured peak, at
  least MISSING_FWHM widths from every reflection of the model: a phase
  may be missing;
- BACKGROUND: a background that cannot follow the counts: below zero by
  more than BACK_SIGMAS standard deviations at some point, or above the
  counts over a whole degree (the mean of counts less background over a
  window of one degree below -BACK_SIGMAS standard deviations of that
  mean, and below minus the standard deviation of one point there);
- UNEXPLAINED: the peaks explain less than EXPLAINED of the net counts
  (the weighted squares of measured less background against those of
  measured less calculated, each less its expectation, the number of
  points): the model does not describe the pattern.

Any of these makes the fit poor (the peaks that wrong cells leave
unexplained are not named again as MISSING or UNEXPLAINED).  A poor fit ends korvan-fit with the
status POOR (3), distinct from 0 (a good fit), 1 (a stop, a stage that
did not converge) and 2 (a wrong start).
"""

from dataclasses import dataclass, field

import numpy as np

from . import align

POOR = 3
WIDE_RANGE = 0.2
CELL_TOLERANCE = 0.005
PEAK_SIGMAS = 8.0
PEAK_SHARE = 0.05
MISSING_FWHM = 2.0
BACK_SIGMAS = 3.0
BACK_WINDOW = 1.0       # degrees
EXPLAINED = 0.5


@dataclass
class Verdict:
    """good, and the diagnoses (texts) when it is not; kinds holds the
    criterion of each (CELL, MISSING, BACKGROUND, UNEXPLAINED)."""
    good: bool
    diagnoses: list = field(default_factory=list)
    kinds: list = field(default_factory=list)
    factor: float = 1.0          # the CELL scan's best factor
    missing: list = field(default_factory=list)   # 2-theta of unexplained peaks
    explained: float = 1.0

    @property
    def status(self):
        return 0 if self.good else POOR

    def line(self):
        """The verdict line korvan-fit prints."""
        if self.good:
            return "verdict: good"
        return "verdict: poor: " + "; ".join(self.diagnoses)

    def add(self, kind, text):
        self.good = False
        self.kinds.append(kind)
        self.diagnoses.append(text)


def smooth(v, points):
    """V averaged over a box of POINTS points (at least 1), the same length."""
    points = max(int(points), 1)
    v = np.asarray(v, float)
    if points <= 1:
        return v
    n = len(v)
    if points > n:
        return np.convolve(v, np.ones(points) / points, mode="same")
    # The box of np.convolve(v, ones / points, "same") at point i reaches
    # from i + (points - 1) // 2 - points + 1 to i + (points - 1) // 2, the
    # points beyond the ends counting 0: by differences of running sums, in
    # time independent of the box.
    c = np.concatenate(([0.0], np.cumsum(v)))
    i = np.arange(n)
    hi = np.minimum(i + (points - 1) // 2, n - 1) + 1
    lo = np.maximum(i + (points - 1) // 2 - points + 1, 0)
    return (c[hi] - c[lo]) / points


def cell_check(x, obs, back, sticks, width, zero=0.0, wide_range=WIDE_RANGE):
    """The best factor of the refined cells over 1 +- WIDE_RANGE (the
    zeropoint ZERO held) and whether it is better than 1 (align.Alignment)."""
    return align.align(x, obs, back, sticks, width, factor_range=wide_range, zero_range=0.0, zero0=zero)


def missing_peaks(x, obs, calc, back, sigma, sticks_tth, width):
    """2-theta of the peaks of the difference curve that no reflection
    explains (see the module's MISSING)."""
    x = np.asarray(x, float)
    n = len(x)
    if n < 10:
        return []
    step = (x[-1] - x[0]) / max(n - 1, 1)
    pts = max(int(round(width / step)), 1)
    diff = smooth(np.asarray(obs, float) - np.asarray(calc, float), pts)
    sig = np.sqrt(smooth(np.asarray(sigma, float) ** 2, pts) / pts)
    strongest = float(np.max(smooth(np.asarray(obs, float) - np.asarray(back, float), pts)))
    near = np.zeros(n, bool)
    t = np.sort(np.asarray(sticks_tth, float)[np.isfinite(sticks_tth)])
    if len(t):
        j = np.searchsorted(t, x)
        left = np.abs(x - t[np.clip(j - 1, 0, len(t) - 1)])
        right = np.abs(t[np.clip(j, 0, len(t) - 1)] - x)
        near = np.minimum(left, right) < MISSING_FWHM * width
    out = []
    high = (diff > PEAK_SIGMAS * sig) & (diff > PEAK_SHARE * strongest) & ~near
    i = 0
    while i < n:
        if high[i]:
            j = i
            while j + 1 < n and high[j + 1]:
                j += 1
            k = i + int(np.argmax(diff[i:j + 1]))
            if j - i + 1 >= max(pts // 2, 1):
                out.append(float(x[k]))
            i = j + 1
        else:
            i += 1
    return out


def background_faults(x, obs, back, sigma):
    """Texts of what is wrong with the background (see BACKGROUND)."""
    x = np.asarray(x, float)
    obs = np.asarray(obs, float)
    back = np.asarray(back, float)
    sigma = np.asarray(sigma, float)
    out = []
    neg = back < -BACK_SIGMAS * sigma
    if neg.any():
        k = int(np.argmin(back))
        out.append(f"the background falls below 0 (to {back[k]:.4g} at {x[k]:.2f} degrees)")
    n = len(x)
    step = (x[-1] - x[0]) / max(n - 1, 1)
    pts = int(round(BACK_WINDOW / step)) + 1 if step > 0 else n
    if 2 <= pts <= n:
        mean = smooth(obs - back, pts)
        err = np.sqrt(smooth(sigma ** 2, pts) / pts)
        half = pts // 2
        core = slice(half, n - half) if n - half > half else slice(0, 0)
        above = np.zeros(n, bool)
        # significant (BACK_SIGMAS standard deviations of the mean) and more
        # than the scatter of one point: the counts of the whole window lie
        # under the background
        point = np.sqrt(smooth(sigma ** 2, pts))
        above[core] = ((mean < -BACK_SIGMAS * err) & (mean < -point))[core]
        if above.any():
            k = int(np.argmin(np.where(above, mean, np.inf)))
            out.append(f"the background stands above the counts over a degree (by {-mean[k]:.4g} at "
                       f"{x[k]:.2f} degrees)")
    return out


def explained_share(obs, calc, back, sigma):
    """The share of the net counts the peaks explain (see UNEXPLAINED)."""
    obs, calc, back = (np.asarray(v, float) for v in (obs, calc, back))
    w = 1.0 / np.maximum(np.asarray(sigma, float), 1e-30) ** 2
    n = len(obs)
    net = float((w * (obs - back) ** 2).sum()) - n
    res = float((w * (obs - calc) ** 2).sum()) - n
    if net <= 0:
        return 1.0
    return 1.0 - max(res, 0.0) / net


def judge(x, obs, calc, back, sigma, sticks, width, zero=0.0):
    """The verdict on a fit: X, OBS, CALC, BACK, SIGMA the fitted points,
    STICKS the model's reflections at the refined cells (align.Sticks),
    WIDTH a typical FWHM (degrees), ZERO the shift of the calculated angles
    into the measured ones (minus korvan's zeropoint t0, as align takes it)."""
    x, obs, calc, back, sigma = (np.asarray(v, float) for v in (x, obs, calc, back, sigma))
    v = Verdict(True)
    c = cell_check(x, obs, back, sticks, width, zero)
    v.factor = c.factor
    # a best point at the end of the scan says nothing (a dense pattern
    # matches itself somewhere at any factor)
    if c.moved and CELL_TOLERANCE < abs(c.factor - 1.0) < 0.98 * WIDE_RANGE:
        v.add("CELL", f"the cells or the wavelength are probably off by about {abs(c.percent):.2g} % "
                      f"(the peaks match cells {c.factor:.4g} times the refined ones, or a wavelength "
                      f"{1.0 / c.factor:.4g} times the one given)")
    tth = align.positions(sticks, 1.0, zero)
    v.missing = missing_peaks(x, obs, calc, back, sigma, tth, width)
    if v.missing and "CELL" not in v.kinds:
        shown = ", ".join(f"{t:.2f}" for t in v.missing[:5]) + (" ..." if len(v.missing) > 5 else "")
        v.add("MISSING", f"peaks in the difference curve that no reflection explains (at {shown} degrees):"
                         " a phase may be missing")
    for t in background_faults(x, obs, back, sigma):
        v.add("BACKGROUND", t + ": the background cannot follow the counts")
    v.explained = explained_share(obs, calc, back, sigma)
    if v.explained < EXPLAINED and "CELL" not in v.kinds:
        v.add("UNEXPLAINED", f"the reflections explain {100 * max(v.explained, 0):.0f} % of the net counts:"
                             " the model does not describe the pattern")
    return v

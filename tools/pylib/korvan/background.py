"""The background of a measured pattern, estimated from the counts alone.

snip() is the SNIP algorithm (Statistics-sensitive Non-linear Iterative
Peak-clipping) of C. G. Ryan, E. Clayton, W. L. Griffin, S. H. Sie and
D. R. Cousens, Nucl. Instrum. Methods B 34 (1988) 396-402: the counts are
taken through the log-log-square-root operator v = ln(ln(sqrt(y + 1) + 1)
+ 1), which makes peaks of every height alike; each point is then replaced,
again and again, by the smaller of itself and the mean of its neighbours
m points away, for m falling from the clipping width to 1 (the decreasing
window of M. Morhac et al., Nucl. Instrum. Methods A 401 (1997) 113, which
follows a curved background better than a rising one); the inverse
operator gives the background.  A peak narrower than the clipping width is
cut away; a background that varies slower than it is kept.

The clipping width is a few widths of the broadest peaks (CLIP_FWHM FWHM
on each side), and at least CLIP_MIN degrees: the tails of narrow peaks
(a synchrotron's, a few thousandths of a degree wide, with Lorentzian
tails) reach much further than three widths.
"""

import math

import numpy as np

CLIP_FWHM = 3.0
CLIP_MIN = 0.5


def lls(y):
    """The log-log-square-root operator of Ryan et al."""
    return np.log(np.log(np.sqrt(np.maximum(y, 0.0) + 1.0) + 1.0) + 1.0)


def lls_inverse(v):
    return (np.exp(np.exp(v) - 1.0) - 1.0) ** 2 - 1.0


def snip(y, half_width):
    """The SNIP background of the counts Y (an array of evenly spaced
    points) with the clipping half-width HALF_WIDTH in points."""
    y = np.asarray(y, float)
    n = len(y)
    m = int(max(1, min(half_width, (n - 1) // 2)))
    v = lls(y)
    for k in range(m, 0, -1):
        mid = 0.5 * (v[:-2 * k] + v[2 * k:])
        v[k:n - k] = np.minimum(v[k:n - k], mid)
    return np.maximum(lls_inverse(v), 0.0)


def estimate(x, y, fwhm, clip=CLIP_FWHM):
    """The background of the pattern X, Y whose broadest peaks are FWHM
    degrees wide: SNIP with a clipping half-width of CLIP FWHM (at least
    CLIP_MIN degrees)."""
    x = np.asarray(x, float)
    n = len(x)
    if n < 3:
        return np.asarray(y, float).copy()
    step = (x[-1] - x[0]) / (n - 1)
    half = int(math.ceil(max(clip * fwhm, CLIP_MIN) / step)) if step > 0 else 1
    return snip(y, half)


# A background file holds at most this many points (korvan's fixed room).
MAX_POINTS = 100


def smoothed(y, points):
    """Y averaged over a box of POINTS points (odd, at least 1; the ends
    over the points there are)."""
    y = np.asarray(y, float)
    k = max(int(points) // 2, 0)
    if k == 0 or len(y) < 3:
        return y.copy()
    c = np.concatenate([[0.0], np.cumsum(y)])
    i = np.arange(len(y))
    a = np.maximum(i - k, 0)
    b = np.minimum(i + k + 1, len(y))
    return (c[b] - c[a]) / (b - a)


def estimate_smooth(x, y, fwhm, clip=CLIP_FWHM):
    """SNIP (estimate()) of the counts first averaged over half a FWHM:
    on noisy counts the clipping would otherwise follow the lower edge of
    the noise, not its middle."""
    x = np.asarray(x, float)
    n = len(x)
    step = (x[-1] - x[0]) / max(n - 1, 1)
    box = int(round(0.5 * fwhm / step)) | 1 if step > 0 else 1
    return estimate(x, smoothed(y, box), fwhm, clip)


def points(x, background, count=MAX_POINTS):
    """(2-theta, counts) of at most COUNT points of the curve BACKGROUND
    over X for a background file, between which linear interpolation
    follows the curve: the first and the last point, then again and again
    the point where the interpolation between those chosen strays furthest
    from the curve (so that a steep rise gets more points than a flat
    stretch)."""
    x = np.asarray(x, float)
    curve = np.maximum(np.asarray(background, float), 0.0)
    n = len(x)
    chosen = [0, n - 1] if n > 1 else [0]
    count = max(2, min(count, n))
    while len(chosen) < count:
        idx = np.array(sorted(chosen))
        err = np.abs(curve - np.interp(x, x[idx], curve[idx]))
        err[idx] = -1.0
        k = int(np.argmax(err))
        if err[k] <= 1e-9 * max(float(curve.max()), 1.0):
            break
        chosen.append(k)
    return [(float(x[i]), float(curve[i])) for i in sorted(chosen)]


def file_text(title, pts, excluded=()):
    """A background file: a title line, a point (2-theta, counts) a line
    and, when there are excluded regions, a line EXC and one region (first
    and last 2-theta) a line."""
    out = [title[:70]]
    out += [f"{t:.4f} {v:.6g}" for t, v in pts]
    if excluded:
        out.append("EXC")
        out += [f"{a:.4f} {b:.4f}" for a, b in excluded]
    return "\n".join(out) + "\n"

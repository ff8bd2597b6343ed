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
on each side): clusters of overlapping reflections need more.
"""

import math

import numpy as np

CLIP_FWHM = 3.0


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
    degrees wide: SNIP with a clipping half-width of CLIP FWHM."""
    x = np.asarray(x, float)
    n = len(x)
    if n < 3:
        return np.asarray(y, float).copy()
    step = (x[-1] - x[0]) / (n - 1)
    half = int(math.ceil(clip * fwhm / step)) if step > 0 else 1
    return snip(y, half)

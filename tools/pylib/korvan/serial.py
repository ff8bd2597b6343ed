"""Serial correlation of a fit's residuals, and standard deviations that
account for it.

The residuals of a profile fit are not independent: a peak a little too
narrow leaves a run of positive and negative residuals across it, and
least squares, which takes every point as an independent observation,
then gives standard deviations that are too small, often by a factor of 2
to 5.  Two numbers of the weighted residuals r_i = (obs_i - calc_i) / sigma_i
of the fitted points say how much:

- the Durbin-Watson statistic (J. Durbin & G. S. Watson, Biometrika 37
  (1950) 409-428)

      d = sum_{i>1} (r_i - r_{i-1})^2 / sum_i r_i^2,

  2 for uncorrelated residuals, towards 0 for residuals that run together
  (positive correlation), towards 4 for residuals that alternate;

- the factor of J.-F. Berar & P. Lelann (J. Appl. Cryst. 24 (1991) 1-5) by
  which the formal standard deviations are multiplied: with the correlation
  of neighbouring residuals

      rho = sum_{i>1} r_i r_{i-1} / sum_i r_i^2

  the residuals are taken as a first-order autoregressive sequence, whose
  points carry the information of (1 - rho) / (1 + rho) independent ones,
  so that

      factor = sqrt((1 + rho) / (1 - rho))      (1 when rho <= 0).

  A factor below 1 (alternating residuals) is not applied: the formal
  standard deviation is the least the fit can claim.

Neighbours are neighbouring fitted points: a pair across a left-out region
(a point the plot file gives as not fitted) is no pair.
"""

import math
import os

import numpy as np

from .errors import InputError

# The largest correlation taken: rho = 1 (every residual of one sign and
# size) would make the factor infinite.
RHO_LIMIT = 0.9999


def _segments(resid, fitted=None):
    """The runs of consecutive fitted points of RESID as numpy arrays."""
    r = np.asarray(resid, dtype=float)
    if fitted is None:
        return [r] if len(r) else []
    f = np.asarray(fitted, dtype=bool)
    if len(f) != len(r):
        raise ValueError("the residuals and the fitted flags differ in length")
    out = []
    start = None
    for i, ok in enumerate(f):
        if ok and start is None:
            start = i
        elif not ok and start is not None:
            out.append(r[start:i])
            start = None
    if start is not None:
        out.append(r[start:])
    return out


def _sums(resid, fitted):
    """(sum r_i^2, sum (r_i - r_{i-1})^2, sum r_i r_{i-1}) over the fitted
    points and their fitted neighbours."""
    ss = sd = sp = 0.0
    for seg in _segments(resid, fitted):
        ss += float(np.dot(seg, seg))
        if len(seg) > 1:
            dif = np.diff(seg)
            sd += float(np.dot(dif, dif))
            sp += float(np.dot(seg[1:], seg[:-1]))
    return ss, sd, sp


def durbin_watson(resid, fitted=None):
    """The Durbin-Watson d of the weighted residuals RESID (only the points
    where FITTED is true, when given); None without a residual other than 0."""
    ss, sd, _sp = _sums(resid, fitted)
    return sd / ss if ss > 0 else None


def neighbour_correlation(resid, fitted=None):
    """rho: the correlation of neighbouring residuals; None without a
    residual other than 0."""
    ss, _sd, sp = _sums(resid, fitted)
    return sp / ss if ss > 0 else None


def berar_lelann(resid, fitted=None):
    """The factor by which the formal standard deviations are multiplied
    (at least 1); None without a residual other than 0."""
    rho = neighbour_correlation(resid, fitted)
    if rho is None:
        return None
    return factor_of(rho)


def factor_of(rho):
    """sqrt((1 + rho) / (1 - rho)) for a correlation rho above 0, else 1."""
    if rho <= 0:
        return 1.0
    rho = min(rho, RHO_LIMIT)
    return math.sqrt((1 + rho) / (1 - rho))


def weighted_residuals(pattern, variance=None):
    """(r, fitted) of a plot file (korvan.run.Pattern): the differences over
    the standard deviations korvan weighted the points with (VARIANCE, one
    per point of the plot file), or over the square root of the count where
    VARIANCE is not given."""
    diff = np.asarray(pattern.diff, dtype=float)
    if variance is None or len(variance) != len(diff):
        var = np.maximum(np.asarray(pattern.obs, dtype=float), 1.0)
    else:
        var = np.asarray(variance, dtype=float)
        var = np.where(var > 0, var, 1.0)
    return diff / np.sqrt(var), np.asarray(pattern.fitted, dtype=bool)


def of_run(run):
    """(d, factor) of a run (korvan.run.Run) from its plot file and its data
    file's variances; (None, None) without a plot file."""
    return of_input(os.path.join(run.folder, run.name + ".inp"))


def of_input(path):
    """(d, factor) of the run of the INPUT file PATH from its plot file
    (NAME.plt beside it) and its data file's variances; (None, None)
    without a plot file."""
    plt = os.path.splitext(path)[0] + ".plt"
    if not os.path.isfile(plt):
        return None, None
    variance = None
    data, thmin, thmax = _data_path(path)
    if data is not None:
        from . import dat
        try:
            variance = dat.read(data, thmin, thmax).variance
        except (InputError, TypeError):
            variance = None
    return of_plot_file(plt, variance)


def of_plot_file(path, variance=None):
    """(d, factor) of a plot file PATH (korvan.plotfile's layout) with the
    variances VARIANCE of its points (None: the counts); (None, None) when
    it cannot be read."""
    import types
    try:
        cols = np.loadtxt(path, skiprows=2, ndmin=2)
        if cols.shape[1] != 5:
            raise ValueError("not five columns")
        obs, calc, diff, bg = cols[:, 1], cols[:, 2], cols[:, 3], cols[:, 4]
        fitted = ~((calc == 0) & (diff == 0) & (bg == 0))
    except (OSError, ValueError):
        from . import plotfile
        try:
            _t, _h, pts = plotfile.read(path)
        except InputError:
            return None, None
        obs = np.array([p.obs for p in pts])
        diff = np.array([p.diff for p in pts])
        fitted = np.array([bool(p.fitted) for p in pts])
    if not len(obs):
        return None, None
    pat = types.SimpleNamespace(obs=obs, diff=diff, fitted=fitted)
    r, fitted = weighted_residuals(pat, variance)
    return durbin_watson(r, fitted), berar_lelann(r, fitted)


def _data_path(path):
    """(the data file, thmin, thmax) of the INPUT file PATH; None for the
    file when it cannot be told."""
    folder = os.path.dirname(path)
    try:
        from . import inp
        f = inp.InputFile.read(path)
        name = f.line("DAT").rest().strip()
        thmin, thmax = float(f.glob.thmin or 0.0), float(f.glob.thmax or 0.0)
    except (InputError, OSError, KeyError, AttributeError, IndexError, TypeError, ValueError):
        return None, 0.0, 0.0
    p = name if os.path.isabs(name) else os.path.join(folder, name)
    return (p if os.path.isfile(p) else None), thmin, thmax

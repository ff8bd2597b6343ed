"""Trends of a series: a weighted polynomial through a column of the table.

    from korvan import series
    s = series.Series.read("out")
    t = s.trend("Cub.a", order=1)            # against the temperature, good patterns only
    t.coef, t.coef_esd                       # p(x) = c0 + c1 (x - x0) + ..., x0 = t.x0
    t.expansion                              # (1/p)(dp/dx) at both ends of the range, with esds

The polynomial of order N,

    p(x) = c0 + c1 (x - x0) + ... + cN (x - x0)^N,    x0 the lowest x fitted,

is fitted by least squares with the weights 1 / esd^2 of the column's
standard deviations (equal weights for a column without them).  The
coefficients' standard deviations are those of the fit, multiplied by the
square root of its reduced chi-square where that is above 1 (when the
points scatter about the polynomial by more than their esds say, the esds
of the coefficients say so too; for a column without esds, always).  For a cell length the relative expansion
coefficient (1/p)(dp/dx) is given at both ends of the range, its standard
deviation propagated from the coefficients' covariance.
"""

import csv
import io
import math
import os

import numpy as np

from . import atomic
from .errors import InputError

CELL_LENGTHS = ("a", "b", "c")
X_KINDS = ("temperature", "time", "index")


class Trend:
    """The polynomial through one column: coefficients, their covariance
    and what follows from them."""

    def __init__(self, column, xkind, x, y, esd, order, used):
        self.column = column
        self.xkind = xkind
        self.x = np.asarray(x, dtype=float)        # every pattern's x
        self.y = np.asarray(y, dtype=float)        # and value
        self.esd = None if esd is None else np.asarray(esd, dtype=float)
        self.used = np.asarray(used, dtype=bool)   # the points fitted
        self.order = order
        self._fit()

    def _fit(self):
        xs, ys = self.x[self.used], self.y[self.used]
        n = len(xs)
        if n < self.order + 1:
            raise InputError(f"{self.column}: {n} good patterns with a value, too few for a polynomial of order"
                             f" {self.order}")
        if self.esd is not None:
            es = self.esd[self.used]
            if not np.all(es > 0):
                raise InputError(f"{self.column}: a good pattern without a standard deviation above 0")
            w = 1.0 / es ** 2
        else:
            w = np.ones(n)
        self.x0 = float(xs.min())
        a = np.vander(xs - self.x0, self.order + 1, increasing=True)
        sw = np.sqrt(w)
        aw = a * sw[:, None]
        # Least squares through the QR decomposition: the normal equations
        # of a high order lose digits the decomposition keeps.
        q, rr = np.linalg.qr(aw)
        coef = np.linalg.solve(rr, q.T @ (ys * sw))
        rinv = np.linalg.inv(rr)
        cov = rinv @ rinv.T
        resid = ys - a @ coef
        self.dof = n - (self.order + 1)
        self.chi2 = float(np.sum(w * resid ** 2))
        self.reduced_chi2 = self.chi2 / self.dof if self.dof > 0 else math.nan
        if self.dof <= 0:
            self.scale = 1.0
        elif self.esd is None:
            # Without esds the scatter about the polynomial is all there is.
            self.scale = math.sqrt(self.reduced_chi2)
        else:
            self.scale = math.sqrt(max(1.0, self.reduced_chi2))
        self.coef = coef
        self.cov = cov * self.scale ** 2
        self.coef_esd = np.sqrt(np.diag(self.cov))
        self.n = n
        self.lo, self.hi = float(xs.min()), float(xs.max())

    def __call__(self, x):
        t = np.asarray(x, dtype=float) - self.x0
        return np.polyval(self.coef[::-1], t)

    def slope(self, x):
        t = np.asarray(x, dtype=float) - self.x0
        d = np.array([k * self.coef[k] for k in range(1, self.order + 1)])
        return np.polyval(d[::-1], t) if len(d) else np.zeros_like(t)

    def relative_slope(self, x):
        """((1/p)(dp/dx), its esd) at X."""
        t = float(x) - self.x0
        k = np.arange(self.order + 1)
        powers = t ** k
        dpowers = np.where(k > 0, k * t ** np.maximum(k - 1, 0), 0.0)
        p = float(powers @ self.coef)
        dp = float(dpowers @ self.coef)
        g = dpowers / p - dp * powers / p ** 2
        return dp / p, math.sqrt(max(0.0, float(g @ self.cov @ g)))

    @property
    def is_cell_length(self):
        return "." in self.column and self.column.rsplit(".", 1)[1] in CELL_LENGTHS

    @property
    def expansion(self):
        """((alpha at the start, esd), (alpha at the end, esd)) for a cell
        length, else None."""
        if not self.is_cell_length:
            return None
        return self.relative_slope(self.lo), self.relative_slope(self.hi)

    @property
    def residuals(self):
        """Value minus polynomial at every pattern (NaN where no value)."""
        return self.y - self(self.x)

    def text(self):
        """The lines korvan-series trend prints."""
        out = [f"{self.column} against {self.xkind}: {self.n} good patterns from {self.lo:g} to {self.hi:g},"
               f" order {self.order}, x0 = {self.x0:g}, reduced chi-square {self.reduced_chi2:.4g}"]
        for k, (c, e) in enumerate(zip(self.coef, self.coef_esd)):
            out.append(f"  c{k} = {c:.8g} +- {e:.3g}")
        ex = self.expansion
        if ex is not None:
            for where, (v, e) in zip((self.lo, self.hi), ex):
                out.append(f"  (1/p)(dp/dx) at {where:g} = {v:.6g} +- {e:.3g}")
        return out


def trend_columns(order):
    cols = ["parameter", "x", "order", "patterns", "from", "to", "x0", "reduced_chi2"]
    for k in range(order + 1):
        cols += [f"c{k}", f"c{k}_esd"]
    cols += ["alpha_from", "alpha_from_esd", "alpha_to", "alpha_to_esd"]
    return cols


def _t(v):
    v = float(v)
    return repr(v) if math.isfinite(v) else ""


def csv_text(trends):
    order = max(t.order for t in trends)
    cols = trend_columns(order)
    out = io.StringIO()
    w = csv.DictWriter(out, fieldnames=cols, lineterminator="\n")
    w.writeheader()
    for t in trends:
        row = {c: "" for c in cols}
        row.update({"parameter": t.column, "x": t.xkind, "order": str(t.order), "patterns": str(t.n),
                    "from": _t(t.lo), "to": _t(t.hi), "x0": _t(t.x0), "reduced_chi2": _t(t.reduced_chi2)})
        for k, (c, e) in enumerate(zip(t.coef, t.coef_esd)):
            row[f"c{k}"], row[f"c{k}_esd"] = _t(c), _t(e)
        ex = t.expansion
        if ex is not None:
            (a0, e0), (a1, e1) = ex
            row.update({"alpha_from": _t(a0), "alpha_from_esd": _t(e0), "alpha_to": _t(a1), "alpha_to_esd": _t(e1)})
        w.writerow(row)
    return out.getvalue()


def write_csv(outdir, trends):
    path = os.path.join(outdir, "trend.csv")
    atomic.write_all([(path, csv_text(trends))], prefix=".trend-", encoding="utf-8")
    return path


def write_figure(outdir, trends, svg=False):
    """trend.png (trend.svg): for each column the values with their esds and
    the polynomial, and under it the residuals; patterns left out of the fit
    are drawn hollow.  In an SVG the points are the group trend-COLUMN, the
    curve trend-fit-COLUMN and the residuals trend-resid-COLUMN."""
    from matplotlib.figure import Figure

    n = len(trends)
    fig = Figure(figsize=(6.5, 4.2 * n), layout="constrained")
    axes = fig.subplots(2 * n, 1, squeeze=False, gridspec_kw={"height_ratios": [3, 1.3] * n})
    for i, t in enumerate(trends):
        ax, ar = axes[2 * i][0], axes[2 * i + 1][0]
        e = np.nan_to_num(t.esd) if t.esd is not None else None
        u = t.used
        line = ax.errorbar(t.x[u], t.y[u], yerr=None if e is None else e[u], fmt="o", ms=3, capsize=2,
                           label="good patterns")
        line.lines[0].set_gid("trend-" + t.column)
        if (~u & ~np.isnan(t.y)).any():
            left = ~u & ~np.isnan(t.y)
            ax.plot(t.x[left], t.y[left], "o", ms=4, mfc="none", color="gray", label="left out")
        xx = np.linspace(t.lo, t.hi, 200)
        (fl,) = ax.plot(xx, t(xx), "-", color="C3", label=f"polynomial, order {t.order}")
        fl.set_gid("trend-fit-" + t.column)
        ax.set_title(t.column, fontsize=9)
        ax.ticklabel_format(axis="y", useOffset=False, style="plain")
        ax.tick_params(labelsize=8)
        ax.legend(fontsize=7)
        res = t.residuals
        rl = ar.errorbar(t.x[u], res[u], yerr=None if e is None else e[u], fmt="o", ms=3, capsize=2)
        rl.lines[0].set_gid("trend-resid-" + t.column)
        ar.axhline(0, color="C3", lw=0.8)
        ar.set_ylabel("residual", fontsize=8)
        ar.set_xlabel(t.xkind + (" (K)" if t.xkind == "temperature" else " (s)" if t.xkind == "time" else ""),
                      fontsize=8)
        ar.tick_params(labelsize=8)
    name = "trend.svg" if svg else "trend.png"
    path = os.path.join(outdir, name)
    atomic.write_with(path, lambda tmp: fig.savefig(tmp, format="svg" if svg else "png", dpi=110),
                      prefix=".trend-", suffix=os.path.splitext(name)[1])
    return path


# ------------------------------------------------------------------ the command

def parse_range(text):
    try:
        lo, hi = (float(v) for v in text.split(","))
    except ValueError:
        raise ValueError(f"--range takes LO,HI (two numbers and a comma), not {text!r}") from None
    if not (math.isfinite(lo) and math.isfinite(hi) and lo < hi):
        raise ValueError(f"--range: LO below HI, both finite, not {text!r}")
    return lo, hi


def command(argv, prog="korvan-series trend"):
    """korvan-series trend OUTDIR PARAM... [--order N] [--x temperature|time|index]
    [--range LO,HI] [--svg] [-q]: returns the exit status (0; 1 a column
    that cannot be fitted; 2 a wrong start)."""
    import argparse
    import sys

    from . import series

    p = argparse.ArgumentParser(prog=prog, description="Fits a weighted polynomial to columns of a series' table"
                                " (good patterns only) and writes trend.csv and trend.png.")
    p.add_argument("outdir", metavar="OUTDIR")
    p.add_argument("params", nargs="+", metavar="PARAM", help="a column of results.csv (Cub.a, Tet.c, zero, ...)")
    p.add_argument("--order", type=int, default=1, metavar="N", help="the polynomial's order (default 1)")
    p.add_argument("--x", dest="xkind", choices=X_KINDS, default="temperature",
                   help="the abscissa (default: the temperature)")
    p.add_argument("--range", dest="xrange", metavar="LO,HI", help="only the patterns with LO <= x <= HI")
    p.add_argument("--svg", action="store_true", help="draw trend.svg instead of trend.png")
    p.add_argument("-q", "--quiet", action="store_true", help="print nothing")
    a = p.parse_args(argv)

    def fail(msg, status):
        print(f"{prog}: error: {msg}", file=sys.stderr)
        return status

    if a.order < 0 or a.order > 10:
        return fail("--order takes a number from 0 to 10", 2)
    try:
        xrange = parse_range(a.xrange) if a.xrange else None
    except ValueError as e:
        return fail(str(e), 2)
    try:
        s = series.Series.read(a.outdir)
    except InputError as e:
        return fail(str(e), 2 if "not a series folder" in str(e) else 1)
    for c in a.params:
        if c not in s.columns:
            return fail(f"no column {c} in the table of {a.outdir}; the refined parameters are"
                        f" {', '.join(s.parameters)}", 2)
    try:
        trends = [s.trend(c, a.order, a.xkind, xrange) for c in a.params]
    except InputError as e:
        return fail(str(e), 1)
    written = [write_csv(a.outdir, trends)]
    try:
        written.append(write_figure(a.outdir, trends, svg=a.svg))
    except ImportError:
        print(f"{prog}: note: matplotlib is missing, no figure drawn", file=sys.stderr)
    if not a.quiet:
        for t in trends:
            print("\n".join(t.text()))
        print(f"{prog}: {', '.join(os.path.relpath(w) for w in written)}")
    return 0

"""The plot file of a run: observed, calculated, difference and background
at every measured point.

Line 1 is the title, line 2 "KOR" with the first angle, step, last angle,
temperature and number of points; then one line per point: angle and four
intensities.  A point the refinement left out carries its observed
intensity and 0 in the three other columns.
"""

import collections

from . import atomic
from .errors import InputError, field_number, read_text_lines
from .layout import fmt_f, fmt_i

Point = collections.namedtuple("Point", "angle obs calc diff bg fitted")
Header = collections.namedtuple("Header", "first step last temperature points")


def read(path):
    """(title, Header, [Point]) of a plot file."""
    lines = read_text_lines(path)
    if not lines:
        raise InputError(f"{path}, line 1: not a korvan plot file: the file is empty")
    title = lines[0].rstrip()
    if len(lines) < 2:
        raise InputError(f"{path}, line 2: not a korvan plot file: the file ends after the title line")
    head = lines[1]
    if not head.startswith("KOR"):
        raise InputError(f"{path}, line 2: not a korvan plot file: the header line does not begin with KOR")
    fields = head[3:].split()
    if len(fields) != 5:
        raise InputError(f"{path}, line 2: not a korvan plot file: the header line holds {len(fields)} values"
                         " after KOR, not 5 (first angle, step, last angle, temperature, number of points)")
    names = ("first angle", "step", "last angle", "temperature", "number of points")
    vals = [field_number(t, path, 2, n) for t, n in zip(fields, names)]
    npts = vals[4]
    if npts != int(npts) or npts < 0:
        raise InputError(f"{path}, line 2: the number of points is not a whole number of 0 or more ({fields[4]})")
    npts = int(npts)
    pts = []
    cols = ("angle", "observed intensity", "calculated intensity", "difference", "background")
    for i, line in enumerate(lines[2:], start=3):
        if not line.strip():
            if all(not rest.strip() for rest in lines[i - 1:]):
                break
            raise InputError(f"{path}, line {i}: an empty line among the points")
        if len(pts) == npts:
            raise InputError(f"{path}, line {i}: more points than the {npts} the header line announces")
        t = line.split()
        if len(t) != 5:
            raise InputError(f"{path}, line {i}: a point line holds {len(t)} values, not 5"
                             " (angle, observed, calculated, difference, background)")
        p = [field_number(a, path, i, c) for a, c in zip(t, cols)]
        fitted = not (p[2] == 0.0 and p[3] == 0.0 and p[4] == 0.0)
        pts.append(Point(*p, fitted))
    if len(pts) < npts:
        raise InputError(f"{path}, line {len(lines) + 1}: the file is cut off: the header line announces"
                         f" {npts} points, the file ends after {len(pts)}")
    if npts == 0:
        raise InputError(f"{path}, line 2: the plot file holds no points")
    return title, Header(vals[0], vals[1], vals[2], vals[3], npts), pts


def intensity_field(v):
    """F12.0, with a value that would show no digit (below one half) as 0."""
    s = fmt_f(v, 12, 0)
    return s if any(c in "0123456789*" for c in s) else " " * 10 + "0."


def text(title, step, temperature, points):
    """The file as korvan writes it; POINTS give angle, obs, calc, diff, bg
    (a point left out: calc, diff and bg 0)."""
    out = [title[:70].ljust(70),
           "KOR" + fmt_f(points[0][0], 15, 4) + fmt_f(step, 12, 4) + fmt_f(points[-1][0], 15, 4)
           + fmt_f(temperature, 15, 2) + fmt_i(len(points), 10)]
    for p in points:
        out.append(fmt_f(p[0], 12, 4) + "".join(" " + intensity_field(v) for v in p[1:5]))
    return "\n".join(out) + "\n"


def write(path, title, step, temperature, points):
    atomic.write_all([(path, text(title, step, temperature, points))], prefix=".korvan-plt-")

"""Data files of a measured pattern, and the weights of normalised counts.

korvan reads three formats, told apart by the first field of the header
line: DAT (one record of 2-theta, count, standard deviation, background per
point), DUO (counts only, eight to a line in columns of eight) and NEU (ten
pairs of a counter number and a count to a line).  Lines before the header
line are title lines; the header line holds at least eight fields: tag, -,
first angle, step, last angle, temperature, -, -.

read() gives a Pattern in single precision, as korvan holds it, with the
variance of every point as korvan takes it
(DAT: sigma squared, 1 where sigma <= 0; DUO: the count, 1 for 0; NEU: the
count over the counter number).  write() writes a DAT file as korvan-import
does.

Normalised counts (values that are not whole numbers, with no standard
deviations of their own) are weighted by sqrt(count) like raw counts; see
weights() for why, and for the scale a user may give instead.
"""

import math
import re

from . import atomic
from .errors import InputError
from .inp import logical_lines, split_physical
from .layout import single

TAGS = ("DAT", "dat", "DUO", "duo", "NEU", "neu")
ROOM_TEMPERATURE = 295.0
TITLE_LENGTH = 70


class Pattern:
    """A measured pattern: angles, counts, standard deviations (None where
    the format has none), backgrounds (DAT only) and korvan's variances."""

    def __init__(self, x, y, sigma=None, background=None, title=None, step=0.0, temperature=ROOM_TEMPERATURE,
                 tag="DAT", variance=None):
        self.x = list(x)
        self.y = list(y)
        self.sigma = None if sigma is None else list(sigma)
        self.background = None if background is None else list(background)
        self.titles = [] if title is None else ([title] if isinstance(title, str) else list(title))
        self.step = step
        self.temperature = temperature
        self.tag = tag
        self.variance = variance if variance is not None else self._variance()
        self.lines = []             # the line of the file each point stands on (as read)
        self.unread = None          # the line of a last DAT record of fewer than four numbers

    def _variance(self):
        if self.sigma is None:
            return [y if y != 0 else 1.0 for y in self.y]
        return [s * s if s > 0 else 1.0 for s in self.sigma]

    @property
    def title(self):
        return self.titles[-1] if self.titles else ""

    def __len__(self):
        return len(self.x)


def _number(tok):
    try:
        v = float(tok.replace("D", "E").replace("d", "e"))
    except ValueError:
        return None
    return v


def _fortran_f(field):
    """A number of an Fw.0 field: blanks ignored, all blank reads 0."""
    t = field.replace(" ", "")
    if not t:
        return 0.0
    v = _number(t)
    if v is None or not math.isfinite(v):
        raise ValueError(field)
    return v


def read(path, thmin=0.0, thmax=0.0):
    """The pattern of a DAT, DUO or NEU file, with korvan's range selection
    (on when THMAX > 0; both ends kept): every point of the range, however
    many (how many a run holds is korvan's to say, by its LIM line)."""
    text = atomic.read_bytes(path, "data file").decode("latin-1")
    physical = split_physical(text)
    lines = logical_lines(physical)
    titles = []
    header = None
    for ln in lines:
        fields = [t for t in re.split(r"[ ,]+", ln.text.strip(" ,")) if t]
        if not fields or fields[0][:3] not in TAGS:
            # Each title line is the physical line as it stands.
            titles.append(physical[ln.first - 1][0][:TITLE_LENGTH].rstrip())
            continue
        if len(fields) < 8:
            continue
        header = ln, fields
        break
    if header is None:
        raise InputError(f"{path}: the data file is empty: no header line (DAT, DUO or NEU and seven numbers)")
    ln, fields = header
    vals = [_number(t) for t in fields[:8]]
    for j, name in ((2, "first angle"), (3, "step"), (4, "last angle"), (5, "temperature")):
        if vals[j] is None or not math.isfinite(vals[j]):
            raise InputError(f"{path}, line {ln.first}: the {name} of the header line is not a number")
    tag = fields[0][:3].upper()
    first, step, last, temp = vals[2], vals[3], vals[4], vals[5]
    rest = physical[ln.last:]
    select = thmax > 0
    thmin, thmax = single(thmin), single(thmax)

    def keep(angle):
        """0 take, 1 skip, 2 end."""
        if not select:
            return 0
        if angle < thmin:
            return 1
        return 2 if angle > thmax else 0

    x, y, sig, bg, var = [], [], [], [], []
    where = []          # the line of each point
    unread = None       # the line of a last record of fewer than four numbers
    if tag == "DAT":
        n = 0
        while n < len(rest):
            # A record is read from a new line; it goes on over the next
            # lines until it has four numbers, and the rest of its last line
            # is not read.
            start = n
            toks = []
            while len(toks) < 4 and n < len(rest):
                toks += [t for t in re.split(r"[ ,\t]+", rest[n][0].strip(" ,\t")) if t]
                n += 1
            if len(toks) < 4:
                if toks:
                    unread = ln.last + start + 1
                break
            rec = [_number(t) for t in toks[:4]]
            if any(v is None or not math.isfinite(v) for v in rec):
                raise InputError(f"{path}, line {ln.last + start + 1}: a record is not four numbers")
            rec = [single(v) for v in rec]
            k = keep(rec[0])
            if k == 2:
                break
            if k == 1:
                continue
            x.append(rec[0])
            y.append(rec[1])
            sig.append(rec[2])
            bg.append(rec[3])
            var.append(single(rec[2] * rec[2]) if rec[2] > 0 else 1.0)
            where.append(ln.last + start + 1)
        p = Pattern(x, y, sig, bg, titles, step, temp, "DAT", var)
    else:
        if not step or not math.isfinite((last - first) / step):
            raise InputError(f"{path}, line {ln.first}: the step of the header line is 0")
        nval = int(math.floor(abs((last - first) / step) + 0.5)) * (1 if (last - first) / step >= 0 else -1) + 1
        per, width = (8, 8) if tag == "DUO" else (10, 8)
        nlines = nval // per + (1 if nval % per else 0)
        if len(rest) < nlines:
            raise InputError(f"{path}: the data file ends before its {nval} values")
        count = 0
        done = False
        for n in range(nlines):
            content = rest[n][0]
            for j in range(per if n < nval // per else nval % per):
                field = content[j * width:(j + 1) * width].ljust(width)
                try:
                    if tag == "DUO":
                        c, v = 0, _fortran_f(field[:7])
                    else:
                        c, v = int(_fortran_f(field[:2])), _fortran_f(field[2:8])
                except ValueError:
                    raise InputError(f"{path}, line {ln.last + n + 1}: value {j + 1} is not a number") from None
                angle = single(count * step + first)
                v = single(v)
                count += 1
                k = keep(angle)
                if k == 2:
                    done = True
                    break
                if k == 1:
                    continue
                x.append(angle)
                y.append(v)
                var.append(1.0 if v == 0 else (v if c == 0 else single(v / c)))
                where.append(ln.last + n + 1)
            if done:
                break
        p = Pattern(x, y, None, None, titles, step, temp, tag, var)
    if not p.x:
        raise InputError(f"{path}: no measured point in the 2-theta range")
    p.lines, p.unread = where, unread
    return p


# ------------------------------------------------------------------ writing

def float_text(v):
    """The shortest fixed-point text that reads back as the same single
    precision value (as korvan-import writes its numbers)."""
    import struct
    f = struct.unpack("<f", struct.pack("<f", v))[0]
    for d in range(0, 60):
        s = f"{f:.{d}f}"
        if struct.unpack("<f", struct.pack("<f", float(s)))[0] == f:
            return s
    return repr(f)


def title_line(wanted):
    """A title korvan reads as a title: one line of at most 70 characters,
    no control characters, not beginning like a format tag, not ending in a
    blank and a backslash."""
    t = "".join(" " if (ord(c) < 32 or ord(c) == 127) else c for c in wanted)
    a = len(t) - len(t.lstrip(" ,"))
    if a < len(t) and t[a:a + 3] in TAGS:
        t = "Pattern " + t[a:]
    t = t[:TITLE_LENGTH].rstrip(" \\")
    return t or "Pattern"


def text(x, y, sigma, title, temperature=ROOM_TEMPERATURE):
    """The DAT file: title, header line, one record per point (background 0)."""
    if not x:
        raise ValueError("a pattern without points")
    step = (x[-1] - x[0]) / (len(x) - 1) if len(x) > 1 else 0.0
    out = [title_line(title),
           f"DAT 0 {float_text(x[0])} {float_text(step)} {float_text(x[-1])} {float_text(temperature)} 0 0"]
    for a, b, s in zip(x, y, sigma):
        out.append(f"{float_text(a):>11} {float_text(b):>13} {float_text(s):>13} 0")
    return "\n".join(out) + "\n"


def write(path, x, y, sigma, title, temperature=ROOM_TEMPERATURE):
    atomic.write_all([(path, text(x, y, sigma, title, temperature))], prefix=".korvan-dat-")


# ----------------------------------------------------- normalised counts

def counting_sigma(count):
    """The standard deviation of a raw count: sqrt(|count|), 1 for 0."""
    return 1.0 if count == 0 else math.sqrt(abs(count))


def is_normalised(y):
    """True when some value is not a whole number: the counts were scaled
    (normalised to a monitor, summed over detectors, rebinned)."""
    return any(v != math.floor(v) for v in y if math.isfinite(v))


# Median of chi-square with one degree of freedom.
CHI2_1_MEDIAN = 0.45493642311957283
# The running median that tells the background from the peaks: 15 points
# either side; a point more than 3 standard deviations above it is a peak
# point, and so are the 5 points either side of one.
RUN_HALF = 15
PEAK_SIGMAS = 3.0
PEAK_MARGIN = 5
MIN_POINTS = 20


def _median(v):
    v = sorted(v)
    n = len(v)
    return v[n // 2] if n % 2 else 0.5 * (v[n // 2 - 1] + v[n // 2])


def _scatter_estimate(y, use):
    r = []
    for i in range(1, len(y) - 1):
        if use[i] and y[i] > 0 and y[i - 1] > 0 and y[i + 1] > 0:
            d2 = y[i - 1] - 2.0 * y[i] + y[i + 1]
            r.append(d2 * d2 / (6.0 * y[i]))
    if len(r) < MIN_POINTS:
        return None
    med = _median(r)
    return CHI2_1_MEDIAN / med if med > 0 else None


def counts_per_unit(y):
    """An estimate of how many counted events one unit of Y stands for,
    from the scatter of neighbouring points: for Poisson counts scaled by
    1/K the second difference y[i-1] - 2 y[i] + y[i+1] of a smooth stretch
    has the variance 6 y[i] / K, so the median of its square over 6 y[i] is
    CHI2_1_MEDIAN / K.  A first estimate from all points finds the peaks
    (points more than 3 standard deviations above the running median of 31
    points, with 5 points either side); the estimate is then made again
    from the background alone.  None with fewer than 20 usable points."""
    n = len(y)
    first = _scatter_estimate(y, [True] * n)
    if first is None:
        return None
    peak = [False] * n
    for i in range(n):
        base = _median(y[max(0, i - RUN_HALF):i + RUN_HALF + 1])
        if base > 0 and y[i] - base > PEAK_SIGMAS * math.sqrt(base / first):
            for j in range(max(0, i - PEAK_MARGIN), min(n, i + PEAK_MARGIN + 1)):
                peak[j] = True
    second = _scatter_estimate(y, [not p for p in peak])
    return second if second is not None else first


class Weights:
    """The standard deviations chosen for a pattern and why.

    normalised: the values are not whole numbers and the file has no
    standard deviations; scale: the counted events per unit used (1 for raw
    counts, or as given); estimate: counts_per_unit() of the data (None for
    raw counts); sigma: the standard deviations; warning: the text to show
    (None when there is nothing to say)."""

    def __init__(self, normalised, scale, estimate, sigma, warning):
        self.normalised = normalised
        self.scale = scale
        self.estimate = estimate
        self.sigma = sigma
        self.warning = warning


def scaled_sigma(count, scale):
    """The standard deviation of a value that stands for count x scale
    counted events: sqrt(count x scale) / scale (1 / scale for 0)."""
    return counting_sigma(count * scale) / scale


def weights(y, own_sigma=None, scale=None, name="the pattern"):
    """The standard deviations of the values Y, as korvan-import and
    korvan-new write them.

    With standard deviations of the file's own (OWN_SIGMA) they are kept.
    Raw counts get sqrt(count) (1 for 0).  Normalised counts (not whole
    numbers, no standard deviations) also get sqrt(value) unless SCALE is
    given: when the counts were scaled by one factor, sqrt(value) is in
    proportion to the true standard deviation, so every weight is off by
    the same factor and the refined values are the same; only Rexp, Gof and
    the standard deviations of the fit are on a wrong scale.  Unit weights
    would instead change the fit (strong peaks would count as much as the
    weak ones relative to their noise).  SCALE K (counted events per unit
    of the file) gives sqrt(value / K), right in scale as well; "auto" takes
    the estimate of counts_per_unit().  The warning names the estimate."""
    if own_sigma is not None:
        return Weights(False, 1.0, None, list(own_sigma), None)
    normalised = is_normalised(y)
    estimate = counts_per_unit(y) if normalised or scale == "auto" else None
    if scale == "auto":
        if estimate is None:
            raise ValueError(f"{name}: too few points with counts above 0 to estimate the counts per unit")
        scale = estimate
    if scale is not None:
        if not (isinstance(scale, (int, float)) and math.isfinite(scale) and scale > 0):
            raise ValueError(f"the counts per unit must be a number above 0, not {scale!r}")
        return Weights(normalised, float(scale), estimate, [scaled_sigma(v, scale) for v in y], None)
    sigma = [counting_sigma(v) for v in y]
    warning = None
    if normalised:
        warning = normalised_warning(name, estimate)
    return Weights(normalised, 1.0, estimate, sigma, warning)


def normalised_warning(name, estimate):
    """The warning about normalised counts (the same words as korvan-import)."""
    text = (f"{name}: the counts are not whole numbers (normalised?) and there are no standard deviations:"
            " they are taken as sqrt(count), in proportion to the right ones when the counts were scaled"
            " by one factor, so the refined values are right but Rexp, Gof and the standard deviations"
            " of the fit are on an unknown scale")
    if estimate is not None:
        text += (f"; the scatter of neighbouring points suggests about {estimate:.3g} counted events per"
                 f" unit (--counts-per-unit {estimate:.3g}, or auto, gives sqrt(count/K))")
    return text

"""Number fields as korvan writes them (single precision, Fortran layouts).

fmt_f(v, w, d) is the Fw.d field: the exact single-precision value rounded
half away from zero, no digit before the point below 1 (.0736, -.5000); a
value too large for the field takes the exponent form of the same width,
Ew.(w-6) (-.2300000E+03 in F13.4), so that the columns are kept.  fmt_i(v, w)
is Iw; a number that does not fit is written as asterisks, as korvan does.
"""

import decimal
import math
import struct

_CTX = decimal.Context(prec=200, rounding=decimal.ROUND_HALF_UP)


def single(v):
    """V rounded to single precision (infinite beyond its range)."""
    try:
        return struct.unpack("<f", struct.pack("<f", v))[0]
    except OverflowError:
        return math.copysign(math.inf, v)


def _stars(w):
    return "*" * max(w, 0)


def _fit(s, w):
    return _stars(w) if len(s) > w else s.rjust(w)


def fmt_i(v, w):
    return _fit(str(int(v)), w)


def _negative(v):
    return v < 0


def fixed_text(v, d):
    """|v| rounded to D decimals, without a digit before the point below 1."""
    x = decimal.Decimal(single(v)).copy_abs()
    r = x.quantize(decimal.Decimal(1).scaleb(-d), context=_CTX)
    whole = int(r)
    frac = (r - whole).scaleb(d, context=_CTX)
    s = "-" if _negative(single(v)) else ""
    s += (str(whole) if whole else "") + "." + (str(int(frac)).rjust(d, "0") if d > 0 else "")
    return s


def exp_text(v, d):
    """.DDDDE+XX with D digits."""
    x = decimal.Decimal(single(v)).copy_abs()
    if x == 0:
        e = 0
        digits = "0" * d
    else:
        e = x.adjusted() + 1
        q = x.quantize(decimal.Decimal(1).scaleb(e - d), context=_CTX)
        if q >= decimal.Decimal(1).scaleb(e):
            e += 1
            q = x.quantize(decimal.Decimal(1).scaleb(e - d), context=_CTX)
        digits = str(int(q.scaleb(d - e, context=_CTX))).rjust(d, "0")
    s = ("-" if _negative(single(v)) else "") + "." + digits
    ae = abs(e)
    s += ("%c%03d" % ("-" if e < 0 else "+", ae)) if ae >= 100 else ("E%c%02d" % ("-" if e < 0 else "+", ae))
    return s


def fmt_e(v, w, d):
    v = single(v)
    if not math.isfinite(v):
        return _stars(w)
    return _fit(exp_text(v, d), w)


def fmt_f(v, w, d):
    v = single(v)
    if not math.isfinite(v):
        return _stars(w)
    s = _fit(fixed_text(v, d), w)
    if w >= 7 and "*" in s:
        s = fmt_e(v, w, w - 6)
    return s

"""Intensity files: one per phase, read at the start of a run and rewritten
at its end.

Line 1 is a heading (its text is not read); then one record per reflection,
free format: No., component, h, k, l, [satellite order m,] multiplicity,
2-theta, Lorentz-polarisation factor, intensity, standard deviation, code
(1 refined, 0 not).  A record of a modulated phase has 12 numbers, of
another phase 11.  write() writes korvan's own layout.
"""

from . import atomic
from .errors import InputError, field_number, read_text_lines
from .layout import fmt_f, fmt_i

HEAD_PLAIN = " No. Co.     h   k   l  Mult   2-Theta     Lopo     Intensity      sigma   R"
HEAD_MODULATED = " No. Co.     h   k   l   n  Mult   2-Theta     Lopo     Intensity      sigma   R"


class Record:
    """One reflection of an intensity file."""

    __slots__ = ("line", "number", "iq", "h", "k", "l", "m", "mult", "tth", "lp", "intensity", "sigma", "code")

    def __init__(self, iq, h, k, l, mult, tth, lp, intensity, sigma=0.0, code=1, m=0, number=0, line=0):
        self.line = line
        self.number = number
        self.iq = iq
        self.h, self.k, self.l, self.m = h, k, l, m
        self.mult = mult
        self.tth = tth
        self.lp = lp
        self.intensity = intensity
        self.sigma = sigma
        self.code = code

    @property
    def hklm(self):
        return (self.h, self.k, self.l, self.m)

    def __repr__(self):
        return (f"Record(iq={self.iq}, hklm={self.hklm}, mult={self.mult}, tth={self.tth}, lp={self.lp},"
                f" intensity={self.intensity}, sigma={self.sigma}, code={self.code})")


def read(path, modulated=None):
    """The records of an intensity file.  MODULATED (True, False) says how
    many numbers a record must hold; None takes it from the first record."""
    lines = read_text_lines(path)
    if not lines:
        raise InputError(f"{path}: the intensity file is empty")
    recs = []
    for i, line in enumerate(lines[1:], start=2):
        if not line.strip():
            continue
        t = line.split()
        if modulated is None:
            modulated = len(t) == 12
        want = 12 if modulated else 11
        if len(t) != want:
            kind = "a modulated" if modulated else "an ordinary"
            raise InputError(f"{path}, line {i}: a record holds {len(t)} numbers; a record of {kind}"
                             f" phase holds {want}")
        v = [field_number(tok, path, i) for tok in t]
        ints = [1, 2, 3, 4, 5] + ([6] if modulated else [])
        if any(v[j] != int(v[j]) for j in ints):
            raise InputError(f"{path}, line {i}: an index, component or multiplicity is not a whole number")
        off = 1 if modulated else 0
        rec = Record(iq=int(v[1]), h=int(v[2]), k=int(v[3]), l=int(v[4]), m=int(v[5]) if modulated else 0,
                     mult=int(v[5 + off]), tth=v[6 + off], lp=v[7 + off], intensity=v[8 + off],
                     sigma=v[9 + off], code=v[10 + off], number=v[0], line=i)
        if rec.mult <= 0:
            raise InputError(f"{path}, line {i}: the multiplicity {rec.mult} is not positive")
        if rec.sigma < 0:
            raise InputError(f"{path}, line {i}: the standard deviation {rec.sigma} is negative")
        recs.append(rec)
    return recs


def text(records, modulated):
    """The file as korvan writes it: the heading and the records numbered
    from 1 in the order given."""
    out = [HEAD_MODULATED if modulated else HEAD_PLAIN]
    for n, r in enumerate(records, start=1):
        s = fmt_i(n, 4) + fmt_i(r.iq, 4) + "  " + fmt_i(r.h, 4) + fmt_i(r.k, 4) + fmt_i(r.l, 4)
        if modulated:
            s += fmt_i(r.m, 4)
        s += (fmt_i(r.mult, 6) + fmt_f(r.tth, 10, 4) + fmt_f(r.lp, 10, 4) + fmt_f(r.intensity, 13, 4)
              + fmt_f(r.sigma, 12, 4) + fmt_i(int(r.code), 3))
        out.append(s)
    return "\n".join(out) + "\n"


def write(path, records, modulated):
    """Writes the intensity file whole or not at all."""
    atomic.write_all([(path, text(records, modulated))], prefix=".korvan-int-")

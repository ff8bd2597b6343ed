"""The hkl file of a run: the reflections of all phases in 2-theta order.

Line 1 is the run title, line 2 the heading (with a column n when a phase is
modulated), then one line per reflection in fixed columns: 2X, 3I4 (number,
phase, component), 3F12.4 (2-theta, Lorentz-polarisation factor, FWHM), 4X,
3I4 or 4I4 (h, k, l and the satellite order), I8 (multiplicity).
"""

import collections

from . import atomic
from .errors import InputError, field_number, read_text_lines
from .layout import fmt_f, fmt_i

# The first seven fields in the order korvan-plot has always used.
Reflection = collections.namedtuple("Reflection", "phase component tth h k l m number lp fwhm mult")

HEAD_PLAIN = "   No. Ph. Co.     2-Theta       Lopo        Fwhm        h   k   l    Mult"
HEAD_MODULATED = "   No. Ph. Co.     2-Theta       Lopo        Fwhm        h   k   l   n    Mult"


def read(path):
    """(modulated, [Reflection]) of an hkl file; wide indices may fill their
    field, the columns still tell them apart."""
    lines = read_text_lines(path)
    if len(lines) < 2:
        raise InputError(f"{path}, line {len(lines) + 1}: not a korvan hkl file: no heading line")
    head = lines[1].split()
    if head[:4] != ["No.", "Ph.", "Co.", "2-Theta"]:
        raise InputError(f"{path}, line 2: not a korvan hkl file: the heading line does not begin"
                         " with No. Ph. Co. 2-Theta")
    modulated = "n" in head
    nidx = 4 if modulated else 3
    width = 54 + 4 * nidx + 8
    names = ("number", "phase", "component", "2-theta", "Lorentz-polarisation factor", "FWHM")
    refl = []
    for i, line in enumerate(lines[2:], start=3):
        line = line.rstrip("\r")
        if not line.strip():
            continue
        if len(line.rstrip()) > width or len(line.rstrip()) < width - 7:
            raise InputError(f"{path}, line {i}: a reflection line is {len(line.rstrip())} characters long;"
                             f" the heading announces lines of {width}")
        line = line.ljust(width)
        cols = [(2, 6), (6, 10), (10, 14), (14, 26), (26, 38), (38, 50)]
        cols += [(54 + 4 * j, 58 + 4 * j) for j in range(nidx)] + [(54 + 4 * nidx, width)]
        what = list(names) + ["h", "k", "l", "satellite order"][:nidx] + ["multiplicity"]
        v = [field_number(line[a:b], path, i, w) for (a, b), w in zip(cols, what)]
        for j, w in enumerate(what):
            if j not in (3, 4, 5) and v[j] != int(v[j]):
                raise InputError(f"{path}, line {i}: the {w} is not a whole number"
                                 f" ({line[cols[j][0]:cols[j][1]].strip()})")
        if int(v[1]) < 1:
            raise InputError(f"{path}, line {i}: the phase number {int(v[1])} is not positive")
        m = int(v[9]) if modulated else 0
        refl.append(Reflection(int(v[1]), int(v[2]), v[3], int(v[6]), int(v[7]), int(v[8]), m,
                               int(v[0]), v[4], v[5], int(v[-1])))
    return modulated, refl


def read_reflections(path):
    """The reflections of an hkl file."""
    return read(path)[1]


def text(title, reflections, modulated):
    """The file as korvan writes it, numbered from 1 in the order given."""
    out = [title[:70].ljust(70), HEAD_MODULATED if modulated else HEAD_PLAIN]
    for n, r in enumerate(reflections, start=1):
        s = ("  " + fmt_i(n, 4) + fmt_i(r.phase, 4) + fmt_i(r.component, 4) + fmt_f(r.tth, 12, 4)
             + fmt_f(r.lp, 12, 4) + fmt_f(r.fwhm, 12, 4) + "    " + fmt_i(r.h, 4) + fmt_i(r.k, 4) + fmt_i(r.l, 4))
        if modulated:
            s += fmt_i(r.m, 4)
        out.append(s + fmt_i(r.mult, 8))
    return "\n".join(out) + "\n"


def write(path, title, reflections, modulated):
    atomic.write_all([(path, text(title, reflections, modulated))], prefix=".korvan-hkl-")

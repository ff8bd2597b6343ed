"""The screen listing of a korvan run (what korvan prints, kept in a file).

    lst = Listing.read("run1.lst")
    lst.cycles, lst.completed, lst.stop           # cycles done, ran to its end, the stop's message
    lst.r["Rwp"], lst.r["Gof"]                    # agreement factors of the last cycle
    ph = lst.phases[0]                            # phase 1: name, params, bragg_r, volume
    ph.params["a"].value, ph.params["a"].esd      # the refined cell from the final listing
    lst.refined                                   # [(phase or 0, name)] of the last cycle's table
    lst.globals["zero"]                           # zeropoint, t1, t2, c0..c5, lambda, disp, transp

Values come from the final listing (value, standard deviation, shift of the
last cycle) and from the last cycle's parameter table; where both print a
parameter, the one with more significant digits is kept.  The agreement
factors are those of the last cycle's summary (four decimals).  Names:
zero, t1, t2, c0 .. c5, lambda and (with an SHF line) disp, transp (the
specimen displacement and the transparency) for the global parameters; eta, skew,
excess, M (Pearson VII exponent), asym, U, V, W, q1, q2, q3, a, b, c,
alpha, beta, gamma and, for profile 9, X, Y (the Lorentzian widths of the
TCH line), SL, HL (S/L and H/L of the AXD line) for a phase.
"""

import re

from .errors import InputError, field_number, read_text_lines

STOP_TEXT = "Stop - Program terminated."

# Long names of the cycle table -> names.
TABLE_NAMES = {
    "Zeropoint": "zero", "t1": "t1", "t2": "t2", "Wavelength": "lambda",
    "Displace.": "disp", "Transpar.": "transp",
    "c0": "c0", "c1": "c1", "c2": "c2", "c3": "c3", "c4": "c4", "c5": "c5",
    "Skewness": "skew", "Excess": "excess", "Eta": "eta", "Pearson-M": "M",
    "Asymmetry": "asym", "U": "U", "V": "V", "W": "W", "q1": "q1", "q2": "q2", "q3": "q3",
    "A": "a", "B": "b", "C": "c", "Alpha": "alpha", "Beta": "beta", "Gamma": "gamma",
    "X": "X", "Y": "Y", "S/L": "SL", "H/L": "HL",
}

GLOBAL_ORDER = ("zero", "t1", "t2", "c0", "c1", "c2", "c3", "c4", "c5", "lambda", "disp", "transp")
PHASE_ORDER = ("skew", "excess", "eta", "M", "asym", "U", "V", "W", "q1", "q2", "q3",
               "a", "b", "c", "alpha", "beta", "gamma", "X", "Y", "SL", "HL")
CELL = ("a", "b", "c", "alpha", "beta", "gamma")

# Lines of the final listing: label (after the two leading blanks), name,
# the (skip, width) of its three fields after the label.
_F = lambda w, skip=0: [(skip, w)] * 3  # noqa: E731
PHASE_LINES = [
    ("Skewness = ", "skew", _F(8)),
    ("Excess   = ", "excess", _F(8)),
    ("Eta (Pseudo-Voigt) = ", "eta", _F(8)),
    ("Pearson-M = ", "M", _F(8)),
    ("Asymmetry parameter = ", "asym", _F(9)),
    ("U = ", "U", _F(10)),
    ("V = ", "V", _F(10)),
    ("W = ", "W", _F(10)),
    ("q1 = ", "q1", _F(9)),
    ("q2 = ", "q2", _F(9)),
    ("q3 = ", "q3", _F(9)),
    ("A     = ", "a", _F(11)),
    ("B     = ", "b", _F(11)),
    ("C     = ", "c", _F(11)),
    ("Alpha = ", "alpha", _F(11)),
    ("Beta  = ", "beta", _F(11)),
    ("Gamma = ", "gamma", _F(11)),
    # profile 9: the Lorentzian widths of the TCH line, the axial divergence
    ("X = ", "X", _F(10)),
    ("Y = ", "Y", _F(10)),
    ("S/L = ", "SL", _F(10)),
    ("H/L = ", "HL", _F(10)),
]
GLOBAL_LINES = [
    ("Zeropoint = ", "zero", _F(8)),
    ("Peak-shift parameter t1 = ", "t1", _F(10, 2)),
    ("Peak-shift parameter t2 = ", "t2", _F(10, 2)),
    ("c0 = ", "c0", _F(7)), ("c1 = ", "c1", _F(7)), ("c2 = ", "c2", _F(7)),
    ("c3 = ", "c3", _F(7)), ("c4 = ", "c4", _F(7)), ("c5 = ", "c5", _F(7)),
    ("Wavelength L1 = ", "lambda", _F(10)),
    ("Specimen displacement D = ", "disp", _F(10)),
    ("Transparency T = ", "transp", _F(10)),
]


class Param:
    """One parameter: value, standard deviation, shift of the last cycle,
    and whether the run refined it."""

    __slots__ = ("name", "value", "esd", "shift", "refined", "_digits", "texts")

    def __init__(self, name, value, esd=0.0, shift=0.0, refined=False, digits=0, texts=None):
        self.name = name
        self.value = value
        self.esd = esd
        self.shift = shift
        self.refined = refined
        self._digits = digits
        self.texts = texts          # (value, esd) as the listing prints them, None when not known

    def __repr__(self):
        mark = "" if self.refined else ", fixed"
        return f"Param({self.name} = {self.value:g} +- {self.esd:g}{mark})"


class PhaseListing:
    """One phase of the final listing."""

    def __init__(self, number, name):
        self.number = number
        self.name = name
        self.params = {}        # name -> Param, in listing order
        self.fwhm = []          # (2-theta, FWHM, its standard deviation) at 20, 60, 100 degrees
        self.volume = None
        self.volume_esd = None
        self.bragg_r = None

    def __repr__(self):
        return f"PhaseListing({self.number}, {self.name!r}, {len(self.params)} parameters)"


def significant_digits(token):
    """The number of significant digits a printed number shows."""
    t = token.strip().lstrip("+-")
    t = re.split("[EeDd]", t)[0]
    digits = t.replace(".", "").lstrip("0")
    return len(digits)


def _fields(line, start, layout, path, lineno, what):
    vals, toks = [], []
    pos = start
    for skip, width in layout:
        pos += skip
        tok = line[pos:pos + width]
        pos += width
        if not tok.strip():
            raise InputError(f"{path}, line {lineno}: the {what} has no value in columns {pos - width + 1}-{pos}")
        vals.append(field_number(tok, path, lineno, what))
        toks.append(tok)
    return vals, toks


class Listing:
    """What korvan printed in one run."""

    def __init__(self, lines, path="listing"):
        self.path = path
        self.lines = lines
        self.cycles = 0             # cycles done (the final listing's number, else the cycle headings)
        self.completed = False      # the run went to its end ("Creating a new INPUT file.")
        self.stop = None            # the stop's message when the run stopped
        self.r = {}                 # Rp, Rwp, Rexp, Gof, N-P, Nsig of the last cycle (Res from the listing)
        self.globals = {}           # name -> Param
        self.phases = []            # PhaseListing in order
        self.refined = []           # (phase number or 0, name) of the last cycle's table
        self._parse()

    @classmethod
    def read(cls, path):
        return cls(read_text_lines(path), path)

    # ------------------------------------------------------------- parsing

    def _parse(self):
        lines = self.lines
        path = self.path
        heads = [i for i, ln in enumerate(lines) if ln.startswith("  Fit in cycle") and ln.rstrip().endswith(":")]
        self.cycles = len(heads)
        self.completed = any(ln.strip() == "Creating a new INPUT file." for ln in lines)
        table = {}
        if heads:
            table = self._last_table(heads[-1])
        final = None
        for i, ln in enumerate(lines):
            if ln.startswith("  Cycle number = "):
                final = i
        if final is not None:
            self.cycles = int(field_number(lines[final][17:21], path, final + 1, "cycle number"))
            self._final_listing(final)
        for i, ln in enumerate(lines):
            m = re.match(r"  Derived BRAGG R-Factor for phase\s*(\d+) =(.*)$", ln)
            if m:
                n = int(m.group(1))
                v = field_number(m.group(2), path, i + 1, "Bragg R factor")
                for ph in self.phases:
                    if ph.number == n:
                        ph.bragg_r = v
        # The last cycle's table: which parameters were refined, with more
        # digits than the listing for some of them.
        for (phase, name), (vals, toks) in table.items():
            self.refined.append((phase, name))
            target = self.globals if phase == 0 else self._phase(phase).params
            p = target.get(name)
            digits = significant_digits(toks[0])
            if p is None:
                target[name] = Param(name, vals[0], vals[2], vals[1], True, digits, (toks[0], toks[2]))
            else:
                p.refined = True
                if digits > p._digits:
                    p.value, p.shift, p.esd, p._digits = vals[0], vals[1], vals[2], digits
                    p.texts = (toks[0], toks[2])
        if not self.completed:
            self.stop = self._stop_message()

    def _phase(self, number):
        for ph in self.phases:
            if ph.number == number:
                return ph
        ph = PhaseListing(number, "")
        self.phases.append(ph)
        return ph

    def _last_table(self, head):
        """(phase, name) -> ([value, shift, stdd], tokens) of the cycle table
        after HEAD, and the agreement factors of its summary."""
        lines, path = self.lines, self.path
        out = {}
        i = head + 1
        while i < len(lines) and "phs    parameter     shift     stdd." not in lines[i]:
            i += 1
        i += 1
        while i < len(lines):
            ln = lines[i]
            if not ln.strip() or ln.startswith("  Fit in cycle"):
                break
            long_name = ln[2:12].strip()
            if not long_name.startswith("I(") and long_name in TABLE_NAMES:
                phase_text = ln[22:24].strip()
                phase = int(phase_text) if phase_text.isdigit() else 0
                vals, toks = _fields(ln, 28, [(0, 10)] * 3, path, i + 1, long_name)
                out[(phase, TABLE_NAMES[long_name])] = (vals, toks)
            i += 1
        for j in range(i, len(lines)):
            ln = lines[j]
            if ln.startswith("  Rp    = "):
                self.r["Rp"] = field_number(ln[10:21], path, j + 1, "Rp")
                self.r["Rwp"] = field_number(ln[33:44], path, j + 1, "Rwp")
                self.r["Rexp"] = field_number(ln[56:67], path, j + 1, "Rexp")
            elif ln.startswith("  Gof   = "):
                self.r["Gof"] = field_number(ln[10:21], path, j + 1, "Gof")
                # I5, widened into the blanks after it beyond 99999.
                self.r["N-P"] = int(field_number(ln[33:40], path, j + 1, "N-P"))
                self.r["Nsig"] = field_number(ln[56:67], path, j + 1, "Nsig")
                break
        return out

    def _final_listing(self, start):
        lines, path = self.lines, self.path
        phase = None
        in_globals = False
        for i in range(start, len(lines)):
            ln = lines[i]
            lineno = i + 1
            m = re.match(r"  Phase\s*(\d+): (.*)$", ln)
            if m:
                phase = self._phase(int(m.group(1)))
                phase.name = m.group(2).strip()
                continue
            if ln.startswith("  Global parameters:"):
                in_globals, phase = True, None
                continue
            if ln.startswith("  R-Factors:"):
                in_globals = False
                continue
            if ln.startswith("  Res = "):
                self.r["Res"] = field_number(ln[8:18], path, lineno, "Res")
                continue
            if ln.startswith("  Creating a new INPUT file.") or ln.startswith("  Writing on file"):
                break
            if phase is not None:
                if ln.startswith("  Cell volume = "):
                    (v, e), _ = _fields(ln, 16, [(0, 11)] * 2, path, lineno, "cell volume")
                    phase.volume, phase.volume_esd = v, e
                    continue
                for label, name, layout in PHASE_LINES:
                    if ln.startswith("  " + label):
                        vals, toks = _fields(ln, 2 + len(label), layout, path, lineno, name)
                        phase.params[name] = Param(name, vals[0], vals[1], vals[2], False, significant_digits(toks[0]),
                                                   (toks[0], toks[1]))
                        if name in ("U", "V", "W"):
                            tail = ln[2 + len(label) + 30:]
                            (t, f, s), _ = _fields(tail, 8, [(0, 6), (2, 9), (1, 9)], path, lineno, "FWHM")
                            phase.fwhm.append((t, f, s))
                        break
            elif in_globals:
                for label, name, layout in GLOBAL_LINES:
                    if ln.startswith("  " + label):
                        vals, toks = _fields(ln, 2 + len(label), layout, path, lineno, name)
                        self.globals[name] = Param(name, vals[0], vals[1], vals[2], False, significant_digits(toks[0]),
                                                   (toks[0], toks[1]))
                        break

    def _stop_message(self):
        """The message the run stopped with: its last line that is not the
        plain stop's text, or that text alone."""
        texts = [ln.strip() for ln in self.lines if ln.strip()]
        if not texts:
            return "no output"
        for t in reversed(texts):
            if t != STOP_TEXT:
                return t
        return STOP_TEXT

    # ------------------------------------------------------------- access

    def refined_params(self):
        """(column name, Param, order key) of every refined parameter,
        global ones first, then phase by phase, each in the order of the
        cycle table (a phase's column names begin with its PHS name, or its
        number when it has none)."""
        out = []
        for i, name in enumerate(GLOBAL_ORDER):
            p = self.globals.get(name)
            if p is not None and p.refined:
                out.append((name, p, (0, i)))
        for ph in self.phases:
            for i, name in enumerate(PHASE_ORDER):
                p = ph.params.get(name)
                if p is not None and p.refined:
                    out.append((f"{ph.name or ph.number}.{name}", p, (ph.number, i)))
        return out

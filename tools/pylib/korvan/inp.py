"""The INPUT file of korvan: read into a structure, rewritten line by line.

Reading follows korvan's own reader: physical lines of at most 132 columns
(the rest is ignored), joined into logical lines of at most 500 characters
where a backslash stands in column 1 or after a blank; the keyword is the
first three characters; the keywords are searched for in a fixed order, and
every line that does not begin with the keyword searched for is passed over
(comments may stand anywhere else).  Values are separated by blanks and
commas.

    f = InputFile.read("run1.inp")
    f.glob.lambda1, f.glob.codes          # WVL, GLB line
    f.phases[0].cell, f.phases[0].codes   # MET, PAR line of phase 1
    f.set_codes(["0"] * 10)               # the GLB line
    f.set_codes({3: "1"}, phase=1)        # token 4 of phase 1's PAR line
    f.set_values("HWB", ["0.01", "-0.003", "0.006"], phase=1)
    f.write("run1.inp")                   # whole or not at all

A rewrite changes only the characters of the tokens it replaces (or the
lines it replaces or inserts); every other byte of the file, comments, line
ends and blanks included, stays as it was.  After a rewrite the structure is
read again from the new text: Line objects taken before it are stale.
"""

import math

from . import atomic
from .errors import InputError

PHYS = 132      # columns of a physical line that the reader sees
LOGICAL = 500   # characters of a logical line

# The global switches of the COD line and the fields of the FIT line.
COD_NAMES = ("igeo", "nprof", "ihkl", "lhkl", "isp", "ibac", "ieich", "ifis", "istru")
# Laue class numbers 1 to 15 and the centring letters a PHS line may carry.
CENTRINGS = "PIFABCR"
# The tokens of a PAR line, in order: the parameter each one codes.
PAR_TOKENS = ("shape1", "shape2", "asymmetry", "U", "V", "W", "q1", "q2", "q3",
              "a*", "b*", "c*", "alpha*", "beta*", "gamma*", "intensities")
GLB_TOKENS = ("zeropoint", "t1", "t2", "c0", "c1", "c2", "c3", "c4", "c5", "wavelength")


def _separator(c):
    return c == " " or c == ","


def rounded(v):
    """A whole number from a value: the nearest, halves away from zero."""
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def value_of(token):
    """The number a value token stands for (exponents with E or D), or None
    when it is not a finite number."""
    t = token[:15].replace("D", "E").replace("d", "e")
    try:
        v = float(t)
    except ValueError:
        return None
    return v if math.isfinite(v) else None


class Line:
    """One logical line: its first and last physical line numbers (from 1),
    its text, and where each of its characters stands in the file."""

    __slots__ = ("first", "last", "text", "_where")

    def __init__(self, first, last, text, where):
        self.first = first
        self.last = last
        self.text = text
        self._where = where

    @property
    def key(self):
        return self.text[:3]

    def rest(self):
        """The text after the first ">" (None without one)."""
        i = self.text.find(">")
        return None if i < 0 else self.text[i + 1:]

    def token_spans(self):
        """(start, end) in the logical text of every value after ">"."""
        i = self.text.find(">")
        if i < 0:
            return []
        spans = []
        n = len(self.text)
        j = i + 1
        while j < n:
            while j < n and _separator(self.text[j]):
                j += 1
            if j >= n:
                break
            k = j
            while k < n and not _separator(self.text[k]):
                k += 1
            spans.append((j, k))
            j = k
        return spans

    def tokens(self):
        """The values after ">" as texts."""
        return [self.text[a:b] for a, b in self.token_spans()]

    def numbers(self):
        """The values after ">" as numbers (None where one is no number)."""
        return [value_of(t) for t in self.tokens()]

    def __repr__(self):
        return f"Line({self.first}, {self.text!r})"


def split_physical(text):
    """(content, line end) of every physical line of TEXT; the last line end
    may be empty."""
    out = []
    pos = 0
    n = len(text)
    while pos < n:
        e = text.find("\n", pos)
        if e < 0:
            out.append((text[pos:], ""))
            break
        if e > pos and text[e - 1] == "\r":
            out.append((text[pos:e - 1], "\r\n"))
        else:
            out.append((text[pos:e], "\n"))
        pos = e + 1
    return out


class _Columns:
    """Where each character of a logical line that is one physical line N
    (without continuation) stands: (N, column), as the list the general case
    builds, without building it."""

    __slots__ = ("n", "count")

    def __init__(self, n, count):
        self.n = n
        self.count = count

    def __len__(self):
        return self.count

    def __getitem__(self, i):
        if i < 0:
            i += self.count
        if not 0 <= i < self.count:
            raise IndexError(i)
        return (self.n, i)


def logical_lines(physical):
    """The logical lines of the physical lines (content, end) as korvan joins
    them."""
    out = []
    cur, where, start = [], [], None
    for n, (content, _end) in enumerate(physical):
        line = content[:PHYS]
        if start is None and "\\" not in line:
            # (the common line: one physical line, no continuation)
            text = line[:LOGICAL]
            out.append(Line(n + 1, n + 1, text, _Columns(n, len(text))))
            continue
        if start is None:
            start = n
        continued = False
        for col, ch in enumerate(line):
            if ch == "\\" and (col == 0 or line[col - 1] == " "):
                continued = True
                break
            if len(cur) < LOGICAL:
                cur.append(ch)
                where.append((n, col))
        if continued:
            continue
        out.append(Line(start + 1, n + 1, "".join(cur), where))
        cur, where, start = [], [], None
    if start is not None:
        # A continuation on the last line: korvan meets the end of the file.
        pass
    return out


class Global:
    """The global section: the values of its lines and the lines themselves
    (`lines` by keyword; `exc_lines` the EXC lines in order).  Whole-number
    switches are rounded as korvan rounds them; a value that is not a number
    is None."""

    def __init__(self):
        self.lines = {}
        self.exc_lines = []
        self.title = ""
        self.cod = {}
        self.mcycle = None
        self.eps = None
        self.relax = []
        self.dat = ""
        self.bac_file = None        # the BAC line's file name when IBAC is not 0
        self.excluded = []          # (from, to) of every EXC line
        self.background = None      # c0 to c5 of the BAC line when IBAC is 0
        self.scl = None
        self.lambda1 = self.lambda2 = self.ratio2 = None
        self.thmin = self.thmax = None
        self.zero = self.t1 = self.t2 = None
        self.cor = []
        self.codes = []             # the ten GLB tokens
        self.dmp = None             # the damping factor of a DMP line, if any
        # The SHF line, if any: the specimen displacement D and the
        # transparency T (degrees 2-theta) and their two codes.
        self.disp = self.transp = None
        self.shf_codes = []

    @property
    def named(self):
        """The files the global section names (data, background, scale)."""
        out = [self.dat]
        if self.bac_file is not None:
            out.append(self.bac_file)
        if self.scl is not None:
            out.append(self.scl)
        return out

    def __getattr__(self, name):
        if name in COD_NAMES:
            return self.__dict__.get("cod", {}).get(name)
        raise AttributeError(name)


class Phase:
    """One phase block: PHS values, SPG, INT, MET, WAV, PRO, HWB and the PAR
    codes, with the lines by keyword in `lines`."""

    def __init__(self, number):
        self.number = number        # 1, 2, 3
        self.lines = {}
        self.name = ""
        self.centring = "P"
        self.laue = None
        self.imo = 0
        self.iord = 0
        self.defint = None
        self.spg = ""
        self.intfile = ""          # the INT line: the intensity file
        self.cell = []
        self.q = None
        self.pro = []
        self.uvw = []
        self.codes = []             # the 16 PAR tokens
        self.xy = None              # profile 9: the TCH line's X, Y (None: no line)
        self.axd = None             # profile 9: the AXD line's S/L, H/L (None: no line)

    @property
    def modulated(self):
        return self.imo == 1

    @property
    def line(self):
        """The number of the PHS line."""
        return self.lines["PHS"].first


class _Cursor:
    """Keyword lines taken in a fixed order; other lines are passed over."""

    def __init__(self, path, lines):
        self.path = path
        self.lines = lines
        self.pos = 0

    def find(self, key, end=None):
        while self.pos < len(self.lines):
            ln = self.lines[self.pos]
            if end and ln.key == end:
                return None
            self.pos += 1
            if ln.key == key:
                if ln.rest() is None:
                    raise InputError(f"{self.path}, line {ln.first}: the {key} line has no \">\"")
                return ln
        return None

    def text(self, key, end=None, required=True):
        ln = self.find(key, end)
        if ln is None:
            if required:
                raise InputError(f"{self.path}: the line \"{key}> ...\" is missing")
            return None, None
        return ln, ln.rest().lstrip(" ,").rstrip()

    def values(self, key, count, end=None, required=True):
        ln = self.find(key, end)
        if ln is None:
            if required:
                raise InputError(f"{self.path}: the line \"{key}> ...\" is missing")
            return None, None
        toks = ln.tokens()
        if len(toks) < count:
            raise InputError(f"{self.path}, line {ln.first}: the {key} line holds {len(toks)} values, not {count}")
        return ln, [(t, value_of(t)) for t in toks[:count]]


def _need(path, ln, key, tv):
    t, v = tv
    if v is None:
        raise InputError(f"{path}, line {ln.first}: {key} value {t!r} is not a number")
    return v


def _soft(tv):
    return tv[1]


def _soft_whole(tv):
    return None if tv[1] is None else rounded(tv[1])


def parse(path, physical):
    """(Global, [Phase]) of the physical lines; raises InputError for what
    korvan would stop at in the lines read (a missing line, too few values,
    a line without ">", a number that is none where it matters, a bad
    centring letter or Laue class)."""
    lines = logical_lines(physical)
    rd = _Cursor(path, lines)
    g = Global()
    ln, text = rd.text("TIT")
    g.lines["TIT"] = ln
    g.title = text[:70].rstrip()
    ln, cod = rd.values("COD", 9)
    g.lines["COD"] = ln
    g.cod = {name: _soft_whole(tv) for name, tv in zip(COD_NAMES, cod)}
    g.cod["ibac"] = rounded(_need(path, ln, "COD", cod[5]))
    g.cod["ieich"] = rounded(_need(path, ln, "COD", cod[6]))
    ln, fit = rd.values("FIT", 10)
    g.lines["FIT"] = ln
    g.mcycle = _soft_whole(fit[0])
    g.eps = _soft(fit[1])
    g.relax = [_soft(tv) for tv in fit[2:]]
    ln, text = rd.text("DAT")
    g.lines["DAT"] = ln
    g.dat = text[:80].strip()
    if g.cod["ibac"] != 0:
        ln, text = rd.text("BAC")
        g.lines["BAC"] = ln
        g.bac_file = text[:80].strip()
    else:
        while True:
            ln, exc = rd.values("EXC", 2, end="BAC", required=False)
            if ln is None:
                break
            g.exc_lines.append(ln)
            g.excluded.append((_soft(exc[0]), _soft(exc[1])))
        ln, bac = rd.values("BAC", 6)
        g.lines["BAC"] = ln
        g.background = [_soft(tv) for tv in bac]
    if g.cod["ieich"] == 1:
        ln, text = rd.text("SCL")
        g.lines["SCL"] = ln
        g.scl = text[:80].strip()
    ln, wvl = rd.values("WVL", 3)
    g.lines["WVL"] = ln
    g.lambda1, g.lambda2, g.ratio2 = (_need(path, ln, "WVL", v) for v in wvl)
    ln, the = rd.values("THE", 5)
    g.lines["THE"] = ln
    g.thmin, g.thmax, g.zero, g.t1, g.t2 = (_soft(tv) for tv in the)
    ln, cor = rd.values("COR", 4)
    g.lines["COR"] = ln
    g.cor = [_soft(tv) for tv in cor]
    ln, glb = rd.values("GLB", 10)
    g.lines["GLB"] = ln
    g.codes = [t for t, _ in glb]
    # The DMP and SHF lines: searched for from the top, up to the first PHS
    # line (korvan refuses a second SHF line and one with bad values).
    for ln in lines:
        if ln.key == "PHS":
            break
        if ln.key == "DMP" and ln.rest() is not None and "DMP" not in g.lines:
            g.lines["DMP"] = ln
            nums = ln.numbers()
            g.dmp = nums[0] if nums else None
        if ln.key == "SHF" and ln.rest() is not None and "SHF" not in g.lines:
            g.lines["SHF"] = ln
            toks = ln.tokens()
            nums = ln.numbers()
            if len(toks) == 4:
                g.disp, g.transp = nums[0], nums[1]
                g.shf_codes = toks[2:4]

    phases = []
    while True:
        ln, v = rd.values("PHS", 6, required=False)
        if ln is None:
            break
        ph = Phase(len(phases) + 1)
        ph.lines["PHS"] = ln
        ph.name = v[0][0][:4]
        ph.centring = v[1][0][:1].upper()
        ph.laue = rounded(_need(path, ln, "PHS", v[2]))
        ph.imo = rounded(_need(path, ln, "PHS", v[3]))
        ph.iord = rounded(_need(path, ln, "PHS", v[4]))
        ph.defint = _soft(v[5])
        if ph.centring not in CENTRINGS:
            raise InputError(f"{path}, line {ln.first}: the extinction rule {v[1][0]!r} is not one of P I F A B C R")
        if not 1 <= ph.laue <= 15:
            raise InputError(f"{path}, line {ln.first}: the Laue class {ph.laue} is not between 1 and 15")
        ln, text = rd.text("SPG", end="INT", required=False)
        if ln is not None:
            ph.lines["SPG"] = ln
        ph.spg = text[:60].strip() if ln is not None else ""
        ln, text = rd.text("INT")
        ph.lines["INT"] = ln
        ph.intfile = text[:80].strip()
        ln, met = rd.values("MET", 6)
        ph.lines["MET"] = ln
        ph.cell = [_need(path, ln, "MET", x) for x in met]
        if ph.imo == 1:
            ln, wav = rd.values("WAV", 3)
            ph.lines["WAV"] = ln
            ph.q = [_need(path, ln, "WAV", x) for x in wav]
        ln, pro = rd.values("PRO", 3)
        ph.lines["PRO"] = ln
        ph.pro = [_soft(tv) for tv in pro]
        ln, hwb = rd.values("HWB", 3)
        ph.lines["HWB"] = ln
        ph.uvw = [_need(path, ln, "HWB", x) for x in hwb]
        ln, par = rd.values("PAR", 16)
        ph.lines["PAR"] = ln
        ph.codes = [t for t, _ in par]
        phases.append(ph)
    if not phases:
        raise InputError(f"{path}: the INPUT file has no phase (no \"PHS> ...\" line)")
    # The TCH and AXD lines of profile 9 stand anywhere in their phase's block.
    cur = None
    for ln in lines:
        if ln.key == "PHS" and ln.rest() is not None:
            cur = phases[min(len(phases), (cur.number if cur else 0) + 1) - 1]
        elif ln.key in ("TCH", "AXD") and cur is not None and ln.key not in cur.lines:
            nums = ln.numbers()
            if len(nums) == 4 and None not in nums[:2]:
                cur.lines[ln.key] = ln
                if ln.key == "TCH":
                    cur.xy = [nums[0], nums[1]]
                else:
                    cur.axd = [nums[0], nums[1]]
    return g, phases


def _text_of(value):
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, int):
        return str(value)
    return repr(float(value))


class InputFile:
    """An INPUT file: its physical lines, kept byte for byte, and what korvan
    reads from them (`glob`, `phases`)."""

    def __init__(self, text, path="INPUT file"):
        self.path = path
        self.physical = split_physical(text)
        self._parse()

    @classmethod
    def read(cls, path):
        data = atomic.read_bytes(path, "INPUT file")
        return cls(data.decode("latin-1"), path)

    def _parse(self):
        self.glob, self.phases = parse(self.path, self.physical)

    # ---------------------------------------------------------------- output

    def text(self):
        return "".join(c + e for c, e in self.physical)

    def write(self, path=None):
        """Writes the file (by default over the one read) whole or not at all;
        a file replaced keeps its permissions."""
        atomic.write_all([(path or self.path, self.text().encode("latin-1"))], prefix=".korvan-inp-",
                         keep_mode=True)

    # ------------------------------------------------------------ look-ups

    def line(self, key, phase=None):
        """The line KEY of the global section, or of phase PHASE (1, 2, 3);
        None when the file has no such line."""
        if phase is None:
            return self.glob.lines.get(key)
        return self.phases[phase - 1].lines.get(key)

    # ------------------------------------------------------------- rewrites

    def set_tokens(self, line, changes):
        """Replaces value tokens of LINE in place: CHANGES maps the index of
        a value (0 = the first after ">") to its new text (a str, or a
        number written in its shortest exact form); a list replaces the
        values from the first on.  Blanks, commas and every other character
        stay."""
        if isinstance(changes, (list, tuple)):
            changes = dict(enumerate(changes))
        spans = line.token_spans()
        edits = []
        for idx, value in changes.items():
            if not 0 <= idx < len(spans):
                raise IndexError(f"line {line.first} ({line.key}) has no value {idx + 1}; it holds {len(spans)}")
            new = _text_of(value)
            if not new or any(_separator(c) or c in "\\\n\r" for c in new):
                raise ValueError(f"{new!r} is not one value")
            a, b = spans[idx]
            n, col = line._where[a]
            _, col_end = line._where[b - 1]
            edits.append((n, col, col_end + 1, new))
        # Right to left within a physical line, so that columns stay valid.
        edits.sort(key=lambda e: (e[0], -e[1]))
        new_phys = list(self.physical)
        for n, a, b, new in edits:
            content, end = new_phys[n]
            changed = content[:a] + new + content[b:]
            if len(changed.rstrip()) > PHYS and len(changed.rstrip()) > len(content.rstrip()):
                raise ValueError(f"{self.path}, line {n + 1}: the line would be longer than {PHYS} columns")
            new_phys[n] = (changed, end)
        self._commit(new_phys)

    def set_values(self, key, values, phase=None):
        """Replaces the values of line KEY (of phase PHASE) from the first on,
        or the given indices (a dict)."""
        ln = self.line(key, phase)
        if ln is None:
            where = f"phase {phase}" if phase else "the global section"
            raise KeyError(f"{self.path}: no {key} line in {where}")
        self.set_tokens(ln, values)

    def set_codes(self, codes, phase=None):
        """The GLB codes (phase None; ten tokens) or the PAR codes of PHASE
        (sixteen tokens): a list of all of them, or a dict index -> code."""
        key = "GLB" if phase is None else "PAR"
        want = 10 if phase is None else 16
        if isinstance(codes, (list, tuple)) and len(codes) != want:
            raise ValueError(f"the {key} line takes {want} codes, not {len(codes)}")
        self.set_values(key, codes, phase)

    def replace_line(self, line, text):
        """Replaces the physical lines of the logical LINE by one line TEXT
        (with LINE's first line end)."""
        self._check_new(text)
        first = line.first - 1
        end = self.physical[line.last - 1][1] or self._default_end()
        new_phys = self.physical[:first] + [(text, end)] + self.physical[line.last:]
        self._commit(new_phys)

    def insert_before(self, line, text):
        """Inserts the physical line TEXT before LINE."""
        self._check_new(text)
        first = line.first - 1
        new_phys = self.physical[:first] + [(text, self._default_end())] + self.physical[first:]
        self._commit(new_phys)

    def insert_after(self, line, text):
        """Inserts the physical line TEXT after LINE (and its continuations)."""
        self._check_new(text)
        new_phys = list(self.physical)
        last = line.last - 1
        if not new_phys[last][1]:
            new_phys[last] = (new_phys[last][0], self._default_end())
        new_phys.insert(last + 1, (text, self._default_end()))
        self._commit(new_phys)

    def remove_line(self, line):
        """Removes the physical lines of the logical LINE."""
        self._commit(self.physical[:line.first - 1] + self.physical[line.last:])

    # -------------------------------------------------------------- helpers

    def _default_end(self):
        for _c, e in self.physical:
            if e:
                return e
        return "\n"

    @staticmethod
    def _check_new(text):
        if "\n" in text or "\r" in text:
            raise ValueError("a line must not hold a line end")
        if len(text.rstrip()) > PHYS:
            raise ValueError(f"a line of {len(text.rstrip())} columns is longer than {PHYS}")

    def _commit(self, new_phys):
        old = self.physical
        self.physical = new_phys
        try:
            self._parse()
        except InputError:
            self.physical = old
            raise


def phase_names(path):
    """The phase names (first four characters) of the PHS lines of an INPUT
    file, taken from those lines alone, so that a file korvan would refuse
    still names its phases; [] when the file cannot be read."""
    names = []
    try:
        with atomic.open_regular(path, "INPUT file", "r", encoding="latin-1") as f:
            for line in f:
                if line.startswith("PHS") and ">" in line:
                    vals = line.split(">", 1)[1].replace(",", " ").split()
                    names.append(vals[0][:4] if vals else "")
    except (InputError, OSError):
        return []
    return names

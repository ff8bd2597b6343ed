"""The CYCLE file of a korvan run (extension cyc): every refined
parameter's value, shift and standard deviation in every cycle, and the
agreement factors of every cycle.

    cyc = CycleFile.read("run1.cyc")
    cyc.cycles                        # number of cycles written
    cyc.names                         # the parameters' names as the file gives them ("Zero", "A", "I  12")
    p = cyc.params[0]                 # p.name, p.value, p.shift, p.esd: numpy arrays over the cycles
    cyc.agreement["Rwp"]              # numpy array over the cycles (Rp, Rwp, Rexp, Gof, Nsig)
    cyc.converged                     # "Forced termination": it ended before its last allowed cycle
    cyc.bragg_r                       # {phase number: Bragg R} appended after the table

Both widths of the file are read (two parameters a block, 80 columns, or
four, 132 columns).  A row is told by its name only: the same name (say
"A") stands once for every phase that refines it, in phase order.
"""

import re

import numpy as np

from .errors import InputError, field_number, read_text_lines

AGREEMENT = ("Rp", "Rwp", "Rexp", "Gof", "Nsig")
# Group widths of a data line: (" |" and three fields) in the 80- and 132-column forms.
FORMS = {30: (10, 9, 9), 28: (10, 8, 8)}


class CycleParam:
    """One parameter's rows: numpy arrays of its value, shift and standard
    deviation, one entry per cycle."""

    __slots__ = ("name", "value", "shift", "esd")

    def __init__(self, name, value, shift, esd):
        self.name = name
        self.value = value
        self.shift = shift
        self.esd = esd

    def __repr__(self):
        return f"CycleParam({self.name!r}, {len(self.value)} cycles, last {self.value[-1]:g})"


def _group_width(line):
    """The group width of a data line (30 or 28), from its length without a
    trailing " |"."""
    body = line.rstrip()
    if body.endswith(" |"):
        body = body[:-2]
    n = len(body) - 3
    for w in FORMS:
        if n > 0 and n % w == 0:
            return w
    return None


class CycleFile:
    def __init__(self, lines, path="CYCLE file"):
        self.path = path
        self.date = lines[0].strip() if lines else ""
        self.titles = []
        self.params = []
        self.agreement = {k: np.zeros(0) for k in AGREEMENT}
        self.converged = False
        self.bragg_r = {}
        self.cycles = 0
        self._parse(lines)

    @classmethod
    def read(cls, path):
        return cls(read_text_lines(path), path)

    @property
    def names(self):
        return [p.name for p in self.params]

    def param(self, name, nth=0):
        """The NTH (from 0) parameter of that name (blanks around it ignored)."""
        found = [p for p in self.params if p.name == name.strip()]
        if nth >= len(found):
            raise KeyError(f"{self.path}: no parameter {name!r} number {nth + 1}")
        return found[nth]

    def _parse(self, lines):
        path = self.path
        # The date, an empty line, the title (korvan has one data set).
        i = 1
        while i < len(lines) and not lines[i].strip():
            i += 1
        if i < len(lines):
            self.titles.append(lines[i].strip())
            i += 1
        agreement_blocks = 0
        while i < len(lines):
            ln = lines[i]
            if not ln.strip():
                i += 1
                continue
            if ln.strip() == "Forced termination":
                self.converged = True
                i += 1
                continue
            m = re.match(r"\s*Derived BRAGG R-Factor for phase\s*(\d+) =(.*)$", ln)
            if m:
                self.bragg_r[int(m.group(1))] = field_number(m.group(2), path, i + 1, "Bragg R factor")
                i += 1
                continue
            if ln.strip().startswith("="):
                i += 1
                continue
            # A block: a heading, then one line per cycle.
            heading = ln
            rows = []
            j = i + 1
            while j < len(lines) and re.match(r"^ [ 0-9*]{2} \|", lines[j]):
                rows.append((j, lines[j]))
                j += 1
            if not rows:
                raise InputError(f"{path}, line {i + 1}: a heading without the lines of its cycles")
            if heading.split()[:1] == ["Rp"]:
                agreement_blocks += 1
                if agreement_blocks == 1:
                    self._agreement(rows)
            else:
                self._parameters(heading, rows, i)
            i = j
        if self.params:
            self.cycles = len(self.params[0].value)
        elif len(self.agreement["Rp"]):
            self.cycles = len(self.agreement["Rp"])

    def _parameters(self, heading, rows, head_index):
        path = self.path
        width = None
        for _, ln in rows:
            width = _group_width(ln)
            if width:
                break
        if width is None:
            raise InputError(f"{path}, line {rows[0][0] + 1}: a line of neither the 80- nor the 132-column form")
        fields = FORMS[width]
        groups = []
        pos = 4
        while pos + 11 <= len(heading) and heading[pos:pos + 11].strip():
            groups.append(heading[pos + 4:pos + 11].strip())
            pos += width
        if not groups:
            raise InputError(f"{path}, line {head_index + 1}: a block heading without names")
        cols = [[[], [], []] for _ in groups]
        for lineno, ln in rows:
            pos = 3
            for g in range(len(groups)):
                if ln[pos:pos + 2] != " |":
                    raise InputError(f"{path}, line {lineno + 1}: no value of {groups[g]} in column {pos + 3}")
                pos += 2
                for k, w in enumerate(fields):
                    cols[g][k].append(field_number(ln[pos:pos + w], path, lineno + 1, groups[g]))
                    pos += w
        for name, (v, s, e) in zip(groups, cols):
            self.params.append(CycleParam(name, np.array(v), np.array(s), np.array(e)))

    def _agreement(self, rows):
        vals = {k: [] for k in AGREEMENT}
        for lineno, ln in rows:
            pos = 3
            for k in AGREEMENT:
                if ln[pos:pos + 2] != " |":
                    raise InputError(f"{self.path}, line {lineno + 1}: no value of {k} in column {pos + 3}")
                vals[k].append(field_number(ln[pos + 2:pos + 14], self.path, lineno + 1, k))
                pos += 14
        self.agreement = {k: np.array(v) for k, v in vals.items()}

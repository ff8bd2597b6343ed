"""A run's folder read into plain objects and numpy arrays.

    from korvan import run
    r = run.Run.read("out/0003_heat_003")    # the folder of one korvan run
    r.status, r.message, r.cycles            # 0, None, 9 (1 and korvan's message when it stopped)
    r.r["Rwp"], r.r["Gof"]                   # agreement factors of the last cycle
    ph = r.phase("Cub")                      # or r.phases[0]
    ph.cell, ph.cell_esd                     # numpy arrays: a b c alpha beta gamma and their esds
    ph.bragg_r, ph.intensity_sum             # Bragg R, sum of multiplicity x intensity (component 1)
    ph.intensities, ph.intensity_table       # the intensity file: records (korvan.intfile), numpy columns
    r.params["Cub.a"].value, r.params["zero"].esd   # every refined parameter by its table name
    r.fitted["Cub.a"].texts                  # from korvan-fit's NAME.fit.csv: ("4.913401", "0.000006")
    r.pattern.x, r.pattern.obs, r.pattern.calc      # the plot file's columns as numpy arrays
    r.cyc.agreement["Rwp"]                   # Rwp in every cycle (korvan.cycfile)

The folder holds the INPUT file, korvan's screen listing saved as NAME.lst
beside it, and the files korvan wrote (NAME.cyc, NAME.plt, the intensity
files).  A folder made by korvan-series also holds korvan-series.json with
the exit status and message of the run; without it the status is 0 when the
listing shows the run's end and 1 otherwise.
"""

import glob
import json
import os

import numpy as np

from . import listing as listing_mod
from .errors import InputError

STATUS_FILE = "korvan-series.json"
CELL = listing_mod.CELL


class RunPhase:
    """One phase of a run."""

    def __init__(self, number, name):
        self.number = number
        self.name = name
        self.cell = np.full(6, np.nan)
        self.cell_esd = np.full(6, np.nan)
        self.volume = None
        self.volume_esd = None
        self.bragg_r = None
        self.params = {}            # name (a, U, eta, ...) -> listing.Param
        self.intfile = None         # the intensity file's path
        self._intensities = None

    @property
    def intensities(self):
        """The phase's intensity file read by korvan.intfile (None when the
        run wrote none)."""
        if self._intensities is None and self.intfile and os.path.isfile(self.intfile):
            from . import intfile
            self._intensities = intfile.read(self.intfile)
        return self._intensities

    @property
    def intensity_table(self):
        """The intensity file as numpy arrays by column (iq, h, k, l, m,
        mult, tth, lp, intensity, sigma, code); None without one."""
        recs = self.intensities
        return None if recs is None else intensity_arrays(recs)

    @property
    def intensity_sum(self):
        """Sum of multiplicity x intensity over the first wavelength
        component's reflections of the intensity file: a measure of the
        phase's share of the pattern."""
        recs = self.intensities
        if recs is None:
            return None
        return intensity_sum(recs)

    def __repr__(self):
        return f"RunPhase({self.number}, {self.name!r}, cell={np.round(self.cell, 6).tolist()})"


def intensity_sum(recs):
    """Sum of multiplicity x intensity over the component-1 records."""
    total = sum(r.mult * r.intensity for r in recs if r.iq == 1)
    return float(f"{total:.10g}")


INTENSITY_COLUMNS = ("iq", "h", "k", "l", "m", "mult", "tth", "lp", "intensity", "sigma", "code")


def intensity_arrays(recs):
    """The records of an intensity file as numpy arrays by column name."""
    out = {}
    for c in INTENSITY_COLUMNS:
        kind = float if c in ("tth", "lp", "intensity", "sigma") else int
        out[c] = np.array([getattr(r, c) for r in recs], dtype=kind)
    return out


def read_fit_csv(path):
    """NAME.fit.csv of korvan-fit (a line name,value,esd a value) as
    {name: listing.Param}; {} without the file."""
    if not os.path.isfile(path):
        return {}
    from .errors import field_number
    out = {}
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    if not lines or lines[0] != "name,value,esd":
        raise InputError(f"{path}, line 1: not a table of korvan-fit (name,value,esd)")
    for n, line in enumerate(lines[1:], start=2):
        t = line.split(",")
        if len(t) != 3:
            raise InputError(f"{path}, line {n}: wants name,value,esd")
        v, e = (field_number(x, path, n, what) for x, what in ((t[1], "value"), (t[2], "esd")))
        out[t[0]] = listing_mod.Param(t[0], v, e, 0.0, True, 0, (t[1], t[2]))
    return out


class Pattern:
    """The plot file's columns as numpy arrays: x (corrected 2-theta), obs,
    calc, diff (observed - calculated), back and fitted (False for a point
    the refinement left out), with the title, step and temperature of its
    header."""

    def __init__(self, title, header, points):
        self.title = title
        self.step = header.step
        self.temperature = header.temperature
        self.x = np.array([p.angle for p in points], dtype=float)
        self.obs = np.array([p.obs for p in points], dtype=float)
        self.calc = np.array([p.calc for p in points], dtype=float)
        self.diff = np.array([p.diff for p in points], dtype=float)
        self.back = np.array([p.bg for p in points], dtype=float)
        self.fitted = np.array([bool(p.fitted) for p in points], dtype=bool)

    def __len__(self):
        return len(self.x)

    def __repr__(self):
        return f"Pattern({len(self)} points, {self.x[0]:g} to {self.x[-1]:g})" if len(self) else "Pattern(empty)"


class Run:
    def __init__(self, folder):
        self.folder = folder
        self.name = None            # NAME of NAME.inp
        self.status = None
        self.message = None
        self.source = None          # the data file the series took the pattern from
        self.listing = None
        self.cycles = 0
        self.r = {}
        self.params = {}            # table name -> listing.Param, refined parameters only
        self.globals = {}           # zero, t1, ... -> listing.Param
        self.phases = []
        self._cyc = None
        self._pattern = None
        self._fitted = None

    # ---------------------------------------------------------------- read

    @classmethod
    def read(cls, folder, name=None):
        r = cls(folder)
        info = {}
        sf = os.path.join(folder, STATUS_FILE)
        if os.path.isfile(sf):
            try:
                with open(sf, encoding="utf-8") as f:
                    info = json.load(f)
            except (OSError, ValueError) as e:
                raise InputError(f"{sf}: cannot be read ({e})") from None
        r.name = name or info.get("input")
        if r.name is None:
            inps = sorted(glob.glob(os.path.join(folder, "*.inp")))
            if len(inps) != 1:
                raise InputError(f"{folder}: holds {len(inps)} INPUT files (*.inp); name the run")
            r.name = os.path.splitext(os.path.basename(inps[0]))[0]
        r.source = info.get("source")
        lst = os.path.join(folder, r.name + ".lst")
        if os.path.isfile(lst):
            r.listing = listing_mod.Listing.read(lst)
        r.status = info.get("status")
        r.message = info.get("message")
        if r.status is None:
            r.status = 0 if r.listing is not None and r.listing.completed else 1
        if r.message is None and r.status != 0 and r.listing is not None:
            r.message = r.listing.stop
        if r.listing is not None and r.status == 0:
            r._from_listing()
        return r

    def _from_listing(self):
        lst = self.listing
        self.cycles = lst.cycles
        self.r = dict(lst.r)
        self.globals = dict(lst.globals)
        self.params = {col: p for col, p, _key in lst.refined_params()}
        intfiles = self._intfiles()
        for ph in lst.phases:
            rp = RunPhase(ph.number, ph.name)
            rp.params = dict(ph.params)
            for i, n in enumerate(CELL):
                p = ph.params.get(n)
                if p is not None:
                    rp.cell[i], rp.cell_esd[i] = p.value, p.esd
            rp.volume, rp.volume_esd, rp.bragg_r = ph.volume, ph.volume_esd, ph.bragg_r
            if ph.number - 1 < len(intfiles):
                rp.intfile = os.path.join(self.folder, intfiles[ph.number - 1])
            self.phases.append(rp)

    def _intfiles(self):
        path = os.path.join(self.folder, self.name + ".inp")
        if not os.path.isfile(path):
            return []
        from . import inp
        f = inp.InputFile.read(path)
        return [p.intfile.strip() for p in f.phases]

    # -------------------------------------------------------------- access

    def phase(self, key):
        """A phase by its number (from 1) or its name."""
        for ph in self.phases:
            if ph.number == key or ph.name == key:
                return ph
        raise KeyError(f"{self.folder}: no phase {key!r}")

    @property
    def fitted(self):
        """Every value korvan-fit refined, from NAME.fit.csv (name ->
        listing.Param with value, esd and the texts as the listing printed
        them); {} when korvan-fit wrote none."""
        if self._fitted is None:
            self._fitted = read_fit_csv(os.path.join(self.folder, self.name + ".fit.csv"))
        return self._fitted

    @property
    def cyc(self):
        """The CYCLE file (korvan.cycfile.CycleFile), None without one."""
        if self._cyc is None:
            path = os.path.join(self.folder, self.name + ".cyc")
            if os.path.isfile(path):
                from . import cycfile
                self._cyc = cycfile.CycleFile.read(path)
        return self._cyc

    @property
    def pattern(self):
        """The plot file read by korvan.plotfile, None without one."""
        if self._pattern is None:
            path = os.path.join(self.folder, self.name + ".plt")
            if os.path.isfile(path):
                from . import plotfile
                self._pattern = Pattern(*plotfile.read(path))
        return self._pattern

    def __repr__(self):
        return f"Run({self.folder!r}, status {self.status}, {self.cycles} cycles)"

"""korvan-new: a starting INPUT file, its data file and starting intensity
files, from a measurement and the phases a user holds (CIF files or a
symbol and a cell).

What it does, in order:

1. The measurement becomes NAME.dat: a DAT file is taken as it is, any
   other file goes through korvan-import; the wavelengths, their ratio and
   the radiation come from what korvan-import reports of the file's
   metadata, else from --wavelength and --neutron.
2. The phases are read (phases.py): symbol, Laue class, centring, cell.
3. korvan itself, run without cycles in a scratch folder, lists the
   reflections of the phases (hkl and intensity files): the starting values
   below are worked out on the program's own reflections.
4. The background: a polynomial of low order under the lower envelope of
   the counts, in the reduced angle of the program's background.
5. U, V, W: Caglioti widths fitted to the narrowest clean peaks of the
   pattern near each phase's reflections, else instrument defaults.
6. The range: the measured range, cut where a reflection would stand less
   than one FWHM from an end (too few points under it), and cut further
   when the phases would have more intensities than a run can refine.
   The peak window: 6 FWHM on each side, wider where the strongest peak's
   Lorentzian tails stand above the noise at its ends.
7. The default intensity: the net area of the pattern shared over the
   reflections by multiplicity and Lorentz-polarisation factor.
8. The starting intensity files: the program's reflections with that
   intensity, reflections closer than COINCIDENT times their FWHM to an
   earlier refined one of the same phase fixed at 0 (no pattern tells them
   apart; the earlier one takes both).
9. The INPUT file, every line with a comment line above it, coded for a
   first stage: zeropoint, background, cells, W and intensities, the damped
   cycle on.

Every file is written to a temporary name and renamed when all are
complete; files that exist are not replaced unless --force is given.
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass

from . import atomic, capacity, dat, interrupt, intfile
from . import phases as phmod
from .errors import InputError
from .inp import InputFile
from .profile import fwhm, lorentz, phase_fwhm, tch, tch_start
from .profile import window as profile_window

PROG = "korvan-new"

# A reflection closer than this fraction of its FWHM to an earlier one of
# its phase is fixed at 0: at 0.05 FWHM two peaks differ by far less than
# the noise of any measured point, and the normal matrix is singular in
# their two intensities.
COINCIDENT = 0.05
# A reflection whose centre lies within this many FWHM of an end of the
# range has too few points under it on one side: the range is cut short
# of it.
END_FWHM = 1.5
# How far (in FWHM) an end may move in looking for a place clear of the
# reflections; beyond that they stand closer than END_FWHM everywhere.
END_WALK = 5.0
# A peak this many times as wide as the width fit is two reflections or more.
BROAD = 1.4
# Points over which the counts are averaged to find broad weak peaks.
SMOOTH = 5
# Where the background polynomial strays from the background estimated
# from the counts by more than this many standard deviations over a degree,
# the background becomes points (a background file).
FOLLOW_SIGMAS = 10.0
# The title of a background file korvan-new or korvan-fit estimated (only
# such a file is estimated again by korvan-fit).
OWN_BACKGROUND = "Background estimated from the counts"
# The letters and digits of a phase name korvan keeps.
NAME_LENGTH = 4
# korvan-fit wants at least this many cycles a run in the CYCLE store; with
# fewer korvan-new writes a LIM line (with it the store holds every cycle).
FIT_CYCLES = 10
# Room a LIM line leaves above what the starting files need: the refined
# cells may bring more reflections into the range.
ROOM = 1.25
# The trial runs that list the reflections, when a run without a LIM line
# cannot hold them, hold this many times korvan's classic reflections and
# parameters.
TRIAL_LIM = 10
# Window of a peak, in FWHM on each side (the COR line's first value): at
# least this, wider where the strongest peak's Lorentzian tails stand more
# than WINDOW_TAIL standard deviations of the counts above the background
# at its ends (korvan.profile.window); at most WINDOW_MOST, the largest the
# listing's echo of it (F5.2) shows.
WINDOW = 6.0
WINDOW_TAIL = 1.0
WINDOW_MOST = 99.0
# The pseudo-Voigt's starting eta (the PRO line's first value).
START_ETA = 0.5
# Asymmetry correction below this angle (the COR line's second value);
# its parameter starts at 0, so it changes nothing until it is refined.
ASYM_LIMIT = 40.0
# Starting Caglioti widths where the pattern shows no clean peak.
DEFAULT_UVW = {"xray": (0.01, -0.005, 0.005), "neutron": (0.2, -0.2, 0.1), "synchrotron": (0.001, -0.0005, 0.0005)}
GEOMETRY = {"xray": 3, "synchrotron": 4, "neutron": 5}
# The K-alpha1 and K-alpha2 lines of the laboratory anodes (Cr, Fe, Co, Cu,
# Mo, Ag; Angstrom, International Tables C, table 4.2.2.1): a wavelength
# near none of them, in a file that names no radiation, is a synchrotron's.
ANODE_LINES = (2.28970, 2.29361, 1.93604, 1.93998, 1.78897, 1.79285, 1.54056, 1.54439, 0.70930, 0.71359,
               0.55941, 0.56380)
ANODE_TOLERANCE = 0.002
GEOMETRY_TEXT = {3: "Bragg-Brentano, X-rays", 4: "Bragg-Brentano, synchrotron radiation",
                 5: "Debye-Scherrer, neutrons"}


class NewError(Exception):
    """A fault that stops korvan-new, with what to do about it."""


class UsageError(Exception):
    """A wrong command line."""


def note(msg):
    print(f"{PROG}: {msg}")


def warn(msg):
    print(f"{PROG}: warning: {msg}", file=sys.stderr)


# --- programs beside this one -------------------------------------------------

def find_program(name, here=None):
    """korvan, korvan-import or korvan-plot: from the environment variable
    KORVAN_BIN_<NAME> (KORVAN_BIN_KORVAN_IMPORT, ...), beside this script, in
    the build tree beside it, else on PATH."""
    env = os.environ.get("KORVAN_BIN_" + name.upper().replace("-", "_"))
    if env:
        return env
    here = here or os.path.dirname(os.path.realpath(sys.argv[0]))
    for rel in (name, os.path.join("..", "tools", "import", name), os.path.join("..", "src", "driver", name),
                os.path.join("..", "bin", name), os.path.join("..", "build", "bin", name),
                os.path.join("..", "build", "tools", "import", name),
                os.path.join("..", "build", "src", "driver", name)):
        p = os.path.normpath(os.path.join(here, rel))
        if os.path.isfile(p) and os.access(p, os.X_OK) and os.path.realpath(p) != os.path.realpath(sys.argv[0]):
            return p
    p = shutil.which(name)
    if p:
        return p
    raise NewError(f"{name} is not found beside {PROG} nor on PATH (KORVAN_BIN_{name.upper().replace('-', '_')} names it)")


# --- the measurement ------------------------------------------------------------

def is_dat_file(path):
    """True when the file is a korvan DAT file (a DAT header line)."""
    try:
        with open(path, "r", encoding="latin-1") as f:
            for _, line in zip(range(50), f):
                w = line.replace(",", " ").split()
                if w and w[0][:3] in ("DAT", "dat"):
                    return len(w) >= 8
    except (OSError, UnicodeDecodeError):
        return False
    return False


def parse_summary(text):
    """Wavelengths, ratio, radiation, anode and the source of the standard
    deviations from korvan-import's summary."""
    m = {"wavelengths": [], "ratio": None, "radiation": "", "anode": "", "dat": False}
    for line in text.splitlines():
        s = line.strip()
        if s.startswith("wavelengths") and "not in the file" not in s:
            rest = s[len("wavelengths"):].strip()
            # "(from inst.prm)": taken from an instrument parameter file.
            rest = re.sub(r"\s*\(from .*\)$", "", rest)
            ratio = None
            if ", ratio" in rest:
                rest, r = rest.split(", ratio", 1)
                ratio = _num(r)
            m["wavelengths"] = [v for v in (_num(t) for t in rest.split(" and ")) if v]
            m["ratio"] = ratio
        elif s.startswith("radiation"):
            m["radiation"] = s[len("radiation"):].strip()
        elif s.startswith("anode") and "not in the file" not in s:
            m["anode"] = s[len("anode"):].strip()
    return m


def _num(t):
    try:
        v = float(t.strip())
        return v if math.isfinite(v) else None
    except ValueError:
        return None


def import_measurement(args, dat_out):
    """Writes the DAT file dat_out; returns the metadata and notes."""
    notes = []
    if is_dat_file(args.measurement):
        if args.counts_per_unit:
            raise NewError(f"{args.measurement}: a DAT file carries its own standard deviations; "
                           "--counts-per-unit is for the files korvan-import converts")
        if args.instrument:
            raise NewError(f"{args.measurement}: --instrument is for the files korvan-import converts;"
                           " give the wavelengths of a DAT file with --wavelength")
        shutil.copyfile(args.measurement, dat_out)
        return {"wavelengths": [], "ratio": None, "radiation": "", "anode": "", "dat": True}, notes
    imp = find_program("korvan-import")
    base = [imp]
    if args.range:
        base += ["--range", args.range]
    if args.counts_per_unit:
        base += ["--counts-per-unit", args.counts_per_unit]
    if args.instrument:
        base += ["--instrument", args.instrument]
    block = ["--block", str(args.block)] if args.block else []
    r = subprocess.run(base + block + [args.measurement, dat_out], capture_output=True, text=True)
    if r.returncode != 0 and not args.block and "blocks; choose one with --block" in r.stderr:
        notes.append("the file holds several blocks: block 1 is taken (--block chooses another)")
        r = subprocess.run(base + ["--block", "1", args.measurement, dat_out], capture_output=True, text=True)
    if r.returncode != 0:
        raise NewError(f"korvan-import cannot convert {args.measurement}:\n{r.stderr.strip()}")
    for line in r.stderr.splitlines():   # its warnings (normalised counts) are the user's to read
        if line.strip():
            print(line, file=sys.stderr)
    return parse_summary(r.stdout), notes


# --- numbers of the pattern ------------------------------------------------------

def reduced(x, lo, hi):
    """The program's reduced angle of the background polynomial: -1 to 1."""
    return [2.0 * (v - (hi + lo) / 2.0) / (hi - lo) for v in x]


def polyfit(u, y, w, order):
    """Weighted least squares of y = sum c_j u^j; None when singular."""
    import numpy as np
    u = np.asarray(u)
    a = np.vstack([u ** j for j in range(order + 1)]).T * np.sqrt(w)[:, None]
    b = np.asarray(y) * np.sqrt(w)
    try:
        c, *_ = np.linalg.lstsq(a, b, rcond=None)
    except np.linalg.LinAlgError:
        return None
    return list(c)


def polyval(c, u):
    import numpy as np
    u = np.asarray(u)
    return sum(cj * u ** j for j, cj in enumerate(c))


def background(x, y, lo, hi, max_order=3):
    """Coefficients c0.. of a low-order polynomial under the counts: fitted
    to the points that lie below it plus one standard deviation, again and
    again, so that the peaks drop out.  The order is the lowest whose
    envelope is within one standard deviation of the next higher one over
    the range (a flat background when the counts allow)."""
    import numpy as np
    x = np.asarray(x, float)
    y = np.asarray(y, float)
    keep = (x >= lo) & (x <= hi)
    xs, ys = x[keep], y[keep]
    u = np.asarray(reduced(xs, lo, hi))
    fits = []
    for order in range(0, max_order + 1):
        mask = np.ones(len(xs), bool)
        c = None
        for _ in range(30):
            if mask.sum() <= order + 1:
                break
            c = polyfit(u[mask], ys[mask], np.ones(int(mask.sum())), order)
            if c is None:
                break
            f = polyval(c, u)
            new = ys <= f + np.sqrt(np.maximum(f, 1.0))
            if (new == mask).all():
                break
            mask = new
        if c is None:
            c = [float(np.percentile(ys, 20))]
        fits.append([float(v) for v in c])
    grid = np.linspace(-1, 1, 41)
    for order in range(max_order):
        a, b = polyval(fits[order], grid), polyval(fits[order + 1], grid)
        if np.all(np.abs(a - b) <= np.sqrt(np.maximum(b, 1.0))):
            return fits[order]
    return fits[max_order]


def clear_ends(refl, uvw, lo, hi):
    """The range moved in from LO and HI until no reflection (2-theta,
    phase) stands within END_FWHM of its FWHM of an end.  Where the
    reflections lie closer together than that, no such end exists: an end
    then moves at most END_WALK FWHM (of the first reflection it meets), and
    stays one FWHM clear of that first one."""
    def walk(end, inward):
        first = None
        limit = None
        for _ in range(1000):
            near = [(t, END_FWHM * fwhm(uvw[i], t)) for t, i in refl if abs(t - end) < END_FWHM * fwhm(uvw[i], t)]
            if not near:
                return end
            t, h = min(near) if inward > 0 else max(near)
            new = t + h if inward > 0 else t - h
            if first is None:
                first, limit = new, END_WALK * max(h, 1e-6)
            if abs(new - first) > limit:
                return first
            end = new
        return first

    return walk(lo, +1), walk(hi, -1)


def peaks(x, y, s, bg, smooth=1):
    """(2-theta, FWHM) of the clean peaks: local maxima at least 8 standard
    deviations above the background whose half-maximum crossings on both
    sides are met before a higher point.  With SMOOTH > 1 the counts are
    first averaged over that many points (a box), which finds broad weak
    peaks the noise hides; only peaks at least SMOOTH x 2 points wide are
    then kept, which the box widens by a few per cent at most."""
    n = len(x)
    if smooth > 1:
        k = smooth // 2
        ys, ss = [], []
        for i in range(n):
            a, b = max(0, i - k), min(n, i + k + 1)
            ys.append(sum(y[a:b]) / (b - a))
            ss.append(math.sqrt(sum(v * v for v in s[a:b])) / (b - a))
        y, s = ys, ss
    out = []
    for i in range(3, n - 3):
        net = y[i] - bg[i]
        sig = s[i] if s[i] > 0 else math.sqrt(max(y[i], 1.0))
        if net < 8.0 * sig or any(y[j] > y[i] for j in range(i - 3, i + 4) if j != i):
            continue
        half = bg[i] + net / 2.0
        left = right = None
        j = i
        while j > 0 and i - j < 400:
            j -= 1
            if y[j] > y[i]:
                break
            if y[j] < half:
                left = x[j] + (x[j + 1] - x[j]) * (half - y[j]) / (y[j + 1] - y[j])
                break
        j = i
        while j < n - 1 and j - i < 400:
            j += 1
            if y[j] > y[i]:
                break
            if y[j] < half:
                right = x[j - 1] + (x[j] - x[j - 1]) * (y[j - 1] - half) / (y[j - 1] - y[j])
                break
        if left is None or right is None:
            continue
        w = right - left
        step = (x[min(i + 1, n - 1)] - x[max(i - 1, 0)]) / 2.0
        if w >= 2.0 * step * max(smooth, 1):
            out.append((x[i], w))
    return out


def all_peaks(x, y, s, bg):
    """The clean peaks of the counts as they are, and the broad ones found
    in the counts averaged over SMOOTH points that lie apart from those."""
    raw = peaks(x, y, s, bg)
    broad = [p for p in peaks(x, y, s, bg, SMOOTH) if all(abs(p[0] - q[0]) > max(p[1], q[1]) for q in raw)]
    return sorted(raw + broad)


def fit_widths(pk, lo, hi):
    """U, V, W fitted to (2-theta, FWHM) of peaks; peaks more than
    BROAD times as wide as the fit (two reflections under one peak) are
    dropped and the fit made again, as long as it stays sound (U at or
    above 0, the squared width positive over the whole range).  Tried with
    U, V, W, then U and W, then W alone; (U, V, W) and the terms fitted
    (2, 1, 0 for U, V, W), or None when no fit is sound."""
    import numpy as np
    if not pk:
        return None

    tth = np.array([p[0] for p in pk])
    h2 = np.array([p[1] ** 2 for p in pk])
    t = np.tan(np.radians(tth / 2.0))
    grid = np.tan(np.radians(np.linspace(lo, hi, 60) / 2.0))
    for terms in ((2, 1, 0), (2, 0), (0,)):
        use = np.ones(len(pk), bool)
        best = None
        for _ in range(10):
            if use.sum() < len(terms) + (2 if terms != (0,) else 0):
                break
            a = np.vstack([t[use] ** e for e in terms]).T
            c, *_ = np.linalg.lstsq(a, h2[use], rcond=None)
            coef = dict(zip(terms, c))
            uvw = (float(coef.get(2, 0.0)), float(coef.get(1, 0.0)), float(coef.get(0, 0.0)))
            g = uvw[0] * grid ** 2 + uvw[1] * grid + uvw[2]
            if not (uvw[0] >= 0 and uvw[2] > 0 and np.all(g > 0.25 * h2[use].min())):
                break
            best = uvw
            full = uvw[0] * t ** 2 + uvw[1] * t + uvw[2]
            new = h2 <= BROAD ** 2 * full
            if (new == use).all():
                break
            use = new
        if best is not None:
            return best, terms
    return None


def fit_uvw(pk, lo, hi):
    """U, V, W of fit_widths(), None when no fit is sound."""
    got = fit_widths(pk, lo, hi)
    return None if got is None else got[0]


# What the terms of a width fit say in korvan-new's note.
TERMS_TEXT = {(2, 1, 0): "", (2, 0): "U and W alone, ", (0,): "W alone, "}


# --- files ----------------------------------------------------------------------

def fmt(v, digits=6):
    """A number as a short text: DIGITS significant digits, in fixed
    notation where that keeps them all (large numbers whole), else in
    exponent notation (a width of 1.5e-05 is not 0, nor one of 9.239e-05
    0.0001)."""
    if v == 0:
        return "0"
    t = f"{v:.{digits}g}"
    if "e" in t and abs(v) >= 1:
        return f"{v:.{digits}f}".rstrip("0").rstrip(".")
    return t


class Setup:
    """Everything the INPUT file will say."""

    def __init__(self):
        self.title = ""
        self.dat = ""
        self.igeo = 3
        self.wvl = (1.5406, 0.0, 0.0)
        self.thmin = 0.0
        self.thmax = 0.0
        self.bac = [0.0] * 6
        self.bac_codes = [1] * 6
        self.phases = []        # phases.Phase
        self.uvw = []           # per phase
        self.uvw_source = []
        self.intfiles = []
        self.defint = 1.0
        self.cycles = 20
        self.notes = []
        self.lim = None         # (points, reflections, parameters) of a LIM line
        self.bac_file = None    # the background file when no polynomial follows the background
        self.bac_points = None  # its points (2-theta, counts)
        self.bac_curve = None   # the estimated background at the measured points
        self.classic = None     # korvan's capacities without one, as its banner says
        self.nprof = 6          # the profile function: 6 pseudo-Voigt, 9 TCH pseudo-Voigt (--profile tch)
        self.window = WINDOW    # the peak window, FWHM on each side


def input_text(st, first_stage=True, cycles=None):
    """The INPUT file, each line after a comment line saying what it is."""
    L = []

    def add(comment, line):
        for c in comment.split("\n"):
            L.append(("! " + c)[:120])
        L.append(line)

    add("title of the run (up to 70 characters)", "TIT> " + st.title[:70])
    prof = "profile 6 (pseudo-Voigt)" if st.nprof == 6 else "profile 9 (Thompson-Cox-Hastings pseudo-Voigt)"
    if st.bac_file is None:
        add(f"geometry {st.igeo} ({GEOMETRY_TEXT[st.igeo]}), {prof}, no reflection lists,\n"
            "CYCLE file 80 columns, background polynomial refined, no 2-theta calibration, reflections generated",
            f"COD> {st.igeo} {st.nprof} 0 0 0 0 0 1 0")
    else:
        add(f"geometry {st.igeo} ({GEOMETRY_TEXT[st.igeo]}), {prof}, no reflection lists,\n"
            "CYCLE file 80 columns, background from points of a file, no 2-theta calibration, reflections"
            " generated", f"COD> {st.igeo} {st.nprof} 0 0 0 1 0 1 0")
    add("cycles per run, convergence at shifts below EPS standard deviations, relaxation factors\n"
        "(profile, half-widths, wave vector, cell, intensities, zeropoint, background, wavelength)",
        f"FIT> {st.cycles if cycles is None else cycles} 0.1 1 1 1 1 1 1 1 1")
    if st.lim is not None:
        add("capacities of the run: measured points, reflections, refined parameters (more than korvan's\n"
            "classic ones; the CYCLE store then holds every cycle)", "LIM> " + " ".join(str(v) for v in st.lim))
    add("the measured pattern (DAT file)", "DAT> " + st.dat)
    add("the damped (Marquardt) cycle, starting damping factor: safe from starting values", "DMP> 0.001")
    if st.bac_file is None:
        add("background polynomial c0 .. c5 in the reduced angle (-1 at the first point, 1 at the last),\n"
            "fitted under the counts", "BAC> " + " ".join(fmt(c, 5) for c in st.bac))
    else:
        add("background points (2-theta, counts) estimated from the counts (SNIP), where no polynomial\n"
            "follows them; korvan-fit estimates them again after each stage", "BAC> " + st.bac_file)
    w1, w2, r = st.wvl
    add("wavelengths L1 and L2 (Angstrom) and the intensity of L2 relative to L1", f"WVL> {fmt(w1)} {fmt(w2)} {fmt(r)}")
    add("2-theta range (degrees), zeropoint, peak-shift terms t1 and t2", f"THE> {fmt(st.thmin)} {fmt(st.thmax)} 0 0 0")
    add(f"peak window (FWHM on each side), asymmetry correction below {fmt(ASYM_LIMIT)} degrees,\n"
        "monochromator and analyser corrections", f"COR> {fmt(st.window)} {fmt(ASYM_LIMIT)} 0 0")
    codes = " ".join(str(c) for c in st.bac_codes) if st.bac_file is None else "0 0 0 0 0 0"
    add("refined (1) or fixed (0): zeropoint, t1, t2, background c0 .. c5, wavelength",
        f"GLB> 1 0 0 {codes} 0")
    for i, p in enumerate(st.phases):
        add(f"phase {i + 1}: {p.source}\n"
            f"name, centring {p.centring}, Laue class {p.laue} ({phmod.LAUE_NAMES[p.laue]}), not modulated,"
            " default intensity", f"PHS> {p.name} {p.centring} {p.laue} 0 0 {fmt(st.defint, 4)}")
        add(f"space group {p.hm}", "SPG> " + p.symbol)
        add("starting intensities (reflections that coincide fixed at 0)", "INT> " + st.intfiles[i])
        add("cell a, b, c (Angstrom), alpha, beta, gamma (degrees)", "MET> " + " ".join(fmt(v, 7) for v in p.cell))
        if st.nprof == 9:
            # The measured widths shared out between a Gaussian and a
            # Lorentzian part (korvan.profile.tch_start).
            uvw, xy = tch_start(st.uvw[i], 0.5 * (st.thmin + st.thmax))
            add("profile: eta and excess (not used by profile 9), asymmetry", "PRO> 0 0 0")
            add(f"Gaussian half-width parameters U, V, W (Caglioti, degrees squared): {st.uvw_source[i]},\n"
                "each times 1 / 1.6346^2: half of the width at the middle angle Lorentzian", "HWB> "
                + " ".join(fmt(v, 4) for v in uvw))
            add("Lorentzian widths X (tan theta) and Y (1 / cos theta), degrees, and their codes: the other\n"
                "half of the width at the middle angle, as Y; korvan-fit refines them in its shape stage",
                "TCH> " + " ".join(fmt(v, 5) for v in xy) + " 0 0")
        else:
            add("profile: eta of the pseudo-Voigt, excess (not used), asymmetry", f"PRO> {fmt(START_ETA)} 0 0")
            add(f"half-width parameters U, V, W (Caglioti, degrees squared): {st.uvw_source[i]}",
                "HWB> " + " ".join(fmt(v, 4) for v in st.uvw[i]))
        add("refined (1) or fixed (0): eta, excess, asymmetry, U, V, W, q1, q2, q3,\n"
            "a, b, c, alpha, beta, gamma, intensities",
            f"PAR> 0 0 0 0 0 {1 if first_stage else 1} 0 0 0 {phmod.cell_codes(p.laue)} 1")
    return "\n".join(L) + "\n"


def run_korvan(korvan, folder, name):
    r = subprocess.run([korvan, name + ".inp"], cwd=folder, capture_output=True, text=True)
    return r


def korvan_message(out):
    """The lines of a stopped run after its last cycle or echo: its message."""
    lines = [l for l in out.splitlines() if l.strip()]
    return "\n".join(lines[-4:])


def trial_run(korvan, st, name, tmp):
    """Runs korvan without cycles on the set-up in folder tmp; returns the
    intensity records of each phase."""
    for f in os.listdir(tmp):
        if f.endswith(".int"):
            os.remove(os.path.join(tmp, f))
    with open(os.path.join(tmp, name + ".inp"), "w") as f:
        f.write(input_text(st, cycles=0))
    if st.bac_file is not None:
        from . import background as bgmod
        with open(os.path.join(tmp, st.bac_file), "w") as f:
            f.write(bgmod.file_text(f"{OWN_BACKGROUND} by {PROG}", st.bac_points))
    r = run_korvan(korvan, tmp, name)
    if st.lim is None:
        st.classic = capacity.classic(r.stdout) or st.classic
    if r.returncode != 0:
        out = r.stdout + r.stderr
        if "No reflections in the region" in out:
            last = re.findall(r"Phase +\d+: *(\S*)", out)
            raise NewError(f"phase {last[-1] if last else ''} has no reflection between {fmt(st.thmin)} and "
                           f"{fmt(st.thmax)} degrees, the measured range; korvan refines only phases with "
                           "reflections in the range")
        raise NewError("korvan cannot read the starting INPUT file:\n" + korvan_message(out))
    recs = []
    for fn in st.intfiles:
        p = os.path.join(tmp, fn)
        recs.append(intfile.read(p, modulated=False) if os.path.exists(p) else [])
    return recs, r.stdout


def fix_coincident(recs, uvw, merge=False, xy=None):
    """Fixes at 0 every reflection (intfile.Record) closer than COINCIDENT
    times its FWHM (of the widths UVW, and for profile 9 the Lorentzian
    widths XY) to an earlier refined one of the same phase and
    wavelength component; its second-component twin follows it.  With merge
    the earlier one takes the fixed one's integrated intensity (the pattern
    stays as it was), and so does its second-component twin the fixed
    twin's (merge_into).  Returns the number fixed."""
    fixed = 0
    first = sorted((r for r in recs if r.iq == 1), key=lambda r: r.tth)
    last = None
    for r in first:
        if r.code != 1:
            continue
        if last is not None and abs(r.tth - last.tth) < COINCIDENT * max(phase_fwhm(uvw, r.tth, xy), 1e-6):
            merge_into(recs, r, last, merge)
            fixed += 1
            continue
        last = r
    return fixed


def merge_into(recs, gone, keeper, merge=True):
    """Fixes the first-component record GONE and its second-component twin
    at 0; with MERGE the KEEPER and its twin take their integrated
    intensities (multiplicity x Lp x intensity), component by component,
    so that both peaks of the doublet stay as they were."""
    twins = {r.hklm: r for r in recs if r.iq == 2}
    pairs = [(gone, keeper), (twins.get(gone.hklm), twins.get(keeper.hklm))]
    for g, k in pairs:
        if g is None:
            continue
        if merge and k is not None and k.mult * k.lp > 0:
            k.intensity += g.intensity * g.mult * g.lp / (k.mult * k.lp)
        g.code = 0
        g.intensity = 0.0


def parse_args(argv):
    ap = argparse.ArgumentParser(
        prog=PROG,
        description="Writes a starting INPUT file for korvan, its DAT file and starting intensity files, from a "
                    "measurement (any file korvan-import reads, or a DAT file) and the phases: CIF files or "
                    "--phase NAME:SYMBOL:a,b,c[,alpha,beta,gamma].",
        epilog="Then: korvan-fit NAME.inp.  Exit status: 0 done, 1 a file could not be read or the program "
               "refused the result, 2 a wrong command line.")
    ap.add_argument("measurement", help="the measured pattern")
    ap.add_argument("cif", nargs="*", help="CIF files of the phases (cell and space group)")
    ap.add_argument("-o", "--output", required=True, metavar="NAME.inp", help="the INPUT file to write")
    ap.add_argument("--phase", action="append", default=[], metavar="NAME:SYMBOL:CELL",
                    help="a phase by name, Hermann-Mauguin symbol (P63/mmc, F-43m, R-3:H) and cell a,b,c[,al,be,ga]"
                         " (cubic: a; tetragonal, trigonal, hexagonal: a,c)")
    ap.add_argument("--wavelength", metavar="L1[,L2,RATIO]",
                    help="wavelengths in Angstrom and the intensity ratio of L2 (default 0.5), when the file has none"
                         " or to replace the file's")
    ap.add_argument("--neutron", action="store_true", help="neutron diffraction (Debye-Scherrer geometry)")
    ap.add_argument("--synchrotron", action="store_true", help="synchrotron radiation (Bragg-Brentano geometry 4)")
    ap.add_argument("-k", "--counts-per-unit", metavar="K",
                    help="counts without standard deviations stand for K counted events per unit (auto: estimated);"
                         " passed to korvan-import")
    ap.add_argument("-I", "--instrument", metavar="FILE",
                    help="take the wavelengths from an instrument parameter file (GSAS .prm or GSAS-II .instprm),"
                         " passed to korvan-import")
    ap.add_argument("--range", metavar="MIN,MAX", help="keep the points from 2-theta MIN to MAX only")
    ap.add_argument("--block", type=int, metavar="N", help="block N of a file with several blocks")
    ap.add_argument("--title", help="the title of the run")
    ap.add_argument("--profile", choices=("pv", "tch"), default="pv",
                    help="the profile function: pv the pseudo-Voigt (6, the default), tch the Thompson-Cox-Hastings"
                         " pseudo-Voigt (9: Gaussian U, V, W and Lorentzian X, Y from the measured widths)")
    ap.add_argument("--force", action="store_true", help="replace files korvan-new would write that exist")
    a = ap.parse_args(argv)
    if not a.output.endswith(".inp"):
        raise UsageError(f"{PROG}: -o wants a name ending in .inp, not {a.output}")
    if not a.cif and not a.phase:
        raise UsageError(f"{PROG}: no phase given (a CIF file or --phase)")
    if len(a.cif) + len(a.phase) > 3:
        raise UsageError(f"{PROG}: korvan refines at most 3 phases")
    if a.neutron and a.synchrotron:
        raise UsageError(f"{PROG}: --neutron and --synchrotron exclude each other")
    if a.range:
        parts = a.range.split(",")
        if len(parts) != 2 or any(p and _num(p) is None for p in parts):
            raise UsageError(f"{PROG}: --range wants MIN,MAX, not {a.range}")
    if a.wavelength:
        w = [_num(t) for t in a.wavelength.split(",")]
        if len(w) not in (1, 2, 3) or any(v is None or v < 0 for v in w) or not w[0]:
            raise UsageError(f"{PROG}: --wavelength wants L1 or L1,L2[,RATIO] in Angstrom, not {a.wavelength}")
    return a


def check_inputs(a):
    """The measurement and the CIF files must be regular files (links
    followed), checked before anything is read: a device or a pipe would be
    read without end.  Returns their paths, which no output may replace."""
    paths = [(a.measurement, "measurement")] + [(c, "CIF file") for c in a.cif]
    if a.instrument:
        paths.append((a.instrument, "instrument parameter file"))
    for path, what in paths:
        try:
            atomic.check_regular(path, what)
        except InputError as e:
            raise NewError(str(e)) from None
    return [p for p, _w in paths]


@dataclass
class Names:
    """The files korvan-new writes: NAME.inp in FOLDER, its DAT file and an
    intensity file per phase."""
    inp: str            # the INPUT file's path
    folder: str
    name: str           # NAME
    dat: str            # NAME.dat
    intfiles: list      # NAME_PHASE.int
    inputs: list        # the user's files read, which no output may replace

    def targets(self):
        return [self.inp, os.path.join(self.folder, self.dat)] + [os.path.join(self.folder, f) for f in self.intfiles]


@dataclass
class Measured:
    """The measured points korvan-new works on, and what korvan-import said
    of the file."""
    x: list
    y: list
    s: list
    title: str
    meta: dict
    kind: str = "xray"   # xray, synchrotron or neutron


def read_phases(a):
    """Step 2: the phases of the CIF files and --phase options, their names
    told apart (a second phase of the same name gets a digit)."""
    phs = []
    for c in a.cif:
        phs.append(phmod.from_cif(c))
    for given in a.phase:
        phs.append(phmod.parse_phase_option(given))
    for p in phs:
        if p.given and p.given != p.name:
            warn(f"the phase name {p.given} is longer than the {NAME_LENGTH} letters and digits korvan keeps:"
                 f" the phase is called {p.name}")
    # Names given with --phase must differ as korvan keeps them (its listing,
    # the intensity files' names); a CIF file's name gets a digit instead.
    for i, p in enumerate(phs):
        for q in phs[i + 1:]:
            if p.name.lower() == q.name.lower() and (p.given or q.given):
                raise NewError(f"the phases {p.given or p.source} and {q.given or q.source} would both be called"
                               f" {p.name} (korvan keeps {NAME_LENGTH} letters and digits of a name): give names"
                               " that differ there")
    used = set()
    for p in phs:
        base, k = p.name, 1
        while p.name.lower() in used:
            k += 1
            p.name = (base[:3] + str(k))[:4]
        used.add(p.name.lower())
    return phs


def output_names(a, phs, inputs):
    """The names of the files to write, refused before any work when one is
    the measurement, exists (without --force) or may not be written."""
    out_inp = os.path.abspath(a.output)
    folder = os.path.dirname(out_inp)
    name = os.path.basename(out_inp)[:-4]
    if not name or re.search(r"[\s,]", name):
        raise NewError(f"{a.output}: the name must not be empty nor hold blanks or commas")
    if not os.path.isdir(folder):
        raise NewError(f"{folder}: no such folder")
    names = Names(out_inp, folder, name, name + ".dat", [f"{name}_{p.name.lower()}.int" for p in phs], inputs)
    targets = names.targets()
    if os.path.realpath(a.measurement) in [os.path.realpath(t) for t in targets]:
        raise NewError(f"{a.measurement}: is the measurement itself; choose another name with -o")
    exist = [t for t in targets if os.path.exists(t)]
    if exist and not a.force:
        raise NewError("these files exist and are not replaced (--force replaces them): " + ", ".join(exist))
    try:
        # Every output may be written, and none is an input: known before any work.
        atomic.check_outputs(targets, inputs)
    except InputError as e:
        raise NewError(str(e)) from None
    return names


def dropped_and_negative(a, pat, meta, shown=5):
    """Says what of the measurement is not fitted as the user may think: a
    last record of a DAT file that is not read, and counts below zero (by
    their lines in a DAT file, else by their angles); no positive count at
    all stops korvan-new."""
    lines = meta.get("dat") and len(pat.lines) == len(pat.y)
    if pat.unread is not None and meta.get("dat"):
        warn(f"{a.measurement}, line {pat.unread}: the last record holds fewer than four numbers; it is not read")
    neg = [i for i, v in enumerate(pat.y) if v < 0]
    if neg:
        places = [str(pat.lines[i]) for i in neg[:shown]] if lines else [fmt(pat.x[i]) for i in neg[:shown]]
        more = f" and {len(neg) - shown} more" if len(neg) > shown else ""
        where = ("lines " if lines else "at 2-theta ") + ", ".join(places) + more
        warn(f"{a.measurement}: {len(neg)} of {len(pat.y)} counts are negative ({where}); korvan fits them as"
             " they stand")
    if all(v <= 0 for v in pat.y):
        raise NewError(f"{a.measurement}: no count is positive: there is no pattern to fit")


def read_measurement(a, dat_tmp):
    """Step 1: the measurement as the DAT file DAT_TMP (korvan-import or a
    copy), cut to --range for a DAT file; every point is kept (how many a
    run holds is korvan's to say: a LIM line raises it)."""
    meta, notes = import_measurement(a, dat_tmp)
    for n in notes:
        note(n)
    try:
        pat = dat.read(dat_tmp)
    except InputError as e:
        # A DAT file is read from a copy: its faults name the user's file.
        raise NewError(str(e).replace(dat_tmp, a.measurement) if meta.get("dat") else str(e)) from None
    dropped_and_negative(a, pat, meta)
    x, y = pat.x, pat.y
    s = [math.sqrt(v) for v in pat.variance]
    if a.range and meta.get("dat"):   # a DAT file: its range is cut here
        lo, hi = [(_num(t) if t else None) for t in a.range.split(",")]
        keep = [i for i, v in enumerate(x) if (lo is None or v >= lo) and (hi is None or v <= hi)]
        if not keep:
            raise NewError(f"--range {a.range}: no point of {a.measurement} is left")
        x, y, s = [x[i] for i in keep], [y[i] for i in keep], [s[i] for i in keep]
        dat.write(dat_tmp, x, y, s, pat.title, pat.temperature)
    if len(x) < 20:
        raise NewError(f"{a.measurement}: {len(x)} points are too few for a fit")
    if any(x[i + 1] <= x[i] for i in range(len(x) - 1)):
        raise NewError(f"{a.measurement}: the angles do not increase")
    return Measured(x, y, s, pat.title, meta)


def choose_radiation(a, m, st):
    """The geometry and the wavelengths: the file's, or --wavelength and
    --neutron / --synchrotron."""
    meta = m.meta
    kind = "neutron" if a.neutron or "neutron" in meta.get("radiation", "").lower() else \
        "synchrotron" if a.synchrotron or "synchrotron" in meta.get("radiation", "").lower() else "xray"
    m.kind = kind
    st.igeo = GEOMETRY[kind]
    if a.wavelength:
        w = [_num(t) for t in a.wavelength.split(",")]
        w1, w2 = w[0], (w[1] if len(w) > 1 else 0.0)
        ratio = w[2] if len(w) > 2 else (0.5 if w2 else 0.0)
    elif meta["wavelengths"]:
        w1 = meta["wavelengths"][0]
        w2 = meta["wavelengths"][1] if len(meta["wavelengths"]) > 1 and kind == "xray" else 0.0
        ratio = (meta["ratio"] if meta["ratio"] is not None else 0.5) if w2 else 0.0
    else:
        raise NewError(f"{a.measurement}: the file names no wavelength: give it with --wavelength L1[,L2,RATIO]"
                       " (and --neutron for neutrons)")
    if kind == "xray" and not (meta.get("radiation") or meta.get("anode")) and not any(
            abs(w1 - line) <= ANODE_TOLERANCE for line in ANODE_LINES):
        kind = m.kind = "synchrotron"
        st.igeo = GEOMETRY[kind]
        w2, ratio = 0.0, 0.0
        note(f"the wavelength {fmt(w1)} is no laboratory anode's K-alpha line and the file names no radiation:"
             " synchrotron radiation is taken (--neutron, or a K-alpha line, says otherwise)")
    st.wvl = (w1, w2, ratio)
    note(f"wavelengths {fmt(w1)}" + (f" and {fmt(w2)}, ratio {fmt(ratio)}" if w2 else "")
         + f"; geometry {st.igeo} ({GEOMETRY_TEXT[st.igeo]})")


def first_reflections(korvan, st, name, tmp, npoints):
    """Step 3: the program's reflections over the measured range.  When the
    points or the reflections are more than a run holds without a LIM line,
    the trial runs with one (TRIAL_LIM times korvan's classic reflections
    and parameters); beyond that the range is shortened."""
    for _ in range(20):
        try:
            recs, _ = trial_run(korvan, st, name, tmp)
            return recs
        except NewError as e:
            text = str(e)
            if st.lim is None and ("Too many reflections" in text or "holds them all" in text):
                caps = st.classic or {}
                st.lim = (max(npoints, caps.get("points", 0)), TRIAL_LIM * caps.get("reflections", 1000),
                          TRIAL_LIM * caps.get("parameters", 500))
                continue
            if "Too many reflections" not in text or st.thmax - st.thmin < 1.0:
                raise
            top = round(st.thmin + 0.8 * (st.thmax - st.thmin), 4)
            note(f"more reflections up to {fmt(st.thmax)} degrees than korvan holds:"
                 f" the range ends at {fmt(top)}")
            st.thmax = top
    raise NewError("korvan holds the reflections of no part of the range")


def choose_widths(st, m, recs):
    """Step 5: U, V, W of each phase from the clean peaks near its
    reflections, else from the peaks of all phases, else the instrument's
    defaults."""
    import numpy as np
    x, y, s = m.x, m.y, m.s
    phs = st.phases
    bgu = polyval(st.bac, np.asarray(reduced(x, st.thmin, st.thmax)))
    pk = all_peaks(x, y, s, list(bgu))
    pos = [sorted(r.tth for r in rr if r.iq == 1) for rr in recs]
    tol_default = max(0.3, 4 * (x[-1] - x[0]) / max(len(x) - 1, 1))
    mine = [[] for _ in phs]
    for t, w in pk:
        tol = max(tol_default, w)
        near = [i for i, pp in enumerate(pos) if pp and min(abs(t - v) for v in pp) < tol]
        if len(near) == 1:
            mine[near[0]].append((t, w))
    every = [q for q_ in mine for q in q_]
    fallback = "; U, V, W together give no width sound over the whole range"
    for i in range(len(phs)):
        got = fit_widths(mine[i], st.thmin, st.thmax)
        if got is not None:
            st.uvw[i] = got[0]
            st.uvw_source[i] = (f"{TERMS_TEXT[got[1]]}fitted to {len(mine[i])} peaks of the phase"
                                + (fallback if got[1] != (2, 1, 0) else ""))
        else:
            got = fit_widths(every, st.thmin, st.thmax) if len(phs) > 1 else None
            if got is not None:
                st.uvw[i] = got[0]
                st.uvw_source[i] = (f"{TERMS_TEXT[got[1]]}fitted to {len(every)} peaks of all phases"
                                    + (fallback if got[1] != (2, 1, 0) else ""))
    for i, p in enumerate(phs):
        note(f"phase {p.name}: U V W = {' '.join(fmt(v, 4) for v in st.uvw[i])} ({st.uvw_source[i]})")


def choose_range(st, recs, measured):
    """Step 6: the range clear of reflections at its ends."""
    allr = [(r.tth, i) for i, rr in enumerate(recs) for r in rr]
    lo, hi = clear_ends(allr, st.uvw, st.thmin, st.thmax)
    if hi <= lo:
        raise NewError("no part of the measured range is left clear of the reflections' ends")
    if hi < st.thmax - 1e-6 or lo > st.thmin + 1e-6:
        note(f"range {fmt(round(lo, 4))} to {fmt(round(hi, 4))} degrees (measured {fmt(measured[0])} to "
             f"{fmt(measured[1])}): reflections nearer an end than {fmt(END_FWHM)} FWHM are left out")
    st.thmin, st.thmax = round(lo, 4), round(hi, 4)


def choose_background(st, m, names):
    """Step 4 again, over the final range: the background estimated from
    the counts (background.estimate_smooth, SNIP) against the polynomial;
    where the polynomial strays from it by more than FOLLOW_SIGMAS standard
    deviations over a degree, the background becomes points of the
    estimate in NAME.bac (korvan-fit estimates them again)."""
    import numpy as np
    from . import background as bgmod
    x = np.asarray(m.x, float)
    y = np.asarray(m.y, float)
    sel = (x >= st.thmin) & (x <= st.thmax)
    x, y = x[sel], y[sel]
    if len(x) < 20:
        return
    # the width in the middle of the range, as korvan-fit estimates the points
    widths = sorted(fwhm(u, 0.5 * (x[0] + x[-1])) for u in st.uvw)
    est = bgmod.estimate_smooth(x, y, max(widths[len(widths) // 2], 2 * (x[-1] - x[0]) / (len(x) - 1)))
    poly = polyval(st.bac, np.asarray(reduced(x, st.thmin, st.thmax)))
    step = (x[-1] - x[0]) / (len(x) - 1)
    off = bgmod.smoothed((poly - est) / np.sqrt(np.maximum(est, 1.0)), int(round(1.0 / step)) | 1)
    if np.max(np.abs(off)) <= FOLLOW_SIGMAS:
        return
    st.bac_file = names.name + ".bac"
    st.bac_points = bgmod.points(x, est)
    st.bac_curve = (x, est)
    k = int(np.argmax(np.abs(off)))
    note(f"no polynomial follows the background (it strays {abs(off[k]):.0f} standard deviations from the"
         f" estimate at {x[k]:.1f} degrees): background points from the counts in {st.bac_file}")


def start_eta(st, tth):
    """The largest Lorentzian fraction of the phases' starting shapes at
    2-theta TTH: the pseudo-Voigt's eta, or profile 9's from its start."""
    if st.nprof != 9:
        return START_ETA
    mid = 0.5 * (st.thmin + st.thmax)
    etas = []
    for u in st.uvw:
        g, xy = tch_start(u, mid)
        etas.append(tch(fwhm(g, tth), lorentz(xy, tth))[1])
    return max(etas) if etas else START_ETA


def choose_window(st, m):
    """Step 6b: the peak window from the strongest peak (the largest count
    above the background in the range) and the median standard deviation
    of the counts (korvan.profile.window); said when it is wider than
    WINDOW."""
    import numpy as np
    x = np.asarray(m.x, float)
    sel = (x >= st.thmin) & (x <= st.thmax)
    if sel.sum() < 2:
        return
    xs, ys, ss = x[sel], np.asarray(m.y, float)[sel], np.asarray(m.s, float)[sel]
    if st.bac_curve is not None:
        bg = np.interp(xs, *st.bac_curve)
    else:
        bg = polyval(st.bac, np.asarray(reduced(xs, st.thmin, st.thmax)))
    net = ys - bg
    k = int(np.argmax(net))
    good = ss[ss > 0]
    sigma = float(np.median(good)) if len(good) else 0.0
    st.window = profile_window(float(net[k]), sigma, start_eta(st, float(xs[k])), WINDOW, WINDOW_MOST, WINDOW_TAIL)
    if st.window > WINDOW:
        note(f"peak window {fmt(st.window)} FWHM on each side: there the Lorentzian tails of the strongest"
             f" peak ({net[k]:.0f} counts above the background at {xs[k]:.2f} degrees) fall to"
             f" {fmt(WINDOW_TAIL)} standard deviation of the counts (the median, {fmt(sigma, 3)})")


def default_intensity(st, m, recs):
    """Step 7: the net area of the pattern over the sum of multiplicity x
    Lp of the refined reflections (K-alpha2 records by the ratio)."""
    import numpy as np
    xs = np.asarray(m.x)
    ys = np.asarray(m.y)
    sel = (xs >= st.thmin) & (xs <= st.thmax)
    if st.bac_curve is not None:
        bg = np.interp(xs[sel], *st.bac_curve)
    else:
        bg = polyval(st.bac, np.asarray(reduced(xs[sel], st.thmin, st.thmax)))
    net = ys[sel] - bg
    step = np.gradient(xs[sel]) if sel.sum() > 1 else np.ones(1)
    area = float(max((net * step).sum(), 1e-6))
    weight = 0.0
    for rr in recs:
        for r in rr:
            if st.thmin <= r.tth <= st.thmax and r.code == 1:
                weight += r.mult * r.lp * (1.0 if r.iq == 1 else st.wvl[2])
    st.defint = float(f"{area / weight:.3g}") if weight > 0 else 1.0


def starting_intensities(st, recs):
    """Step 8: every refined reflection at the default intensity (its
    K-alpha2 record by the ratio), coincident ones fixed at 0."""
    fixed = 0
    for i, rr in enumerate(recs):
        for r in rr:
            if r.code == 1:
                r.intensity = st.defint * (1.0 if r.iq == 1 else st.wvl[2])
        fixed += fix_coincident(rr, st.uvw[i])
    note(f"default intensity {fmt(st.defint, 4)}; {sum(len(rr) for rr in recs)} reflections, "
         f"{fixed} fixed at 0 beside an earlier one closer than {COINCIDENT} FWHM")


def capacities(korvan, st, names, final, check, npoints, recs):
    """The LIM line the files need: None when korvan's classic capacities
    hold the points, the reflections, the variables of korvan-fit's largest
    stage and FIT_CYCLES of its cycles a run in the CYCLE store; else the
    capacities that hold them (at least the classic ones).  korvan says
    what it holds: its banner, and a run asked for more cycles than any
    store holds (the codes of the last stage set)."""
    from . import fit as fitmod
    from .capacity import ASK_CYCLES, classic, cycles_that_fit
    caps = st.classic or {}
    kept = st.lim
    st.lim = None
    text = input_text(st, cycles=ASK_CYCLES)
    inp = InputFile(text, os.path.join(check, names.name + ".inp"))
    nprof = inp.glob.nprof
    stage = max(s.number for s in fitmod.STAGES if s.applies(inp))
    fitmod.stage_codes(inp, stage, nprof, [str(c) for c in st.bac_codes])
    ask = [(os.path.join(check, fn), t) for fn, t in final.items() if not fn.endswith(".inp")]
    atomic.write_all(ask + [(os.path.join(check, names.name + ".inp"), inp.text())])
    r = run_korvan(korvan, check, names.name)
    out = r.stdout + r.stderr
    caps = classic(out) or caps
    fits = cycles_that_fit(out)
    nref = sum(len(rr) for rr in recs)
    st.lim = kept
    need = (npoints > caps.get("points", 10000) or nref > caps.get("reflections", 1000)
            or fits is None or fits[1] > caps.get("parameters", 500) or fits[0] < FIT_CYCLES)
    if not need:
        return None
    nvar = fits[1] if fits else 0
    return (max(npoints, caps.get("points", 10000)),
            max(int(math.ceil(nref * ROOM)), caps.get("reflections", 1000)),
            max(int(math.ceil(nvar * ROOM)) + 10, caps.get("parameters", 500)))


def make(a):
    """Does the work (the steps of the module's docstring); returns the
    path of the INPUT file written."""
    inputs = check_inputs(a)
    # The phases first: a phase that cannot be read stops before any work.
    phs = read_phases(a)
    names = output_names(a, phs, inputs)
    korvan = find_program("korvan")
    st = Setup()
    st.nprof = 9 if getattr(a, "profile", "pv") == "tch" else 6
    st.phases = phs
    st.intfiles = names.intfiles
    st.dat = names.dat
    for p in phs:
        for n in p.notes:
            note(f"phase {p.name}: {n}")
    with tempfile.TemporaryDirectory(prefix="korvan-new.") as tmp:
        dat_tmp = os.path.join(tmp, names.dat)
        m = read_measurement(a, dat_tmp)
        x, y = m.x, m.y
        st.title = a.title or m.title or os.path.basename(a.measurement)
        choose_radiation(a, m, st)
        st.thmin, st.thmax = x[0], x[-1]
        measured = (x[0], x[-1])
        st.bac = (background(x, y, st.thmin, st.thmax) + [0.0] * 6)[:6]
        st.uvw = [DEFAULT_UVW[m.kind]] * len(phs)
        st.uvw_source = ["instrument default"] * len(phs)
        recs = first_reflections(korvan, st, names.name, tmp, len(x))
        choose_widths(st, m, recs)
        choose_range(st, recs, measured)
        # Background again over the final range, then the final reflections.
        st.bac = (background(x, y, st.thmin, st.thmax) + [0.0] * 6)[:6]
        choose_background(st, m, names)
        choose_window(st, m)
        recs, _ = trial_run(korvan, st, names.name, tmp)
        default_intensity(st, m, recs)
        starting_intensities(st, recs)
        # The files as they will stand; korvan reads them first.
        check = os.path.join(tmp, "check")
        os.mkdir(check)
        npoints = sum(1 for v in x if st.thmin <= v <= st.thmax)
        final = final_files(st, names, dat_tmp, recs)
        st.lim = capacities(korvan, st, names, final, check, npoints, recs)
        if st.lim is not None:
            note(f"a LIM line: LIM> {' '.join(map(str, st.lim))}"
                 " (points, reflections, variables; the CYCLE store then holds every cycle)")
        final = final_files(st, names, dat_tmp, recs)
        atomic.write_all([(os.path.join(check, fn), text) for fn, text in final.items()])
        atomic.write_all([(os.path.join(check, names.name + ".inp"), input_text(st, cycles=0))])
        r = run_korvan(korvan, check, names.name)
        if r.returncode != 0:
            raise NewError("korvan does not read the INPUT file written:\n" + korvan_message(r.stdout + r.stderr))
        found = re.search(r"(\d+) parameters are adjusted", r.stdout)
        if found:
            note(f"{found.group(1)} variables in the first stage")
        if st.bac_file is not None:
            bac = os.path.join(names.folder, st.bac_file)
            if os.path.exists(bac) and not a.force:
                raise NewError(f"these files exist and are not replaced (--force replaces them): {bac}")
        try:
            atomic.write_all([(os.path.join(names.folder, fn), text) for fn, text in final.items()],
                             prefix=".korvan-new-", inputs=inputs)
        except InputError as e:
            raise NewError(str(e)) from None
    folder = names.folder
    note(f"wrote {', '.join(os.path.join(os.path.relpath(folder), fn) if folder != os.getcwd() else fn for fn in final)}")
    return names.inp


def final_files(st, names, dat_tmp, recs):
    """The files as they will stand: {name: text}."""
    with open(dat_tmp, "rb") as f:
        final = {names.dat: f.read()}
    for fn, rr in zip(st.intfiles, recs):
        final[fn] = intfile.text(rr, False)
    if st.bac_file is not None:
        from . import background as bgmod
        final[st.bac_file] = bgmod.file_text(f"{OWN_BACKGROUND} by {PROG}", st.bac_points)
    final[names.name + ".inp"] = input_text(st)
    return final


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    # A signal, and an OSError no reader named, end it with a message.
    return interrupt.guard(PROG, _main, argv)


def _main(argv):
    try:
        a = parse_args(argv)
    except SystemExit as e:     # --help (0) or argparse's own complaint (2)
        return e.code if isinstance(e.code, int) else 2
    except UsageError as e:
        print(str(e), file=sys.stderr)
        return 2
    try:
        make(a)
    except (NewError, phmod.PhaseError, InputError) as e:
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{PROG}: error: {e.filename or ''}: {e.strerror}", file=sys.stderr)
        return 1
    return 0

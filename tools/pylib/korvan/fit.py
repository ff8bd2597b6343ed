"""korvan-fit: the staged refinement of an INPUT file, in one command.

Before the first stage the model is aligned with the pattern (korvan.align:
a scan of an isotropic factor of the cells and of the zeropoint against
the counts less an estimated background); the cells and the zeropoint of
the best point are written to the INPUT file.  Then the stages of STAGES,
each run by korvan on the files it rewrites until a run ends by the
convergence test ("Forced termination"):

1. zeropoint, background, cells, W and the intensities, and for
   Bragg-Brentano X-ray data (geometries 3, 4 and 6), once that converged,
   once more with the specimen displacement D of the SHF line (added when
   the file has none); where the data cannot tell D from the zeropoint
   (its standard deviation above DISP_ESD_MAX, or held as dependent) or
   show none (D within DISP_SIGNIFICANT standard deviations of 0), or
   where Rwp rises with it, D goes back to 0 and the stage runs once more
   without it;
2. U and V as well;
3. the profile shape (eta of the pseudo-Voigt, the Pearson exponent, or
   skewness and excess; X and Y of profile 9), kept only when it lowers Rwp
   by KEEP or more;
4. the asymmetry parameter (when the COR line applies it below some angle),
   and for profile 9 the axial divergence of the AXD lines (added where a
   phase has none, axd_start), after which a displacement stage 1 kept is
   tested again (recheck_displacement), kept on the same terms; a
   pseudo-Voigt then tries
   profile 9, the Thompson-Cox-Hastings pseudo-Voigt, in stages 3 and 4
   again (try_profile_9, unless --no-tch), kept on the same terms, and
   where it is not kept every file is as if it had not been tried;
5. for Bragg-Brentano X-ray data the transparency T, with D refined too
   (an unrefined transparency biases D), kept on the same terms and only
   with a D the data tell from the zeropoint as in stage 1.

A stage that is not kept is undone: the files return to the end of the
stage before, and one more run of that stage writes its outputs again.  The
number of cycles of each run is the largest the CYCLE store in force holds,
at most MAX_CYCLES: korvan itself says how many fit (cycles_that_fit).  A
run that stops ends korvan-fit with korvan's message and status.  At the
end a summary is printed and korvan-plot draws the figure (NAME.png).

The pieces, for programs that build on them: Stage (one row of STAGES),
stage_codes() (the codes of a stage), Session (the files of one fit and
its korvan runs), RunResult (what a run's listing says), StageResult (a
stage's outcome), run_stage(), sound_stage(), coincidences(),
merge_warned(), align_start(), judge_fit(), summary().
"""

import argparse
import dataclasses
import math
import os
import re
import shutil
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

from . import align, atomic, dat, folderlock, interrupt, intfile, plotfile, serial, verdict
from .capacity import ASK_CYCLES, cycles_that_fit
from . import background as bgmod
from .errors import InputError
from .inp import InputFile
from .listing import CELL as CELL_NAMES, Listing
from .new import find_program, fix_coincident, merge_into, COINCIDENT, OWN_BACKGROUND
from .phases import cell_codes
from .profile import phase_fwhm

PROG = "korvan-fit"
MAX_CYCLES = 30       # cycles a run at most
MAX_RUNS = 25         # runs a stage at most before korvan-fit gives up
# A reflection the run named singular is merged with a neighbour this close
# (in FWHM): there the two peaks differ by little more than the noise.
WARNED = 0.25
KEEP = 0.01           # an optional stage stays when it lowers Rwp by 1 % of its value
# The geometries whose specimen displacement and transparency korvan-fit
# refines: Bragg-Brentano X-ray and synchrotron, Guinier reflection.
REFLECTION_GEOMETRIES = (3, 4, 6)
# A displacement known no better than this (degrees 2-theta, about 20
# micrometres on a 240 mm goniometer) is one the data do not tell from the
# zeropoint: it is fixed at 0.
DISP_ESD_MAX = 0.01
# A displacement within this many of its standard deviations of 0 is none
# the data show: it is fixed at 0, and the fit is the one without it.
DISP_SIGNIFICANT = 3.0
RADIUS = 240.0        # the goniometer radius (mm) of the displacement in micrometres
# The SHF line korvan-fit adds, after the GLB line, with its comment.
SHF_COMMENT = "! specimen displacement D and transparency T (degrees 2-theta), refined (1) or fixed (0)"
SHF_LINE = "SHF> 0 0 0 0"


class FitError(Exception):
    """A fault that stops korvan-fit; status is its exit status."""

    def __init__(self, msg, status=1):
        super().__init__(msg)
        self.status = status


class PoorFit(FitError):
    """A fit the verdict finds poor beyond what the later stages can mend."""

    def __init__(self, judged, result):
        super().__init__(judged.line(), verdict.POOR)
        self.verdict = judged
        self.result = result


class KorvanStop(FitError):
    """A korvan run that stopped: its message and status."""

    def __init__(self, message, status):
        super().__init__("korvan stopped:\n" + message, status)
        self.message = message

    @property
    def width(self):
        """The stop is a squared FWHM at or below zero."""
        return "fwhm" in self.message.lower()


def say(msg=""):
    print(msg, flush=True)


# --- results ------------------------------------------------------------------------

@dataclass
class Value:
    """A refined value and its standard deviation (None when not refined)."""
    value: float
    esd: Optional[float] = None


@dataclass
class PhaseCell:
    name: str
    cell: dict = field(default_factory=dict)      # A, B, C, Alpha, Beta, Gamma -> Value


@dataclass
class RunResult:
    """What the listing of a finished run says."""
    out: str = ""
    converged: bool = False
    cycles: int = 0
    warnings: int = 0
    singular: int = 0
    cells: list = field(default_factory=list)     # PhaseCell per phase
    zero: Optional[Value] = None
    disp: Optional[Value] = None                  # the specimen displacement, when refined
    transp: Optional[Value] = None                # the transparency, when refined
    rp: Optional[float] = None
    rwp: Optional[float] = None
    rexp: Optional[float] = None
    gof: Optional[float] = None
    # (name, listing.Param) of every refined value, as listing.refined_params()
    params: list = field(default_factory=list)


@dataclass
class StageResult(RunResult):
    """A stage's outcome: its last run, and what became of the stage."""
    stage: int = 0
    kept: bool = False
    again: bool = False           # the run that writes the outputs of a stage again
    failed: bool = False          # no sound result even with the widths held
    variables: int = 0
    runs_cycles: int = 0
    seconds: float = 0.0          # the wall time of the stage
    # The trial of profile 9: the Rwp of the stage it was compared with,
    # and the profile before it.
    compared: Optional[float] = None
    before: int = 0

    @classmethod
    def of(cls, run, stage):
        return cls(**{f.name: getattr(run, f.name) for f in dataclasses.fields(RunResult)}, stage=stage)


# --- the stages ------------------------------------------------------------------------

# Width codes U, V, W from stage 2 on, by how far a phase's widths had to be
# held: all three; U held; U and V held.
WIDTHS = (["1", "1", "1"], ["0", "1", "1"], ["0", "0", "1"])


@dataclass
class Stage:
    """One stage: its number, its label in the summary, whether it is kept
    only when it lowers Rwp (optional), and whether the INPUT file calls
    for it (applies(inp))."""
    number: int
    label: str
    optional: bool
    applies: Callable


def has_shape(inp):
    # Profile 9: the Lorentzian widths of the phases' TCH lines.
    return inp.glob.nprof in (5, 6, 7) or (inp.glob.nprof == 9 and any(ph.xy is not None for ph in inp.phases))


def classic_asymmetry(inp):
    """Whether the COR line applies the asymmetry correction below some angle."""
    cor = inp.glob.cor
    return len(cor) > 1 and cor[1] is not None and cor[1] > 0


def has_asymmetry(inp):
    # Profile 9: also (always) the axial divergence of the AXD lines,
    # which the stage adds where a phase has none (with_axd_lines).
    return classic_asymmetry(inp) or inp.glob.nprof == 9


def reflection_geometry(inp):
    """Whether the specimen displacement and the transparency describe the
    data: a flat specimen in reflection."""
    return inp.glob.igeo in REFLECTION_GEOMETRIES


TRANSPARENCY = 5      # the stage of the transparency

STAGES = [
    Stage(1, "zeropoint, background, cells, W, intensities", False, lambda inp: True),
    Stage(2, "U and V", False, lambda inp: True),
    Stage(3, "profile shape", True, has_shape),
    Stage(4, "asymmetry", True, has_asymmetry),
    Stage(TRANSPARENCY, "transparency", True, reflection_geometry),
]
LABELS = {s.number: s.label for s in STAGES}
# The trial of profile 9 after the shape and asymmetry stages of a
# pseudo-Voigt (the default; --no-tch leaves it out): those two stages again
# with profile 9, shown as second rows of stages 3 and 4.
TCH_SHAPE = 30
TCH_ASYM = 40
LABELS[TCH_SHAPE] = "profile shape, TCH pseudo-Voigt"
LABELS[TCH_ASYM] = "asymmetry, TCH pseudo-Voigt"
# Runs a stage of the trial at most: a trial that has not converged by
# then is not kept (a run of a stage that converges takes one to three).
TRIAL_RUNS = 6
TRIED_PROFILES = (6,)     # the profiles whose fits try profile 9: the pseudo-Voigt (korvan-new's)
PROFILE_NAMES = {5: "the split Pearson VII", 6: "the pseudo-Voigt", 7: "the Pearson VII",
                 9: "the Thompson-Cox-Hastings pseudo-Voigt"}
# S/L and H/L of the AXD line the asymmetry stage of profile 9 adds (the
# profile is symmetric in them and has no derivative by them at 0: two
# apart, above 0): one third and two thirds of the sum V whose low-angle
# tail reaches AXD_REACH FWHM from the first reflection of the phase (for
# a small divergence the tail ends 2-theta - V^2 / 2 cot 2-theta below it,
# Finger, Cox and Jephcoat 1994); on laboratory data (FWHM 0.08 degrees at
# 20 degrees) about 0.01 and 0.02, typical values; AXD_START without a
# reflection to go by.
AXD_REACH = 1.0
AXD_START = (0.01, 0.02)


def shown(stage):
    """The number a stage is shown with: the trial of profile 9 as 3 and 4."""
    return {TCH_SHAPE: 3, TCH_ASYM: 4}.get(stage, stage)


def profile_name(nprof):
    return f"profile {nprof}" + (f" ({PROFILE_NAMES[nprof]})" if nprof in PROFILE_NAMES else "")


def to_tch(inp):
    """Turns the INPUT file INP of the pseudo-Voigt into profile 9: COD
    field 2 becomes 9, each phase's eta 0, its widths shared out between the
    HWB line and a new TCH line after it (korvan.profile.tch_start at the
    middle angle of the range), both refined from here on."""
    from .profile import tch_start
    mid = 0.5 * ((inp.glob.thmin or 0.0) + (inp.glob.thmax or 0.0))
    inp.set_values("COD", {1: "9"})
    for number in range(1, len(inp.phases) + 1):
        ph = inp.phases[number - 1]
        uvw, xy = tch_start(ph.uvw, mid if mid > 0 else 60.0)
        inp.set_values("PRO", {0: "0"}, phase=number)
        inp.set_values("HWB", [f"{v:.6g}" for v in uvw], phase=number)
        if inp.line("TCH", number) is None:
            inp.insert_after(inp.line("HWB", number), f"TCH> 0 {xy[1]:.6g} 1 1")


def lacks_axd(inp):
    """Whether the INPUT file INP is of profile 9 and a phase has no AXD
    line."""
    return inp.glob.nprof == 9 and any(inp.line("AXD", ph.number) is None for ph in inp.phases)


def axd_start(inp, ph, folder):
    """(S/L, H/L) to start the axial divergence of phase PH of the INPUT
    file INP from (AXD_REACH): from its first refined reflection within the
    range in its intensity file (in FOLDER), its FWHM (the combined one of
    profile 9); AXD_START without one."""
    lo, hi = inp.glob.thmin or 0.0, inp.glob.thmax or 180.0
    try:
        recs = intfile.read(os.path.join(folder, ph.intfile), modulated=ph.modulated)
    except (InputError, OSError, TypeError):
        return AXD_START
    tths = [r.tth for r in recs if r.iq == 1 and r.code == 1 and lo <= r.tth <= hi and 0 < r.tth < 90]
    if not tths or len(ph.uvw) != 3 or None in ph.uvw:
        return AXD_START
    t = min(tths)
    width = phase_fwhm(ph.uvw, t, lorentzian(inp, ph))
    if not width > 0:
        return AXD_START
    v = math.sqrt(2.0 * math.radians(AXD_REACH * width) * math.tan(math.radians(t)))
    return (float(f"{v / 3:.2g}"), float(f"{2 * v / 3:.2g}"))


def with_axd_lines(inp, folder):
    """Adds to each phase of profile 9 without an AXD line one after its
    TCH line (else its HWB line) with the divergence axd_start(), refined."""
    if not lacks_axd(inp):
        return
    for ph in inp.phases:
        if inp.line("AXD", ph.number) is None:
            after = inp.line("TCH", ph.number) or inp.line("HWB", ph.number)
            inp.insert_after(after, "AXD> " + " ".join(f"{v:g}" for v in axd_start(inp, ph, folder)) + " 1 1")


@dataclass
class Shift:
    """The peak-shift terms of the SHF line as the fit has them: whether
    the specimen displacement is refined (from stage 1 on, unless the data
    cannot tell it from the zeropoint), and whether the asymmetry stage was
    kept (the transparency stage refines what the stages before kept)."""
    disp: bool = False
    asym_kept: bool = True
    # The displacement belongs to the data (a reflection geometry): the
    # transparency stage refines it with T whatever stage 1 found, for a
    # transparency left out biases D (towards 0, on a LaB6 line standard).
    want: bool = False


# The DMP line the trial of profile 9 adds when the file has none: from a
# divergence of 0 (no derivative there) the plain cycle overshoots.
DMP_COMMENT = "! the damped (Marquardt) cycle, starting damping factor (for profile 9)"
DMP_LINE = "DMP> 0.001"


def with_line(inp, key, after, line, comment):
    """Adds LINE (of KEY) with its COMMENT after the global line AFTER when
    the file has no KEY line; returns whether it did."""
    if inp.line(key) is not None:
        return False
    at = inp.line(after)
    inp.insert_after(at, line)
    inp.insert_after(at, comment)
    return True


def with_damped_cycle(inp):
    """Adds the DMP line with its comment after the DAT line when the file
    has none; returns whether it did."""
    return with_line(inp, "DMP", "DAT", DMP_LINE, DMP_COMMENT)


def with_shift_line(inp):
    """Adds the SHF line (D = T = 0, both fixed) with its comment after the
    GLB line when the file has none; returns whether it did."""
    return with_line(inp, "SHF", "GLB", SHF_LINE, SHF_COMMENT)


def stage_codes(inp, stage, nprof, bac_codes, shape_kept=True, held=None, shift=None):
    """Sets the GLB and PAR codes for a stage (1 to 5), and those of the
    SHF line when the file has one; the asymmetry stage keeps the shape
    refined only when its stage was kept, the transparency stage the shape
    and the asymmetry as their stages left them; HELD gives, per phase
    number, the row of WIDTHS its widths are refined with; SHIFT (a Shift)
    whether the displacement is refined."""
    inp.set_codes(["1", "0", "0"] + bac_codes + ["0"])
    if inp.line("SHF") is not None:
        disp = "1" if shift is not None and (shift.disp or (stage == TRANSPARENCY and shift.want)) else "0"
        inp.set_values("SHF", {2: disp, 3: "1" if stage == TRANSPARENCY else "0"})
    asym_on = stage == 4 or (stage == TRANSPARENCY and (shift is None or shift.asym_kept))
    for ph in inp.phases:
        old = ph.codes
        shape = ["0", "0"]
        if stage == 3 or (stage >= 4 and shape_kept):
            shape = ["1", "1"] if nprof == 5 else ["1", "0"] if nprof in (6, 7) else ["0", "0"]
        # (profile 9 has its asymmetry stage for the axial divergence even
        # where the COR line applies no classic one)
        asym = "1" if asym_on and (nprof != 9 or classic_asymmetry(inp)) else "0"
        uvw = WIDTHS[(held or {}).get(ph.number, 0)] if stage >= 2 else ["0", "0", "1"]
        q = list(old[6:9]) if ph.modulated else ["0", "0", "0"]
        cell = cell_codes(ph.laue).split()
        inp.set_codes(shape + [asym] + uvw + q + cell + ["1"], phase=ph.number)
        # Profile 9: X and Y with the shape, S/L and H/L with the asymmetry.
        if nprof == 9 and ph.xy is not None:
            on = "1" if stage == 3 or (stage >= 4 and shape_kept) else "0"
            inp.set_values("TCH", {2: on, 3: on}, phase=ph.number)
        if nprof == 9 and ph.axd is not None:
            inp.set_values("AXD", {2: "1" if asym_on else "0", 3: "1" if asym_on else "0"}, phase=ph.number)


# --- the INPUT file ------------------------------------------------------------------

def read_input(path):
    try:
        return InputFile.read(path)
    except InputError as e:
        raise FitError(str(e), 2) from None


# --- runs -------------------------------------------------------------------------------

def read_listing(out):
    """R values, cells with standard deviations, the zeropoint and every
    refined value of a finished run's listing (listing.Listing); whether it
    ended by the convergence test; the warnings of its cycles."""
    try:
        lst = Listing(out.split("\n"), "the listing of korvan")
    except InputError as e:
        raise FitError(str(e)) from None
    r = RunResult(out=out, converged="Forced termination" in out, cycles=lst.cycles)
    r.rp, r.rwp, r.rexp, r.gof = (lst.r.get(n) for n in ("Rp", "Rwp", "Rexp", "Gof"))
    for l in out.splitlines():
        if "WARNING" in l:
            r.warnings += 1
            if "singular" in l.lower():
                r.singular += 1
    for ph in lst.phases:
        cell = {}
        for k, name in zip(("A", "B", "C", "Alpha", "Beta", "Gamma"), CELL_NAMES):
            p = ph.params.get(name)
            if p is not None:
                cell[k] = Value(p.value, p.esd)
        r.cells.append(PhaseCell(ph.name, cell))
    z = lst.globals.get("zero")
    if z is not None:
        r.zero = Value(z.value, z.esd)
    for name in ("disp", "transp"):
        p = lst.globals.get(name)
        if p is not None and p.refined:
            setattr(r, name, Value(p.value, p.esd))
    r.params = [(col, p) for col, p, _key in lst.refined_params()]
    return r


def stop_message(out):
    """A stopped run's message: its last lines."""
    lines = [l for l in out.splitlines() if l.strip()]
    keep = []
    for l in reversed(lines[-6:]):
        keep.insert(0, l)
        if "rror" in l or "WARNING" in l or "Too many" in l:
            break
    return "\n".join(keep)


WORK = ".korvan-fit-"     # the names of a korvan-fit's work files: WORK<pid>-...


def output_name(inp_name, ext):
    """The name korvan gives its output EXT (cyc, plt, hkl) of the INPUT
    file INP_NAME (no folder): the name up to its last "." without blanks,
    then ".EXT"."""
    stem = inp_name.rsplit(".", 1)[0] if "." in inp_name else inp_name
    return (stem.replace(" ", "") or inp_name.replace(" ", "")) + "." + ext


def save_name(inp_name):
    """The name of korvan's save file of INP_NAME: the name up to its last
    ".", then ".bak"."""
    save = (inp_name.rsplit(".", 1)[0] if "." in inp_name else inp_name) + ".bak"
    return inp_name + ".bak" if save == inp_name else save


class Session:
    """The files of one fit (the INPUT file and the intensity files it
    names, in its folder) and the korvan runs on them.

    korvan runs on work copies beside the user's INPUT file (WORK<pid>-w.inp,
    whose INT lines name work copies WORK<pid>-N.int of the intensity files;
    every other file the INPUT file names is read where it stands), and a
    run that ends normally is put in the user's files at once, all of them
    together (atomic.write_all).  A run that stops, a signal or a kill thus
    leave the user's files as the last run that ended normally left them;
    what korvan-fit changes between runs (alignment, codes, cycles, merged
    intensities) reaches them only with the next such run.  PATH, FOLDER
    and NAME are those of the work INPUT file; used as a context, the work
    files go at its end."""

    def __init__(self, inp_path, korvan, log):
        self.user = os.path.abspath(inp_path)
        self.folder = os.path.dirname(self.user)
        self.user_name = os.path.basename(self.user)
        self.shown = os.path.dirname(inp_path)      # the user's files as the user named them
        self.tag = f"{WORK}{os.getpid()}-"
        self.name = self.tag + "w.inp"
        self.path = os.path.join(self.folder, self.name)
        self.korvan = korvan
        self.log = log
        self.runs = 0
        self.tokens = {}        # work intensity file name -> the INT line's name of it
        # One run at a time on the user's INPUT file: korvan's lock on it,
        # held for the fit's life (and taken anew on each new INPUT file).
        self.lock = None
        try:
            self.lock = folderlock.hold_input(os.path.join(self.shown, self.user_name))
        except folderlock.InputBusy as e:
            raise FitError(str(e)) from None
        # The work files of a korvan-fit that was killed go first.
        atomic.remove_stale(self.folder, WORK)
        user = read_input(self.user)
        self.inputs = [os.path.join(self.shown, n.strip()) for n in user.glob.named if n and n.strip()]
        work = read_input(self.user)
        for ph in user.phases:
            name = f"{self.tag}{ph.number}.int"
            self.tokens[name] = user.line("INT", ph.number).tokens()[0]
            work.set_values("INT", {0: name}, phase=ph.number)
        try:
            atomic.check_outputs([u for _w, u in self.pairs()], self.inputs)
        except InputError as e:
            raise FitError(str(e)) from None
        try:
            for name, token in self.tokens.items():
                src = os.path.join(self.folder, token)
                if os.path.exists(src):
                    atomic.write_all([(os.path.join(self.folder, name), atomic.read_bytes(src, "intensity file"))],
                                     prefix=WORK)
            work.write(self.path)
        except BaseException:
            self.cleanup()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_exc):
        self.cleanup()
        if self.lock is not None:
            os.close(self.lock)
            self.lock = None

    def pairs(self):
        """(work file, the user's file) of every file a run writes: the
        INPUT file, its save file, the CYCLE, plot and hkl files, the
        intensity files."""
        out = [(self.name, self.user_name), (save_name(self.name), save_name(self.user_name))]
        out += [(output_name(self.name, e), output_name(self.user_name, e)) for e in ("cyc", "plt", "hkl")]
        out += list(self.tokens.items())
        return [(os.path.join(self.folder, w), os.path.join(self.shown, u)) for w, u in out]

    def user_text(self, text):
        """TEXT (str or bytes) of a work file or a listing with the work
        names replaced by the user's."""
        names = list(self.tokens.items())
        names += [(output_name(self.name, e), output_name(self.user_name, e)) for e in ("cyc", "plt", "hkl")]
        names += [(save_name(self.name), save_name(self.user_name)), (self.name, self.user_name)]
        for w, u in names:
            if isinstance(text, bytes):
                text = text.replace(w.encode("latin-1"), u.encode("latin-1"))
            else:
                text = text.replace(w, u)
        return text

    def commit(self, only_changed=False):
        """Puts the work files in the user's places, all together; with
        ONLY_CHANGED only the INPUT and intensity files that differ."""
        files = []
        for k, (w, u) in enumerate(self.pairs()):
            if not os.path.exists(w) or (only_changed and k in (1, 2, 3, 4)):
                continue
            data = atomic.read_bytes(w)
            if k <= 1:                  # the INPUT file and its save file name the work intensity files
                data = self.user_text(data)
            if only_changed:
                try:
                    if atomic.read_bytes(u) == data:
                        continue
                except InputError:
                    pass
            files.append((u, data))
        if files:
            try:
                atomic.write_all(files, prefix=WORK, keep_mode=True, inputs=self.inputs)
            except InputError as e:
                raise FitError(str(e)) from None
            self.relock()

    def relock(self):
        """The new INPUT file is locked in its turn."""
        try:
            new = folderlock.hold_input(os.path.join(self.shown, self.user_name))
        except folderlock.InputBusy as e:
            raise FitError(str(e)) from None
        if self.lock is not None:
            os.close(self.lock)
        self.lock = new

    def traces(self):
        """Every file a stage may write: the work files and the user's
        files of pairs(), the background files korvan-fit writes
        (Background.file_name) and the one the INPUT file reads."""
        stem = os.path.splitext(self.user_name)[0]
        names = [stem + ".bac", stem + "-korvan-fit.bac"]
        g = self.input().glob
        if g.ibac != 0 and g.bac_file:
            names.append(g.bac_file)
        paths = [p for pair in self.pairs() for p in pair] + [os.path.join(self.folder, n) for n in names]
        return list(dict.fromkeys(os.path.abspath(p) for p in paths))

    def keep(self):
        """What put_back() returns to: the bytes of every file of traces()
        (None for one that is not there) and the length of the log."""
        files = {p: atomic.read_bytes(p) if os.path.isfile(p) else None for p in self.traces()}
        self.log.flush()
        return files, self.log.tell()

    def put_back(self, kept, log=True):
        """Every file of KEPT (keep()) as it was, all together, the files
        that were not there removed, and with LOG the log cut back to its
        length then: no trace of the runs since."""
        files, size = kept
        changed = [(p, data) for p, data in files.items()
                   if data is not None and (not os.path.isfile(p) or atomic.read_bytes(p) != data)]
        if changed:
            try:
                atomic.write_all(changed, prefix=WORK, keep_mode=True, inputs=self.inputs)
            except InputError as e:
                raise FitError(str(e)) from None
        for p, data in files.items():
            if data is None and os.path.lexists(p):
                os.unlink(p)
        if log:
            self.log.flush()
            self.log.seek(size)
            self.log.truncate()
        if any(p == os.path.abspath(os.path.join(self.shown, self.user_name)) for p, _d in changed):
            self.relock()

    def cleanup(self):
        """Removes every work file of this process."""
        try:
            names = os.listdir(self.folder)
        except OSError:
            return
        for n in names:
            # The work INPUT file and korvan's outputs of it, the work
            # intensity files, and korvan's own traces of them.
            if n.startswith(self.tag) and re.match(r"(w|\d+)\.", n[len(self.tag):]):
                try:
                    os.unlink(os.path.join(self.folder, n))
                except OSError:
                    pass

    def input(self):
        return read_input(self.path)

    def plot_file(self):
        """The plot file of the last run: the work one while the fit runs,
        else the user's."""
        work = os.path.join(self.folder, output_name(self.name, "plt"))
        return work if os.path.isfile(work) else os.path.join(self.folder, output_name(self.user_name, "plt"))

    def files(self):
        """The files the runs rewrite: the INPUT file, the intensity files
        and a background file of korvan-fit's own."""
        inp = self.input()
        out = [self.name] + [ph.intfile for ph in inp.phases]
        if inp.glob.ibac != 0 and inp.glob.bac_file and own_background(os.path.join(self.folder, inp.glob.bac_file)):
            out.append(inp.glob.bac_file)
        return out

    def snapshot(self):
        snap = {}
        for n in self.files():
            p = os.path.join(self.folder, n)
            if os.path.exists(p):
                with open(p, "rb") as f:
                    snap[n] = f.read()
        return snap

    def restore(self, snap):
        """The files as SNAP holds them, all of them or none."""
        atomic.write_all([(os.path.join(self.folder, n), data) for n, data in snap.items()], prefix=".korvan-fit-",
                         keep_mode=True)

    def copy(self, tmp, cycles):
        """The files of the fit copied to TMP, the copy's FIT line asking
        for CYCLES; the copy's INPUT file."""
        inp = self.input()
        for n in self.files() + inp.glob.named:
            src = os.path.join(self.folder, n)
            if os.path.exists(src):
                dst = os.path.join(tmp, n)
                os.makedirs(os.path.dirname(dst), exist_ok=True)
                shutil.copyfile(src, dst)
        cp = read_input(os.path.join(tmp, self.name))
        cp.set_values("FIT", {0: str(cycles)})
        cp.write()
        return cp

    def size(self):
        """(variables, cycles a run) of the INPUT file as it stands: korvan,
        on a copy of the files, asked for more cycles than any store holds,
        says how many fit with the variables coded."""
        with tempfile.TemporaryDirectory(prefix="korvan-fit.") as tmp:
            self.copy(tmp, ASK_CYCLES)
            r = interrupt.run([self.korvan, self.name], cwd=tmp)
            out = r.stdout + r.stderr
            fits = cycles_that_fit(out)
            if fits is None:
                raise korvan_stop(self.user_text(out), r.returncode or 1)
            cycles, nvar = fits
            return nvar, min(MAX_CYCLES, cycles)

    def reflections(self):
        """The intensity records of every phase as korvan generates them for
        the files as they stand (a run without cycles on a copy); None when
        that run stops."""
        with tempfile.TemporaryDirectory(prefix="korvan-fit.") as tmp:
            cp = self.copy(tmp, 0)
            for ph in cp.phases:
                p = os.path.join(tmp, ph.intfile)
                if os.path.exists(p) and not os.path.exists(os.path.join(self.folder, ph.intfile)):
                    os.remove(p)
            r = interrupt.run([self.korvan, self.name], cwd=tmp)
            if r.returncode != 0:
                return None
            out = []
            for ph in cp.phases:
                p = os.path.join(tmp, ph.intfile)
                try:
                    out.append(intfile.read(p) if os.path.isfile(p) else [])
                except InputError:
                    return None
            return out

    def run(self, cycles):
        inp = self.input()
        inp.set_values("FIT", {0: str(cycles)})
        inp.write()
        r = interrupt.run([self.korvan, self.name], cwd=self.folder)
        self.runs += 1
        out, err = self.user_text(r.stdout), self.user_text(r.stderr)
        self.log.write(out)
        self.log.write(err)
        self.log.flush()
        if r.returncode != 0:
            raise korvan_stop(out + err, r.returncode)
        self.commit()
        return read_listing(out)


def korvan_stop(out, status):
    """The KorvanStop of a run that ended with STATUS; a run ended by a
    signal is a stop with status 1."""
    if status < 0:
        return KorvanStop(f"korvan was ended by signal {-status}", 1)
    return KorvanStop(stop_message(out), status)


def failed(stage):
    return StageResult(stage=stage, failed=True)


def unsound(session):
    """The phases whose widths the INPUT file gives a squared FWHM that is
    not positive, or below a hundredth of its median, somewhere in the
    range: the next run would stop, or the widths have run away."""
    from .profile import caglioti
    inp = session.input()
    lo, hi = inp.glob.thmin, inp.glob.thmax
    bad = []
    if lo is None or hi is None or hi <= lo:
        return bad
    for ph in inp.phases:
        if None in ph.uvw or len(ph.uvw) != 3:
            continue
        h2 = [caglioti(ph.uvw, lo + (hi - lo) * k / 200) for k in range(201)]
        med = sorted(h2)[100]
        if min(h2) <= 0 or min(h2) < 0.01 * med:
            bad.append(ph.number)
    return bad


def sound_stage(session, stage, max_runs, held, snap, code):
    """Runs a stage (its codes set by CODE on the INPUT file) until it
    converges with sound widths: when a phase's widths go wrong (or a run
    stops on a squared FWHM at or below zero), the files go back to the
    start of the stage and that phase's U, then also V, are held.  None
    when even that gives no sound result."""
    while True:
        inp = session.input()
        code(inp)
        inp.write()
        try:
            res = run_stage(session, stage, max_runs)
            bad = unsound(session) if stage >= 2 else []
        except KorvanStop as e:
            if stage < 2 or not e.width:
                raise
            say(f"  korvan stopped: {e.message.splitlines()[-2].strip() if len(e.message.splitlines()) > 1 else ''}")
            bad = [p for p in held]
        if not bad:
            return res
        session.restore(snap)
        more = [p for p in bad if held[p] < len(WIDTHS) - 1]
        if not more:
            say(f"  the widths of phase {', '.join(map(str, bad))} go wrong even with U and V held:"
                " the stage is not kept")
            return None
        for p in more:
            held[p] += 1
        say(f"  the widths of phase {', '.join(map(str, more))} go wrong (a squared FWHM at or near zero in the"
            " range): the stage again with " + ", ".join(
                f"{'U' if held[p] == 1 else 'U and V'} of phase {p} held" for p in more))


def coincidences(session, out):
    """Fixes at 0, in the intensity files, refined reflections that cannot
    be told from an earlier one: those the refined cell has brought closer
    than COINCIDENT times their refined FWHM, and those the last run named
    as depending on the other variables (singular matrix) that lie within
    WARNED times their FWHM of a refined neighbour.  The neighbour takes
    their integrated intensity.  Returns how many were fixed."""
    inp = session.input()
    warned = {}
    for h, k, l, p in re.findall(r"WARNING: I\( *(-?\d+) +(-?\d+) +(-?\d+)\) of phase +(\d+)[^\n]*singular", out):
        warned.setdefault(int(p), set()).add((int(h), int(k), int(l), 0))
    total = 0
    for ph in inp.phases:
        p = os.path.join(session.folder, ph.intfile)
        if not os.path.exists(p) or ph.modulated or None in ph.uvw:
            continue
        uvw, xy = ph.uvw, lorentzian(inp, ph)
        try:
            recs = intfile.read(p, modulated=False)
        except InputError as e:
            raise FitError(str(e)) from None
        n = fix_coincident(recs, uvw, merge=True, xy=xy)
        n += merge_warned(recs, uvw, warned.get(ph.number, set()), xy)
        if n:
            intfile.write(p, recs, False)
            total += n
    return total


def lorentzian(inp, ph):
    """X, Y of the TCH line of phase PH when the INPUT file INP is of
    profile 9 (their FWHM is then korvan.profile.phase_fwhm's), else None."""
    return ph.xy if inp.glob.nprof == 9 else None


def merge_warned(recs, uvw, names, xy=None):
    """Fixes each refined first-component reflection of NAMES at 0 when a
    refined one of the same component lies within WARNED times its FWHM
    (of the widths UVW, and for profile 9 the Lorentzian widths XY);
    the nearest such takes its integrated intensity, and that one's twin of
    the second component the twin's (new.merge_into).  Returns how many."""
    fixed = 0
    first = [r for r in recs if r.iq == 1]
    for r in first:
        if r.hklm not in names or r.code != 1:
            continue
        h = phase_fwhm(uvw, r.tth, xy)
        near = [q for q in first if q is not r and q.code == 1 and abs(q.tth - r.tth) < WARNED * max(h, 1e-6)]
        if not near:
            continue
        merge_into(recs, r, min(near, key=lambda q: abs(q.tth - r.tth)))
        fixed += 1
    return fixed


class TooFewCycles(FitError):
    """The CYCLE store holds fewer cycles a run than the convergence test needs."""


def sized(session):
    nvar, cycles = session.size()
    if cycles < 3:
        raise TooFewCycles(f"{nvar} variables leave the CYCLE store room for {cycles} cycles a run; the convergence "
                       "test needs 3: narrow the range or fix intensities")
    return nvar, cycles


def run_stage(session, stage, max_runs):
    nvar, cycles = sized(session)
    say(f"{PROG}: stage {shown(stage)} ({LABELS[stage]}): {nvar} variables, {cycles} cycles a run")
    total = 0
    res = None
    for k in range(max_runs):
        res = session.run(cycles)
        total += res.cycles
        rwp = f"{res.rwp:.2f}" if res.rwp is not None else "-"
        say(f"  run {session.runs}: {res.cycles} cycles, Rwp {rwp}"
            + (", converged" if res.converged else "")
            + (f", {res.warnings} warnings" if res.warnings else ""))
        if res.converged:
            n = coincidences(session, res.out)
            if not n:
                break
            say(f"  {n} reflections that cannot be told from a neighbour (closer than {COINCIDENT} FWHM, or named"
                f" singular and within {WARNED} FWHM): fixed at 0, run again")
            nvar, cycles = sized(session)
    out = StageResult.of(res, stage)
    out.runs_cycles = total
    out.variables = nvar
    return out


# --- alignment and verdict --------------------------------------------------------------

@dataclass
class Model:
    """What the alignment and the verdict need of a fit as its files stand:
    the measured points in the range, the reflections (align.Sticks), a
    typical FWHM and the shift of the calculated angles into the measured
    ones, -t0: korvan adds the zeropoint t0 to the measured angle, so a
    reflection calculated at 2-theta stands at 2-theta - t0 of the scan."""
    x: object
    y: object
    sigma: object
    sticks: object
    width: float
    zero: float
    nphase: int


_PATTERN = {}     # the pattern last read: its key -> dat.Pattern


def pattern_of(path, thmin, thmax):
    """dat.read(PATH, THMIN, THMAX), read once while the file stays as it
    is: the alignment and the verdict read the same measurement, which no
    stage changes (on 100 000 points a read takes half a second)."""
    try:
        st = os.stat(path)
        key = (os.path.realpath(path), st.st_ino, st.st_size, st.st_mtime_ns, thmin, thmax)
    except OSError:
        return dat.read(path, thmin, thmax)      # (which says what is wrong)
    if key not in _PATTERN:
        _PATTERN.clear()
        _PATTERN[key] = dat.read(path, thmin, thmax)
    return _PATTERN[key]


def model_of(session, weights="file", records=None):
    """The Model of the fit's files; WEIGHTS "file" weighs the reflections
    by their intensities, "equal" by multiplicity and Lp alone.  RECORDS
    (per phase) replace the intensity files.  None when the files do not
    hold what is needed."""
    import numpy as np
    inp = session.input()
    g = inp.glob
    try:
        pat = pattern_of(os.path.join(session.folder, g.dat), g.thmin or 0.0, g.thmax or 0.0)
    except (InputError, TypeError):
        return None
    lam = [g.lambda1 or 0.0, g.lambda2 or 0.0]
    parts, widths = [], []
    mid = 0.5 * (pat.x[0] + pat.x[-1])
    for i, ph in enumerate(inp.phases):
        if records is not None:
            recs = records[i] if i < len(records) else []
        else:
            p = os.path.join(session.folder, ph.intfile)
            try:
                recs = intfile.read(p) if os.path.isfile(p) else []
            except InputError:
                return None
        recs = [r for r in recs if r.code == 1 or weights == "equal"]
        if weights == "equal":
            for r in recs:
                r.intensity = 1.0 if r.iq == 1 else (g.ratio2 or 0.0)
        parts.append(align.Sticks.from_records(recs, lam, i))
        if len(ph.uvw) == 3 and None not in ph.uvw:
            widths.append(phase_fwhm(ph.uvw, mid, lorentzian(inp, ph)))
    if not parts or not sum(len(p) for p in parts):
        return None
    step = (pat.x[-1] - pat.x[0]) / max(len(pat.x) - 1, 1)
    width = max(float(np.median(widths)) if widths and max(widths) > 0 else 0.0, 2.0 * step)
    return Model(np.asarray(pat.x), np.asarray(pat.y), np.sqrt(np.asarray(pat.variance)), align.Sticks.join(parts),
                 width, -(g.zero or 0.0), len(inp.phases))


def align_start(session):
    """Aligns the model with the pattern before the first stage: the cells
    of the phases times the factors align.align_phases() finds, and its
    zeropoint, written to the INPUT file when the scan moved.  Returns the
    Alignment (None when the files do not allow one)."""
    recs = session.reflections()
    m = model_of(session, "equal", recs) if recs is not None else None
    if m is None:
        return None
    back = bgmod.estimate(m.x, m.y, m.width)
    a = align.align_phases(m.x, m.y, back, m.sticks, m.width, m.nphase, zero0=m.zero)
    if not a.moved:
        say(f"{PROG}: alignment: the start stands within half a peak width of the best match (score {a.score:.2f})")
        return a
    inp = session.input()
    for ph, f in zip(inp.phases, a.factors):
        if f != 1.0:
            cell = [v * f if k < 3 else v for k, v in enumerate(ph.cell)]
            inp.set_values("MET", {k: float(f"{v:.7g}") for k, v in enumerate(cell) if k < 3}, phase=ph.number)
    inp.set_values("THE", {2: float(f"{-a.zero:.5g}")})
    inp.write()
    factors = ", ".join(f"phase {i + 1} x {f:.5f} ({100 * (f - 1):+.2f} %)" for i, f in enumerate(a.factors))
    say(f"{PROG}: alignment: cells {factors}, zeropoint {-a.zero:.4f} degrees (score {a.start_score:.2f} ->"
        f" {a.score:.2f})")
    return a


def judge_fit(session):
    """The verdict on the fit as its files stand (the plot file of the last
    run and the intensity files at the refined cells); None when the files
    do not allow one."""
    import numpy as np
    m = model_of(session, "equal")
    fitted = fitted_points(session) if m is not None else None
    if fitted is None:
        return None
    x, obs, calc, back = fitted
    sig = np.interp(x, m.x, m.sigma) if len(m.x) == len(x) else np.sqrt(np.maximum(obs, 1.0))
    return verdict.judge(x, obs, calc, back, sig, m.sticks, m.width, m.zero)


# --- the background --------------------------------------------------------------------

# The title line of a background file korvan-new or korvan-fit estimated
# (new.OWN_BACKGROUND): only such a file is estimated again (a user's own
# file stays as it is).
# A background from points has settled when no point moves by more than
# this part of the standard deviation of the counts there.
SETTLED = 0.5
SETTLE_RUNS = 3       # stages run again at most for the background to settle


def own_background(path):
    try:
        with open(path, encoding="latin-1") as f:
            return f.readline().startswith(OWN_BACKGROUND)
    except OSError:
        return False


def fitted_points(session):
    """x, obs, calc, back of the fitted points of the last run's plot file
    (numpy arrays); None without one."""
    import numpy as np
    plt = session.plot_file()
    if not os.path.isfile(plt):
        return None
    try:
        _t, _h, pts = plotfile.read(plt)
    except InputError:
        return None
    pts = [p for p in pts if p.fitted]
    if len(pts) < 10:
        return None
    return tuple(np.array([getattr(p, k) for p in pts], float) for k in ("angle", "obs", "calc", "bg"))


def background_faults(session):
    """What is unphysical about the background of the last run
    (verdict.background_faults: below 0, or above the counts over a whole
    degree); [] when it is sound or there is nothing to judge."""
    import numpy as np
    pts = fitted_points(session)
    if pts is None:
        return []
    x, obs, _calc, back = pts
    return verdict.background_faults(x, obs, back, np.sqrt(np.maximum(obs, 1.0)))


class Background:
    """How the background of a fit is held: the polynomial of the BAC line
    with the codes CODES refined, or points of a background file
    (NAME.bac) that korvan-fit estimates from the counts less the peaks
    after each stage."""

    def __init__(self, session, codes):
        self.session = session
        self.codes = codes                     # GLB codes of c0 .. c5 while a polynomial

    @property
    def points(self):
        """The INPUT file as it stands reads a background file."""
        return self.session.input().glob.ibac != 0

    @property
    def own(self):
        """The background file is one korvan-new or korvan-fit estimated."""
        g = self.session.input().glob
        return g.ibac != 0 and own_background(os.path.join(self.session.folder, g.bac_file or ""))

    def stage_codes(self):
        return ["0"] * 6 if self.points else self.codes

    def file_name(self):
        """NAME.bac beside the user's NAME.inp; another name when a file of
        that name is the user's own."""
        stem = os.path.splitext(self.session.user_name)[0]
        name = stem + ".bac"
        path = os.path.join(self.session.folder, name)
        if os.path.exists(path) and not own_background(path):
            name = stem + "-korvan-fit.bac"
        return name

    def write(self, x, curve):
        """Writes NAME.bac with the points of CURVE over X and makes the
        INPUT file read it (COD field 6 = 1, the BAC line its name)."""
        inp = self.session.input()
        pts = bgmod.points(x, curve)
        excluded = list(inp.glob.excluded) if not self.points else self._file_excluded()
        name = self.file_name()
        atomic.write_all([(os.path.join(self.session.folder, name),
                           bgmod.file_text(f"{OWN_BACKGROUND} by {PROG}", pts, excluded))], prefix=".korvan-fit-")
        if not self.points:
            inp.set_values("COD", {5: "1"})
            inp.replace_line(inp.line("BAC"), "BAC> " + name)
            inp.write()

    def _file_excluded(self):
        path = os.path.join(self.session.folder, self.file_name())
        out = []
        try:
            with open(path, encoding="latin-1") as f:
                lines = f.read().splitlines()
        except OSError:
            return out
        if "EXC" in lines:
            for l in lines[lines.index("EXC") + 1:]:
                t = l.split()
                if len(t) >= 2:
                    out.append((float(t[0]), float(t[1])))
        return out

    def from_counts(self):
        """The points from the counts alone (SNIP, background.estimate_smooth)."""
        m = model_of(self.session, "equal")
        if m is None:
            return False
        self.write(m.x, bgmod.estimate_smooth(m.x, m.y, m.width))
        return True

    def again(self):
        """The points estimated again from the last run's counts less its
        peaks (SNIP, as from the counts); True when they
        moved by more than SETTLED standard deviations somewhere (written
        then), False when they have settled."""
        import numpy as np
        pts = fitted_points(self.session)
        if pts is None or not self.own:
            return False
        x, obs, calc, back = pts
        m = model_of(self.session, "equal")
        width = m.width if m is not None else 10 * (x[-1] - x[0]) / len(x)
        # the peaks the fit leaves in the counts less its peaks are clipped
        # away like the peaks of the counts themselves
        curve = bgmod.estimate_smooth(x, obs - (calc - back), width)
        if np.all(np.abs(curve - back) <= SETTLED * np.sqrt(np.maximum(back, 1.0))):
            return False
        self.write(x, curve)
        return True


def far_off(session, stage, res):
    """After the first stage (converged or not): cells or a wavelength off
    by more than the alignment scanned end the fit as poor (PoorFit):
    nothing the later stages can mend."""
    if stage != STAGES[0].number or res is None or res.failed:
        return
    v = judge_fit(session)
    if v is not None and "CELL" in v.kinds and abs(v.factor - 1.0) > align.MIN_FACTOR_RANGE:
        raise PoorFit(v, res)


def physical_stage(session, background, stage, max_runs, held, snap, code, first=None):
    """sound_stage() with a background that stays physical: a stage whose
    polynomial goes below 0 or above the counts over a degree is not
    accepted (the files go back to the start of the stage, the background
    becomes points estimated from the counts, and the stage runs again); a
    background from points is estimated again from the counts less the
    peaks after the stage, which runs again until it settles.  FIRST(res)
    (the displacement of the SHF line tried, retest_displacement) follows
    the converged stage."""
    res = sound_stage(session, stage, max_runs, held, snap, code)
    if first is not None and res is not None:
        # (the displacement settled before the cells are judged)
        again = first(res)
        if again is not res:
            return again
    far_off(session, stage, res)
    if res is None or not res.converged:
        return res
    faults = background_faults(session)
    if faults and not background.points:
        say(f"  the background polynomial {faults[0][len('the background '):]}: the stage is not accepted; the"
            " background from points estimated from the counts instead")
        session.restore(snap)
        if not background.from_counts():
            return res
        res = sound_stage(session, stage, max_runs, held, session.snapshot(), code)
        if res is None or not res.converged:
            return res
    for _ in range(SETTLE_RUNS):
        before = session.snapshot()
        held_before = dict(held)
        if not background.points or not background.again():
            break
        say("  the background points estimated again from the counts less the peaks: the stage again")
        try:
            new = sound_stage(session, stage, max_runs, held, session.snapshot(), code)
        except KorvanStop as e:
            say(f"  korvan stopped: {e.message.splitlines()[0].strip() if e.message else ''}")
            new = None
        if new is not None and new.converged and new.gof is not None and res.gof is not None \
                and new.gof <= res.gof * (1 + KEEP / 10):
            res = new
            continue
        # no better fit with it: the points before, and the outputs of the
        # stage from them again
        say("  the background estimated again fits no better: the points before kept")
        session.restore(before)
        # (and the widths as refined with them: what the points estimated
        # again made of them goes with the points)
        held.clear()
        held.update(held_before)
        res = run_stage(session, stage, max_runs)
        break
    if first is not None and res is not None:
        res = first(res)
    far_off(session, stage, res)
    return res


# --- the fit ---------------------------------------------------------------------------

def displacement_told(res):
    """Whether a converged run has found a specimen displacement and told it
    from the zeropoint: its standard deviation is neither 0 (held as
    dependent) nor above DISP_ESD_MAX, and D is more than DISP_SIGNIFICANT
    of them from 0.  A run whose listing does not show it tells nothing
    against it."""
    if not res.converged or res.disp is None:
        return True
    d = res.disp
    return d.esd is not None and 0 < d.esd <= DISP_ESD_MAX and abs(d.value) > DISP_SIGNIFICANT * d.esd


def without_displacement(inp):
    """D of the SHF line back to 0 (its code as stage_codes() sets it)."""
    if inp.line("SHF") is not None:
        inp.set_values("SHF", {0: "0"})


def retest_displacement(session, res, stage, code, shift, max_runs):
    """The converged stage RES once more with the displacement D refined
    (CODE setting the stage's codes): from there least squares follows the
    valley of the zeropoint and D to its floor.  D stays where the data show
    one, tell it from the zeropoint and Rwp does not rise with it; else the
    files go back and the stage runs again without it.  Nothing to do where
    D does not belong to the data or is refined already."""
    if not shift.want or shift.disp or res is None or not res.converged:
        return res
    before = session.snapshot()
    shift.disp = True
    f = session.input()
    code(f)
    f.write()
    say("  the specimen displacement too: the stage again with D refined")
    try:
        with_d = run_stage(session, stage, max_runs)
        if displacement_told(with_d) and raises_no_rwp(with_d, res):
            return with_d
        d = with_d.disp
        if not displacement_told(with_d):
            why = ("the data show no specimen displacement" if d.esd and 0 < d.esd <= DISP_ESD_MAX
                   else "the data do not tell the specimen displacement from the zeropoint")
        else:
            why = f"the specimen displacement raises Rwp ({with_d.rwp:.2f} against {res.rwp:.2f})"
        say(f"  {why} (D = {esd_text(d.value, d.esd)} degrees): D fixed at 0, the stage without it again")
    except KorvanStop as e:
        say(f"  korvan stopped with D refined: {e.message.splitlines()[0].strip() if e.message else ''}"
            "; D fixed at 0, the stage without it again")
    session.restore(before)
    shift.disp = False
    return run_stage(session, stage, max_runs)


def recheck_displacement(session, res, stage, code, shift, max_runs):
    """The converged stage RES of profile 9's axial divergence with the
    displacement D that stage 1 kept: D stays only where the data still
    tell it from the zeropoint (displacement_told) and the stage run again
    without it (D 0 and fixed, the zeropoint taking D cos theta at the
    middle of the range) ends with a higher Rwp; else the fit is the one
    without D.  Before the divergence, a D may only have taken up the
    asymmetry of the peaks, at a cost of a few hundred ppm in the cell."""
    if not shift.disp or res is None or not res.converged:
        return res
    told = displacement_told(res)
    kept = session.keep()
    d = res.disp
    shift.disp = False
    f = session.input()
    g = f.glob
    if d is not None and g.thmin is not None and g.thmax is not None:
        mid = math.radians(0.25 * (g.thmin + g.thmax))
        f.set_values("THE", {2: float(f"{(g.zero or 0.0) + d.value * math.cos(mid):.6g}")})
    without_displacement(f)
    code(f)
    f.write()
    say("  with the axial divergence: the stage again without the specimen displacement")
    try:
        without = run_stage(session, stage, max_runs)
    except KorvanStop as e:
        without = None
        say(f"  korvan stopped: {e.message.splitlines()[0].strip() if e.message else ''}")
    if without is not None and without.converged and (not told or raises_no_rwp(without, res)):
        why = ("the data no longer tell it from the zeropoint" if not told else
               f"Rwp {without.rwp:.2f} without it against {res.rwp:.2f}")
        say(f"  the specimen displacement (D = {esd_text(d.value, d.esd) if d else '?'} degrees) is fixed at 0: {why}")
        return without
    # D pays: the files of the stage with it, to the byte
    session.put_back(kept, log=False)
    shift.disp = True
    return res


def raises_no_rwp(res, before):
    """Whether the converged run RES ends with an Rwp no higher than BEFORE
    (a run that says nothing of it raises none)."""
    return not res.converged or res.rwp is None or before.rwp is None or res.rwp <= before.rwp


def final(results):
    """The last stage kept (the fit's files are its), None before any; a
    trial of profile 9 that is not kept leaves the one before it."""
    kept = [r for r in results if r.kept]
    return kept[-1] if kept else None


def better(res, last_kept):
    """Whether RES, a converged stage, lowers the Rwp of the last kept
    stage LAST_KEPT by KEEP of its value: the rule an optional stage is
    kept by."""
    return (last_kept is not None and res.converged and res.rwp is not None
            and last_kept.rwp is not None and res.rwp <= last_kept.rwp * (1 - KEEP))


def try_profile_9(session, background, held, shift, last_kept, max_runs, nprof=6, asym_kept=False):
    """The shape and asymmetry stages again with profile 9 from where those
    of the pseudo-Voigt left the fit (NPROF the profile tried from): to_tch
    (eta 0, the widths shared out between the HWB and a new TCH line; the
    damped cycle, with_damped_cycle(), where the file does not ask for it), X
    and Y refined with the widths as HELD has them (and the asymmetry
    parameter where ASYM_KEPT says its stage was kept); then
    with_axd_lines() and the asymmetry stage's codes, S/L and H/L refined
    too, kept when it lowers Rwp as an optional stage must (better()),
    else the files of the first go back (put_back()).  The best of the two
    is kept when it lowers the Rwp of LAST_KEPT by the same rule; HELD then
    takes what the trial held.  Otherwise (and when a run of the trial
    stops) every file of the fit, the user's and the work files, and the
    log return to what they were before it, byte for byte: the fit goes on
    as one without the trial.  Returns the StageResults of TCH_SHAPE and
    TCH_ASYM (kept or not) and the one kept (None)."""
    before = session.keep()
    held9 = dict(held)
    say(f"{PROG}: the shape and asymmetry stages again with profile 9 (the Thompson-Cox-Hastings pseudo-Voigt)")

    def attempt(stage, code, first=None):
        started = time.time()
        try:
            res = physical_stage(session, background, stage, min(max_runs, TRIAL_RUNS), held9, session.snapshot(),
                                 code, first)
        except (KorvanStop, TooFewCycles) as e:
            why = e.message.splitlines()[0].strip() if isinstance(e, KorvanStop) and e.message else str(e)
            say(f"  korvan stopped: {why}: the stage is not kept" if isinstance(e, KorvanStop)
                else f"  {why}: the stage is not kept")
            res = None
        res = res or failed(stage)
        res.stage = stage
        res.seconds = time.time() - started
        res.compared = last_kept.rwp if last_kept is not None else None
        res.before = nprof
        return res

    def code_shape(f):
        stage_codes(f, 4 if asym_kept else 3, 9, background.stage_codes(), True, held9, shift)

    def code_asym(f):
        with_axd_lines(f, session.folder)
        stage_codes(f, 4, 9, background.stage_codes(), True, held9, shift)

    def recheck(res):
        return recheck_displacement(session, res, TCH_ASYM, code_asym, shift, min(max_runs, TRIAL_RUNS))

    disp_before = shift.disp

    try:
        work = session.input()
        to_tch(work)
        with_damped_cycle(work)
        work.write()
    except (InputError, KeyError, ValueError) as e:
        say(f"  profile 9 cannot be set up ({e}): not tried")
        session.put_back(before)
        return [], None
    rows = [attempt(TCH_SHAPE, code_shape)]
    best = rows[0] if rows[0].converged else None
    if best is not None:
        mid = session.keep()
        rows.append(attempt(TCH_ASYM, code_asym, recheck))
        if better(rows[1], best):
            best = rows[1]
        else:
            # (its runs stay in the log, as those of a stage not kept)
            session.put_back(mid, log=False)
            shift.disp = disp_before
    kept = best is not None and better(best, last_kept)
    for r in rows:
        r.kept = kept and (r is best or r.stage == TCH_SHAPE)
    if kept:
        held.update(held9)
        return rows, best
    session.put_back(before)
    shift.disp = disp_before
    return rows, None


def fit(path, plot=True, max_runs=MAX_RUNS, radius=None, try_tch=True):
    """The staged fit of the INPUT file PATH; RADIUS (mm) the goniometer
    radius of the displacement in micrometres (None: RADIUS, said so);
    TRY_TCH: after the shape and asymmetry stages of a pseudo-Voigt
    (TRIED_PROFILES), profile 9 is tried in both (try_profile_9) and kept
    when it lowers Rwp as an optional stage must."""
    t0 = time.time()
    inp = read_input(path)
    nprof = inp.glob.nprof
    bac = list(inp.glob.codes[3:9])
    if all(c[:1] == "0" for c in bac):
        bac = ["1"] * 6
    bac = [c if c[:1] in "01" else "1" for c in bac]
    korvan = find_program("korvan")
    base = os.path.splitext(os.path.abspath(path))[0]
    stages = [s.number for s in STAGES if s.applies(inp)]
    optional = {s.number for s in STAGES if s.optional}
    results = []
    state = {"session": None, "error": None, "verdict": None}
    want_disp = reflection_geometry(inp)
    shift = Shift(disp=False, want=want_disp)

    def body(tmp):
        nonlocal nprof
        with open(tmp, "w") as log, Session(path, korvan, log) as session:
            state["session"] = session
            background = Background(session, bac)
            try:
                if want_disp:
                    work = session.input()
                    if with_shift_line(work):
                        work.write()
                align_start(session)
                last_kept = None
                held = {ph.number: 0 for ph in inp.phases}
                for st in stages:
                    snap = session.snapshot()
                    shape_kept = any(r.stage in (3, TCH_SHAPE) and r.kept for r in results)
                    shift.asym_kept = any(r.stage in (4, TCH_ASYM) and r.kept for r in results)

                    def code(f, st=st, shape_kept=shape_kept):
                        if st == 4:
                            # profile 9: the axial divergence of the AXD lines
                            with_axd_lines(f, session.folder)
                        stage_codes(f, st, nprof, background.stage_codes(), shape_kept, held, shift)

                    def told(res, code=code, st=st):
                        return retest_displacement(session, res, st, code, shift, max_runs)

                    started = time.time()
                    adds_axd = st == 4 and lacks_axd(session.input())
                    # Profile 9: the displacement tested again once the
                    # axial divergence has its share of the asymmetry.
                    disp_before = shift.disp
                    first = (told if st == STAGES[0].number else
                             (lambda r, code=code, st=st: recheck_displacement(session, r, st, code, shift, max_runs))
                             if st == 4 and nprof == 9 else None)
                    try:
                        res = physical_stage(session, background, st, max_runs, held, snap, code, first)
                    except KorvanStop as e:
                        # The axial divergence korvan-fit adds is only
                        # tried: a run that stops with it leaves it out.
                        if not adds_axd:
                            raise
                        say(f"  {e.message.splitlines()[-1].strip() if e.message else 'korvan stopped'}: the stage"
                            " is not kept")
                        res = None
                    if res is None:   # no sound result, even with the widths held
                        res = failed(st)
                    res.stage = st
                    res.seconds = time.time() - started
                    res.kept = (st not in optional and res.converged) or better(res, last_kept)
                    if st == TRANSPARENCY and res.kept and not displacement_told(res):
                        # D refined with T must be one the data tell from
                        # the zeropoint, not one that takes up what else
                        # the model lacks.
                        d = res.disp
                        say(f"  the data do not tell the specimen displacement from the zeropoint (D ="
                            f" {esd_text(d.value, d.esd)} degrees) with the transparency: the stage is not kept")
                        res.kept = False
                    if st == stages[0]:
                        res.kept = True
                    results.append(res)
                    if not res.kept and last_kept is not None:
                        shift.disp = disp_before
                        session.restore(snap)
                        # the outputs of the stage before again, from its own files
                        started = time.time()
                        again = run_stage(session, last_kept.stage, max_runs)
                        again.seconds = time.time() - started
                        again.kept = True
                        again.again = True
                        results.append(again)
                        last_kept = again
                    else:
                        last_kept = res
                    if res.kept and not res.converged:
                        break
                    if try_tch and nprof in TRIED_PROFILES and st == max(n for n in stages if n in (3, 4)):
                        rows, best = try_profile_9(session, background, held, shift, last_kept, max_runs, nprof,
                                                   any(r.stage == 4 and r.kept for r in results))
                        results.extend(rows)
                        if best is not None:
                            nprof = 9
                            last_kept = best
                # What korvan-fit changed after the last run (intensities
                # merged at the end of a stage) reaches the user's files too.
                session.commit(only_changed=True)
                if final(results) is not None and final(results).converged:
                    state["verdict"] = judge_fit(session)
            except PoorFit as e:
                e.result.stage, e.result.kept = STAGES[0].number, True
                e.result.seconds = time.time() - started
                results.append(e.result)
                state["error"] = e
            except FitError as e:
                state["error"] = e

    try:
        atomic.write_with(base + ".fit", body, prefix=WORK, mode=0o666)
    except InputError as e:
        # The log could not be put in place: what stopped the fit, if
        # anything, comes first; the files of the runs that ended stay.
        if state["error"] is not None and not isinstance(state["error"], PoorFit):
            print(f"{PROG}: {state['error']}", file=sys.stderr)
        print(f"{PROG}: {str(e).replace('; no file was changed', '')}: the log of the runs is not kept",
              file=sys.stderr)
        return state["error"].status if state["error"] is not None and state["error"].status else 1
    session = state["session"]
    if isinstance(state["error"], PoorFit):
        summary(results, session, t0, radius)
        write_csv(session, results)
        if plot:
            draw(base)
        say(state["error"].verdict.line())
        return verdict.POOR
    if state["error"] is not None:
        print(f"{PROG}: {state['error']}", file=sys.stderr)
        summary(results, session, t0, radius)
        return state["error"].status
    summary(results, session, t0, radius)
    write_csv(session, results)
    ok = final(results) is not None and final(results).converged
    if plot:
        draw(base)
    if not ok:
        say(f"{PROG}: the last stage did not converge in {max_runs} runs")
        return 1
    v = state["verdict"]
    if v is not None:
        say(v.line())
        return v.status
    return 0


def profile_lines(path, results):
    """The summary's line of the profile function: the one kept when the
    fit tried profile 9 (with the Rwp of both), or profile 9 as the INPUT
    file had it; none for a fit of another profile that tried nothing.
    PATH is the INPUT file at the end."""
    try:
        nprof = InputFile.read(path).glob.nprof
    except (InputError, OSError):
        return []
    trial = [r for r in results if r.stage in (TCH_SHAPE, TCH_ASYM) and not r.again]
    tch = profile_name(9)
    if not trial:
        return [f"{tch} for every phase, as the INPUT file has it"] if nprof == 9 else []
    kept = [r for r in trial if r.kept]
    if kept:
        return [f"{tch} kept for every phase: Rwp {kept[-1].rwp:.2f} against {kept[-1].compared:.2f} with "
                f"{profile_name(kept[-1].before)}"]
    tried = [r for r in trial if r.converged and r.rwp is not None]
    if tried:
        rwp = min(r.rwp for r in tried)
        why = f"{tch} gave Rwp {rwp:.2f}" + (f" against {tried[0].compared:.2f}" if tried[0].compared is not None
                                            else "")
    elif any(r.runs_cycles for r in trial):
        why = f"{tch} did not converge"
    else:
        why = f"{tch} gave no sound result"
    return [f"{profile_name(nprof)} kept for every phase: {why}"]


# The names the summary shows for refined values whose column names differ.
SHOWN_NAMES = {"SL": "S/L", "HL": "H/L"}


def summary(results, session, t0, radius=None):
    if not results:
        return
    say("")
    say(f"{'stage':<48} {'Rp':>7} {'Rwp':>7} {'Rexp':>7} {'Gof':>6} {'s':>6}  ")
    for r in results:
        label = f"{shown(r.stage)} {LABELS[r.stage]}" + (" (again)" if r.again else "")
        state = "" if r.converged else "  not converged"
        if not r.kept:
            state += "  not kept: no better fit"
        vals = " ".join(f"{v:7.2f}" if v is not None else "      -" for v in (r.rp, r.rwp, r.rexp))
        gof = f"{r.gof:6.2f}" if r.gof is not None else "     -"
        say(f"{label:<48} {vals} {gof} {r.seconds:6.1f}{state}")
    last = [r for r in results if r.kept][-1]
    say("")
    # The profile kept (profile 9 tried); X, Y, S/L and H/L of profile 9
    # are among each phase's refined values.
    for line in profile_lines(session.user, results):
        say(line)
    # The serial correlation of the last run's residuals: a Berar-Lelann
    # factor above 1 puts the corrected esd beside each formal one.
    dw, factor = serial.of_input(session.user)
    corr = factor if factor is not None and factor > 1 else None

    def both(v, s):
        text = esd_text(v, s)
        return text if corr is None or not s else f"{text} [{esd_text(v, s * corr)}]"

    refined = {col for col, _p in last.params}

    for i, ph in enumerate(last.cells):
        parts = []
        seen = []
        for k in ("A", "B", "C", "Alpha", "Beta", "Gamma"):
            c = ph.cell.get(k)
            # only what the class leaves free: no fixed angle, no repeated
            # axis (a refined one whose esd is below the listing's last
            # digit included)
            free = c is not None and (c.esd or f"{ph.name}.{k.lower()}" in refined)
            if not free or (c.value, c.esd) in seen:
                continue
            seen.append((c.value, c.esd))
            parts.append(f"{k.lower()} = {both(c.value, c.esd)}")
        say(f"phase {i + 1} {ph.name}: " + ", ".join(parts))
        other = [f"{SHOWN_NAMES.get(col.split('.', 1)[1], col.split('.', 1)[1])} = {both(p.value, p.esd)}"
                 for col, p in last.params
                 if col.split(".", 1)[0] == (ph.name or str(i + 1)) and col.split(".", 1)[1] not in CELL_NAMES]
        if other:
            say("  " + ", ".join(other))
    if last.zero:
        say(f"zeropoint = {both(last.zero.value, last.zero.esd)} degrees")
    for line in shift_lines(last, radius, both):
        say(line)
    others = [f"{col} = {both(p.value, p.esd)}" for col, p in last.params
              if "." not in col and col not in ("zero", "disp", "transp")]
    if others:
        say(", ".join(others))
    if dw is not None:
        say(f"residuals: Durbin-Watson d {dw:.2f}, Berar-Lelann factor {factor:.2f}"
            + (" (in brackets the esds times the factor)" if corr is not None else ""))
    say(f"{session.runs} runs of korvan, {time.time() - t0:.1f} s")


# The table of every refined value korvan-fit writes beside the INPUT file.
CSV_SUFFIX = ".fit.csv"
CSV_HEAD = "name,value,esd"


def number_text(token):
    """A number as the listing printed it, with a 0 before a bare point."""
    t = token.strip()
    if t.startswith("."):
        return "0" + t
    if t.startswith("-."):
        return "-0" + t[1:]
    return t


def csv_text(result):
    """NAME.fit.csv: a line name,value,esd for every refined value of
    RESULT (the names of listing.refined_params(): zero, c0 .. c5, then
    PHASE.a, PHASE.U, ...), value and standard deviation as the listing
    prints them (every digit it shows)."""
    out = [CSV_HEAD]
    for col, p in result.params:
        if p.texts is not None:
            v, e = (number_text(t) for t in p.texts)
        else:
            v, e = repr(p.value), repr(p.esd)
        out.append(f"{col},{v},{e}")
    return "\n".join(out) + "\n"


def write_csv(session, results):
    """Writes NAME.fit.csv beside the user's INPUT file from the last kept
    stage."""
    kept = [r for r in results if r.kept and r.params]
    if not kept:
        return None
    path = os.path.splitext(session.user)[0] + CSV_SUFFIX
    try:
        atomic.write_all([(path, csv_text(kept[-1]))], prefix=WORK, inputs=session.inputs)
    except InputError as e:
        raise FitError(str(e)) from None
    return path


def displacement_um(d, radius):
    """The displacement s of the specimen surface below the goniometer
    axis, in micrometres, of the correction D (degrees 2-theta) on a
    goniometer of RADIUS mm: s = D R pi / 360 (the measured angle is
    corrected by D cos theta, the peaks having moved by -(2 s / R) cos theta)."""
    return d * radius * math.pi / 360.0 * 1000.0


def shift_lines(res, radius=None, both=None):
    """The summary's lines of the specimen displacement (with the
    displacement in micrometres for RADIUS mm, or for the default RADIUS,
    said so) and of the transparency, of a result that refined them; BOTH
    writes a value with its standard deviation (esd_text)."""
    both = both or esd_text
    out = []
    if res.disp is not None:
        r = RADIUS if radius is None else radius
        s = displacement_um(res.disp.value, r)
        es = displacement_um(res.disp.esd, r) if res.disp.esd else None
        which = f"{r:g} mm" + (" (the default; --radius MM for another)" if radius is None else "")
        out.append(f"specimen displacement D = {both(res.disp.value, res.disp.esd)} degrees: the surface "
                   f"{both(s, es) if es else f'{s:.1f}'} micrometres below the axis for a goniometer radius of "
                   f"{which}")
    if res.transp is not None:
        out.append(f"transparency T = {both(res.transp.value, res.transp.esd)} degrees")
    return out


def esd_text(v, s):
    """A value with its standard deviation in brackets: 4.3618(10); a
    value whose esd is 0 as printed, with 6 decimals."""
    if s is None or s <= 0:
        return f"{v:.6f}"
    d = 0
    while s * 10 ** d < 2 and d < 8:
        d += 1
    d = max(d, 1) if s < 2 else 0
    while round(s * 10 ** d) >= 100 and d > 0:
        d -= 1
    return f"{v:.{d}f}({round(s * 10 ** d)})"


def draw(base):
    plt = base + ".plt"
    if not os.path.exists(plt):
        return
    try:
        prog = find_program("korvan-plot")
    except Exception:
        say(f"{PROG}: korvan-plot is not found: no figure")
        return
    r = interrupt.run([prog, plt, "-o", base + ".png"])
    if r.returncode == 0:
        say(f"{PROG}: the figure: {os.path.relpath(base + '.png')}")
    else:
        say(f"{PROG}: korvan-plot made no figure: {r.stderr.strip()}")


# korvan's threads for a fit when the environment does not set them: the
# cores this process may use, at most THREADS_MOST.  korvan's files are the
# same for any number of threads; on a few thousand points more than four
# gain nothing, on 100 000 a cycle on four takes some 0.4 of one.
THREADS_MOST = 4


def default_threads():
    """The number of threads korvan-fit gives korvan where KORVAN_THREADS
    is not set: the cores it may use, at most THREADS_MOST."""
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    return max(1, min(cores, THREADS_MOST))


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    # A signal ends it with one line; the user's files are those of the last
    # run that ended normally.
    return interrupt.guard(PROG, _main, argv, after_signal="the files are those of the last run that ended")


def _main(argv):
    ap = argparse.ArgumentParser(
        prog=PROG, description="Refines an INPUT file stage by stage with korvan: zeropoint, background, cells, "
                               "W and intensities; then U and V; then the profile shape and the asymmetry where "
                               "they improve the fit, for a pseudo-Voigt also with profile 9 (the "
                               "Thompson-Cox-Hastings pseudo-Voigt) in its place.",
        epilog=f"Exit status: 0 when the last stage converged and the fit is good, {verdict.POOR} when it converged"
               " to a poor fit (the verdict line says why), korvan's status when a run stopped, 1 when a stage "
               "did not converge, 2 a wrong command line.")
    ap.add_argument("input", metavar="NAME.inp")
    ap.add_argument("--no-plot", action="store_true", help="draw no figure")
    ap.add_argument("--no-tch", dest="tch", action="store_false", default=True,
                    help="do not try profile 9 (the Thompson-Cox-Hastings pseudo-Voigt) after the shape and"
                         " asymmetry stages of a pseudo-Voigt")
    ap.add_argument("--try-tch", dest="tch", action="store_true",
                    help="try profile 9 in the shape and asymmetry stages (with its axial divergence) of a"
                         " pseudo-Voigt and keep it when it lowers Rwp: the default (the last of --try-tch and"
                         " --no-tch holds)")
    ap.add_argument("--max-runs", type=int, default=MAX_RUNS, help=f"runs a stage at most (default {MAX_RUNS})")
    ap.add_argument("--radius", type=float, default=None, metavar="MM",
                    help=f"the goniometer radius for the specimen displacement in micrometres (default {RADIUS:g} mm,"
                         " a typical laboratory diffractometer)")
    try:
        a = ap.parse_args(argv)
    except SystemExit as e:
        return e.code if isinstance(e.code, int) else 2
    if not os.path.isfile(a.input):
        print(f"{PROG}: {a.input}: no such file", file=sys.stderr)
        return 2
    os.environ.setdefault("KORVAN_THREADS", str(default_threads()))
    try:
        if a.radius is not None and not (a.radius > 0 and math.isfinite(a.radius)):
            print(f"{PROG}: --radius {a.radius:g}: the radius is a length in mm above 0", file=sys.stderr)
            return 2
        return fit(a.input, plot=not a.no_plot, max_runs=max(1, a.max_runs), radius=a.radius,
                   try_tch=a.tch)
    except FitError as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        return e.status
    except InputError as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        return 1

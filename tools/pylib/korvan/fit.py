"""korvan-fit: the staged refinement of an INPUT file, in one command.

Stages, each run by korvan on the files it rewrites until a run ends by the
convergence test ("Forced termination"):

1. zeropoint, background, cells, W and the intensities;
2. U and V as well;
3. the profile shape (eta of the pseudo-Voigt, the Pearson exponent, or
   skewness and excess), kept only when it lowers Rwp by KEEP or more;
4. the asymmetry parameter (when the COR line applies it below some angle),
   kept on the same terms.

A stage that is not kept is undone: the files return to the end of the
stage before, and one more run of that stage writes its outputs again.  The
number of cycles of each run is the largest the CYCLE store holds
((3 x variables + 10) x cycles at most 5000), at most MAX_CYCLES.  A run
that stops ends korvan-fit with korvan's message and status.  At the end a
summary is printed and korvan-plot draws the figure (NAME.png).
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from .errors import InputError
from .inp import InputFile
from .listing import CELL as CELL_NAMES, Listing
from . import intfile
from .new import find_program, fix_coincident, fwhm, COINCIDENT

PROG = "korvan-fit"
STORE = 5000          # rows of the CYCLE store
MAX_CYCLES = 30       # cycles a run at most
MAX_RUNS = 25         # runs a stage at most before korvan-fit gives up
# A reflection the run named singular is merged with a neighbour this close
# (in FWHM): there the two peaks differ by little more than the noise.
WARNED = 0.25
KEEP = 0.01           # an optional stage stays when it lowers Rwp by 1 % of its value


class FitError(Exception):
    """A fault that stops korvan-fit; status is its exit status."""

    def __init__(self, msg, status=1):
        super().__init__(msg)
        self.status = status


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


# --- the INPUT file ------------------------------------------------------------------

def read_input(path):
    try:
        return InputFile.read(path)
    except InputError as e:
        raise FitError(str(e), 2) from None


CELL = {1: "1 1 1 1 1 1", 2: "1 1 1 0 0 1", 12: "1 1 1 0 1 0", 13: "1 1 1 1 1 1", 14: "1 1 1 1 1 1"}


# Width codes U, V, W from stage 2 on, by how far a phase's widths had to be
# held: all three; U held; U and V held.
WIDTHS = (["1", "1", "1"], ["0", "1", "1"], ["0", "0", "1"])


def stage_codes(inp, stage, nprof, bac_codes, shape_kept=True, held=None):
    """Sets the GLB and PAR codes for a stage (1 to 4); the asymmetry stage
    keeps the shape refined only when its stage was kept; HELD gives, per
    phase number, the row of WIDTHS its widths are refined with."""
    inp.set_codes(["1", "0", "0"] + bac_codes + ["0"])
    for ph in inp.phases:
        old = ph.codes
        shape = ["0", "0"]
        if stage == 3 or (stage == 4 and shape_kept):
            shape = ["1", "1"] if nprof == 5 else ["1", "0"] if nprof in (6, 7) else ["0", "0"]
        asym = "1" if stage >= 4 else "0"
        uvw = WIDTHS[(held or {}).get(ph.number, 0)] if stage >= 2 else ["0", "0", "1"]
        q = list(old[6:9]) if ph.modulated else ["0", "0", "0"]
        cell = CELL.get(ph.laue, "1 1 1 0 0 0").split()
        inp.set_codes(shape + [asym] + uvw + q + cell + ["1"], phase=ph.number)


# --- runs -------------------------------------------------------------------------------

def read_listing(out):
    """R values, cells with standard deviations and the zeropoint of a
    finished run's listing (listing.Listing); whether it ended by the
    convergence test; the warnings of its cycles."""
    try:
        lst = Listing(out.split("\n"), "the listing of korvan")
    except InputError as e:
        raise FitError(str(e)) from None
    r = {"out": out, "converged": "Forced termination" in out, "cycles": lst.cycles, "warnings": 0, "singular": 0,
         "cells": [], "zero": None}
    for key, name in (("rp", "Rp"), ("rwp", "Rwp"), ("rexp", "Rexp"), ("gof", "Gof")):
        r[key] = lst.r.get(name)
    for l in out.splitlines():
        if "WARNING" in l:
            r["warnings"] += 1
            if "singular" in l.lower():
                r["singular"] += 1
    for ph in lst.phases:
        cell = {}
        for k, name in zip(("A", "B", "C", "Alpha", "Beta", "Gamma"), CELL_NAMES):
            p = ph.params.get(name)
            if p is not None:
                cell[k] = (p.value, p.esd)
        r["cells"].append({"name": ph.name, "cell": cell})
    z = lst.globals.get("zero")
    if z is not None:
        r["zero"] = (z.value, z.esd)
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


class Runner:
    def __init__(self, inp_path, korvan, log):
        self.path = os.path.abspath(inp_path)
        self.folder = os.path.dirname(self.path)
        self.name = os.path.basename(self.path)
        self.korvan = korvan
        self.log = log
        self.runs = 0

    def files(self):
        inp = read_input(self.path)
        return [self.name] + [ph.intfile for ph in inp.phases]

    def snapshot(self):
        snap = {}
        for n in self.files():
            p = os.path.join(self.folder, n)
            if os.path.exists(p):
                with open(p, "rb") as f:
                    snap[n] = f.read()
        return snap

    def restore(self, snap):
        for n, data in snap.items():
            p = os.path.join(self.folder, n)
            with open(p + ".korvan-fit", "wb") as f:
                f.write(data)
            os.replace(p + ".korvan-fit", p)

    def variables(self):
        """The variables the INPUT file codes: from a run without cycles on a
        copy of the files."""
        inp = read_input(self.path)
        with tempfile.TemporaryDirectory(prefix="korvan-fit.") as tmp:
            for n in self.files() + inp.glob.named:
                src = os.path.join(self.folder, n)
                if os.path.exists(src):
                    dst = os.path.join(tmp, n)
                    os.makedirs(os.path.dirname(dst), exist_ok=True)
                    shutil.copyfile(src, dst)
            cp = read_input(os.path.join(tmp, self.name))
            cp.set_values("FIT", {0: "0"})
            cp.write()
            r = subprocess.run([self.korvan, self.name], cwd=tmp, capture_output=True, text=True)
            if r.returncode != 0:
                raise KorvanStop(stop_message(r.stdout + r.stderr), r.returncode)
            m = re.search(r"(\d+) parameters are adjusted", r.stdout)
            return int(m.group(1)) if m else 0

    def run(self, cycles):
        inp = read_input(self.path)
        inp.set_values("FIT", {0: str(cycles)})
        inp.write()
        r = subprocess.run([self.korvan, self.name], cwd=self.folder, capture_output=True, text=True)
        self.runs += 1
        self.log.write(r.stdout)
        self.log.write(r.stderr)
        self.log.flush()
        if r.returncode != 0:
            raise KorvanStop(stop_message(r.stdout + r.stderr), r.returncode)
        return read_listing(r.stdout)


STAGES = {1: "zeropoint, background, cells, W, intensities", 2: "U and V", 3: "profile shape",
          4: "asymmetry"}


def fit(path, plot=True, max_runs=MAX_RUNS):
    t0 = time.time()
    inp = read_input(path)
    nprof = inp.glob.nprof
    if inp.glob.ibac != 0:
        raise FitError(f"{path}: the background is read from a file (COD line): korvan-fit refines a background "
                       "polynomial", 2)
    bac = list(inp.glob.codes[3:9])
    if all(c[:1] == "0" for c in bac):
        bac = ["1"] * 6
    bac = [c if c[:1] in "01" else "1" for c in bac]
    rlim = inp.glob.cor[1] if len(inp.glob.cor) > 1 and inp.glob.cor[1] is not None else 0.0
    korvan = find_program("korvan")
    base = os.path.splitext(os.path.abspath(path))[0]
    logpath = base + ".fit"
    stages = [1, 2]
    if nprof in (5, 6, 7):
        stages.append(3)
    if rlim > 0:
        stages.append(4)
    results = []
    with open(logpath + ".korvan-fit", "w") as log:
        runner = Runner(path, korvan, log)
        try:
            last_kept = None
            held = {ph.number: 0 for ph in inp.phases}
            for st in stages:
                optional = st >= 3
                snap = runner.snapshot()
                shape_kept = any(r["stage"] == 3 and r["kept"] for r in results)
                res = sound_stage(runner, st, max_runs, held, snap,
                                  lambda f: stage_codes(f, st, nprof, bac, shape_kept, held))
                if res is None:   # no sound result, even with the widths held
                    res = failed(st)
                res["stage"] = st
                better = (last_kept is not None and res["converged"] and res["rwp"] is not None
                          and last_kept["rwp"] is not None and res["rwp"] <= last_kept["rwp"] * (1 - KEEP))
                res["kept"] = (not optional and res["converged"]) or better
                if st == 1:
                    res["kept"] = True
                results.append(res)
                if not res["kept"] and last_kept is not None:
                    runner.restore(snap)
                    # the outputs of the stage before again, from its own files
                    again = run_stage(runner, last_kept["stage"], max_runs)
                    again["stage"] = last_kept["stage"]
                    again["kept"] = True
                    again["again"] = True
                    results.append(again)
                    last_kept = again
                else:
                    last_kept = res
                if res["kept"] and not res["converged"]:
                    break
        except FitError as e:
            log.close()
            os.replace(logpath + ".korvan-fit", logpath)
            print(f"{PROG}: {e}", file=sys.stderr)
            summary(results, runner, t0)
            return e.status
    os.replace(logpath + ".korvan-fit", logpath)
    summary(results, runner, t0)
    ok = bool(results) and results[-1]["converged"]
    if plot:
        draw(base)
    if not ok:
        say(f"{PROG}: the last stage did not converge in {max_runs} runs")
    return 0 if ok else 1


def failed(stage):
    return {"stage": stage, "converged": False, "cycles": 0, "warnings": 0, "singular": 0, "cells": [],
            "zero": None, "rp": None, "rwp": None, "rexp": None, "gof": None, "failed": True}


def unsound(runner):
    """The phases whose widths the INPUT file gives a squared FWHM that is
    not positive, or below a hundredth of its median, somewhere in the
    range: the next run would stop, or the widths have run away."""
    inp = read_input(runner.path)
    lo, hi = inp.glob.thmin, inp.glob.thmax
    bad = []
    if lo is None or hi is None or hi <= lo:
        return bad
    for ph in inp.phases:
        if None in ph.uvw or len(ph.uvw) != 3:
            continue
        u, v, w = ph.uvw
        h2 = []
        for k in range(201):
            t = math.tan((lo + (hi - lo) * k / 200) / 114.59155)
            h2.append(u * t * t + v * t + w)
        med = sorted(h2)[100]
        if min(h2) <= 0 or min(h2) < 0.01 * med:
            bad.append(ph.number)
    return bad


def sound_stage(runner, stage, max_runs, held, snap, code):
    """Runs a stage (its codes set by CODE on the INPUT file) until it
    converges with sound widths: when a phase's widths go wrong (or a run
    stops on a squared FWHM at or below zero), the files go back to the
    start of the stage and that phase's U, then also V, are held.  None
    when even that gives no sound result."""
    while True:
        inp = read_input(runner.path)
        code(inp)
        inp.write()
        try:
            res = run_stage(runner, stage, max_runs)
            bad = unsound(runner) if stage >= 2 else []
        except KorvanStop as e:
            if stage < 2 or not e.width:
                raise
            say(f"  korvan stopped: {e.message.splitlines()[-2].strip() if len(e.message.splitlines()) > 1 else ''}")
            bad = [p for p in held]
        if not bad:
            return res
        runner.restore(snap)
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


def coincidences(runner, out):
    """Fixes at 0, in the intensity files, refined reflections that cannot
    be told from an earlier one: those the refined cell has brought closer
    than COINCIDENT times their refined FWHM, and those the last run named
    as depending on the other variables (singular matrix) that lie within
    WARNED times their FWHM of a refined neighbour.  The neighbour takes
    their integrated intensity.  Returns how many were fixed."""
    inp = read_input(runner.path)
    warned = {}
    for h, k, l, p in re.findall(r"WARNING: I\( *(-?\d+) +(-?\d+) +(-?\d+)\) of phase +(\d+)[^\n]*singular", out):
        warned.setdefault(int(p), set()).add((int(h), int(k), int(l), 0))
    total = 0
    for ph in inp.phases:
        p = os.path.join(runner.folder, ph.intfile)
        if not os.path.exists(p) or ph.modulated or None in ph.uvw:
            continue
        uvw = ph.uvw
        try:
            recs = intfile.read(p, modulated=False)
        except InputError as e:
            raise FitError(str(e)) from None
        n = fix_coincident(recs, uvw, merge=True)
        n += merge_warned(recs, uvw, warned.get(ph.number, set()))
        if n:
            intfile.write(p, recs, False)
            total += n
    return total


def merge_warned(recs, uvw, names):
    """Fixes each refined first-component reflection of NAMES at 0 when a
    refined one of the same component lies within WARNED times its FWHM;
    the nearest such takes its integrated intensity (and its twin of the
    second component follows).  Returns how many."""
    fixed = 0
    first = [r for r in recs if r.iq == 1]
    for r in first:
        if r.hklm not in names or r.code != 1:
            continue
        h = fwhm(uvw, r.tth)
        near = [q for q in first if q is not r and q.code == 1 and abs(q.tth - r.tth) < WARNED * max(h, 1e-6)]
        if not near:
            continue
        q = min(near, key=lambda q: abs(q.tth - r.tth))
        if q.mult * q.lp > 0:
            q.intensity += r.intensity * r.mult * r.lp / (q.mult * q.lp)
        r.code, r.intensity = 0, 0.0
        for t in recs:
            if t.iq == 2 and t.hklm == r.hklm:
                t.code, t.intensity = 0, 0.0
        fixed += 1
    return fixed


def run_stage(runner, stage, max_runs):
    nvar = runner.variables()
    cycles = min(MAX_CYCLES, STORE // (3 * nvar + 10))
    if cycles < 3:
        raise FitError(f"{nvar} variables leave the CYCLE store room for {cycles} cycles a run; the convergence "
                       "test needs 3: narrow the range or fix intensities")
    say(f"{PROG}: stage {stage} ({STAGES[stage]}): {nvar} variables, {cycles} cycles a run")
    total = 0
    res = None
    for k in range(max_runs):
        res = runner.run(cycles)
        total += res["cycles"]
        rwp = f"{res['rwp']:.2f}" if res["rwp"] is not None else "-"
        say(f"  run {runner.runs}: {res['cycles']} cycles, Rwp {rwp}"
            + (", converged" if res["converged"] else "")
            + (f", {res['warnings']} warnings" if res["warnings"] else ""))
        if res["converged"]:
            n = coincidences(runner, res["out"])
            if not n:
                break
            say(f"  {n} reflections that cannot be told from a neighbour (closer than {COINCIDENT} FWHM, or named"
                f" singular and within {WARNED} FWHM): fixed at 0, run again")
            nvar = runner.variables()
            cycles = min(MAX_CYCLES, STORE // (3 * nvar + 10))
    res["runs_cycles"] = total
    res["variables"] = nvar
    return res


def summary(results, runner, t0):
    if not results:
        return
    say("")
    say(f"{'stage':<48} {'Rp':>7} {'Rwp':>7} {'Rexp':>7} {'Gof':>6}  ")
    for r in results:
        label = f"{r['stage']} {STAGES[r['stage']]}" + (" (again)" if r.get("again") else "")
        state = "" if r["converged"] else "  not converged"
        if not r["kept"]:
            state += "  not kept: no better fit"
        vals = " ".join(f"{v:7.2f}" if v is not None else "      -" for v in (r["rp"], r["rwp"], r["rexp"]))
        gof = f"{r['gof']:6.2f}" if r["gof"] is not None else "     -"
        say(f"{label:<48} {vals} {gof}{state}")
    last = [r for r in results if r["kept"]][-1]
    say("")
    for i, ph in enumerate(last["cells"]):
        parts = []
        seen = []
        for k in ("A", "B", "C", "Alpha", "Beta", "Gamma"):
            v, s = ph["cell"].get(k, (None, None))
            # only what the class leaves free: no fixed angle, no repeated axis
            if v is None or not s or (v, s) in seen:
                continue
            seen.append((v, s))
            parts.append(f"{k.lower()} = {esd_text(v, s)}")
        say(f"phase {i + 1} {ph['name']}: " + ", ".join(parts))
    if last["zero"]:
        say(f"zeropoint = {esd_text(*last['zero'])} degrees")
    say(f"{runner.runs} runs of korvan, {time.time() - t0:.1f} s")


def esd_text(v, s):
    """A value with its standard deviation in brackets: 4.3618(10)."""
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
    r = subprocess.run([prog, plt, "-o", base + ".png"], capture_output=True, text=True)
    if r.returncode == 0:
        say(f"{PROG}: the figure: {os.path.relpath(base + '.png')}")
    else:
        say(f"{PROG}: korvan-plot made no figure: {r.stderr.strip()}")


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    ap = argparse.ArgumentParser(
        prog=PROG, description="Refines an INPUT file stage by stage with korvan: zeropoint, background, cells, "
                               "W and intensities; then U and V; then the profile shape and the asymmetry where "
                               "they improve the fit.",
        epilog="Exit status: 0 when the last stage converged, korvan's status when a run stopped, 1 when a stage "
               "did not converge, 2 a wrong command line.")
    ap.add_argument("input", metavar="NAME.inp")
    ap.add_argument("--no-plot", action="store_true", help="draw no figure")
    ap.add_argument("--max-runs", type=int, default=MAX_RUNS, help=f"runs a stage at most (default {MAX_RUNS})")
    try:
        a = ap.parse_args(argv)
    except SystemExit as e:
        return e.code if isinstance(e.code, int) else 2
    if not os.path.isfile(a.input):
        print(f"{PROG}: {a.input}: no such file", file=sys.stderr)
        return 2
    try:
        return fit(a.input, plot=not a.no_plot, max_runs=max(1, a.max_runs))
    except FitError as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        return e.status

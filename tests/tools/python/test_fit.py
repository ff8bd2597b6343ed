"""korvan-fit (korvan.fit) with a stand-in for korvan: the stage decisions,
the user's files after a run that stops, a signal or a kill, the width
check, the merge of coincident reflections and the esd text.

The stand-in (FAKE below) is run by korvan-fit as korvan: a run without
cycles prints the number of variables, one with too many cycles how many
fit; a run with cycles finds the stage
from the codes of the INPUT file, writes the stage's number into W of the
HWB lines (as korvan writes refined values) and prints the Rwp that
FAKE_RWP gives that stage, or stops as FAKE_STOP says.  The example is
Bragg-Brentano X-ray data, so the fit ends with the transparency stage (5),
which the stand-in knows by the code of T on the SHF line."""
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from contextlib import redirect_stdout, redirect_stderr
from unittest import mock

from korvan import fit, intfile
from korvan.inp import InputFile
from korvan.new import fix_coincident

EXAMPLES = os.environ.get("KORVAN_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "..", "examples"))

FAKE = r'''#!/usr/bin/python3
import os, sys, time
from korvan.inp import InputFile
name = sys.argv[1]
f = InputFile.read(name)
cycles = f.glob.lines["FIT"].tokens()[0]
if cycles == "0":
    print("   50 parameters are adjusted")
    sys.exit(0)
if len(cycles) > 6:        # more than any store holds: korvan says how many fit
    print("   50 parameters are adjusted")
    print("  At most 30 cycles fit with 50 parameters: write 30 as the first value of the FIT line.")
    sys.exit(1)
codes = f.phases[0].codes
stage = 4 if codes[2] == "1" else 3 if codes[0] == "1" else 2 if codes[3] == "1" else 1
tch, axd = f.phases[0].lines.get("TCH"), f.phases[0].lines.get("AXD")
if f.glob.nprof == 9 and tch is not None and tch.tokens()[2] == "1":     # X refined: the trial of profile 9
    stage = 40 if axd is not None and axd.tokens()[2] == "1" else 30
shf = f.glob.lines.get("SHF")
if shf is not None and shf.tokens()[3] == "1":     # the transparency refined
    stage = 5
with open(os.environ["FAKE_LOG"], "a") as log:
    log.write(f"{stage}\n")
if os.environ.get("FAKE_THREADS_LOG"):
    with open(os.environ["FAKE_THREADS_LOG"], "a") as log:
        log.write(os.environ.get("KORVAN_THREADS", "unset") + "\n")
parent = os.getppid()
for _ in range(int(float(os.environ.get("FAKE_SLEEP") or 0) * 20)):
    time.sleep(0.05)
    if os.getppid() != parent:     # korvan-fit was killed
        sys.exit(1)
if str(stage) in os.environ.get("FAKE_STOP", "").split(","):
    print(" Error: Cannot open intensity file.")
    sys.exit(1)
rwp = dict(p.split(":") for p in os.environ["FAKE_RWP"].split(","))[str(stage)]
for ph in f.phases:
    f.set_values("HWB", {2: f"0.00{stage}"}, phase=ph.number)
f.write()
print(f"FAKE RWP {rwp}")
print("  Forced termination")
'''


def fake_listing(out):
    """What korvan-fit reads of a listing, from the stand-in's."""
    rwp = None
    for line in out.splitlines():
        if line.startswith("FAKE RWP"):
            rwp = float(line.split()[2])
    return fit.RunResult(out=out, converged="Forced termination" in out, cycles=5, rp=rwp, rwp=rwp, rexp=1.0,
                         gof=1.0)


def default_signals():
    """In a child: the ending signals as the system sets them (a test run
    under nohup ignores SIGHUP, and a child would inherit that)."""
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)


def slurp(p):
    with open(p, "rb") as f:
        return f.read()


class Stages(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvan-fit-test-")
        self.fake = os.path.join(self.dir, "fake-korvan")
        with open(self.fake, "w") as f:
            f.write(FAKE)
        os.chmod(self.fake, 0o755)
        self.inp = os.path.join(self.dir, "run.inp")
        shutil.copy(os.path.join(EXAMPLES, "example.inp"), self.inp)
        self.log = os.path.join(self.dir, "stages.log")
        self.env = {"KORVAN_BIN_KORVAN": self.fake, "FAKE_LOG": self.log, "FAKE_STOP": "", "FAKE_SLEEP": ""}

    def tearDown(self):
        shutil.rmtree(self.dir)

    def asymmetry_stage(self):
        f = InputFile.read(self.inp)
        f.set_values("COR", {1: "30"})
        f.write()

    def fit(self, rwp, stop="", tch=False):
        env = dict(self.env, FAKE_RWP=rwp, FAKE_STOP=stop)
        out, err = io.StringIO(), io.StringIO()
        with mock.patch.dict(os.environ, env), mock.patch.object(fit, "read_listing", fake_listing), \
                redirect_stdout(out), redirect_stderr(err):
            status = fit.fit(self.inp, plot=False, max_runs=3, try_tch=tch)
        return status, out.getvalue(), err.getvalue()

    def stages_run(self):
        with open(self.log) as f:
            return [int(x) for x in f.read().split()]

    def final(self):
        """The stage whose codes the INPUT file holds and the stage whose run
        wrote its values (W of the HWB line)."""
        f = InputFile.read(self.inp)
        ph = f.phases[0]
        codes = ph.codes
        stage = 4 if codes[2] == "1" else 3 if codes[0] == "1" else 2 if codes[3] == "1" else 1
        if f.glob.shf_codes[1:] == ["1"]:
            stage = 5
        return stage, round(ph.uvw[2] * 1000)

    def test_stage_decisions(self):
        # (Rwp of the stages, stages run, stage the files end with).  An
        # optional stage stays only when it lowers Rwp by 1 % of its value
        # or more; one that is not kept is undone and the stage before runs
        # again from its own files.  Stage 1 runs twice (the second time
        # with the displacement); the transparency (5) comes last.
        cases = [
            ("1:20,2:18,3:17.9,5:18", False, [1, 1, 2, 3, 2, 5, 2], (2, 2)),     # 0.56 % better: not kept
            ("1:20,2:18,3:17.8,5:17.9", False, [1, 1, 2, 3, 5, 3], (3, 3)),      # 1.1 % better: kept
            ("1:20,2:18,3:18.5,5:18.5", False, [1, 1, 2, 3, 2, 5, 2], (2, 2)),   # worse: undone
            ("1:20,2:18,3:17,4:17.5,5:17", True, [1, 1, 2, 3, 4, 3, 5, 3], (3, 3)),   # the asymmetry raises Rwp
            ("1:20,2:18,3:17.95,4:17.5,5:17.5", True, [1, 1, 2, 3, 2, 4, 5, 4], (4, 4)),   # 4 kept after 3 was not
            ("1:20,2:18,3:17.8,5:17.5", False, [1, 1, 2, 3, 5], (5, 5)),         # the transparency kept
        ]
        original = slurp(self.inp)
        for rwp, asym, runs, final in cases:
            with self.subTest(rwp):
                with open(self.inp, "wb") as f:
                    f.write(original)
                if asym:
                    self.asymmetry_stage()
                if os.path.exists(self.log):
                    os.unlink(self.log)
                status, out, err = self.fit(rwp)
                self.assertEqual(status, 0, out + err)
                self.assertEqual(self.stages_run(), runs)
                self.assertEqual(self.final(), final)
                self.assertFalse([n for n in os.listdir(self.dir) if n.startswith(".korvan-fit-")])

    def test_the_trial_of_profile_9(self):
        # (Rwp of the stages, stages run, W the files end with (the
        # stand-in writes 0.00 and the stage: 0.0030 for 30), profile, AXD
        # line): the shape (30) and asymmetry (40) stages with profile 9 run
        # after those of the pseudo-Voigt; the better of the two is kept
        # when it lowers the Rwp of the pseudo-Voigt's last stage by 1 %, the
        # asymmetry only when it lowers that of the shape.  The asymmetry
        # runs first without the displacement D, then once more with it
        # (40 twice).  Not kept, every file is as the same fit without the
        # trial leaves it.
        cases = [
            ("1:20,2:18,3:17,5:17,30:16.9,40:16.95", [1, 1, 2, 3, 30, 40, 40, 5, 3], 3, 6, False),  # 0.6 %: not kept
            ("1:20,2:18,3:17,5:17,30:16.5,40:16.6", [1, 1, 2, 3, 30, 40, 40, 5, 30], 3, 9, False),  # the shape kept
            ("1:20,2:18,3:17,5:17,30:16.9,40:16", [1, 1, 2, 3, 30, 40, 40, 5, 40], 4, 9, True),     # and the asymmetry
            ("1:20,2:18,3:17,5:16,30:16.5,40:16.6", [1, 1, 2, 3, 30, 40, 40, 5], 5, 9, False),      # then T kept
        ]
        original = slurp(self.inp)

        def files():
            return {n: slurp(os.path.join(self.dir, n)) for n in sorted(os.listdir(self.dir))
                    if n not in ("stages.log", "fake-korvan")}

        for rwp, runs, w, nprof, axd in cases:
            with self.subTest(rwp):
                left = {}
                for tch in (False, True) if nprof == 6 else (True,):
                    with open(self.inp, "wb") as f:
                        f.write(original)
                    for n in os.listdir(self.dir):
                        if n.startswith("run") and n != "run.inp":
                            os.unlink(os.path.join(self.dir, n))
                    if os.path.exists(self.log):
                        os.unlink(self.log)
                    status, out, err = self.fit(rwp, tch=tch)
                    self.assertEqual(status, 0, out + err)
                    left[tch] = files()
                self.assertEqual(self.stages_run(), runs)
                f = InputFile.read(self.inp)
                self.assertEqual(f.glob.nprof, nprof)
                self.assertEqual(round(f.phases[0].uvw[2] * 1000), w)
                self.assertEqual((f.line("TCH", 1) is not None, f.line("AXD", 1) is not None), (nprof == 9, axd))
                if nprof == 6:
                    self.assertEqual(left[True], left[False])
                    self.assertIn("profile 6 (the pseudo-Voigt) kept for every phase: profile 9 (the Thompson-Cox-"
                                  "Hastings pseudo-Voigt) gave Rwp 16.90 against 17.00", out)
                else:
                    self.assertIn("profile 9 (the Thompson-Cox-Hastings pseudo-Voigt) kept for every phase: Rwp "
                                  f"{min(float(v.split(':')[1]) for v in rwp.split(',')[4:]):.2f} against 17.00 with"
                                  " profile 6 (the pseudo-Voigt)", out)
                self.assertFalse([n for n in os.listdir(self.dir) if n.startswith(".korvan-fit-")])

    def test_a_run_that_stops_leaves_the_files_of_the_last_good_run(self):
        before = slurp(self.inp)
        status, out, err = self.fit("1:20,2:18,3:17", stop="1")
        self.assertEqual(status, 1)
        self.assertIn("Cannot open intensity file", err)
        self.assertEqual(slurp(self.inp), before)
        # A stop in stage 2: the files stand as stage 1 left them.
        status, out, err = self.fit("1:20,2:18,3:17", stop="2")
        self.assertEqual(status, 1)
        self.assertEqual(self.final(), (1, 1))
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith(".korvan-fit-")])

    def program(self, *args, sleep=""):
        env = dict(os.environ, **self.env)
        env.update(FAKE_RWP="1:20,2:18,3:17", FAKE_SLEEP=sleep)
        prog = os.path.join(os.environ.get("KORVAN_BIN_DIR", ""), "korvan-fit")
        if not os.path.exists(prog):
            self.skipTest("KORVAN_BIN_DIR names no korvan-fit")
        return subprocess.Popen([prog, "--no-plot", *args], cwd=self.dir, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, preexec_fn=default_signals)

    def wait_for_run(self):
        for _ in range(400):
            if os.path.exists(self.log):
                return
            time.sleep(0.025)
        self.fail("the stand-in never ran")

    def test_a_signal_ends_it_with_one_line_and_no_work_files(self):
        before = slurp(self.inp)
        for sig, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)):
            with self.subTest(sig=sig):
                if os.path.exists(self.log):
                    os.unlink(self.log)
                p = self.program("run.inp", sleep="30")
                self.wait_for_run()
                p.send_signal(sig)
                out, err = p.communicate(timeout=15)
                self.assertEqual(p.returncode, status)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(f"korvan-fit: stopped by {signal.Signals(sig).name}", err)
                self.assertNotIn("Traceback", err)
                self.assertEqual(slurp(self.inp), before)
                self.assertEqual(sorted(os.listdir(self.dir)), ["fake-korvan", "run.inp", "stages.log"])

    def test_one_run_at_a_time_on_an_input_file(self):
        # Another run holds korvan's lock on the INPUT file: korvan-fit
        # stops at once naming it, and changes nothing.
        import fcntl
        before = slurp(self.inp)
        fd = os.open(self.inp, os.O_RDONLY)
        fcntl.flock(fd, fcntl.LOCK_EX)
        try:
            p = self.program("run.inp")
            _out, err = p.communicate(timeout=60)
        finally:
            os.close(fd)
        self.assertEqual(p.returncode, 1, err)
        self.assertEqual(err, f"korvan-fit: Another run is working on this INPUT file (process {os.getpid()}):"
                              " run.inp\n")
        self.assertEqual(slurp(self.inp), before)
        self.assertEqual(sorted(os.listdir(self.dir)), ["fake-korvan", "run.inp"])

    def test_korvan_runs_on_the_threads_the_environment_gives_else_on_the_cores(self):
        # The user's KORVAN_THREADS reaches every run of korvan as it is;
        # where it is not set, korvan gets the cores this process may use,
        # at most four.
        cores = len(os.sched_getaffinity(0))
        for given, want in (("3", "3"), ("1", "1"), (None, str(min(cores, 4)))):
            with self.subTest(given=given):
                threads = os.path.join(self.dir, "threads.log")
                self.env["FAKE_THREADS_LOG"] = threads
                with mock.patch.dict(os.environ, {}):
                    os.environ.pop("KORVAN_THREADS", None)
                    if given is not None:
                        os.environ["KORVAN_THREADS"] = given
                    p = self.program("run.inp")
                    _out, err = p.communicate(timeout=60)
                self.assertNotIn("Traceback", err)
                with open(threads) as f:
                    seen = set(f.read().split())
                os.unlink(threads)
                self.assertEqual(seen, {want}, err)

    def test_the_work_files_of_a_killed_run_go_with_the_next(self):
        before = slurp(self.inp)
        p = self.program("run.inp", sleep="30")
        self.wait_for_run()
        p.kill()
        p.communicate()
        left = [n for n in os.listdir(self.dir) if n.startswith(".korvan-fit-")]
        self.assertTrue(left)
        self.assertEqual(slurp(self.inp), before)
        q = self.program("run.inp")
        _out, err = q.communicate(timeout=60)
        self.assertNotIn("Traceback", err)
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith(".korvan-fit-")])


class Widths(unittest.TestCase):
    def test_the_width_check_takes_the_range_in_degrees_two_theta(self):
        # FWHM^2 = U t^2 + V t + W with t = tan(theta): U 1, V -4.2, W 4.4
        # is negative for t between 2.0 and 2.2, theta 63.43 to 65.56
        # degrees, 2-theta 126.9 to 131.1.  A range of 2-theta 100 to 140
        # holds it; taken as theta, 100 to 140 degrees give tan < 0, where
        # the width is positive.
        cases = [("100 140", [1]), ("100 120", [])]
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "w.inp")
            shutil.copy(os.path.join(EXAMPLES, "example.inp"), p)
            for the, bad in cases:
                with self.subTest(the):
                    f = InputFile.read(p)
                    f.set_values("THE", dict(enumerate(the.split())))
                    f.set_values("HWB", ["1", "-4.2", "4.4"], phase=1)
                    f.write()
                    self.assertEqual(fit.unsound(mock.Mock(input=lambda: InputFile.read(p))), bad)


class Merges(unittest.TestCase):
    def test_a_merged_reflection_keeps_the_sum_of_m_lp_i(self):
        # (001) and (100) 0.001 degrees apart with a FWHM near 0.1: the
        # second is fixed at 0 and the first takes 12 x 20.1 x 50 / (6 x 20)
        # = 100.5 more; its twin of the second component follows.
        uvw = (0.0, 0.0, 0.01)
        recs = [intfile.Record(1, 0, 0, 1, 6, 30.000, 20.0, 100.0),
                intfile.Record(1, 1, 0, 0, 12, 30.001, 20.1, 50.0),
                intfile.Record(1, 1, 0, 1, 12, 35.0, 15.0, 40.0),
                intfile.Record(2, 1, 0, 0, 12, 30.08, 20.0, 25.0)]
        total = sum(r.mult * r.lp * r.intensity for r in recs if r.iq == 1)
        self.assertEqual(fix_coincident(recs, uvw, merge=True), 1)
        self.assertAlmostEqual(recs[0].intensity, 200.5, places=9)
        self.assertEqual((recs[1].code, recs[1].intensity), (0, 0.0))
        self.assertEqual((recs[3].code, recs[3].intensity), (0, 0.0))
        self.assertEqual(recs[2].intensity, 40.0)
        self.assertAlmostEqual(sum(r.mult * r.lp * r.intensity for r in recs if r.iq == 1), total, places=9)

    def test_a_reflection_named_singular_goes_to_its_nearest_refined_neighbour(self):
        # FWHM 0.1 at W 0.01: (1 0 0) at 30.02 lies 0.02 from (0 0 1) and
        # 0.03 from (1 0 1), both within 0.25 FWHM; the nearer takes
        # 4 x 10 x 30 / (2 x 10) = 60.
        uvw = (0.0, 0.0, 0.01)
        recs = [intfile.Record(1, 0, 0, 1, 2, 30.00, 10.0, 5.0),
                intfile.Record(1, 1, 0, 0, 4, 30.02, 10.0, 30.0),
                intfile.Record(1, 1, 0, 1, 8, 30.05, 10.0, 7.0)]
        self.assertEqual(fit.merge_warned(recs, uvw, {(1, 0, 0, 0)}), 1)
        self.assertEqual([r.intensity for r in recs], [65.0, 0.0, 7.0])
        self.assertEqual(recs[1].code, 0)


class EsdText(unittest.TestCase):
    def test_value_and_standard_deviation(self):
        cases = [((1.2345, 0.0015), "1.2345(15)"), ((4.3618, 0.001), "4.3618(10)"),
                 ((5.4047, 0.00006), "5.40470(6)"), ((-0.0148, 0.0006), "-0.0148(6)"),
                 ((100.0, 25.0), "100(25)"), ((2.5, 0.0), "2.500000")]
        for (v, s), want in cases:
            with self.subTest(v=v, s=s):
                self.assertEqual(fit.esd_text(v, s), want)


class ShiftTerms(unittest.TestCase):
    def test_the_displacement_stays_where_the_data_show_one(self):
        # (D, esd, converged) -> kept: more than 3 esd from 0, an esd of at
        # most 0.01 degrees that is not 0 (held as dependent).
        cases = [((0.06, 0.002, True), True), ((0.006, 0.002, True), False), ((-0.05, 0.003, True), True),
                 ((2.9, 1.8, True), False), ((0.05, 0.0, True), False), ((0.05, 0.011, True), False),
                 ((0.0, 0.0, False), True)]
        for (d, e, conv), kept in cases:
            with self.subTest(d=d, e=e):
                self.assertEqual(fit.displacement_told(fit.RunResult(converged=conv, disp=fit.Value(d, e))), kept)
        # a listing that does not show it tells nothing against it
        self.assertTrue(fit.displacement_told(fit.RunResult(converged=True)))

    def test_micrometres_of_the_displacement(self):
        # s = D R pi / 360: 0.01 degrees on 240 mm is 20.944 micrometres.
        self.assertAlmostEqual(fit.displacement_um(0.01, 240.0), 20.943951, places=5)
        self.assertAlmostEqual(fit.displacement_um(-0.06, 200.0), -104.719755, places=5)
        r = fit.RunResult(disp=fit.Value(0.0609, 0.0019), transp=fit.Value(0.0253, 0.0003))
        default, given = fit.shift_lines(r), fit.shift_lines(r, 185.0)
        self.assertEqual(default[0], "specimen displacement D = 0.0609(19) degrees: the surface 128(4) micrometres"
                                     " below the axis for a goniometer radius of 240 mm (the default; --radius MM"
                                     " for another)")
        self.assertTrue(given[0].endswith("the surface 98(3) micrometres below the axis for a goniometer radius of"
                                          " 185 mm"), given[0])
        self.assertEqual(default[1], "transparency T = 0.0253(3) degrees")
        self.assertEqual(fit.shift_lines(fit.RunResult()), [])

    def test_codes_of_the_shift_line_by_stage(self):
        # The example is Bragg-Brentano: korvan-fit adds the SHF line; D is
        # refined from stage 1 while the fit keeps it, T in stage 5 alone,
        # the asymmetry in stage 5 only when its stage was kept.
        f = InputFile.read(os.path.join(EXAMPLES, "example.inp"))
        self.assertTrue(fit.with_shift_line(f))
        self.assertFalse(fit.with_shift_line(f))
        self.assertEqual(f.glob.shf_codes, ["0", "0"])
        bac = ["1", "1", "1", "1", "0", "0"]
        for stage, disp, asym_kept, shf, asym in [(1, True, False, ["1", "0"], "0"), (2, False, False, ["0", "0"], "0"),
                                                  (4, True, False, ["1", "0"], "1"), (5, True, False, ["1", "1"], "0"),
                                                  (5, False, True, ["0", "1"], "1")]:
            with self.subTest(stage=stage, disp=disp, asym_kept=asym_kept):
                fit.stage_codes(f, stage, 6, bac, True, None, fit.Shift(disp, asym_kept))
                self.assertEqual(f.glob.shf_codes, shf)
                self.assertEqual(f.phases[0].codes[2], asym)
                self.assertEqual(f.glob.codes[:3], ["1", "0", "0"])
        # the transparency stage refines D with T where the data are of a
        # reflection geometry, whatever stage 1 found; the others not
        fit.stage_codes(f, 5, 6, bac, True, None, fit.Shift(False, False, True))
        self.assertEqual(f.glob.shf_codes, ["1", "1"])
        fit.stage_codes(f, 4, 6, bac, True, None, fit.Shift(False, False, True))
        self.assertEqual(f.glob.shf_codes, ["0", "0"])


if __name__ == "__main__":
    unittest.main()

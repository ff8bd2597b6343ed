"""korvan-fit (korvan.fit) with a stand-in for korvan: the stage decisions,
the user's files after a run that stops, a signal or a kill, the width
check, the merge of coincident reflections and the esd text.

The stand-in (FAKE below) is run by korvan-fit as korvan: a run without
cycles prints the number of variables, one with too many cycles how many
fit; a run with cycles finds the stage
from the codes of the INPUT file, writes the stage's number into W of the
HWB lines (as korvan writes refined values) and prints the Rwp that
FAKE_RWP gives that stage, or stops as FAKE_STOP says."""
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
with open(os.environ["FAKE_LOG"], "a") as log:
    log.write(f"{stage}\n")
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

    def fit(self, rwp, stop=""):
        env = dict(self.env, FAKE_RWP=rwp, FAKE_STOP=stop)
        out, err = io.StringIO(), io.StringIO()
        with mock.patch.dict(os.environ, env), mock.patch.object(fit, "read_listing", fake_listing), \
                redirect_stdout(out), redirect_stderr(err):
            status = fit.fit(self.inp, plot=False, max_runs=3)
        return status, out.getvalue(), err.getvalue()

    def stages_run(self):
        with open(self.log) as f:
            return [int(x) for x in f.read().split()]

    def final(self):
        """The stage whose codes the INPUT file holds and the stage whose run
        wrote its values (W of the HWB line)."""
        ph = InputFile.read(self.inp).phases[0]
        codes = ph.codes
        stage = 4 if codes[2] == "1" else 3 if codes[0] == "1" else 2 if codes[3] == "1" else 1
        return stage, round(ph.uvw[2] * 1000)

    def test_stage_decisions(self):
        # (Rwp of the stages, stages run, stage the files end with).  An
        # optional stage stays only when it lowers Rwp by 1 % of its value
        # or more; one that is not kept is undone and the stage before runs
        # again from its own files.
        cases = [
            ("1:20,2:18,3:17.9", False, [1, 2, 3, 2], (2, 2)),     # 0.56 % better: not kept
            ("1:20,2:18,3:17.8", False, [1, 2, 3], (3, 3)),        # 1.1 % better: kept
            ("1:20,2:18,3:18.5", False, [1, 2, 3, 2], (2, 2)),     # worse: undone
            ("1:20,2:18,3:17,4:17.5", True, [1, 2, 3, 4, 3], (3, 3)),   # the asymmetry raises Rwp
            ("1:20,2:18,3:17.95,4:17.5", True, [1, 2, 3, 2, 4], (4, 4)),   # 4 kept after 3 was not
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


if __name__ == "__main__":
    unittest.main()

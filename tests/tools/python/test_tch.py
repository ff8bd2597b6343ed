"""Profile 9 in the companions: the TCH widths of korvan.profile against
values worked out from the published polynomials and against korvan's own
reflection list, the TCH and AXD lines as korvan.inp reads them, the
overlap groups of korvan-export with the combined widths, the starting
widths of korvan-new --profile tch and the codes of korvan-fit's stages."""
import math
import os
import subprocess
import tempfile
import unittest

from korvan import fit, hkl, new
from korvan.groups import overlap_groups
from korvan.inp import InputFile
from korvan.intfile import Record
from korvan.profile import fwhm, lorentz, phase_fwhm, tch, tch_start

EXAMPLES = os.environ.get("KORVAN_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "..", "examples"))


def rec(tth):
    return Record(iq=1, h=0, k=0, l=0, mult=1, tth=tth, lp=1.0, intensity=1.0, sigma=0.0, code=1)


class Widths(unittest.TestCase):
    def test_combined_width_and_eta(self):
        # Worked in double precision from the coefficients of Thompson, Cox
        # and Hastings (1987), the same values the C++ tests use.
        for gg, gl, f, eta in ((0.1, 0.05, 0.1288280, 0.4647941), (0.03, 0.2, 0.2046583, 0.9829641),
                               (1.0, 1.0, 1.6346428, 0.6825392), (0.08, 0.0, 0.08, 0.0), (0.0, 0.3, 0.3, 1.0)):
            with self.subTest(gg=gg, gl=gl):
                got = tch(gg, gl)
                self.assertAlmostEqual(got[0], f, places=6)
                self.assertAlmostEqual(got[1], eta, places=6)

    def test_lorentzian_width_and_phase_width(self):
        # 2-theta 60: tan 30 = 0.5773503, 1 / cos 30 = 1.1547005.
        self.assertAlmostEqual(lorentz((0.02, 0.01), 60.0), 0.02 * 0.5773503 + 0.01 * 1.1547005, places=7)
        self.assertEqual(lorentz((-0.5, 0.01), 60.0), 0.0)
        uvw = (0.01, -0.005, 0.004)
        self.assertEqual(phase_fwhm(uvw, 60.0), fwhm(uvw, 60.0))
        self.assertAlmostEqual(phase_fwhm(uvw, 60.0, (0.02, 0.01)),
                               tch(fwhm(uvw, 60.0), lorentz((0.02, 0.01), 60.0))[0], places=12)
        self.assertAlmostEqual(phase_fwhm(uvw, 60.0, (0.0, 0.0)), fwhm(uvw, 60.0), places=14)

    def test_start_keeps_the_width_at_the_middle_angle(self):
        uvw = (0.012, -0.006, 0.007)
        for mid in (40.0, 75.0, 120.0):
            with self.subTest(mid=mid):
                u2, xy = tch_start(uvw, mid)
                self.assertEqual(xy[0], 0.0)
                self.assertAlmostEqual(phase_fwhm(u2, mid, xy), fwhm(uvw, mid), places=9)
                # Half of it, in the sense of TCH, each way: the two equal.
                self.assertAlmostEqual(fwhm(u2, mid), lorentz(xy, mid), places=9)


class Lines(unittest.TestCase):
    TEXT = ("TIT> t\nCOD> 3 9 0 0 0 0 0 1 0\nFIT> 1 0.1 1 1 1 1 1 1 1 1\nDAT> x.dat\nBAC> 1 0 0 0 0 0\n"
            "WVL> 1.5406 0 0\nTHE> 0 0 0 0 0\nCOR> 10 0 0 0\nGLB> 0 0 0 0 0 0 0 0 0 0\n"
            "PHS> A P 11 0 0 10\nINT> a.int\nTCH> 0.01 0.02 1 0\nMET> 5 5 5 90 90 90\nPRO> 0 0 0\n"
            "HWB> 0.01 0 0.01\nPAR> 0 0 0 0 0 1 0 0 0 1 1 1 0 0 0 1\n"
            "PHS> B P 11 0 0 10\nINT> b.int\nMET> 4 4 4 90 90 90\nPRO> 0 0 0\nHWB> 0.01 0 0.01\n"
            "PAR> 0 0 0 0 0 1 0 0 0 1 1 1 0 0 0 1\nAXD> 0.02 0.03 1 1\nTCH> 0.03 0.04 0 0\n")

    def test_read_anywhere_in_their_block(self):
        inp = InputFile(self.TEXT)
        self.assertEqual(inp.phases[0].xy, [0.01, 0.02])
        self.assertIsNone(inp.phases[0].axd)
        self.assertEqual(inp.phases[1].xy, [0.03, 0.04])
        self.assertEqual(inp.phases[1].axd, [0.02, 0.03])
        self.assertEqual(inp.phases[1].lines["AXD"].first, 23)

    def test_codes_of_the_stages(self):
        # Stage 3 (the shape) refines X and Y, stage 4 S/L and H/L; stage 2
        # neither.
        for stage, tch_on, axd_on in ((2, "0", "0"), (3, "1", "0"), (4, "1", "1")):
            with self.subTest(stage=stage):
                inp = InputFile(self.TEXT)
                fit.stage_codes(inp, stage, 9, ["1"] * 6)
                for ph in (1, 2):
                    self.assertEqual(inp.line("TCH", ph).tokens()[2:], [tch_on, tch_on])
                    self.assertEqual(inp.line("PAR", ph).tokens()[:2], ["0", "0"])
                self.assertEqual(inp.line("AXD", 2).tokens()[2:], [axd_on, axd_on])
        inp = InputFile(self.TEXT)
        self.assertTrue(fit.has_shape(inp))
        self.assertTrue(fit.has_asymmetry(inp))


class Trial(unittest.TestCase):
    def test_the_pseudo_voigt_turned_into_profile_9(self):
        # korvan-fit --try-tch: COD 9, eta 0, a TCH line after each HWB line
        # whose widths together are the pseudo-Voigt's at the middle angle.
        with open(os.path.join(EXAMPLES, "example.inp")) as f:
            inp = InputFile(f.read().replace("THE> 0 0 0 0 0", "THE> 15 150 0 0 0"))
        before = [list(ph.uvw) for ph in inp.phases]
        fit.to_tch(inp)
        self.assertEqual(inp.glob.nprof, 9)
        for ph, uvw in zip(inp.phases, before):
            self.assertEqual(ph.pro[0], 0.0)
            self.assertEqual(inp.line("TCH", ph.number).first, inp.line("HWB", ph.number).first + 1)
            self.assertEqual(inp.line("TCH", ph.number).tokens()[2:], ["1", "1"])
            self.assertAlmostEqual(phase_fwhm(ph.uvw, 82.5, ph.xy), fwhm(uvw, 82.5), delta=1e-5)


class Divergence(unittest.TestCase):
    def test_the_start_reaches_one_fwhm_at_the_first_reflection(self):
        # korvan-fit's AXD start: the low-angle tail of the divergence S/L +
        # H/L, where cos 2phi = cos 2theta sqrt(1 + (S/L + H/L)^2) (Finger,
        # Cox and Jephcoat), ends one FWHM below the first refined
        # reflection in the range (worked here without the small-angle
        # form), for laboratory and synchrotron widths alike; S/L : H/L =
        # 1 : 2.
        from korvan import intfile
        for uvw, xy, first in (((0.004, -0.002, 0.003), (0.02, 0.01), 28.44),
                               ((1.6e-5, -6e-6, 9e-6), (0.002, 0.001), 5.70)):
            with self.subTest(first=first), tempfile.TemporaryDirectory() as d:
                text = Lines.TEXT.replace("THE> 0 0 0 0 0", "THE> 3 140 0 0 0").replace(
                    "HWB> 0.01 0 0.01", "HWB> " + " ".join(map(str, uvw)), 1).replace(
                    "TCH> 0.01 0.02 1 0", "TCH> " + " ".join(map(str, xy)) + " 1 0")
                inp = InputFile(text)
                recs = [Record(iq=1, h=h, k=0, l=0, mult=1, tth=t, lp=1.0, intensity=1.0, sigma=0.0, code=c)
                        for h, t, c in ((1, 2.0, 1), (2, first - 1.0, 0), (3, first, 1), (4, 47.3, 1))]
                intfile.write(os.path.join(d, "a.int"), recs, False)
                sl, hl = fit.axd_start(inp, inp.phases[0], d)
                self.assertAlmostEqual(hl / sl, 2.0, delta=0.1)
                two = math.radians(first)
                tail = first - math.degrees(math.acos(math.cos(two) * math.sqrt(1 + (sl + hl) ** 2)))
                self.assertAlmostEqual(tail / phase_fwhm(uvw, first, xy), 1.0, delta=0.06)
        # no reflection to go by
        self.assertEqual(fit.axd_start(InputFile(Lines.TEXT), InputFile(Lines.TEXT).phases[0], "/nonexistent"),
                         fit.AXD_START)


class Groups(unittest.TestCase):
    def test_overlap_by_the_combined_width(self):
        # Gaussian FWHM 0.1; with Y = 0.1 at 2-theta 60 the Lorentzian one is
        # 0.1154701 and the combined 0.1785, so 0.06 apart joins at
        # fraction 0.5 with it and not without.
        uvw = (0, 0, 0.01)
        pair = [rec(60.0), rec(60.06)]
        self.assertEqual(len(overlap_groups(pair, uvw, 0.5)), 2)
        self.assertEqual(len(overlap_groups(pair, uvw, 0.5, (0.0, 0.1))), 1)


class NewInput(unittest.TestCase):
    def test_profile_tch_writes_profile_9_with_the_same_widths(self):
        st = new.Setup()
        st.title, st.dat, st.thmin, st.thmax = "t", "x.dat", 20.0, 100.0
        st.intfiles = ["a.int"]

        class P:
            source, name, centring, laue, hm, symbol = "test", "Si", "F", 11, "F d -3 m", "F,D,-3,M"
            cell = [5.4309, 5.4309, 5.4309, 90.0, 90.0, 90.0]
        st.phases = [P()]
        st.uvw = [(0.012, -0.006, 0.007)]
        st.uvw_source = ["test"]
        st.nprof = 9
        inp = InputFile(new.input_text(st))
        self.assertEqual(inp.glob.nprof, 9)
        ph = inp.phases[0]
        self.assertEqual(ph.xy[0], 0.0)
        self.assertAlmostEqual(phase_fwhm(ph.uvw, 60.0, ph.xy), fwhm(st.uvw[0], 60.0), places=4)
        self.assertEqual(inp.line("TCH", 1).tokens()[2:], ["0", "0"])
        st.nprof = 6
        self.assertIsNone(InputFile(new.input_text(st)).phases[0].xy)


def run_profile_9(test, d, cycles, codes, extra):
    """korvan on example.inp turned into profile 9 in folder D: CYCLES
    cycles, the PAR lines beginning with CODES, EXTRA[n] the lines after
    phase n's HWB line.  The listing; the test skips without korvan."""
    korvan = os.environ.get("KORVAN_BIN")
    if not korvan or not os.path.exists(korvan):
        test.skipTest("KORVAN_BIN names no korvan")
    with open(os.path.join(EXAMPLES, "example.inp")) as f:
        text = f.read()
    text = text.replace("COD> 3 6 ", "COD> 3 9 ").replace("\nFIT> 11 ", f"\nFIT> {cycles} ")
    text = text.replace("PAR> 1 0 0 1 1 1 ", f"PAR> {codes} ")
    out, n = [], 0
    for ln in text.split("\n"):
        out.append(ln)
        if ln.startswith("HWB>"):
            out += extra[n]
            n += 1
    with open(os.path.join(d, "t.inp"), "w") as f:
        f.write("\n".join(out))
    os.symlink(os.path.join(os.path.abspath(EXAMPLES), "example.dat"), os.path.join(d, "example.dat"))
    r = subprocess.run([korvan, "t.inp"], cwd=d, capture_output=True, text=True)
    test.assertEqual(r.returncode, 0, r.stdout[-2000:])
    return r.stdout


class Program(unittest.TestCase):
    def test_the_reflection_list_holds_the_combined_width(self):
        # korvan's hkl file (0 cycles) against korvan.profile: one formula.
        with tempfile.TemporaryDirectory() as d:
            run_profile_9(self, d, 0, "0 0 0 1 1 1", [["TCH> 0.02 0.01 0 0"], ["TCH> -0.05 0.03 0 0"]])
            inp = InputFile.read(os.path.join(d, "t.inp"))
            _, refl = hkl.read(os.path.join(d, "t.hkl"))
            self.assertGreater(len(refl), 20)
            for rf in refl:
                ph = inp.phases[rf.phase - 1]
                self.assertAlmostEqual(rf.fwhm, phase_fwhm(ph.uvw, rf.tth, ph.xy), delta=1.5e-4, msg=rf)

    def test_the_refined_widths_and_divergence_as_the_listing_gives_them(self):
        # korvan's listing of a cycle of profile 9 with X, Y, S/L and H/L
        # refined, read by korvan.listing: the four of each phase among the
        # refined values (the names of NAME.fit.csv and of korvan-series'
        # columns), as the rewritten TCH and AXD lines hold them.
        from korvan.listing import Listing
        with tempfile.TemporaryDirectory() as d:
            out = run_profile_9(self, d, 1, "0 0 0 0 0 1",
                                [["TCH> 0.02 0.01 1 1", "AXD> 0.01 0.02 1 1"], ["TCH> 0.01 0.03 1 1"]])
            params = {col: p for col, p, _k in Listing(out.split("\n")).refined_params()}
            inp = InputFile.read(os.path.join(d, "t.inp"))
            want = {"Qz.X": inp.phases[0].xy[0], "Qz.Y": inp.phases[0].xy[1], "Qz.SL": inp.phases[0].axd[0],
                    "Qz.HL": inp.phases[0].axd[1], "Rt.X": inp.phases[1].xy[0], "Rt.Y": inp.phases[1].xy[1]}
            for col, v in want.items():
                with self.subTest(col):
                    self.assertIn(col, params)
                    self.assertAlmostEqual(params[col].value, v, delta=6e-6)
                    self.assertGreater(params[col].esd, 0)
            self.assertNotIn("Rt.SL", params)
            # after the cell, in the order of the parameters
            cols = list(params)
            self.assertLess(cols.index("Qz.c"), cols.index("Qz.X"))
            self.assertEqual(cols[cols.index("Qz.X"):cols.index("Qz.X") + 4], ["Qz.X", "Qz.Y", "Qz.SL", "Qz.HL"])


if __name__ == "__main__":
    unittest.main()

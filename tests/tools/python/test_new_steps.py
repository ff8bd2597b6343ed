"""The steps of korvan-new and korvan-fit that need no korvan, on values
worked out here: the background polynomial under the counts, the clean
peaks, the width fit and its fall-back, the ends of the range, the merge of
coincident reflections with their K-alpha2 twins, the codes of a stage and
the number texts."""
import math
import os
import unittest

import numpy as np

from korvan import fit, new
from korvan.inp import InputFile
from korvan.intfile import Record

EXAMPLES = os.environ.get("KORVAN_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "..", "examples"))


def gauss(x, t, h, w):
    return h * np.exp(-4 * math.log(2) * ((x - t) / w) ** 2)


class Background(unittest.TestCase):
    def test_polynomial_under_the_peaks(self):
        # 100 + 20 u (u the reduced angle, -1 to 1 over 20..80 degrees)
        # under four peaks, no noise: the line comes back, the peaks drop
        # out, and the order is the lowest that follows it.
        x = np.arange(20.0, 80.0001, 0.05)
        u = (x - 50.0) / 30.0
        y = 100.0 + 20.0 * u
        for t in (30.0, 42.0, 55.0, 71.0):
            y = y + gauss(x, t, 2000.0, 0.2)
        c = new.background(list(x), list(y), 20.0, 80.0)
        self.assertEqual(len(c), 2)
        self.assertAlmostEqual(c[0], 100.0, delta=1.0)
        self.assertAlmostEqual(c[1], 20.0, delta=1.0)

    def test_reduced_angle(self):
        self.assertEqual(new.reduced([20.0, 50.0, 80.0], 20.0, 80.0), [-1.0, 0.0, 1.0])


class Peaks(unittest.TestCase):
    def test_clean_peaks_and_their_widths(self):
        # Gaussians of FWHM 0.2 and 0.4 on a flat 10 with sigma 1: both
        # found at their centres with their widths (to the interpolation of
        # the half-height crossings on a 0.01 grid); a peak of 5 sigma is
        # not clean enough.
        x = np.arange(10.0, 30.0, 0.01)
        y = 10.0 + gauss(x, 15.0, 100.0, 0.2) + gauss(x, 22.0, 50.0, 0.4) + gauss(x, 27.0, 5.0, 0.2)
        pk = new.peaks(list(x), list(y), [1.0] * len(x), [10.0] * len(x))
        self.assertEqual(len(pk), 2)
        (t1, w1), (t2, w2) = pk
        self.assertAlmostEqual(t1, 15.0, delta=0.006)
        self.assertAlmostEqual(w1, 0.2, delta=0.002)
        self.assertAlmostEqual(t2, 22.0, delta=0.006)
        self.assertAlmostEqual(w2, 0.4, delta=0.002)


class Widths(unittest.TestCase):
    def test_caglioti_fit_and_its_fall_back(self):
        # FWHM^2 = U t^2 + V t + W at the peaks' 2-theta (t = tan theta):
        # exact widths of (0.01, -0.005, 0.005) give them back; three peaks
        # of a synchrotron scan (widths 0.004 0.0041 0.0043) are too few
        # for U and V: W alone, the mean of the squares; a peak 1.8 times as
        # wide as the widths say (two reflections) is dropped.
        def widths(uvw, tths):
            return [(t, math.sqrt(uvw[0] * math.tan(math.radians(t / 2)) ** 2
                                  + uvw[1] * math.tan(math.radians(t / 2)) + uvw[2])) for t in tths]

        pk = widths((0.01, -0.005, 0.005), [20, 35, 50, 65, 80, 95, 110])
        uvw, terms = new.fit_widths(pk, 20, 110)
        self.assertEqual(terms, (2, 1, 0))
        np.testing.assert_allclose(uvw, (0.01, -0.005, 0.005), atol=1e-9)
        few = [(5.0, 0.004), (7.0, 0.0041), (9.0, 0.0043)]
        uvw, terms = new.fit_widths(few, 3, 11)
        self.assertEqual(terms, (0,))
        self.assertEqual(uvw[:2], (0.0, 0.0))
        self.assertAlmostEqual(uvw[2], (0.004 ** 2 + 0.0041 ** 2 + 0.0043 ** 2) / 3, places=15)
        broad = pk + [(60.0, 1.8 * widths((0.01, -0.005, 0.005), [60])[0][1])]
        uvw, _ = new.fit_widths(sorted(broad), 20, 110)
        np.testing.assert_allclose(uvw, (0.01, -0.005, 0.005), atol=1e-9)
        self.assertIsNone(new.fit_widths([], 20, 110))

    def test_small_widths_keep_their_digits(self):
        # (value, digits, text): a W of 1.5e-05 was written as 0 and
        # stopped korvan on a FWHM of 0; a synchrotron's U, V of 9.239e-05,
        # -5.37e-05 were written 0.0001, -0.0001, whose FWHM squared is
        # negative at 48 degrees.
        for v, d, text in ((1.5e-05, 4, "1.5e-05"), (-2.345e-06, 4, "-2.345e-06"), (0.00012345, 4, "0.0001234"),
                           (1234567.0, 6, "1234567"), (0.0324, 4, "0.0324"), (0.0, 4, "0"),
                           (9.239e-05, 4, "9.239e-05"), (-5.37e-05, 4, "-5.37e-05"), (6.2e-05, 5, "6.2e-05")):
            with self.subTest(v=v):
                self.assertEqual(new.fmt(v, d), text)
                self.assertLessEqual(abs(float(new.fmt(v, d)) - v), abs(v) * 10.0 ** (1 - d))


class Window(unittest.TestCase):
    def test_the_window_keeps_the_tails_above_the_noise(self):
        # A pseudo-Voigt of eta 0.5 (korvan-new's start) and FWHM 0.005,
        # tails not cut, on a flat background of 400 counts: at the window's
        # ends its Lorentzian tail (eta (2/pi) / (1 + 4 u^2) of the unit
        # shape, times the net height over the shape's top) is at most one
        # standard deviation of the counts, one FWHM further in it is more.
        # A laboratory peak keeps 6 FWHM; the window stops at 99.
        import types
        x = np.arange(20.0, 30.0, 0.0004)
        f, bg, eta = 0.005, 400.0, 0.5
        top = eta * 2 / math.pi + (1 - eta) * 2 * math.sqrt(math.log(2) / math.pi)
        for height, want in ((2000.0, 6.0), (7.5e5, None), (5e7, 99.0)):
            with self.subTest(height=height):
                u = (x - 25.0) / f
                shape = eta * 2 / math.pi / (1 + 4 * u * u) + (1 - eta) * 2 * math.sqrt(
                    math.log(2) / math.pi) * np.exp(-4 * math.log(2) * u * u)
                y = bg + height * shape / top
                st = new.Setup()
                st.thmin, st.thmax, st.bac = float(x[0]), float(x[-1]), [bg, 0, 0, 0, 0, 0]
                new.choose_window(st, types.SimpleNamespace(x=list(x), y=list(y), s=list(np.sqrt(y))))
                tail = lambda w: height * eta * 2 / math.pi / (1 + 4 * w * w) / top  # noqa: E731
                if want is not None:
                    self.assertEqual(st.window, want)
                else:
                    self.assertLessEqual(tail(st.window), math.sqrt(bg))
                    self.assertGreater(tail(st.window - 1), math.sqrt(bg))
                    self.assertEqual(st.window, 62.0)  # u = 61.5
                    self.assertIn("\nCOR> 62 40 0 0\n", new.input_text(st))


class Ends(unittest.TestCase):
    def test_ends_clear_of_reflections(self):
        # FWHM 0.2 everywhere (W = 0.04): an end moves past a reflection
        # within 1.5 FWHM (0.3) of it to 0.3 beyond it; one farther stays.
        uvw = [(0.0, 0.0, 0.04)]
        lo, hi = new.clear_ends([(20.1, 0), (50.0, 0), (79.5, 0)], uvw, 20.0, 80.0)
        self.assertAlmostEqual(lo, 20.4, places=9)
        self.assertEqual(hi, 80.0)
        # reflections closer than that all along: the end moves at most 5
        # FWHM (1.0) and stays one clearance beyond the first met
        dense = [(20.0 + 0.25 * k, 0) for k in range(40)]
        lo, _ = new.clear_ends(dense, uvw, 20.0, 80.0)
        self.assertAlmostEqual(lo, 20.3, places=9)


def rec(iq, hkl, mult, tth, lp, intensity, code=1):
    return Record(iq, *hkl, mult, tth, lp, intensity, 0.0, code)


class Coincident(unittest.TestCase):
    def test_a_doublet_keeps_both_components(self):
        # (1 0 0) and (0 0 1) 0.001 degrees apart (FWHM 0.1: closer than
        # 0.05 FWHM), each with its K-alpha2 record.  (0 0 1) is fixed at 0;
        # (1 0 0) takes 2 x 10 x 60 / (6 x 10) = 20 in K-alpha1 and its
        # K-alpha2 record 2 x 9.9 x 30 / (6 x 9.9) = 10 in K-alpha2: the sum
        # of M Lp I of each component stays (7200 and 3564).
        recs = [rec(1, (1, 0, 0), 6, 30.000, 10.0, 100.0), rec(2, (1, 0, 0), 6, 30.080, 9.9, 50.0),
                rec(1, (0, 0, 1), 2, 30.001, 10.0, 60.0), rec(2, (0, 0, 1), 2, 30.081, 9.9, 30.0)]
        n = new.fix_coincident(recs, (0.0, 0.0, 0.01), merge=True)
        self.assertEqual(n, 1)
        got = [(r.iq, r.hklm[:3], r.code, round(r.intensity, 9)) for r in recs]
        self.assertEqual(got, [(1, (1, 0, 0), 1, 120.0), (2, (1, 0, 0), 1, 60.0),
                               (1, (0, 0, 1), 0, 0.0), (2, (0, 0, 1), 0, 0.0)])
        for iq, total in ((1, 7200.0), (2, 3564.0)):
            self.assertAlmostEqual(sum(r.mult * r.lp * r.intensity for r in recs if r.iq == iq), total, places=9)

    def test_a_start_fixes_without_moving(self):
        recs = [rec(1, (1, 0, 0), 6, 30.000, 10.0, 5.0), rec(2, (1, 0, 0), 6, 30.080, 9.9, 2.5),
                rec(1, (0, 0, 1), 2, 30.001, 10.0, 5.0), rec(2, (0, 0, 1), 2, 30.081, 9.9, 2.5),
                rec(1, (1, 1, 0), 12, 31.0, 9.0, 5.0)]
        self.assertEqual(new.fix_coincident(recs, (0.0, 0.0, 0.01)), 1)
        self.assertEqual([r.intensity for r in recs], [5.0, 2.5, 0.0, 0.0, 5.0])
        self.assertEqual([r.code for r in recs], [1, 1, 0, 0, 1])

    def test_a_reflection_named_singular_moves_with_its_twin(self):
        recs = [rec(1, (2, 0, 0), 6, 40.000, 5.0, 10.0), rec(2, (2, 0, 0), 6, 40.1, 4.9, 5.0),
                rec(1, (0, 0, 2), 2, 40.02, 5.0, 30.0), rec(2, (0, 0, 2), 2, 40.12, 4.9, 15.0)]
        # FWHM 0.1: 0.02 apart is within 0.25 FWHM
        n = fit.merge_warned(recs, (0.0, 0.0, 0.01), {(0, 0, 2, 0)})
        self.assertEqual(n, 1)
        self.assertEqual([round(r.intensity, 9) for r in recs], [20.0, 10.0, 0.0, 0.0])


class Radiation(unittest.TestCase):
    def test_a_wavelength_of_no_anode_is_a_synchrotrons(self):
        # (--wavelength, what the file says, geometry, wavelengths)
        import argparse
        cases = [("0.413128", {}, 4, (0.413128, 0.0, 0.0)),
                 ("1.5406,1.5444,0.5", {}, 3, (1.5406, 1.5444, 0.5)),
                 ("0.7093", {}, 3, (0.7093, 0.0, 0.0)),
                 ("0.413128", {"radiation": "X-rays"}, 3, (0.413128, 0.0, 0.0)),
                 ("2.0785", {"radiation": "neutron"}, 5, (2.0785, 0.0, 0.0))]
        for wl, meta, igeo, wvl in cases:
            with self.subTest(wl=wl, meta=meta):
                a = argparse.Namespace(wavelength=wl, neutron=False, synchrotron=False, measurement="m.dat")
                m = new.Measured([], [], [], "", dict({"wavelengths": [], "ratio": None, "radiation": "",
                                                       "anode": ""}, **meta))
                st = new.Setup()
                new.choose_radiation(a, m, st)
                self.assertEqual((st.igeo, st.wvl), (igeo, wvl))


class StageCodes(unittest.TestCase):
    def test_codes_of_each_stage(self):
        # example.inp: quartz (Laue 9) and rutile (Laue 5), profile 6,
        # asymmetry below 0 degrees (none).  (stage, held, GLB, PAR of phase 1)
        bac = ["1", "1", "1", "0", "0", "0"]
        cases = [
            (1, None, "1 0 0 1 1 1 0 0 0 0", "0 0 0 0 0 1 0 0 0 1 1 1 0 0 0 1"),
            (2, None, "1 0 0 1 1 1 0 0 0 0", "0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1"),
            (2, {1: 2, 2: 0}, "1 0 0 1 1 1 0 0 0 0", "0 0 0 0 0 1 0 0 0 1 1 1 0 0 0 1"),
            (3, None, "1 0 0 1 1 1 0 0 0 0", "1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1"),
            (4, None, "1 0 0 1 1 1 0 0 0 0", "1 0 1 1 1 1 0 0 0 1 1 1 0 0 0 1"),
        ]
        for stage, held, glb, par in cases:
            with self.subTest(stage=stage, held=held):
                inp = InputFile.read(os.path.join(EXAMPLES, "example.inp"))
                fit.stage_codes(inp, stage, 6, bac, True, held)
                self.assertEqual(" ".join(inp.glob.codes), glb)
                self.assertEqual(" ".join(inp.phases[0].codes), par)
        # a triclinic or monoclinic class frees its angles
        from korvan.phases import cell_codes
        self.assertEqual([cell_codes(k) for k in (1, 2, 12, 9, 13)],
                         ["1 1 1 1 1 1", "1 1 1 0 0 1", "1 1 1 0 1 0", "1 1 1 0 0 0", "1 1 1 1 1 1"])


if __name__ == "__main__":
    unittest.main()

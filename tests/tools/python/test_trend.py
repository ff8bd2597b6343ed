"""The weighted polynomial of a series' trend (korvan.trend) on synthetic
tables with a known slope and known esds."""
import math
import unittest

import numpy as np

from korvan.trend import Trend, csv_text, parse_range


def table(rng, x, truth, esd, noise=1.0):
    """Values of TRUTH(x) with normal noise of NOISE times the esds ESD."""
    return truth(x) + noise * esd * rng.standard_normal(len(x))


class Linear(unittest.TestCase):
    def test_exact_line_and_the_textbook_esd(self):
        # y = 5.4309 (1 + 1.2e-5 (T - 300)) without noise: the coefficients
        # come back exactly; the slope's esd is sqrt(S / (S Sxx - Sx^2)) of
        # the weighted straight line (S = sum w, Sx = sum w x, Sxx = sum w x^2,
        # x from x0 = 300), whatever the values.
        x = np.arange(300.0, 901.0, 20.0)
        esd = np.where(np.arange(len(x)) % 3 == 0, 2e-6, 4e-6)
        y = 5.4309 * (1 + 1.2e-5 * (x - 300))
        t = Trend("Cub.a", "temperature", x, y, esd, 1, np.ones(len(x), bool))
        self.assertAlmostEqual(t.coef[0], 5.4309, places=12)
        self.assertAlmostEqual(t.coef[1] / (5.4309 * 1.2e-5), 1, places=9)
        w, u = 1 / esd ** 2, x - 300
        s, sx, sxx = w.sum(), (w * u).sum(), (w * u * u).sum()
        self.assertAlmostEqual(t.coef_esd[1] / math.sqrt(s / (s * sxx - sx * sx)), 1, places=9)
        self.assertAlmostEqual(t.coef_esd[0] / math.sqrt(sxx / (s * sxx - sx * sx)), 1, places=9)
        (a0, _e0), (a1, _e1) = t.expansion
        self.assertAlmostEqual(a0 / 1.2e-5, 1, places=9)
        self.assertAlmostEqual(a1 / (1.2e-5 / (1 + 1.2e-5 * 600)), 1, places=9)
        self.assertEqual(t.x0, 300)

    def test_esds_match_the_scatter_over_many_tables(self):
        # 3000 tables of 31 points with noise of their esds (and of twice
        # their esds: the reduced chi-square then scales the esds up): the
        # scatter of the slope and of the expansion coefficient at both ends
        # is what the esds say, and the slope is unbiased.
        rng = np.random.default_rng(26)
        x = np.arange(300.0, 901.0, 20.0)
        esd = 3e-6 * (1 + (x - 300) / 600)
        truth = lambda v: 5.4309 * (1 + 1.2e-5 * (v - 300))  # noqa: E731
        used = np.ones(len(x), bool)
        for noise in (1.0, 2.0):
            with self.subTest(noise=noise):
                fits = [Trend("Cub.a", "temperature", x, table(rng, x, truth, esd, noise), esd, 1, used)
                        for _ in range(3000)]
                slope = np.array([t.coef[1] for t in fits])
                self.assertLess(abs(slope.mean() / (5.4309 * 1.2e-5) - 1), 0.002)
                for k, what in ((0, "start"), (1, "end")):
                    alpha = np.array([t.expansion[k][0] for t in fits])
                    esd_alpha = np.array([t.expansion[k][1] for t in fits])
                    ratio = float(np.sqrt(np.mean(esd_alpha ** 2)) / alpha.std(ddof=1))
                    self.assertLess(abs(ratio - 1), 0.06, (what, ratio))
                esd_slope = np.sqrt(np.mean(np.array([t.coef_esd[1] for t in fits]) ** 2))
                self.assertLess(abs(esd_slope / slope.std(ddof=1) - 1), 0.06)

    def test_points_left_out_are_not_fitted(self):
        # A diverged pattern (far off the line) left out changes nothing.
        x = np.arange(1.0, 8.0)
        y = 2 + 0.5 * x
        y[3] = 40
        used = np.ones(len(x), bool)
        used[3] = False
        t = Trend("zero", "index", x, y, np.full(len(x), 0.1), 1, used)
        self.assertAlmostEqual(t.coef[0], 2.5, places=10)   # at x0 = 1
        self.assertAlmostEqual(t.coef[1], 0.5, places=10)
        self.assertIsNone(t.expansion)                      # no cell length
        self.assertAlmostEqual(t.residuals[3], 40 - 4, places=10)
        self.assertEqual(t.n, 6)


class Quadratic(unittest.TestCase):
    def test_exact_parabola_and_its_relative_slope(self):
        # c = 2.9587 + 4e-5 t + 3e-8 t^2 (t = T - 300): the slope at 900 K
        # is 4e-5 + 6e-8 * 600 = 7.6e-5 over c(900) = 2.9587 + 0.024 + 0.0108.
        x = np.arange(300.0, 901.0, 30.0)
        y = 2.9587 + 4e-5 * (x - 300) + 3e-8 * (x - 300) ** 2
        t = Trend("Tet.c", "temperature", x, y, np.full(len(x), 2e-6), 2, np.ones(len(x), bool))
        np.testing.assert_allclose(t.coef, [2.9587, 4e-5, 3e-8], rtol=1e-8)
        self.assertAlmostEqual(t.expansion[1][0] / (7.6e-5 / (2.9587 + 0.024 + 0.0108)), 1, places=8)
        self.assertAlmostEqual(t.expansion[0][0] / (4e-5 / 2.9587), 1, places=8)
        self.assertLess(t.chi2, 1e-6)


class OfASeries(unittest.TestCase):
    def test_good_patterns_in_the_range_against_each_abscissa(self):
        # Six patterns 20 K and 600 s apart, a = 5 (1 + 1e-5 (T - 300))
        # exactly, the fourth judged poor (its value far off): the trend of
        # the good ones is the line itself, against the temperature, the
        # time (seconds since the first date) and the pattern number.
        from korvan.series import Series
        cols = ["file", "temperature", "status", "verdict", "Cub.a", "Cub.a_esd", "reason", "message"]
        rows, pats = [], []
        for k in range(6):
            t = 300.0 + 20 * k
            a = 5 * (1 + 1e-5 * (t - 300)) if k != 3 else 5.5
            rows.append({"file": f"p{k}", "temperature": repr(t), "status": "0",
                         "verdict": "poor" if k == 3 else "good", "Cub.a": repr(a), "Cub.a_esd": "1e-05",
                         "reason": "", "message": ""})
            pats.append({"date": f"2026-03-0{1 + k // 3}T10:{(k % 3) * 10:02d}:00"})
        s = Series("out", {"patterns": pats}, cols, rows)
        self.assertEqual(list(s.good), [True, True, True, False, True, True])
        t = s.trend("Cub.a")
        self.assertEqual(t.n, 5)
        self.assertAlmostEqual(t.coef[1], 5e-5, places=12)
        self.assertAlmostEqual(t.expansion[0][0], 1e-5, places=12)
        t = s.trend("Cub.a", range=(320, 380))
        self.assertEqual((t.n, t.lo, t.hi), (3, 320.0, 380.0))   # 360 K is poor
        times = s.x_values("time")
        self.assertEqual(list(times[:3]), [0.0, 600.0, 1200.0])
        self.assertEqual(times[3], 86400.0)
        self.assertEqual(list(s.x_values("index")), [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
        from korvan.errors import InputError
        with self.assertRaises(InputError):
            s.trend("message")


class Output(unittest.TestCase):
    def test_csv_and_too_few_points(self):
        x = np.array([300.0, 400.0, 500.0])
        t = Trend("Cub.a", "temperature", x, 5 + 1e-4 * (x - 300), np.full(3, 1e-5), 1, np.ones(3, bool))
        lines = csv_text([t]).splitlines()
        self.assertEqual(lines[0], "parameter,x,order,patterns,from,to,x0,reduced_chi2,c0,c0_esd,c1,c1_esd,"
                                   "alpha_from,alpha_from_esd,alpha_to,alpha_to_esd")
        f = lines[1].split(",")
        self.assertEqual(f[:7], ["Cub.a", "temperature", "1", "3", "300.0", "500.0", "300.0"])
        self.assertAlmostEqual(float(f[12]), 2e-5, places=15)
        from korvan.errors import InputError
        with self.assertRaises(InputError):
            Trend("Cub.a", "temperature", x, x, np.full(3, 1.0), 3, np.ones(3, bool))
        self.assertEqual(parse_range("300,600"), (300.0, 600.0))
        for bad in ("600,300", "3", "a,b"):
            with self.assertRaises(ValueError):
                parse_range(bad)


if __name__ == "__main__":
    unittest.main()

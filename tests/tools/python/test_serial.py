"""The Durbin-Watson d and the Berar-Lelann factor (korvan.serial) on
residual sequences worked out by hand, and the factor against the scatter
of fitted parameters over many patterns with correlated noise."""
import math
import types
import unittest

import numpy as np

from korvan import serial


class Worked(unittest.TestCase):
    def test_sequences_by_hand(self):
        cases = [
            # r, fitted, d, rho, factor
            # alternating: differences of 2 four times over a sum of squares 5
            ([1, -1, 1, -1, 1], None, 16 / 5, -4 / 5, 1.0),
            # two runs: one difference of -2; products 1, -1, 1
            ([1, 1, -1, -1], None, 4 / 4, 1 / 4, math.sqrt(1.25 / 0.75)),
            # a left-out point splits [1, 2, 3] from [4]: no pair across it
            ([1, 2, 3, 99, 4], [1, 1, 1, 0, 1], 2 / 30, 8 / 30, math.sqrt(38 / 22)),
            # a constant run: d 0, rho (n-1)/n = 0.75
            ([2, 2, 2, 2], None, 0.0, 0.75, math.sqrt(1.75 / 0.25)),
        ]
        for r, fitted, d, rho, factor in cases:
            with self.subTest(r=r):
                self.assertAlmostEqual(serial.durbin_watson(r, fitted), d, places=12)
                self.assertAlmostEqual(serial.neighbour_correlation(r, fitted), rho, places=12)
                self.assertAlmostEqual(serial.berar_lelann(r, fitted), factor, places=12)

    def test_no_residual(self):
        self.assertIsNone(serial.durbin_watson([0, 0, 0]))
        self.assertIsNone(serial.berar_lelann([]))
        self.assertIsNone(serial.durbin_watson([1, 2], [0, 0]))

    def test_weighted_by_the_variance(self):
        # diff 4 with variance 16 and diff 3 with variance 9: r = 1, 1;
        # a point with variance 0 is weighted 1, as korvan does.
        pat = types.SimpleNamespace(diff=[4.0, 3.0, 2.0], obs=[100.0, 100.0, 100.0], fitted=[True, True, True])
        r, fitted = serial.weighted_residuals(pat, [16.0, 9.0, 0.0])
        self.assertEqual(list(r), [1.0, 1.0, 2.0])
        # Without variances the count is the variance.
        r, _ = serial.weighted_residuals(pat)
        self.assertEqual(list(r), [0.4, 0.3, 0.2])


def ar1(rng, rho, n, reps):
    """REPS sequences of N points of a first-order autoregressive noise of
    unit variance and neighbour correlation RHO."""
    e = rng.standard_normal((reps, n))
    x = np.empty_like(e)
    x[:, 0] = e[:, 0]
    s = math.sqrt(1 - rho * rho)
    for i in range(1, n):
        x[:, i] = rho * x[:, i - 1] + s * e[:, i]
    return x


class AgainstTheScatter(unittest.TestCase):
    def test_corrected_esd_matches_the_scatter_of_a_slope(self):
        # A straight line fitted by least squares to 600 patterns of 2000
        # points with noise correlated between neighbours: the formal esd of
        # the slope is the white-noise one; the true scatter of the slope
        # over the patterns is larger by sqrt((1 + rho) / (1 - rho)) (3 for
        # rho 0.8), and the factor found from each pattern's residuals
        # predicts it within the scatter's own uncertainty.
        rng = np.random.default_rng(20250103)
        n, reps = 2000, 600
        x = np.linspace(-1, 1, n)
        a = np.vstack([np.ones(n), x]).T
        for rho in (0.0, 0.5, 0.8):
            with self.subTest(rho=rho):
                noise = ar1(rng, rho, n, reps)
                y = 3.0 + 0.5 * x + noise
                coef, *_ = np.linalg.lstsq(a, y.T, rcond=None)
                resid = y - (a @ coef).T
                formal = []
                factors = []
                ds = []
                for r in resid:
                    s2 = float(np.dot(r, r)) / (n - 2)
                    formal.append(math.sqrt(s2 / float(np.dot(x, x))))
                    factors.append(serial.berar_lelann(r / math.sqrt(s2)))
                    ds.append(serial.durbin_watson(r))
                scatter = float(np.std(coef[1], ddof=1))
                corrected = float(np.mean(formal) * np.mean(factors))
                self.assertLess(abs(corrected / scatter - 1), 0.12, (corrected, scatter))
                self.assertAlmostEqual(float(np.mean(ds)), 2 * (1 - rho), delta=0.03)
                if rho >= 0.5:
                    # The formal esd alone is too small by far.
                    self.assertLess(float(np.mean(formal)) / scatter, 0.65)


if __name__ == "__main__":
    unittest.main()

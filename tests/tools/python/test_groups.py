"""Overlap groups and the equal sharing of korvan-export (korvan.groups),
against cases worked out by hand."""
import math
import unittest

from korvan.groups import fwhm, overlap_groups, share
from korvan.intfile import Record


def rec(tth, intensity=1.0, sigma=0.0, mult=1, lp=1.0, code=1):
    return Record(iq=1, h=0, k=0, l=0, mult=mult, tth=tth, lp=lp, intensity=intensity, sigma=sigma, code=code)


class Width(unittest.TestCase):
    def test_caglioti_at_theta(self):
        # U tan^2(theta) at 2-theta 90: tan 45 = 1, so FWHM = sqrt(U).
        self.assertAlmostEqual(fwhm((0.04, 0, 0), 90.0), 0.2, places=12)
        # 2-theta 60: tan 30 = 1/sqrt(3): FWHM^2 = 0.04/3 + 0.02/sqrt(3) + 0.01.
        self.assertAlmostEqual(fwhm((0.04, 0.02, 0.01), 60.0),
                               math.sqrt(0.04 / 3 + 0.02 / math.sqrt(3) + 0.01), places=12)
        self.assertEqual(fwhm((0, 0, -0.01), 40.0), 0.0)


class Groups(unittest.TestCase):
    def test_fraction_of_the_fwhm(self):
        # FWHM 0.1 everywhere: at fraction 0.5 the limit is 0.05 degrees.
        uvw = (0, 0, 0.01)
        for sep, joined in ((0.045, True), (0.055, False)):
            with self.subTest(sep=sep):
                g = overlap_groups([rec(30.0), rec(30.0 + sep)], uvw, 0.5)
                self.assertEqual(len(g), 1 if joined else 2)

    def test_width_is_the_mean_of_the_pair(self):
        # Near 2-theta 180 the width changes fast: U = 1e-4 gives 1.1459 at
        # 179.0 and 1.2732 at 179.1 (tan 89.5 = 114.59, tan 89.55 = 127.32),
        # mean 1.2096.  0.1 apart: fraction 0.0847 joins them only by the
        # mean (0.1025), not by the first width (0.0971); fraction 0.0806
        # splits them by the mean (0.0975), not by the second (0.1026).
        uvw = (1e-4, 0, 0)
        pair = [rec(179.0), rec(179.1)]
        self.assertEqual(len(overlap_groups(pair, uvw, 0.0847)), 1)
        self.assertEqual(len(overlap_groups(pair, uvw, 0.0806)), 2)

    def test_runs_and_same_angle(self):
        uvw = (0, 0, 0.01)
        # A to B and B to C close, A to C not: one run.  Then a gap.
        recs = [rec(40.2), rec(40.0), rec(40.04), rec(40.08)]
        self.assertEqual(overlap_groups(recs, uvw, 0.5), [[1, 2, 3], [0]])
        # Fraction 0: only the same printed angle (within 5e-5) joins.
        recs = [rec(50.0), rec(50.00004), rec(50.0001)]
        self.assertEqual(overlap_groups(recs, uvw, 0.0), [[0, 1], [2]])
        self.assertEqual(overlap_groups([], uvw, 0.5), [])


class Sharing(unittest.TestCase):
    def test_equal_partition_by_hand(self):
        # M Lp = 6*2 = 12 and 12*1 = 12: F2 = (12*10 + 12*4) / 24 = 7,
        # sigma = sqrt(12^2 + 24^2) / 24 = sqrt(720) / 24.
        recs = [rec(30.0, 10.0, 1.0, mult=6, lp=2.0), rec(30.01, 4.0, 2.0, mult=12, lp=1.0), rec(60.0, 5.0, 0.5)]
        out, dropped = share(recs, [[0, 1], [2]])
        self.assertEqual(dropped, 0)
        self.assertEqual([t[0] for t in out], [0, 1, 2])
        for j in (0, 1):
            self.assertAlmostEqual(out[j][1], 7.0, places=12)
            self.assertAlmostEqual(out[j][2], math.sqrt(720) / 24, places=12)
            self.assertEqual(out[j][3], 2)
        self.assertEqual(out[2][1:], (5.0, 0.5, 1))

    def test_weights_and_unrefined_groups(self):
        # One Lp not positive: the multiplicities alone, (2*3 + 2*5) / 4 = 4.
        recs = [rec(20.0, 3.0, mult=2, lp=0.0), rec(20.0, 5.0, mult=2, lp=3.0),
                rec(25.0, 9.0, code=0), rec(25.01, 1.0, code=0), rec(26.0, -2.0, code=1)]
        out, dropped = share(recs, [[0, 1], [2, 3], [4]])
        self.assertEqual(dropped, 2)
        self.assertEqual([(t[0], t[1]) for t in out], [(0, 4.0), (1, 4.0), (4, -2.0)])
        # A group with one refined member is exported whole, fixed zeros included.
        out, dropped = share([rec(30.0, 8.0), rec(30.0, 0.0, code=0)], [[0, 1]])
        self.assertEqual((dropped, [t[1] for t in out]), (0, [4.0, 4.0]))


if __name__ == "__main__":
    unittest.main()

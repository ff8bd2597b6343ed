"""The range ends of a series' pattern (korvan.ends): the lattice's
spacings against gemmi, and ends moved into gaps worked out by hand."""
import math
import unittest

import numpy as np

from korvan import ends

try:
    import gemmi
except ImportError:  # pragma: no cover
    gemmi = None


class Lattice(unittest.TestCase):
    @unittest.skipIf(gemmi is None, "gemmi is missing (Debian: python3-gemmi)")
    def test_spacings_against_gemmi(self):
        # Space groups whose only absences are the centring's: the distinct
        # spacings down to dmin are those gemmi lists for the group.
        cases = [
            ((5.4309, 5.4309, 5.4309, 90, 90, 90), "F", "F m -3 m", 0.75),
            ((4.5937, 4.5937, 2.9587, 90, 90, 90), "P", "P 4/m m m", 0.8),
            ((3.9, 3.9, 9.7, 90, 90, 90), "I", "I 4/m m m", 0.9),
            ((4.9134, 4.9134, 5.4052, 90, 90, 120), "P", "P 6/m m m", 0.9),
            ((4.76, 4.76, 12.99, 90, 90, 120), "R", "R -3 m:H", 1.0),
            ((5.1, 6.2, 7.3, 90, 101.5, 90), "C", "C 1 2/m 1", 1.1),
            ((5.1, 6.2, 7.3, 84, 101.5, 97), "P", "P -1", 1.3),
        ]
        for cell, cen, hm, dmin in cases:
            with self.subTest(hm=hm):
                uc = gemmi.UnitCell(*cell)
                hkl = gemmi.make_miller_array(uc, gemmi.SpaceGroup(hm), dmin, unique=True)
                want = np.unique(np.round([uc.calculate_d(list(h)) for h in hkl], 6))
                want = want[want >= dmin]
                got = np.unique(np.round(ends.lattice_d(cell, cen, dmin), 6))
                np.testing.assert_array_equal(got, want)


class Gaps(unittest.TestCase):
    def test_ends_moved_into_gaps(self):
        # Window 10 FWHM: a component beyond the upper end bars the end from
        # 10.5 FWHM below it to 2 FWHM above it.
        #  - 119.85 (FWHM 0.12): bars 118.59 to 120.09, so 119.9 moves to
        #    118.59; 118.0 (0.115) bars 116.7925 to 118.23, clear of 118.59.
        #  - at the lower end 23.8 (0.05) bars 23.7 to 24.325 and 24.4 (0.05)
        #    bars 24.3 to 24.925: 24 moves to 24.325, then to 24.925.
        comps = [(23.8, 0.05), (24.4, 0.05), (60.0, 0.07), (118.0, 0.115), (119.85, 0.12)]
        lo, hi = ends.clear_range(comps, 24.0, 119.9, 10)
        self.assertAlmostEqual(lo, 24.925, places=9)
        self.assertAlmostEqual(hi, 119.85 - 10.5 * 0.12, places=9)
        # Nothing near: the ends stay.
        self.assertEqual(ends.clear_range([(60.0, 0.07)], 24.0, 119.9, 10), (24.0, 119.9))
        # A component inside, 1.9 FWHM below the end (13.81, FWHM 0.1, of
        # a range 10 to 14): the end would have to go 10.5 FWHM below it,
        # to 12.76, more than a quarter of the range: it stays.  One 1 FWHM
        # below it (13.95, FWHM 0.05) takes it to 13.95 - 0.525 = 13.425;
        # one 3.8 FWHM below it (13.81, 0.05) leaves it.
        self.assertEqual(ends.clear_range([(13.81, 0.1)], 10.0, 14.0, 10), (10.0, 14.0))
        lo, hi = ends.clear_range([(13.95, 0.05)], 10.0, 14.0, 10)
        self.assertAlmostEqual(hi, 13.425, places=9)
        self.assertEqual(ends.clear_range([(13.81, 0.05)], 10.0, 14.0, 10), (10.0, 14.0))

    def test_positions_of_both_wavelengths(self):
        # A cubic P cell of 3 Angstrom: (1 0 0) at d 3, (1 1 0) at 3/sqrt 2;
        # 2-theta = 2 asin(lambda / 2d) for both wavelengths.
        got = ends.component_positions([(3, 3, 3, 90, 90, 90)], ["P"], [1.540560, 1.544390], 20, 45)
        want = sorted(2 * math.degrees(math.asin(lam / (2 * d))) for d in (3, 3 / math.sqrt(2))
                      for lam in (1.540560, 1.544390))
        self.assertEqual([i for _t, i in got], [0] * 4)
        np.testing.assert_allclose([t for t, _i in got], want, rtol=1e-12)


if __name__ == "__main__":
    unittest.main()

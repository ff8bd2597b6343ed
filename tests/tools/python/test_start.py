"""The alignment of a series pattern's start (korvan.start) on synthetic
patterns made here from a known cell: a tetragonal cell whose c grew twice
as much as its a is found per length, and a start already on its pattern
is left alone."""
import math
import tempfile
import unittest

import numpy as np

from korvan import dat, ends, start
from korvan.inp import InputFile

TEMPLATE = """TIT> Alignment of a start
COD> 3 6 0 0 0 0 0 1 0
FIT> 20 0.2 1 1 1 1 1 1 1 1
DAT> pattern.dat
BAC> 100 0 0 0 0 0
WVL> 1.54056 0 0
THE> 0 0 {t0} 0 0
COR> 10 0 26.6 0
GLB> 1 0 0 1 1 0 0 0 0 0
PHS> Tet P 5 0 0 1000
INT> tet.int
MET> {a} {a} {c} 90 90 90
PRO> 0.3 0 0
HWB> 0 0 0.0064
PAR> 1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1
"""


def pattern(cell, t0, stream=5):
    """Gaussian peaks (FWHM 0.08) of the lattice of CELL on 100 counts,
    measured with the zeropoint T0 (a peak at 2-theta stands at 2-theta -
    T0), with Poisson noise."""
    rng = np.random.default_rng(stream)
    x = np.arange(20.0, 100.0, 0.02)
    _hkl, d = ends.lattice_hkl(cell, "P", 1.54056 / 2 / math.sin(math.radians(51)))
    y = np.full(len(x), 100.0)
    for dd in d:
        tth = 2 * math.degrees(math.asin(1.54056 / (2 * dd))) - t0
        y += rng.uniform(500, 5000) * np.exp(-4 * math.log(2) * ((x - tth) / 0.08) ** 2)
    return dat.Pattern(list(x), list(rng.poisson(y).astype(float)))


class Align(unittest.TestCase):
    def test_lengths_found_one_by_one(self):
        # The start 4.5937, 2.9587 with zeropoint 0; the pattern's cell
        # 0.3 % longer in a and 0.6 % in c, zeropoint -0.02: one factor
        # cannot put both the h k 0 and the 0 0 l reflections in place.
        truth = [4.5937 * 1.003, 4.5937 * 1.003, 2.9587 * 1.006, 90, 90, 90]
        meas = pattern(truth, -0.02)
        f = InputFile(TEMPLATE.format(t0=0, a=4.5937, c=2.9587))
        with tempfile.TemporaryDirectory() as work:
            got = start.align_start(f, meas, (20.0, 99.98), work)
        self.assertIsNotNone(got)
        fa, fb, fc = got["factors"][0]
        self.assertEqual(fa, fb)
        self.assertAlmostEqual(fa, 1.003, delta=3e-4)
        self.assertAlmostEqual(fc, 1.006, delta=3e-4)
        self.assertAlmostEqual(got["zero"], -0.02, delta=0.02)
        # The start now holds the cell found.
        self.assertAlmostEqual(f.phases[0].cell[2], 2.9587 * fc, places=4)

    def test_a_start_on_its_pattern_stays(self):
        cell = [4.5937, 4.5937, 2.9587, 90, 90, 90]
        f = InputFile(TEMPLATE.format(t0=0, a=4.5937, c=2.9587))
        before = f.text()
        with tempfile.TemporaryDirectory() as work:
            self.assertIsNone(start.align_start(f, pattern(cell, 0.0), (20.0, 99.98), work))
        self.assertEqual(f.text(), before)

    def test_length_groups(self):
        self.assertEqual(start.length_groups([5, 5, 5, 90, 90, 90]), [[0, 1, 2]])
        self.assertEqual(start.length_groups([4.6, 4.6, 2.9, 90, 90, 120]), [[0, 1], [2]])
        self.assertEqual(start.length_groups([5.1, 6.2, 7.3, 90, 101, 90]), [[0], [1], [2]])


if __name__ == "__main__":
    unittest.main()

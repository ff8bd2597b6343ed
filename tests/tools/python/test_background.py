"""The background estimate (korvan.background) on a pattern drawn here: a
known curved background under Gaussian peaks with Poisson noise."""
import math
import unittest

import numpy as np

from korvan import background as bg


def drawn(draw=3):
    rng = np.random.default_rng(draw)
    x = np.arange(10.0, 120.0, 0.02)
    # a background falling steeply at low angle and rising gently at high
    back = 200.0 + 3000.0 * np.exp(-(x - 10.0) / 4.0) + 0.02 * (x - 60.0) ** 2
    truth = back.copy()
    for t in np.arange(14.0, 118.0, 2.7):
        truth += rng.uniform(500, 5000) * np.exp(-4 * math.log(2) * ((x - t) / 0.15) ** 2)
    return x, rng.poisson(truth).astype(float), back


class Estimate(unittest.TestCase):
    def test_the_known_background_is_found(self):
        x, y, back = drawn()
        est = bg.estimate_smooth(x, y, 0.15)
        sigma = np.sqrt(back)
        # within three standard deviations of one point everywhere past the
        # steepest degree, and unbiased on the whole
        far = x > 11.0
        self.assertLess(np.max(np.abs(est - back)[far] / sigma[far]), 3.0)
        self.assertLess(abs(np.mean((est - back)[far] / sigma[far])), 1.0)
        self.assertTrue(np.all(est >= 0))

    def test_snip_clips_a_peak_and_keeps_a_line(self):
        # a line with one narrow peak of 5000 at point 100: SNIP with a
        # half-width of 10 points cuts the peak to the line (200 there) and
        # keeps the line; the operator bends a straight line slightly (the
        # mean of two neighbours in ln ln sqrt lies below the middle), by
        # at most 1.2 % here
        line = 100.0 + np.arange(200.0)
        y = line.copy()
        y[100] += 5000.0
        est = bg.snip(y, 10)
        self.assertAlmostEqual(est[100], 200.0, delta=2.5)
        self.assertLess(np.max(np.abs(est - line) / line), 0.012)

    def test_points_follow_a_steep_rise(self):
        x, _y, back = drawn()
        pts = bg.points(x, back, 100)
        self.assertEqual(len(pts), 100)
        self.assertEqual((pts[0][0], pts[-1][0]), (x[0], x[-1]))
        px, pv = np.array(pts).T
        # more points in the first tenth (the exponential) than in any other
        tenth = [np.sum((px >= x[0] + k * 11.0) & (px < x[0] + (k + 1) * 11.0)) for k in range(10)]
        self.assertEqual(int(np.argmax(tenth)), 0)
        # linear interpolation between them is within 1 % of the curve
        self.assertLess(np.max(np.abs(np.interp(x, px, pv) - back) / back), 0.01)

    def test_file_text(self):
        t = bg.file_text("Background estimated from the counts", [(10.0, 150.5), (20.5, 140.0)], [(12.0, 13.5)])
        self.assertEqual(t, "Background estimated from the counts\n10.0000 150.5\n20.5000 140\nEXC\n12.0000 13.5000\n")


if __name__ == "__main__":
    unittest.main()

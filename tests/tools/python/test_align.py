"""The alignment scan (korvan.align) and the verdict (korvan.verdict) on
patterns drawn here: Gaussian peaks of known cells and wavelengths on a
flat background with Poisson noise, so that the right factor, zeropoint and
diagnosis are known before the scan."""
import math
import os
import shutil
import tempfile
import unittest

import numpy as np

from korvan import align, fit, inp, verdict

KORVAN = os.environ.get("KORVAN_BIN", "")
EXAMPLES = os.environ.get("KORVAN_EXAMPLES", "")

CU = 1.5406
CO = 1.78897


def spacings(a, lattice, dmin):
    """(d, multiplicity) of a cubic cell A with centring F or P down to DMIN
    (the multiplicity counts the (h k l) with h >= k >= l >= 0 only: a
    weight, not the crystallographic one)."""
    out = {}
    n = int(a / dmin) + 1
    for h in range(n + 1):
        for k in range(h + 1):
            for l in range(k + 1):
                if h == k == l == 0:
                    continue
                if lattice == "F" and ((h + k) % 2 or (k + l) % 2):
                    continue
                d = a / math.sqrt(h * h + k * k + l * l)
                if d >= dmin:
                    out[round(d, 9)] = out.get(round(d, 9), 0) + 1
    return sorted(out.items(), reverse=True)


class Drawn:
    """A pattern of cubic phases (a, lattice, height) at wavelength LAM with
    zeropoint ZERO, FWHM WIDTH, background BACK."""

    def __init__(self, phases, lam=CU, zero=0.0, width=0.1, back=100.0, lo=20.0, hi=120.0, step=0.02, draw=7):
        rng = np.random.default_rng(draw)
        self.x = np.arange(lo, hi + step / 2, step)
        self.back = np.full_like(self.x, back)
        self.truth = self.back.copy()
        self.tth = []
        dmin = lam / (2 * math.sin(math.radians(hi / 2)))
        for a, lattice, height in phases:
            for d, m in spacings(a, lattice, dmin):
                t = 2 * math.degrees(math.asin(lam / (2 * d))) + zero
                self.tth.append(t)
                self.truth += height * rng.uniform(0.3, 1.0) * np.exp(-4 * math.log(2) * ((self.x - t) / width) ** 2)
        self.obs = rng.poisson(self.truth).astype(float)
        self.sigma = np.sqrt(np.maximum(self.obs, 1.0))
        self.width = width


def sticks(a, lattice, lam=CU, hi=120.0, phase=0):
    dmin = lam / (2 * math.sin(math.radians(min(hi + 10, 179) / 2)))
    s = spacings(a, lattice, dmin)
    return align.Sticks.of([d for d, _ in s], lam, [m for _, m in s], [phase] * len(s))


class Alignment(unittest.TestCase):
    def test_a_start_off_is_found(self):
        # (start cell / true cell, true zeropoint): the factor found is the
        # inverse of the start's error, the zeropoint the true one.
        a = 4.3596
        for off, zero in ((1.015, 0.0), (0.985, 0.0), (1.015, 0.12), (1.0, -0.08), (1.025, 0.05)):
            with self.subTest(off=off, zero=zero):
                p = Drawn([(a, "F", 3000)], zero=zero)
                r = align.align(p.x, p.obs, p.back, sticks(a * off, "F"), p.width)
                self.assertTrue(r.moved)
                # every calculated peak within a third of its width of the
                # measured one: least squares takes it from there
                s = sticks(a * off, "F")
                found = align.positions(s, r.factor, r.zero)
                true = align.positions(s, 1 / off, zero)
                inside = true < 120
                self.assertLess(np.max(np.abs(found - true)[inside]), p.width / 3)
                self.assertAlmostEqual(r.zero, zero, delta=0.03)
                self.assertGreater(r.score, 0.7)
                self.assertAlmostEqual(r.percent, 100 * (1 / off - 1), delta=0.05)

    def test_an_aligned_start_stays(self):
        a = 4.3596
        p = Drawn([(a, "F", 3000)])
        r = align.align(p.x, p.obs, p.back, sticks(a, "F"), p.width)
        self.assertFalse(r.moved)
        self.assertEqual((r.factor, r.zero), (1.0, 0.0))
        self.assertGreater(r.start_score, 0.8)

    def test_the_scan_reaches_two_per_cent_even_when_asked_for_less(self):
        a = 5.4309
        p = Drawn([(a, "F", 3000)])
        r = align.align(p.x, p.obs, p.back, sticks(a * 1.019, "F"), p.width, factor_range=0.005)
        self.assertAlmostEqual(a * 1.019 * r.factor, a, delta=a * 2e-4)

    def test_each_phase_its_own_factor(self):
        # Phase 1 starts 1.5 % long, phase 2 right: the common scan and then
        # each phase alone put both where they belong.
        a1, a2 = 4.3596, 5.6402
        p = Drawn([(a1, "F", 3000), (a2, "P", 1500)])
        s = align.Sticks.join([sticks(a1 * 1.015, "F", phase=0), sticks(a2, "P", phase=1)])
        r = align.align_phases(p.x, p.obs, p.back, s, p.width, 2)
        self.assertAlmostEqual(a1 * 1.015 * r.factors[0], a1, delta=a1 * 3e-4)
        self.assertAlmostEqual(a2 * r.factors[1], a2, delta=a2 * 3e-4)

    def test_each_phase_its_own_factor_beside_a_zeropoint(self):
        # The scan of one phase adds the zeropoint to every stick once: the
        # other phase stands where the common scan put it, not twice as far.
        a1, a2 = 4.3596, 5.6402
        p = Drawn([(a1, "F", 3000), (a2, "P", 1500)], zero=0.2)
        s = align.Sticks.join([sticks(a1, "F", phase=0), sticks(a2 * 0.985, "P", phase=1)])
        r = align.align_phases(p.x, p.obs, p.back, s, p.width, 2)
        self.assertAlmostEqual(r.zero, 0.2, delta=0.03)
        self.assertAlmostEqual(a1 * r.factors[0], a1, delta=a1 * 3e-4)
        self.assertAlmostEqual(a2 * 0.985 * r.factors[1], a2, delta=a2 * 3e-4)
        found = align.positions(s, 1.0, 0.0)
        for ph, f in enumerate(r.factors):
            mask = s.phase == ph
            found[mask] = align.positions(s, f, r.zero)[mask]
        self.assertGreater(verdict.align.Target(p.x, p.obs - p.back, p.width).score(found, np.sqrt(s.weight)), 0.7)

    def test_sticks_of_intensity_records(self):
        class R:
            def __init__(self, iq, tth, mult, lp, intensity):
                self.iq, self.tth, self.mult, self.lp, self.intensity = iq, tth, mult, lp, intensity
        # d = 1.5406 / (2 sin 15 deg) = 2.976211; the K-alpha2 record of the
        # same reflection gives the same d with its own wavelength.
        t2 = 2 * math.degrees(math.asin(1.5444 / (2 * 2.976211)))
        s = align.Sticks.from_records([R(1, 30.0, 6, 2.0, 10.0), R(2, t2, 6, 2.0, 5.0)], [1.5406, 1.5444], 1)
        np.testing.assert_allclose(s.d, [2.976211, 2.976211], rtol=1e-6)
        np.testing.assert_allclose(s.weight, [120.0, 60.0])
        np.testing.assert_allclose(align.positions(s, 1.0, 0.1), [30.1, t2 + 0.1], rtol=1e-9)
        self.assertEqual(list(s.phase), [1, 1])


@unittest.skipUnless(KORVAN and EXAMPLES, "korvan and the example are not at hand")
class StartOfAFit(unittest.TestCase):
    def test_the_zeropoint_found_is_korvans(self):
        # korvan adds its zeropoint t0 to the measured angle: the example's
        # pattern moved up by 0.2 degrees has t0 = -0.015 - 0.2, and the
        # alignment of a start at t0 = 0 and cells 1.2 % long must write that.
        with tempfile.TemporaryDirectory() as d:
            shutil.copy(os.path.join(EXAMPLES, "example.inp"), d)
            with open(os.path.join(EXAMPLES, "example.dat"), encoding="latin-1") as f:
                lines = f.read().splitlines()
            head = lines[1].split()
            head[2], head[4] = f"{float(head[2]) + 0.2:.6f}", f"{float(head[4]) + 0.2:.6f}"
            out = [lines[0], " ".join(head)]
            for ln in lines[2:]:
                t = ln.split()
                out.append(" ".join([f"{float(t[0]) + 0.2:.6f}"] + t[1:]))
            with open(os.path.join(d, "example.dat"), "w", encoding="latin-1") as f:
                f.write("\n".join(out) + "\n")
            path = os.path.join(d, "example.inp")
            start = inp.InputFile.read(path)
            for ph in start.phases:
                cell = [v * 1.012 if k < 3 else v for k, v in enumerate(ph.cell)]
                start.set_values("MET", {k: round(v, 5) for k, v in enumerate(cell) if k < 3}, phase=ph.number)
            start.write()
            with open(os.path.join(d, "fit.log"), "w") as log, fit.Session(path, KORVAN, log) as session:
                a = fit.align_start(session)
                self.assertTrue(a.moved)
                t0 = session.input().glob.zero
            self.assertAlmostEqual(t0, -0.215, delta=0.03)


class Verdicts(unittest.TestCase):
    def test_cases(self):
        a = 4.3596
        right = Drawn([(a, "F", 3000)])
        # the model of a cobalt wavelength given for copper data: the
        # refined cell is the true one, the calculated peaks stand where
        # cobalt would put them and least squares has flattened them
        co_calc = right.back + 0.2 * (right.truth - right.back)
        two = Drawn([(a, "F", 3000), (3.0, "P", 800)])
        lump = right.back + 60.0 * np.exp(-((right.x - 70.0) / 3.0) ** 2)
        cases = [  # name, pattern, calculated, background, sticks, good, kinds, factor
            ("good", right, right.truth, right.back, sticks(a, "F"), True, [], 1.0),
            ("cobalt for copper", right, co_calc, right.back, sticks(a, "F", CO), False, ["CELL"], CO / CU),
            ("a phase missing", two, right.truth, two.back, sticks(a, "F"), False,
             ["MISSING"], 1.0),
            ("background above the counts", right, right.truth - right.back + lump, lump, sticks(a, "F"),
             False, ["BACKGROUND"], 1.0),
        ]
        for name, p, calc, back, s, good, kinds, factor in cases:
            with self.subTest(name):
                v = verdict.judge(p.x, p.obs, calc, back, p.sigma, s, p.width)
                self.assertEqual(v.good, good, v.line())
                self.assertEqual(v.kinds, kinds, v.line())
                self.assertEqual(v.status, 0 if good else verdict.POOR)
                self.assertAlmostEqual(v.factor, factor, delta=2e-3 * factor)
                self.assertEqual(v.line().startswith("verdict: good" if good else "verdict: poor: "), True)

    def test_the_missing_peaks_are_named(self):
        # The P phase a = 3.0 adds (100) at 2 asin(1.5406 / 6) = 29.757
        # degrees, (110) at 42.584 and (111) at 52.813, within 2 FWHM of none
        # of the F phase's reflections (4.3596: 35.641, 41.389, 59.968, ...).
        # The same draw gives the F phase the same heights alone.
        a = 4.3596
        two = Drawn([(a, "F", 3000), (3.0, "P", 800)])
        calc = Drawn([(a, "F", 3000)]).truth
        v = verdict.judge(two.x, two.obs, calc, two.back, two.sigma, sticks(a, "F"), two.width)
        for t in (29.757, 42.584, 52.813):
            self.assertTrue(any(abs(m - t) < 0.05 for m in v.missing), (t, v.missing))
        self.assertIn("a phase may be missing", v.line())

    def test_the_poor_status_is_none_of_the_others(self):
        self.assertNotIn(verdict.POOR, (0, 1, 2))

    def test_the_box_average_at_the_ends_and_within(self):
        # The mean over a box of K points centred as np.convolve's "same"
        # mode centres it (K even: one more point before than after), the
        # points beyond the ends counting 0: worked by direct sums.
        v = [3.0, -1.0, 4.0, 1.0, -5.0, 9.0, 2.0]
        for k in (1, 2, 3, 4, 7):
            want = []
            for i in range(len(v)):
                hi = i + (k - 1) // 2
                want.append(sum(v[j] for j in range(hi - k + 1, hi + 1) if 0 <= j < len(v)) / k)
            got = verdict.smooth(v, k)
            self.assertEqual(len(got), len(v))
            for g, w in zip(got, want):
                self.assertAlmostEqual(g, w, places=12, msg=f"k={k}")


if __name__ == "__main__":
    unittest.main()

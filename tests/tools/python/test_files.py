"""The readers and writers of the run's files (korvan.intfile, hkl,
plotfile, dat, layout): values worked out by hand, and files that korvan and
korvan-import wrote read back and written again byte for byte."""
import math
import os
import shutil
import subprocess
import tempfile
import unittest

from korvan import InputError, dat, hkl, intfile, layout, plotfile

FIXTURES = os.environ.get("KORVAN_FIXTURES", os.path.join(os.path.dirname(__file__), "..", "fixtures"))
KORVAN = os.environ.get("KORVAN_BIN", "")
IMPORT = os.environ.get("KORVAN_IMPORT_BIN", "")
EXAMPLES = os.environ.get("KORVAN_EXAMPLES", "")


def put(d, name, text):
    p = os.path.join(d, name)
    with open(p, "w", encoding="latin-1", newline="") as f:
        f.write(text)
    return p


def slurp(p):
    with open(p, "rb") as f:
        return f.read()


def text_of(p):
    with open(p, encoding="latin-1") as f:
        return f.read()


class Fields(unittest.TestCase):
    def test_fixed_and_exponent_fields(self):
        cases = [
            ((0.0736, 12, 4), "       .0736"),
            ((-0.5, 10, 4), "    -.5000"),
            ((-230.0, 9, 4), "-230.0000"),
            ((162.0, 12, 0), "        162."),
            ((-1.0, 12, 0), "         -1."),
            # The exact single value 0.125 rounds half away from zero.
            ((0.125, 6, 2), "   .13"),
            # Single precision: 0.99995 is 0.99994999..., so it stays below 1.
            ((0.99995, 10, 4), "     .9999"),
            ((0.0, 12, 4), "       .0000"),
            ((-0.00001, 8, 4), "  -.0000"),
            # Too wide for F13.4: the exponent form of the same width.
            ((-2.3e10, 13, 4), "-.2300000E+11"),
            ((1e20, 13, 4), " .1000000E+21"),
            ((123456.0, 6, 1), "******"),
            ((math.inf, 8, 2), "********"),
        ]
        for (v, w, d), want in cases:
            with self.subTest(v=v, w=w, d=d):
                self.assertEqual(layout.fmt_f(v, w, d), want)
        self.assertEqual(layout.fmt_i(-12, 4), " -12")
        self.assertEqual(layout.fmt_i(12345, 4), "****")


@unittest.skipUnless(KORVAN and EXAMPLES, "KORVAN_BIN and KORVAN_EXAMPLES name korvan and the example")
class KorvanFiles(unittest.TestCase):
    """The example run's files, as korvan's C++ writers wrote them."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvan-pyfiles-")
        for n in ("example.inp", "example.dat"):
            shutil.copy(os.path.join(EXAMPLES, n), cls.dir)
        subprocess.run([KORVAN, "example.inp"], cwd=cls.dir, stdout=subprocess.DEVNULL, check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def path(self, n):
        return os.path.join(self.dir, n)

    def test_intensity_files_written_again_byte_for_byte(self):
        for n in ("quartz.int", "rutile.int"):
            recs = intfile.read(self.path(n))
            self.assertGreater(len(recs), 20)
            self.assertEqual(intfile.text(recs, False).encode(), slurp(self.path(n)), n)
        r = intfile.read(self.path("quartz.int"))[0]
        # Line 2 of the file: 1 1 0 0 1 2 16.3859 ...: the (0 0 1) of the first component.
        self.assertEqual((r.iq, r.hklm, r.mult, r.line), (1, (0, 0, 1, 0), 2, 2))

    def test_hkl_and_plot_files_written_again_byte_for_byte(self):
        modulated, refl = hkl.read(self.path("example.hkl"))
        self.assertFalse(modulated)
        title = text_of(self.path("example.hkl")).split("\n")[0]
        self.assertEqual(hkl.text(title, refl, False).encode(), slurp(self.path("example.hkl")))
        self.assertEqual(sorted({r.phase for r in refl}), [1, 2])
        t, head, pts = plotfile.read(self.path("example.plt"))
        self.assertEqual(head.points, len(pts))
        raw = [(p.angle, p.obs, p.calc, p.diff, p.bg) for p in pts]
        self.assertEqual(plotfile.text(t, head.step, head.temperature, raw).encode(), slurp(self.path("example.plt")))

    def test_dat_file_of_the_example(self):
        p = dat.read(self.path("example.dat"))
        # First record: 15.000000 162 12.72792206 161.
        self.assertEqual((p.x[0], p.y[0], p.background[0]), (15.0, 162.0, 161.0))
        # korvan's variance: the single sigma squared in single precision.
        self.assertEqual(p.variance[0], layout.single(layout.single(12.72792206) ** 2))
        self.assertEqual((p.step, p.temperature, p.tag), (0.02, 295.0, "DAT"))
        self.assertEqual(len(p), 6751)
        cut = dat.read(self.path("example.dat"), thmin=20.0, thmax=20.1)
        # Both ends kept, compared in single precision as korvan compares them.
        self.assertEqual(cut.x, [layout.single(v) for v in (20.0, 20.02, 20.04, 20.06, 20.08, 20.1)])


class HandMadeFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvan-pyfiles-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_hkl_fixture_with_satellites(self):
        modulated, refl = hkl.read(os.path.join(FIXTURES, "two.hkl"))
        self.assertTrue(modulated)
        # Line 5: "3   2   1     29.3000     28.4476      0.1800       0   0   1  -1       2".
        r = refl[2]
        self.assertEqual((r.number, r.phase, r.component, r.tth, r.h, r.k, r.l, r.m, r.mult),
                         (3, 2, 1, 29.3, 0, 0, 1, -1, 2))
        self.assertEqual((r.lp, r.fwhm), (28.4476, 0.18))

    def test_intensity_file_of_a_modulated_phase_round_trip(self):
        recs = [intfile.Record(1, 1, 0, 2, 4, 25.5, 30.25, 1234.5678, 12.5, 1, m=-1),
                intfile.Record(2, 1, 0, 2, 4, 25.56, 30.0, 617.2839, 0.0, 0, m=-1),
                intfile.Record(1, 0, 0, 1, 2, 12.0, 80.0, 2.3e10, 0.0625, 1, m=1)]
        p = os.path.join(self.dir, "m.int")
        intfile.write(p, recs, True)
        lines = text_of(p).split("\n")
        self.assertEqual(lines[0], intfile.HEAD_MODULATED)
        # 2I4, 2X, 4I4, I6, 2F10.4, F13.4, F12.4, I3 worked out by hand; the
        # single value of 1234.5678 is 1234.5677490...
        self.assertEqual(lines[1], "   1   1     1   0   2  -1     4   25.5000   30.2500    1234.5677     12.5000  1")
        self.assertEqual(lines[3], "   3   1     0   0   1   1     2   12.0000   80.0000 .2300000E+11       .0625  1")
        back = intfile.read(p)
        self.assertEqual([(r.hklm, r.iq, r.code) for r in back], [(x.hklm, x.iq, x.code) for x in recs])
        self.assertEqual(back[2].intensity, 2.3e10)
        self.assertTrue(all(not n.startswith(".korvan") for n in os.listdir(self.dir)))

    def test_faults_name_file_and_line(self):
        cases = [
            ("int", "head\n 1 1 0 0 1 2 10.0 5.0 1.0 0.5\n", r"line 2: a record holds 10 numbers"),
            ("int", "head\n 1 1 0 0 1 0 10.0 5.0 1.0 0.5 1\n", r"line 2: the multiplicity 0 is not positive"),
            ("int", "head\n 1 1 0 0 1 2 10.0 5.0 ******* 0.5 1\n", r"line 2: a value overflowed"),
            ("int", "", r"the intensity file is empty"),
            ("plt", "t\nKOR 1 2 3 4 2\n 1 2 3 4 5\n", r"line 4: the file is cut off"),
            ("plt", "t\nXYZ 1 2 3 4 2\n", r"line 2: not a korvan plot file"),
            ("hkl", "t\n No. Co.\n", r"line 2: not a korvan hkl file"),
            ("dat", "just a title\n", r"the data file is empty"),
            ("dat", "DAT 0 10 0.02 10.04 295 0 0\n10 5 2 0\n10.02 x 2 0\n", r"line 3: a record is not four numbers"),
            ("dat", "DUO 0 10 0.02 10.3 295 0 0\n    1.     2.\n", r"ends before its 16 values"),
        ]
        readers = {"int": intfile.read, "plt": plotfile.read, "hkl": hkl.read, "dat": dat.read}
        for kind, text, msg in cases:
            with self.subTest(text=text):
                p = put(self.dir, "f." + kind, text)
                with self.assertRaisesRegex(InputError, msg) as cm:
                    readers[kind](p)
                self.assertIn(p, str(cm.exception))


class DataFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvan-pydat-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_three_formats_as_korvan_reads_them(self):
        # DAT: title lines, a header with commas and a leading blank, a
        # record over two lines, the rest of a long line not read, sigma 0.
        p = put(self.dir, "a.dat", "first title\n\n dat, 0, 10.0, 0.02, 90.0, 295.0, 0, 0\n"
                                   "10.0 100 3 7\n10.02 50\n 0 2 9 9\n10.04 2.25 -1 0\n")
        a = dat.read(p)
        self.assertEqual(a.titles, ["first title", ""])
        self.assertEqual(a.x, [layout.single(v) for v in (10.0, 10.02, 10.04)])
        self.assertEqual(a.variance, [9.0, 1.0, 1.0])
        self.assertEqual(a.background, [7.0, 2.0, 0.0])
        # DUO: 10 to 10.32 by 0.02 is 17 values, the 17th on a third line;
        # an all-blank field reads 0 (variance 1).
        row = "".join(f"{v:7d}." for v in range(1, 9))
        p = put(self.dir, "b.dat", "DUOX 0 10.0 0.02 10.32 300 0 0\n" + row + "\n" + "       ." + row[8:] + "\n   42.\n")
        b = dat.read(p)
        self.assertEqual(len(b), 17)
        self.assertEqual(b.x[16], layout.single(16 * 0.02 + 10.0))
        self.assertEqual((b.y[8], b.variance[8], b.y[16], b.variance[16]), (0.0, 1.0, 42.0, 42.0))
        # Range 10.04 to 10.08 of the same file: three points.
        self.assertEqual(len(dat.read(p, 10.04, 10.08)), 3)
        # NEU: pairs (counters, count): (4, 100) -> 25, (0, 100) -> 100, (4, 0) -> 1.
        p = put(self.dir, "c.dat", "NEU 0 5 0.5 6 295 0 0\n 4   100 0   100 4     0\n")
        c = dat.read(p)
        self.assertEqual((c.x, c.variance), ([5.0, 5.5, 6.0], [25.0, 100.0, 1.0]))

    def test_every_point_is_read(self):
        # 132 992 points (the size of a synchrotron scan) in each format:
        # all of them, the last at 2 + 132991 x 0.0003 degrees.
        n = 132992
        lines = [f"{2 + 0.0003 * i:.4f} {i % 97} 1 0" for i in range(n)]
        p = put(self.dir, "big.dat", "big\nDAT 0 2 0.0003 41.8973 295 0 0\n" + "\n".join(lines) + "\n")
        big = dat.read(p)
        self.assertEqual(len(big), n)
        self.assertEqual(big.x[-1], layout.single(41.8973))
        self.assertEqual(big.y[-1], float((n - 1) % 97))
        # the range selection of a run still applies
        self.assertEqual(len(dat.read(p, 10.0, 20.0)), 33334)
        row = "".join(f"{7:7d}." for _ in range(8))
        p = put(self.dir, "big.duo", "DUO 0 2 0.0003 41.8973 295 0 0\n" + (row + "\n") * (n // 8))
        self.assertEqual(len(dat.read(p)), n)

    def test_written_dat_file_reads_back(self):
        x = [10.0 + 0.02 * i for i in range(5)]
        y = [100.0, 0.0, 2.25, 7.0, 1e6]
        w = dat.weights(y)
        self.assertTrue(w.normalised)
        self.assertEqual(w.sigma, [10.0, 1.0, 1.5, math.sqrt(7.0), 1000.0])
        p = os.path.join(self.dir, "w.dat")
        dat.write(p, x, y, w.sigma, "DAT looking title")
        back = dat.read(p)
        self.assertEqual(back.titles, ["Pattern DAT looking title"])
        self.assertEqual([layout.single(v) for v in x], back.x)
        self.assertEqual(back.y, y)
        self.assertEqual(back.variance[:3], [100.0, 1.0, 2.25])

    @unittest.skipUnless(IMPORT, "KORVAN_IMPORT_BIN names korvan-import")
    def test_same_file_and_same_weights_as_korvan_import(self):
        y = [100, 0, 2.25, 7.5, 3, 1e6, 12.125] * 4
        x = [10.0 + 0.02 * i for i in range(len(y))]
        put(self.dir, "p.xy", "".join(f"{a!r} {b!r}\n" for a, b in zip(x, y)))
        for extra, scale in (([], None), (["--counts-per-unit", "4"], 4.0)):
            with self.subTest(scale=scale):
                r = subprocess.run([IMPORT, *extra, "-t", "a title", "p.xy", "p.dat"], cwd=self.dir,
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                w = dat.weights(y, scale=scale, name="p.xy")
                self.assertEqual(dat.text(x, y, w.sigma, "a title"), text_of(os.path.join(self.dir, "p.dat")))
                self.assertEqual(r.stderr, "" if scale else "korvan-import: warning: " + w.warning + "\n")


class NormalisedCounts(unittest.TestCase):
    def test_choice_of_weights(self):
        self.assertFalse(dat.is_normalised([100, 0, -4, 7.0]))
        self.assertTrue(dat.is_normalised([100, 0.5]))
        own = dat.weights([1.5, 2.5], own_sigma=[0.1, 0.2])
        self.assertEqual((own.normalised, own.sigma, own.warning), (False, [0.1, 0.2], None))
        raw = dat.weights([100, 0, 9])
        self.assertEqual((raw.sigma, raw.warning), ([10.0, 1.0, 3.0], None))
        # 100 units at 4 events a unit: 400 events, sigma 20 events, 5 units.
        given = dat.weights([100.5, 100, 0], scale=4)
        self.assertEqual(given.sigma[1:], [5.0, 0.25])
        self.assertIsNone(given.warning)
        for bad in (0, -1, math.nan, "x"):
            with self.assertRaises(ValueError):
                dat.weights([1.5] * 30, scale=bad)
        with self.assertRaises(ValueError):
            dat.weights([1.5, 2.5], scale="auto")

    def test_estimate_from_poisson_counts(self):
        import numpy as np
        rng = np.random.default_rng(11)
        i = np.arange(4000)
        mu = 200 + 300 * np.sin(i / 700.0) ** 2 + 3000 * np.exp(-((i % 200 - 100) / 4.0) ** 2)
        for K in (0.5, 7.3, 40.0):
            with self.subTest(K=K):
                y = list(rng.poisson(mu * K) / K)
                self.assertAlmostEqual(dat.counts_per_unit(y) / K, 1.0, delta=0.12)
                w = dat.weights(y, name="n.dat")
                if K != 0.5:   # counts / 0.5 are whole numbers
                    self.assertTrue(w.normalised)
                    self.assertIn("counted events per unit", w.warning)
                    self.assertEqual(w.sigma[5], math.sqrt(y[5]))
                auto = dat.weights(y, scale="auto")
                self.assertAlmostEqual(auto.sigma[5], math.sqrt(y[5] / auto.scale))
        self.assertIsNone(dat.counts_per_unit([3.5] * 15))


class IntensitySum(unittest.TestCase):
    def test_a_two_wavelength_run_counts_the_first_component_only(self):
        from korvan import run
        # 2 x 100 + 4 x 25 = 300 from component 1; the second component's
        # records (the same reflections at K-alpha2) are left out.
        recs = [intfile.Record(1, 1, 0, 0, 2, 20.0, 30.0, 100.0), intfile.Record(1, 1, 1, 0, 4, 28.0, 15.0, 25.0),
                intfile.Record(2, 1, 0, 0, 2, 20.05, 30.0, 50.0), intfile.Record(2, 1, 1, 0, 4, 28.07, 15.0, 12.5)]
        self.assertEqual(run.intensity_sum(recs), 300.0)
        self.assertEqual(run.intensity_sum([r for r in recs if r.iq == 2]), 0.0)


if __name__ == "__main__":
    unittest.main()

"""korvan-new and korvan-fit on the measured patterns and instrument files of
the shared real data (read where they lie; every test skips without them):
starting INPUT files that korvan reads, and staged fits that reach the cells
and agreement of the hand-made INPUT files of examples/real.

Environment: KORVAN_BIN_DIR (the build tree's bin), KORVAN_REALDATA,
PYTHONPATH the package."""
import os
import re
import subprocess
import tempfile
import unittest

from korvan.inp import InputFile
from korvan import intfile

BIN = os.environ.get("KORVAN_BIN_DIR", "")
REAL = os.environ.get("KORVAN_REALDATA", "")
NEW = os.path.join(BIN, "korvan-new")
FIT = os.path.join(BIN, "korvan-fit")
KORVAN = os.environ.get("KORVAN_BIN_KORVAN", os.path.join(BIN, "..", "src", "driver", "korvan"))
EXAMPLES = os.environ.get("KORVAN_EXAMPLES", "")


def real(*parts):
    return os.path.join(REAL, *parts)


def need(testcase, *parts):
    """The path of a file of the real data; the test skips without it (fails
    with KORVAN_REQUIRE_REALDATA=1, as in CI)."""
    p = real(*parts)
    if not os.path.isfile(p):
        why = (f"{p} is not there (the shared real data are absent: point -DKORVAN_REALDATA=DIR or the "
               f"environment's KORVAN_REALDATA at them)")
        if os.environ.get("KORVAN_REQUIRE_REALDATA") == "1":
            testcase.fail(why)
        testcase.skipTest(why)
    return p


def cif(path, name, hm, a, b, c, al=90, be=90, ga=90):
    """A CIF file of a phase with only its cell and space group, as a table
    gives them."""
    with open(path, "w") as f:
        f.write(f"data_{name}\n_chemical_formula_sum '{name}'\n"
                f"_cell_length_a {a}\n_cell_length_b {b}\n_cell_length_c {c}\n"
                f"_cell_angle_alpha {al}\n_cell_angle_beta {be}\n_cell_angle_gamma {ga}\n"
                f"_symmetry_space_group_name_H-M '{hm}'\n")
    return path


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True)


def last_listing_rwp(log):
    v = re.findall(r"^  Rp  = +\S+ +Rwp = +(\S+)", log, re.M)
    return float(v[-1]) if v else None


def cell_of(inp, phase):
    return InputFile.read(inp).phases[phase - 1].cell


class StartingFiles(unittest.TestCase):
    """korvan-new on every instrument file, with a phase of a CIF written
    here: korvan reads the INPUT file without error."""

    CASES = [  # file, extra options
        ("BT86.raw", []),
        ("format1.raw", []),          # three blocks: the first is taken
        ("BT86_.UXD", []),
        ("empyrean.xrdml", []),
        ("D1A5.dat", ["--wavelength", "1.9114", "--neutron"]),   # no wavelength in the file
        ("1517474.cif", []),
    ]

    def test_each_instrument_file(self):
        need(self, "instrument", "BT86.raw")
        for name, extra in self.CASES:
            with self.subTest(file=name), tempfile.TemporaryDirectory() as d:
                src = need(self, "instrument", name)
                ph = cif(os.path.join(d, "cubic.cif"), "Cub", "P m -3 m", 8.0, 8.0, 8.0)
                r = run([NEW, src, ph, "-o", "start.inp"] + extra, d)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                for f in ("start.inp", "start.dat", "start_cub.int"):
                    self.assertTrue(os.path.isfile(os.path.join(d, f)), f)
                # Every line written after its comment line.
                lines = open(os.path.join(d, "start.inp")).read().splitlines()
                for i, l in enumerate(lines):
                    if l[3:4] == ">":
                        self.assertTrue(i > 0 and lines[i - 1].startswith("!"), l)
                # korvan reads it (no cycles: reading, reflections, coding).
                f = InputFile.read(os.path.join(d, "start.inp"))
                f.set_values("FIT", {0: "0"})
                f.write()
                k = run([KORVAN, "start.inp"], d)
                self.assertEqual(k.returncode, 0, k.stdout[-2000:])
                self.assertNotIn("Error", k.stdout)
                self.assertIn("parameters are adjusted", k.stdout)

    def test_existing_files_are_not_replaced(self):
        src = need(self, "SiC_Zn.dat")
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "s.dat"), "w") as f:
                f.write("mine\n")
            r = run([NEW, src, "--phase", "SiC:F-43m:4.3596", "--wavelength", "1.5406", "-o", "s.inp"], d)
            self.assertEqual(r.returncode, 1)
            self.assertIn("--force", r.stderr)
            with open(os.path.join(d, "s.dat")) as f:
                self.assertEqual(f.read(), "mine\n")
            self.assertFalse(os.path.exists(os.path.join(d, "s.inp")))

    def test_a_phase_without_reflections_in_the_range(self):
        src = need(self, "instrument", "empyrean.xrdml")   # 30.05 to 41.75 degrees: no Si reflection
        with tempfile.TemporaryDirectory() as d:
            r = run([NEW, src, "--phase", "Si:Fd-3m:5.431", "-o", "e.inp"], d)
            self.assertEqual(r.returncode, 1)
            self.assertIn("phase Si has no reflection between 30.05 and 41.75", r.stderr)
            self.assertEqual(os.listdir(d), [])

    def test_no_wavelength_is_asked_for(self):
        src = need(self, "SiC_Zn.dat")
        with tempfile.TemporaryDirectory() as d:
            r = run([NEW, src, "--phase", "SiC:F-43m:4.3596", "-o", "s.inp"], d)
            self.assertEqual(r.returncode, 1)
            self.assertIn("--wavelength", r.stderr)
            self.assertEqual(os.listdir(d), [])

    def test_normalised_counts_are_warned_of(self):
        src = need(self, "instrument", "D1A5.dat")
        with tempfile.TemporaryDirectory() as d:
            ph = cif(os.path.join(d, "c.cif"), "Cub", "P m -3 m", 8.0, 8.0, 8.0)
            r = run([NEW, src, ph, "--wavelength", "1.9114", "--neutron", "-o", "d.inp"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("normalised", r.stderr)
            self.assertIn("sqrt(count)", r.stderr)
            # and the scale, when the user gives it, goes to korvan-import
            r = run([NEW, src, ph, "--wavelength", "1.9114", "--neutron", "--counts-per-unit", "auto",
                     "-o", "e.inp"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn("normalised", r.stderr)


class StagedFits(unittest.TestCase):
    """korvan-fit from korvan-new's files, no hand edits, against the
    hand-made INPUT files of examples/real (their README)."""

    def test_silicon_carbide_and_zinc(self):
        src = need(self, "SiC_Zn.dat")
        with tempfile.TemporaryDirectory() as d:
            a = cif(os.path.join(d, "sic.cif"), "SiC", "F -4 3 m", 4.3596, 4.3596, 4.3596)
            b = cif(os.path.join(d, "zn.cif"), "Zn", "P 63/m m c", 2.6649, 2.6649, 4.9468, ga=120)
            r = run([NEW, src, a, b, "--wavelength", "1.5406,1.5444,0.5", "-o", "sz.inp"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            f = run([FIT, "sz.inp"], d)
            self.assertEqual(f.returncode, 0, f.stdout + f.stderr)
            inp = os.path.join(d, "sz.inp")
            # SiC a = 4.3618(10), Zn a = 2.6716(3), c = 4.9305(8), Rwp 16.5 %.
            self.assertAlmostEqual(cell_of(inp, 1)[0], 4.3618, delta=3 * 0.0010)
            self.assertAlmostEqual(cell_of(inp, 2)[0], 2.6716, delta=3 * 0.0003)
            self.assertAlmostEqual(cell_of(inp, 2)[2], 4.9305, delta=3 * 0.0008)
            rwp = last_listing_rwp(open(os.path.join(d, "sz.fit")).read())
            self.assertIsNotNone(rwp)
            self.assertLessEqual(rwp, 16.5)
            self.assertTrue(os.path.isfile(os.path.join(d, "sz.png")))

    def test_lead_sulphate(self):
        # With the pseudo-Voigt alone (--no-tch), as the hand-made run; then
        # as korvan-fit does by default, trying profile 9, which keeps it
        # with its axial divergence at a lower Rwp.
        src = need(self, "pbso4_neutron.dat")
        rwp = {}
        for opt in ("--no-tch", "--try-tch"):
            with self.subTest(opt), tempfile.TemporaryDirectory() as d:
                a = cif(os.path.join(d, "pbso4.cif"), "PbSO4", "P n m a", 8.48, 5.40, 6.96)
                r = run([NEW, src, a, "--wavelength", "1.909", "--neutron", "-o", "pb.inp"], d)
                self.assertEqual(r.returncode, 0, r.stderr)
                f = run([FIT, "pb.inp", "--no-plot", opt], d)
                self.assertEqual(f.returncode, 0, f.stdout + f.stderr)
                log = open(os.path.join(d, "pb.fit")).read()
                rwp[opt] = last_listing_rwp(log)
                self.assertLessEqual(rwp[opt], 2.93)
                # (7 2 3) and (3 4 4) end as one reflection: no singular
                # warning in the last run.
                last = log[log.rfind("This is KORVAN"):]
                self.assertNotIn("singular", last)
                if opt == "--try-tch":
                    self.assertIn("profile 9 (the Thompson-Cox-Hastings pseudo-Voigt) kept", f.stdout)
                    self.assertEqual(InputFile.read(os.path.join(d, "pb.inp")).glob.nprof, 9)
                    self.assertLess(rwp[opt], rwp["--no-tch"])
                    continue
                # a = 8.4643, b = 5.3886, c = 6.9468 (standard deviations of
                # the hand-made run 0.00014, 0.00009, 0.00010), Rwp 2.93 %.
                c = cell_of(os.path.join(d, "pb.inp"), 1)
                for got, want, sd in zip(c[:3], (8.4643, 5.3886, 6.9468), (0.00014, 0.00009, 0.00010)):
                    self.assertAlmostEqual(got, want, delta=3 * sd)

    def test_large_trigonal_cell(self):
        src = need(self, "instrument", "1517474.cif")
        with tempfile.TemporaryDirectory() as d:
            r = run([NEW, src, src, "--range", "5,90", "-o", "r3.inp"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            start = intfile.read(os.path.join(d, "r3_c4ho.int"))
            f = run([FIT, "r3.inp"], d)
            self.assertEqual(f.returncode, 0, f.stdout + f.stderr)
            final = intfile.read(os.path.join(d, "r3_c4ho.int"))

            def key(r):   # reflections of 3bar at the same angle for every cell
                return (r.iq, r.h * r.h + r.h * r.k + r.k * r.k, r.l * r.l)

            for recs, when in ((start, "start"), (final, "end")):
                groups = {}
                for r in recs:
                    groups.setdefault(key(r), []).append(r)
                for g in groups.values():
                    refined = [r for r in g if r.code == 1]
                    self.assertLessEqual(len(refined), 1, f"{when}: {[r.hklm for r in g]} all refined")
                    for r in g:
                        if r.code != 1:
                            self.assertEqual(r.intensity, 0.0, f"{when}: fixed twin {r.hklm} holds {r.intensity}")
            log = open(os.path.join(d, "r3.fit")).read()
            # No warning names a reflection whose always-coincident twin is
            # refined: each warned reflection's group holds it alone.
            refined_start = {(r.h, r.k, r.l): key(r) for r in start if r.code == 1}
            for h, k, l in re.findall(r"WARNING: I\( *(-?\d+) +(-?\d+) +(-?\d+)\)", log):
                hkl = (int(h), int(k), int(l))
                if hkl in refined_start:
                    twins = [r for r in start if key(r) == refined_start[hkl] and (r.h, r.k, r.l) != hkl]
                    self.assertTrue(all(t.code != 1 for t in twins), hkl)
            last = log[log.rfind("This is KORVAN"):]
            self.assertNotIn("singular", last)


class FullRange(unittest.TestCase):
    """The full measured range of the large trigonal cell, where a refined
    polynomial traded with the free intensities (above the counts near 130
    degrees, 0 near 65)."""

    def test_full_range_of_the_large_trigonal_cell(self):
        src = need(self, "instrument", "1517474.cif")
        with tempfile.TemporaryDirectory() as d:
            r = run([NEW, src, src, "-o", "f.inp"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            f = run([FIT, "--no-plot", "f.inp"], d)
            self.assertEqual(f.returncode, 0, f.stdout + f.stderr)
            self.assertIn("verdict: good", f.stdout)
            from korvan import plotfile
            _t, _h, pts = plotfile.read(os.path.join(d, "f.plt"))
            pts = [p for p in pts if p.fitted]
            # the range reaches 140 degrees; Rwp on 1/obs weights (the
            # peer's 7.05) at most 7.6
            self.assertGreaterEqual(pts[-1].angle, 140.0)
            num = sum((p.obs - p.calc) ** 2 / max(p.obs, 1.0) for p in pts)
            den = sum(p.obs for p in pts)
            self.assertLessEqual(100 * (num / den) ** 0.5, 7.6)
            # the background nowhere below 0, nor above the counts over a
            # degree (the mean of counts less background over every window
            # of one degree above minus the scatter of one point)
            self.assertGreaterEqual(min(p.bg for p in pts), 0.0)
            step = (pts[-1].angle - pts[0].angle) / (len(pts) - 1)
            n = int(round(1.0 / step)) + 1
            for k in range(0, len(pts) - n):
                w = pts[k:k + n]
                mean = sum(p.obs - p.bg for p in w) / n
                scatter = (sum(max(p.obs, 1.0) for p in w) / n) ** 0.5
                self.assertGreater(mean, -scatter, f"{w[0].angle}..{w[-1].angle}")
            # the published cell at 10 K, a = 25.9292, c = 6.7962, within
            # 0.4 %; the background from points from the start
            cell = cell_of(os.path.join(d, "f.inp"), 1)
            self.assertLess(abs(cell[0] / 25.9292 - 1), 0.004)
            self.assertLess(abs(cell[2] / 6.7962 - 1), 0.004)
            self.assertIn("background points from the counts in f.bac", r.stdout)


class ExampleFits(unittest.TestCase):
    """korvan-fit on the synthetic example (examples/): its truth is known."""

    def folder(self, d, edit=None):
        for n in ("example.inp", "example.dat"):
            with open(os.path.join(EXAMPLES, n)) as f:
                text = f.read()
            if edit and n.endswith(".inp"):
                text = edit(text)
            with open(os.path.join(d, n), "w") as f:
                f.write(text)

    def test_converges_to_the_truth(self):
        with tempfile.TemporaryDirectory() as d:
            self.folder(d)
            f = run([FIT, "--no-plot", "example.inp"], d)
            self.assertEqual(f.returncode, 0, f.stdout + f.stderr)
            # examples/example.truth: quartz a = 4.91340, c = 5.40520
            c = cell_of(os.path.join(d, "example.inp"), 1)
            self.assertAlmostEqual(c[0], 4.91340, delta=2e-5)
            self.assertAlmostEqual(c[2], 5.40520, delta=3e-5)
            for stage in ("1 zeropoint, background, cells, W, intensities", "2 U and V", "3 profile shape"):
                self.assertIn(stage, f.stdout)
            self.assertIn("phase 1 Qz: a = 4.9134", f.stdout)
            self.assertFalse(os.path.exists(os.path.join(d, "example.png")))
            # every refined value in example.fit.csv as the last listing
            # prints it: the cells, the zeropoint (example.truth -0.015)
            from korvan.run import read_fit_csv
            from korvan.listing import Listing
            table = read_fit_csv(os.path.join(d, "example.fit.csv"))
            log = open(os.path.join(d, "example.fit")).read()
            last = Listing(log[log.rfind("This is KORVAN"):].split("\n"))
            self.assertEqual(set(table), {col for col, _p, _k in last.refined_params()})
            for col, p, _k in last.refined_params():
                self.assertEqual(table[col].value, p.value, col)
                self.assertEqual(table[col].esd, p.esd, col)
            self.assertAlmostEqual(table["Qz.a"].value, 4.91340, delta=2e-5)
            self.assertAlmostEqual(table["zero"].value, -0.015, delta=3e-4)
            self.assertGreater(table["zero"].esd, 0)

    def test_a_start_off_is_aligned_or_judged_poor(self):
        # (edit of example.inp, status, text of the output): cells 1.5 %
        # long reach example.truth; a cobalt wavelength for the copper
        # pattern ends with the poor-fit status and says the wavelength or
        # the cells are off by about 16 % (1.78897 / 1.54056 = 1.161).
        long = (lambda t: t.replace("MET> 4.9139 4.9139 5.4047", "MET> 4.98761 4.98761 5.48577")
                .replace("MET> 4.5942 4.5942 2.9584", "MET> 4.66311 4.66311 3.00278"))
        cobalt = (lambda t: re.sub(r"^WVL> .*$", "WVL> 1.78897 1.79285 0.5", t, flags=re.M))
        for name, edit, status, text in (("1.5 % long", long, 0, "phase 1 x 0.985"),
                                         ("cobalt", cobalt, 3, "wavelength are probably off by about")):
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                self.folder(d, edit)
                f = run([FIT, "--no-plot", "example.inp"], d)
                self.assertEqual(f.returncode, status, f.stdout + f.stderr)
                self.assertIn(text, f.stdout)
                if status == 0:
                    c = cell_of(os.path.join(d, "example.inp"), 1)
                    self.assertAlmostEqual(c[0], 4.91340, delta=2e-5)
                    self.assertAlmostEqual(c[2], 5.40520, delta=3e-5)
                    self.assertIn("verdict: good", f.stdout)
                else:
                    m = re.search(r"off by about (\d+) %", f.stdout)
                    self.assertTrue(m and 14 <= int(m.group(1)) <= 19, f.stdout)

    def test_a_run_that_stops_ends_with_its_message_and_status(self):
        with tempfile.TemporaryDirectory() as d:
            # a hexagonal cell for a cubic class: korvan's cell check stops
            self.folder(d, lambda t: re.sub(r"^(PHS> *\S+ +\S+ +)\d+", r"\g<1>11", t, count=1, flags=re.M))
            f = run([FIT, "--no-plot", "example.inp"], d)
            self.assertEqual(f.returncode, 1, f.stdout + f.stderr)
            self.assertIn("ERROR: a, b and c are not equal", f.stdout + f.stderr)

    def test_a_stage_that_does_not_converge_is_not_success(self):
        with tempfile.TemporaryDirectory() as d:
            self.folder(d)
            f = run([FIT, "--no-plot", "--max-runs", "1", "example.inp"], d)
            self.assertEqual(f.returncode, 1, f.stdout + f.stderr)
            self.assertIn("did not converge", f.stdout)

    def test_from_the_data_file_and_symbols(self):
        # korvan-new on the DAT file itself, the phases by symbol and the
        # starting cells of example.inp; the fit reaches example.truth.
        with tempfile.TemporaryDirectory() as d:
            r = run([NEW, os.path.join(EXAMPLES, "example.dat"), "--phase", "Qz:P6/mmm:4.9139,5.4047",
                     "--phase", "Rt:P4/mmm:4.5942,2.9584", "--wavelength", "1.54056,1.54439,0.5", "-o", "ex.inp"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            f = run([FIT, "--no-plot", "ex.inp"], d)
            self.assertEqual(f.returncode, 0, f.stdout + f.stderr)
            inp = os.path.join(d, "ex.inp")
            for phase, a, c in ((1, 4.91340, 5.40520), (2, 4.59370, 2.95870)):
                cell = cell_of(inp, phase)
                self.assertAlmostEqual(cell[0], a, delta=3e-5)
                self.assertAlmostEqual(cell[2], c, delta=3e-5)
            self.assertAlmostEqual(InputFile.read(inp).glob.zero, -0.015, delta=3e-4)

    def test_more_points_than_a_run_holds_without_a_lim_line(self):
        # example.dat with a point between every two: 13 501 points, more
        # than the 10 000 of a run without a LIM line.  korvan-new keeps
        # every point and writes the LIM line; korvan-fit reaches the truth.
        with tempfile.TemporaryDirectory() as d:
            lines = open(os.path.join(EXAMPLES, "example.dat")).read().splitlines()
            recs = [[float(v) for v in l.split()] for l in lines[2:] if l.strip()]
            out = [lines[0], "DAT 1 15.000000 0.010000 150.000000 295.0 0 0"]
            for a, b in zip(recs, recs[1:]):
                out.append(" ".join(f"{v:.6f}" for v in a))
                out.append(" ".join(f"{(u + v) / 2:.6f}" for u, v in zip(a, b)))
            out.append(" ".join(f"{v:.6f}" for v in recs[-1]))
            with open(os.path.join(d, "fine.dat"), "w") as f:
                f.write("\n".join(out) + "\n")
            self.assertEqual(len(out) - 2, 13501)
            r = run([NEW, "fine.dat", "--phase", "Qz:P6/mmm:4.9139,5.4047", "--phase", "Rt:P4/mmm:4.5942,2.9584",
                     "--wavelength", "1.54056,1.54439,0.5", "-o", "ex.inp"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            inp = os.path.join(d, "ex.inp")
            lim = [l for l in open(inp).read().splitlines() if l.startswith("LIM>")]
            self.assertEqual(len(lim), 1)
            points = int(lim[0].split()[1])
            th = InputFile.read(inp).glob
            inside = sum(1 for a in recs for b in (a[0], a[0] + 0.01) if th.thmin <= b <= th.thmax)
            self.assertGreaterEqual(points, inside - 1)
            self.assertGreater(points, 10000)
            f = run([FIT, "--no-plot", "ex.inp"], d)
            self.assertEqual(f.returncode, 0, f.stdout + f.stderr)
            for phase, a, c in ((1, 4.91340, 5.40520), (2, 4.59370, 2.95870)):
                cell = cell_of(inp, phase)
                self.assertAlmostEqual(cell[0], a, delta=3e-5)
                self.assertAlmostEqual(cell[2], c, delta=3e-5)

    def test_wrong_phases_and_command_lines(self):
        dat = os.path.join(EXAMPLES, "example.dat")
        with tempfile.TemporaryDirectory() as d:
            cases = [  # arguments, status, a text of the message
                ([dat, "--phase", "Q:P99:4.9", "--wavelength", "1.54", "-o", "a.inp"], 1, "not known"),
                ([dat, "--phase", "Q:P6/mmm:4.9,x", "--wavelength", "1.54", "-o", "a.inp"], 1, "not a list"),
                ([dat, os.path.join(d, "none.cif"), "--wavelength", "1.54", "-o", "a.inp"], 1, "none.cif"),
                ([dat, "--phase", "Q:P6/mmm:4.9,5.4", "-o", "a.inp"], 1, "--wavelength"),
                ([dat, "--phase", "Q:P6/mmm:4.9,5.4", "--wavelength", "1.54", "-o", "a.txt"], 2, ".inp"),
                ([dat, "--wavelength", "1.54", "-o", "a.inp"], 2, "no phase"),
                ([dat, "--phase", "Q:P6/mmm:4.9,5.4", "--wavelength", "0", "-o", "a.inp"], 2, "--wavelength"),
                ([dat, "--phase", "Quartz:P6/mmm:4.9,5.4", "--phase", "Quartzite:P4/mmm:4.6,2.9", "--wavelength",
                  "1.54", "-o", "a.inp"], 1, "would both be called Quar"),
            ]
            for args, status, text in cases:
                with self.subTest(args=args[1:]):
                    r = run([NEW] + args, d)
                    self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                    self.assertIn(text, r.stderr)
                    self.assertEqual(os.listdir(d), [])

    def test_wrong_start(self):
        with tempfile.TemporaryDirectory() as d:
            self.assertEqual(run([FIT, "missing.inp"], d).returncode, 2)
            self.assertEqual(run([FIT], d).returncode, 2)


if __name__ == "__main__":
    unittest.main()

"""The INPUT file reader and rewriter of the korvan package."""
import os
import tempfile
import unittest

from korvan import InputError
from korvan.inp import InputFile, logical_lines, phase_names, rounded, split_physical, value_of

# Two phases, comments among the lines, a continued MET line, a DMP line and
# a modulated phase; values worked out by reading the lines by hand.
TEXT = (
    "TIT> Two phases, a test\n"
    "! COD: geometry 3, profile 7\n"
    "COD> 3 7 0 0 0 0 0 1 0\n"
    "FIT> 11 0.2 0.7 0.7 1 0.7 1 0.7 1 1\n"
    "DMP> 0.001\n"
    "DAT> my data.dat\n"
    "EXC> 10 12\n"
    "EXC> 40.5,41.5\n"
    "BAC> 100 0 0 0 0 0\n"
    "WVL> 1.54056 1.54439 0.5\n"
    "THE> 5 90 0.01 0 0\n"
    "COR> 10 0 26.6 0\n"
    "GLB> 1 0 0 1 1 1 1 0 0 0\n"
    "PHS> Quartz P 9 0 0 10\n"
    "SPG> P,31,2,1\n"
    "INT> quartz.int\n"
    "MET> 4.9139 4.9139 \\ the c axis follows\n"
    "   5.4047 90 90 120\n"
    "PRO> 0.25 0 0\n"
    "HWB> 0.012 -0.005 0.007\n"
    "PAR> 1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1\n"
    "PHS> Mod, I, 5, 1, 2.5, 20\n"
    "INT> mod.int\n"
    "MET> 4 4 6 90 90 90\n"
    "WAV> 0 0 0.3\n"
    "PRO> 1.5 0 0.02\n"
    "HWB> 0.01 -0.003 0.006\n"
    "PAR> 0 0 0 0 0 1 0 0 0 1 =10 1 0 0 0 1\n"
)


class Reading(unittest.TestCase):
    def setUp(self):
        self.f = InputFile(TEXT, "t.inp")

    def test_global_section(self):
        g = self.f.glob
        self.assertEqual(g.title, "Two phases, a test")
        self.assertEqual((g.igeo, g.nprof, g.ibac, g.ifis), (3, 7, 0, 1))
        self.assertEqual(g.mcycle, 11)
        self.assertAlmostEqual(g.eps, 0.2)
        self.assertEqual(len(g.relax), 8)
        self.assertEqual(g.dat, "my data.dat")
        self.assertEqual(g.excluded, [(10.0, 12.0), (40.5, 41.5)])
        self.assertEqual(g.background, [100.0, 0, 0, 0, 0, 0])
        self.assertIsNone(g.bac_file)
        self.assertEqual((g.lambda1, g.lambda2, g.ratio2), (1.54056, 1.54439, 0.5))
        self.assertEqual((g.thmin, g.thmax, g.zero), (5.0, 90.0, 0.01))
        self.assertEqual(g.cor, [10.0, 0.0, 26.6, 0.0])
        self.assertEqual(g.codes, ["1", "0", "0", "1", "1", "1", "1", "0", "0", "0"])
        self.assertEqual(g.dmp, 0.001)
        self.assertEqual(g.lines["GLB"].first, 13)
        self.assertEqual([ln.first for ln in g.exc_lines], [7, 8])

    def test_phases(self):
        p1, p2 = self.f.phases
        self.assertEqual((p1.name, p1.centring, p1.laue, p1.imo, p1.defint), ("Quar", "P", 9, 0, 10.0))
        self.assertEqual(p1.spg, "P,31,2,1")
        self.assertEqual(p1.cell, [4.9139, 4.9139, 5.4047, 90.0, 90.0, 120.0])
        # The continued MET line spans lines 17 and 18.
        self.assertEqual((p1.lines["MET"].first, p1.lines["MET"].last), (17, 18))
        self.assertEqual(p1.lines["PRO"].first, 19)
        self.assertEqual(p1.codes, "1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1".split())
        # 2.5 rounds away from zero to 3.
        self.assertEqual((p2.name, p2.centring, p2.laue, p2.imo, p2.iord), ("Mod", "I", 5, 1, 3))
        self.assertEqual(p2.spg, "")
        self.assertEqual(p2.q, [0.0, 0.0, 0.3])
        self.assertEqual(p2.pro, [1.5, 0.0, 0.02])
        self.assertEqual(p2.uvw, [0.01, -0.003, 0.006])
        self.assertEqual(p2.codes[10], "=10")
        self.assertTrue(p2.modulated)

    def test_passed_over_lines(self):
        # A comment that begins like a later keyword is passed over while an
        # earlier one is searched for; one that begins like the keyword
        # searched for is taken (as korvan takes it).
        f = InputFile(TEXT.replace("! COD:", "PHS remark:"), "t.inp")
        self.assertEqual(len(f.phases), 2)
        with self.assertRaisesRegex(InputError, r"t.inp, line 2: the COD line has no \">\""):
            InputFile("TIT> x\nCOD no separator\n" + TEXT.split("\n", 3)[3], "t.inp")

    def test_faults(self):
        cases = [
            ("COD> 3 7 0 0 0 0 0 1 0\n", "", r"the line \"COD> ...\" is missing"),
            ("MET> 4 4 6 90 90 90\n", "MET> 4 4 6 90 90\n", r"line 24: the MET line holds 5 values, not 6"),
            ("PHS> Mod, I, 5,", "PHS> Mod, X, 5,", r"line 22: the extinction rule 'X' is not one of"),
            ("PHS> Mod, I, 5,", "PHS> Mod, I, 16,", r"the Laue class 16 is not between 1 and 15"),
            ("WVL> 1.54056", "WVL> 1.5x4056", r"WVL value '1.5x4056' is not a number"),
        ]
        for old, new, msg in cases:
            with self.subTest(new=new):
                with self.assertRaisesRegex(InputError, msg):
                    InputFile(TEXT.replace(old, new, 1), "t.inp")
        with self.assertRaisesRegex(InputError, "no phase"):
            InputFile(TEXT.split("PHS>")[0], "t.inp")

    def test_numbers_and_rounding(self):
        self.assertEqual(value_of("1.5D2"), 150.0)
        self.assertEqual(value_of("2e-3"), 0.002)
        self.assertIsNone(value_of("=10"))
        self.assertIsNone(value_of("nan"))
        self.assertEqual([rounded(v) for v in (2.5, -2.5, 2.49, -0.5, 0.0)], [3, -3, 2, -1, 0])


class ShiftLine(unittest.TestCase):
    def test_the_shift_line_of_the_global_section(self):
        # Anywhere before the first PHS line, the first one; none after it.
        cases = [
            ("", None, None, []),
            ("SHF> 0.05 -0.02 1 0\n", 0.05, -0.02, ["1", "0"]),
            ("SHF> 0.05 \\\n 0.01, 0 1\n", 0.05, 0.01, ["0", "1"]),
        ]
        for line, d, t, codes in cases:
            with self.subTest(line):
                text = TEXT.replace("GLB> ", line + "GLB> ")
                g = InputFile(text).glob
                self.assertEqual((g.disp, g.transp, g.shf_codes), (d, t, codes))
                self.assertEqual("SHF" in g.lines, bool(line))
        after = InputFile(TEXT.replace("INT> mod.int\n", "INT> mod.int\nSHF> 1 1 1 1\n")).glob
        self.assertIsNone(after.disp)
        self.assertNotIn("SHF", after.lines)


class LogicalLines(unittest.TestCase):
    def test_continuation_and_limits(self):
        phys = split_physical("A> 1 \\x\n\\ all dropped\nB> 2\nC> a\\b\n" + "D>" + "x" * 140 + "\n")
        lines = logical_lines(phys)
        # A backslash after a blank (or in column 1) continues the line; one
        # after a letter is a character.
        self.assertEqual([ln.text for ln in lines[:2]], ["A> 1 B> 2", "C> a\\b"])
        self.assertEqual((lines[0].first, lines[0].last), (1, 3))
        # Columns after 132 are not read.
        self.assertEqual(len(lines[2].text), 132)
        # A continuation on the last line ends in the end of the file.
        self.assertEqual(len(logical_lines(split_physical("A> 1 \\"))), 0)
        long = "E> " + " \\\n".join(["y" * 120] * 5) + "\n"
        self.assertEqual(len(logical_lines(split_physical(long))[0].text), 500)


class Rewriting(unittest.TestCase):
    def test_codes_change_only_their_characters(self):
        f = InputFile(TEXT.replace("\n", "\r\n"), "t.inp")
        f.set_codes({1: "1", 9: "1"})
        f.set_codes({3: "0", 4: "0", 10: "=10"}, phase=1)
        f.set_codes(["1"] * 16, phase=2)
        want = (TEXT.replace("GLB> 1 0 0 1 1 1 1 0 0 0", "GLB> 1 1 0 1 1 1 1 0 0 1")
                .replace("PAR> 1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1", "PAR> 1 0 0 0 0 1 0 0 0 1 =10 1 0 0 0 1")
                .replace("PAR> 0 0 0 0 0 1 0 0 0 1 =10 1 0 0 0 1", "PAR> " + " ".join(["1"] * 16))
                .replace("\n", "\r\n"))
        self.assertEqual(f.text(), want)
        self.assertEqual(f.phases[0].codes[10], "=10")
        self.assertEqual(f.glob.codes[9], "1")

    def test_values_on_continued_and_comma_lines(self):
        f = InputFile(TEXT, "t.inp")
        f.set_values("MET", {2: "5.41", 5: 120}, phase=1)
        f.set_values("PHS", {5: 50.0}, phase=2)
        f.set_values("HWB", [0.02, "-0.004", "0.005"], phase=1)
        want = (TEXT.replace("   5.4047 90 90 120", "   5.41 90 90 120")
                .replace("PHS> Mod, I, 5, 1, 2.5, 20", "PHS> Mod, I, 5, 1, 2.5, 50.0")
                .replace("HWB> 0.012 -0.005 0.007", "HWB> 0.02 -0.004 0.005"))
        self.assertEqual(f.text(), want)
        self.assertEqual(f.phases[0].cell[2], 5.41)

    def test_lines_replaced_inserted_removed(self):
        f = InputFile(TEXT, "t.inp")
        f.replace_line(f.line("MET", 1), "MET> 4.9 4.9 5.4 90 90 120")
        f.insert_after(f.line("DMP"), "! damped cycle on")
        f.remove_line(f.glob.exc_lines[0])
        f.insert_before(f.line("GLB"), "! codes of the first stage")
        want = (TEXT.replace("MET> 4.9139 4.9139 \\ the c axis follows\n   5.4047 90 90 120\n",
                             "MET> 4.9 4.9 5.4 90 90 120\n")
                .replace("DMP> 0.001\n", "DMP> 0.001\n! damped cycle on\n")
                .replace("EXC> 10 12\n", "")
                .replace("GLB>", "! codes of the first stage\nGLB>"))
        self.assertEqual(f.text(), want)
        self.assertEqual(f.glob.excluded, [(40.5, 41.5)])

    def test_refused_rewrites_keep_the_file(self):
        f = InputFile(TEXT, "t.inp")
        for call in (lambda: f.set_codes(["1"] * 9),
                     lambda: f.set_codes({16: "1"}, phase=1),
                     lambda: f.set_values("HWB", {0: "1 2"}, phase=1),
                     lambda: f.set_values("WAV", [1], phase=1),
                     lambda: f.set_values("PHS", {1: "X"}, phase=1),
                     lambda: f.replace_line(f.line("TIT"), "x" * 133)):
            with self.assertRaises((ValueError, IndexError, KeyError, InputError)):
                call()
        self.assertEqual(f.text(), TEXT)
        self.assertEqual(f.phases[0].centring, "P")

    def test_write_and_read_back(self):
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "t.inp")
            with open(p, "wb") as out:
                out.write(TEXT.replace("a test", "a t\xe9st").encode("latin-1"))
            f = InputFile.read(p)
            f.set_codes({0: "0"})
            f.write()
            with open(p, "rb") as back:
                data = back.read()
            self.assertEqual(data, TEXT.replace("a test", "a t\xe9st").replace("GLB> 1", "GLB> 0")
                             .encode("latin-1"))
            self.assertEqual(os.listdir(d), ["t.inp"])
            os.chmod(p, 0o600)
            f.set_codes({0: "1"})
            f.write()
            self.assertEqual(os.stat(p).st_mode & 0o777, 0o600)

    def test_phase_names_of_a_file_korvan_would_refuse(self):
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "t.inp")
            with open(p, "w") as out:
                out.write("PHS> Quartz P 9 0 0 10\nPHS>\nPHS> Rt,P\nPHSX no\n")
            self.assertEqual(phase_names(p), ["Quar", "", "Rt"])
            self.assertEqual(phase_names(os.path.join(d, "none.inp")), [])


if __name__ == "__main__":
    unittest.main()

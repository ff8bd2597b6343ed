"""korvan's screen listing (korvan.listing) and the CYCLE file
(korvan.cycfile): hand-written texts in korvan's layouts, and the shipped
example refined by korvan, whose cells and agreement the README gives."""
import os
import shutil
import subprocess
import tempfile
import unittest

from korvan import InputError
from korvan.cycfile import CycleFile
from korvan.listing import Listing, significant_digits

KORVAN = os.environ.get("KORVAN_BIN", "")
EXAMPLES = os.environ.get("KORVAN_EXAMPLES", "")

# The last cycle's table and summary, the final listing of one cubic phase
# (pseudo-Voigt) with the zeropoint, t1 and c0 refined, the Bragg R factor.
LISTING = """\
  Fit in cycle  3:
  ================

                      phs    parameter     shift     stdd.
  Zeropoint                    -.01507   -.00000    .00008
  t1                            .00001    .00000    .00000
  c0                         119.14507   -.00042    .32731
  Eta                  1        .34760   -.00010    .00394
  W                    1        .00601    .00000    .00008
  A                    1       5.43090    .00000    .00001
  I(   1   1   1)      1     163.94606   -.00658    .85566

  Fit in cycle    3                           25-Dec-26    11:36:04
  -----------------------------------------------------------------
  Rp    =      2.7205   Rwp    =      4.1803   Rexp   =      4.1106
  Gof   =      1.0169   N-P    =  6612         Nsig   =      1.9643


  Cycle number =    3


  New parameters, shifts and standard deviations:
  ===============================================

  Phase  1: Cub 

  Eta (Pseudo-Voigt) =    .3476   .0039  -.0001

  Asymmetry parameter =    .00000   .00000   .00000

  Halfwidth parameters:                    2-Theta     Fwhm     SFwhm
  U =    .004000   .000000   .000000         20.00    .056889   .000012
  V =   -.002000   .000000   .000000         60.00    .061074   .000023
  W =    .006011   .000079   .000003        100.00    .093150   .000045

  Cell parameters:
  A     =    5.430900    .000003    .000000
  B     =    5.430900    .000003    .000000
  C     =    5.430900    .000003    .000000
  Alpha =   90.000000    .000000    .000000
  Beta  =   90.000000    .000000    .000000
  Gamma =   90.000000    .000000    .000000

  Cell volume =     160.179       .000


  Global parameters:

  Zeropoint =   -.0151   .0001  -.0000
  Peak-shift parameter t1 =   .1234E-04   .5000E-05   .0000    
  Peak-shift parameter t2 =    .0000       .0000       .0000    

  Background parameters:
  c0 =  119.15    .33   -.00
  c1 =     .00    .00    .00
  c2 =     .00    .00    .00
  c3 =     .00    .00    .00
  c4 =     .00    .00    .00
  c5 =     .00    .00    .00

  Wavelength L1 =   1.540560   .000000   .000000


  R-Factors:
  ==========

  Rp  =     2.72     Rwp =     4.18     Rexp =     4.11

  N-P =     6612     Gof =     1.02     Nsig =     1.96

  Res =  6838.    


  Writing on file cub.cyc

  Derived BRAGG R-Factor for phase  1 =     1.04

  Creating a new INPUT file.
"""


def lines(text):
    return text.split("\n")[:-1] if text.endswith("\n") else text.split("\n")


class ListingText(unittest.TestCase):
    def test_values_esds_and_the_refined_set(self):
        lst = Listing(lines(LISTING), "cub.lst")
        self.assertTrue(lst.completed)
        self.assertIsNone(lst.stop)
        self.assertEqual(lst.cycles, 3)
        self.assertEqual(lst.r, {"Rp": 2.7205, "Rwp": 4.1803, "Rexp": 4.1106, "Gof": 1.0169, "N-P": 6612,
                                 "Nsig": 1.9643, "Res": 6838.0})
        self.assertEqual(lst.refined, [(0, "zero"), (0, "t1"), (0, "c0"), (1, "eta"), (1, "W"), (1, "a")])
        ph = lst.phases[0]
        self.assertEqual((ph.number, ph.name, ph.bragg_r, ph.volume), (1, "Cub", 1.04, 160.179))
        self.assertEqual(ph.fwhm[1], (60.0, 0.061074, 0.000023))
        # The cell from the listing (six decimals), eta and the zeropoint from
        # the table (five), t1 from the listing's G10.4, c0 from the table.
        a = ph.params["a"]
        self.assertEqual((a.value, a.esd, a.refined), (5.4309, 3e-6, True))
        self.assertEqual((ph.params["eta"].value, ph.params["eta"].esd), (0.3476, 0.00394))
        self.assertEqual((lst.globals["zero"].value, lst.globals["zero"].esd), (-0.01507, 0.00008))
        self.assertEqual((lst.globals["t1"].value, lst.globals["t1"].esd), (1.234e-05, 5e-06))
        self.assertEqual(lst.globals["c0"].value, 119.14507)
        self.assertFalse(ph.params["U"].refined)
        self.assertFalse(lst.globals["t2"].refined)
        cols = [c for c, _p, _k in lst.refined_params()]
        self.assertEqual(cols, ["zero", "t1", "c0", "Cub.eta", "Cub.W", "Cub.a"])

    def test_stopped_runs_give_their_message(self):
        cases = [
            ("  Rp    =  ...\n\n  Error: fwhm < 0 at 2theta =   27.3962 degrees\nStop - Program terminated.\n",
             "Error: fwhm < 0 at 2theta =   27.3962 degrees"),
            ("  Data file: x.dat\n Error reading data file\n", "Error reading data file"),
            ("Stop - Program terminated.\n", "Stop - Program terminated."),
            ("", "no output"),
        ]
        for text, want in cases:
            with self.subTest(want=want):
                lst = Listing(lines(text), "x.lst")
                self.assertFalse(lst.completed)
                self.assertEqual(lst.stop, want)
                self.assertEqual(lst.refined_params(), [])

    def test_n_minus_p_beyond_five_digits(self):
        # Beyond 99999, N-P takes the blanks after its field; Nsig stays.
        wide = LISTING.replace("  Gof   =      1.0169   N-P    =  6612         Nsig   =      1.9643",
                               "  Gof   =      1.0169   N-P    = 132986        Nsig   =      1.9643")
        lst = Listing(lines(wide), "cub.lst")
        self.assertEqual((lst.r["N-P"], lst.r["Nsig"]), (132986, 1.9643))

    def test_a_field_that_overflowed_is_a_fault_of_the_file(self):
        bad = LISTING.replace("  A     =    5.430900", "  A     =  **********")
        with self.assertRaises(InputError) as e:
            Listing(lines(bad), "cub.lst")
        self.assertIn("cub.lst, line", str(e.exception))

    def test_significant_digits(self):
        for tok, n in (("  5.430900", 7), ("   -.01507", 4), (".1234E-04", 4), ("    .00000", 0), ("119.15", 5)):
            self.assertEqual(significant_digits(tok), n, tok)


# The CYCLE file of three refined parameters in the 80-column form (a block
# of two, fields running into each other, and one of one ending in " |"),
# the agreement blocks, the forced termination and a Bragg R factor; the
# same values in the 132-column form with a shift in exponent form.
# The two agreement blocks (the data set, the whole fit) of two cycles.
AGREEMENT = """\
           Rp            Rwp           Rexp          Gof           Nsig   
  1 |    66.65234 |    71.10603 |     4.11064 |    17.29804 | 17147.13672
  2 |    48.09245 |    99.83354 |     4.11064 |    24.28662 | 33857.01563
           Rp            Rwp           Rexp          Gof           Nsig   
  1 |    66.65234 |    71.10603 |     4.11064 |    17.29804 | 17147.13672
  2 |    48.09245 |    99.83354 |     4.11064 |    24.28662 | 33857.01563
"""

CYC80 = """\
 25-Dec-26    11:36:04

 Heating series                                                        


        Zero      Delt     Stdd       c1        Delt     Stdd   
  1 |   -.00628  -.00628   .00251 | -22.89304-22.89304 14.28144
  2 |   -.00641  -.00013   .00171 | -10.39249 12.50055 20.16213

          A       Delt     Stdd   
  1 |   5.43090   .00010   .00001 |
  2 |   5.43091   .00001   .00001 |

""" + AGREEMENT + """

 Forced termination
 ==================

  Derived BRAGG R-Factor for phase  1 =     1.04
"""

CYC132 = """\
 25-Dec-26    11:36:04

 Heating series                                                        


        Zero     Delt    Stdd       c1       Delt    Stdd        A       Delt    Stdd   
  1 |   -.00628 -.00628  .00251 | -22.89304-.23E+0214.28144 |   5.43090  .00010  .00001 |
  2 |   -.00641 -.00013  .00171 | -10.3924912.5005520.16213 |   5.43091  .00001  .00001 |

""" + AGREEMENT


class CycleText(unittest.TestCase):
    def check(self, cyc, shift_c1):
        self.assertEqual(cyc.titles, ["Heating series"])
        self.assertEqual(cyc.names, ["Zero", "c1", "A"])
        self.assertEqual(cyc.cycles, 2)
        c1 = cyc.param("c1")
        self.assertEqual(list(c1.value), [-22.89304, -10.39249])
        self.assertEqual(list(c1.shift), [shift_c1, 12.50055])
        self.assertEqual(list(c1.esd), [14.28144, 20.16213])
        self.assertEqual(list(cyc.param("A").value), [5.4309, 5.43091])
        self.assertEqual(list(cyc.agreement["Rwp"]), [71.10603, 99.83354])
        self.assertEqual(list(cyc.agreement["Nsig"]), [17147.13672, 33857.01563])

    def test_eighty_columns(self):
        cyc = CycleFile(lines(CYC80), "a.cyc")
        self.check(cyc, -22.89304)
        self.assertTrue(cyc.converged)
        self.assertEqual(cyc.bragg_r, {1: 1.04})

    def test_hundred_and_thirty_two_columns(self):
        cyc = CycleFile(lines(CYC132), "a.cyc")
        self.check(cyc, -23.0)
        self.assertFalse(cyc.converged)
        self.assertEqual(cyc.bragg_r, {})

    def test_a_short_line_is_a_fault_of_the_file(self):
        bad = CYC80.replace("  2 |   5.43091   .00001   .00001 |", "  2 |   5.43091")
        with self.assertRaises(InputError) as e:
            CycleFile(lines(bad), "a.cyc")
        self.assertIn("a.cyc, line", str(e.exception))


@unittest.skipUnless(KORVAN and EXAMPLES, "needs korvan and the shipped example (KORVAN_BIN, KORVAN_EXAMPLES)")
class ExampleRun(unittest.TestCase):
    """The shipped example: the README gives quartz a = 4.913402(6),
    c = 5.405214(9), Rwp 4.18 (4.1803 in the last cycle) and the Bragg R
    factors 1.04 and 1.46."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvan_listing_")
        for f in ("example.inp", "example.dat"):
            shutil.copy(os.path.join(EXAMPLES, f), cls.dir)
        with open(os.path.join(cls.dir, "example.lst"), "wb") as out:
            rc = subprocess.run([KORVAN, "example.inp"], cwd=cls.dir, stdout=out, stderr=subprocess.STDOUT).returncode
        assert rc == 0, rc

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_listing_and_cycle_file_agree_with_the_readme(self):
        lst = Listing.read(os.path.join(self.dir, "example.lst"))
        qz, rt = lst.phases
        self.assertEqual((qz.name, rt.name), ("Qz", "Rt"))
        self.assertEqual((qz.params["a"].value, qz.params["a"].esd), (4.913402, 0.000006))
        self.assertEqual((qz.params["c"].value, qz.params["c"].esd), (5.405214, 0.000009))
        self.assertEqual((qz.bragg_r, rt.bragg_r), (1.04, 1.46))
        self.assertEqual(lst.r["Rwp"], 4.1803)
        self.assertEqual(lst.cycles, 11)
        cyc = CycleFile.read(os.path.join(self.dir, "example.cyc"))
        self.assertEqual(cyc.cycles, 11)
        self.assertEqual(cyc.bragg_r, {1: 1.04, 2: 1.46})
        self.assertAlmostEqual(cyc.agreement["Rwp"][-1], 4.1803, places=4)
        # The CYCLE file's rows follow the listing's refined parameters
        # (intensities apart), phase 1's before phase 2's.
        names = [n for n in cyc.names if not n.startswith("I ")]
        self.assertEqual(len(names), len(lst.refined))
        self.assertAlmostEqual(cyc.param("C", 0).value[-1], qz.params["c"].value, places=5)
        self.assertAlmostEqual(cyc.param("C", 1).value[-1], rt.params["c"].value, places=5)


@unittest.skipUnless(KORVAN and EXAMPLES, "needs korvan and the shipped example (KORVAN_BIN, KORVAN_EXAMPLES)")
class ShiftTermsRun(unittest.TestCase):
    """The example with the specimen displacement and the transparency
    refined from 0.01 and 0: the listing's lines of both, the cycle table's
    rows, their place among the global parameters, and the SHF line the run
    wrote back, all the same values."""

    def test_displacement_and_transparency_read_back(self):
        d = tempfile.mkdtemp(prefix="korvan_listing_shf_")
        try:
            for f in ("example.inp", "example.dat"):
                shutil.copy(os.path.join(EXAMPLES, f), d)
            p = os.path.join(d, "example.inp")
            with open(p) as f:
                text = f.read()
            with open(p, "w") as f:
                f.write(text.replace("\nGLB> ", "\nSHF> 0.01 0 1 1\nGLB> ").replace("FIT> 11 ", "FIT> 4 "))
            out = subprocess.run([KORVAN, "example.inp"], cwd=d, capture_output=True, text=True)
            self.assertEqual(out.returncode, 0, out.stdout)
            lst = Listing(out.stdout.split("\n"))
            disp, transp = lst.globals["disp"], lst.globals["transp"]
            self.assertTrue(disp.refined and transp.refined)
            self.assertGreater(disp.esd, 0)
            self.assertGreater(transp.esd, 0)
            cols = [c for c, _p, _k in lst.refined_params()]
            # the global parameters in their order: GLB codes 1 0 0 1 1 1 1 0 0 0, then D and T
            self.assertEqual([c for c in cols if "." not in c], ["zero", "c0", "c1", "c2", "c3", "disp", "transp"])
            with open(p) as f:
                shf = [ln for ln in f.read().splitlines() if ln.startswith("SHF>")]
            self.assertEqual(len(shf), 1)
            vals = shf[0].split()[1:]
            self.assertEqual(vals[2:], ["1", "1"])
            self.assertAlmostEqual(float(vals[0]), disp.value, places=5)
            self.assertAlmostEqual(float(vals[1]), transp.value, places=5)
            cyc = CycleFile.read(os.path.join(d, "example.cyc"))
            self.assertAlmostEqual(cyc.param("Displ").value[-1], disp.value, places=5)
            self.assertAlmostEqual(cyc.param("Transp").value[-1], transp.value, places=5)
        finally:
            shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()

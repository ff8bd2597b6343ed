"""The widths of profile 9 where a run reports them: the final listing's FWHM
at 20, 60 and 100 degrees against the TCH combination worked here with
numpy from the published polynomial, and the FWHM per reflection that
korvan-export writes into the CIF against korvan's own reflection list, read
back by gemmi; for the other profiles the CIF keeps its former items unless
--fwhm asks for the widths."""
import os
import re
import subprocess
import tempfile
import unittest

import gemmi
import numpy as np

from korvan import hkl
from korvan.inp import InputFile
from korvan.listing import Listing

EXAMPLES = os.environ.get("KORVAN_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "..", "examples"))
KORVAN = os.environ.get("KORVAN_BIN")
EXPORT = os.environ.get("KORVAN_EXPORT_BIN")

# P. Thompson, D. E. Cox and J. B. Hastings, J. Appl. Cryst. 20 (1987) 79,
# eq. 4: FWHM^5 = sum of c_k G^(5-k) L^k.
TCH_C = np.array([1.0, 2.69269, 2.42843, 4.47163, 0.07842, 1.0])


def tch_oracle(u, v, w, x, y, tth):
    th = np.radians(np.asarray(tth, dtype=float) / 2.0)
    t = np.tan(th)
    g = np.sqrt(u * t * t + v * t + w)
    lor = np.maximum(x * t + y / np.cos(th), 0.0)
    k = np.arange(6)
    f5 = (TCH_C * g[..., None] ** (5 - k) * lor[..., None] ** k).sum(axis=-1)
    return f5 ** 0.2


def profile9_input(cycles, tch1="TCH> 0.01 0.01 1 1", tch2="TCH> 0.01 0.02 0 0"):
    """The example as profile 9: eta fixed at 0, W and the cell refined, the
    Lorentzian widths of quartz refined, those of rutile fixed."""
    with open(os.path.join(EXAMPLES, "example.inp")) as f:
        text = f.read()
    text = text.replace("COD> 3 6 ", "COD> 3 9 ").replace("\nFIT> 11 ", f"\nFIT> {cycles} ")
    text = text.replace("PAR> 1 0 0 1 1 1", "PAR> 0 0 0 0 0 1").replace("PRO> 0.25 ", "PRO> 0 ")
    text = text.replace("PRO> 0.4 ", "PRO> 0 ")
    out, n = [], 0
    for ln in text.split("\n"):
        out.append(ln)
        if ln.startswith("HWB>"):
            n += 1
            out.append(tch1 if n == 1 else tch2)
    return "\n".join(out)


def run(args, cwd):
    r = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    return r


def cif_widths(path):
    """{(h, k, l): FWHM} of a CIF of korvan-export, through its peak ids, as
    gemmi reads them; {} when the CIF gives none."""
    block = gemmi.cif.read(path).sole_block()
    gemmi.make_small_structure_from_block(block)  # the cell and symmetry read as before
    peaks = {gemmi.cif.as_string(r[0]): gemmi.cif.as_number(r[1])
             for r in block.find(["_pd_peak_id", "_pd_peak_width_2theta"])}
    refl = block.find(["_refln_index_h", "_refln_index_k", "_refln_index_l", "_pd_refln_peak_id"])
    return {(int(r[0]), int(r[1]), int(r[2])): peaks[gemmi.cif.as_string(r[3])] for r in refl}


def without_widths(text):
    """A CIF of korvan-export without its widths: no comment on them, no
    peak ids in the reflection loop, no loop of peaks."""
    lines = text.split("\n")
    out, ids = [], False
    for i, ln in enumerate(lines):
        if ln == "loop_" and i + 1 < len(lines) and lines[i + 1] == "_pd_peak_id":
            out.append("")
            break
        if ln.startswith("# FWHM of each") or ln.startswith("# that its _pd_refln_peak_id"):
            continue
        if ln == "_pd_refln_peak_id":
            ids = True
            continue
        out.append(re.sub(r" +\d+$", "", ln) if ids and ln else ln)
    return "\n".join(out)


@unittest.skipUnless(KORVAN and os.path.exists(KORVAN) and EXPORT and os.path.exists(EXPORT),
                     "KORVAN_BIN and KORVAN_EXPORT_BIN name no programs")
class Profile9Run(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        os.symlink(os.path.join(os.path.abspath(EXAMPLES), "example.dat"), os.path.join(cls.dir, "example.dat"))
        with open(os.path.join(cls.dir, "t.inp"), "w") as f:
            f.write(profile9_input(4))
        r = run([KORVAN, "t.inp"], cls.dir)
        assert r.returncode == 0, r.stdout[-3000:]
        cls.listing_text = r.stdout
        with open(os.path.join(cls.dir, "t.lst"), "w") as f:
            f.write(r.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def phase_values(self, number):
        """U, V, W, X, Y of phase NUMBER as the final listing prints them."""
        text = self.listing_text[self.listing_text.rindex("New parameters, shifts"):]
        block = text.split("  Phase ")[number]
        vals = [float(re.search(rf"\n  {name} = +(\S+)", block).group(1)) for name in "UVWXY"]
        return vals

    def test_listing_fwhm_is_the_tch_combination(self):
        lst = Listing.read(os.path.join(self.dir, "t.lst"))
        for number in (1, 2):
            with self.subTest(phase=number):
                u, v, w, x, y = self.phase_values(number)
                got = lst.phases[number - 1].fwhm
                self.assertEqual([t for t, _, _ in got], [20.0, 60.0, 100.0])
                want = tch_oracle(u, v, w, x, y, [20.0, 60.0, 100.0])
                # The listing's parameters have six decimals, its FWHM too.
                np.testing.assert_allclose([f for _, f, _ in got], want, atol=3e-6)
                # Not the Gaussian alone: at 20 degrees the Lorentzian part
                # is not small (quartz's refined X < 0 leaves none at 100).
                t = np.tan(np.radians(10.0))
                self.assertGreater(got[0][1] - np.sqrt(u * t * t + v * t + w), 1e-3, got)

    def test_export_fwhm_is_korvans_reflection_list(self):
        # A run of no cycle from the refined INPUT file writes the reflection
        # list at the values the export reads.
        d = self.dir
        inp = InputFile.read(os.path.join(d, "t.inp"))
        text = inp.text().replace("\nFIT> 4 ", "\nFIT> 0 ")
        with open(os.path.join(d, "z.inp"), "w") as f:
            f.write(text)
        r = run([KORVAN, "z.inp"], d)
        self.assertEqual(r.returncode, 0, r.stdout[-2000:])
        _, refl = hkl.read(os.path.join(d, "z.hkl"))
        z = InputFile.read(os.path.join(d, "z.inp"))
        for number in (1, 2):
            with self.subTest(phase=number):
                r = run([EXPORT, "z.inp", "--phase", str(number), "-o", f"x{number}"], d)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                widths = cif_widths(os.path.join(d, f"x{number}.cif"))
                listed = {(rf.h, rf.k, rf.l): rf for rf in refl if rf.phase == number and rf.component == 1}
                self.assertGreater(len(widths), 20)
                ph = z.phases[number - 1]
                for key, fw in widths.items():
                    rf = listed[key]
                    # The list prints F12.4.
                    self.assertAlmostEqual(fw, rf.fwhm, delta=5.1e-5, msg=(key, rf))
                    want = tch_oracle(*ph.uvw, *ph.xy, [rf.tth])[0]
                    self.assertAlmostEqual(fw, want, delta=2e-6, msg=key)
                with open(os.path.join(d, f"x{number}.cif")) as f:
                    self.assertIn("without the axial divergence", f.read())


@unittest.skipUnless(KORVAN and os.path.exists(KORVAN) and EXPORT and os.path.exists(EXPORT),
                     "KORVAN_BIN and KORVAN_EXPORT_BIN name no programs")
class OtherProfiles(unittest.TestCase):
    def test_cif_gives_widths_only_when_asked(self):
        # Profile 6: the CIF has the items it always had; --fwhm adds the
        # Caglioti width of each reflection, the same as korvan's list.
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(EXAMPLES, "example.inp")) as f:
                text = f.read().replace("\nFIT> 11 ", "\nFIT> 0 ")
            with open(os.path.join(d, "p.inp"), "w") as f:
                f.write(text)
            os.symlink(os.path.join(os.path.abspath(EXAMPLES), "example.dat"), os.path.join(d, "example.dat"))
            r = run([KORVAN, "p.inp"], d)
            self.assertEqual(r.returncode, 0, r.stdout[-2000:])
            r = run([EXPORT, "p.inp", "-o", "plain"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(d, "plain.cif")) as f:
                plain = f.read()
            self.assertNotIn("_pd_", plain)
            self.assertNotIn("FWHM of each", plain)
            self.assertEqual(cif_widths(os.path.join(d, "plain.cif")), {})
            r = run([EXPORT, "p.inp", "-o", "wide", "--fwhm"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(d, "wide.cif")) as f:
                wide = f.read()
            # The same file with the widths added, nothing else changed.
            self.assertEqual(without_widths(wide), plain)
            _, refl = hkl.read(os.path.join(d, "p.hkl"))
            listed = {(rf.h, rf.k, rf.l): rf for rf in refl if rf.phase == 1 and rf.component == 1}
            uvw = InputFile.read(os.path.join(d, "p.inp")).phases[0].uvw
            widths = cif_widths(os.path.join(d, "wide.cif"))
            self.assertGreater(len(widths), 20)
            for key, fw in widths.items():
                self.assertAlmostEqual(fw, listed[key].fwhm, delta=5.1e-5, msg=key)
                self.assertAlmostEqual(fw, tch_oracle(*uvw, 0.0, 0.0, [listed[key].tth])[0], delta=2e-6)


if __name__ == "__main__":
    unittest.main()

"""The pure functions korvan-export keeps for its own files: the HKLF 4
scale, the lattice-plane spacing (against gemmi) and the CIF values."""
import os
import unittest
from importlib.machinery import SourceFileLoader
from importlib.util import module_from_spec, spec_from_loader

import gemmi

EXPORT = os.environ.get("KORVAN_EXPORT_BIN", "")


def load_export():
    loader = SourceFileLoader("korvan_export", EXPORT)
    mod = module_from_spec(spec_from_loader("korvan_export", loader))
    loader.exec_module(mod)
    return mod


@unittest.skipUnless(EXPORT, "KORVAN_EXPORT_BIN names korvan-export")
class Export(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = load_export()

    def test_hklf_scale(self):
        # Largest 100 -> 9999.99 would put -20 at -1999.998, below -999.99:
        # the negative sets the factor, 999.99 / 20 = 49.9995.
        self.assertAlmostEqual(self.x.hklf_scale([100.0, 50.0, -20.0]), 49.9995, places=10)
        self.assertAlmostEqual(self.x.hklf_scale([200.0, 0.0]), 9999.99 / 200, places=10)
        self.assertAlmostEqual(self.x.hklf_scale([-1.0]), 999.99, places=10)
        self.assertEqual(self.x.hklf_scale([0.0]), 1.0)
        self.assertEqual(self.x.f8_2(-999.99), " -999.99")
        with self.assertRaises(ValueError):
            self.x.f8_2(100000.0)

    def test_d_spacing_is_gemmis(self):
        cells = [(5.43, 5.43, 5.43, 90, 90, 90), (4.9139, 4.9139, 5.4047, 90, 90, 120),
                 (7.1, 8.3, 9.2, 80.5, 95.0, 101.3), (6.0, 6.0, 6.0, 75.0, 75.0, 75.0)]
        for cell in cells:
            gc = gemmi.UnitCell(*cell)
            for hkl in ((1, 0, 0), (1, 1, 1), (2, -1, 3), (0, 0, 4)):
                with self.subTest(cell=cell, hkl=hkl):
                    self.assertAlmostEqual(self.x.d_spacing(cell, *hkl), gc.calculate_d(list(hkl)), places=9)
        self.assertEqual(self.x.d_spacing((1, 1, 1, 0, 0, 0), 1, 0, 0), 0.0)

    def test_cif_values(self):
        cases = {"P 21/c": "'P 21/c'", "abc": "abc", "it's": '"it\'s"', "_x": "'_x'", "": "''"}
        for text, want in cases.items():
            with self.subTest(text=text):
                self.assertEqual(self.x.cif_text(text), want)
        self.assertEqual(self.x.block_name("korvan_Qz ph/1"), "korvan_Qz_ph_1")


if __name__ == "__main__":
    unittest.main()

"""korvan-new's measurement from a GSAS data file whose wavelengths stand in
an instrument parameter file: korvan-import reads both, and the wavelengths,
ratio and radiation of its summary reach the INPUT file."""
import argparse
import os
import tempfile
import unittest

from korvan import new

IMPORT = os.environ.get("KORVAN_IMPORT_BIN", "")

GSAS = ("LaB6, laboratory\n"
        "BANK 1 4 1 CONST 2000.0 2.0 0 0 STD\n"
        "     100     200     400     800\n")


def put(d, name, text):
    p = os.path.join(d, name)
    with open(p, "w", encoding="ascii") as f:
        f.write(text)
    return p


@unittest.skipUnless(IMPORT, "korvan-import is not built")
class InstrumentFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        os.environ["KORVAN_BIN_KORVAN_IMPORT"] = IMPORT
        self.data = put(self.dir.name, "lab.gsa", GSAS)

    def tearDown(self):
        self.dir.cleanup()

    def measure(self, instrument):
        args = argparse.Namespace(measurement=self.data, range=None, counts_per_unit=None, block=None,
                                  instrument=instrument)
        meta, _notes = new.import_measurement(args, os.path.join(self.dir.name, "lab.dat"))
        return meta

    def test_wavelengths_of_the_instrument_file(self):
        cases = [
            ("cu.prm", "INS   HTYPE   PXCR\n"
                       "INS  1 ICONS  1.540500  1.544300       0.0         0.0       0.990    0     0.500\n",
             [1.5405, 1.5443], 0.5, ""),
            ("d1a.instprm", "Type:PNC\nLam:1.909\n", [1.909], None, "neutron"),
            ("cu.instprm", "Type:PXC\nLam1:1.5405\nLam2:1.5443\nI(L2)/I(L1):0.5\n", [1.5405, 1.5443], 0.5, ""),
        ]
        for name, text, waves, ratio, radiation in cases:
            with self.subTest(name):
                meta = self.measure(put(self.dir.name, name, text))
                self.assertEqual(meta["wavelengths"], waves)
                self.assertEqual(meta["ratio"], ratio)
                self.assertEqual(meta["radiation"], radiation)

    def test_without_wavelengths_none_are_made_up(self):
        self.assertEqual(self.measure(None)["wavelengths"], [])

    def test_a_file_without_wavelength_is_refused(self):
        with self.assertRaises(new.NewError) as e:
            self.measure(put(self.dir.name, "zero.instprm", "Type:PXC\nZero:0.0\n"))
        self.assertIn("zero.instprm: holds no wavelength", str(e.exception))


if __name__ == "__main__":
    unittest.main()

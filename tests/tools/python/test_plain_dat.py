"""korvan-series reads plain DAT files with numpy at once
(korvan.seriescli.read_measured): the same pattern as korvan.dat.read, and
every other file left to dat.read."""
import os
import tempfile
import unittest

from korvan import dat, seriescli

HEAD = "A title\nDAT 1 10.0 0.5 11.5 300.0 0 0\n"
CASES = [
    ("plain", HEAD + "10.0 100 10.0 5\n10.5 121 11.0 5\n11.0 0 0 5\n11.5 99.25 -1 5\n", True),
    ("commas", HEAD + "10.0,100,10.0,5\n10.5, 121, 11.0, 5\n", True),
    ("single precision", HEAD + "10.1 100.00001 0.1 5\n10.6 1e5 316.2277660168 5\n", True),
    ("a record over two lines", HEAD + "10.0 100\n10.0 5\n10.5 121 11.0 5\n", False),
    ("a blank line", HEAD + "10.0 100 10.0 5\n\n10.5 121 11.0 5\n", False),
    # The title line goes on over the next one: that is the header's line
    # no more, and the file has none.
    ("a continued title", "A title \\\n" + HEAD.split("\n", 1)[1] + "10.0 100 10.0 5\n", False),
    ("five numbers", HEAD + "10.0 100 10.0 5 7\n10.5 121 11.0 5\n", False),
    ("a tab", HEAD + "10.0\t100 10.0 5\n10.5 121 11.0 5\n", False),
    ("a long line", HEAD + "10.0 100 10.0 5" + " " * 140 + "9\n10.5 121 11.0 5\n", False),
    ("DUO", "A title\nDUO 1 10.0 0.5 11.0 300.0 0 0\n    100.    121.      0.\n", False),
]


class PlainDat(unittest.TestCase):
    def test_same_as_the_reader(self):
        with tempfile.TemporaryDirectory() as d:
            for what, text, plain in CASES:
                with self.subTest(what):
                    path = os.path.join(d, "p.dat")
                    with open(path, "w", encoding="latin-1") as f:
                        f.write(text)
                    self.assertEqual(seriescli.plain_dat(path) is not None, plain)
                    got = seriescli.read_measured(path)
                    try:
                        want = dat.read(path)
                    except dat.InputError:
                        self.assertIsNone(got)
                        continue
                    for attr in ("x", "y", "sigma", "background", "variance", "step", "temperature", "tag"):
                        self.assertEqual(getattr(got, attr), getattr(want, attr), attr)


if __name__ == "__main__":
    unittest.main()

"""The numbers the documentation shows, against the runs that make them.

- README.md, the example's listing: every line of the agreement block, the
  quartz cell, the numbers of reflections, refined parameters and cycles
  (first run and the run again) stand in the approved copies of the
  example's screen (tests/synth/fixtures/approved), which the approved-copy
  test compares with a fresh run of the example byte for byte.
- docs/new-and-fit.md, the SiC + Zn example: korvan-new with the command
  the document shows on the measured pattern of the shared real data, then
  korvan-fit; its closing summary must be the block the document shows
  (only the seconds may differ).  korvan-fit draws the figure as the
  document's run does (korvan-plot beside it).  Skips without the real data (fails with
  KORVAN_REQUIRE_REALDATA=1).

    doc_examples.py            check
    doc_examples.py --write    write the fresh SiC + Zn summary into
                               docs/new-and-fit.md (after a change that
                               moves its numbers)

Environment: KORVAN_SOURCE_DIR (the source tree), KORVAN_BIN_DIR (the build
tree's bin), KORVAN_REALDATA."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("KORVAN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BIN = os.environ.get("KORVAN_BIN_DIR", "")
REAL = os.environ.get("KORVAN_REALDATA", "")
README = os.path.join(SOURCE, "README.md")
NEW_AND_FIT = os.path.join(SOURCE, "docs", "new-and-fit.md")
APPROVED = os.path.join(SOURCE, "tests", "synth", "fixtures", "approved")
# The sentence that introduces the SiC + Zn summary in docs/new-and-fit.md.
SIC_ZN_MARK = "On the SiC + Zn pattern"
WORDS = {w: n for n, w in enumerate("zero one two three four five six seven eight nine ten eleven twelve thirteen "
                                    "fourteen fifteen sixteen seventeen eighteen nineteen twenty".split())}


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def block_after(text, mark):
    """(start, end, lines) of the first indented block after the paragraph
    that holds MARK: its lines without the four blanks of the indent."""
    at = text.index(mark)
    lines = text[at:].split("\n")
    k = 0
    while k < len(lines) and not lines[k].startswith("    "):
        k += 1
    first = k
    while k < len(lines) and (lines[k].startswith("    ") or lines[k] == "" and k + 1 < len(lines)
                              and lines[k + 1].startswith("    ")):
        k += 1
    start = at + sum(len(x) + 1 for x in lines[:first])
    end = at + sum(len(x) + 1 for x in lines[:k])
    return start, end, [x[4:].rstrip() for x in lines[first:k]]


def command_in(text, program):
    """The words of the first command of PROGRAM the text shows (a line
    ending in a backslash goes on in the next)."""
    m = re.search(r"^ +(" + re.escape(program) + r" (?:[^\n]*\\\n)*[^\n]*)$", text, re.M)
    return m.group(1).replace("\\\n", " ").split()


def no_seconds(lines):
    """The lines without the times: the seconds of the runs, and the column
    s of each stage's wall time (after Gof) in the table of the stages."""
    out = [re.sub(r"(runs? of korvan), [0-9.]+ s$", r"\1, T s", x) for x in lines]
    return [re.sub(r"^(\d .{47}(?: +(?:[0-9.]+|-)){4}) +[0-9.]+", r"\1      T", x) for x in out]


def summary(out):
    """The closing summary korvan-fit prints: from the table of the stages
    to the verdict, each line without trailing blanks."""
    lines = [x.rstrip() for x in out.split("\n")]
    first = next(k for k, x in enumerate(lines) if x.startswith("stage "))
    last = next(k for k, x in enumerate(lines) if x.startswith("verdict:"))
    return lines[first:last + 1]


def fresh_sic_zn(testcase=None):
    """The summary of korvan-new and korvan-fit as the document runs them."""
    src = os.path.join(REAL, "SiC_Zn.dat")
    if not os.path.isfile(src):
        why = f"{src} is not there (the shared real data are absent)"
        if testcase is None:
            sys.exit(why)
        if os.environ.get("KORVAN_REQUIRE_REALDATA") == "1":
            testcase.fail(why)
        testcase.skipTest(why)
    new = command_in(read(NEW_AND_FIT), "korvan-new SiC_Zn.dat")
    with tempfile.TemporaryDirectory() as d:
        r = subprocess.run([os.path.join(BIN, "korvan-new"), src] + new[2:], cwd=d, capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError(f"korvan-new {' '.join(new[1:])}: status {r.returncode}\n{r.stderr}")
        out = new[new.index("-o") + 1]
        f = subprocess.run([os.path.join(BIN, "korvan-fit"), out], cwd=d, capture_output=True, text=True)
        if f.returncode != 0:
            raise AssertionError(f"korvan-fit {out}: status {f.returncode}\n{f.stdout}{f.stderr}")
        return summary(f.stdout)


class Readme(unittest.TestCase):
    """The example's listing as the README quotes it."""

    @classmethod
    def setUpClass(cls):
        cls.text = read(README)
        cls.first = read(os.path.join(APPROVED, "first", "screen.txt"))
        cls.second = read(os.path.join(APPROVED, "second", "screen.txt"))

    def test_agreement_block_is_the_listings(self):
        _, _, block = block_after(self.text, "and the agreement factors:")
        listed = set(x.rstrip() for x in self.first.split("\n"))
        self.assertTrue([x for x in block if x], "no agreement block after 'and the agreement factors:'")
        for line in block:
            self.assertIn(line, listed, f"README line {line!r} is not a line of the example's listing")

    def test_quartz_cell_is_the_listings(self):
        m = re.search(r"quartz: a = ([0-9.]+)\(([0-9]+)\),\s+c = ([0-9.]+)\(([0-9]+)\)", self.text)
        self.assertIsNotNone(m)
        # The final listing of the first phase: "  A     =    4.913402    .000006    .000000".
        final = self.first[self.first.index("  A     ="):]
        for (value, sd), axis in zip((m.group(1, 2), m.group(3, 4)), ("A", "C")):
            want, wsd = re.search(r"^  " + axis + r" += +([0-9.]+) +([0-9.]+)", final, re.M).groups()
            self.assertEqual(value, want)
            digits = len(want.split(".")[1])
            self.assertEqual(int(sd), round(float(wsd) * 10 ** digits), f"{value}({sd}) against {want} {wsd}")

    def test_counts_are_the_listings(self):
        m = re.search(r"\((\d+) reflections,\s+(\d+) refined parameters\)", self.text)
        self.assertIsNotNone(m)
        refl = sum(int(x) for x in re.findall(r"^  Number of reflections : +(\d+)", self.first, re.M))
        self.assertEqual(int(m.group(1)), refl)
        self.assertEqual(int(m.group(2)), int(re.search(r"^ +(\d+) parameters are adjusted", self.first, re.M).group(1)))
        m = re.search(r"converges in (\w+) cycles instead of (\w+)", self.text)
        self.assertIsNotNone(m)

        def cycles(screen):
            return max(int(x) for x in re.findall(r"^  Fit in cycle +(\d+):", screen, re.M))
        self.assertEqual((WORDS[m.group(1)], WORDS[m.group(2)]), (cycles(self.second), cycles(self.first)))


@unittest.skipUnless(BIN, "KORVAN_BIN_DIR names the build tree's bin")
class NewAndFit(unittest.TestCase):
    """The SiC + Zn summary of docs/new-and-fit.md."""

    def test_sic_zn_summary_is_a_fresh_runs(self):
        _, _, block = block_after(read(NEW_AND_FIT), SIC_ZN_MARK)
        self.assertEqual(no_seconds(fresh_sic_zn(self)), no_seconds(block),
                         "docs/new-and-fit.md shows another SiC + Zn summary than korvan-fit prints; "
                         "tests/tools/python/doc_examples.py --write puts the fresh one there")


def write():
    text = read(NEW_AND_FIT)
    start, end, _ = block_after(text, SIC_ZN_MARK)
    lines = fresh_sic_zn()
    with open(NEW_AND_FIT, "w", encoding="utf-8") as f:
        f.write(text[:start] + "".join(("    " + x if x else "") + "\n" for x in lines) + text[end:])


if __name__ == "__main__":
    if sys.argv[1:] == ["--write"]:
        write()
    else:
        unittest.main()

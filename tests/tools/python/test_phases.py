"""Phases of a starting INPUT file: space groups read with gemmi matched
with the keys of the program's tables, checked against gemmi itself."""
import os
import tempfile
import unittest

import gemmi

from korvan import phases

# gemmi's Laue class symbol and centring of each class number of the program.
GEMMI_LAUE = {1: "-1", 2: "2/m", 12: "2/m", 3: "mmm", 4: "4/m", 5: "4/mmm", 6: "-3", 13: "-3", 7: "-3m",
              14: "-3m", 15: "-3m", 8: "6/m", 9: "6/mmm", 10: "m-3", 11: "m-3m"}


def spacings(sg, cell, dmin=1.6, n=9):
    """The d-spacings of the reflections a group allows, rounded."""
    out = []
    ops = sg.operations()
    for h in range(-n, n + 1):
        for k in range(-n, n + 1):
            for l in range(-n, n + 1):
                if (h, k, l) == (0, 0, 0) or ops.is_systematically_absent([h, k, l]):
                    continue
                d = cell.calculate_d([h, k, l])
                if d >= dmin:
                    out.append(round(d, 4))
    return sorted(out)


class Table(unittest.TestCase):
    def test_every_key_matches_its_gemmi_group(self):
        keys = phases.table_keys()
        self.assertEqual(len(keys), 306)
        for key in keys:
            with self.subTest(key=key.symbol):
                sg = gemmi.find_spacegroup_by_name(phases.gemmi_name(key))
                self.assertIsNotNone(sg)
                self.assertEqual(phases.key_of_group(sg).symbol, key.symbol)
                self.assertEqual(sg.laue_str(), GEMMI_LAUE[key.laue])
                want = "P" if sg.xhm().endswith(":R") else sg.centring_type()
                self.assertEqual(phases.centring_letter(key), want)


class Settings(unittest.TestCase):
    CASES = [  # a setting the table does not hold, a cell in it
        ("P c m n", (5.0, 6.0, 7.0, 90, 90, 90)),
        ("B b m m", (5.0, 6.0, 7.0, 90, 90, 90)),
        ("I 1 2/c 1", (5.0, 6.0, 7.0, 90, 100, 90)),
        ("P 1 1 21/a", (5.0, 6.0, 7.0, 90, 90, 105)),
    ]

    def test_other_settings_give_the_same_reflections(self):
        for hm, cell in self.CASES:
            with self.subTest(group=hm):
                ph = phases.parse_phase_option("X:" + hm + ":" + ",".join(str(v) for v in cell))
                key = phases.key_of_symbol(ph.symbol)
                ref = gemmi.find_spacegroup_by_name(phases.gemmi_name(key))
                got = spacings(ref, gemmi.UnitCell(*ph.cell))
                want = spacings(gemmi.find_spacegroup_by_name(hm), gemmi.UnitCell(*cell))
                self.assertEqual(got, want)

    def test_short_cells_and_symbols(self):
        cases = [
            ("SiC:F-43m:4.3596", "F,4B,3,M", "F", 11, (4.3596,) * 3 + (90.0,) * 3),
            ("Zn:P63/mmc:2.6649,4.9468", "P,63/M,2/M,2/C", "P", 9, (2.6649, 2.6649, 4.9468, 90.0, 90.0, 120.0)),
            ("Cor:R-3c:4.76,12.99", "R,3B,2/C,,H", "R", 7, (4.76, 4.76, 12.99, 90.0, 90.0, 120.0)),
            ("Rh:R-3:R:5,5,5,80,80,80", "R,3B,,,R", "P", 13, (5.0, 5.0, 5.0, 80.0, 80.0, 80.0)),
            ("Mon:P,1,21/C,1:5,6,7,90,100,90", "P,1,21/C,1", "P", 12, (5.0, 6.0, 7.0, 90.0, 100.0, 90.0)),
        ]
        for given, symbol, cen, laue, cell in cases:
            with self.subTest(given=given):
                ph = phases.parse_phase_option(given)
                self.assertEqual((ph.symbol, ph.centring, ph.laue), (symbol, cen, laue))
                for a, b in zip(ph.cell, cell):
                    self.assertAlmostEqual(a, b, places=6)

    def test_bad_phases(self):
        for given in ("X:P99:5", "X:Pnma", "X:Pnma:5,a,6", "X:P,21/C:5,6,7", "X:R-3:R:5"):
            with self.subTest(given=given):
                with self.assertRaises(phases.PhaseError):
                    phases.parse_phase_option(given)


class Cif(unittest.TestCase):
    def write(self, text):
        fd, p = tempfile.mkstemp(suffix=".cif")
        with os.fdopen(fd, "w") as f:
            f.write(text)
        self.addCleanup(os.remove, p)
        return p

    def test_operators_hall_and_name(self):
        cell = ("_cell_length_a 5.1(2)\n_cell_length_b 6.2\n_cell_length_c 7.3\n_cell_angle_alpha 90\n"
                "_cell_angle_beta 101.5(1)\n_cell_angle_gamma 90\n")
        ops = "loop_\n_space_group_symop_operation_xyz\n" + "".join(
            f"'{op.triplet()}'\n" for op in gemmi.find_spacegroup_by_name("P 1 21/n 1").operations())
        for body in (ops, "_space_group_name_Hall '-P 2yn'\n", "_symmetry_space_group_name_H-M 'P 1 21/n 1'\n"):
            with self.subTest(body=body[:30]):
                ph = phases.from_cif(self.write("data_x\n_chemical_formula_sum 'Ca C O3'\n" + cell + body))
                self.assertEqual((ph.symbol, ph.centring, ph.laue), ("P,1,21/N,1", "P", 12))
                self.assertEqual(ph.name, "CaCO")
                self.assertAlmostEqual(ph.cell[0], 5.1)
                self.assertAlmostEqual(ph.cell[4], 101.5)

    def test_no_cell_or_group(self):
        for body in ("data_x\n_symmetry_space_group_name_H-M 'P 1'\n", "data_x\n_cell_length_a 5\n"):
            with self.subTest(body=body):
                with self.assertRaises(phases.PhaseError):
                    phases.from_cif(self.write(body))


if __name__ == "__main__":
    unittest.main()

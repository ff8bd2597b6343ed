"""Space-group names and Laue-class rotations (korvan.symbols), checked with
gemmi, which knows the groups independently."""
import os
import unittest

import gemmi

from korvan import symbols

FIXTURES = os.environ.get("KORVAN_FIXTURES", os.path.join(os.path.dirname(__file__), "..", "fixtures"))


class Names(unittest.TestCase):
    def test_hand_picked_names(self):
        # (symbol of the SPG line, short name, centring, Laue class, International number)
        cases = [
            ("P,1,21/C,1", "P 1 21/c 1", "P", 12, 14),
            ("I,41/A,2/M,2/D,2", "I 41/a m d:2", "I", 5, 141),
            ("P,63/M,2/M,2/C", "P 63/m m c", "P", 9, 194),
            ("F,4B,3,M", "F -4 3 m", "F", 11, 216),
            ("P,21/N,21/M,21/A", "P n m a", "P", 3, 62),
            ("R,3B,,,H", "R -3:H", "R", 6, 148),
            ("R,3B,,,R", "R -3:R", "P", 13, 148),
            ("P,31,2,1", "P 31 2 1", "P", 7, 152),
            ("P,3,1,2", "P 3 1 2", "P", 15, 149),
            ("F,D,3B,M,2", "F d -3 m:2", "F", 11, 227),
        ]
        for spg, name, cen, laue, number in cases:
            with self.subTest(spg=spg):
                self.assertEqual(symbols.hm_name(spg), (cen, laue, name))
                sg = gemmi.find_spacegroup_by_name(name)
                self.assertIsNotNone(sg, name)
                self.assertEqual(sg.number, number)
        self.assertIsNone(symbols.hm_name("P 21/c"))
        self.assertIsNone(symbols.hm_name("X,1,2,1"))

    def test_every_symbol_of_the_table_is_known_to_gemmi(self):
        bad = []
        with open(os.path.join(FIXTURES, "symbols.txt")) as f:
            for line in f:
                if not line.strip() or line.startswith("#"):
                    continue
                spg, laue = line.split()
                got = symbols.hm_name(spg)
                sg = gemmi.find_spacegroup_by_name(got[2]) if got else None
                if sg is None or got[1] != int(laue) or sg.laue_str() != symbols.LAUE[int(laue)][1]:
                    bad.append((spg, got))
        self.assertEqual(bad, [])

    def test_patterson_names(self):
        for laue in range(1, 16):
            for cen in "PIFABCR":
                name = symbols.patterson_name(cen, laue)
                if name is None:
                    self.assertNotIn(cen, symbols.CENTRINGS[laue])
                    continue
                with self.subTest(cen=cen, laue=laue):
                    sg = gemmi.find_spacegroup_by_name(name)
                    self.assertIsNotNone(sg, name)
                    self.assertTrue(sg.is_centrosymmetric())
                    self.assertEqual(sg.laue_str(), symbols.LAUE[laue][1])


class Rotations(unittest.TestCase):
    def test_laue_class_rotations_are_gemmis(self):
        # The rotations of the class and their negatives are the point
        # operations of the Patterson group of the primitive lattice.
        for laue in range(1, 16):
            with self.subTest(laue=laue):
                ours = set(symbols.rotation_group(laue))
                ours |= {tuple(tuple(-x for x in row) for row in m) for m in ours}
                sg = gemmi.find_spacegroup_by_name(symbols.patterson_name("P", laue))
                theirs = {tuple(tuple(x // gemmi.Op.DEN for x in row) for row in op.rot)
                          for op in sg.operations()}
                self.assertEqual(ours, theirs)

    def test_operator_text(self):
        self.assertEqual(symbols.parse_op("-y,x-y,z"), ((0, -1, 0), (1, -1, 0), (0, 0, 1)))
        self.assertEqual(symbols.op_text(((0, -1, 0), (1, -1, 0), (0, 0, 1))), "-Y,X-Y,Z")
        self.assertEqual(symbols.op_text(((-1, 0, 0), (0, 0, 0), (0, 0, 2))), "-X,0,2Z")


if __name__ == "__main__":
    unittest.main()

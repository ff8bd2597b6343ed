"""The verdict on the patterns of a series (korvan.judge): sequences of
runs worked out by hand."""
import unittest

from korvan import judge


def r(rwp, rexp):
    return {"Rwp": rwp, "Rexp": rexp, "Gof": round(rwp / rexp, 4)}


class Rule(unittest.TestCase):
    def test_sequences(self):
        G, P = judge.GOOD, judge.POOR
        cases = [
            ("steady", [(0, r(1.2, 1.1)), (0, r(1.25, 1.1)), (0, r(1.18, 1.1))], [G, G, G]),
            # A diverged fit among good ones: Gof 6.4 against the median
            # 1.09 of those before it; the next is judged against the good
            # ones only.
            ("diverged", [(0, r(1.2, 1.1)), (0, r(7.0, 1.1)), (0, r(1.21, 1.1))], [G, P, G]),
            # Gof 1.70 is above 1.5 x 1.1; 1.60 is not (1.5 x 1.0909 = 1.636).
            ("at the limit", [(0, r(1.2, 1.1)), (0, r(1.87, 1.1)), (0, r(1.76, 1.1))], [G, P, G]),
            # Stopped and not run: poor, and not a reference.
            ("stopped", [(0, r(1.2, 1.1)), (1, None), (None, None), (0, r(1.3, 1.1))], [G, P, P, G]),
            # Rwp from 1.0 to 1.6 with Rexp 0.5 -> 1.0: Gof 2 -> 1.6 is better,
            # and the jump 1.6 stays below 1.5 x 1.0 x 2 (Rexp doubled).
            ("fewer counts", [(0, r(1.0, 0.5)), (0, r(1.6, 1.0))], [G, G]),
            # Rwp 1.0 -> 1.6 at one Rexp: Gof 1.6 above 1.5 x 1.0.
            ("worse", [(0, r(1.0, 1.0)), (0, r(1.6, 1.0))], [G, P]),
            # A series whose first run stopped: the first that ran is the reference.
            ("first stopped", [(1, None), (0, r(3.0, 1.0)), (0, r(3.3, 1.0)), (0, r(9.0, 1.0))], [P, G, G, P]),
        ]
        for what, runs, want in cases:
            with self.subTest(what):
                got = judge.judge_all([(st, rr, f"p{i}") for i, (st, rr) in enumerate(runs)])
                self.assertEqual([v for v, _ in got], want)
                for (v, reason), (st, _rr) in zip(got, runs):
                    self.assertEqual(reason == "", v == judge.GOOD)

    def test_the_median_of_the_last_five(self):
        # Gof rising by 0.2 a pattern, each below 1.5 x the median before
        # it; 2.6 after 1.4 1.6 1.8 2.0 2.2 (median 1.8, limit 2.7) is good,
        # though the median of all seven before it (1.6, limit 2.4) would
        # make it poor; 2.8 after 1.6 ... 2.6 (median 2.0) is good, 3.4 poor.
        gofs = (1, 1.2, 1.4, 1.6, 1.8, 2.0, 2.2, 2.6, 3.4)
        got = judge.judge_all([(0, r(g, 1.0), "") for g in gofs])
        self.assertEqual([v for v, _ in got], [judge.GOOD] * 8 + [judge.POOR])
        self.assertEqual(got[-1], (judge.POOR, "Gof 3.4 above 1.5 x 2 of the good patterns before it"))

    def test_reasons(self):
        got = judge.judge_all([(0, r(1.0, 1.0), "0001_a"), (0, r(1.2, 0.7), "0002_b"), (1, None, "0003_c"),
                               (2, None, "0004_d")])
        self.assertEqual(got[1], (judge.POOR, "Gof 1.714 above 1.5 x 1 of the good patterns before it"))
        self.assertEqual(got[2], (judge.POOR, "korvan stopped"))
        self.assertEqual(got[3], (judge.POOR, "korvan could not start"))
        # A jump of Rwp against the last good pattern with the Gof within
        # 1.5 x the median 1.4: Rwp 1.6 above 1.5 x 1.0 at one Rexp; with
        # Rexp up from 1.0 to 1.2 the limit is 1.8 and 1.6 is good.
        j = judge.Judge()
        j.next(0, r(1.4, 1.0), "0001_a")
        j.next(0, r(1.4, 1.0), "0002_b")
        j.next(0, r(1.0, 1.0), "0003_c")
        self.assertEqual(j.verdict(0, r(1.6, 1.0)), (judge.POOR, "Rwp 1.6 jumped from 1 of 0003_c"))
        self.assertEqual(j.verdict(0, r(1.6, 1.2)), (judge.GOOD, ""))

    def test_best_of_several_tries(self):
        j = judge.Judge()
        j.next(0, r(1.0, 1.0))
        # poor (Gof 3), good (1.2), good (1.1), stopped: the third.
        self.assertEqual(j.best([(0, r(3.0, 1.0)), (0, r(1.2, 1.0)), (0, r(1.1, 1.0)), (1, None)]), 2)
        # all poor: the lowest Gof; a stopped one last.
        self.assertEqual(j.best([(1, None), (0, r(4.0, 1.0)), (0, r(3.0, 1.0))]), 2)


if __name__ == "__main__":
    unittest.main()

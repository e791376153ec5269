#!/usr/bin/env python3
"""Checks the growth report's arithmetic on made-up times: the exponents, the estimates that
leave sizes out, the repetitions, and which members are findings."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import growth  # noqa: E402

SIZES = [100, 1000, 10000, 100000, 1000000]


def series(law, sizes=SIZES):
    return [(n, law(n)) for n in sizes]


class Exponent(unittest.TestCase):
    def test_power_laws(self):
        cases = [
            ("linear", lambda n: 3.0 * n, 1.0),
            ("quadratic", lambda n: 0.5 * n * n, 2.0),
            ("constant", lambda n: 7.0, 0.0),
            ("cubic", lambda n: 1e-3 * n ** 3, 3.0),
        ]
        for title, law, slope in cases:
            with self.subTest(title):
                self.assertAlmostEqual(growth.exponent(series(law)), slope, places=3)

    def test_fits_every_size_not_the_ends(self):
        # log10 times 2, 3, 5, 6, 7 at log10 n 2 .. 6: covariance 13 over variance 10. The ends
        # alone would say 1.25, the last two sizes 1.
        points = [(100, 100.0), (1000, 1000.0), (10000, 100000.0), (100000, 1e6), (1e6, 1e7)]
        self.assertAlmostEqual(growth.exponent(points), 1.3, places=6)

    def test_needs_two_sizes(self):
        self.assertIsNone(growth.exponent([(100, 5.0)]))
        self.assertIsNone(growth.exponent([]))


class Estimate(unittest.TestCase):
    def test_grows_by_the_last_slope_held_between_one_and_three(self):
        cases = [
            ("one size: quadratic guess", [(100, 1e3)], 1000, 1e5),
            ("quadratic", series(lambda n: n * n, SIZES[:4]), 10 ** 6, 1e12),
            ("linear", series(lambda n: 5.0 * n, SIZES[:4]), 10 ** 6, 5e6),
            ("flatter than linear: linear", [(100, 10.0), (1000, 20.0)], 10000, 200.0),
            ("steeper than cubic: cubic", [(100, 1.0), (1000, 1e4)], 10000, 1e7),
            ("only the last two sizes", [(100, 1.0), (1000, 1e6), (10000, 1e7)], 100000, 1e8),
        ]
        for title, points, n, expected in cases:
            with self.subTest(title):
                self.assertAlmostEqual(growth.estimate(points, n) / expected, 1.0, places=6)

    def test_nothing_measured_runs(self):
        self.assertEqual(growth.estimate([], 100), 0.0)


class Repetitions(unittest.TestCase):
    def test_fewer_for_slow_cases(self):
        for ns, full, expected in [(1e6, 10, 10), (2e7, 10, 5), (2e9, 10, 3), (2e9, 2, 2),
                                   (1e7, 10, 10)]:
            with self.subTest(ns=ns, full=full):
                self.assertEqual(growth.repetitions_for(ns, full), expected)


class Summarise(unittest.TestCase):
    @staticmethod
    def figures(list_law, peer_law, list_sizes=SIZES, peer_sizes=SIZES, skipped=None,
                operation="RemoveNulls"):
        times = {(operation, "list"): dict(series(list_law, list_sizes)),
                 (operation, "vector"): dict(series(peer_law, peer_sizes))}
        reps = {key: {n: 3 for n in value} for key, value in times.items()}
        return growth.summarise(times, reps, skipped or {}, [(operation, operation)])[0]

    def test_findings_above_the_margin_only(self):
        cases = [("quadratic list", 2.0, True), ("just above", 1.21, True),
                 ("just below", 1.19, False), ("equal", 1.0, False), ("faster", 0.7, False)]
        for title, list_slope, finding in cases:
            with self.subTest(title):
                e = self.figures(lambda n, s=list_slope: n ** s, lambda n: 40.0 * n)
                self.assertAlmostEqual(e["list_exponent"] - e["peer_exponent"], list_slope - 1.0)
                self.assertIs(e["finding"], finding)

    def test_exponents_over_the_sizes_both_ran(self):
        # The list stopped at 10^5; the peer's 10^6, ten times slower than linear, is left out.
        peer = {100: 100.0, 1000: 1000.0, 10000: 1e4, 100000: 1e5, 1000000: 1e7}
        e = self.figures(lambda n: float(n * n), lambda n: peer[n], list_sizes=SIZES[:4],
                         skipped={("RemoveNulls", "list"): {1000000: 1e12}})
        self.assertEqual(e["sizes"], SIZES[:4])
        self.assertAlmostEqual(e["peer_exponent"], 1.0)
        self.assertAlmostEqual(e["list_exponent"], 2.0)
        self.assertEqual(e["list"]["skipped_estimate_ns"], {"1000000": 1e12})
        self.assertEqual(e["peer"]["times_ns"]["1000000"], 1e7)
        self.assertIn("list not run at 10^6: estimated 1000.0 s per run (cap 10 s)",
                      growth.skip_note(e, 10))

    def test_sort_verified_beside_the_vector_sort(self):
        times = {("SortVerified", "list"): dict(series(lambda n: n * n)),
                 ("Sort", "vector"): dict(series(lambda n: float(n)))}
        order = growth.members(["SortVerified.growth/list/100"])
        self.assertEqual(order, [("SortVerified", "Sort")])
        e = growth.summarise(times, {}, {}, order)[0]
        self.assertAlmostEqual(e["peer_exponent"], 1.0)
        self.assertTrue(e["finding"])


if __name__ == "__main__":
    unittest.main()

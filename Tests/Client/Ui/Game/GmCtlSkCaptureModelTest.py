#!/usr/bin/python3
"""The capture cases the C++ test includes are the model's output, and the model itself gives the
figures the effect's description names (half opacity at 0.05 and 0.95, the turns at the end)."""
import io
import math
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import GmCtlSkCaptureModel as model  # noqa: E402


class CaptureModel(unittest.TestCase):
    def test_committed_cases_are_the_models(self):
        out = io.StringIO()
        model.write_inc(out)
        with open(os.path.join(HERE, "GmCtlSkCaptureCases.inc")) as f:
            self.assertEqual(f.read(), out.getvalue())

    def test_named_figures(self):
        self.assertEqual(model.colour(0.05), 0x7F7F7F7F)
        self.assertEqual(model.colour(0.5), 0xFFFFFFFF)
        self.assertEqual(model.colour(0.95) & 0xFF, 127)
        self.assertEqual(model.colour(1.0), 0)
        s0, a0 = model.quad(0, 1.0)
        s1, a1 = model.quad(1, 1.0)
        s2, a2 = model.quad(2, 1.0)
        self.assertAlmostEqual(s0, 0.75)
        self.assertAlmostEqual(a0 / (2 * math.pi), 0.5)
        self.assertAlmostEqual(a1 / (2 * math.pi), -0.3)
        self.assertAlmostEqual(s2, 0.75)
        self.assertAlmostEqual(a2 / (2 * math.pi), 0.25)

    def test_halo_half_size_of_a_56_frame(self):
        # At the start the halo's half-size is 56 x 0.8: larger than the icon's half of 28.
        m = model.transform(0, 0.0, 56, 56)
        self.assertAlmostEqual(m[0][0], 44.8)
        self.assertAlmostEqual(m[0][3], 28)
        # A quarter turn about (0, 0, -1) takes x to +y in the device's handedness.
        m = model.transform(2, 1.0, 56, 56)
        self.assertAlmostEqual(m[1][0], 56 * 0.8 * 0.75)
        self.assertAlmostEqual(m[0][0], 0)


if __name__ == "__main__":
    unittest.main()

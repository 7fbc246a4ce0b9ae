#!/usr/bin/python3
"""The camera's terrain lift (vymap --lift, CamLiftOutOfTerrain on a loaded map) against the
sweep worked out from the geometry alone (Tools/CamLiftRef.py) on the hills4 terrain."""
import math
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "Tools"))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import CamLiftRef  # noqa: E402
import terrain_element  # noqa: E402
from VyMapQueryTest import write_map  # noqa: E402

VYMAP = os.environ.get("VY_MAP_PATH", "")
RADIUS = 50.0


@unittest.skipUnless(VYMAP and os.path.exists(VYMAP), "vymap not built")
class CamLiftTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.env = dict(os.environ, VY_GFX="null", SDL_VIDEODRIVER="dummy")
        cls.path, heights, cls.rect = write_map(cls.dir.name, "hills4", terrain_element.hills4())
        cls.heights = np.array(heights, dtype=np.float64)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def lift(self, lines):
        eyes = os.path.join(self.dir.name, "eyes.txt")
        with open(eyes, "w") as f:
            f.write("".join(line + "\n" for line in lines))
        return subprocess.run([VYMAP, "--disk", self.path, "--lift", eyes],
                              env=self.env, capture_output=True, text=True, timeout=240)

    def lifted(self, eyes):
        run = self.lift(["%r %r %r" % tuple(float(v) for v in e) for e in eyes])
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        self.assertNotIn("Creating default map", run.stderr)
        got = [float(l.split()[1]) for l in run.stdout.splitlines() if l.startswith("lift ")]
        self.assertEqual(len(got), len(eyes))
        # Printed with 9 digits: exactly the single-precision value.
        return np.array(got).astype(np.float32).astype(np.float64)

    def test_random_eyes_match_the_exact_sweep(self):
        rng = np.random.default_rng(156)
        x0, y0, x1, y1 = self.rect
        n = 10000
        # Over the whole map and a little beyond, from 700 units above the highest ground to 600
        # below the lowest; values as the program reads them (single precision).
        eyes = np.stack([rng.uniform(x0 - 200, x1 + 200, n), rng.uniform(y0 - 200, y1 + 200, n),
                         rng.uniform(self.heights.min() - 700, self.heights.max() + 600, n)], axis=1)
        # On the samples, the map's edges and corners, and the tiles' diagonals.
        special = [(x0, y0, 0.0), (x1, y1, 0.0), (x0, y1, -200.0), (x1, 0.0, 0.0),
                   (0.0, 0.0, 0.0), (96.0, -96.0, 0.0), (48.0, 48.0, 0.0), (x0 - 0.5, 0.0, 0.0)]
        eyes = np.concatenate([np.array(special), eyes]).astype(np.float32).astype(np.float64)
        got = self.lifted(eyes)
        want = CamLiftRef.lift(self.heights, self.rect, eyes, RADIUS)
        worst = np.argmax(np.abs(got - want))
        self.assertLessEqual(abs(got[worst] - want[worst]), 0.01,
                             "eye %r: got %r, want %r" % (eyes[worst], got[worst], want[worst]))
        outside = ((eyes[:, 0] < x0) | (eyes[:, 0] > x1) | (eyes[:, 1] < y0) | (eyes[:, 1] > y1))
        np.testing.assert_array_equal(got[outside], eyes[outside, 2])
        # Enough of them were lifted, and none went down.
        self.assertGreater(np.count_nonzero(got < eyes[:, 2] - 1), n // 3)
        self.assertTrue(np.all(got <= eyes[:, 2]))

    def test_bad_lines(self):
        # Eyes that are not positions are left as they are; a line that is not three numbers
        # fails after the ones before.
        run = self.lift(["nan 0 0", "0 0 nan", "0 inf 0", "1 2", "0 0 0"])
        self.assertEqual(run.returncode, 1)
        self.assertEqual([l for l in run.stdout.splitlines() if l.startswith("lift ")],
                         ["lift 0", "lift nan", "lift 0"])
        self.assertIn("not X Y Z", run.stderr)
        self.assertEqual(self.lift(["1 2 3 4"]).returncode, 1)
        missing = subprocess.run([VYMAP, "--disk", self.path, "--lift",
                                  os.path.join(self.dir.name, "none.txt")],
                                 env=self.env, capture_output=True, text=True, timeout=240)
        self.assertEqual(missing.returncode, 1)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""vymap --env-stats: the environment evaluated at the camera after the last frame."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import envblend  # noqa: E402
import map as mapfile  # noqa: E402

VYMAP = os.environ.get("VY_MAP_PATH", "")


@unittest.skipUnless(VYMAP and os.path.exists(VYMAP), "vymap not built")
class VyMapEnvTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, VY_GFX="null", SDL_VIDEODRIVER="dummy")
        stage = mapfile.STAGE_BLOAT
        chunks = mapfile.minimal_chunks(stage)
        chunks.append((mapfile.chunk_id(mapfile.ENVIRONMENT, mapfile.DEPS, stage),
                       mapfile.deps(envblend.NAMES)))
        chunks.append((mapfile.chunk_id(mapfile.ENVIRONMENT, mapfile.DATA, stage),
                       envblend.cases()))
        self.path = os.path.join(self.dir.name, "env.map")
        with open(self.path, "wb") as f:
            f.write(mapfile.riff_write(3, chunks))

    def tearDown(self):
        self.dir.cleanup()

    def stats(self, target):
        run = subprocess.run([VYMAP, "--disk", self.path, "--frames", "2", "--eye",
                              "%s,%s,-1500" % (target[0], target[1] - 2000), "--target",
                              "%s,%s,0" % target, "--env-stats"],
                             env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        self.assertNotIn("Creating default map", run.stderr)
        return run.stdout.splitlines()[-1]

    def test_the_global_fog_and_two_circles_averaged(self):
        # Fog 100-1000 globally; circles A and B (300-3000, 900-9000) both weigh 1 at the origin.
        self.assertEqual(self.stats((2500, 2500)), "env fogstart=100 fogend=1000 draw=1000")
        self.assertEqual(self.stats((0, 0)), "env fogstart=600 fogend=6000 draw=6000")


if __name__ == "__main__":
    unittest.main()

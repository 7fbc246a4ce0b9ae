#!/usr/bin/python3
"""The sight element through vymapel: solid corners against scipy's halfspace intersection,
chunks written by Tools/content/sight.py queried against the slab test computed here, the same
boxes built by sight-build, and every damaged chunk of sight.py refused with its log line."""
import json
import os
import sys
import tempfile
import unittest

import numpy as np
from scipy.spatial import HalfspaceIntersection

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import ToolBatch  # noqa: E402
import sight  # noqa: E402

MAPEL = os.environ.get("VY_MAPEL_PATH", "vymapel")


def run(*args):
    return ToolBatch.shared(MAPEL).run(*args)


def slab(lo, hi, p, q, radius=0.0):
    """The entry fraction of p -> q into the box grown by radius, or None (start inside: None
    without a radius, 0 with one)."""
    lo, hi = np.asarray(lo, float) - radius, np.asarray(hi, float) + radius
    p, q = np.asarray(p, float), np.asarray(q, float)
    if np.all(p < hi) and np.all(p > lo):
        return 0.0 if radius > 0 else None
    d = q - p
    t0, t1 = 0.0, 1.0
    for i in range(3):
        if d[i] == 0:
            if not lo[i] <= p[i] <= hi[i]:
                return None
            continue
        a, b = (lo[i] - p[i]) / d[i], (hi[i] - p[i]) / d[i]
        t0, t1 = max(t0, min(a, b)), min(t1, max(a, b))
    return t0 if t0 <= t1 else None


class SightToolTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return self.path(name)

    def query(self, chunk, p, q, *options):
        r = run("sight-query", chunk, *p, *q, *options)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_corners_match_the_halfspace_intersection(self):
        rng = np.random.default_rng(93)
        solids = []
        for _ in range(40):
            n = int(rng.integers(4, 14))
            normals = rng.normal(size=(n, 3))
            normals /= np.linalg.norm(normals, axis=1)[:, None]
            # The six axis planes keep the solid bounded; the origin is inside every plane.
            normals = np.vstack([normals, np.eye(3), -np.eye(3)])
            d = -rng.uniform(1, 5, size=len(normals))
            solids.append(np.hstack([normals, d[:, None]]).astype(np.float32))
        doc = {"models": {"m%02d" % i: [{"flags": 8, "planes": s.tolist()}]
                          for i, s in enumerate(solids)}}
        r = run("sight-corners", self.write("solids.json", json.dumps(doc)))
        self.assertEqual(r.returncode, 0, r.stderr)
        corners = json.loads(r.stdout)
        for i, s in enumerate(solids):
            hs = HalfspaceIntersection(s.astype(np.float64), np.zeros(3))
            expected = hs.intersections
            ours = np.array(corners["m%02d" % i][0])
            self.assertGreater(len(ours), 3)
            # Every corner is a vertex, or a meeting of three planes just outside a fourth: the
            # build keeps those within 0.01 of every plane.
            planes = s.astype(np.float64)
            for c in ours:
                if np.min(np.linalg.norm(expected - c, axis=1)) >= 1e-4:
                    outside = planes[:, :3] @ c + planes[:, 3]
                    self.assertTrue(0 < outside.max() <= 0.01 + 1e-5, (i, c))
            for c in expected:
                self.assertLess(np.min(np.linalg.norm(ours - c, axis=1)), 1e-4, (i, c))

    def test_written_and_built_chunks_answer_as_the_slab_test(self):
        written = self.write("sample.bin", sight.sample())
        cube = [list(p) for p in sight.box((-1, -1, -1), (1, 1, 1))]
        scene = {"rect": [-100, -100, 100, 100],
                 "models": {"k8": [{"flags": 8, "planes": cube}],
                            "k4": [{"flags": 4, "planes": cube}]},
                 "placements": [{"model": "k8" if flags == 8 else "k4", "position": list(pos),
                                 **({} if key == sight.NO_KEY else {"key": key})}
                                for pos, flags, key in sight.SAMPLE_BOXES]}
        built = self.path("built.bin")
        r = run("sight-build", self.write("scene.json", json.dumps(scene)), "-o", built)
        self.assertEqual(r.returncode, 0, r.stderr)
        rng = np.random.default_rng(7)
        for n in range(18):
            p = [float(v) for v in np.float32(rng.uniform(-70, 70, 3) * [1, 0.03, 0.03])]
            q = [float(v) for v in np.float32(rng.uniform(-70, 70, 3) * [1, 0.03, 0.03])]
            mask, radius = [(0, 0), (4, 0), (12, 0.5)][n % 3]
            kinds = 8 if mask == 0 else mask
            hits = [slab(np.subtract(pos, 1), np.add(pos, 1), p, q, radius)
                    for pos, flags, _ in sight.SAMPLE_BOXES if flags & kinds]
            hits = [h for h in hits if h is not None]
            expected = min(hits) if hits else 1.0
            for chunk in (written, built):
                answer = self.query(chunk, p, q, "--mask", mask, "--radius", radius)
                self.assertAlmostEqual(answer["fraction"], expected, delta=1e-5, msg=(n, chunk))
                self.assertEqual(answer["blocked"], expected < 1)

    def test_keyed_state_and_no_sight_flag(self):
        cube = [list(p) for p in sight.box((-1, -1, -1), (1, 1, 1))]
        scene = {"rect": [-100, -100, 100, 100],
                 "models": {"door": [{"flags": 8 | 1, "planes": cube}]},
                 "placements": [{"model": "door", "position": [10, 0, 0], "key": 3},
                                {"model": "door", "position": [5, 0, 0], "key": 4,
                                 "flags": 0x80}]}
        built = self.path("door.bin")
        self.assertEqual(run("sight-build", self.write("door.json", json.dumps(scene)), "-o",
                             built).returncode, 0)
        self.assertFalse(self.query(built, [0, 0, 0], [20, 0, 0])["blocked"])
        answer = self.query(built, [0, 0, 0], [20, 0, 0], "--state", "3:1")
        self.assertAlmostEqual(answer["fraction"], 9 / 20, delta=1e-6)  # the no-sight one is gone
        self.assertFalse(self.query(built, [0, 0, 0], [20, 0, 0], "--state", "4:1")["blocked"])

    def test_damaged_chunks_are_refused_with_their_log_line(self):
        self.assertEqual(run("sight-query", self.write("ok.bin", sight.sample()),
                             0, 0, 0, 1, 1, 1).returncode, 0)
        for name, chunk, reason in sight.damaged():
            r = run("sight-query", self.write(name + ".bin", chunk), 0, 0, 0, 1, 1, 1)
            self.assertEqual(r.returncode, 1, name)
            self.assertIn("Sight: malformed chunk (%s)" % reason, r.stderr, name)

    def test_refused_scenes(self):
        for doc in ['{"rect": [0, 0, 1, 1], "models": {}, "placements": [{"position": [0, 0, 0]}]}',
                    '{"rect": [0, 0, 1], "models": {}, "placements": []}',
                    '{"rect": [0, 0, 1, 1], "models": {"m": [{"planes": [[1, 2, 3]]}]}, '
                    '"placements": []}',
                    '[1, 2']:
            r = run("sight-build", self.write("bad.json", doc), "-o", self.path("out.bin"))
            self.assertEqual(r.returncode, 1, doc)


if __name__ == "__main__":
    unittest.main()

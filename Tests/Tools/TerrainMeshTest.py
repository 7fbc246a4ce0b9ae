#!/usr/bin/python3
"""Terrain chunks meet without cracks: vymap moves the camera over a map, then writes the
triangles its installed chunk models hold (--dump-mesh); this checker reads them in exact rational
arithmetic. No vertex may lie strictly inside another triangle's edge, and the triangles'
projections must tile the active chunk rectangle exactly."""
import math
import os
import subprocess
import sys
import tempfile
import unittest
from collections import Counter
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import map as mapfile  # noqa: E402
import terrain_element as te  # noqa: E402

VYMAP = os.environ.get("VY_MAP_PATH", "")
SAMPLE = 96
CHUNK = 32


def cliff():
    # 3 x 3 chunks with a 3,000-unit wall running across them at a slant.
    n = 96
    return te.Terrain(te.grid(n, n, lambda x, y: -3000 if 2 * x + y > 3 * n // 2 else 0),
                      te.grid(n, n, lambda x, y: 0), [0], [4])


FIXTURES = {"flat2": te.flat2, "tilt": te.tilt, "hills4": te.hills4, "cliff": cliff}


def map_file(folder, name):
    """A disk map in the Bloated stage whose rectangle is the terrain's."""
    t = FIXTURES[name]()
    half = t.width * SAMPLE / 2
    rect = (-half, -half, half, half)
    stage = mapfile.STAGE_BLOAT
    stripped, _ = te.strip(t)
    chunks = mapfile.minimal_chunks(stage, rect)
    chunks = mapfile.replace(chunks, mapfile.chunk_id(mapfile.TERRAIN, mapfile.DATA, stage),
                             te.bloat(stripped))
    names = [mapfile.archive_name(0x1234 + i) for i in range(len(t.tile_bytes))]
    chunks = mapfile.replace(chunks, mapfile.chunk_id(mapfile.TERRAIN, mapfile.DEPS, stage),
                             mapfile.deps(names))
    path = os.path.join(folder, name + ".map")
    with open(path, "wb") as f:
        f.write(mapfile.riff_write(3, chunks))
    return path, rect


def check_mesh(lines, x0, y1):
    """Failures found in a --dump-mesh file, as text; empty when the mesh is sound."""
    head = lines[0].split()
    assert head[0] == "active", head
    cx0, cy0, cx1, cy1 = (int(v) for v in head[1:])
    X0, Y0, X1, Y1 = CHUNK * cx0, CHUNK * cy0, CHUNK * cx1, CHUNK * cy1
    fx0, fy1 = Fraction(x0), Fraction(y1)
    problems = []
    tris = []
    for line in lines[1:]:
        v = [Fraction(s) for s in line.split()]
        tri = []
        for k in range(3):
            # Sample lattice coordinates, exactly; every corner must be a sample.
            sx, sy = (v[3 * k] - fx0) / SAMPLE, (fy1 - v[3 * k + 1]) / SAMPLE
            if sx.denominator != 1 or sy.denominator != 1:
                problems.append("corner off the lattice: %s" % line)
            tri.append((int(sx), int(sy)))
        tris.append(tri)
    vertices = {p for t in tris for p in t}
    edges = Counter()
    area2 = 0
    for (ax, ay), (bx, by), (cx, cy) in tris:
        cross = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay)
        if cross == 0:
            problems.append("degenerate triangle")
        area2 += abs(cross)
        for p, q in (((ax, ay), (bx, by)), ((bx, by), (cx, cy)), ((cx, cy), (ax, ay))):
            edges[(min(p, q), max(p, q))] += 1
    if area2 != 2 * (X1 - X0) * (Y1 - Y0):
        problems.append("areas add up to %s, not the active rectangle's %s" %
                        (Fraction(area2, 2), (X1 - X0) * (Y1 - Y0)))
    for (p, q), n in edges.items():
        dx, dy = q[0] - p[0], q[1] - p[1]
        g = math.gcd(abs(dx), abs(dy))
        for k in range(1, g):
            inner = (p[0] + dx * k // g, p[1] + dy * k // g)
            if inner in vertices:
                problems.append("vertex %s inside edge %s-%s" % (inner, p, q))
        border = (p[0] == q[0] in (X0, X1)) or (p[1] == q[1] in (Y0, Y1))
        if n != (1 if border else 2):
            problems.append("edge %s-%s used %d times" % (p, q, n))
    return problems


class CheckerTest(unittest.TestCase):
    """The checker itself finds a T-junction and a hole."""

    def test_a_crack_is_found(self):
        x0, y1 = -3072.0, 3072.0

        def line(*pts):
            return " ".join("%g %g 0" % (x0 + SAMPLE * x, y1 - SAMPLE * y) for x, y in pts)

        # Chunk (0, 0) as two triangles, then split along its diagonal on one side only.
        good = ["active 0 0 1 1", line((0, 0), (32, 0), (0, 32)), line((32, 32), (0, 32), (32, 0))]
        self.assertEqual(check_mesh(good, x0, y1), [])
        cracked = ["active 0 0 1 1", line((0, 0), (32, 0), (0, 32)),
                   line((16, 16), (0, 32), (32, 32)), line((16, 16), (32, 32), (32, 0))]
        self.assertTrue(any("inside edge" in p for p in check_mesh(cracked, x0, y1)))
        self.assertTrue(any("areas" in p for p in check_mesh(good[:2], x0, y1)))


@unittest.skipUnless(VYMAP and os.path.exists(VYMAP), "vymap not built")
class TerrainMeshTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, VY_GFX="null", SDL_VIDEODRIVER="dummy")

    def tearDown(self):
        self.dir.cleanup()

    def run_path(self, name, quality, scale, start, step, moving, still=40):
        path, rect = map_file(self.dir.name, name)
        mesh = os.path.join(self.dir.name, "mesh.txt")
        eye = "%g,%g,-700" % start
        target = "%g,%g,0" % (start[0], start[1] + 800)
        run = subprocess.run([VYMAP, "--disk", path, "--frames", str(moving + still), "--eye", eye,
                              "--target", target, "--step", "%g,%g,%d" % (step[0], step[1], moving),
                              "--tex-quality", str(quality), "--lod-scale", str(scale),
                              "--terrain-stats", "--dump-mesh", mesh],
                             env=self.env, capture_output=True, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        self.assertNotIn("Creating default map", run.stderr)
        with open(mesh) as f:
            lines = f.read().splitlines()
        self.assertEqual(check_mesh(lines, rect[0], rect[3]), [])
        stats = run.stdout.splitlines()[-1].split()
        self.assertEqual(stats[0], "terrain")
        counts = dict(s.split("=") for s in stats[1:])
        cx0, cy0, cx1, cy1 = (int(v) for v in lines[0].split()[1:])
        self.assertEqual(int(counts["installed"]), (cx1 - cx0) * (cy1 - cy0))
        self.assertEqual(int(counts["triangles"]), len(lines) - 1)
        return run

    def test_camera_paths_over_the_fixtures(self):
        # (fixture, texture quality, LOD scale, start, step per frame, moving frames): the paths
        # cross 1,536-unit cells and chunk borders.
        cases = [("flat2", 2, 1.0, (-3000, -2500), (350, 300), 16),
                 ("tilt", 0, 0.1, (2500, 2500), (-300, -320), 16),
                 ("hills4", 1, 1.0, (-6000, -5000), (520, 400), 20),
                 ("hills4", 3, 10.0, (5000, -6000), (-450, 500), 20),
                 ("hills4", 4, 0.3, (0, 0), (200, -650), 16),
                 ("cliff", 2, 1.0, (-4000, 4000), (400, -450), 18),
                 ("cliff", 0, 4.0, (4000, -4000), (-380, 410), 18)]
        for name, quality, scale, start, step, moving in cases:
            with self.subTest(name=name, quality=quality, scale=scale):
                self.run_path(name, quality, scale, start, step, moving)

    def test_frames_report_units_and_the_counts(self):
        run = self.run_path("flat2", 2, 1.0, (0, 0), (0, 0), 0, still=6)
        frames = [l for l in run.stdout.splitlines() if l.startswith("frame ")]
        units = [int(l.split("units=")[1]) for l in frames]
        # The first frame jumps from the start camera: a boosted allowance builds everything.
        self.assertGreater(units[0], 3000)
        self.assertEqual(units[-1], 0)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""vymap --query against a brute force in double precision: every tile triangle of the terrain is
tested against the disc with shapely (distance for the overlap, a fine polygon of the disc for
the least height over the overlap), and the normals of the triangles touched are averaged."""
import math
import os
import random
import subprocess
import sys
import tempfile
import unittest

from shapely.geometry import Point, Polygon

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import map as mapfile  # noqa: E402
import terrain_element  # noqa: E402

VYMAP = os.environ.get("VY_MAP_PATH", "")
TILE = 96.0
FLOOR = 0x1  # map flag: the ground never lies below z = 0


def write_map(folder, name, terrain, flags=mapfile.FLAGS_V3):
    """A bloated client map holding the fixture's terrain; its heights with the edge column and
    row (copies of the last ones) and its rectangle."""
    stripped, rows = terrain_element.strip(terrain)
    half = TILE * terrain.width / 2
    rect = (-half, -half, half, half)
    stage = mapfile.STAGE_BLOAT
    chunks = mapfile.replace(mapfile.minimal_chunks(stage, rect, flags),
                             mapfile.chunk_id(mapfile.TERRAIN, mapfile.DATA, stage),
                             terrain_element.bloat(stripped, (terrain.width, terrain.height)))
    names = [mapfile.archive_name(0x1234 + k) for k in range(len(terrain.tile_bytes))]
    chunks = mapfile.replace(chunks, mapfile.chunk_id(mapfile.TERRAIN, mapfile.DEPS, stage),
                             mapfile.deps(names))
    path = os.path.join(folder, name + ".map")
    with open(path, "wb") as f:
        f.write(mapfile.riff_write(3, chunks))
    heights = [list(r) + [r[-1]] for r in rows]
    heights.append(list(heights[-1]))
    return path, heights, rect


def triangles(heights, rect):
    """Every tile's two triangles (TL, TR, BL) and (TR, BR, BL) as world (x, y, z) corners."""
    x0, y1 = rect[0], rect[3]
    rows, cols = len(heights) - 1, len(heights[0]) - 1
    for sy in range(rows):
        for sx in range(cols):
            def p(i, j):
                return (x0 + TILE * (sx + i), y1 - TILE * (sy + j), float(heights[sy + j][sx + i]))
            tl, tr, bl, br = p(0, 0), p(1, 0), p(0, 1), p(1, 1)
            yield (tl, tr, bl)
            yield (tr, br, bl)


def plane_z(tri, x, y):
    (ax, ay, az), (bx, by, bz), (cx, cy, cz) = tri
    nx = (by - ay) * (cz - az) - (bz - az) * (cy - ay)
    ny = (bz - az) * (cx - ax) - (bx - ax) * (cz - az)
    nz = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
    return az - (nx * (x - ax) + ny * (y - ay)) / nz


def unit_normal(tri):
    t1, t2, t3 = tri
    a = [t3[k] - t2[k] for k in range(3)]
    b = [t1[k] - t2[k] for k in range(3)]
    n = (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
    length = math.sqrt(sum(v * v for v in n))
    return [v / length for v in n]


def brute_force(tris, circle, flags):
    """(found, altitude, normal, ambiguous, slope): ambiguous when a triangle lies within a hair
    of the rim, where float and double may disagree on whether it is touched."""
    cx, cy, r = circle
    r = max(r, 1.0)
    centre = Point(cx, cy)
    disc = centre.buffer(r, resolution=256)
    best, normal, found, ambiguous, slope = math.inf, [0.0, 0.0, 0.0], False, False, 0.0
    for tri in tris:
        xs, ys = [p[0] for p in tri], [p[1] for p in tri]
        if min(xs) > cx + r + 1 or max(xs) < cx - r - 1 or min(ys) > cy + r + 1 or \
                max(ys) < cy - r - 1:
            continue
        shape = Polygon([p[:2] for p in tri])
        d = shape.distance(centre)
        if abs(d - r) < 1e-3:
            ambiguous = True
        if d >= r:
            continue
        found = True
        n = unit_normal(tri)
        normal = [normal[k] + n[k] for k in range(3)]
        slope = max(slope, math.hypot(n[0], n[1]) / abs(n[2]))
        if all((p[0] - cx) ** 2 + (p[1] - cy) ** 2 < r * r for p in tri):
            best = min(best, min(p[2] for p in tri))
            continue
        overlap = shape.intersection(disc)
        if overlap.is_empty:
            continue
        for x, y in getattr(overlap, "exterior", overlap).coords:
            best = min(best, plane_z(tri, x, y))
    if flags & FLOOR and not best <= 0:
        return True, 0.0, [0.0, 0.0, -1.0], ambiguous, slope
    if not found:
        return False, 0.0, normal, ambiguous, slope
    length = math.sqrt(sum(v * v for v in normal))
    return True, best, [v / length for v in normal], ambiguous, slope


def first_hit(tris, origin, direction, length):
    """The nearest distance along the ray (within length) where it meets a triangle from above,
    and whether a hit lies within a hair of a triangle's edge."""
    best, near_edge = None, False
    d = [direction[k] * length for k in range(3)]
    for a, b, c in tris:
        e1 = [b[k] - a[k] for k in range(3)]
        e2 = [c[k] - a[k] for k in range(3)]
        n = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
             e1[0] * e2[1] - e1[1] * e2[0])
        if sum(n[k] * d[k] for k in range(3)) > 0:
            continue  # from below
        p = (d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0])
        det = sum(e1[k] * p[k] for k in range(3))
        if det == 0:
            continue
        s = [origin[k] - a[k] for k in range(3)]
        u = sum(s[k] * p[k] for k in range(3)) / det
        q = (s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0])
        v = sum(d[k] * q[k] for k in range(3)) / det
        t = sum(e2[k] * q[k] for k in range(3)) / det
        if u < -1e-4 or v < -1e-4 or u + v > 1 + 1e-4 or t < 0 or t > 1:
            continue
        if min(u, v, 1 - u - v) < 1e-4:
            near_edge = True
        if best is None or t < best:
            best = t
    return (None if best is None else best * length), near_edge


def parse(line):
    fields = dict(f.split("=") for f in line.split()[1:])
    return (fields["found"] == "1", float(fields["altitude"]),
            [float(v) for v in fields["normal"].split(",")], float(fields["mesh"]))


@unittest.skipUnless(VYMAP and os.path.exists(VYMAP), "vymap not built")
class VyMapQueryTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, VY_GFX="null", SDL_VIDEODRIVER="dummy")

    def tearDown(self):
        self.dir.cleanup()

    def vymap(self, *args):
        return subprocess.run([VYMAP] + list(args), env=self.env, capture_output=True, text=True,
                              timeout=240)

    def run_queries(self, path, circles):
        args = ["--disk", path]
        for c in circles:
            args += ["--query", "%r,%r,%r" % c]
        run = self.vymap(*args)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        self.assertNotIn("Creating default map", run.stderr)
        lines = [l for l in run.stdout.splitlines() if l.startswith("query ")]
        self.assertEqual(len(lines), len(circles))
        return [parse(l) for l in lines]

    def circles(self, rect, count, seed):
        rng = random.Random(seed)
        side = rect[2] - rect[0]
        out = [(0.0, 0.0, 0.0), (rect[0] + 10.5, rect[3] - 20.25, 0.5),
               (rect[0] - 400.0, 0.0, 300.0), (rect[2] + 50.0, rect[3] + 50.0, 60.0)]
        for _ in range(count):
            r = rng.choice([rng.uniform(0, 40), rng.uniform(40, 400), rng.uniform(400, 2500)])
            out.append((round(rng.uniform(rect[0] - 300, rect[2] + 300), 3),
                        round(rng.uniform(rect[1] - 300, rect[3] + 300), 3), round(r, 3)))
        return out

    def check(self, name, terrain, flags=mapfile.FLAGS_V3, count=24, seed=1, planar=False):
        path, heights, rect = write_map(self.dir.name, name, terrain, flags)
        circles = self.circles(rect, count, seed)
        answers = self.run_queries(path, circles)
        tris = list(triangles(heights, rect))
        compared = 0
        for circle, (found, altitude, normal, mesh) in zip(circles, answers):
            want_found, want, want_normal, ambiguous, slope = brute_force(tris, circle, flags)
            what = "%s %r" % (name, circle)
            if ambiguous:
                continue
            compared += 1
            self.assertEqual(found, want_found, what)
            # The disc's polygon lies inside the disc: its answer may be higher by the slope
            # times the polygon's gap to the rim.
            tolerance = 0.03 + 1e-5 * abs(want) + 2e-5 * max(circle[2], 1) * slope
            self.assertAlmostEqual(altitude, want, delta=tolerance, msg=what)
            for got, expected in zip(normal, want_normal):
                self.assertAlmostEqual(got, expected, delta=0.01, msg=what)
            if planar:
                # On a plane, any triangulation the chunks draw gives the same answer.
                self.assertAlmostEqual(mesh, altitude, delta=tolerance, msg=what)
        self.assertGreater(compared, count // 2)

    def test_flat(self):
        self.check("flat2", terrain_element.flat2(), planar=True)

    def test_tilted_plane(self):
        self.check("tilt", terrain_element.tilt(), seed=2, planar=True)

    def test_tilted_plane_with_a_floor(self):
        # Some of the plane lies below z = 0: there the floor answers.
        self.check("tiltfloor", terrain_element.tilt(), flags=mapfile.FLAGS_V3 | FLOOR, seed=3,
                   planar=True)

    def test_spike(self):
        self.check("spike", terrain_element.spike(), seed=4)

    def test_hills(self):
        self.check("hills4", terrain_element.hills4(), seed=5, count=16)

    def test_picks(self):
        path, heights, rect = write_map(self.dir.name, "hills4p", terrain_element.hills4())
        rng = random.Random(6)
        picks = [((0.0, 0.0, -5000.0), (0.0, 0.0, 1.0), 100000.0),   # searched 40,000 only
                 ((0.0, 0.0, -50000.0), (0.0, 0.0, 1.0), 100000.0),  # the ground is further
                 ((rect[0] - 500.0, 0.0, -5000.0), (0.0, 0.0, 1.0), 9000.0),
                 ((0.0, 0.0, 5000.0), (0.0, 0.0, -1.0), 9000.0)]     # from below
        for _ in range(12):
            o = (rng.uniform(rect[0], rect[2]), rng.uniform(rect[1], rect[3]), rng.uniform(-3000, -1500))
            d = (rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(0.3, 1))
            n = math.sqrt(sum(v * v for v in d))
            picks.append((o, tuple(v / n for v in d), 8000.0))
        args = ["--disk", path]
        for o, d, dist in picks:
            args += ["--pick", ",".join(repr(v) for v in o + d + (dist,))]
        run = self.vymap(*args)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        lines = [l for l in run.stdout.splitlines() if l.startswith("pick ")]
        self.assertEqual(len(lines), len(picks))
        tris = list(triangles(heights, rect))
        hits = 0
        for (o, d, dist), line in zip(picks, lines):
            fields = dict(f.split("=") for f in line.split()[1:])
            want, near_edge = first_hit(tris, o, d, min(dist, 40000.0))
            if near_edge:
                continue
            self.assertEqual(fields["hit"], "0" if want is None else "1", line)
            if want is not None:
                hits += 1
                self.assertAlmostEqual(float(fields["distance"]), want, delta=1e-4 * want + 0.01)
        self.assertGreater(hits, 6)
        self.assertEqual(self.vymap("--disk", path, "--pick", "1,2,3").returncode, 2)

    def test_bad_queries(self):
        path, _, _ = write_map(self.dir.name, "flat", terrain_element.flat2())
        for bad in ("1,2", "1,2,-1", "a,b,c"):
            self.assertEqual(self.vymap("--disk", path, "--query", bad).returncode, 2, bad)
        # A position that is not a number is a miss, never a crash; a NaN radius too.
        for circle in ((math.nan, 0.0, 5.0), (0.0, math.inf, 5.0), (0.0, 0.0, math.nan)):
            run = self.vymap("--disk", path, "--query", "%r,%r,%r" % circle)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            self.assertIn("query altitude=0 found=0 normal=0,0,0 mesh=0", run.stdout)


if __name__ == "__main__":
    unittest.main()

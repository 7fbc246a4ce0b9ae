#!/usr/bin/python3
"""Directional walks and the walkable tile map read through vymapel, checked against shapely on
the regions the path fixtures were written from."""
import json
import math
import os
import random
import struct
import sys
import unittest

from shapely.geometry import LineString, Point, Polygon, box
from shapely.ops import unary_union

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE))))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import ToolBatch  # noqa: E402
DATA = os.path.join(os.environ.get("VY_TEST_DATA", os.path.join(ROOT, "Tests", "Data")), "Path")
MAPEL = os.environ.get("VY_MAPEL_PATH", "vymapel")


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def spec_of(name):
    with open(os.path.join(DATA, name + ".json")) as f:
        return json.load(f)


def region(spec, plane=0):
    ring = lambda pts: [(f32(x), f32(y)) for x, y in pts]
    return unary_union([Polygon(ring(p["outer"]), [ring(h) for h in p.get("holes", [])])
                        for p in spec["maps"][plane]["polygons"]])


def mapel(*args):
    run = ToolBatch.shared(MAPEL).run(*args)
    if run.returncode != 0:
        raise AssertionError("vymapel %s: exit %d, %s" % (args, run.returncode, run.stderr))
    return json.loads(run.stdout)


def vertices(shape):
    out = []
    for poly in getattr(shape, "geoms", [shape]):
        for ring in [poly.exterior] + list(poly.interiors):
            out.extend(ring.coords)
    return out


def random_walks(rng, shape, count, dist):
    x0, y0, x1, y1 = shape.bounds
    walks = []
    while len(walks) < count:
        x, y = rng.uniform(x0, x1), rng.uniform(y0, y1)
        if shape.buffer(-0.5).contains(Point(x, y)):
            a = rng.uniform(-math.pi, math.pi)
            dx, dy = math.cos(a), math.sin(a)
            if min(abs(dx), abs(dy)) > 0.01:
                walks.append((f32(x), f32(y), f32(dx), f32(dy), rng.uniform(1, dist)))
    return walks


class WalkTest(unittest.TestCase):
    def test_walks_against_shapely(self):
        rng = random.Random(91)
        for name in ["LRoom", "PillarRoom"]:
            spec = spec_of(name)
            shape = region(spec)
            corners = vertices(shape)
            for x, y, dx, dy, dist in random_walks(rng, shape, 30, 400):
                with self.subTest(name=name, start=(x, y), d=(dx, dy), dist=dist):
                    self.check_single(name, shape, x, y, dx, dy, dist)
                    self.check_sliding(name, shape, corners, x, y, dx, dy, dist)

    def check_single(self, name, shape, x, y, dx, dy, dist):
        got = mapel("path-walk", os.path.join(DATA, name + ".bin"), x, y, 0, dx, dy, dist, 1)
        self.assertTrue(got["ok"])
        self.assertEqual(got["count"], 1)
        px, py, _ = got["points"][0]
        ray = LineString([(x, y), (x + dx * dist, y + dy * dist)])
        hit = ray.intersection(shape.boundary)
        if hit.is_empty:
            self.assertAlmostEqual(px, x + dx * dist, delta=0.02)
            self.assertAlmostEqual(py, y + dy * dist, delta=0.02)
        else:
            first = min((Point(c) for g in getattr(hit, "geoms", [hit]) for c in g.coords),
                        key=lambda p: p.distance(Point(x, y)))
            self.assertLess(Point(px, py).distance(first), 0.02)

    def check_sliding(self, name, shape, corners, x, y, dx, dy, dist):
        got = mapel("path-walk", os.path.join(DATA, name + ".bin"), x, y, 0, dx, dy, dist, 0)
        self.assertTrue(got["ok"])
        points = [(p[0], p[1]) for p in got["points"]]
        self.assertGreaterEqual(len(points), 1)
        length, prev = 0.0, (x, y)
        for i, p in enumerate(points):
            self.assertLess(shape.distance(Point(p)), 0.05, "point %d off the region" % i)
            step = math.hypot(p[0] - prev[0], p[1] - prev[1])
            length += step
            # Each point is reached walking on in the direction, or is a corner of the outline
            # (the last one may also be where the distance ran out along a wall).
            along = abs((p[0] - prev[0]) * dy - (p[1] - prev[1]) * dx) < 0.05
            corner = min(math.hypot(p[0] - c[0], p[1] - c[1]) for c in corners) < 0.05
            self.assertTrue(along or corner or i == len(points) - 1,
                            "point %d: %s after %s" % (i, p, prev))
            prev = p
        self.assertLessEqual(length, dist + 0.05)


class TileTest(unittest.TestCase):
    def test_tiles_against_shapely(self):
        for name in ["LRoom", "PillarRoom", "Bridge"]:
            with self.subTest(name):
                spec = spec_of(name)
                shape = region(spec)
                x0, y0 = -480.0, -480.0
                x1, y1 = x0 + 96 * 12, y0 + 96 * 11
                got = mapel("path-tiles", os.path.join(DATA, name + ".bin"),
                            "--rect", "%g,%g,%g,%g" % (x0, y0, x1, y1))
                self.assertEqual(got["dims"], [12, 11])
                self.assertEqual(len(got["rows"]), 11)
                for r, row in enumerate(got["rows"]):
                    self.assertEqual(len(row), 12)
                    for c, bit in enumerate(row):
                        tile = box(x0 + 96 * c, y1 - 96 * (r + 1), x0 + 96 * (c + 1), y1 - 96 * r)
                        if shape.contains(tile):
                            self.assertEqual(bit, "0", (r, c))
                        elif shape.distance(tile) >= 96:
                            self.assertEqual(bit, "1", (r, c))

    def test_prop_of_each_plane(self):
        bridge = os.path.join(DATA, "Bridge.bin")
        self.assertEqual(mapel("path-prop", bridge, 0), {"prop": 4294967295, "layer": 4294967295})
        self.assertEqual(mapel("path-prop", bridge, 1), {"prop": 5, "layer": 0})
        # A plane the element does not have names no prop.
        self.assertEqual(mapel("path-prop", bridge, 2), {"prop": 4294967295, "layer": 4294967295})


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Path payloads written by Tools/content/pathmap.py, read back by vymapel, and checked against
independent references: point location against shapely, routes against an exact visibility-graph
shortest path (networkx)."""
import json
import math
import os
import random
import struct
import sys
import tempfile
import unittest

import networkx
from shapely.geometry import LineString, Point, Polygon
from shapely.ops import unary_union

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import ToolBatch  # noqa: E402
import pathmap  # noqa: E402

DATA = os.path.join(os.environ.get("VY_TEST_DATA", os.path.join(ROOT, "Tests", "Data")), "Path")
MAPEL = os.environ.get("VY_MAPEL_PATH", "vymapel")
FIXTURES = ["LRoom", "PillarRoom", "Bridge", "BlockedDeck", "OneWayPortal", "Corridor"]


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def spec_of(name):
    with open(os.path.join(DATA, name + ".json")) as f:
        return json.load(f)


def payload(name):
    return os.path.join(DATA, name + ".bin")


def mapel(*args, stdin=None, code=0):
    run = ToolBatch.shared(MAPEL).run(*args, input=stdin or "")
    if run.returncode != code:
        raise AssertionError("vymapel %s: exit %d, %s" % (args, run.returncode, run.stderr))
    return json.loads(run.stdout) if code == 0 else run


def region(spec, plane):
    shapes = []
    for p in spec["maps"][plane].get("polygons", []):
        ring = lambda pts: [(f32(x), f32(y)) for x, y in pts]
        shapes.append(Polygon(ring(p["outer"]), [ring(h) for h in p.get("holes", [])]))
    return unary_union(shapes)


class PayloadTest(unittest.TestCase):
    def test_fixtures_are_current_and_dump_as_written(self):
        for name in FIXTURES:
            with self.subTest(name):
                model = pathmap.build(spec_of(name))
                with open(payload(name), "rb") as f:
                    self.assertEqual(f.read(), pathmap.bloated(model), "rerun pathmap.py --bloat")
                self.assertEqual(mapel("path-dump", payload(name)), pathmap.dump(model))
        with open(os.path.join(DATA, "Bridge.strip.bin"), "rb") as f:
            self.assertEqual(f.read(), pathmap.stripped(pathmap.build(spec_of("Bridge"))))

    def test_checksum_mismatch_is_out_of_sync(self):
        spec = spec_of("LRoom")
        spec["checksum"] = 12345
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "p.bin")
            with open(path, "wb") as f:
                f.write(pathmap.bloated(pathmap.build(spec)))
            self.assertEqual(mapel("path-dump", path)["outOfSync"], 1)

    def test_prop_layers(self):
        spec = spec_of("Bridge")
        square = lambda x: [[x, 0], [x + 5, 0.5], [x + 5, 5], [x, 5.5]]
        for i, prop in enumerate([5, 6, 5]):
            spec["maps"].append({"prop": prop, "polygons": [{"outer": square(200 + 10 * i)}]})
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "p.bin")
            model = pathmap.build(spec)
            with open(path, "wb") as f:
                f.write(pathmap.bloated(model))
            dumped = mapel("path-dump", path)
        self.assertEqual(dumped, pathmap.dump(model))
        # Consecutive maps of one prop count its layers; a prop seen again starts at 0.
        self.assertEqual([(m["propIndex"], m["propLayer"]) for m in dumped["maps"]],
                         [(0xFFFFFFFF, 0xFFFFFFFF), (5, 0), (5, 1), (6, 0), (5, 0)])

    def test_tool_usage_and_refusals(self):
        lroom = payload("LRoom")
        for args in [[], ["path-dump"], ["path-fly", lroom], ["path-locate", lroom, "x", 1, 0],
                     ["path-route", lroom, 1, 2, 0, 3, 4], ["path-dump", lroom, "--what"],
                     ["path-point", lroom, 1, 2, 0, "--rect", "1,2"]]:
            mapel(*args, code=2)
        mapel("path-dump", os.path.join(DATA, "Bridge.strip.bin"), code=1)
        mapel("path-dump", os.path.join(DATA, "missing.bin"), code=1)
        self.assertEqual(mapel("path-point", lroom, 20, 20, 0), {"contains": True, "valid": True})
        self.assertEqual(mapel("path-point", lroom, 101, 20, 0), {"contains": True, "valid": False})
        # The obstacle at (70, 20) counts only inside the map rectangle.
        self.assertFalse(mapel("path-point", lroom, 70, 20, 0)["valid"])
        self.assertTrue(mapel("path-point", lroom, 70, 20, 0, "--rect", "71,0,200,200")["valid"])
        walk = mapel("path-advance", lroom, 20, 20, 0, 1, 0, 1000)
        self.assertEqual(walk["count"], 1)
        self.assertAlmostEqual(walk["points"][0][0], 100, delta=0.01)


class LocateTest(unittest.TestCase):
    def test_against_shapely(self):
        rng = random.Random(87)
        for name in ["LRoom", "PillarRoom", "Bridge"]:
            spec = spec_of(name)
            for plane in range(len(spec["maps"])):
                with self.subTest(name=name, plane=plane):
                    self.check_plane(rng, name, spec, plane)

    def check_plane(self, rng, name, spec, plane):
        area = region(spec, plane)
        x0, y0, x1, y1 = area.bounds
        points = []
        while len(points) < 10000:
            p = (f32(rng.uniform(x0 - 60, x1 + 60)), f32(rng.uniform(y0 - 60, y1 + 60)))
            if area.boundary.distance(Point(p)) >= 0.02:
                points.append(p)
        lines = "".join("%r %r %d\n" % (x, y, plane) for x, y in points)
        answers = mapel("path-locate", payload(name), "-", stdin=lines)
        traps = mapel("path-dump", payload(name))["maps"][plane]["trapezoids"]
        shapes = [Polygon([(t["xLeftTop"], t["yTop"]), (t["xRightTop"], t["yTop"]),
                           (t["xRightBottom"], t["yBottom"]), (t["xLeftBottom"], t["yBottom"])])
                  for t in traps]
        self.assertEqual(len(answers), len(points))
        buffered = 0
        for (x, y), a in zip(points, answers):
            pt = Point(x, y)
            inside = area.contains(pt)
            self.assertEqual(a["exact"] is not None, inside, (x, y))
            d = area.distance(pt)
            if not inside and 1 <= d <= 49:
                buffered += 1
                self.assertIsNotNone(a["buffer"], (x, y))
                # The trapezoid found lies at the region's distance (its own, exactly measured).
                self.assertAlmostEqual(shapes[a["buffer"]].distance(pt), d, delta=0.01 * d)
        self.assertGreater(buffered, 100)


class RouteTest(unittest.TestCase):
    def test_against_visibility_graph(self):
        rng = random.Random(88)
        worst = 1.0
        for name in ["LRoom", "PillarRoom"]:
            spec = spec_of(name)
            area = region(spec, 0)
            wide = area.buffer(1e-4)
            loose = area.buffer(0.05)
            corners = [c for ring in [area.exterior] + list(area.interiors) for c in ring.coords[:-1]]
            graph = networkx.Graph()
            for i, a in enumerate(corners):
                for b in corners[i + 1:]:
                    if wide.covers(LineString([a, b])):
                        graph.add_edge(a, b, weight=math.dist(a, b))
            x0, y0, x1, y1 = area.bounds
            routes = 0
            while routes < 40:
                s = (f32(rng.uniform(x0, x1)), f32(rng.uniform(y0, y1)))
                g = (f32(rng.uniform(x0, x1)), f32(rng.uniform(y0, y1)))
                if any(area.boundary.distance(Point(p)) < 0.5 or not area.contains(Point(p))
                       for p in (s, g)):
                    continue
                routes += 1
                vis = graph.copy()
                for p in (s, g):
                    for c in corners + [s, g]:
                        if c != p and wide.covers(LineString([p, c])):
                            vis.add_edge(p, c, weight=math.dist(p, c))
                exact = networkx.shortest_path_length(vis, s, g, weight="weight")
                got = mapel("path-route", payload(name), s[0], s[1], 0, g[0], g[1], 0)
                pts = [s] + [tuple(p[:2]) for p in got["points"]]
                self.assertGreater(got["count"], 0)
                self.assertAlmostEqual(pts[-1][0], g[0], delta=1e-3)
                self.assertAlmostEqual(pts[-1][1], g[1], delta=1e-3)
                length = sum(math.dist(a, b) for a, b in zip(pts, pts[1:]))
                self.assertGreaterEqual(length, exact - 0.05, (name, s, g))
                for a, b in zip(pts, pts[1:]):
                    if a != b:
                        self.assertTrue(loose.covers(LineString([a, b])), (name, s, g, a, b))
                worst = max(worst, length / exact if exact > 0 else 1)
        print("worst route length over exact: %.4f" % worst)
        self.assertLessEqual(worst, 2.0)

    def test_portal_crossings_carry_the_new_plane(self):
        got = mapel("path-route", payload("Bridge"), 20, 50, 0, 80, 50, 0)
        planes_at = {round(p[0]): p[2] for p in got["points"]}
        self.assertEqual(planes_at.get(40), 1)
        self.assertEqual(planes_at.get(60), 0)
        self.assertEqual(got["points"][-1], [80.0, 50.0, 0])


if __name__ == "__main__":
    unittest.main()

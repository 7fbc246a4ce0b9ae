#!/usr/bin/python3
"""The local path build through vymapel against independent references: cut parameters against
exact rationals (fractions), and built maps against the band sweep of Tools/content/pathmap.py,
shapely's areas and point containment."""
import json
import math
import os
import random
import struct
import sys
import tempfile
import unittest
from fractions import Fraction

from shapely.geometry import Point, Polygon

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import ToolBatch  # noqa: E402
import pathmap  # noqa: E402

MAPEL = os.environ.get("VY_MAPEL_PATH", "vymapel")
DATA = os.path.join(os.environ.get("VY_TEST_DATA", os.path.join(ROOT, "Tests", "Data")), "Path")
# The checksums of the committed build inputs: the server compares the same value, so it must not
# change with the configuration or the machine.
CHECKSUMS = {"BuildPillarRoom": 3479323936, "BuildTerrain": 188930765}


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def mapel(*args, stdin=None, code=0):
    run = ToolBatch.shared(MAPEL).run(*args, input=stdin or "")
    if run.returncode != code:
        raise AssertionError("vymapel %s: exit %d, %s" % (args, run.returncode, run.stderr))
    return run


def cross(ax, ay, bx, by):
    return ax * by - ay * bx


def expected_cuts(segments):
    """Cuts of each segment against the earlier ones, exactly, for segments that never overlap
    collinearly: an interior crossing is new unless it is an earlier endpoint; an end that
    touches an earlier segment's endpoint is existing."""
    out = []
    for i, (x0, y0, x1, y1) in enumerate(segments):
        if (y1, x1) > (y0, x0):
            x0, y0, x1, y1 = x1, y1, x0, y0
        vx, vy = x1 - x0, y1 - y0
        cuts = {Fraction(0): 1, Fraction(1): 1}
        for (a0, b0, a1, b1) in segments[:i]:
            if (b1, a1) > (b0, a0):
                a0, b0, a1, b1 = a1, b1, a0, b0
            wx, wy = a1 - a0, b1 - b0
            d = cross(vx, vy, wx, wy)
            if d == 0:
                continue
            t = Fraction(wx * (y0 - b0) - wy * (x0 - a0), d)
            w = Fraction(vx * (y0 - b0) - vy * (x0 - a0), d)
            if t in (0, 1):
                if w in (0, 1):
                    cuts[t] = 0
            elif 0 < t < 1:
                if w in (0, 1):
                    cuts[t] = 0
                elif 0 < w < 1:
                    cuts[t] = cuts.get(t, 1) & 1
        out.append([[float(t), cuts[t]] for t in sorted(cuts)])
    return out


def general_segments(rng, count, span):
    """Integer segments, |v| < 2^20, with shared endpoints, crossings through endpoints and T
    junctions but no collinear overlaps."""
    segs = []

    def collinear_overlap(s):
        x0, y0, x1, y1 = s
        for (a0, b0, a1, b1) in segs:
            if cross(x1 - x0, y1 - y0, a1 - a0, b1 - b0) == 0 and \
               cross(x1 - x0, y1 - y0, a0 - x0, b0 - y0) == 0:
                return True
        return False

    while len(segs) < count:
        kind = rng.random()
        x0, y0 = rng.randint(-span, span), rng.randint(-span, span)
        x1, y1 = rng.randint(-span, span), rng.randint(-span, span)
        if segs and kind < 0.25:  # start on an earlier endpoint
            e = rng.choice(segs)
            x0, y0 = (e[0], e[1]) if rng.random() < 0.5 else (e[2], e[3])
        elif segs and kind < 0.35:  # through an earlier endpoint
            e = rng.choice(segs)
            dx, dy = rng.randint(-9, 9), rng.randint(-9, 9)
            k, m = rng.randint(1, 20), rng.randint(1, 20)
            x0, y0, x1, y1 = e[0] - k * dx, e[1] - k * dy, e[0] + m * dx, e[1] + m * dy
        elif segs and kind < 0.45:  # T junction on an earlier segment
            e = rng.choice(segs)
            k = rng.randint(1, 3)
            if (e[2] - e[0]) % 4 == 0 and (e[3] - e[1]) % 4 == 0:
                x0, y0 = e[0] + k * (e[2] - e[0]) // 4, e[1] + k * (e[3] - e[1]) // 4
        s = (x0, y0, x1, y1)
        if (x0, y0) == (x1, y1) or collinear_overlap(s):
            continue
        segs.append(s)
    return segs


class CutTest(unittest.TestCase):
    def test_against_fractions(self):
        rng = random.Random(90)
        with tempfile.TemporaryDirectory() as tmp:
            for trial, (count, span) in enumerate([(40, 20), (60, 1000), (30, (1 << 19) - 1)]):
                segs = general_segments(rng, count, span)
                path = os.path.join(tmp, "s%d.json" % trial)
                with open(path, "w") as f:
                    json.dump({"segments": segs}, f)
                got = json.loads(mapel("path-cuts", path).stdout)["cuts"]
                want = expected_cuts(segs)
                for i, (g, w) in enumerate(zip(got, want)):
                    self.assertEqual(g, w, "trial %d segment %d %r" % (trial, i, segs[i]))


def star(rng, cx, cy, r0, r1, n):
    pts = []
    for k in range(n):
        a = 2 * math.pi * (k + rng.uniform(0.1, 0.9)) / n
        r = rng.uniform(r0, r1)
        pts.append((f32(round(cx + r * math.cos(a), 2)), f32(round(cy + r * math.sin(a), 2))))
    return pts


def general_rooms(rng):
    """Star-shaped rooms, some with a star-shaped pillar, every vertex height apart."""
    while True:
        polys = []
        for k in range(rng.randint(1, 3)):
            cx = 400 * k
            outer = star(rng, cx, 0, 120, 180, rng.randint(5, 12))
            holes = [star(rng, cx, 0, 20, 60, rng.randint(3, 7))] if rng.random() < 0.7 else []
            polys.append((outer, holes))
        ys = sorted(y for o, hs in polys for ring in [o] + hs for _, y in ring)
        if all(b - a >= 0.05 for a, b in zip(ys, ys[1:])):
            return polys


class SweepTest(unittest.TestCase):
    def test_against_sweep_and_shapely(self):
        rng = random.Random(1090)
        with tempfile.TemporaryDirectory() as tmp:
            for trial in range(12):
                with self.subTest(trial=trial):
                    self.check(rng, tmp, general_rooms(rng))

    def check(self, rng, tmp, polys):
        shapes = [Polygon(o, hs) for o, hs in polys]
        segments, points = [], []
        for o, hs in polys:
            for ring in [o] + hs:
                for i in range(len(ring)):
                    (ax, ay), (bx, by) = ring[i], ring[(i + 1) % len(ring)]
                    segments.append([ax, ay, bx, by])
        rng.shuffle(segments)
        for s in shapes:
            p = s.representative_point()
            points.append([p.x, p.y, 0, 0, 1, 0, 0])
        spec = {"rect": [-500, -500, 1500, 500], "segments": segments, "points": points}
        src = os.path.join(tmp, "in.json")
        out = os.path.join(tmp, "out.bin")
        with open(src, "w") as f:
            json.dump(spec, f)
        mapel("path-build", src, "-o", out)
        got = json.loads(mapel("path-dump", out).stdout)["maps"][0]["trapezoids"]

        model = pathmap.build({"sequence": 1, "seeds": [], "rect": spec["rect"],
                               "maps": [{"polygons": [{"outer": o, "holes": hs} for o, hs in polys]}],
                               "circles": [], "checksum": 0})
        want = model["maps"][0]["traps"] if "maps" in model else None
        self.assertIsNotNone(want)

        def key(t):
            return (round(t["yBottom"], 2), round(t["xLeftBottom"], 2), round(t["yTop"], 2))
        got_sorted = sorted(range(len(got)), key=lambda i: key(got[i]))
        want_sorted = sorted(range(len(want)), key=lambda i: key(want[i]))
        self.assertEqual(len(got), len(want))
        rank_got = {i: r for r, i in enumerate(got_sorted)}
        rank_want = {i: r for r, i in enumerate(want_sorted)}
        for gi, wi in zip(got_sorted, want_sorted):
            g, w = got[gi], want[wi]
            for f in ["yTop", "yBottom", "xLeftTop", "xRightTop", "xLeftBottom", "xRightBottom"]:
                self.assertAlmostEqual(g[f], w[f], delta=1e-3, msg=f)
            self.assertEqual(sorted(rank_got[n] for n in g["above"]),
                             sorted(rank_want[n] for n in w["above"]))
            self.assertEqual(sorted(rank_got[n] for n in g["below"]),
                             sorted(rank_want[n] for n in w["below"]))

        area = sum(0.5 * ((t["xRightTop"] - t["xLeftTop"]) + (t["xRightBottom"] - t["xLeftBottom"]))
                   * (t["yTop"] - t["yBottom"]) for t in got)
        self.assertAlmostEqual(area, sum(s.area for s in shapes), delta=0.05)

        samples = []
        while len(samples) < 400:
            p = (f32(rng.uniform(-200, 1000)), f32(rng.uniform(-200, 200)))
            if all(s.boundary.distance(Point(p)) >= 0.02 for s in shapes):
                samples.append(p)
        lines = "".join("%r %r 0\n" % p for p in samples)
        answers = json.loads(mapel("path-locate", out, "-", stdin=lines).stdout)
        for p, a in zip(samples, answers):
            inside = any(s.contains(Point(p)) for s in shapes)
            self.assertEqual(a["exact"] is not None, inside, p)


class ChecksumTest(unittest.TestCase):
    def test_committed_inputs(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, value in CHECKSUMS.items():
                with self.subTest(name):
                    src = os.path.join(DATA, name + ".json")
                    self.assertEqual(int(mapel("path-checksum", src).stdout), value)
                    with open(src) as f:
                        spec = json.load(f)
                    # The stored value matches; a moved seed no longer does, and the payload
                    # then loads out of sync.
                    for stored, seed_dx, mismatch in [(value, 0, 0), (value, 8, 1)]:
                        spec["stored_checksum"] = stored
                        spec["seeds"] = [[x + seed_dx, y] for x, y in spec["seeds"]]
                        path = os.path.join(tmp, "in.json")
                        with open(path, "w") as f:
                            json.dump(spec, f)
                        out = os.path.join(tmp, "out.bin")
                        got = json.loads(mapel("path-build", path, "-o", out).stdout)
                        self.assertEqual(got["mismatch"], mismatch)
                        self.assertEqual(json.loads(mapel("path-dump", out).stdout)["outOfSync"],
                                         mismatch)

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "in.json")
            for body in ['{"points": [[1, 2]]}', '[1]', '{"rect": [1, 2]}',
                         '{"segments": [[0, 0, 1, 1]], "seeds": [[200000, 0]]}']:
                with open(path, "w") as f:
                    f.write(body)
                mapel("path-build", path, "-o", os.path.join(tmp, "o.bin"), code=1)
            mapel("path-build", path, code=2)


if __name__ == "__main__":
    unittest.main()

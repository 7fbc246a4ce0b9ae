#!/usr/bin/python3
"""The terrain outline tracing (vymapel trace) against an independent flood: a triangle-grid search
written here from the tracing's own rules, with exact slopes, whose visited triangles shapely
unites. The traced loops must outline that union exactly; the simplified loops must stay near
them and never cut through a forced tile; the final order must be the fixed-seed shuffle of the
generator's own step (which is not the textbook minimal-standard one: it adds 2^31, not 2^31 - 1,
when its intermediate goes negative, so the sequences part after a few dozen draws)."""
import json
import math
import os
import random
import sys
import tempfile
import unittest

from shapely.geometry import LineString, Polygon, box
from shapely.ops import unary_union

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "Tools"))
import ToolBatch  # noqa: E402

MAPEL = os.environ.get("VY_MAPEL_PATH", "vymapel")
TILE = 96.0
# walkable up to, steep up to, similar-slope tolerance
LIMITS = {0: (0.5235988, 0.6108653, 0.2617994), 2: (0.6981317, 0.7853982, 0.1745329)}
BLOCKED, STEEP, VISITED, FORCED, NEAR = 1, 2, 4, 0x10, 0x20
MARGIN = 0.02  # radians kept clear of every limit, so the tracer's fast square root cannot tip it


def lcg_next(state):
    t = (state * 48271 - (state // 44488) * 0x7FFFFFFF) & 0xFFFFFFFF
    if t > 0x7FFFFFFF:
        t = (t + 0x80000000) & 0xFFFFFFFF
    return t or 123459876


def shuffled(items):
    items = list(items)
    n, state = len(items), 123459876
    for i in range(n - 1, -1, -1):
        state = lcg_next(state)
        j = state % n
        items[i], items[j] = items[j], items[i]
    return items


def minstd(count, state=123459876):
    out = []
    for _ in range(count):
        state = state * 48271 % 0x7FFFFFFF
        out.append(state)
    return out


class Flood:
    """The tracing's grid, classification, marking and flood, seed by seed."""

    def __init__(self, grid):
        self.w, self.h = grid["w"], grid["h"]
        self.W, self.H = self.w + 2, self.h + 2
        self.left = grid["corner"][0] - TILE
        self.top = grid["corner"][1] + TILE
        flags = grid.get("flags", 0)
        self.limits = LIMITS[0 if (flags >> 24) <= 1 else 2]
        self.bit0 = flags & 1
        self.samples = grid["samples"]
        self.tri = {}
        for r in range(self.H):
            for c in range(self.W):
                for k in (0, 1):
                    self.tri[c, r, k] = [0.0, 0]
        self.classify()
        for x0, y0, x1, y1 in grid.get("forced", []):
            for c, r in self.crossed(x0, y0, x1, y1):
                self.mark(c, r)
        for x, y in grid.get("seeds", []):
            c = min(int(min(max((x - self.left) / TILE, 0), self.W - 1)), self.W - 1)
            r = min(int(min(max((self.top - y) / TILE, 0), self.H - 1)), self.H - 1)
            self.mark(c, r)
        for r in range(self.H):
            for c in range(self.W):
                if r in (0, self.H - 1) or c in (0, self.W - 1):
                    for k in (0, 1):
                        self.tri[c, r, k] = [math.pi / 2, BLOCKED]
        self.visited_per_seed = []
        for x, y in grid.get("seeds", []):
            self.flood(x, y)
            self.visited_per_seed.append({t for t, v in self.tri.items() if v[1] & VISITED})

    def sample(self, c, r):
        return self.samples[r * self.w + c]

    def classify_one(self, q0, q1, q2):
        ax, ay, az = (q0[i] - q1[i] for i in range(3))
        bx, by, bz = (q2[i] - q1[i] for i in range(3))
        n = (ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx)
        slope = math.acos(max(-1.0, min(1.0, n[2] / math.sqrt(sum(v * v for v in n)))))
        walk, steep, _ = self.limits
        if self.bit0 and q0[2] >= 0:
            cls = 0
        elif (q0[2] > 40 and q1[2] > 40 and q2[2] > 40) or slope > steep:
            cls = BLOCKED
        elif slope > walk:
            cls = STEEP
        else:
            cls = 0
        return [slope, cls]

    def classify(self):
        for r in range(1, self.H - 2):
            for c in range(1, self.W - 2):
                a, b = self.sample(c - 1, r - 1), self.sample(c, r - 1)
                d, e = self.sample(c - 1, r), self.sample(c, r)
                p0, p1, p2, p3 = (0, 0, a), (TILE, 0, b), (0, -TILE, d), (TILE, -TILE, e)
                self.tri[c, r, 0] = self.classify_one(p0, p1, p2)
                self.tri[c, r, 1] = self.classify_one(p1, p3, p2)
            for k in (0, 1):
                self.tri[self.W - 2, r, k] = list(self.tri[self.W - 3, r, k])
        for c in range(1, self.W - 1):
            for k in (0, 1):
                self.tri[c, self.H - 2, k] = list(self.tri[c, self.H - 3, k])

    def cell_box(self, c, r):
        x0, y1 = self.left + c * TILE, self.top - r * TILE
        return box(x0, y1 - TILE, x0 + TILE, y1)

    def crossed(self, x0, y0, x1, y1):
        """Tiles whose inside the line passes through (fixtures keep lines off tile corners)."""
        grid = box(self.left, self.top - self.H * TILE, self.left + self.W * TILE, self.top)
        if (x0, y0) == (x1, y1):
            c, r = math.floor((x0 - self.left) / TILE), math.floor((self.top - y0) / TILE)
            return [(c, r)] if 0 <= c < self.W and 0 <= r < self.H else []
        line = LineString([(x0, y0), (x1, y1)]).intersection(grid)
        if line.is_empty:
            return []
        bx0, by0, bx1, by1 = line.bounds
        out = []
        for r in range(max(int((self.top - by1) // TILE) - 1, 0), min(int((self.top - by0) // TILE) + 2, self.H)):
            for c in range(max(int((bx0 - self.left) // TILE) - 1, 0), min(int((bx1 - self.left) // TILE) + 2, self.W)):
                if line.intersection(self.cell_box(c, r)).length > 1e-3:
                    out.append((c, r))
        return out

    def mark(self, c, r):
        for rr in range(max(r - 2, 0), min(r + 2, self.H - 1) + 1):
            for cc in range(max(c - 2, 0), min(c + 2, self.W - 1) + 1):
                for k in (0, 1):
                    self.tri[cc, rr, k][1] |= NEAR
        for k in (0, 1):
            self.tri[c, r, k][1] = FORCED | NEAR

    def neighbours(self, t):
        c, r, k = t
        if k == 0:
            return [(c - 1, r, 1), (c, r, 1), (c, r - 1, 1)]
        return [(c, r, 0), (c + 1, r, 0), (c, r + 1, 0)]

    def flood(self, x, y):
        fx, fy = (x - self.left) / TILE, (self.top - y) / TILE
        if not (0 <= fx < self.W and 0 <= fy < self.H):
            return
        c, r = math.floor(fx), math.floor(fy)
        seed = (c, r, 1 if (fx - c) + (fy - r) > 1 else 0)
        if self.tri[seed][1] & BLOCKED:
            return
        similar = self.limits[2]
        work = [seed]
        while work:
            t = work.pop()
            cur = self.tri[t]
            if cur[1] & VISITED:
                continue
            cur[1] |= VISITED
            for n in self.neighbours(t):
                nxt = self.tri[n]
                if nxt[1] & (BLOCKED | VISITED):
                    continue
                if nxt[1] & STEEP and not abs(nxt[0] - cur[0]) < similar:
                    continue
                work.append(n)

    def corners(self, t):
        c, r, k = t
        if k == 0:
            return [(c, r), (c + 1, r), (c, r + 1)]
        return [(c + 1, r), (c + 1, r + 1), (c, r + 1)]

    def world(self, g):
        return (self.left + g[0] * TILE, self.top - g[1] * TILE)

    def union(self, visited):
        return unary_union([Polygon([self.world(g) for g in self.corners(t)]) for t in visited])

    def slopes_clear(self):
        """True when no slope and no steep-neighbour difference lies near a limit."""
        walk, steep, similar = self.limits
        for t, (s, f) in self.tri.items():
            if f & BLOCKED and s == math.pi / 2:
                continue
            if abs(s - walk) < MARGIN or abs(s - steep) < MARGIN:
                return False
            for n in self.neighbours(t):
                if n in self.tri and self.tri[n][1] & STEEP and abs(abs(self.tri[n][0] - s) - similar) < MARGIN:
                    return False
        return True


def loops_of(vertices):
    return [[(v[0], v[1]) for v in loop] for loop in vertices]


def region(loops):
    """The area the loops enclose, holes included (each loop toggles what it surrounds)."""
    out = Polygon()
    for loop in loops:
        out = out.symmetric_difference(Polygon(loop).buffer(0))
    return out


def trace(grid):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(grid, f)
        name = f.name
    try:
        run = ToolBatch.shared(MAPEL).run("trace", name, "--debug")
    finally:
        os.unlink(name)
    if run.returncode != 0:
        raise AssertionError("vymapel trace failed: " + run.stderr)
    return json.loads(run.stdout)


def terrain(rng, w, h, degrees, walls):
    """Ramps along x, the slope of each step drawn from `degrees` (whose slopes and differences
    keep clear of the limits), plus raised blocks (walls) at random."""
    cols = [0.0]
    for _ in range(w - 1):
        cols.append(cols[-1] + rng.choice([-1, 1]) * TILE * math.tan(math.radians(rng.choice(degrees))))
    base = rng.uniform(min(cols), max(cols)) + 0.5
    samples = [cols[c] - base for r in range(h) for c in range(w)]
    for _ in range(walls):
        c0, r0 = rng.randrange(w), rng.randrange(h)
        for r in range(r0, min(r0 + rng.randrange(1, 4), h)):
            for c in range(c0, min(c0 + rng.randrange(1, 4), w)):
                samples[r * w + c] = 2000.0
    return samples


class TraceOracle(unittest.TestCase):
    _grids = None

    def grids(self):
        """Fixed-seed terrains whose slopes keep clear of the limits, with their traces."""
        if TraceOracle._grids is None:
            TraceOracle._grids = [(g, f, trace(g)) for g, f in self.make_grids()]
        return TraceOracle._grids

    def make_grids(self):
        rng = random.Random(89)
        out = []
        palettes = {0: [0, 5, 12, 20, 27, 31, 33.5, 50], 2: [0, 10, 20, 30, 37, 41.5, 43, 60]}
        for i in range(24):
            flags = [0, 2 << 24, 1, (1 << 24) | 1][i % 4]
            palette = palettes[0 if (flags >> 24) <= 1 else 2]
            for _ in range(20):
                w, h = rng.randrange(8, 22), rng.randrange(8, 22)
                corner = [rng.randrange(-20, 20) * TILE + 0.0, rng.randrange(-20, 20) * TILE + 0.0]
                grid = {"w": w, "h": h, "corner": corner, "flags": flags,
                        "samples": terrain(rng, w, h, palette, rng.randrange(0, 5))}
                right, bottom = corner[0] + (w - 1) * TILE, corner[1] - (h - 1) * TILE
                seeds = [[rng.uniform(corner[0], right), rng.uniform(bottom, corner[1])]
                         for _ in range(rng.randrange(1, 4))]
                if i % 6 == 5:
                    seeds.insert(1, [corner[0] - 50.0, corner[1] - 10.0])  # in the border ring
                if i % 6 == 4:
                    seeds.append([corner[0] - 5000.0, corner[1]])  # off the grid
                grid["seeds"] = seeds
                forced = []
                for _ in range(rng.randrange(0, 3)):
                    forced.append([rng.uniform(corner[0], right) + 0.37, rng.uniform(bottom, corner[1]) + 0.29,
                                   rng.uniform(corner[0], right) + 0.41, rng.uniform(bottom, corner[1]) + 0.23])
                grid["forced"] = forced
                flood = Flood(grid)
                if flood.slopes_clear():
                    out.append((grid, flood))
                    break
        self.assertGreaterEqual(len(out), 20)
        return out

    def test_traced_loops_outline_the_flood(self):
        for n, (grid, flood, result) in enumerate(self.grids()):
            self.assertEqual(len(result["seeds"]), len(grid["seeds"]))
            for s, visited in enumerate(flood.visited_per_seed):
                raw = loops_of(result["seeds"][s]["raw"])
                want = flood.union(visited)
                got = region(raw)
                self.assertAlmostEqual(got.area, want.area, delta=1.0, msg="grid %d seed %d" % (n, s))
                self.assertLess(got.symmetric_difference(want).area, 1.0)
                # Each vertex carries the flags of the flooded triangle along the edge ending there.
                for loop in result["seeds"][s]["raw"]:
                    for i, v in enumerate(loop):
                        p, q = (loop[0], loop[1]) if i == 0 else (loop[i - 1], v)
                        gp = (round((p[0] - flood.left) / TILE), round((flood.top - p[1]) / TILE))
                        gq = (round((q[0] - flood.left) / TILE), round((flood.top - q[1]) / TILE))
                        tris = [t for t in visited if gp in flood.corners(t) and gq in flood.corners(t)]
                        self.assertEqual(len(tris), 1)
                        self.assertEqual(v[2], flood.tri[tris[0]][1] & ~VISITED | VISITED)

    def test_simplified_loops_stay_near_and_off_forced_tiles(self):
        checked_forced = 0
        for n, (grid, flood, result) in enumerate(self.grids()):
            forced = [flood.cell_box(c, r).buffer(-0.5) for (c, r, k), (_, f) in flood.tri.items()
                      if k == 0 and f & FORCED]
            for s in range(len(grid["seeds"])):
                raw = region(loops_of(result["seeds"][s]["raw"]))
                simple_loops = loops_of(result["seeds"][s]["simplified"])
                for loop in simple_loops:
                    self.assertGreaterEqual(len(loop), 4)
                    self.assertEqual(loop[0], loop[-1])
                    for a, b in zip(loop, loop[1:]):
                        self.assertNotEqual(a, b)
                        chord = LineString([a, b])
                        for cell in forced:
                            checked_forced += 1
                            self.assertLess(chord.intersection(cell).length, 1e-3,
                                            "grid %d seed %d: %s crosses a forced tile" % (n, s, (a, b)))
                # A chord passes at most 136 units from the vertices it drops; corner rounding
                # moves a vertex by less than a tile more.
                simple = region(simple_loops)
                stray = raw.symmetric_difference(simple).difference(raw.boundary.buffer(136 + TILE))
                self.assertLess(stray.area, 1.0, "grid %d seed %d" % (n, s))
        self.assertGreater(checked_forced, 0)

    def test_segments_are_the_shuffled_loop_sides(self):
        self.assertEqual(lcg_next(123459876), 264553971)
        # Where the generator's step leaves the textbook sequence.
        state, plain = 123459876, minstd(200)
        for i in range(200):
            state = lcg_next(state)
            if state != plain[i]:
                break
        self.assertLess(i, 199)
        for grid, _, result in self.grids():
            sides = []
            for seed in result["seeds"]:
                for loop in seed["simplified"]:
                    for p, q in zip(loop, loop[1:]):
                        first = p[1] > q[1] or (p[1] == q[1] and p[0] > q[0])
                        s, e = (p, q) if first else (q, p)
                        sides.append([s[0], s[1], e[0], e[1]])
            self.assertEqual(result["segments"], shuffled(sides))


class TraceInput(unittest.TestCase):
    def run_raw(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            f.write(text)
            name = f.name
        try:
            return ToolBatch.shared(MAPEL).run("trace", name)
        finally:
            os.unlink(name)

    def test_small_grids_trace_nothing(self):
        for w, h in [(1, 5), (5, 1), (0, 0), (1, 1)]:
            grid = {"w": w, "h": h, "samples": [0] * (w * h), "corner": [0, 0], "seeds": [[10, -10]]}
            run = self.run_raw(json.dumps(grid))
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(json.loads(run.stdout), {"segments": []})

    def test_refused_input(self):
        good = {"w": 2, "h": 2, "samples": [0, 0, 0, 0], "corner": [0, 0], "seeds": [[1, -1]]}
        cases = [
            ("{", "not JSON"),
            ("[1, 2]", "expected an object"),
            (json.dumps(dict(good, samples=[0, 0, 0])), "samples"),
            (json.dumps(dict(good, samples=[0, 0, 0, "x"])), "samples"),
            (json.dumps(dict(good, w=-1)), "whole numbers"),
            (json.dumps(dict(good, w=2.5)), "whole numbers"),
            (json.dumps(dict(good, w=9000, h=9000)), "whole numbers"),
            (json.dumps(dict(good, corner=[0])), "corner"),
            (json.dumps(dict(good, corner=[5e6, 0])), "corner"),
            (json.dumps(dict(good, seeds=[[1]])), "seeds"),
            (json.dumps(dict(good, forced=[[0, 0, 1]])), "forced"),
            (json.dumps(dict(good, flags=-1)), "flags"),
            (json.dumps(good).replace("[1, -1]", "[1e999, -1]"), "number out of range"),
            ("[" * 100 + "]" * 100, "nested"),
        ]
        for text, why in cases:
            run = self.run_raw(text)
            self.assertEqual(run.returncode, 1, text[:60])
            self.assertIn(why, run.stderr, text[:60])
            self.assertEqual(run.stdout, "")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Reference of the agent views' geometry and choices, written from their descriptions alone: the
sequence letter variants, the ray-cylinder and hover tests of picking, the distance fade, the turn
step and target cycling. `avref.py cases` writes the case file the C++ tests replay, one case a line of numbers."""
import math
import random
import sys

# Sequences whose letter variants fall back to VARIANT_FALLBACK, in table order.
VARIANT_SEQUENCES = [
    0x337C96C1, 0x34D2901F, 0x30213BC4, 0x3001DCFE, 0x3001EFF5, 0x3001CE8E, 0x3011E7B1, 0x365BD0E4,
    0x37136D6F, 0x372D0C35, 0x35A3BF31, 0x365BEA51, 0x371386DC, 0x372D25A2, 0x304ED229, 0x304FEF53,
    0x37316AC3, 0x305EA15B, 0x34249693, 0x30398267, 0x3160244C, 0x305009BE, 0x3176ABA3, 0x37306E37,
    0x30500FF1, 0x35621277, 0x30321B82, 0x3158BD67, 0x36557AF2, 0x3719E6E0, 0x36FF1A97, 0x304FEF10,
    0x33BBD495, 0x337428C9, 0x3712C1C2, 0x372C6088, 0x365BE353,
]
LETTERS = {"b": 1, "h": 7, "w": 20, "s": 17, "u": 19, "t": 18, "p": 14, "d": 3}
VARIANT_FALLBACK = 0x9F04883F


def variant_pairs():
    return [[(seq * 23 + LETTERS[c] + 0xE0000000) & 0xFFFFFFFF, VARIANT_FALLBACK]
            for seq in VARIANT_SEQUENCES for c in "bhwsutpd"]


def ray_cylinder(cyl, origin, direction, distance):
    """cyl = (cx, cy, radius, top, bottom), z down. Returns (hit, distance)."""
    cx, cy, r, top, bottom = cyl
    dx, dy = direction[0], direction[1]
    a = dx * dx + dy * dy
    if a == 0:
        return False, distance
    px, py = origin[0] - cx, origin[1] - cy
    b = 2 * (px * dx + py * dy)
    c = px * px + py * py - r * r
    disc = b * b - 4 * a * c
    if disc < 0:
        return False, distance
    root = math.sqrt(disc)
    t0, t1 = (-b - root) / (2 * a), (-b + root) / (2 * a)
    if t0 > distance and t1 > distance:
        return False, distance
    z0, z1 = origin[2] + t0 * direction[2], origin[2] + t1 * direction[2]
    if top >= z0 and top >= z1:
        return False, distance
    if bottom <= z0 and bottom <= z1:
        return False, distance
    return True, t0


def hits_ray(view, origin, direction, max_distance, tolerance):
    """view = (x, y, z, radius, height, opacity): the hover test."""
    x, y, z, radius, height, opacity = view
    if opacity == 0:
        return False
    dx, dy = direction[0], direction[1]
    s = -(dx * dx + dy * dy)
    if s == 0:
        return False
    wx, wy = origin[0] - x, origin[1] - y
    t = (dx * wx + dy * wy) / s
    if t > max_distance:
        return False
    margin = t * tolerance
    if margin + radius < abs(dx * wy - dy * wx) / abs(s):
        return False
    rz = origin[2] + t * direction[2]
    return z - height - margin <= rz <= z + margin


def fade(d, max_opacity, cinematic=False, translucent=False):
    if d > 5000:
        return 0
    target = 255 if cinematic and not translucent else max_opacity
    if d > 4750:
        target -= math.floor((d - 4750) * target / 250 + 0.5)
    return max(0, target)


def wrap(a):
    if a > math.pi:
        return a - 2 * math.pi
    if a < -math.pi:
        return a + 2 * math.pi
    return a


def turn(heading, target, elapsed):
    """One turn step towards the target direction: (heading, sign) with sign +1, -1 or 0."""
    tx, ty = target
    if tx == 0 and ty == 0:
        tx, ty = 1.0, 0.0
    if (tx, ty) == (math.cos(heading), math.sin(heading)):
        return heading, 0
    diff = wrap(math.atan2(ty, tx) - heading)
    if abs(diff) < 0.017453292:
        return math.atan2(ty, tx), 1 if diff > 0 else -1
    rate = diff * 20 / math.pi
    if abs(rate) < 5:
        rate = 5 if diff > 0 else -5
    step = elapsed * rate
    if abs(step) > abs(diff):
        step = diff
    return wrap(heading + step), 1 if diff > 0 else -1


class Cycle:
    """Target cycling over views {id: (x, y, priority)} around an origin and a facing angle."""

    def __init__(self, views, origin, facing):
        self.views, self.origin = views, origin
        self.facing = facing % (2 * math.pi)
        self.current, self.visited = None, []

    def score(self, vid):
        x, y, p = self.views[vid]
        dx, dy = x - self.origin[0], y - self.origin[1]
        angle = math.atan2(dy, dx) % (2 * math.pi)
        off = (self.facing - angle) % (2 * math.pi)
        if off > math.pi:
            off = 2 * math.pi - off
        s = off * 10 / math.pi + math.hypot(dx, dy) + p * 750
        return s if s <= 4500 else None

    def nearest(self):
        self.current, self.visited = None, []
        best = None
        for vid in sorted(self.views):
            s = self.score(vid)
            if s is not None and (best is None or s < best[0]):
                best = (s, vid)
        if best:
            self.visited.append(best[1])
            self.current = best[1]
        return self.current

    def step(self, forward):
        order = self.visited if forward else self.visited[::-1]
        if self.current in order:
            for vid in list(order[order.index(self.current) + 1:]):
                if self.score(vid) is not None:
                    self.current = vid
                    return vid
                self.visited.remove(vid)
        best = None
        for vid in sorted(self.views):
            if vid in self.visited:
                continue
            s = self.score(vid)
            if s is None:
                continue
            if best is None or (s <= best[0] if forward else s >= best[0]):
                best = (s, vid)
        if best:
            if forward:
                self.visited.append(best[1])
            else:
                self.visited.insert(0, best[1])
            self.current = best[1]
            return best[1]
        for vid in list(self.visited if forward else self.visited[::-1]):
            if self.score(vid) is not None:
                self.visited.remove(vid)
                if forward:
                    self.visited.append(vid)
                else:
                    self.visited.insert(0, vid)
                self.current = vid
                return vid
            self.visited.remove(vid)
        self.current = None
        return None


def f32(v):
    """Rounds to a value a float holds, so both sides start from the same numbers."""
    import struct
    return struct.unpack("f", struct.pack("f", v))[0]


def cases(seed=7):
    rng = random.Random(seed)
    out = {"variant_pairs": variant_pairs(), "ray_cylinder": [], "hover": [], "fade": [], "turn": [],
           "cycle": []}
    for _ in range(120):
        cyl = [f32(rng.uniform(-50, 50)), f32(rng.uniform(-50, 50)), f32(rng.uniform(5, 40)),
               f32(rng.uniform(-120, -60)), f32(rng.uniform(-10, 10))]
        origin = [f32(rng.uniform(-300, 300)), f32(rng.uniform(-300, 300)), f32(rng.uniform(-200, 50))]
        aim = [cyl[0] + rng.uniform(-60, 60) - origin[0], cyl[1] + rng.uniform(-60, 60) - origin[1],
               rng.uniform(-90, 10) - origin[2]]
        n = math.sqrt(sum(v * v for v in aim))
        direction = [f32(v / n) for v in aim]
        if rng.random() < 0.05:
            direction = [0.0, 0.0, 1.0]
        distance = f32(rng.uniform(50, 800))
        hit, d = ray_cylinder(cyl, origin, direction, distance)
        out["ray_cylinder"].append({"cyl": cyl, "origin": origin, "dir": direction, "dist": distance,
                                    "hit": hit, "out": d})
        view = [cyl[0], cyl[1], cyl[4], cyl[2], f32(cyl[4] - cyl[3]), 0 if rng.random() < 0.05 else 255]
        max_distance = f32(rng.uniform(50, 800))
        tol = rng.choice([0.025, 0.125])
        out["hover"].append({"view": view, "origin": origin, "dir": direction, "max": max_distance,
                             "tol": tol, "hit": hits_ray(view, origin, direction, max_distance, tol)})
    for d in [0, 4750, 4800, 4900, 4999, 5000, 5000.5, 6000] + [f32(rng.uniform(4700, 5010)) for _ in range(40)]:
        for mo in (255, 128, 0):
            out["fade"].append({"d": d, "max": mo, "opacity": fade(d, mo)})
    for _ in range(60):
        heading = f32(rng.uniform(-math.pi, math.pi))
        angle = rng.uniform(-math.pi, math.pi)
        target = [f32(math.cos(angle)), f32(math.sin(angle))]
        elapsed = f32(rng.choice([0.016, 0.033, 0.1, 0.5]))
        h, sign = turn(heading, target, elapsed)
        out["turn"].append({"heading": heading, "target": target, "elapsed": elapsed, "out": h, "sign": sign})
    for _ in range(30):
        views = {}
        for vid in range(2, 2 + rng.randint(3, 9)):
            views[vid] = (f32(rng.uniform(-3000, 3000)), f32(rng.uniform(-3000, 3000)),
                          rng.choice([0.0, 0.0, 0.5, 1.0]))
        origin = (0.0, 0.0)
        facing = f32(rng.uniform(-math.pi, math.pi))
        cycle = Cycle(views, origin, facing)
        steps = [rng.choice(["nearest", "next", "next", "previous"]) for _ in range(12)]
        answers = []
        for s in steps:
            answers.append(cycle.nearest() if s == "nearest" else cycle.step(s == "next"))
        out["cycle"].append({"views": [[vid, *views[vid]] for vid in sorted(views)], "facing": facing,
                             "steps": steps, "answers": [a or 0 for a in answers]})
    return out


def num(v):
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, int):
        return str(v)
    return "%.9g" % v


def lines(data):
    out = []
    for a, b in data["variant_pairs"]:
        out.append("variant %d %d" % (a, b))
    for c in data["ray_cylinder"]:
        out.append(" ".join(["ray"] + [num(v) for v in c["cyl"] + c["origin"] + c["dir"] + [c["dist"], c["hit"], c["out"]]]))
    for c in data["hover"]:
        out.append(" ".join(["hover"] + [num(v) for v in c["view"] + c["origin"] + c["dir"] + [c["max"], c["tol"], c["hit"]]]))
    for c in data["fade"]:
        out.append(" ".join(["fade"] + [num(v) for v in (c["d"], c["max"], c["opacity"])]))
    for c in data["turn"]:
        out.append(" ".join(["turn"] + [num(v) for v in [c["heading"]] + c["target"] + [c["elapsed"], c["out"], c["sign"]]]))
    for c in data["cycle"]:
        words = ["cycle", num(c["facing"]), str(len(c["views"]))]
        for v in c["views"]:
            words += [num(x) for x in v]
        words.append(str(len(c["steps"])))
        for step, answer in zip(c["steps"], c["answers"]):
            words += [step, str(answer)]
        out.append(" ".join(words))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) == 2 and argv[1] == "cases":
        sys.stdout.write(lines(cases()))
        return 0
    sys.stderr.write("usage: avref.py cases\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

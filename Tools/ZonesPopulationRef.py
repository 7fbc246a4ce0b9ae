#!/usr/bin/python3
"""Ground-cover population of a flat map, written from the population rules alone, as the
reference the zones' C++ population is compared with:

    ZonesPopulationRef.py OUT.txt

The map is 6,144 x 6,144 units from (0, 0), its ground flat at z = -100 with tile type 0 and no
light map; both zones cover all of it at altitude 0. Every chunk of levels 4 down to 1 is
populated (coarser levels first, so that clearance sees them) and each placement is written as
"name x y z scale", in single precision as the client computes it.
"""
import sys

import numpy as np

f32 = np.float32
MAP = 6144
GROUND = f32(-100)

SITES = [(0.6, 0.8), (0.8, 0.2), (0.4, 0.4), (0.0, 0.6), (0.2, 0.0)]

NOISE = [
    [0.0607, 0.5044, 0.0287, 0.6449, 0.9366, 0.6452, 0.6232, 0.2550, 0.4150, 0.0197, 0.2829, 0.0151, 0.8296, 0.4967, 0.9001, 0.3855],
    [0.8260, 0.8870, 0.5059, 0.0007, 0.9588, 0.4669, 0.3176, 0.8010, 0.1507, 0.7345, 0.3134, 0.9681, 0.4908, 0.9051, 0.4209, 0.2831],
    [0.8239, 0.2238, 0.6723, 0.5786, 0.1021, 0.4450, 0.9774, 0.4402, 0.0601, 0.0001, 0.8146, 0.7065, 0.2339, 0.0603, 0.6804, 0.0047],
    [0.0504, 0.7173, 0.3066, 0.2297, 0.9792, 0.3121, 0.9130, 0.7358, 0.7350, 0.0031, 0.4273, 0.8366, 0.6424, 0.9750, 0.7517, 0.9394],
    [0.4879, 0.6982, 0.5572, 0.3746, 0.9147, 0.0665, 0.0618, 0.2859, 0.6194, 0.7753, 0.0128, 0.7540, 0.8851, 0.6702, 0.0463, 0.1983],
    [0.2238, 0.2691, 0.7770, 0.0006, 0.2358, 0.3878, 0.5813, 0.1606, 0.3750, 0.1143, 0.8891, 0.9503, 0.8275, 0.7313, 0.2632, 0.0203],
    [0.4767, 0.0162, 0.1824, 0.6397, 0.6144, 0.7920, 0.5244, 0.1978, 0.2423, 0.7357, 0.9890, 0.3080, 0.8184, 0.1633, 0.6970, 0.7214],
    [0.1232, 0.6777, 0.9814, 0.0371, 0.8081, 0.5370, 0.9423, 0.4055, 0.8440, 0.8534, 0.0535, 0.1396, 0.3668, 0.9520, 0.1516, 0.5431],
    [0.7414, 0.1613, 0.3261, 0.4239, 0.9205, 0.6285, 0.9007, 0.6115, 0.3350, 0.7022, 0.8385, 0.0352, 0.6659, 0.4445, 0.8046, 0.5055],
    [0.7220, 0.8373, 0.2951, 0.1888, 0.4123, 0.0536, 0.5965, 0.0102, 0.1659, 0.7909, 0.9141, 0.7990, 0.5490, 0.5227, 0.2337, 0.6504],
    [0.0066, 0.7916, 0.1294, 0.9731, 0.0575, 0.0015, 0.3080, 0.3616, 0.6376, 0.6362, 0.6364, 0.5782, 0.9566, 0.6150, 0.7316, 0.5220],
    [0.7208, 0.3106, 0.4354, 0.5064, 0.9113, 0.8995, 0.0416, 0.9726, 0.2059, 0.1462, 0.1052, 0.7022, 0.7686, 0.7614, 0.0000, 0.3824],
    [0.9721, 0.0099, 0.3964, 0.0032, 0.4603, 0.7563, 0.7832, 0.3205, 0.6875, 0.6340, 0.7505, 0.4118, 0.4060, 0.5276, 0.5136, 0.0039],
    [0.9432, 0.4697, 0.0839, 0.5478, 0.7322, 0.0602, 0.1588, 0.0335, 0.7617, 0.7378, 0.5673, 0.5659, 0.6901, 0.4698, 0.0307, 0.0386],
    [0.8381, 0.8615, 0.2984, 0.3056, 0.7223, 0.0037, 0.4518, 0.3850, 0.4412, 0.8482, 0.4455, 0.3593, 0.8469, 0.3103, 0.1348, 0.7006],
    [0.0170, 0.7615, 0.9713, 0.8771, 0.5563, 0.0118, 0.5173, 0.7998, 0.2819, 0.9838, 0.5867, 0.9075, 0.8004, 0.0873, 0.6122, 0.2420],
]
T = [[f32(v) for v in row] for row in NOISE]


class Layer:
    def __init__(self, spacing, clearance, density, scale, pattern, models, choices=None,
                 flags=None):
        self.r, self.clearance = f32(spacing), f32(clearance)
        self.density, self.scale, self.pattern = f32(density), f32(scale), pattern
        self.models = models
        n = len(models)
        self.choices = [f32(c) for c in (choices or [(m + 1) / n for m in range(n)])]
        self.flags = flags or [0] * n
        self.level = level_of(self.r)


def level_of(r):
    level = 0
    while level < 4 and r >= f32(9.6) * f32(2 ** level):
        level += 1
    return level


# The test's zones: (seed, layers), in the order the zones were made.
ZONES = [
    (0x3C, [Layer(100, 150, 0.8, 0.3, 0, ["tree.mdl"]),
            Layer(25, 40, 0.9, 0.5, 1, ["bush.mdl", "rock.mdl"], [0.3, 1.0], [0x800, 0]),
            Layer(12, 10, 1, 0.1, 2, ["fern.mdl"])]),
    (0xA7, [Layer(40, 60, 0.5, 0.2, 4, ["stone.mdl"])]),
]


class Lcg:
    """Multiplier 48271 with the Schrage-form reduction, whose negative steps add 2^31 (not
    2^31 - 1)."""

    def __init__(self, seed):
        self.state = seed if seed else 123459876

    def next(self):
        s = self.state
        t = (48271 * (s % 44488) - 3399 * (s // 44488)) & 0xFFFFFFFF
        if t > 0x7FFFFFFF:
            t = (t + 0x80000000) & 0xFFFFFFFF
        self.state = t if t else 123459876
        return self.state

    def next_float(self):
        return f32(self.next()) * f32(2.0 ** -31)


def noise(ix, iy, s):
    x, y = f32(ix) * f32(s), f32(iy) * f32(s)
    i, j = int(np.floor(x)), int(np.floor(y))
    fx, fy = x - f32(i), y - f32(j)
    i0, i1, j0, j1 = i & 15, (i + 1) & 15, j & 15, (j + 1) & 15
    top = T[j0][i0] + fx * (T[j0][i1] - T[j0][i0])
    bottom = T[j1][i0] + fx * (T[j1][i1] - T[j1][i0])
    return top + fy * (bottom - top)


def pattern_value(pattern, ix, iy, rng):
    if pattern == 0:
        return rng.next_float()
    if pattern == 1:
        return noise(ix, iy, 0.5) + noise(ix, iy, 0.125)
    if pattern == 2:
        return f32(2) * noise(ix, iy, 0.5)
    if pattern == 3:
        return f32(2.5) * noise(ix, iy, 0.5)
    return f32(1)


slots = {}  # (level, cx, cy) -> (props [(x, y, clearance)], site mask)


def conflicts(t, px, py, r):
    dx, dy = px - t[0], py - t[1]
    reach = t[2] + r
    return dx * dx + dy * dy < reach * reach


def clearance_conflict(px, py, r, level, x, y):
    for i in range(level + 1, 5):
        q = (x & 1) + 2 * (y & 1)
        x, y = x >> 1, y >> 1
        props, mask = slots.get((i, x, y), ([], 0))
        if any(conflicts(t, px, py, r) for t in props):
            return True
        if q == 1 and y > 0:
            props, mask = slots.get((i, x, y - 1), ([], 0))
            if props and mask & 1 and conflicts(props[0], px, py, r):
                return True
        if q == 0 and x > 0:
            props, mask = slots.get((i, x - 1, y), ([], 0))
            if props and mask & 2:
                t = props[1] if mask & 1 and len(props) > 1 else props[0]
                if conflicts(t, px, py, r):
                    return True
    return False


def populate(level, cx, cy, out):
    size = f32(96 * 2 ** level)
    x0, y0 = f32(cx) * size, f32(cy) * size
    spread = size * f32(0.4)
    taken, props = 0, []
    for seed, layers in ZONES:
        for layer in layers:
            if layer.level != level:
                continue
            u32 = 0xFFFFFFFF
            rng = Lcg((((((cx << 4) ^ cy) << 8 ^ level) << 12) ^ seed) & u32)
            r = layer.r
            jitter = spread - f32(2) * r
            ix, iy = cx ^ seed, cy ^ seed
            for k in range(5):
                if taken & (1 << k):
                    continue
                w = pattern_value(layer.pattern, ix, iy, rng)
                if w > f32(1):
                    continue
                d = rng.next_float()
                if layer.density * w < d:
                    continue
                if layer.pattern == 4:
                    ox = oy = jitter + r
                else:
                    ox = rng.next_float() * jitter + r
                    oy = rng.next_float() * jitter + r
                px = x0 + f32(SITES[k][0]) * size + ox
                py = y0 + f32(SITES[k][1]) * size + oy
                if level < 4 and clearance_conflict(px, py, r, level, cx, cy):
                    continue
                choice = rng.next_float()
                index = len(layer.models) - 1
                for m, c in enumerate(layer.choices):
                    if c >= choice:
                        index = m
                        break
                if not (0 <= px < MAP and 0 <= py < MAP):
                    continue
                rng.next_float()  # the yaw
                scale = f32(1)
                if layer.scale != 0:
                    t = rng.next_float()
                    if not layer.flags[index] & 0x800:
                        t = f32(2) * t
                    scale = f32(np.rint(((t - f32(1)) * layer.scale + f32(1)) * f32(250))) * f32(0.004)
                props.append((px, py, layer.clearance))
                out.append((layer.models[index], px, py, GROUND, scale))
                taken |= 1 << k
    if props:
        slots[(level, cx, cy)] = (props, taken)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = []
    for level in range(4, 0, -1):
        cells = MAP // (96 * 2 ** level)
        for cy in range(cells):
            for cx in range(cells):
                populate(level, cx, cy, out)
    with open(argv[1], "w") as f:
        for name, x, y, z, scale in out:
            f.write("%s %.9g %.9g %.9g %.9g\n" % (name, x, y, z, scale))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""Zones payloads of a map (element kind 3), from the format's description alone.

Bloated: u32 magic 0x59220320, u32 version 10, then records of a u8 tag and a u32 length:
1 definitions, 2 cluster kinds, 3 zones, 4 masks, 255 end. Stripped: u32 magic, u8 version 10;
definitions (tag 1, no length, names kept), cluster kinds (tag 2 with length), zones (tag 3, no
length, u16 altitude codes), end (tag 255 with length); no masks.

Coverage masks: 2 bits per 192-unit cell (3 full, 1 partial, 0 none), four cells per byte with the
first in bits 6-7, rows of a width rounded up to 4 cells. `bloat` computes them with shapely
(GEOS): a cell is partial when one of its four edges is partly inside, full when all four lie
inside, else partial or none by whether its corner (x0, y0) lies inside. It gives the same masks
as the client for polygons without boundary-exact coordinates.

    zones.py sample OUT    a stripped payload with a few definitions and zones (for tries)
    zones.py corpus DIR    the fuzz corpora: DIR/ZonesImport (bloated) and DIR/ZonesBloat (stripped)
"""

import math
import struct
import sys

MAGIC = 0x59220320
VERSION = 10
CELL = 192.0


def f32(v):
    """v rounded to single precision, as the payload stores it."""
    return struct.unpack("<f", struct.pack("<f", v))[0]


def _def_arrays(d):
    layers = d["layers"]
    out = b"".join(struct.pack("<I", l.get("fade", 0)) for l in layers)
    for key in ("spacing", "clearance", "density", "scale"):
        out += b"".join(struct.pack("<f", l[key]) for l in layers)
    out += bytes(l.get("pattern", 0) for l in layers)
    out += b"".join(struct.pack("<I", len(l["choices"])) for l in layers)
    out += b"".join(struct.pack("<f", c) for l in layers for c in l["choices"])
    out += b"".join(struct.pack("<I", f) for l in layers for f in l["flags"])
    return out


def _models(d):
    return sum(len(l["choices"]) for l in d["layers"])


def _kinds(kinds):
    """kinds: [(name index, size class)]."""
    out = struct.pack("<B", len(kinds))
    out += b"".join(struct.pack("<I", n) for n, _ in kinds)
    classes = [c for _, c in kinds]
    for k in range(0, len(classes), 2):
        out += bytes([classes[k] | (classes[k + 1] << 4 if k + 1 < len(classes) else 0)])
    return out


def _record(tag, payload):
    return struct.pack("<BI", tag, len(payload)) + payload


def stripped(defs, kinds, zones, version=VERSION, end=b""):
    """defs: [{"id", "name", "layers": [{"fade", "spacing", "clearance", "density", "scale",
    "pattern", "choices", "flags"}]}]; zones: [{"def", "seed", "code", "vertices"}]."""
    out = struct.pack("<IB", MAGIC, version)
    out += struct.pack("<BI", 1, len(defs))
    for d in defs:
        name = d.get("name", "")
        out += struct.pack("<I", d["id"]) + name.encode("utf-16-le") + b"\0\0"
        out += struct.pack("<II", len(d["layers"]), _models(d)) + _def_arrays(d)
    out += _record(2, _kinds(kinds))
    out += struct.pack("<BI", 3, len(zones))
    for z in zones:
        out += struct.pack("<IBHI", z["def"], z["seed"], z["code"], len(z["vertices"]))
        out += b"".join(struct.pack("<ff", x, y) for x, y in z["vertices"])
    return out + _record(255, end)


def bloated(defs, kinds, zones, masks, version=VERSION, end=b""):
    """zones: [{"def", "seed", "altitude", "vertices", "offset", "rect"}]; masks: bytes."""
    body = struct.pack("<I", len(defs))
    for d in defs:
        body += struct.pack("<III", d["id"], len(d["layers"]), _models(d)) + _def_arrays(d)
    out = struct.pack("<II", MAGIC, version) + _record(1, body) + _record(2, _kinds(kinds))
    body = struct.pack("<I", len(zones))
    for z in zones:
        body += struct.pack("<IBfI", z["def"], z["seed"], z["altitude"], len(z["vertices"]))
        body += b"".join(struct.pack("<ff", x, y) for x, y in z["vertices"])
        body += struct.pack("<I4i", z["offset"], *z["rect"])
    return out + _record(3, body) + _record(4, bytes(masks)) + _record(255, end)


def altitude(code):
    return f32(code * 0.762939453125 - 25000.0)


def mask(rect, vertices):
    """(cell rectangle, mask bytes) of one polygon (clockwise with y up) over the map rect."""
    from shapely.geometry import LineString, Point, Polygon
    poly = Polygon([(f32(x), f32(y)) for x, y in vertices])
    xs = [f32(x) for x, _ in vertices]
    ys = [f32(y) for _, y in vertices]
    x0, y0 = max(min(xs), rect[0]), max(min(ys), rect[1])
    x1, y1 = min(max(xs), rect[2]), min(max(ys), rect[3])
    if x0 > x1 or y0 > y1:
        return (0, 0, 0, 0), b""
    cx0, cy0 = math.floor(x0 / CELL), math.floor(y0 / CELL)
    cx1, cy1 = math.ceil(x1 / CELL), math.ceil(y1 / CELL)
    width = (cx1 - cx0 + 3) // 4 * 4
    cx1 = cx0 + width
    out = bytearray(width * (cy1 - cy0) // 4)
    bit = 0
    for cy in range(cy0, cy1):
        for cx in range(cx0, cx1):
            X, Y = CELL * cx, CELL * cy
            edges = [((X, Y), (X + CELL, Y)), ((X, Y + CELL), (X + CELL, Y + CELL)),
                     ((X, Y + CELL), (X, Y)), ((X + CELL, Y + CELL), (X + CELL, Y))]
            value, wholly_all = None, True
            for a, b in edges:
                line = LineString([a, b])
                wholly = poly.contains(line)
                partly = poly.intersection(line).length > 0
                if partly and not wholly:
                    value = 1
                    break
                wholly_all = wholly_all and wholly
            if value is None:
                value = 3 if wholly_all else (1 if poly.contains(Point(X, Y)) else 0)
            out[bit // 4] |= value << (6 - 2 * (bit % 4))
            bit += 1
    return (cx0, cy0, cx1, cy1), bytes(out)


def bloat(rect, defs, kinds, zones, end=b""):
    """The bloated payload of stripped(defs, kinds, zones, end=end) over the map rect."""
    masks, out = b"", []
    for z in zones:
        if not 3 <= len(z["vertices"]) <= 100:
            continue
        cells, bits = mask(rect, z["vertices"])
        out.append({"def": z["def"], "seed": z["seed"], "altitude": altitude(z["code"]),
                    "vertices": z["vertices"], "offset": len(masks), "rect": cells})
        masks += bits
    return bloated(defs, kinds, out, masks, end=end)


def random_zones(rng, count, rect, vertices=(3, 24)):
    """Star-shaped clockwise polygons with coordinates off the cell lines."""
    zones = []
    for _ in range(count):
        cx, cy = rng.uniform(rect[0], rect[2]), rng.uniform(rect[1], rect[3])
        n = rng.randint(*vertices)
        # Spread angles keep the polygon simple, also after rounding to single precision.
        angles = [-2 * math.pi * (i + rng.uniform(0, 0.7)) / n for i in range(n)]
        pts = []
        for a in angles:
            r = rng.uniform(150, 1400)
            pts.append((f32(cx + r * math.cos(a) + 0.37), f32(cy + r * math.sin(a) + 0.61)))
        zones.append({"def": 0, "seed": rng.randrange(256), "code": rng.randrange(65536),
                      "vertices": pts})
    return zones


def sample_defs():
    layer = {"fade": 1, "spacing": 20.0, "clearance": 5.0, "density": 0.5, "scale": 0.25,
             "pattern": 1, "choices": [0.5, 1.0], "flags": [0, 0]}
    return [{"id": 1, "name": "Meadow", "layers": [layer]}]


def corpus(folder):
    import os
    import random
    rng = random.Random(3)
    rect = (-3072, -3072, 3072, 3072)
    layer = {"fade": 2, "spacing": 100.0, "clearance": 0.0, "density": 1.0, "scale": 0.5,
             "pattern": 4, "choices": [0.25, 0.5, 1.0], "flags": [0, 1, 2]}
    defs = sample_defs() + [{"id": 7, "name": "Rocks", "layers": [layer]}]
    zs = random_zones(rng, 4, rect, vertices=(3, 12))
    for i, z in enumerate(zs):
        z["def"] = [0, 1, 7, 1][i]
    zs.append({"def": 1, "seed": 1, "code": 5, "vertices": [(0.5, 0.5), (9.5, 9.5)]})
    kinds = [(0, 3), (1, 10), (0, 15)]
    sets = {
        "ZonesImport": {"Empty.bin": bloated([], [], [], b""),
                        "Sample.bin": bloat(rect, defs, kinds, zs)},
        "ZonesBloat": {"Empty.bin": stripped([], [], []),
                       "Sample.bin": stripped(defs, kinds, zs, end=b"end")},
    }
    for name, files in sets.items():
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        for file, data in files.items():
            with open(os.path.join(folder, name, file), "wb") as f:
                f.write(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "corpus":
        corpus(argv[2])
    elif len(argv) == 3 and argv[1] == "sample":
        import random
        zones = random_zones(random.Random(1), 3, (-3072, -3072, 3072, 3072))
        for z in zones:
            z["def"] = 1
        with open(argv[2], "wb") as f:
            f.write(stripped(sample_defs(), [(0, 3)], zones))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""Props payloads of a map, from the format's description alone.

The payload starts with u32 magic 0x39583392 and a u8 version (17 or 18), then tagged records.
Stripped: a record is a u8 tag and its fields (tags 0, 4, optional 6, 255). Bloated: a u8 tag, a
u32 length and its fields (tags 0, 1, 2, 3, 4, optional 6, 255). Numbers are little-endian.

The packed name list the payload indexes is UTF-16 strings, each null-terminated, ended by an
empty string.

    props.py stripped LAYOUT.json OUT    a stripped payload from a JSON description:
        {"version": 18, "props": [{"file": 0, "pos": [x, y, z], "angles": [ax, ay, az],
          "scale": code, "flags": f, "footprint": [[dx, dy], ...]}, ...],
         "ids": [[id, prop], ...], "textures": [[prop, name], ...] (optional)}
    props.py names NAMES.txt OUT       the packed name list of a file of names, one a line (UTF-8)
    props.py corpus DIR                the fuzz corpora: DIR/PropsImport (bloated payloads) and
                                       DIR/PropsBloat (collision points, then a stripped payload)
"""

import json
import struct
import sys

MAGIC = 0x39583392
TAG_END = 255


def stripped(props, ids=(), textures=None, version=18):
    """A stripped payload; textures None leaves tag 6 out."""
    out = bytearray(struct.pack("<IB", MAGIC, version))
    out += struct.pack("<BH", 0, len(props))
    for p in props:
        footprint = p.get("footprint", [])
        ax, ay, az = p.get("angles", (0, 0, 0))
        out += struct.pack("<H3f5B", p["file"], *p["pos"], ax, ay, az, p.get("scale", 128),
                           p.get("flags", 0))
        out += struct.pack("<B", len(footprint))
        for dx, dy in footprint:
            out += struct.pack("<hh", dx, dy)
    out += struct.pack("<BH", 4, len(ids))
    for ident, prop in ids:
        out += struct.pack("<HH", ident, prop)
    if textures is not None:
        out += struct.pack("<BBH", 6, 0, len(textures))
        for prop, name in textures:
            out += struct.pack("<HH", prop, name)
    out += struct.pack("<B", TAG_END)
    return bytes(out)


def _record(tag, body):
    return struct.pack("<BI", tag, len(body)) + body


def bloated(props=(), points=(), table=(), portals=(), ids=(), textures=None, version=17):
    """A bloated payload. props: dicts with file, pos, up, forward, scale, radius, flags and
    footprint (world points); points: 24-byte pathing points as tuples
    (x, y, z, map, flags, portal id, other map); portals: (x, y) points."""
    body = bytearray(struct.pack("<H", len(props)))
    for p in props:
        footprint = p.get("footprint", [])
        body += struct.pack("<H3f3f3fffBB", p["file"], *p["pos"], *p.get("up", (0, 0, -1)),
                            *p.get("forward", (0, 1, 0)), p.get("scale", 1.0),
                            p.get("radius", 0.0), p.get("flags", 0), len(footprint))
        for x, y in footprint:
            body += struct.pack("<ff", x, y)
    out = bytearray(struct.pack("<IB", MAGIC, version))
    out += _record(0, bytes(body))
    out += _record(1, struct.pack("<I", len(points)) + b"".join(
        struct.pack("<3fHHIHH", x, y, z, m, 0, f, pid, other) for x, y, z, m, f, pid, other in points))
    out += _record(2, struct.pack("<I", len(table)) + b"".join(struct.pack("<H", e) for e in table))
    out += _record(3, struct.pack("<I", len(portals)) + b"".join(struct.pack("<ff", *p) for p in portals))
    out += _record(4, struct.pack("<H", len(ids)) + b"".join(struct.pack("<HH", *i) for i in ids))
    if textures is not None:
        out += _record(6, struct.pack("<BH", 0, len(textures)) +
                       b"".join(struct.pack("<HH", *t) for t in textures))
    out += _record(TAG_END, b"")
    return bytes(out)


def names(strings):
    """The packed name list."""
    return b"".join(s.encode("utf-16-le") + b"\0\0" for s in strings) + b"\0\0"


def _point(layer, flags, portal, other, x, y, z=0.0):
    return struct.pack("<4B3f", layer, flags, portal, other, x, y, z)


def corpus(folder):
    """Seeds for the two fuzzers. Their names: file 0 and 1 are archive names (file 0 has the
    fuzzer's collision points), 2 a disk name, 3 (bloat only) missing from the archive."""
    import os
    one = [{"file": 0, "pos": [100.5, 200, -3], "angles": [3, 17, 64], "scale": 200, "flags": 0,
            "footprint": [[-3, 5], [4, 4]]},
           {"file": 1, "pos": [-50, 60, 0], "scale": 0, "flags": 0x07},
           {"file": 2, "pos": [0, 0, 0], "flags": 0x02}]
    points = [_point(1, 0, 1, 0, 0, 0), _point(1, 0, 0, 0, 10, 0.5), _point(1, 0, 0, 0, 20, 0),
              _point(2, 2, 0, 0, 20, 20), _point(0, 0, 2, 1, 30, 30), _point(0, 2, 0, 0, 40, 30)]
    bloat = {
        "Empty": b"\0" + stripped([]),
        "Three": bytes([len(points)]) + b"".join(points) + stripped(one, [(0x1234, 0), (5, 2)], [(1, 1)]),
        "NoCollision": b"\0" + stripped(one),
        "Missing": b"\0" + stripped([{"file": 3, "pos": [0, 0, 0]}]),
        "NoTexture": bytes([2]) + b"".join(points[:2]) + stripped(one[:1], [(1, 0)], None, 17),
    }
    imports = {
        "Empty": bloated(),
        "Props": bloated([{"file": 0, "pos": [1, 2, 3], "radius": 5, "footprint": [[1, 2], [3, 4]]},
                          {"file": 2, "pos": [10, 20, 0], "flags": 0x06}],
                         [(1, 2, 0, 0, 2, 0, 0), (5, 5, -1, 1, 4, 1, 0)], [0, 0], [(1, 2), (3, 4)],
                         [(0x1234, 0), (9, 1)], [(0, 1), (1, 7)]),
        "Version18": bloated([{"file": 1, "pos": [0, 0, 0]}], version=18),
    }
    for sub, files in (("PropsBloat", bloat), ("PropsImport", imports)):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, sub, name + ".bin"), "wb") as f:
                f.write(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "corpus":
        corpus(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "stripped":
        with open(argv[2]) as f:
            layout = json.load(f)
        data = stripped(layout["props"], layout.get("ids", []), layout.get("textures"),
                        layout.get("version", 18))
    elif len(argv) == 4 and argv[1] == "names":
        with open(argv[2], encoding="utf-8") as f:
            data = names([line.rstrip("\n") for line in f if line.rstrip("\n")])
    else:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[3], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

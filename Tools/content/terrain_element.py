#!/usr/bin/python3
"""The terrain element of a map in both stages, written from the stored format alone. Standard
library only (heights coded by terrain_codec.py).

Stripped (downloaded): magic 0x87821134, version 17, then records of a tag byte each: 0 packed
header (u32 p, elevation byte, i16 shadow colour, ambient byte, diffuse byte), 1 coded heights, 2
tile ids, 4 and 5 bit-packed byte lists (tile bytes, tile types), 3 the 2-bit grid, optional 7
shadow records, optional 3 the 17-byte shine record, 255 end. p: bits 0-5 view distance in
chunks, bit 7 set and bit 6 clear, bits 8-15 tile size 96, bits 16-23 chunks down - 1, bits 24-31
chunks across - 1.

Expanded (what the client keeps): the same magic, then records of tag and u32 length: 0 header
(u32 dims.x, dims.y, f32 view distance, elevation, i16 shadow colour, f32 ambient, diffuse), 1
f32 heights in chunk order, 2 tile ids in 32 x 32 blocks, 4 and 5 byte n then n bytes, 3 the
2-bit grid in blocks of 256 bytes, 9 light intensity per sample (computed here in double
precision), 7 shadow records of every chunk, optional 3 shine, 255 end.

Usage:
  terrain_element.py fixtures DIR   NAME.strip, NAME.bloat, NAME.heights (row-major f32 of the
                                    decoded heights) for each fixture, and Hostile*.strip/.bloat
  terrain_element.py corpus DIR     fuzz seeds: selector byte (0 import, 1 expansion), u16 chunks
                                    across, u16 chunks down, u8 tile names, the element
  terrain_element.py bloat IN OUT   expands a stripped element
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terrain_codec  # noqa: E402

MAGIC, VERSION = 0x87821134, 17
CHUNK = 32
DIST = 96.0
END = 255


# ---- small helpers --------------------------------------------------------------------------------
def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def to_blocks(rows, width, height, cell=1):
    """Row-major cells -> 32 x 32 blocks in row-major block order (cell: bytes per value)."""
    out = []
    for by in range(height // CHUNK):
        for bx in range(width // CHUNK):
            for r in range(CHUNK):
                out.extend(rows[by * CHUNK + r][bx * CHUNK:(bx + 1) * CHUNK])
    return out


def pack_blend(selectors, width, height):
    """2-bit selectors (row-major lists) -> blocks of 32 rows of 8 bytes, row-major block order."""
    out = bytearray()
    for by in range(height // CHUNK):
        for bx in range(width // CHUNK):
            for r in range(CHUNK):
                row = selectors[by * CHUNK + r]
                for q in range(8):
                    b = 0
                    for k in range(4):
                        b |= row[bx * CHUNK + 4 * q + k] << (2 * k)
                    out.append(b)
    return bytes(out)


def packed_list(values, width=None):
    w = terrain_codec.BitWriter()
    w.put(len(values), 8)
    if values:
        if width is None:
            width = max(1, max(values).bit_length())
        w.put(width, 3)
        for v in values:
            w.put(v, width)
    return w.data()


def read_packed_list(data, pos):
    """(values, new position) or None."""
    if pos >= len(data):
        return None
    n = data[pos]
    if n == 0 or pos + 1 >= len(data):
        return None
    r = terrain_codec.BitReader(data[pos:])
    r.get(8)
    w = r.get(3)
    need = (w * n + 18) // 8
    if w == 0 or len(data) - pos < need:
        return None
    return [r.get(w) for _ in range(n)], pos + need


def record(tag, payload=b""):
    return struct.pack("<BI", tag, len(payload)) + payload


def read_records(data):
    """Expanded element -> [(tag, payload)] after the magic."""
    out, pos = [], 8
    while pos < len(data):
        tag, n = struct.unpack_from("<BI", data, pos)
        out.append((tag, data[pos + 5:pos + 5 + n]))
        pos += 5 + n
    return out


def join_records(records):
    return struct.pack("<II", MAGIC, VERSION) + b"".join(record(t, p) for t, p in records)


# ---- light (double precision) ---------------------------------------------------------------------
def _normal(first, second, third):
    ax, ay, az = (third[i] - second[i] for i in range(3))
    bx, by, bz = (first[i] - second[i] for i in range(3))
    n = (ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx)
    s = math.sqrt(sum(v * v for v in n))
    return tuple(v / s for v in n)


def light_sample(c, up, left, right, down, light):
    p_up, p_left, p_mid = (0, -DIST, up), (-DIST, 0, left), (0, 0, c)
    p_right, p_down = (DIST, 0, right), (0, DIST, down)
    tris = [_normal(p_up, p_mid, p_left), _normal(p_up, p_right, p_mid),
            _normal(p_left, p_mid, p_down), _normal(p_mid, p_right, p_down)]
    s = [sum(t[i] for t in tris) for i in range(3)]
    length = math.sqrt(sum(v * v for v in s))
    d = (s[0] * light[0] + s[1] * light[1] + s[2] * light[2]) / length
    d = min(1.0, max(0.0, d))
    dark = (1 - d) ** 2
    return round(255 * (1 - dark * dark))


def light_rows(rows, width, height, light):
    out = []
    for y in range(height):
        line = []
        for x in range(width):
            c = rows[y][x]
            line.append(light_sample(c, rows[y - 1][x] if y else c, rows[y][x - 1] if x else c,
                                     rows[y][x + 1] if x + 1 < width else c,
                                     rows[y + 1][x] if y + 1 < height else c, light))
        out.append(line)
    return out


def chunked_to_rows(chunked, width, height):
    rows = [[0] * width for _ in range(height)]
    cols = width // CHUNK
    for c in range((width // CHUNK) * (height // CHUNK)):
        cy, cx = divmod(c, cols)
        for r in range(CHUNK):
            base = (c * CHUNK + r) * CHUNK
            rows[cy * CHUNK + r][cx * CHUNK:(cx + 1) * CHUNK] = chunked[base:base + CHUNK]
    return rows


# ---- the stripped element -------------------------------------------------------------------------
class Terrain:
    """A terrain to write: heights, tile ids and blend selectors are row-major lists of rows."""

    def __init__(self, heights, tile_ids, tile_bytes, tile_types, blend=None, view_chunks=5,
                 elevation=100, shadow_color=0x1082, ambient=140, diffuse=179, shadows=None,
                 shine=None):
        self.height, self.width = len(heights), len(heights[0])
        self.heights, self.tile_ids = heights, tile_ids
        self.tile_bytes, self.tile_types = tile_bytes, tile_types
        self.blend = blend or [[0] * self.width for _ in range(self.height)]
        self.view_chunks, self.elevation, self.shadow_color = view_chunks, elevation, shadow_color
        self.ambient, self.diffuse = ambient, diffuse
        self.shadows, self.shine = shadows, shine

    def packed_header(self, flags=0x80, tile=96):
        return (self.view_chunks | flags | tile << 8 | (self.height // CHUNK - 1) << 16 |
                (self.width // CHUNK - 1) << 24)


def strip(t, p=None, lists=None):
    """(stripped bytes, decoded heights row-major). lists: raw replacements of the tag 4/5 lists."""
    coded, truth = terrain_codec.encode_heights(t.heights, t.width, t.height)
    out = struct.pack("<II", MAGIC, VERSION)
    out += bytes([0]) + struct.pack("<IBhBB", t.packed_header() if p is None else p, t.elevation,
                                    t.shadow_color - 0x10000 if t.shadow_color & 0x8000
                                    else t.shadow_color, t.ambient, t.diffuse)
    out += bytes([1]) + coded
    out += bytes([2]) + bytes(to_blocks(t.tile_ids, t.width, t.height))
    tb, tt = lists or (packed_list(t.tile_bytes), packed_list(t.tile_types))
    out += bytes([4]) + tb + bytes([5]) + tt
    out += bytes([3]) + pack_blend(t.blend, t.width, t.height)
    if t.shadows is not None:
        out += bytes([7]) + shadow_records(t.shadows)
    if t.shine is not None:
        out += bytes([3]) + t.shine
    out += bytes([END])
    return out, chunked_to_rows(truth, t.width, t.height)


def shadow_records(shadows):
    """shadows: per chunk (coded bytes, 128-byte block)."""
    return b"".join(struct.pack("<I", len(c)) + c + b for c, b in shadows)


# ---- the expansion ---------------------------------------------------------------------------------
def bloat(data, rect_dims=None):
    """The expanded element of a stripped one, or None when it is refused. rect_dims: the map's
    size in samples, which the header must equal."""
    if len(data) < 8 or struct.unpack_from("<II", data) != (MAGIC, VERSION):
        return None
    pos = 8

    def tag(expected):
        nonlocal pos
        if pos >= len(data) or data[pos] != expected:
            return False
        pos += 1
        return True

    if not tag(0) or len(data) - pos < 9:
        return None
    p, e, shadow, a, d = struct.unpack_from("<IBhBB", data, pos)
    pos += 9
    if not p & 0x80 or p & 0x40 or (p >> 8) & 0xFF != 96 or e > 254:
        return None
    width, height = CHUNK * ((p >> 24) + 1), CHUNK * (((p >> 16) & 0xFF) + 1)
    if width > 4096 or height > 4096 or (rect_dims and rect_dims != (width, height)):
        return None
    elevation = f32(e * 282.74335 / 45720.0)
    out = [(0, struct.pack("<IIffhff", width, height, (p & 0x3F) * 3072.0, elevation, shadow,
                           a * 2.0 / 255.0, d * 2.0 / 255.0))]
    if not tag(1):
        return None
    decoded = terrain_codec.decode_heights(data[pos:], width, height, with_end=True)
    if decoded is None:
        return None
    chunked, used = decoded
    pos += used
    out.append((1, struct.pack("<%df" % len(chunked), *chunked)))
    samples = width * height
    if not tag(2) or len(data) - pos < samples:
        return None
    ids = data[pos:pos + samples]
    pos += samples
    out.append((2, ids))
    lists = []
    for t in (4, 5):
        if not tag(t):
            return None
        got = read_packed_list(data, pos)
        if got is None:
            return None
        values, pos = got
        lists.append(values)
        out.append((t, bytes([len(values)] + values)))
    if len(lists[0]) != len(lists[1]) or len(lists[0]) > 63 or max(ids) >= len(lists[0]):
        return None
    if not tag(3) or len(data) - pos < samples // 4:
        return None
    out.append((3, data[pos:pos + samples // 4]))
    pos += samples // 4
    light = (math.cos(elevation), 0.0, math.sin(elevation))
    lit = light_rows(chunked_to_rows(chunked, width, height), width, height, light)
    out.append((9, bytes(to_blocks(lit, width, height))))
    chunks = samples // (CHUNK * CHUNK)
    if tag(7):
        start = pos
        for _ in range(chunks):
            if len(data) - pos < 4:
                return None
            (n,) = struct.unpack_from("<I", data, pos)
            if len(data) - pos - 4 < n + 128:
                return None
            pos += 4 + n + 128
        out.append((7, data[start:pos]))
    else:
        out.append((7, (struct.pack("<I", 0) + bytes(128)) * chunks))
    if tag(3):
        if len(data) - pos < 17 or any(math.isnan(v) or math.isinf(v) for v in
                                       struct.unpack_from("<4f", data, pos + 1)):
            return None
        out.append((3, data[pos:pos + 17]))
        pos += 17
    if not tag(END):
        return None
    out.append((END, b""))
    return join_records(out)


# ---- fixtures -------------------------------------------------------------------------------------
def grid(width, height, value):
    return [[value(x, y) for x in range(width)] for y in range(height)]


def flat2():
    return Terrain(grid(64, 64, lambda x, y: -200), grid(64, 64, lambda x, y: 0), [0], [4])


def full_shadow_bits(rows):
    """The 128-byte block of a chunk's mask rows (272 texels with a border tile on every side):
    the tiles whose 8 x 8 texels are all in shadow, most significant bit first."""
    bits = bytearray(128)
    for ty in range(CHUNK):
        for tx in range(CHUNK):
            if all(rows[8 + 8 * ty + j][8 + 8 * tx + i] for j in range(8) for i in range(8)):
                k = ty * CHUNK + tx
                bits[k // 8] |= 0x80 >> (k % 8)
    return bytes(bits)


def hills4():
    # Rolling hills with some noise. No cliffs: on slopes of 40 units or more a unit the light's
    # fast reciprocal square roots depart from double precision by up to 4.
    rng = random.Random(77)
    bumps = [(rng.uniform(0, 128), rng.uniform(0, 128), rng.uniform(-900, 900),
              rng.uniform(8, 30)) for _ in range(6)]
    heights = grid(128, 128, lambda x, y: int(sum(
        a / (1 + ((x - bx) ** 2 + (y - by) ** 2) / r ** 2) for bx, by, a, r in bumps)) +
        rng.randint(-20, 20))
    ids = grid(128, 128, lambda x, y: (x // 24 + y // 40) % 3)
    blend = grid(128, 128, lambda x, y: rng.randint(0, 3))
    shadows = []
    for c in range(16):
        if c % 3 == 2:
            shadows.append((b"", bytes(128)))
            continue
        rows = [[1 if (x // 11 + y // 7 + c) % 4 == 0 else 0 for x in range(272)]
                for y in range(272)]
        shadows.append((terrain_codec.shadow_encode(rows, 272), full_shadow_bits(rows)))
    shine = bytes([0]) + struct.pack("<4f", 1.5, 300.0, 2.0, 0.25)
    return Terrain(heights, ids, [5, 1, 9], [0x44, 0x10, 0x23], blend, view_chunks=5,
                   elevation=120, shadow_color=0x8410, ambient=90, diffuse=200, shadows=shadows,
                   shine=shine)


def tilt():
    # A plane rising to the east and north; light straight from the east (elevation 0) and no
    # ambient byte.
    return Terrain(grid(64, 64, lambda x, y: -(5 * x) + 3 * y), grid(64, 64, lambda x, y: 0), [0],
                   [0x7F], elevation=0, ambient=0, view_chunks=2)


def spike():
    return Terrain(grid(64, 64, lambda x, y: -900 if (x, y) == (20, 40) else 0),
                   grid(64, 64, lambda x, y: 1 if x >= 32 else 0), [3, 4], [1, 2])


def golden2():
    # The terrain golden images' map: a hill near the north-west corner on a plane falling to the
    # south-east, two tiles split along the diagonal, and one fully shadowed tile (16, 16) in the
    # north-west chunk.
    heights = grid(64, 64, lambda x, y: int(-400 * math.exp(-((x - 20) ** 2 + (y - 20) ** 2) / 120.0)
                                            + 4 * (x + y)))
    ids = grid(64, 64, lambda x, y: 0 if x + y < 56 else 1)
    block = bytearray(128)
    block[(16 * CHUNK + 16) // 8] = 0x80 >> ((16 * CHUNK + 16) % 8)
    shadows = [(b"", bytes(block))] + [(b"", bytes(128))] * 3
    return Terrain(heights, ids, [1, 2], [0, 0], view_chunks=5, shadows=shadows)


def tiles2():
    # Four tile types in a 2 x 2-tile pattern repeated over a flat 2 x 2-chunk terrain: tile (i, j)
    # has id (i mod 2) + 2 (j mod 2). Types 0 and 3 have no surface bits; 0x74 carries bit 0x40,
    # which the surface leaves out.
    return Terrain(grid(64, 64, lambda x, y: -200), grid(64, 64, lambda x, y: x % 2 + 2 * (y % 2)),
                   [0, 0, 0, 0], [0x00, 0x03, 0x48, 0x74])


def hostile_strip():
    """Stripped elements each with one defect (flat2's map rectangle: 64 x 64 samples)."""
    t = flat2()
    good, _ = strip(t)
    out = {
        "BitsSixAndSeven": strip(t, p=t.packed_header(flags=0xC0))[0],
        "TileSize64": strip(t, p=t.packed_header(tile=64))[0],
        "NotTheMapSize": strip(t, p=t.packed_header() + (1 << 24))[0],
        "TooWide": strip(t, p=t.packed_header() | 0xFF << 24)[0],
        "ListWidthZero": strip(t, lists=(bytes([1, 0]), packed_list([4])))[0],
        "ListEmpty": strip(t, lists=(packed_list([]), packed_list([4])))[0],
        "CountsDiffer": strip(t, lists=(packed_list([0, 1]), packed_list([4])))[0],
        "Magic": b"\0" + good[1:],
        "Truncated": good[:len(good) // 2],
        "NoEnd": good[:-1],
    }
    steep = flat2()
    steep.elevation = 255
    out["ElevationByte255"] = strip(steep)[0]
    shine = flat2()
    shine.shine = bytes([0]) + struct.pack("<4f", 1, 1, math.inf, 1)
    out["ShineInfinite"] = strip(shine)[0]
    many = flat2()
    many.tile_bytes = many.tile_types = list(range(64))
    out["SixtyFourTiles"] = strip(many)[0]
    ids = flat2()
    ids.tile_ids[63][63] = 1
    out["TileIdPastCount"] = strip(ids)[0]
    cut = strip(t)[0]
    heights_at = 8 + 1 + 9 + 1
    out["HeightsCut"] = cut[:heights_at + 40]
    return out


def hostile_bloat():
    """Expanded elements each with one defect (flat2's map rectangle)."""
    recs = read_records(bloat(strip(flat2())[0]))

    def edit(tag_index, payload=None, drop=False):
        r = list(recs)
        if drop:
            del r[tag_index]
        else:
            r[tag_index] = (r[tag_index][0], payload)
        return join_records(r)

    hdr = recs[0][1]

    def header(**kw):
        v = dict(zip(("w", "h", "view", "elev", "shadow", "amb", "dif"),
                     struct.unpack("<IIffhff", hdr)))
        v.update(kw)
        return edit(0, struct.pack("<IIffhff", v["w"], v["h"], v["view"], v["elev"], v["shadow"],
                                   v["amb"], v["dif"]))

    heights = bytearray(recs[1][1])
    heights[4 * 70:4 * 71] = struct.pack("<f", math.nan)
    ids = bytearray(recs[2][1])
    ids[100] = 1
    return {
        "ViewDistanceNaN": header(view=math.nan),
        "ViewDistanceFar": header(view=193537.0),
        "ElevationNaN": header(elev=math.nan),
        "ElevationAbove": header(elev=1.6),
        "AmbientInfinite": header(amb=math.inf),
        "DimsNot32": header(w=48),
        "DimsNotTheMap": header(w=96, h=96),
        "HeightNaN": edit(1, bytes(heights)),
        "HeightsShort": edit(1, bytes(heights[:-4])),
        "TileIdPastCount": edit(2, bytes(ids)),
        "TileBytesLength": edit(3, bytes([2, 0])),
        "NoTileTypes": edit(4, drop=True),
        "NoBlendGrid": edit(5, drop=True),
        "ShadowsCut": edit(7, recs[7][1][:-1]),
        "ShineNaN": join_records(recs[:-1] + [(3, bytes([0]) + struct.pack("<4f", 1, math.nan, 1, 1)),
                                              recs[-1]]),
        "ShineShort": join_records(recs[:-1] + [(3, bytes(16)), recs[-1]]),
        "NoEnd": join_records(recs[:-1]),
        "LengthPastEnd": join_records(recs)[:-3],
    }


FIXTURES = {"flat2": flat2, "hills4": hills4, "tilt": tilt, "spike": spike, "golden2": golden2}


def fixtures(folder):
    os.makedirs(folder, exist_ok=True)

    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    for name, make in FIXTURES.items():
        t = make()
        stripped, rows = strip(t)
        write(name + ".strip", stripped)
        write(name + ".bloat", bloat(stripped, (t.width, t.height)))
        write(name + ".heights", struct.pack("<%df" % (t.width * t.height),
                                             *[v for row in rows for v in row]))
    for name, data in hostile_strip().items():
        write("Hostile%s.strip" % name, data)
    for name, data in hostile_bloat().items():
        write("Hostile%s.bloat" % name, data)


def corpus(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {}
    for name, make in (("flat2", flat2), ("spike", spike), ("tilt", tilt)):
        t = make()
        stripped, _ = strip(t)
        head = struct.pack("<HHB", t.width // CHUNK, t.height // CHUNK, len(t.tile_bytes))
        seeds[name + ".1"] = b"\1" + head + stripped
        seeds[name + ".0"] = b"\0" + head + bloat(stripped)
    for name, data in hostile_strip().items():
        seeds["Hostile%s.1" % name] = b"\1" + struct.pack("<HHB", 2, 2, 1) + data
    for name in ("ShadowsCut", "HeightNaN", "DimsNotTheMap"):
        seeds["Hostile%s.0" % name] = b"\0" + struct.pack("<HHB", 2, 2, 1) + hostile_bloat()[name]
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "fixtures":
        fixtures(argv[2])
    elif len(argv) == 3 and argv[1] == "corpus":
        corpus(argv[2])
    elif len(argv) == 4 and argv[1] == "bloat":
        with open(argv[2], "rb") as f:
            out = bloat(f.read())
        if out is None:
            sys.exit("terrain_element.py: the element is refused")
        with open(argv[3], "wb") as f:
            f.write(out)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

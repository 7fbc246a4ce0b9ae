#!/usr/bin/python3
"""Map files, from the format's description alone.

A map is a chunk file (Tools/RiffFile.py) of type 3 whose chunk ids are
kind | chunk type << 24 | stage << 28 (chunk type 0 data, 1 dependencies; stage 0 Raw,
1 Stripped, 2 Bloated). This writes and reads the parts the map container itself defines: the
Header, Map Parameters, Mission, dependency lists, and tagged records in both framings.

    map.py fixtures DIR       writes the test maps (a minimal map in both stages, a hostile set,
                              a map of four tile types)
                              and the light, vis-data and environment chunks (*.lite, *.visd, *.env)
    map.py dump FILE          the chunks and the container's elements as JSON
    map.py corpus DIR         the fuzz corpus: each fixture behind a selector byte (0 load,
                              1 bloat, 2 dependency list)
    map.py elements-corpus KIND DIR   the light, vis-data or environment chunks as a fuzz corpus
    map.py chunks FILE        one line "ID BYTES" per chunk in file order (ids in hex)
    map.py hash TEXT          StrHashI of TEXT (case-insensitive 32-bit string hash)
    map.py element-corpus DIR the element fuzz corpus: each chunk behind a selector byte (0 cube
                              map, 1 occluders, 2 sound, 3 collision, 4 locations, 5 locations bloat)
    map.py shore-corpus DIR   the shore chunks (*.shore of the fixtures) as a fuzz corpus
"""

import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from RiffFile import riff_read, riff_write  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pathmap  # noqa: E402
import props  # noqa: E402
import sight  # noqa: E402
import terrain_element  # noqa: E402
import zones  # noqa: E402

RIFF_TYPE_CLIENT = 3
STAGE_RAW, STAGE_STRIP, STAGE_BLOAT = 0, 1, 2
DATA, DEPS = 0, 1

HEADER, TERRAIN, ZONES, PROPS, WATER, MISSION, PATH = 0, 2, 3, 4, 6, 7, 8
ENVIRONMENT, LOCATIONS, PARAMS, COLLISION, LIGHT, SHORE, SIGHT = 9, 10, 12, 14, 15, 16, 17
SOUND, CUBEMAP, VISDATA, OCCLUDERS, PATHENGINE = 18, 19, 20, 21, 22
KIND_NAMES = {
    0: "Header", 1: "Editor (old)", 2: "Terrain", 3: "Zones", 4: "Props", 5: "Obsolete (1)",
    6: "Water", 7: "Mission", 8: "Path", 9: "Environment", 10: "Locations", 11: "Obsolete (2)",
    12: "Map Parameters", 13: "Editor", 14: "Collision", 15: "Light", 16: "Shore", 17: "Sight",
    18: "Sound", 19: "CubeMap", 20: "VisData", 21: "Occluders", 22: "PathEngine",
}

HEADER_MAGIC, HEADER_VERSION = 0x39871124, 3
PATH_SIGNATURE, PATH_VERSION = 0x29939830, 1
PARAMS_MAGIC, PARAMS_VERSION = 0x5943EEEF, 2
MISSION_MAGIC, MISSION_VERSION = 0x40010020, 10

_HASH_TABLE = (
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
)


def str_hash_i(units):
    """The case-insensitive string hash over UTF-16 units (a str or a list of ints)."""
    h, acc, result = 0xE2C15C9D, 0x2170A28A, 0x325D1EAE
    for u in (ord(c) for c in units) if isinstance(units, str) else units:
        if ord("a") <= u <= ord("z"):
            u -= 32
        h = (u ^ (h << 3)) & 0xFFFFFFFF
        acc = (acc + _HASH_TABLE[h & 15]) & 0xFFFFFFFF
        result ^= (acc + h) & 0xFFFFFFFF
    return result


def key_mask(name_units):
    return ((str_hash_i(name_units[1:]) * 2) ^ str_hash_i(name_units)) & 0xFFFFFFFF


def archive_name(file_id):
    """The pseudo-path units of an archive file id (stream 0)."""
    return [(file_id - 1) % 65280 + 0x100, (file_id - 1) // 65280 + 0x100]


def chunk_id(kind, chunk_type, stage):
    return kind | chunk_type << 24 | stage << 28


def header(version=HEADER_VERSION, magic=HEADER_MAGIC):
    return struct.pack("<II", magic, version)


def params(rect, flags, key=(0, 0, 0, 0), version=PARAMS_VERSION):
    return struct.pack("<IB4fI4I", PARAMS_MAGIC, version, *rect, flags, *key)


def mission(eye, target, starts0=(), starts1=(), starts2=None):
    """Starts of types 0 and 1 are (x, y, angle byte, value); type 2 (x, y) as raw floats."""
    out = struct.pack("<IB6f", MISSION_MAGIC, MISSION_VERSION, *eye, *target)
    for row in (starts0, starts1):
        out += struct.pack("<H", len(row))
        for x, y, angle, value in row:
            out += struct.pack("<iibI", x, y, angle, value)
    if starts2 is not None:
        out += struct.pack("<H", len(starts2))
        for x, y in starts2:
            out += struct.pack("<ff", x, y)
    return out


def deps(names, signature=PATH_SIGNATURE):
    """names: lists of UTF-16 units (or str)."""
    out = struct.pack("<IB", signature, PATH_VERSION)
    for name in names:
        units = [ord(c) for c in name] if isinstance(name, str) else list(name)
        out += struct.pack("<%dH" % (len(units) + 1), *units, 0)
    return out


def record(stage, tag, payload=b""):
    """One tagged record: the tag alone in the Stripped stage, else tag and u32 length."""
    if stage == STAGE_STRIP:
        return bytes([tag]) + payload
    return struct.pack("<BI", tag, len(payload)) + payload


def read_records(stage, data):
    """Raw/Bloated framing: [(tag, payload)] up to tag 255; ValueError when a record runs over."""
    out, pos = [], 0
    while pos < len(data):
        if len(data) - pos < 5:
            raise ValueError("short record header")
        tag, length = struct.unpack_from("<BI", data, pos)
        pos += 5
        if length > len(data) - pos:
            raise ValueError("record runs past the end")
        out.append((tag, data[pos:pos + length]))
        pos += length
        if tag == 255:
            break
    return out


def read_deps(data):
    signature, version = struct.unpack_from("<IB", data, 0)
    units = struct.unpack_from("<%dH" % ((len(data) - 5) // 2), data, 5)
    names, cur = [], []
    for u in units:
        if u == 0:
            names.append(cur)
            cur = []
        else:
            cur.append(u)
    return {"signature": signature, "version": version, "names": names}


def read_params(data):
    magic, version, x0, y0, x1, y1, flags, k0, k1, k2, k3 = struct.unpack_from("<IB4fI4I", data)
    return {"magic": magic, "version": version, "rect": [x0, y0, x1, y1], "flags": flags,
            "key": [k0, k1, k2, k3]}


def read_mission(data):
    magic, version, *camera = struct.unpack_from("<IB6f", data)
    pos, rows = 29, []
    for _ in range(2):
        (n,) = struct.unpack_from("<H", data, pos)
        pos += 2
        rows.append([list(struct.unpack_from("<iibI", data, pos + 13 * i)) for i in range(n)])
        pos += 13 * n
    if len(data) - pos >= 2:
        (n,) = struct.unpack_from("<H", data, pos)
        rows.append([list(struct.unpack_from("<ff", data, pos + 2 + 8 * i)) for i in range(n)])
    return {"magic": magic, "version": version, "eye": camera[:3], "target": camera[3:],
            "starts": rows}


def dump(data):
    riff_type, chunks = riff_read(data)
    out = {"riffType": riff_type, "chunks": []}
    for cid, body in chunks.items():
        kind, ctype, stage = cid & 0xFFFFFF, (cid >> 24) & 15, cid >> 28
        entry = {"id": cid, "kind": kind, "name": KIND_NAMES.get(kind, "?"), "type": ctype,
                 "stage": stage, "bytes": len(body)}
        if ctype == DEPS:
            entry["deps"] = read_deps(body)
        elif kind == PARAMS:
            entry["params"] = read_params(body)
        elif kind == MISSION:
            entry["mission"] = read_mission(body)
        elif kind == HEADER:
            entry["header"] = list(struct.unpack_from("<II", body))
        out["chunks"].append(entry)
    return out


# ---- fixtures ---------------------------------------------------------------------------------------
RECT = (-3072.0, -3072.0, 3072.0, 3072.0)
FLAGS_V3 = 3 << 24 | 0x20
TEXTURE_ID = 0x1234


def terrain_chunk(stage):
    """The flat 2 x 2-chunk terrain of the minimal map's rectangle, one tile."""
    stripped, _ = terrain_element.strip(terrain_element.flat2())
    return stripped if stage == STAGE_STRIP else terrain_element.bloat(stripped)


def props_chunk(stage):
    """No props: an empty stripped payload, or what bloating it gives."""
    return props.stripped([], version=17) if stage == STAGE_STRIP else props.bloated()


# What the client's own path build gives for the minimal map (vymapel path-checksum over the flat
# terrain of RECT and FLAGS_V3 with the seed at the origin); the server would store the same.
PATH_CHECKSUM = 1843657000


def path_chunk(stage):
    """The path element: one seed at the origin. Bloated, a square room built by the band sweep
    (any loadable payload serves the loading tests)."""
    model = pathmap.build({"sequence": 1, "seeds": [[0, 0]], "rect": list(RECT),
                           "maps": [{"startPoints": [[0, 0]], "polygons": [{"outer": [
                               [-2000, -2000], [2000, -2010], [2000, 2000], [-2000, 2010]]}]}],
                           "circles": [], "checksum": PATH_CHECKSUM})
    return pathmap.stripped(model) if stage == STAGE_STRIP else pathmap.bloated(model)


def zones_chunk(stage, rect=RECT, defs=(), kinds=(), zone_list=()):
    """A zones payload in either stage; the Bloated one gets its masks from the zones writer."""
    if stage == STAGE_STRIP:
        return zones.stripped(list(defs), list(kinds), list(zone_list))
    return zones.bloat(rect, list(defs), list(kinds), list(zone_list))


def minimal_chunks(stage, rect=RECT, flags=FLAGS_V3):
    """A client map: header, parameters, props, terrain with one dependency, mission, path."""
    return [
        (chunk_id(HEADER, DATA, stage), header()),
        (chunk_id(PARAMS, DATA, stage), params(rect, flags, (1, 2, 3, 4))),
        (chunk_id(PROPS, DATA, stage), props_chunk(stage)),
        (chunk_id(TERRAIN, DEPS, stage), deps([archive_name(TEXTURE_ID)])),
        (chunk_id(TERRAIN, DATA, stage), terrain_chunk(stage)),
        (chunk_id(MISSION, DATA, stage),
         mission((0, 0, -7000), (0, 1, 0), [(100, -200, 64, 7)], [(1, 2, -127, 0)], [(5.0, 6.0)])),
        (chunk_id(PATH, DATA, stage), path_chunk(stage)),
    ]


def tiles2_chunks(stage):
    """The minimal map on a terrain of four tile types in a 2 x 2-tile pattern (four textures)."""
    stripped, _ = terrain_element.strip(terrain_element.tiles2())
    names = [archive_name(TEXTURE_ID + k) for k in range(4)]
    chunks = replace(minimal_chunks(stage), chunk_id(TERRAIN, DEPS, stage), deps(names))
    return replace(chunks, chunk_id(TERRAIN, DATA, stage),
                   stripped if stage == STAGE_STRIP else terrain_element.bloat(stripped))


TILE = 96.0  # world units of a terrain tile


def terrain_map(terrain, stage=STAGE_STRIP):
    """A client map of the minimal map's parts on the fixture's terrain, Stripped (as a file
    server delivers it) or Bloated: its rectangle is the terrain's, centred on the origin; the
    path is the minimal map's (a room of +-2000 around the origin), which lies inside every
    fixture's rectangle."""
    stripped, _ = terrain_element.strip(terrain)
    half = TILE * terrain.width / 2
    rect = (-half, -half, half, half)
    chunks = replace(minimal_chunks(stage, rect), chunk_id(TERRAIN, DATA, stage),
                     stripped if stage == STAGE_STRIP else
                     terrain_element.bloat(stripped, (terrain.width, terrain.height)))
    names = [archive_name(TEXTURE_ID + k) for k in range(len(terrain.tile_bytes))]
    chunks = replace(chunks, chunk_id(TERRAIN, DEPS, stage), deps(names))
    return riff_write(RIFF_TYPE_CLIENT, chunks)


GADGET_PROP_ID = 1  # the server's id of the gadget map's prop


def gadget_chunks():
    """The minimal map (bloated) with one prop at (100, 0) known by GADGET_PROP_ID, a path map of
    its layer 0 and a sight box keyed with its id: what the server's prop messages reach."""
    s = STAGE_BLOAT
    chunks = replace(minimal_chunks(s), chunk_id(PROPS, DATA, s),
                     props.bloated(props=[{"file": 0, "pos": (100, 0, 0), "radius": 50.0}],
                                   ids=[(GADGET_PROP_ID, 0)]))
    chunks.insert(2, (chunk_id(PROPS, DEPS, s), deps([archive_name(TEXTURE_ID + 1)])))
    model = pathmap.build({"sequence": 1, "seeds": [[0, 0]], "rect": list(RECT), "circles": [], "checksum": None,
                           "maps": [{"startPoints": [[0, 0]], "polygons": [{"outer": [
                                        [-2000, -2000], [2000, -2010], [2000, 2000], [-2000, 2010]]}]},
                                    {"prop": 0, "startPoints": [[100, 0]], "polygons": [{"outer": [
                                        [90, -10], [110, -11], [110, 10], [90, 11]]}]}]})
    chunks = replace(chunks, chunk_id(PATH, DATA, s), pathmap.bloated(model))
    box = sight.bloated({"split": 0.0, "placements": [0]},
                        [(0, sight.translation((100, 0, 0)), GADGET_PROP_ID)],
                        [[(8, sight.box((-1, -1, -1), (1, 1, 1)))]])
    return chunks + [(chunk_id(SIGHT, DATA, s), box)]


def replace(chunks, cid, body):
    return [(c, body if c == cid else b) for c, b in chunks]


def drop(chunks, cid):
    return [(c, b) for c, b in chunks if c != cid]


def hostile():
    """Bloated maps with one defect each; every one must be refused without an assertion."""
    s = STAGE_BLOAT
    base = minimal_chunks(s)
    p = chunk_id(PARAMS, DATA, s)
    d = chunk_id(TERRAIN, DEPS, s)
    full = riff_write(RIFF_TYPE_CLIENT, base)
    return {
        "NoHeader": riff_write(3, drop(base, chunk_id(HEADER, DATA, s))),
        "HeaderVersion2": riff_write(3, replace(base, chunk_id(HEADER, DATA, s), header(2))),
        "NoParams": riff_write(3, drop(base, p)),
        "ParamsNaN": riff_write(3, replace(base, p, params((math.nan, -3072, 3072, 3072), FLAGS_V3))),
        "ParamsInfinite": riff_write(3, replace(base, p, params((-math.inf, -3072, 3072, 3072), FLAGS_V3))),
        "ParamsOddSize": riff_write(3, replace(base, p, params((0, 0, 1000, 3072), FLAGS_V3))),
        "ParamsTooLarge": riff_write(3, replace(base, p, params((0, 0, 128 * 3072, 3072), FLAGS_V3))),
        "ParamsEmptyRect": riff_write(3, replace(base, p, params((0, 0, 0, 0), FLAGS_V3))),
        "ParamsShort": riff_write(3, replace(base, p, params(RECT, FLAGS_V3)[:40])),
        "ParamsVersion": riff_write(3, replace(base, p, params(RECT, FLAGS_V3, version=3))),
        "MissionMagic": riff_write(3, replace(base, chunk_id(MISSION, DATA, s), b"\0" * 40)),
        "DepsLongName": riff_write(3, replace(base, d, deps([[0x100] * 260]))),
        "DepsEmptyName": riff_write(3, replace(base, d, deps([[]]))),
        "DepsSignature": riff_write(3, replace(base, d, deps([archive_name(5)], signature=1))),
        "DepsShort": riff_write(3, replace(base, d, b"\x30\x98\x93")),
        "DepsDiskName": riff_write(3, replace(base, d, deps(["textures/grass.tex"]))),
        "RiffType2": riff_write(2, base),
        "Truncated": full[:40],
        # The stand-in's copy of a stripped end record in a bloated map.
        "PropsStripped": riff_write(3, replace(base, chunk_id(PROPS, DATA, s), record(s, 255))),
    }


# ---- element chunks -------------------------------------------------------------------------------
CUBEMAP_MAGIC, CUBEMAP_VERSION = 0x45425543, 2
OCCLUDERS_MAGIC, OCCLUDERS_VERSION = 0x46554342, 1
SOUND_MAGIC, SOUND_VERSION = 0x6D736E64, 2
COLLISION_MAGIC, COLLISION_VERSION = 0xFA9A8550, 0
LOCATIONS_MAGIC = 0x090923F8
NO_NAME = 0xFFFF


def dds_cube_argb(colours=(0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF)):
    """A hand-made 4 x 4 cube-map surface file, one level, 32-bit ARGB: each face one colour."""
    w = 4
    data = b"".join(struct.pack("<I", c) * (w * w) for c in colours)
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x8  # caps, height, width, pixel format, pitch
    pf = struct.pack("<II4sI4I", 32, 0x41, b"\0\0\0\0", 32,
                     0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    hdr = struct.pack("<4sIIIIIII", b"DDS ", 124, flags, w, w, w * 4, 0, 1) + bytes(44) + pf
    # caps: complex surface and texture; caps2: cube map with all six faces
    hdr += struct.pack("<IIII", 0x1008, 0x200 | 0xFC00, 0, 0) + bytes(4)
    return hdr + data


def cubemap_chunk(samples, version=CUBEMAP_VERSION, end_tag=255):
    """samples: [(x, y, z, flags, dds bytes)]; records in the 1-byte framing."""
    out = struct.pack("<II", CUBEMAP_MAGIC, version) + b"\0" + struct.pack("<H", len(samples))
    for x, y, z, flags, image in samples:
        out += struct.pack("<IfffI", len(image), x, y, z, flags) + image
    return out + bytes([end_tag])


def occluders_chunk(occluders, version=OCCLUDERS_VERSION):
    """occluders: [(id, [(x, y, z), ...])]."""
    out = struct.pack("<II", OCCLUDERS_MAGIC, version) + b"\0" + struct.pack("<H", len(occluders))
    for ident, points in occluders:
        out += struct.pack("<BI", len(points), ident)
        for p in points:
            out += struct.pack("<fff", *p)
    return out + b"\xff"


def sound_chunk(default_layered, default_exclusive, sources, version=SOUND_VERSION):
    """sources: [(layered index, exclusive index, x, y, r0, r1, r2)] (stored r0, r2, r1)."""
    out = struct.pack("<II", SOUND_MAGIC, version)
    out += b"\0" + struct.pack("<HH", default_layered, default_exclusive)
    out += b"\1" + struct.pack("<H", len(sources))
    for layered, exclusive, x, y, r0, r1, r2 in sources:
        out += struct.pack("<HHiiIII", layered, exclusive, x, y, r0, r2, r1)
    return out + b"\xff"


def collision_chunk(shapes, point_count=None, version=COLLISION_VERSION):
    """shapes: [[(x, y, flags), ...]]; the same bytes in both stages."""
    total = sum(len(s) for s in shapes) if point_count is None else point_count
    out = struct.pack("<IBHH", COLLISION_MAGIC, version, len(shapes), total)
    for shape in shapes:
        out += bytes([len(shape)])
        for x, y, flags in shape:
            out += struct.pack("<iiB", x, y, flags)
    return out


def locations_chunk(stage, records):
    """records: [(kind, [(x, y, angle, value)])]; Stripped entries take the angle byte and the u16
    value, Bloated ones the floats."""
    out = struct.pack("<II", LOCATIONS_MAGIC, 0)
    for kind, entries in records:
        payload = struct.pack("<H", len(entries))
        for x, y, angle, value in entries:
            if stage == STAGE_STRIP:
                payload += struct.pack("<ffBH", x, y, angle, value)
            else:
                payload += struct.pack("<ffff", x, y, angle, value)
        out += record(stage, kind, payload)
    return out + record(stage, 255)


def locations_bloat(strip_records):
    """The Bloated form of Stripped records, by the bloat's conversion."""
    angle_step, value_step = struct.unpack("<ff", struct.pack("<ff", 0.024543693, 0.99998474))

    def f32(v):
        return struct.unpack("<f", struct.pack("<f", v))[0]
    return locations_chunk(STAGE_BLOAT, [
        (kind, [(x, y, f32(angle * angle_step), f32(value * value_step)) for x, y, angle, value in entries])
        for kind, entries in strip_records])


def element_corpus(folder):
    os.makedirs(folder, exist_ok=True)
    square = [(-10, 0, -10), (10, 0, -10), (10, 0, 10), (-10, 0, 10)]
    strip = [(0, [(1.5, -2, 64, 65535), (0, 0, 0, 0)]), (1, [])]
    files = {
        "CubeMap.0": b"\0" + cubemap_chunk([(0, 0, 0, 1, dds_cube_argb()), (5, 0, 0, 0, b"bad")]),
        "CubeMapVersion1.0": b"\0" + cubemap_chunk([], version=1),
        "Occluders.1": b"\1" + occluders_chunk([(1, square), (2, square[:3]), (3, square)]),
        "Sound.2": b"\2" + sound_chunk(1, NO_NAME, [(0, 1, 0, 0, 10, 50, 100), (0, 0, 5, 5, 0, 1, 2)]),
        "Collision.3": b"\3" + collision_chunk([[(0, 0, 1), (96, 0, 2)], [(5, 5, 3)]]),
        "CollisionCountShort.3": b"\3" + collision_chunk([[(0, 0, 1), (96, 0, 2)], [(5, 5, 3)]], 2),
        "Locations.4": b"\4" + locations_bloat(strip),
        "Locations.5": b"\5" + locations_chunk(STAGE_STRIP, strip),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


# ---- light, vis-data and environment chunks (Bloated stage) --------------------------------------
LIGHT_MAGIC, LIGHT_VERSION = 0x4554494C, 2
VISDATA_MAGIC = 0x44534956
ENV_SIGNATURE, ENV_VERSION = 0x92991030, 16
NO_NAME = 0xFFFF


def light_chunk(lights, magic=LIGHT_MAGIC, version=LIGHT_VERSION, count=None):
    """lights: (x, y, z, near, far, r, g, b, i) with i the intensity byte (i x 0.234375 - 30)."""
    out = struct.pack("<IBH", magic, version, len(lights) if count is None else count)
    for x, y, z, near, far, r, g, b, i in lights:
        out += struct.pack("<iiiIIBBBB", x, y, z, near, far, r, g, b, i)
    return out


def vis_rle(cells):
    """256 cell bytes (0 = no height) as the run-length stream: a byte equal to the one before it
    is followed by a count of further cells, and the comparison then starts afresh."""
    assert len(cells) == 256
    out, i = bytearray(), 0
    while i < 256:
        v, n = cells[i], 1
        while i + n < 256 and cells[i + n] == v:
            n += 1
        i += n
        while n:
            if n == 1:
                out.append(v)
                n = 0
            else:
                take = min(n - 2, 255)
                out += bytes([v, v, take])
                n -= take + 2
    return bytes(out)


def vis_record(base, scale, stream):
    return struct.pack("<ff", base, scale) + stream


def vis_block(chunks_x, chunks_y, records):
    """records: {chunk index: record bytes}; other chunks get offset -1."""
    offsets, body = [], b""
    table = 4 * chunks_x * chunks_y
    for c in range(chunks_x * chunks_y):
        if c in records:
            offsets.append(table + len(body))
            body += records[c]
        else:
            offsets.append(-1)
    return struct.pack("<%di" % len(offsets), *offsets) + body


def visdata_chunk(block, offset=240.0, magic=VISDATA_MAGIC, zero=0, length=None):
    return struct.pack("<IIfI", magic, zero, offset, len(block) if length is None else length) + block


def env_cloud(strength=0, band=0, altitude=0, tiling=0, scroll=0, name=NO_NAME):
    return struct.pack("<BBIBBH", strength, band, altitude, tiling, scroll, name)


def env_post(bloom=0, tint_a=0, tint_b=0, bgr=(255, 255, 255)):
    return struct.pack("<BBB3B", bloom, tint_a, tint_b, *bgr)


def env_fog(bgr=(0x80, 0x80, 0x60), start=0, end=0, haze_a=0, haze_b=0):
    return struct.pack("<3BIIii", *bgr, start, end, haze_a, haze_b)


def env_lighting(ambient=(255, 200, 200), ambient_i=0, sun=(128, 255, 255), sun_i=0):
    return struct.pack("<3BB3BB", *ambient, ambient_i, *sun, sun_i)


def env_extra(name=NO_NAME):
    return struct.pack("<H", name)


def env_sky(p1=0, sky=NO_NAME, cloud1=NO_NAME, cloud2=NO_NAME, sun=NO_NAME, p3=0, dir_x=32768,
            dir_y=32768, sun_size=0, p2=None):
    out = struct.pack("<BHHHHBHHB", p1, sky, cloud1, cloud2, sun, p3, dir_x, dir_y, sun_size)
    return out if p2 is None else out + bytes([p2])


def env_water(kind=1, flags=7, numbers=(0, 1, 1, 1, 1, 1, 1, 0.5, 0, 0.5), color=0xc080b0d0,
              surface=0x60808080, pattern=NO_NAME, perturb=NO_NAME):
    return struct.pack("<BB3x10fIIHH", kind, flags, *numbers, color, surface, pattern, perturb)


def env_wind(azimuth=0, elevation=0, gust=0, speed=0):
    return struct.pack("<4B", azimuth, elevation, gust, speed)


def env_element(tables, global_indexes, sun_angle, locals_=(), tags=(), polygons=None,
                version=ENV_VERSION, signature=ENV_SIGNATURE, end=True):
    """tables: eight lists of rows (bytes); global_indexes and each local's first item: eight
    table indexes; locals_: (indexes, x, y, inner, outer); tags: (tag, env index, flags);
    polygons: (env index, [(x, y), ...]) or None for no polygon record."""
    s = STAGE_BLOAT
    out = struct.pack("<II", signature, version)
    for tag, rows in enumerate(tables):
        out += record(s, tag, struct.pack("<H", len(rows)) + b"".join(rows))
    out += record(s, 8, struct.pack("<8HB", *global_indexes, sun_angle))
    body = struct.pack("<H", len(locals_))
    for indexes, x, y, inner, outer in locals_:
        body += struct.pack("<8HiiII", *indexes, x, y, inner, outer)
    out += record(s, 9, body)
    out += record(s, 11, struct.pack("<H", len(tags)) + b"".join(struct.pack("<HHB", *t) for t in tags))
    if polygons is not None:
        body = struct.pack("<H", len(polygons))
        for index, points in polygons:
            body += struct.pack("<BH", len(points), index)
            for x, y in points:
                body += struct.pack("<ff", x, y)
        out += record(s, 12, body)
    if end:
        out += record(s, 255)
    return out


# The names the environment fixtures index: "sky", "cloud", "water" (three names).
ENV_NAMES = ["sky", "cloud", "water"]


def env_tables(long_sky=False, water_kind=1, water_numbers=None):
    p2 = 0x40 if long_sky else None
    water = dict(kind=water_kind, flags=0xFD, pattern=2, perturb=2)
    if water_numbers is not None:
        water["numbers"] = water_numbers
    return [
        [env_cloud(), env_cloud(128, 64, 3000, 10, 32, 1)],
        [env_post(), env_post(64, 32, 16, (1, 2, 3))],
        [env_fog(), env_fog((10, 20, 30), 1000, 9000, -5, 7)],
        [env_lighting(), env_lighting((1, 2, 3), 128, (200, 150, 100), 192)],
        [env_extra(), env_extra(1)],
        [env_sky(p2=p2), env_sky(16, 0, 1, 1, 0, 48, 0, 65535, 8, p2=p2)],
        [env_water(), env_water(**water)],
        [env_wind(), env_wind(64, 200, 128, 10)],
    ]


SQUARE = [(1000.0, 1000.0), (2000.0, 1000.0), (2000.0, 2000.0), (1000.0, 2000.0)]


def env_fixture(long_sky=False, with_polygons=True, **changes):
    """The global environment takes row 1 of every table; local 0 a circle of rows 1 except the
    lighting, local 1 all rows 0, local 2 a polygon (a square and a triangle)."""
    args = dict(
        tables=env_tables(long_sky),
        global_indexes=(1, 1, 1, 1, 1, 1, 1, 1), sun_angle=64,
        locals_=[((1, 1, 1, 0, 1, 1, 1, 1), -1500, 800, 300, 600),
                 ((0,) * 8, 0, 0, 100, 200),
                 ((0, 1, 0, 0, 0, 0, 0, 0), 0, 0, 40, 0)],
        tags=[(7, 0, 0), (8, 0xFFFF, 0), (9, 1, 1)],
        polygons=[(2, SQUARE), (2, [(3000.0, 1000.0), (3000.0, 1500.0), (2500.0, 1200.0)])]
        if with_polygons else None,
        version=ENV_VERSION | (1 << 16 if long_sky else 0))
    args.update(changes)
    return env_element(**args)


WATER_VERSION = 1
WATER_NOISE_LAYERS = 32


def water_chunk(reflect_quality=0, version=WATER_VERSION):
    """The water element: u32 version, one byte reflect quality (0 low, else high)."""
    return struct.pack("<IB", version, reflect_quality)


def water_noise_names(count=WATER_NOISE_LAYERS):
    """The water element's dependency list: the noise layer textures, one archive name each."""
    return deps([archive_name(0x3000 + i) for i in range(count)])


def water_chunks(stage, reflect_quality=1, names=WATER_NOISE_LAYERS):
    """The minimal map with a water element and its noise names (none when names is None)."""
    chunks = minimal_chunks(stage)
    if names is not None:
        chunks.append((chunk_id(WATER, DEPS, stage), water_noise_names(names)))
    chunks.append((chunk_id(WATER, DATA, stage), water_chunk(reflect_quality)))
    return chunks


def element_fixtures():
    """{file name: chunk bytes} of the light, vis-data and environment fixtures."""
    files = {
        "Lights.lite": light_chunk([(100, -200, -300, 50, 900, 255, 128, 0, 128),
                                    (-7, 8, 9, 0, 4294967295, 1, 2, 3, 0)]),
        "LightsNone.lite": light_chunk([]),
        "LightsShort.lite": light_chunk([(1, 2, 3, 4, 5, 6, 7, 8, 9)])[:-1],
        "LightsVersion.lite": light_chunk([], version=3),
    }
    # Vis data of a 2 x 2-chunk map: chunk 1 starts 5, 5, 3 (cells 0-4), then 251 cells of 0.
    stream = bytes([5, 5, 3, 0, 0, 249])
    rec = vis_record(-100.0, -2.0, stream)
    files["Vis.visd"] = visdata_chunk(vis_block(2, 2, {1: rec, 2: vis_record(0.0, -10.0, vis_rle(
        [(i * 7) % 4 for i in range(256)]))}), offset=100.0)
    block = vis_block(2, 2, {1: rec})
    bad = {
        "VisShortBlock": visdata_chunk(block, length=len(block) + 1),
        "VisMagic": visdata_chunk(block, magic=VISDATA_MAGIC + 1),
        "VisSecondWord": visdata_chunk(block, zero=1),
        "VisOffsetNaN": visdata_chunk(block, offset=math.nan),
        "VisTable": visdata_chunk(vis_block(1, 1, {})),  # one offset for 4 chunks
        "VisOffsetPastBlock": visdata_chunk(struct.pack("<4i", -1, 16 + len(rec) - 7, -1, -1) + rec),
        "VisOffsetNegative": visdata_chunk(struct.pack("<4i", -1, -2, -1, -1) + rec),
        "VisStreamShort": visdata_chunk(vis_block(2, 2, {1: rec[:-1]})),
        "VisRunPastEnd": visdata_chunk(vis_block(2, 2, {1: vis_record(0.0, 1.0, bytes([5, 5, 3, 0, 0, 250]))})),
        "VisStreamLong": visdata_chunk(vis_block(2, 2, {1: vis_record(0.0, 1.0, bytes([5, 5, 3, 0, 0, 248]))})),
        "VisBaseInfinite": visdata_chunk(vis_block(2, 2, {1: vis_record(math.inf, 1.0, stream)})),
        "VisScaleNaN": visdata_chunk(vis_block(2, 2, {1: vis_record(0.0, math.nan, stream)})),
    }
    for name, data in bad.items():
        files[name + ".visd"] = data
    files["Env.env"] = env_fixture()
    files["EnvSky16.env"] = env_fixture(long_sky=True)
    files["EnvNoPolygons.env"] = env_fixture(with_polygons=False)
    bad_tables = env_tables()
    bad_tables[6] = bad_tables[6] + [env_water(kind=4)]
    nan_tables = env_tables()
    nan_tables[6] = nan_tables[6] + [env_water(numbers=(0, 1, math.nan, 1, 1, 1, 1, 0.5, 0, 0.5))]
    name_tables = env_tables()
    name_tables[4] = name_tables[4] + [env_extra(3)]
    refused = {
        "EnvSignature": env_fixture(signature=ENV_SIGNATURE + 1),
        "EnvVersion": env_fixture(version=17),
        "EnvWaterKind4": env_fixture(tables=bad_tables),
        "EnvWaterNaN": env_fixture(tables=nan_tables),
        "EnvNameIndex": env_fixture(tables=name_tables),
        "EnvTableIndex": env_fixture(global_indexes=(1, 1, 1, 1, 1, 1, 1, 2)),
        "EnvLocalIndex": env_fixture(locals_=[((0, 0, 0, 0, 0, 2, 0, 0), 0, 0, 1, 2)]),
        "EnvTagIndex": env_fixture(tags=[(7, 3, 0)]),
        "EnvPolygonIndex": env_fixture(polygons=[(3, SQUARE)]),
        "EnvPolygon2": env_fixture(polygons=[(2, SQUARE[:2])]),
        "EnvPolygonNaN": env_fixture(polygons=[(2, SQUARE[:3] + [(math.nan, 0.0)])]),
        "EnvNoEnd": env_fixture(end=False),
        "EnvTruncated": env_fixture()[:200],
    }
    for name, data in refused.items():
        files[name + ".env"] = data
    return files


# ---- shore chunks (Bloated stage; the element has no bloat step) ---------------------------------
SHORE_MAGIC, SHORE_VERSION = 0x53484F52, 3


def shore_chain(points, texture=0, loop=False, height=0.0, opacity=1.0, frequency=0.5,
                count=None):
    """points: [(x, y)]; texture: index into the element's dependency names."""
    flags = 1 if loop else 0
    out = struct.pack("<Ifff", flags, height, opacity, frequency)
    out += struct.pack("<I", len(points) if count is None else count)
    for x, y in points:
        out += struct.pack("<ff", x, y)
    return out + struct.pack("<I", texture)


def shore_chunk(chains, magic=SHORE_MAGIC, version=SHORE_VERSION, count=None, end=True):
    """chains: shore_chain records; the end record is tag 255 with an empty payload."""
    out = struct.pack("<III", magic, version, len(chains) if count is None else count)
    out += b"".join(chains)
    return out + (record(STAGE_BLOAT, 255) if end else b"")


def shore_fixtures():
    """Shore.shore loads (dependency names "a", "b"); each Shore<Fault> differs from it in one
    field and is refused; ShoreOpacity0 and ShoreOpacity1 load."""
    coast = [(100.0, 100.0), (400.0, 120.0), (700.0, 100.0)]
    bay = [(3000.0, 200.0), (3200.0, 200.0), (3200.0, 400.0), (3000.0, 400.0)]

    def chunk(coast_changes=None, **changes):
        first = shore_chain(coast, **(coast_changes or {}))
        return shore_chunk([first, shore_chain(bay, texture=1, loop=True, frequency=0.0)], **changes)
    nan, inf = float("nan"), float("inf")
    files = {
        "Shore": chunk(),
        "ShoreOpacity0": chunk({"opacity": 0.0}),
        "ShoreOpacity1": chunk({"opacity": 1.0}),
        "ShoreMagic": chunk(magic=0x53484F53),
        "ShoreVersion2": chunk(version=2),
        "ShoreOpacityOver": chunk({"opacity": 1.0001}),
        "ShoreOpacityNaN": chunk({"opacity": nan}),
        "ShoreHeightInf": chunk({"height": inf}),
        "ShoreFrequencyNaN": chunk({"frequency": nan}),
        "ShoreOnePoint": chunk({"count": 1}),
        "ShorePointsPastEnd": chunk({"count": 0x20000001}),
        "ShoreChainsPastEnd": chunk(count=0x40000000),
        "ShoreTextureIndex": chunk({"texture": 2}),
        "ShoreNoEnd": chunk(end=False),
    }
    files["ShorePointNaN"] = shore_chunk([shore_chain(coast[:2] + [(nan, 100.0)])])
    files["ShoreTruncated"] = files["Shore"][:30]
    return {name + ".shore": data for name, data in files.items()}


def shore_corpus(folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in shore_fixtures().items():
        with open(os.path.join(folder, name.rsplit(".", 1)[0]), "wb") as f:
            f.write(data)


def fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    files = {
        "Minimal.strip.map": riff_write(RIFF_TYPE_CLIENT, minimal_chunks(STAGE_STRIP)),
        "Minimal.bloat.map": riff_write(RIFF_TYPE_CLIENT, minimal_chunks(STAGE_BLOAT)),
    }
    for name, data in hostile().items():
        files["Hostile%s.map" % name] = data
    files["Gadget.bloat.map"] = riff_write(RIFF_TYPE_CLIENT, gadget_chunks())
    files["Tiles2.bloat.map"] = riff_write(RIFF_TYPE_CLIENT, tiles2_chunks(STAGE_BLOAT))
    files["Water.bloat.map"] = riff_write(RIFF_TYPE_CLIENT, water_chunks(STAGE_BLOAT))
    files["WaterNames31.bloat.map"] = riff_write(RIFF_TYPE_CLIENT, water_chunks(STAGE_BLOAT, 0, 31))
    files.update(element_fixtures())
    files.update(shore_fixtures())
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def corpus(folder):
    os.makedirs(folder, exist_ok=True)
    files = {"Minimal.bloat.0": b"\0" + riff_write(3, minimal_chunks(STAGE_BLOAT)),
             "Minimal.bloat.1": b"\1" + riff_write(3, minimal_chunks(STAGE_BLOAT)),
             "Minimal.strip.1": b"\1" + riff_write(3, minimal_chunks(STAGE_STRIP)),
             "Deps.2": b"\2" + deps([archive_name(0x20), archive_name(0x21)]),
             "DepsUnterminated.2": b"\2" + deps([archive_name(0x20)])[:-1]}
    files["Water.bloat.0"] = b"\0" + riff_write(3, water_chunks(STAGE_BLOAT))
    files["WaterNames31.bloat.0"] = b"\0" + riff_write(3, water_chunks(STAGE_BLOAT, 0, 31))
    files["WaterNoNames.bloat.0"] = b"\0" + riff_write(3, water_chunks(STAGE_BLOAT, 1, None))
    for name, data in hostile().items():
        files["Hostile%s.0" % name] = b"\0" + data
        if name.startswith("Deps") or name == "NoParams":
            files["Hostile%s.1" % name] = b"\1" + data
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def elements_corpus(kind, folder):
    """kind: lite, visd or env. A vis-data entry starts with u16 chunks across and down; an
    environment entry with its name count byte."""
    os.makedirs(folder, exist_ok=True)
    for name, data in element_fixtures().items():
        base, ext = name.rsplit(".", 1)
        if ext != kind:
            continue
        if kind == "visd":
            data = struct.pack("<HH", 2, 2) + data
        elif kind == "env":
            data = bytes([len(ENV_NAMES)]) + data
        with open(os.path.join(folder, base), "wb") as f:
            f.write(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "fixtures":
        fixtures(argv[2])
    elif len(argv) == 3 and argv[1] == "corpus":
        corpus(argv[2])
    elif len(argv) == 4 and argv[1] == "elements-corpus":
        elements_corpus(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            json.dump(dump(f.read()), sys.stdout, indent=1)
        print()
    elif len(argv) == 3 and argv[1] == "chunks":
        with open(argv[2], "rb") as f:
            for entry in dump(f.read())["chunks"]:
                print("%08x %d" % (entry["id"], entry["bytes"]))
    elif len(argv) == 3 and argv[1] == "element-corpus":
        element_corpus(argv[2])
    elif len(argv) == 3 and argv[1] == "shore-corpus":
        shore_corpus(argv[2])
    elif len(argv) == 3 and argv[1] == "hash":
        print("%#010x" % str_hash_i(argv[2]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""Model files in their delivered (packed) form, written from the packed format's description
alone. Standard library only, on Tools/RiffFile.py; material bytes come from mdl.py, which writes
them the same in both forms.

    signed_code(base, value) -> bytes           one signed delta code (16-bit, wrapping)
    read_signed(data, pos, base) -> (value, pos)
    delta_delta(times) -> bytes                 second-difference codes of rising u32 times
    read_delta_delta(data, pos, count) -> (times, pos)
    packed_normal((x, y, z)) -> bytes           {u16 x, u16 y with the sign of z in bit 15}
    texcoords(sets) -> bytes                    sets: per set a list of (u, v), vertex order
    geoset(...) -> bytes                        one packed geoset (a 32-byte head and its data)
    geometry(...) -> bytes                      chunk 3000
    cloth(...) -> bytes                         one packed cloth record
    skeleton(...) -> bytes                      chunk 3001
    name_list(names) -> bytes                   chunks 3003, 3004, 3005, 3008, 3009
    model_file(chunks, type_=2)

Angles are stored as u16 a with angle = a x 2 pi / 65535 - pi; a key's rotation is the matrix
Rx(a0) Ry(a1) Rz(a2) (rows; Rx = [1 0 0; 0 c s; 0 -s c], Ry = [c 0 -s; 0 1 0; s 0 c],
Rz = [c s 0; -s c 0; 0 0 1]), which rotation_rows() gives for checking an expanded quaternion.

Run as a program it writes the fuzz corpora and the demo models of `make run`:

    /usr/bin/python3 Tools/content/mdlpack.py corpus Fuzz/corpus
    /usr/bin/python3 Tools/content/mdlpack.py demo <folder>
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import RiffFile  # noqa: E402
import mdl  # noqa: E402

VERSION = 38
GEOMETRY, SKELETON, PATHS, TEXTURE_NAMES, SOUND_NAMES, ANIM_FILES = 3000, 3001, 3002, 3003, 3004, 3005
OPAQUE, PLANES, NAMES, EVENT_MODELS = 3006, 3007, 3008, 3009
UI_IMAGE, UI_IMAGE2 = 4003, 4010
WHOLE_MODEL_SOUND = 0xD3BDF2C9


def pack(fmt, *values):
    return struct.pack('<' + fmt, *values)


# ---- codes ---------------------------------------------------------------------------------------

def signed_code(base, value):
    diff = (value - base) & 0xFFFF
    negative = diff > 0x7FFF
    m = (base - value) & 0xFFFF if negative else diff
    first = (m & 0x3F) | (0x40 if negative else 0)
    if m < 0x40:
        return bytes([first])
    if m < 0x2000:
        return bytes([first | 0x80, (m >> 6) & 0x7F])
    return bytes([first | 0x80, ((m >> 6) & 0x7F) | 0x80, m >> 13])


def read_signed(data, pos, base):
    b = data[pos]
    negative, m, pos = b & 0x40, b & 0x3F, pos + 1
    if b & 0x80:
        b = data[pos]
        m, pos = m | (b & 0x7F) << 6, pos + 1
        if b & 0x80:
            b = data[pos]
            if b > 7:
                raise ValueError('third byte above 7')
            m, pos = m | b << 13, pos + 1
    return ((base - m) if negative else (base + m)) & 0xFFFF, pos


def delta_delta(times):
    out, last1, last2 = bytearray(), 0, 0
    for t in times:
        if t < last1:
            raise ValueError('times must not fall')
        d = t - ((2 * last1 - last2) & 0xFFFFFFFF)
        add = d >= 0
        m = d if add else -d
        out.append((m & 0x3F) | (0x40 if add else 0) | (0x80 if m >> 6 else 0))
        m >>= 6
        for _ in range(3):
            if not m:
                break
            part, m = m & 0x7F, m >> 7
            out.append(part | (0x80 if m else 0))
        if m:
            out.append(m)
        last2, last1 = last1, t
    return bytes(out)


def read_delta_delta(data, pos, count):
    out, last1, last2 = [], 0, 0
    for _ in range(count):
        b = data[pos]
        add, m, shift, pos = b & 0x40, b & 0x3F, 6, pos + 1
        level = 0
        while b & 0x80:
            b = data[pos]
            pos += 1
            if level == 3:
                if b > 31:
                    raise ValueError('fifth byte above 31')
                m |= b << shift
                break
            m |= (b & 0x7F) << shift
            shift += 7
            level += 1
        value = ((2 * last1 - last2) + (m if add else -m)) & 0xFFFFFFFF
        if value < last1:
            raise ValueError('times fall')
        out.append(value)
        last2, last1 = last1, value
    return out, pos


def angle_code(angle):
    """The u16 of an angle in radians (-pi .. pi)."""
    return max(0, min(65535, round((angle + math.pi) * 65535 / (2 * math.pi))))


def code_angle(u):
    return u * 2 * math.pi / 65535 - math.pi


def rotation_rows(a0, a1, a2):
    def mul(a, b):
        return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    c0, s0, c1, s1, c2, s2 = (math.cos(a0), math.sin(a0), math.cos(a1), math.sin(a1),
                              math.cos(a2), math.sin(a2))
    rx = [[1, 0, 0], [0, c0, s0], [0, -s0, c0]]
    ry = [[c1, 0, -s1], [0, 1, 0], [s1, 0, c1]]
    rz = [[c2, s2, 0], [-s2, c2, 0], [0, 0, 1]]
    return mul(mul(rx, ry), rz)


def quaternion_angles(q):
    """The angles (a0, a1, a2) whose rotation_rows are the rotation of the unit quaternion
    (x, y, z, w), as the loadable form stores a key."""
    m = quaternion_rows(*q)
    a1 = math.asin(max(-1.0, min(1.0, -m[0][2])))
    if abs(m[0][2]) < 1 - 1e-9:
        return math.atan2(m[1][2], m[2][2]), a1, math.atan2(m[0][1], m[0][0])
    # Gimbal lock: a0 and a2 turn about one axis; a0 takes it all.
    return math.atan2(-m[2][1], m[1][1]), a1, 0.0


def quaternion_rows(x, y, z, w):
    return [[1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)],
            [2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)],
            [2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)]]


# ---- geometry ------------------------------------------------------------------------------------

def packed_normal(n):
    x, y, z = n
    px = max(0, min(65535, round((x + 1) * 65535 / 2)))
    py = max(0, min(32767, round((y + 1) * 32767 / 2)))
    return pack('2H', px, py | (0x8000 if z < 0 else 0))


def unpacked_normal(data):
    x, y = struct.unpack('<2H', data)
    nx, ny = x * 2 / 65535 - 1, (y & 0x7FFF) * 2 / 32767 - 1
    nz = math.sqrt(1 - min(1, nx * nx + ny * ny))
    return nx, ny, -nz if y & 0x8000 else nz


def _runs(values):
    """Runs of equal integer parts: (lengths, integer parts, fractions)."""
    lengths, parts, fractions = [], [], []
    for v in values:
        whole = math.floor(v)
        frac = round((v - whole) * 65535)
        if frac > 65535:
            whole, frac = whole + 1, 0
        if parts and parts[-1] == whole and lengths[-1] < 65535:
            lengths[-1] += 1
        else:
            lengths.append(1)
            parts.append(whole)
        fractions.append(frac)
    return lengths, parts, fractions


def texcoords(sets):
    us = [uv[0] for s in sets for uv in s]
    vs = [uv[1] for s in sets for uv in s]
    ul, ui, uf = _runs(us)
    vl, vi, vf = _runs(vs)
    out = pack('2H', len(ul), len(vl)) + mdl.words('H', ul) + mdl.words('H', vl)
    out += mdl.words('h', ui) + mdl.words('h', vi)
    return out + b''.join(pack('2H', u, v) for u, v in zip(uf, vf))


def geoset(indices, positions, normals=None, uv_sets=(), groups=None, transforms=None, palette=None,
           seams=(), flags=0, material=0, tangents=None, bitangents=None):
    """positions, normals: [(x, y, z)]; uv_sets: [[(u, v)] per vertex]; groups: vertex counts;
    transforms: each group's transform count; palette: transform indices; seams: [(v, a, b)]."""
    n = len(positions)
    normals = normals or [(0, 0, -1)] * n
    groups = groups or [n]
    transforms = transforms or [1] * len(groups)
    palette = palette if palette is not None else list(range(sum(transforms)))
    if tangents is not None:
        flags |= 0x08
    if bitangents is not None:
        flags |= 0x10
    out = pack('8I', flags, material, len(indices), n, len(uv_sets), len(groups), len(palette),
               len(seams))
    out += mdl.words('H', indices) + b''.join(pack('3f', *p) for p in positions)
    for frame in (normals, tangents, bitangents):
        if frame is not None:
            out += b''.join(packed_normal(v) for v in frame)
    out += texcoords(uv_sets)
    out += mdl.words('H', groups) + mdl.words('B', transforms) + mdl.words('B', palette)
    return out + b''.join(pack('3I', *s) for s in seams)


def geometry(geosets=(), layered=({'layers': [{'flags': 0x10}]},), thresholds=(0.0, 0.0),
             class_flags=0, signature=(0, 0), cloths=(), section_flags=0, layered_blends=False):
    """geosets: geoset() bytes; layered: mdl.layered_materials descriptions; cloths: cloth();
    layered_blends: the layers carry their blend bytes (the blit slot a layer draws), as the
    extension word 1 says."""
    layered_bytes, layers = mdl.layered_materials(layered, layered_blends) if layered else (b'', 0)
    flags = section_flags | (0x08 if geosets else 0) | (0x20 if cloths else 0)
    h = bytearray(48)
    struct.pack_into('<5I', h, 0, VERSION, 0, flags, signature[0], signature[1])
    struct.pack_into('<BBHBBHII2f', h, 24, len(layered), 0, 0, layers, 0, 0,
                     1 if layered_blends else 0, class_flags, *thresholds)
    out = bytes(h) + layered_bytes
    if cloths:
        body = b''.join(cloths)
        out += pack('2I', len(body), len(cloths)) + body
    if geosets:
        out += pack('I', len(geosets)) + b''.join(geosets)
    return out


def cloth(positions, indices, locked, uv_sets=0, flags=0, bending=0, transforms=(0,), values=(),
          colliders=(), soft=(), material=0, rigidness=4, weight=1.0):
    """positions: [(x, y, z)] (texture pairs follow each when uv_sets: then positions holds
    (x, y, z, u0, v0, ...)); soft: [(vertex, weight byte)]; colliders: 36-byte records."""
    n = len(positions)
    per_vertex = n if flags & 0x40 else locked
    values = list(values) or [0] * per_vertex
    out = pack('3IBfBBBHIHBH', len(()), len(transforms), material, flags, weight, rigidness,
               bending, uv_sets, n, len(indices), locked, len(colliders), len(soft))
    assert len(out) == 31
    out += mdl.words('I', transforms) + mdl.words('I', values)
    out += b''.join(pack('%df' % len(p), *p) for p in positions) + mdl.words('H', indices)
    out += b''.join(colliders) + b''.join(pack('HB', v, w) for v, w in soft)
    return out


# ---- skeleton ------------------------------------------------------------------------------------

def bone(pivot=(0, 0, 0), flags=0, positions=(), rotations=(), scales=()):
    """positions, scales: [(ticks, (x, y, z))]; rotations: [(ticks, (a0, a1, a2))] as u16 codes."""
    out = pack('3fI3H', *pivot, flags, len(positions), len(rotations), len(scales))
    out += delta_delta([t for t, _ in positions]) + b''.join(pack('3f', *v) for _, v in positions)
    out += delta_delta([t for t, _ in rotations])
    last = [0, 0, 0]
    for _, angles in rotations:
        for i, a in enumerate(angles):
            out += signed_code(last[i], a)
            last[i] = a
    out += delta_delta([t for t, _ in scales]) + b''.join(pack('3f', *v) for _, v in scales)
    return out


def skeleton(bones=(bone(),), sequences=((1, 0, 1000, 0, 0),), cylinders=(), events=(), sounds=(),
             sound_names=(), signatures=(0, 0), class_flags=0, flags=0, bone_value=0, action_points=()):
    """sequences: [(anim id, start, end, first event, end event[, loop, info])];
    events: [(ticks, kind)]; sounds: [(ticks, anim id, offset, name index, distance, (x, y, z))];
    sound_names: [(name index, word, key)]; cylinders: [(slot, radius, top, bottom)];
    action_points: [(key, (x, y, z) from the bone's pivot, bone, track)], sorted by bone, each
    bone's count in its flags (bits 8 up), as the loadable form keeps them."""
    flags |= 0x10 | (0x08 if action_points else 0) | (0x100 if events else 0) | \
        (0x200 if sounds or sound_names else 0)
    h = pack('5I3IfIf', VERSION, 0, flags, signatures[0], signatures[1], len(cylinders),
             len(sequences), class_flags, 0.0, 0, 1.0)
    out = h + b''.join(pack('I3f', *c) for c in cylinders)
    if action_points:
        out += pack('I', len(action_points))
        out += b''.join(pack('I3f2I', a[0], *a[1], a[2], a[3]) for a in action_points)
    out += pack('2I', len(bones), bone_value) + b''.join(bones)
    if events:
        out += pack('I', len(events)) + mdl.words('i', [e[0] for e in events])
        out += mdl.words('B', [e[1] for e in events])
    for s in sequences:
        s = tuple(s) + (0, 1.0)[len(s) - 5:] if len(s) < 7 else tuple(s)
        out += pack('IiiBBif', *s)
    if flags & 0x200:
        out += pack('2I', 0x10000 | len(sounds), len(sound_names))
        out += b''.join(pack('IIHBf3h', *s[:5], *s[5]) for s in sounds)
        out += b''.join(pack('3I', *r) for r in sound_names)
    return out


def name_list(names):
    return pack('I', 1) + mdl.name_list(names)


def model_file(chunks, type_=2):
    return RiffFile.riff_write(type_, chunks)


# ---- content -------------------------------------------------------------------------------------

def grid(w, h, spacing=10.0, bump=None):
    positions = [(spacing * x, spacing * y, bump(x, y) if bump else 0.0) for y in range(h) for x in range(w)]
    indices = []
    for y in range(h - 1):
        for x in range(w - 1):
            a = y * w + x
            indices += [a, a + w, a + 1, a + 1, a + w, a + w + 1]
    return positions, indices


def walker(thresholds=(0.0, 0.0)):
    """A body of one grid geoset with two groups, a cape of cloth and a walk of two sequences."""
    positions, indices = grid(6, 6, bump=lambda x, y: math.sin(x) * math.cos(y) * 3)
    uvs = [(p[0] / 50, p[1] / 50) for p in positions]
    body = geoset(indices, positions, uv_sets=[uvs], groups=[18, 18], transforms=[1, 2],
                  seams=[(14, 1, 2)])
    cpos, cidx = grid(4, 5)
    cape = cloth(cpos, cidx, 4, soft=[(10, 128)])
    keys = [(0, (32768, 32768, 32768)), (500, (34000, 30000, 33000)), (1000, (32768, 32768, 32768))]
    bones = [bone(rotations=keys, positions=[(0, (0, 0, 0)), (1000, (0, 10, 0))]), bone(pivot=(0, 0, -20))]
    skel = skeleton(bones=bones, sequences=[(10, 0, 1000, 0, 1), (11, 1000, 2000, 1, 2, 0, 1.0)],
                    cylinders=[(0, 30.0, -80.0, 0.0)], events=[(200, 1), (1200, 2)],
                    sounds=[(100, 10, 0, 0, 400.0, (0, 0, 0)), (0, WHOLE_MODEL_SOUND, 0, 1, 300.0, (0, 0, 0))],
                    sound_names=[(0, 0, 10)], signatures=(0x5A5A, 0x11))
    return model_file([(GEOMETRY, geometry([body], thresholds=thresholds, cloths=[cape])),
                       (TEXTURE_NAMES, name_list(['walker.dds'])),
                       (SOUND_NAMES, name_list(['step', 'hum'])),
                       (SKELETON, skel)])


def dds(size, colour):
    """An uncompressed 32-bit DDS image of one colour."""
    head = bytearray(128)
    head[0:4] = b'DDS '
    struct.pack_into('<7I', head, 4, 124, 0x100F, size, size, size * 4, 0, 1)
    struct.pack_into('<2I4sI4I', head, 76, 32, 0x41, b'\0\0\0\0', 32, 0xFF0000, 0xFF00, 0xFF,
                     0xFF000000)
    struct.pack_into('<I', head, 108, 0x1000)
    return bytes(head) + bytes(colour) * (size * size)


def ui_image(image):
    return pack('4I', 1, 0, 1, 16) + image


def with_images():
    positions, indices = grid(2, 2)
    return model_file([(GEOMETRY, geometry([geoset(indices, positions)])),
                       (SKELETON, skeleton()),
                       (UI_IMAGE, ui_image(dds(32, (0, 0, 255, 255)))),
                       (UI_IMAGE2, ui_image(dds(32, (255, 0, 0, 255))))], type_=5)


def corpus(root):
    bloat = os.path.join(root, 'MdlBloat')
    cloths = os.path.join(root, 'MdlCloth')
    os.makedirs(bloat, exist_ok=True)
    os.makedirs(cloths, exist_ok=True)
    positions, indices = grid(3, 3)
    files = {
        'walker.bin': walker(),
        'walker-levels.bin': walker((0.5, 4.0)),
        'images.bin': with_images(),
        'tri.bin': model_file([(GEOMETRY, geometry([geoset([0, 1, 2], positions[:3])])),
                               (SKELETON, skeleton())]),
        'names.bin': model_file([(TEXTURE_NAMES, name_list(['a', 'b'])), (PATHS, pack('2I', 2, 0))]),
    }
    for name, data in files.items():
        with open(os.path.join(bloat, name), 'wb') as f:
            f.write(data)
    cpos, cidx = grid(4, 5)
    records = {
        'cape.bin': [cloth(cpos, cidx, 4, soft=[(10, 128)])],
        'bending.bin': [cloth(cpos, cidx, 4, bending=1)],
        'locked.bin': [cloth(positions, indices, 9)],
        'two.bin': [cloth(positions, indices, 3, flags=0x40), cloth(cpos, cidx, 4, flags=0x02)],
    }
    for name, recs in records.items():
        with open(os.path.join(cloths, name), 'wb') as f:
            f.write(pack('I', len(recs)) + b''.join(recs))


def demo(folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in (('walker.packed', walker((0.5, 4.0))), ('images.packed', with_images())):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    if len(sys.argv) != 3 or sys.argv[1] not in ('corpus', 'demo'):
        sys.stderr.write(__doc__)
        sys.exit(2)
    (corpus if sys.argv[1] == 'corpus' else demo)(sys.argv[2])

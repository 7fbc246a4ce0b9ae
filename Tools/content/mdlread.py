#!/usr/bin/python3
"""An independent reader of loadable model files: reads chunks 4000 and 4001 with their name lists
and animation files as the model loader must, with its load errors and value checks, and dumps
the counts and values as JSON (a flat object of integers and lists of integers; floats as their
32-bit patterns). Standard library only.

    /usr/bin/python3 Tools/content/mdlread.py FILE     prints the JSON of FILE
"""
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import RiffFile  # noqa: E402

VERSION = 38
MAX_ANIM_DEPTH = 8
MAX_BONE_DEPTH = 29


class Fail(Exception):
    def __init__(self, code, check=None):
        Exception.__init__(self, code)
        self.code = code
        self.check = check


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


class Cursor:
    def __init__(self, data, pos, code):
        self.data, self.pos, self.code = data, pos, code

    def take(self, n, code=None):
        if n > len(self.data) - self.pos:
            raise Fail(code or self.code)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def left(self):
        return len(self.data) - self.pos


def u(fmt, data, off=0):
    return struct.unpack_from('<' + fmt, data, off)


def check(ok, code, what):
    if not ok:
        raise Fail(code, what)


# ---- conversions ---------------------------------------------------------------------------------

SORT = [0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15]
OPS = [0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6]
BLENDS = [6, 0, 1, 2, 3, 4, 5]
LAYER_BITS = {0x1: 0x1, 0x2: 0x2, 0x4: 0x8, 0x8: 0x20, 0x10: 0x200000, 0x20: 0x40000,
              0x40: 0x800, 0x80: 0x80, 0x100: 0x100, 0x200: 0x200, 0x400: 0x400, 0x800: 0x10,
              0x1000: 0x40, 0x2000: 0x4000, 0x4000: 0x8000, 0x8000: 0x20000, 0x10000: 0x80000}


def material_flags(f):
    out = (0x20000 if f & 2 else 0) | (0x80000 if f & 4 else 0) | (0x80 if f & 1 else 0)
    out |= (0x40000 if f & 6 == 6 else 0) | (0x40 if f & 8 else 0)
    return out


def secondary_flags(f):
    return (f >> 2 & 0x0C) | (f & 0x02)


def sort_group(g):
    g &= 0x7F
    return SORT[g] if g < 11 else 0


def operation(op):
    return OPS[op] if op < 13 else 0


def blend(b):
    return (BLENDS[b & 0x1F] | (b & 0x20)) if (b & 0x1F) < 7 else 6


def layer_flags(f):
    out = 0
    for k, v in LAYER_BITS.items():
        if f & k:
            out |= v
    for pair in (0x3, 0x28, 0x50):
        if out & pair == pair:
            out &= ~pair
    if not out & 0x3:
        out &= ~0x78
    if not out & 0x78:
        out &= ~0x3
    return out


def mesh_flags_to_fvf(f):
    return ((f & 0xF) | ((f >> 12) << 4 & 0x30) | ((f >> 4) << 8)) & 0xFFFF


def vertex_size(fvf):
    size = 0
    for bit, n in ((0x1, 12), (0x2, 4), (0x4, 12), (0x8, 4), (0x10, 12), (0x20, 12)):
        if fvf & bit:
            size += n
    return size + 8 * bin(fvf >> 8 & 0xFF).count('1')


# ---- geometry ------------------------------------------------------------------------------------

def empty_geometry():
    return {'flags': 0, 'transforms': 0, 'signature': [0, 0], 'classFlags': 0, 'lights': 0,
            'lightTicks': [], 'layeredMtls': [], 'layers': [], 'binaryMtls': [],
            'binaryTextures': [], 'constants': [], 'bindings': [], 'cloths': 0, 'clothBytes': 0,
            'lightnings': 0, 'geosets': [], 'indices': [], 'collisions': [0, 0],
            'streaks': [0, 0], 'visLists': [], 'clouds': [0, 0, 0], 'emitterCloud': [],
            'emitterOrdinal': [], 'emitterPoints': [], 'obstacleTypes': []}


def mark_transform(g, index):
    if index == 0xFFFFFFFF:
        g['flags'] |= 1
        index = 0
    g['transforms'] = max(g['transforms'], index + 1)


def ticks(seconds):
    t = seconds * 100000.0
    check(math.isfinite(t) and -2147483649.0 < t < 2147483648.0, 40, 'light key time')
    return int(t)


def rising(times):
    return all(times[i] >= times[i - 1] for i in range(1, len(times)))


def parse_layered(g, c, hdr, texture_names):
    count, layers, ext = hdr[24], hdr[28], u('I', hdr, 32)[0]
    check(count != 255 and layers <= 127 and ext <= 7, 11, 'header')
    mtl = c.take(8 * count)
    flags = u('%dH' % layers, c.take(2 * layers))
    arrays = u('%db' % layers, c.take(layers))
    hashes = u('%dI' % layers, c.take(4 * layers))
    ops = c.take(layers)
    names = c.take(layers)
    blends = c.take(layers) if ext else None
    for m in range(count):
        check(mtl[8 * m + 7] <= 15, 40, 'layers')
        check(mtl[8 * m + 6] <= 2, 40, 'shader')
    check(sum(mtl[8 * m + 7] for m in range(count)) == layers, 11, 'sum')
    converted = []
    for i in range(layers):
        lf = layer_flags(flags[i])
        check(arrays[i] >= -3, 40, 'array')
        check(lf & 0x200000 or (names[i] & 0x7F) < texture_names, 11, 'name')
        if arrays[i] < 0 and not lf & 0x800:
            check(hashes[i] == 0, 40, 'hash')
            g['flags'] |= 8
        b = blend(blends[i]) if ext else 6
        if b == 5 and not names[i] & 0x80:
            b = 6
        converted.append([lf, arrays[i] & 0xFFFFFFFF, hashes[i], operation(ops[i]), names[i], b])
    layer = 0
    for m in range(count):
        r = mtl[8 * m:8 * m + 8]
        n = r[7]
        rec = [material_flags(r[0]), secondary_flags(r[0]), n, sort_group(r[1]), u('I', r, 2)[0],
               0, r[6]]
        if any(converted[layer + i][0] & 0x60 for i in range(n)):
            rec[1] |= 1
        layer += n
        g['layeredMtls'].append(rec)
    g['layers'] = converted


def parse_binary(g, c, hdr):
    count, consts, texs, binds = hdr[25], u('H', hdr, 26)[0], hdr[29], u('H', hdr, 30)[0]
    ext = u('I', hdr, 32)[0]
    mtl = c.take(9 * count)
    tflags = u('%dH' % texs, c.take(2 * texs))
    tnames = c.take(texs)
    tblends = c.take(texs) if ext else None
    first = u('%dI' % consts, c.take(4 * consts))
    second = u('%dI' % consts, c.take(4 * consts))
    for k in range(consts):
        end = c.data.find(b'\0', c.pos)
        check(end >= 0, 11, 'constant name')
        name = c.take(end + 1 - c.pos)
        g['constants'].append([first[k], second[k], len(name) - 1])
    hashes = u('%dI' % binds, c.take(4 * binds))
    values = u('%dI' % binds, c.take(4 * binds))
    check(sum(mtl[9 * m + 7] for m in range(count)) == consts, 40, 'constant counts')
    k = 0
    for m in range(count):
        r = mtl[9 * m:9 * m + 9]
        g['binaryMtls'].append([material_flags(r[0]), secondary_flags(r[0]) | 1, r[1], r[6],
                                u('I', r, 2)[0], 0, k, k + r[7], r[8]])
        k += r[7]
    for t in range(texs):
        g['binaryTextures'].append([layer_flags(tflags[t]), tnames[t],
                                    blend(tblends[t]) if ext else 6])
    for b in range(binds):
        g['bindings'].append([hashes[b], 0, values[b]])
        if not values[b]:
            g['flags'] |= 4


def parse_light_anims(g, c, count):
    heads = c.take(24 * count)
    for i in range(count):
        light_id, _, *keys = u('6I', heads, 24 * i)
        check(1 <= light_id <= g['lights'], 40, 'light id')
        tail = c.take(7 * keys[0] + 8 * (keys[1] + keys[2] + keys[3]))
        pos = 0
        for track, n in enumerate(keys):
            times = [ticks(t) for t in u('%df' % n, tail, pos)]
            check(rising(times), 40, 'light times')
            g['lightTicks'] += times
            pos += n * (7 if track == 0 else 8)


def cloth_check(g, r, room):
    if room < 46:
        raise Fail(16)
    groups, transforms, mtl = u('3I', r)
    flags, rigid, sets = r[12], r[17], r[19]
    n, icount, locked, colliders, weights, e0, e1, n1, icount1 = u('HIIIHHHHI', r, 20)
    per_vertex = n if flags & 0x40 else locked
    trans = (n - n1 if n1 <= n else 0) if n1 else 0
    index0 = 46 + 4 * (groups + transforms + per_vertex) + n * (12 + 8 * sets)
    e0_at = index0 + 2 * icount + 36 * colliders + 4 * weights
    e1_at = e0_at + 8 * e0
    index1 = e1_at + 8 * e1
    trans_at = index1 + 2 * icount1 + 12 * trans
    size = trans_at + 6 * trans
    if size > room:
        raise Fail(16)
    check(locked <= n and n1 <= n, 40, 'cloth counts')
    check(weights == 0 or weights == n - locked, 40, 'cloth soft locks')
    check(1 <= rigid <= 31, 40, 'rigidness')
    check(mtl < len(g['layeredMtls']) + len(g['binaryMtls']), 40, 'cloth material')
    for at, cnt, limit in ((index0, icount, n), (e0_at, 2 * e0, n), (e1_at, 2 * e1, n),
                           (index1, icount1, n1), (trans_at, 3 * trans, n1)):
        check(all(v < limit for v in u('%dH' % cnt, r, at)), 40, 'cloth index')
    return size


def parse_geoset(g, head, c):
    mtl, _, i0, i1, i2, vc, mesh, groups, palette, seams = u('HH8I', head)
    fvf = mesh_flags_to_fvf(mesh)
    if not i0 or not vc or not groups or not palette:
        raise Fail(14)
    size = vertex_size(fvf)
    if not fvf & 1 or not size:
        raise Fail(14)
    counts = [i0, i1, i2]
    lists = []
    for level in range(3):
        if level and counts[level] == counts[level - 1]:
            continue
        lists.append(u('%dH' % counts[level], c.take(2 * counts[level])))
    verts = c.take(vc * size)
    gcounts = u('%dI' % groups, c.take(4 * groups))
    pal = u('%dI' % palette, c.take(4 * palette))
    c.take(12 * seams)
    check(mtl < len(g['layeredMtls']) + len(g['binaryMtls']), 40, 'geoset material')
    check(vc <= 65536, 40, 'vertices')
    check(all(i < vc for lst in lists for i in lst), 40, 'index')
    check(all(1 <= n <= 4 for n in gcounts), 40, 'group count')
    check(sum(gcounts) == palette, 40, 'palette')
    for e in pal:
        check(e != 0xFFFFFFFF, 40, 'palette wraps')
        g['transforms'] = max(g['transforms'], e + 1)
    if fvf & 2:
        for v in range(vc):
            check(u('I', verts, v * size + 12)[0] < groups, 40, 'group index')
    g['geosets'].append([mtl, i0, i1, i2, vc, fvf, groups, palette, seams])
    g['indices'] += lists[0]


def parse_collisions(c, count, lead=False):
    """lead: each record starts with a word that is not read (the second section's form)."""
    for _ in range(count):
        if lead:
            c.take(4)
        ic, vc = u('2I', c.take(8))
        if not ic or not vc:
            raise Fail(14)
        idx = u('%dH' % ic, c.take(2 * ic))
        c.take(12 * vc)
        check(vc <= 65536, 40, 'collision vertices')
        check(all(i < vc for i in idx), 40, 'collision index')
    return count


def parse_particles(g, c, hdr):
    size = u('I', hdr, 52)[0]
    if not size:
        return
    clouds, emitters, obstacles = u('3I', hdr, 56)
    if not clouds or not emitters or 88 * clouds + 80 * emitters + 24 * obstacles != size:
        raise Fail(15)
    block = c.take(size, 15)
    owner = []
    for i in range(clouds):
        w = u('22I', block, 88 * i)
        n = w[20]
        check(len(owner) + n <= emitters, 40, 'cloud emitters')
        owner += [i] * n
        mark_transform(g, w[1])
        check(u('f', block, 88 * i + 16)[0] >= 0, 40, 'cloud scale')
        check(w[15] or not any(w[16:20]), 40, 'flip-book')
        mtl, layered = w[2], len(g['layeredMtls'])
        if mtl < layered:
            m = g['layeredMtls'][mtl]
            m[1] |= 8
            if m[3] in (0, 11):
                m[3] = 15
        elif mtl - layered < len(g['binaryMtls']):
            g['binaryMtls'][mtl - layered][1] |= 8
        else:
            raise Fail(40, 'cloud material')
    check(len(owner) == emitters, 40, 'cloud emitters')
    check(clouds <= 256, 40, 'clouds')
    em = 88 * clouds
    points = [u('I', block, em + 80 * i + 16)[0] for i in range(emitters)]
    order = sorted(range(emitters), key=lambda i: points[i] & 0xFF)
    seen = [0] * clouds
    for i in order:
        g['emitterCloud'].append(owner[i])
        g['emitterOrdinal'].append(seen[owner[i]])
        g['emitterPoints'].append(points[i])
        seen[owner[i]] += 1
    types = em + 80 * emitters + 20 * obstacles
    g['obstacleTypes'] = [t if t < 4 else 0 for t in u('%dI' % obstacles, block, types)]
    g['clouds'] = [clouds, emitters, obstacles]


def versioned(data, header_bytes, code):
    """The header of chunk 4000 or 4001 and a cursor behind it."""
    if len(data) < 4 or u('I', data)[0] != VERSION:
        raise Fail(6)
    if len(data) < header_bytes:
        raise Fail(3)
    return data[:header_bytes], Cursor(data, header_bytes, code)


def parse_geometry(g, data, texture_names):
    hdr, c = versioned(data, 84, 0)
    section_flags = u('I', hdr, 8)[0]
    g['signature'] = list(u('2I', hdr, 12))
    g['classFlags'] = cls = u('I', hdr, 36)[0]
    g['flags'] |= (0x20 if cls & 0x1000 else 0) | (4 if cls & 0x8000 else 0) | \
        (8 if cls & 0x10000 else 0)
    check(hdr[48] <= 4, 40, 'lights')
    c.code = 20
    c.take(28 * hdr[48])
    g['lights'] = hdr[48]
    parse_light_anims(g, c, u('H', hdr, 80)[0])
    c.code = 11
    if hdr[24]:
        parse_layered(g, c, hdr, texture_names)
    if hdr[25]:
        parse_binary(g, c, hdr)
    if section_flags & 0x20:
        c.code = 16
        size, count = u('2I', c.take(8))
        if 46 * count > size:
            raise Fail(16)
        body = c.take(size)
        at = 0
        for _ in range(count):
            at += cloth_check(g, body[at:], size - at)
        if at != size:
            raise Fail(16)
        g['cloths'], g['clothBytes'] = count, size
    if section_flags & 0x80:
        c.code = 27
        count = u('H', hdr, 82)[0]
        recs = c.take(48 * count)
        sources = sum(u('I', recs, 48 * i + 40)[0] for i in range(count))
        targets = sum(u('I', recs, 48 * i + 44)[0] for i in range(count))
        if not sources or not targets:
            raise Fail(27)
        c.take(24 * sources + 16 * targets)
        g['lightnings'] = count
        g['flags'] |= 1
    c.code = 14
    count = u('I', hdr, 68)[0]
    if count > 254:
        raise Fail(14)
    heads = c.take(36 * count)
    for i in range(count):
        parse_geoset(g, heads[36 * i:36 * i + 36], c)
    g['collisions'] = [parse_collisions(c, u('H', hdr, 76)[0]),
                       parse_collisions(c, u('H', hdr, 78)[0], lead=True)]
    systems, emitters = hdr[49], hdr[50]
    if systems:
        c.code = 29
        if not emitters:
            raise Fail(29)
        block = c.take(16 * systems + 84 * emitters)
        for i in range(systems):
            mark_transform(g, u('I', block, 16 * i + 8)[0])
        for i in range(emitters):
            check(u('I', block, 16 * systems + 84 * i)[0] < systems, 40, 'streak system')
        g['streaks'] = [systems, emitters]
    c.code = 28
    vis = []
    for _ in range(u('I', hdr, 72)[0]):
        n = u('I', c.take(4))[0]
        entries = u('%dI' % (2 * n), c.take(8 * n))
        check(all(entries[2 * k] <= 5 for k in range(n)), 40, 'vis type')
        vis.append(entries)
    parse_particles(g, c, hdr)
    limits = {0: len(g['geosets']), 5: len(g['geosets']), 1: g['lights'], 2: g['clouds'][0],
              4: g['cloths']}
    for entries in vis:
        for k in range(0, len(entries), 2):
            if entries[k] in limits:
                check(entries[k + 1] < limits[entries[k]], 40, 'vis target')
        g['visLists'] += [len(entries) // 2] + list(entries)
    if g['clouds'][0] or g['cloths'] or g['lightnings']:
        g['flags'] |= 2
    if c.left():
        raise Fail(4)


# ---- skeleton ------------------------------------------------------------------------------------

def empty_skeleton():
    return {'flags': 0, 'headerFlags': 0, 'signatures': [0, 0], 'classFlags': 0, 'attach': 0,
            'scale': bits(1.0), 'impostor': 0, 'boneSection': 0,
            'cylinders': [bits(v) for v in (36.0, 72.0, 0.0) * 3], 'actionPoints': 0, 'bones': [],
            'visTracks': 0, 'eventKinds': [], 'eventSeconds': [], 'sequences': [], 'boneLists': 0,
            'sounds': [0, 0], 'texAnims': 0, 'tracks': [0, 0, 0, 0, 0], 'modelEvents': 0,
            'names': [0, 0, 0], 'lineage': []}


def keyed_tracks(c, count, value_bytes, timed, code):
    ok = True
    c.code = code
    for _ in range(count):
        n = u('2I', c.take(8))[1]
        body = c.take(n * ((4 if timed else 0) + value_bytes))
        if timed and not rising(u('%di' % n, body)):
            ok = False
    return ok


def parse_skeleton(s, data):
    hdr, c = versioned(data, 88, 19)
    flags = s['headerFlags'] = u('I', hdr, 8)[0]
    s['flags'] = (4 if flags & 1 else 0) | (1 if flags & 6 else 0)
    s['signatures'] = list(u('2I', hdr, 12))
    cylinders, seqs, s['classFlags'] = u('3I', hdr, 20)
    impostor = u('f', hdr, 32)[0]
    s['attach'] = u('I', hdr, 36)[0]
    scale = u('f', hdr, 40)[0]
    s['scale'] = bits(1.0 if scale == 0 else scale)
    bones, s['boneSection'], points, vis_tracks = u('IiII', hdr, 44)
    events, model_events, sounds, keyed, tex_anims = u('HHIII', hdr, 60)
    colours, bone_lists, ramps, floats, byte_tracks, vectors = u('HH4B', hdr, 80)
    cyl = c.take(16 * cylinders)
    slots = []
    at = 0
    for slot in range(3 if cylinders else 0):
        if at < cylinders and u('I', cyl, 16 * at)[0] == slot:
            slots.append(u('3f', cyl, 16 * at + 4))
            at += 1
        else:
            slots.append(u('3f', cyl, 4))
    if slots:
        s['cylinders'] = [bits(v) for sl in slots for v in sl]
    c.code = 9
    ap = c.take(24 * points)
    s['actionPoints'] = points
    if not bones:
        raise Fail(12)
    c.code = 12
    heads = c.take(16 * bones)
    composited = flags & 1
    depth = 0
    for b in range(bones):
        bflags = u('I', heads, 16 * b + 12)[0]
        keys = u('3H', c.take(6))
        tail = c.take(16 * (keys[0] + keys[2]) + 20 * keys[1])
        pos = 0
        for t, vb in enumerate((12, 16, 12)):
            check(rising(u('%di' % keys[t], tail, pos)), 41, 'bone times')
            pos += keys[t] * (4 + vb)
        if not composited:
            pop = bflags & 0xFF
            check(pop <= depth, 41, 'pop')
            depth = depth - pop + 1
            check(depth <= MAX_BONE_DEPTH, 41, 'depth')
        s['bones'].append([bflags] + list(keys))
    check(sum(b[0] >> 8 & 0x1F for b in s['bones']) <= points, 41, 'points per bone')
    for i in range(points):
        bone, track = u('2I', ap, 24 * i + 16)
        check(bone < bones and track <= vis_tracks, 41, 'action point')
    c.code = 17
    for _ in range(vis_tracks):
        n = u('3I', c.take(12))[1]
        check(rising(u('%di' % n, c.take(4 * n))), 41, 'vis times')
    s['visTracks'] = vis_tracks
    c.code = 23
    times = u('%di' % events, c.take(4 * events))
    s['eventKinds'] = list(c.take(events))
    s['eventSeconds'] = [bits(t * 0.00001) for t in times]
    if not seqs:
        raise Fail(8)
    c.code = 8
    seq = c.take(23 * seqs)
    for i in range(seqs):
        lineage, anim, start, end, first, last, loop, info = u('BIiiBBif', seq, 23 * i)
        check(start <= end, 41, 'span')
        check(first <= last <= events, 41, 'events')
        check(lineage <= s['names'][2], 41, 'lineage')
        if loop < 0 or loop >= end - start:
            loop = 0
        s['sequences'].append([lineage, anim, start, end, first, last, loop, bits(info)])
    c.code = 33
    for _ in range(bone_lists):
        n = u('4I', c.take(16))[3]
        c.take(4 * n)
    s['boneLists'] = bone_lists
    c.code = 25
    block = c.take(22 * sounds + 12 * keyed)
    for i in range(sounds):
        q = u('I', block, 4 * i)[0]
        check((q < seqs or q == 0x10000) and (not i or q >= u('I', block, 4 * i - 4)[0]), 41,
              'sound sequence')
        check(u('I', block, 4 * sounds + 18 * i + 4)[0] < s['names'][0], 41, 'sound name')
    for i in range(keyed):
        check(u('I', block, 22 * sounds + 12 * i)[0] < s['names'][0], 41, 'keyed name')
    s['sounds'] = [sounds, keyed]
    c.code = 13
    c.take(20 * tex_anims)
    check(tex_anims <= 254, 41, 'texture animations')
    for _ in range(tex_anims):
        a, b = u('2H', c.take(4))
        t = c.take(16 * (a + b))
        check(rising(u('%di' % a, t)) and rising(u('%di' % b, t, 16 * a)), 41, 'tex times')
    s['texAnims'] = tex_anims
    ok = keyed_tracks(c, colours, 4, True, 18)
    ok &= keyed_tracks(c, ramps, 8, False, 15)
    ok &= keyed_tracks(c, floats, 4, True, 30)
    ok &= keyed_tracks(c, byte_tracks, 1, True, 31)
    ok &= keyed_tracks(c, vectors, 16, True, 32)
    check(ok, 41, 'track times')
    s['tracks'] = [colours, ramps, floats, byte_tracks, vectors]
    c.code = 34
    me = c.take(12 * model_events)
    for i in range(model_events):
        kind, index = u('2I', me, 4 * model_events + 8 * i)
        check(kind != 0 or index < s['names'][1], 41, 'model event')
    s['modelEvents'] = model_events
    still = (seqs == 1 and bones == 1 and s['bones'][0][1:] == [0, 0, 0] and not vis_tracks and
             s['boneSection'] >= 0 and not colours and not tex_anims)
    if not still:
        s['flags'] |= 2
    if not impostor > 0:
        radius, top = [struct.unpack('<f', struct.pack('<I', v))[0] for v in s['cylinders'][:2]]
        size = max(f32(2 * radius), top)
        impostor = f32(f32(size * f32(5.2083335)) / f32(0.767327))
        impostor = 3000.0 if math.isnan(impostor) else min(max(impostor, 3000.0), 16000.0)
    s['impostor'] = bits(impostor)


# ---- files ---------------------------------------------------------------------------------------

def name_list(chunks, chunk_id):
    data = chunks.get(chunk_id, b'')
    if len(data) < 4:
        return []
    count = u('I', data)[0]
    text = data[4:len(data) - (len(data) - 4) % 2].decode('utf-16-le', 'surrogatepass')
    parts = text.split('\0')
    if count > len(parts) - 1:
        return []
    return parts[:count]


class Loader:
    def __init__(self):
        self.skeletons = {}
        self.loading = []

    def resolve(self, model, name):
        if not name or name[0] in '/\\' or ':' in name:
            return None
        if any(part == '..' for part in name.replace('\\', '/').split('/')):
            return None
        return os.path.join(os.path.dirname(model), name)

    def load_skeleton(self, path, chunks, s):
        names = [name_list(chunks, i) for i in (4006, 4014, 4008)]
        s['names'] = [len(n) for n in names]
        if 4001 in chunks:
            parse_skeleton(s, chunks[4001])
        own = os.path.normcase(os.path.abspath(path))
        self.loading.append(own)
        try:
            for name in names[2]:
                full = self.resolve(path, name)
                # loading holds this file and every file whose animations lead to it.
                if full is None or len(self.loading) > MAX_ANIM_DEPTH:
                    raise Fail(42)
                key = os.path.normcase(os.path.abspath(full))
                if key in self.loading:
                    raise Fail(42)
                anim = self.skeletons.get(key)
                if anim is None:
                    anim = self.skeletons[key] = self.load(full)[1]
                if not anim['sequences']:
                    raise Fail(2)  # logged as 2; the loader's own result is 4
                s['lineage'].append(len(anim['sequences']))
        finally:
            self.loading.pop()

    def load(self, path):
        """(geometry, skeleton) dumps of one file, each with its error code."""
        g, s = empty_geometry(), empty_skeleton()
        g['error'] = s['error'] = 0
        try:
            with open(path, 'rb') as f:
                data = f.read()
        except OSError:
            return g, s
        try:
            type_, chunks = RiffFile.riff_read(data)
        except ValueError:
            type_, chunks = 0, {}
        if type_ not in (2, 5):
            g['flags'] = 0x40
            return g, s
        try:
            self.load_skeleton(path, chunks, s)
        except Fail as e:
            s = empty_skeleton()
            s['error'] = e.code
        textures = name_list(chunks, 4005)
        try:
            if 4000 in chunks:
                parse_geometry(g, chunks[4000], len(textures))
        except Fail as e:
            g = empty_geometry()
            g['error'] = e.code
        g['textureNames'] = 0 if g['error'] else len(textures)
        g['flags'] |= 0x40
        if s['flags'] & 1:
            top, bottom = [struct.unpack('<f', struct.pack('<I', v))[0] for v in s['cylinders'][1:3]]
            level2 = sum(x[3] for x in g['geosets'])
            parts = len(g['geosets']) + g['clouds'][0] + g['cloths'] + g['lightnings'] + \
                g['streaks'][0]
            if abs(top - bottom) < 2.0 or (level2 < 300 and parts <= 1):
                s['flags'] &= ~1
        return g, s


def dump(path):
    g, s = Loader().load(path)
    out = {}
    for prefix, obj in (('geom.', g), ('skel.', s)):
        for k, v in obj.items():
            flat = []
            for x in (v if isinstance(v, list) else [v]):
                flat += x if isinstance(x, list) else [x]
            out[prefix + k] = flat
    return out


def dump_text(path):
    return json.dumps(dump(path), sort_keys=True, separators=(',', ':')) + '\n'


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.stdout.write(dump_text(sys.argv[1]))

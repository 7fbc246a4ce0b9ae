#!/usr/bin/python3
"""Loadable model files (chunks 4000, 4001 and their name lists), written from the format's
description alone. Standard library only, on Tools/RiffFile.py.

Every section is given as plain values; counts in the headers follow from them. Fields the loader
copies without reading take their given bytes or zeros.

    geometry(**sections) -> bytes      chunk 4000
    skeleton(**sections) -> bytes      chunk 4001
    name_list(names) -> bytes          chunks 4005, 4006, 4008, 4013, 4014
    model_file(chunks, type_=2)        a whole file: chunks is [(id, bytes)]
    cloth(...) -> bytes                one loadable cloth record

Run as a program it writes the test fixtures and, through Tools/content/mdlread.py, the JSON of
what a loader must make of each, and the parts of a composite model in Combine/:

    /usr/bin/python3 Tools/content/mdl.py Tests/Data/Model
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import RiffFile  # noqa: E402

VERSION = 38
CHUNK_GEOMETRY, CHUNK_SKELETON = 4000, 4001
CHUNK_TEXTURE_NAMES, CHUNK_SOUND_NAMES, CHUNK_ANIM_LIST = 4005, 4006, 4008
CHUNK_NAMES, CHUNK_EVENT_MODELS = 4013, 4014


def pack(fmt, *values):
    return struct.pack('<' + fmt, *values)


def words(fmt, values):
    return b''.join(pack(fmt, v) for v in values)


def name_list(names):
    out = pack('I', len(names))
    for n in names:
        out += (n + '\0').encode('utf-16-le')
    return out


def model_file(chunks, type_=2):
    return RiffFile.riff_write(type_, chunks)


# ---- geometry ------------------------------------------------------------------------------------

def light(kind=0, rgb=(255, 255, 255), intensity=1.0, near=0.0, far=0.0, vector=(0, 0, 1)):
    return pack('4B', kind, *rgb) + pack('3f', intensity, near, far) + pack('3f', *vector)


def light_anim(light_id, colour=(), intensity=(), near=(), far=()):
    """Tracks are lists of (seconds, value); a colour value is (r, g, b)."""
    out = pack('6I', light_id, 0, len(colour), len(intensity), len(near), len(far))
    out += words('f', [t for t, _ in colour]) + b''.join(bytes(v) for _, v in colour)
    for track in (intensity, near, far):
        out += words('f', [t for t, _ in track]) + words('f', [v for _, v in track])
    return out


def layered_materials(materials, blends=False):
    """materials: [{flags, sort, value, shader, layers: [{flags, array, hash, op, name, blend}]}]."""
    heads, layers = b'', []
    for m in materials:
        heads += pack('BBIBB', m.get('flags', 0), m.get('sort', 0), m.get('value', 0),
                      m.get('shader', 0), len(m['layers']))
        layers += m['layers']
    out = heads + words('H', [l.get('flags', 0) for l in layers])
    out += words('b', [l.get('array', 0) for l in layers])
    out += words('I', [l.get('hash', 0) for l in layers])
    out += words('B', [l.get('op', 0) for l in layers])
    out += words('B', [l.get('name', 0) for l in layers])
    if blends:
        out += words('B', [l.get('blend', 0) for l in layers])
    return out, len(layers)


def binary_materials(materials, textures, constants, bindings, blends=False):
    """materials: [{flags, name, value, textures, constants, bindings}]; textures: [(flags, name,
    blend)]; constants: [(first, second, name)]; bindings: [(hash, value)]."""
    out = b''.join(pack('BBIBBB', m.get('flags', 0), m.get('name', 0), m.get('value', 0),
                        m.get('textures', 0), m.get('constants', 0), m.get('bindings', 0))
                   for m in materials)
    out += words('H', [t[0] for t in textures]) + words('B', [t[1] for t in textures])
    if blends:
        out += words('B', [t[2] for t in textures])
    out += words('I', [c[0] for c in constants]) + words('I', [c[1] for c in constants])
    out += b''.join(c[2].encode('ascii') + b'\0' for c in constants)
    out += words('I', [b[0] for b in bindings]) + words('I', [b[1] for b in bindings])
    return out


def cloth(vertices, indices, locked, groups=(1,), transforms=(0,), material=0, flags=0,
          rigidness=4, weight=1.0, bending=0, colliders=(), soft=(), edges0=(), lengths0=None,
          level1=None, tex_sets=1, vertex_groups=None):
    """A loadable cloth record. vertices: [(x, y, z)] (texture pairs zero); edges0: [(a, b)];
    vertex_groups: the group of each locked (or, with flags 0x40, each) vertex, zero by default;
    level1: None or {vertices, indices, edges, transitions: [((wa, wb, wc), (a, b, c))]}."""
    n = len(vertices)
    per_vertex = n if flags & 0x40 else locked
    l1 = level1 or {'vertices': 0, 'indices': (), 'edges': (), 'transitions': ()}
    if not level1:
        flags |= 0x02
    head = pack('3IBIBBBHIIIHHHHI', len(groups), len(transforms), material, flags,
                struct.unpack('<I', pack('f', weight))[0], rigidness, bending, tex_sets, n, len(indices),
                locked, len(colliders), len(soft), len(edges0), len(l1['edges']), l1['vertices'],
                len(l1['indices']))
    assert len(head) == 46
    out = head + words('I', groups) + words('I', transforms) + words('I', vertex_groups or [0] * per_vertex)
    out += b''.join(pack('3f', *v) + pack('2f', 0, 0) * tex_sets for v in vertices)
    out += words('H', indices)
    out += b''.join(pack('2I7f', *c) for c in colliders) + words('f', soft)
    lengths = lengths0 if lengths0 is not None else [1.0] * len(edges0)
    out += b''.join(pack('2H', *e) for e in edges0) + words('f', lengths)
    out += b''.join(pack('2H', *e) for e in l1['edges']) + words('f', [1.0] * len(l1['edges']))
    out += words('H', l1['indices'])
    out += b''.join(pack('3f', *w) for w, _ in l1['transitions'])
    out += b''.join(pack('3H', *v) for _, v in l1['transitions'])
    return out


def geoset(indices, vertices, groups=(1,), palette=(0,), mesh_flags=1, material=0, levels=None,
           vertex_bytes=None, seams=()):
    """indices: level-0 list; levels: (level1, level2) lists or None for the same as level 0;
    vertices: packed vertex bytes (or [(x, y, z)] for position-only)."""
    l1, l2 = levels or (indices, indices)
    if not isinstance(vertices, (bytes, bytearray)):
        count = len(vertices)
        vertices = b''.join(pack('3f', *v) for v in vertices)
    else:
        count = len(vertices) // vertex_bytes
    head = pack('HH8I', material, 0, len(indices), len(l1), len(l2), count, mesh_flags,
                len(groups), len(palette), len(seams))
    tail = words('H', indices)
    if len(l1) != len(indices):
        tail += words('H', l1)
    if len(l2) != len(l1):
        tail += words('H', l2)
    tail += vertices + words('I', groups) + words('I', palette)
    tail += b''.join(pack('3I', *s) for s in seams)
    return head, tail


def collision_mesh(indices, points):
    return pack('2I', len(indices), len(points)) + words('H', indices) + \
        b''.join(pack('3f', *p) for p in points)


def collision2_mesh(indices, points, word=0):
    """A record of the second collision-mesh section: a word the loader skips, then the mesh."""
    return pack('I', word) + collision_mesh(indices, points)


def cloud(bone=0, material=0, emitters=1, scale=1.0, flipbook=(0, 0, 0, 0, 0), flags=0,
          scale_hash=0, obstacles=0):
    w = [0] * 22
    w[0], w[1], w[2], w[3] = flags, bone & 0xFFFFFFFF, material, scale_hash
    w[4] = struct.unpack('<I', pack('f', scale))[0]
    w[15:20] = flipbook
    w[20] = emitters
    w[21] = obstacles
    return words('I', w)


def emitter(action_point=0, kind=0):
    w = [0] * 20
    w[4], w[16] = action_point, kind
    return words('I', w)


def streak_system(bone=0):
    return pack('4I', 0, 0, bone & 0xFFFFFFFF, 0)


def streak_emitter(system=0, points=(0, 0), flags=0):
    w = [0] * 21
    w[0], w[1], w[3], w[4] = system, flags, points[0], points[1]
    return words('I', w)


def lightning(sources=1, targets=1):
    return pack('12I', *([0] * 10 + [sources, targets]))


def geometry(lights=(), light_anims=(), layered=(), layered_blends=False, texture_names=0,
             binary=None, cloths=(), lightnings=(), geosets=(), collisions=(), collisions2=(),
             streak_systems=(), streak_emitters=(), vis_lists=(), clouds=(), emitters=(),
             obstacles=(), class_flags=0, signature=(0, 0), extension=None, version=VERSION):
    """Sections as built by the helpers above; binary is (materials, textures, constants,
    bindings); obstacles: [(plane (a, b, c, d), drag, type)]; vis_lists: [[(type, index)]];
    collisions: collision_mesh records; collisions2: collision2_mesh records."""
    layered_bytes, layer_count = layered_materials(layered, layered_blends) if layered else (b'', 0)
    ext = extension if extension is not None else (1 if layered_blends else 0)
    section_flags = (0x20 if cloths else 0) | (0x80 if lightnings else 0)
    particles = b''
    if clouds or emitters:
        particles = b''.join(clouds) + b''.join(emitters)
        particles += b''.join(pack('4f', *o[0]) for o in obstacles)
        particles += words('f', [o[1] for o in obstacles]) + words('I', [o[2] for o in obstacles])
    bm = binary or ((), (), (), ())
    h = bytearray(84)
    struct.pack_into('<5I', h, 0, version, 0, section_flags, signature[0], signature[1])
    struct.pack_into('<BBHBBHII', h, 24, len(layered), len(bm[0]), len(bm[2]), layer_count,
                     len(bm[1]), len(bm[3]), ext, class_flags)
    struct.pack_into('<4B6I3HH', h, 48, len(lights), len(streak_systems), len(streak_emitters), 0,
                     len(particles), len(clouds), len(emitters), len(obstacles), len(geosets),
                     len(vis_lists), len(collisions), len(collisions2), len(light_anims),
                     len(lightnings))
    out = bytes(h) + b''.join(lights) + b''.join(light_anims) + layered_bytes
    if binary:
        out += binary_materials(*binary, blends=bool(ext))
    if cloths:
        body = b''.join(cloths)
        out += pack('2I', len(body), len(cloths)) + body
    if lightnings:
        out += b''.join(r for r, _, _ in lightnings)
        out += b''.join(pack('6I', i, 0, 0, 0, 0, 0) for _, s, _ in lightnings for i in range(s))
        out += b''.join(pack('4I', i, 0, 0, 0) for _, _, t in lightnings for i in range(t))
    out += b''.join(g[0] for g in geosets) + b''.join(g[1] for g in geosets)
    out += b''.join(collisions) + b''.join(collisions2)
    out += b''.join(streak_systems) + b''.join(streak_emitters)
    for vl in vis_lists:
        out += pack('I', len(vl)) + b''.join(pack('2I', *e) for e in vl)
    return out + particles


# ---- skeleton ------------------------------------------------------------------------------------

def bone(flags=0, pivot=(0, 0, 0), positions=(), rotations=(), scales=()):
    """Tracks: [(ticks, (values))]."""
    head = pack('3fI', *pivot, flags)
    tail = pack('3H', len(positions), len(rotations), len(scales))
    for track, n in ((positions, 3), (rotations, 4), (scales, 3)):
        tail += words('i', [t for t, _ in track]) + b''.join(pack('%df' % n, *v) for _, v in track)
    return head, tail


def sequence(anim_id, start, end, events=(0, 0), loop=0, lineage=0, info=1.0):
    return pack('BIiiBBif', lineage, anim_id, start, end, events[0], events[1], loop, info)


def keyed(hash_, keys, value_fmt, timed=True):
    """A colour, float, byte or vector track ([(ticks, value)]) or a ramp ([(a, b)], timed False)."""
    out = pack('2I', hash_, len(keys))
    if timed:
        return out + words('i', [t for t, _ in keys]) + \
            b''.join(pack(value_fmt, *(v if isinstance(v, tuple) else (v,))) for _, v in keys)
    return out + words(value_fmt, [a for a, _ in keys]) + words(value_fmt, [b for _, b in keys])


def skeleton(bones=(bone(),), sequences=(sequence(1, 0, 1000),), cylinders=(), action_points=(),
             vis_tracks=(), events=(), bone_lists=(), sounds=(), keyed_names=(), tex_anims=(),
             colours=(), ramps=(), floats=(), byte_tracks=(), vectors=(), model_events=(),
             flags=0, signatures=(0, 0), impostor=0.0, scale=0.0, attach=0, class_flags=0,
             bone_section=0, version=VERSION):
    """cylinders: [(slot, radius, top, bottom)]; action_points: [(key, (x, y, z), bone, track)];
    vis_tracks: [(control, start, [ticks])]; events: [(ticks, kind)]; bone_lists: [[bones]];
    sounds: [(sequence, ticks, name, distance, (x, y, z))]; keyed_names: [(name, key)];
    tex_anims: [(hash, flags, translations, scales)] with [(ticks, (x, y, z))];
    model_events: [(ticks, kind, index)]."""
    h = bytearray(88)
    struct.pack_into('<8IfIfIiIIHHIIIIHH4B', h, 0, version, 0, flags, signatures[0], signatures[1],
                     len(cylinders), len(sequences), class_flags, impostor, attach, scale,
                     len(bones), bone_section, len(action_points), len(vis_tracks), len(events),
                     len(model_events), len(sounds), len(keyed_names), len(tex_anims), 0,
                     len(colours), len(bone_lists), len(ramps), len(floats), len(byte_tracks),
                     len(vectors))
    out = bytes(h) + b''.join(pack('I3f', *c) for c in cylinders)
    out += b''.join(pack('I3f2I', a[0], *a[1], a[2], a[3]) for a in action_points)
    out += b''.join(b[0] for b in bones) + b''.join(b[1] for b in bones)
    for control, start, times in vis_tracks:
        out += pack('3I', control, len(times), start) + words('i', times)
    out += words('i', [e[0] for e in events]) + words('B', [e[1] for e in events])
    out += b''.join(sequences)
    for bl in bone_lists:
        out += pack('4I', 0, 0, 0, len(bl)) + words('I', bl)
    out += words('I', [s[0] for s in sounds])
    out += b''.join(pack('iIf3h', s[1], s[2], s[3], *s[4]) for s in sounds)
    out += b''.join(pack('3I', k[0], 0, k[1]) for k in keyed_names)
    out += b''.join(pack('3fII', 0, 0, 0, t[1], t[0]) for t in tex_anims)
    for t in tex_anims:
        out += pack('2H', len(t[2]), len(t[3]))
        for track in (t[2], t[3]):
            out += words('I', [k for k, _ in track]) + b''.join(pack('3f', *v) for _, v in track)
    out += b''.join(colours) + b''.join(ramps) + b''.join(floats) + b''.join(byte_tracks)
    out += b''.join(vectors)
    out += words('i', [m[0] for m in model_events])
    out += b''.join(pack('2I', m[1], m[2]) for m in model_events)
    return out


# ---- fixtures ------------------------------------------------------------------------------------

TRI = [(0, 0, 0), (10, 0, 0), (0, 10, 0)]


def tri_geometry(**kw):
    args = dict(layered=[{'layers': [{'flags': 0x10}]}], geosets=[geoset([0, 1, 2], TRI)])
    args.update(kw)
    return geometry(**args)


def one_bone(**kw):
    args = dict(cylinders=[(0, 100.0, 50.0, 0.0)])
    args.update(kw)
    return skeleton(**args)


def put(data, offset, fmt, value):
    out = bytearray(data)
    struct.pack_into('<' + fmt, out, offset, value)
    return bytes(out)


def simple(geom=None, skel=None, extra=(), type_=2):
    chunks = list(extra)
    if skel is not None:
        chunks.append((CHUNK_SKELETON, skel))
    if geom is not None:
        chunks.append((CHUNK_GEOMETRY, geom))
    return model_file(chunks, type_)


def turn_x(degrees):
    """The rotation quaternion (x, y, z, w) of the angle about the x axis."""
    half = math.radians(degrees) / 2
    return (math.sin(half), 0.0, 0.0, math.cos(half))


# The walker's walk cycle and its stance, in ticks.
WALK, STANCE = (0, 80000), (100000, 140000)


def walker():
    """A figure of 72 units standing on z = 0 with up -z, facing +y: a torso on the root bone whose
    waist is skinned to the root and the first leg, two legs swinging about the hips, and a head on
    a billboard bone. Sequence 1 walks (legs +-30 degrees, the body bobbing), sequence 2 stands with
    both legs forward."""
    def quad(corners, groups, normal=(1, 0, 0)):
        return b''.join(skinned(*c, g, uv, normal) for c, g, uv in
                        zip(corners, groups, ((0, 0), (1, 0), (0, 1), (1, 1))))

    torso = geoset([0, 1, 2, 1, 3, 2],
                   quad([(0, -8, -64), (0, 8, -64), (0, -8, -40), (0, 8, -40)], (0, 0, 1, 1)),
                   groups=(1, 2), palette=(0, 0, 1), mesh_flags=0x17, vertex_bytes=36,
                   levels=([0, 1, 2], [0, 1, 2]), seams=[(2, 7, 8)])
    legs = geoset([0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6],
                  quad([(1, -4, -40), (1, 4, -40), (1, -4, 0), (1, 4, 0)], (0,) * 4) +
                  quad([(-1, -4, -40), (-1, 4, -40), (-1, -4, 0), (-1, 4, 0)], (1,) * 4),
                  groups=(1, 1), palette=(1, 2), mesh_flags=0x17, vertex_bytes=36, material=1)
    head = geoset([0, 1, 2, 1, 3, 2],
                  quad([(-6, 0, -80), (6, 0, -80), (-6, 0, -68), (6, 0, -68)], (0,) * 4,
                       normal=(0, 1, 0)),
                  palette=(3,), mesh_flags=0x17, vertex_bytes=36)
    layered = [{'flags': 0x0F, 'sort': 0, 'value': 0x11223344,
                'layers': [{'flags': 0x0000, 'array': 0, 'op': 0, 'name': 0, 'blend': 9}]},
               {'flags': 0x02, 'sort': 0,
                'layers': [{'flags': 0x0000, 'array': 0, 'op': 0, 'name': 1, 'blend': 9}]}]
    geom = geometry(layered=layered, layered_blends=True, geosets=[torso, legs, head],
                    class_flags=0x1000, signature=(0x1234, 0x5678))
    bob = [(t, (0, 0, z)) for t, z in ((0, 0), (20000, -3), (40000, 0), (60000, -3), (80000, 0))]
    # Hip angles: the walk swings the legs in opposite phase, the stance keeps both forward.
    walk = ((0, 0), (20000, 30), (40000, 0), (60000, -30), (80000, 0))
    stance = ((STANCE[0], 25), (STANCE[1], 25))
    swing = [(t, turn_x(a)) for t, a in walk + stance]
    counter = [(t, turn_x(-a)) for t, a in walk] + [(t, turn_x(a)) for t, a in stance]
    bones = [bone(flags=0x100, pivot=(0, 0, -40), positions=bob, scales=[(0, (1, 1, 1))]),
             bone(flags=0x100, pivot=(0, 0, -40), rotations=swing),
             bone(flags=0x1, pivot=(0, 0, -40), rotations=counter),
             bone(flags=0x40000001, pivot=(0, 0, -74))]
    skel = skeleton(
        bones=bones, flags=0x2, signatures=(0x1234, 0x77), impostor=0.0, scale=2.0, attach=5,
        class_flags=0x40, bone_section=-1,
        cylinders=[(0, 20.0, 80.0, 0.0), (2, 30.0, 90.0, 1.0)],
        action_points=[(11, (0, 0, -64), 0, 1), (12, (0, 0, 0), 1, 0)],
        vis_tracks=[(3, 1, [0, 500, 500])],
        events=[(100, 1), (200, 2)],
        sequences=[sequence(1, *WALK, (0, 2), loop=0), sequence(2, *STANCE, (2, 2), loop=5000)],
        bone_lists=[[1, 2, 0]],
        sounds=[(0, 10, 0, 100.0, (1, 2, 3)), (0x10000, 0, 1, 50.0, (0, 0, 0))],
        keyed_names=[(1, 7)],
        tex_anims=[(0x99, 8, [(0, (0, 0, 0)), (100, (1, 0, 0))], [(0, (1, 1, 1))])],
        colours=[keyed(0x10, [(0, (1, 2, 3, 4)), (10, (5, 6, 7, 8))], '4B')],
        ramps=[keyed(0x11, [(1.0, 0.0), (2.0, 0.5)], 'f', timed=False)],
        floats=[keyed(0x12, [(0, 0.5)], 'f')],
        byte_tracks=[keyed(0x13, [(0, 1), (5, 2)], 'B')],
        vectors=[keyed(0x14, [(0, (1, 2, 3, 4))], '4f')],
        model_events=[(50, 3, 99)])
    return simple(geom, skel, [(CHUNK_TEXTURE_NAMES, name_list(['skin.tex', 'hair.tex'])),
                               (CHUNK_SOUND_NAMES, name_list(['step', 'breath'])),
                               (CHUNK_EVENT_MODELS, name_list(['spark.mdl']))])


def effects_geometry(**kw):
    cl = cloth([(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)], [0, 1, 2, 1, 3, 2], 2,
               colliders=[(0, 1, 0, 0, 0, 0, 0, 1, 0.5)], soft=[0.5, 1.0],
               edges0=[(0, 2), (1, 2), (1, 3), (2, 3)], rigidness=8)
    cl2 = cloth([(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)], [0, 1, 2, 1, 3, 2], 2, flags=0x40,
                edges0=[(1, 2)], rigidness=31,
                level1={'vertices': 3, 'indices': [0, 1, 2], 'edges': [(1, 2)],
                        'transitions': [((0.0, 0.5, 0.5), (0, 1, 2))]})
    args = dict(
        lights=[light(0, (255, 128, 0), 2.0, 1.0, 10.0), light(1)],
        light_anims=[light_anim(2, colour=[(0.0, (1, 2, 3)), (0.5, (4, 5, 6))],
                                intensity=[(0.25, 1.5)], far=[(1.0, 20.0), (1.0, 30.0)])],
        layered=[{'sort': 0, 'layers': [{'flags': 0x10}]}],
        binary=([{'flags': 1, 'name': 0, 'textures': 1, 'constants': 2, 'bindings': 2}],
                [(0x0001, 0, 3)], [(1, 2, 'tint'), (3, 4, 'glow')], [(0x55, 0), (0x66, 7)]),
        cloths=[cl, cl2],
        lightnings=[(lightning(2, 1), 2, 1)],
        geosets=[geoset([0, 1, 2], TRI, palette=(3,))],
        collisions=[collision_mesh([0, 1, 2], TRI)],
        streak_systems=[streak_system(0xFFFFFFFF), streak_system(4)],
        streak_emitters=[streak_emitter(1, (0, 1), 3)],
        vis_lists=[[(0, 0), (1, 1), (2, 0), (3, 9), (4, 1), (5, 0)], []],
        clouds=[cloud(bone=2, material=0, emitters=1, flipbook=(2, 2, 0, 4, 10)),
                cloud(bone=0xFFFFFFFF, material=1, emitters=2, scale=0.0, obstacles=1)],
        emitters=[emitter(7), emitter(0x103, 1), emitter(2, 2)],
        obstacles=[((0, 0, 1, 0), 0.5, 2), ((1, 0, 0, 5), 0.1, 9)],
        class_flags=0x18000)
    args.update(kw)
    return geometry(**args)


def effects():
    return simple(effects_geometry(), one_bone())


def fixtures():
    """(file name, bytes, expected geometry error, expected skeleton error), in writing order."""
    out = [
        ('triangle.mdl', simple(tri_geometry(), one_bone(flags=2)), 0, 0),
        ('walker.mdl', walker(), 0, 0),
        ('effects.mdl', effects(), 0, 0),
        ('anim.mdl', simple(None, skeleton(sequences=[sequence(3, 0, 100), sequence(4, 0, 50)])),
         0, 0),
        ('parent.mdl', simple(tri_geometry(), skeleton(sequences=[sequence(1, 0, 10),
                                                                 sequence(3, 0, 100, lineage=1)]),
                              [(CHUNK_ANIM_LIST, name_list(['anim.mdl']))]), 0, 0),
        ('type5.mdl', simple(tri_geometry(), one_bone(flags=4), type_=5), 0, 0),
        ('empty.mdl', simple(None, None, [(CHUNK_TEXTURE_NAMES, name_list(['x']))]), 0, 0),
        ('collisions.mdl', simple(tri_geometry(collisions=[collision_mesh([0, 1, 2], TRI)],
                                               collisions2=[collision2_mesh([0, 1, 2], TRI, 9),
                                                            collision2_mesh([2, 1, 0], TRI)]),
                                  one_bone()), 0, 0),
    ]
    tri, bone1 = tri_geometry(), one_bone()
    geo_bad = {
        'short': pack('I', VERSION),
        'version': put(tri, 0, 'I', 37),
        'trailing': tri + b'\0',
        'lights-past': put(tri, 48, 'B', 4),
        'light-anims-past': put(tri, 80, 'H', 0xFFFF),
        'layered-header': put(tri, 24, 'B', 255),
        'cloth-past': put(tri, 8, 'I', 0x20),
        'lightning-empty': put(tri, 8, 'I', 0x80),
        'geosets-many': put(tri, 68, 'I', 255),
        'particles-no-clouds': put(tri, 52, 'I', 88),
        'vis-lists-past': put(tri, 72, 'I', 0xFFFFFF),
        'streaks-no-emitters': put(tri, 49, 'B', 1),
    }
    codes = {'short': 3, 'version': 6, 'trailing': 4, 'lights-past': 20, 'light-anims-past': 20,
             'layered-header': 11, 'cloth-past': 16, 'lightning-empty': 27, 'geosets-many': 14,
             'particles-no-clouds': 15, 'vis-lists-past': 28, 'streaks-no-emitters': 29}
    for name, data in geo_bad.items():
        out.append(('geom-%s.mdl' % name, simple(data, bone1), codes[name], 0))
    cl_args = ([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [0, 1, 2], 1)
    checks40 = {
        'index': tri_geometry(geosets=[geoset([0, 1, 3], TRI)]),
        'group-count': tri_geometry(geosets=[geoset([0, 1, 2], TRI, groups=(5,),
                                                    palette=(0, 1, 2, 3, 4))]),
        'palette': tri_geometry(geosets=[geoset([0, 1, 2], TRI, palette=(0, 1))]),
        'palette-wraps': tri_geometry(geosets=[geoset([0, 1, 2], TRI, palette=(0xFFFFFFFF,))]),
        'group-index': tri_geometry(geosets=[geoset(
            [0, 1, 2], b''.join(pack('3fI', *p, 1) for p in TRI), mesh_flags=3,
            vertex_bytes=16)]),
        'material': tri_geometry(geosets=[geoset([0, 1, 2], TRI, material=1)]),
        'layers': tri_geometry(layered=[{'layers': [{'flags': 0x10}] * 16}]),
        'shader': tri_geometry(layered=[{'shader': 3, 'layers': [{'flags': 0x10}]}]),
        'array': tri_geometry(layered=[{'layers': [{'flags': 0x10, 'array': -4}]}]),
        'projected-hash': tri_geometry(layered=[{'layers': [{'flags': 0x10, 'array': -2,
                                                             'hash': 1}]}]),
        'constants': tri_geometry(binary=([{'constants': 1}], [], [(0, 0, 'a'), (0, 0, 'b')], [])),
        'lights': tri_geometry(lights=[light()] * 5),
        'light-id': tri_geometry(lights=[light()], light_anims=[light_anim(2)]),
        'light-times': tri_geometry(lights=[light()], light_anims=[light_anim(
            1, intensity=[(1.0, 0.0), (0.5, 0.0)])]),
        'light-time-range': tri_geometry(lights=[light()], light_anims=[light_anim(
            1, near=[(1e10, 0.0)])]),
        'cloud-emitters': effects_geometry(emitters=[emitter(), emitter()]),
        'cloud-scale': effects_geometry(clouds=[cloud(emitters=1), cloud(emitters=2, scale=-1.0)]),
        'flip-book': effects_geometry(clouds=[cloud(emitters=1, flipbook=(0, 0, 0, 1, 0)),
                                              cloud(emitters=2)]),
        'cloud-material': effects_geometry(clouds=[cloud(emitters=1), cloud(material=2,
                                                                            emitters=2)]),
        'streak-system': effects_geometry(streak_emitters=[streak_emitter(2)]),
        'cloth-rigidness': tri_geometry(cloths=[cloth(*cl_args, rigidness=0)]),
        'cloth-rigidness-32': tri_geometry(cloths=[cloth(*cl_args, rigidness=32)]),
        'cloth-locked': tri_geometry(cloths=[cloth(*cl_args[:2], 4)]),
        'cloth-soft': tri_geometry(cloths=[cloth(*cl_args, soft=[1.0])]),
        'cloth-index': tri_geometry(cloths=[cloth(cl_args[0], [0, 1, 3], 1)]),
        'cloth-edge': tri_geometry(cloths=[cloth(*cl_args, edges0=[(1, 3)])]),
        'cloth-material': tri_geometry(cloths=[cloth(*cl_args, material=1)]),
        'vis-type': tri_geometry(vis_lists=[[(6, 0)]]),
        'vis-target': tri_geometry(vis_lists=[[(5, 1)]]),
        'vis-light': tri_geometry(vis_lists=[[(1, 0)]]),
        'collision-index': tri_geometry(collisions=[collision_mesh([0, 1, 3], TRI)]),
    }
    for name, data in checks40.items():
        out.append(('check40-%s.mdl' % name, simple(data, bone1), 40, 0))

    skel_bad = {
        'short': (pack('I', VERSION) + bytes(40), 3),
        'version': (put(bone1, 0, 'I', 39), 6),
        'no-sequences': (put(bone1, 24, 'I', 0), 8),
        'sequences-past': (put(bone1, 24, 'I', 0xFFFFFF), 8),
        'action-points-past': (put(bone1, 52, 'I', 0xFFFFFF), 9),
        'no-bones': (put(bone1, 44, 'I', 0), 12),
        'bones-past': (put(bone1, 44, 'I', 0xFFFFFF), 12),
        'tex-anims-past': (put(bone1, 72, 'I', 0xFFFFFF), 13),
        'ramps-past': (put(bone1, 84, 'B', 255), 15),
        'vis-tracks-past': (put(bone1, 56, 'I', 0xFFFFFF), 17),
        'colours-past': (put(bone1, 80, 'H', 0xFFFF), 18),
        'cylinders-past': (put(bone1, 20, 'I', 0xFFFFFF), 19),
        'events-past': (put(bone1, 60, 'H', 0xFFFF), 23),
        'sounds-past': (put(bone1, 64, 'I', 0xFFFFFF), 25),
        'floats-past': (put(bone1, 85, 'B', 255), 30),
        'bytes-past': (put(bone1, 86, 'B', 255), 31),
        'vectors-past': (put(bone1, 87, 'B', 255), 32),
        'bone-lists-past': (put(bone1, 82, 'H', 0xFFFF), 33),
        'model-events-past': (put(bone1, 62, 'H', 0xFFFF), 34),
    }
    for name, (data, code) in skel_bad.items():
        out.append(('skel-%s.mdl' % name, simple(tri, data), 0, code))
    names = [(CHUNK_SOUND_NAMES, name_list(['a'])), (CHUNK_EVENT_MODELS, name_list(['m']))]
    deep = [bone()] + [bone(flags=0)] * 29
    checks41 = {
        'bone-times': one_bone(bones=[bone(positions=[(10, (0, 0, 0)), (5, (0, 0, 0))])]),
        'pop': one_bone(bones=[bone(flags=1)]),
        'depth': one_bone(bones=deep),
        'points-per-bone': one_bone(bones=[bone(flags=0x200)], action_points=[(1, (0, 0, 0), 0, 0)]),
        'point-bone': one_bone(action_points=[(1, (0, 0, 0), 1, 0)]),
        'point-track': one_bone(action_points=[(1, (0, 0, 0), 0, 1)]),
        'vis-times': one_bone(vis_tracks=[(0, 0, [5, 4])]),
        'span': one_bone(sequences=[sequence(1, 10, 5)]),
        'events': one_bone(events=[(0, 1)], sequences=[sequence(1, 0, 5, (1, 2))]),
        'lineage': one_bone(sequences=[sequence(1, 0, 5, lineage=1)]),
        'sound-sequence': one_bone(sounds=[(1, 0, 0, 1.0, (0, 0, 0))]),
        'sound-order': one_bone(sequences=[sequence(1, 0, 5), sequence(2, 0, 5)],
                                sounds=[(1, 0, 0, 1.0, (0, 0, 0)), (0, 0, 0, 1.0, (0, 0, 0))]),
        'sound-name': one_bone(sounds=[(0, 0, 1, 1.0, (0, 0, 0))]),
        'keyed-name': one_bone(keyed_names=[(1, 0)]),
        'tex-anims': one_bone(tex_anims=[(0, 0, [], [])] * 255),
        'track-times': one_bone(floats=[keyed(1, [(5, 0.0), (4, 0.0)], 'f')]),
        'model-event': one_bone(model_events=[(0, 0, 1)]),
    }
    for name, data in checks41.items():
        out.append(('check41-%s.mdl' % name, simple(tri, data, names), 0, 41))
    anim_list = lambda n: [(CHUNK_ANIM_LIST, name_list([n]))]  # noqa: E731
    out += [('skel-anim-empty.mdl', simple(tri, bone1, anim_list('empty.mdl')), 0, 2),
            ('skel-anim-up.mdl', simple(tri, bone1, anim_list('../anim.mdl')), 0, 42),
            ('skel-anim-absolute.mdl', simple(tri, bone1, anim_list('/etc/passwd')), 0, 42),
            ('skel-anim-self.mdl', simple(tri, bone1, anim_list('skel-anim-self.mdl')), 0, 42)]
    out += [('character.mdl', character(), 0, 0),
            ('character-skeleton.mdl', character_skeleton(), 0, 0),
            ('character-prop.mdl', simple(tri_geometry(), one_bone(attach=CHARACTER_PROP_KEY)), 0, 0)]
    return out


# The pre-game character (an animated skeleton): the idle 's' animation in two sequences of 2 s, the other idles and the
# scene repertoire in one of 1 s each (ascending ids, as skeletons keep them), the head point and
# the point its prop (character-prop.mdl, attach key CHARACTER_PROP_KEY) hangs on. The other idle
# letters ('c', 'r', ...) have no sequences.
CHARACTER_HEAD_KEY = 39456
CHARACTER_PROP_KEY = 0x50524F50
CHARACTER_SEQUENCES = [(0x372E7A83, 100000), (0x7F6FAA22, 100000), (0x8985FC36, 200000),
                       (0x8985FC36, 200000), (0x8985FC38, 100000), (0xC2420D5A, 100000),
                       (0xD0EB63A4, 100000)]


CHARACTER_POINTS = [(CHARACTER_HEAD_KEY, (0, 0, -60), 0, 0), (CHARACTER_PROP_KEY, (5, 0, -30), 0, 0)]


def character():
    return simple(tri_geometry(), one_bone(flags=2, sequences=character_sequences(),
                                           action_points=CHARACTER_POINTS))


def character_sequences():
    sequences, start = [], 0
    for anim_id, ticks in CHARACTER_SEQUENCES:
        sequences.append(sequence(anim_id, start, start + ticks))
        start += ticks
    return sequences


def character_skeleton():
    """The same character as the skeleton of a player composite: the combination skeleton's bones
    (the parts in Combine/ fit it), animated, with the character's sequences and points."""
    parents = [0, 1, 1, 3, 4, 3, 6, 3, 3]
    bones = [bone(flags=parents[i] | (0x40000000 if i == 4 else 0),
                  positions=[(10 * t, (i, t, 0)) for t in range(i)]) for i in range(9)]
    skel = skeleton(bones=bones, flags=3, signatures=COMBINE_SIGNATURES, bone_section=0x100,
                    cylinders=[(0, 30.0, 180.0, 0.0)], sequences=character_sequences(),
                    action_points=CHARACTER_POINTS, vis_tracks=[(0, 0, [0]), (0, 0, [0])],
                    bone_lists=[[5, 7, 2]], tex_anims=[(0xABCD, 0, [], []), (0x9999, 0, [], [])])
    return simple(None, skel)


# ---- composite parts (written to Combine/, read by the combination tests) -------------------------

COMBINE_SIGNATURES = (0x5151, 0x6262)


def skinned(x, y, z, group, uv, normal=(0, 0, -1)):
    """A vertex of mesh flags 0x17: position, group index, normal, one texture set."""
    return pack('3fI3f2f', x, y, z, group, *normal, *uv)


def combine_skeleton(bone_count=9, anim_list=True):
    # 0 root, 1 hip (nothing uses it), 2 spine, 3 neck, 4 head, 5 left arm, 6 left hand,
    # 7 right arm, 8 tail (carries an action point only). Low byte: one-based parent.
    parents = [0, 1, 1, 3, 4, 3, 6, 3, 3][:bone_count]
    top = {4: 0x40000000}
    bones = [bone(flags=parents[i] | top.get(i, 0),
                  positions=[(10 * t, (i, t, 0)) for t in range(i)]) for i in range(bone_count)]
    extra = [(CHUNK_ANIM_LIST, name_list(['anim.mdl']))] if anim_list else []
    skel = skeleton(bones=bones, flags=1, signatures=COMBINE_SIGNATURES, bone_section=0x100,
                    cylinders=[(0, 30.0, 180.0, 0.0)],
                    action_points=[(0x1111, (1, 2, 3), 6, 2), (0x2222, (4, 5, 6), 8, 0)],
                    vis_tracks=[(0, 0, [0]), (0, 0, [0])], bone_lists=[[5, 7, 2]],
                    tex_anims=[(0xABCD, 0, [], []), (0x9999, 0, [], [])])
    return simple(None, skel, extra)


def combine_part(texture_names, layered, geosets, vis_lists=(), signature=COMBINE_SIGNATURES,
                 mtl_names=(), **kw):
    geom = geometry(layered=layered, layered_blends=True, geosets=geosets, vis_lists=vis_lists,
                    signature=signature, **kw)
    names = [(CHUNK_TEXTURE_NAMES, name_list(texture_names))]
    if mtl_names:
        names.append((CHUNK_NAMES, name_list(mtl_names)))
    return simple(geom, None, names)


# Blend byte 1 converts to blit slot 0, byte 0 to no slot; layer flags 0x40 carry a transform.
SKIN = {'value': 0x77, 'layers': [{'flags': 0x0040, 'hash': 0xABCD, 'op': 1, 'name': 0,
                                   'blend': 1}]}
CLOTH = {'layers': [{'flags': 0x0001, 'op': 2, 'name': 1, 'blend': 0}]}


def combine_fixtures():
    head = geoset([0, 1, 2, 1, 3, 2],
                  skinned(0, 0, -100, 0, (0, 0)) + skinned(10, 0, -100, 0, (1, 0)) +
                  skinned(0, 0, -80, 1, (0, 1), (0, 1, 0)) + skinned(10, 0, -80, 1, (1, 1), (0, 1, 0)),
                  groups=(1, 1), palette=(4, 3), mesh_flags=0x17, vertex_bytes=36,
                  levels=([0, 1, 2, 1, 3, 2], [0, 1, 2]), seams=[(2, 1, 1), (3, 1, 2)])
    torso = geoset([0, 1, 2, 1, 3, 2, 0, 4, 1],
                   skinned(0.5, 0, -79, 0, (0, 1), (1, 0, 0)) +
                   skinned(10.5, 0, -79, 0, (0.5, 0.5), (1, 0, 0)) +
                   skinned(0, 0, -40, 1, (0, 0)) + skinned(10, 0, -40, 1, (1, 0)) +
                   skinned(5, 0, -60, 0, (0.5, 0)),
                   groups=(2, 2), palette=(2, 3, 5, 6), mesh_flags=0x17, vertex_bytes=36,
                   levels=([0, 1, 2], [0, 1, 2]), seams=[(0, 1, 1), (1, 1, 2)])
    shirt = geoset([0, 1, 2],
                   skinned(0, 0, -79, 0, (0, 0)) + skinned(0, 10, -79, 0, (0, 1)) +
                   skinned(10, 10, -79, 0, (1, 1)),
                   groups=(1,), palette=(7,), mesh_flags=0x17, vertex_bytes=36, material=1,
                   seams=[(0, 1, 1)])
    sleeve = cloth([(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)], [0, 1, 2, 1, 3, 2], 2,
                   groups=(2,), transforms=(5, 7), material=1,
                   colliders=[(3, 1, 0, 0, 0, 0, 0, 1, 0.5)], edges0=[(0, 2), (1, 3), (2, 3)])
    # On bone 4 (the head) at the point of words 1-3; period 0.1, unit mass.
    one = struct.unpack('<I', pack('f', 1.0))[0]
    tenth = struct.unpack('<I', pack('f', 0.1))[0]
    spark = words('I', [4, tenth, 12, 13, 0] + [0] * 9 + [one, one, 0, tenth, 0, 0])
    # Particles living 1 to 2 seconds.
    puff = put(put(cloud(bone=7, material=1, emitters=1), 52, 'f', 1.0), 56, 'f', 2.0)
    # A seam between two parts whose groups name five used bones: 2, 3, 4 and 5, 6.
    five_a = geoset([0, 1, 0], skinned(0, 0, 0, 0, (0, 0)) + skinned(1, 0, 0, 0, (0, 0)),
                    palette=(2, 3, 4), groups=(3,), mesh_flags=0x17, vertex_bytes=36,
                    seams=[(1, 9, 9)])
    five_b = geoset([0, 1, 0], skinned(0, 1, 0, 0, (0, 0)) + skinned(2, 0, 0, 0, (0, 0)),
                    palette=(5, 6), groups=(2,), mesh_flags=0x17, vertex_bytes=36,
                    seams=[(1, 9, 9)])
    robe = geoset([0, 1, 2], skinned(0, 0, 0, 0, (0, 0)) + skinned(1, 0, 0, 0, (1, 0)) +
                  skinned(0, 1, 0, 0, (0, 1)), palette=(2,), mesh_flags=0x17, vertex_bytes=36)
    # A compiled material with a slot-0 texture, two constants and a binding to animation 0x9999.
    compiled = ([{'name': 0, 'textures': 1, 'constants': 2, 'bindings': 1}], [(0x0001, 0, 1)],
                [(1, 2, 'tint'), (3, 4, 'glow')], [(0x9999, 5)])
    return [
        ('anim.mdl', combine_skeleton(anim_list=False)),
        ('skeleton.mdl', combine_skeleton()),
        ('head.mdl', combine_part(['skin.tga'], [SKIN], [head], [[(0, 0)]], class_flags=0x4)),
        ('body.mdl', combine_part(['other.tga', 'cloth.tga'], [SKIN, CLOTH], [torso, shirt],
                                  [[(0, 0)]], cloths=[sleeve], class_flags=0x8,
                                  clouds=[puff],
                                  emitters=[spark])),
        ('glove.mdl', combine_part(['skin.tga'], [SKIN], [head], signature=(0x5151, 0x1))),
        ('lamp.mdl', combine_part(['skin.tga'], [SKIN], [head], lights=[light()])),
        ('five-a.mdl', combine_part(['skin.tga', 'cloth.tga'], [CLOTH], [five_a])),
        ('five-b.mdl', combine_part(['skin.tga', 'cloth.tga'], [CLOTH], [five_b])),
        ('robe.mdl', combine_part(['robe.tga'], [], [robe], binary=compiled,
                                  mtl_names=['robe.mmat'])),
    ]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    import mdlread
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    items = fixtures()
    for name, data, _, _ in items:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    for name, _, geom_error, skel_error in items:
        text = mdlread.dump_text(os.path.join(folder, name))
        got = mdlread.dump(os.path.join(folder, name))
        if got['geom.error'] != [geom_error] or got['skel.error'] != [skel_error]:
            sys.stderr.write('%s: errors %s %s, meant %d %d\n' % (
                name, got['geom.error'], got['skel.error'], geom_error, skel_error))
            return 1
        with open(os.path.join(folder, name[:-4] + '.json'), 'w') as f:
            f.write(text)
    combine = os.path.join(folder, 'Combine')
    os.makedirs(combine, exist_ok=True)
    for name, data in combine_fixtures():
        path = os.path.join(combine, name)
        with open(path, 'wb') as f:
            f.write(data)
        got = mdlread.dump(path)
        if got['geom.error'] != [0] or got['skel.error'] != [0]:
            sys.stderr.write('%s: errors %s %s\n' % (name, got['geom.error'], got['skel.error']))
            return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""Writes the scene runner's fixture archive: the model the test view shows, the character models
(a humanoid whose skeleton and parts dress player composites, a four-legged monster) with their
textures, and the composite data fixture set (compositedata.py) whose parts are the humanoid's, in
a local archive written from the archive format's description (no engine code).

Usage: /usr/bin/python3 Tools/content/avfixtures.py OUT.dat

The test model is a box of BOX_RADIUS half-width standing BOX_HEIGHT units above the ground (z
grows downward), one bone, one cylinder of the same size.

The other professions of the fixture set wear the humanoid's parts on its skeleton: a monster of
class MONSTER_CLASS_WORDS (the class message's words) and a player of appearance PLAYER_APPEARANCE
show the character models.

Profession PLAYER_PROFESSION is dressed in textured parts instead (player_files): boxes laid out
as a figure, each drawing the player model's skin or armour blit texture over a rectangle that its
component alone paints there, with textures (TGA) that paint those rectangles in a checker of the
part's own colours. Its lists hold two faces and two hair styles, and a sleeve item of type 16
(component 4, in place of the arms) follows with a mask that lets a dye show in stripes; player_ids
gives their composite ids. The rectangles
come from the constant tables' blit regions (Tests/Data/Const/Colors.json, written with them by
Tools/MakeConst.py). The output is deterministic.

The humanoid and the monster attach sounds to the footstep keys of terrain (tile type 1, every
footstep class). keyed_model and origin_model, outside the archive, are the agent-sound and streak
tests' models: one with trail points and sounds for many keys, one with an origin point alone.
"""
import json
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import mdl  # noqa: E402
import ArchiveFixtures  # noqa: E402
import compositedata  # noqa: E402
import MakeFootstepKeys  # noqa: E402

# The test view's model file id; the views' code names the same id.
TEST_MODEL_ID = 0x1F000
# The stream a loader reads (the packed form would be stream 0).
LOADABLE_STREAM = 2
BOX_RADIUS = 30.0
BOX_HEIGHT = 100.0


def box_model():
    r, h = BOX_RADIUS, -BOX_HEIGHT
    corners = [(x, y, z) for z in (0.0, h) for y in (-r, r) for x in (-r, r)]
    # Two triangles per face, wound outward.
    faces = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    indices = []
    for a, b, c, d in faces:
        indices += [a, b, c, a, c, d]
    geom = mdl.geometry(layered=[{'layers': [{'flags': 0x10}]}],
                        geosets=[mdl.geoset(indices, corners)])
    skel = mdl.skeleton(cylinders=[(0, BOX_RADIUS, BOX_HEIGHT, 0.0)])
    return mdl.simple(geom, skel)


# ---- the character fixtures ----------------------------------------------------------------------
# A humanoid (the skeleton of player composites) with its body in composite parts, and a
# four-legged monster. Both face +y, stand on z = 0 with up -z, and carry the action points and
# sequence families the character views look for. Every piece of a body is a box on one bone with
# one colour of its model's 4 x 4 texture.

# Archive file ids.
HUMANOID_ID = 0x1F001
MONSTER_ID = 0x1F002
HUMANOID_TEXTURE_ID = 0x1F003
MONSTER_TEXTURE_ID = 0x1F004
# The overhead bar's and the target pointer's textures (the character views name these files).
BAR_TEXTURE_ID = 95099
POINTER_TEXTURE_ID = 104587
# Composite part type -> the part's geometry file: bare body 3-6, faces 10/11, hair 12/13.
PART_FILES = {3: 0x1F010, 4: 0x1F011, 5: 0x1F012, 6: 0x1F013, 10: 0x1F014, 11: 0x1F014, 12: 0x1F015,
              13: 0x1F015}
# Model and visibility signatures the parts share with the skeleton.
HUMANOID_SIGNATURES = (0x48554D31, 0x56495331)

# Action point keys: the feet (foot 0, foot 1), the main hand and the held weapon, the off hand,
# the off-hand draw model, the map-type marker, the point over the head and the launch point.
POINT_FOOT0 = 0x0932A411
POINT_FOOT1 = 0x5F19F6F2
POINT_MAIN_HAND = 0x5F19EA9B
POINT_OFF_HAND = 0x0932B878
POINT_OFF_HAND_DRAW = 0x002AE38F
POINT_MAP_MARKER = 0x00009A20
POINT_OVERHEAD = 0x00008EBF
POINT_LAUNCH = 0xAFF10225

# The character animations' families (stand, combat stand, idle, walk, run, attack, death (dying and
# dead share it), fall, get up) and the sequence id of a family in the stance variant without weapons (letter u).
FAMILY = {'stand': 0x33E46F23, 'combat': 0x3712868A, 'idle': 0x33E46E31, 'walk': 0x365BE353,
          'run': 0x365BEA51, 'attack': 0x337C96C1, 'dead': 0x30213BC4, 'fall': 0x3001EFF5,
          'getup': 0x33D7112B}
SEQUENCE_LETTERS = 'abcdefghijlmnopqrstuwxy'
# Footfall event kinds of a walk or run: foot 0 and foot 1.
EVENT_FOOT0, EVENT_FOOT1 = 2, 6

# The monster class the character client learns from its class message (0x55): words 0-4 (the
# model file, no skin, the model value: scale 100 % in the top byte, no hue shift; flags 0), word
# 5 and the level.
MONSTER_CLASS_WORDS = (MONSTER_ID, 0, 100 << 24, 0, 0)
MONSTER_CLASS_WORD5 = 0
MONSTER_CLASS_LEVEL = 5
# A player appearance (0x58) the fixture set dresses: race 1 (the first with skin colours for it),
# profession 2, male, face 0.
PLAYER_APPEARANCE = 1 << 30 | 2 << 20


def sequence_id(family, letter='u'):
    return (23 * family + SEQUENCE_LETTERS.index(letter) - 0x20000000) % 2 ** 32


def dds_argb(texels, width, height=None):
    """An uncompressed 32-bit ARGB DDS of width x height texels (square by default), one level."""
    height = height or width
    flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000
    pf = struct.pack('<II4sI4I', 32, 0x41, b'\0\0\0\0', 32, 0x00FF0000, 0x0000FF00, 0x000000FF,
                     0xFF000000)
    head = struct.pack('<4sIIIIIII', b'DDS ', 124, flags, height, width, width * 4, 0, 1) + bytes(44) + pf
    head += struct.pack('<IIII', 0x1000, 0, 0, 0) + bytes(4)
    return head + b''.join(struct.pack('<I', t) for t in texels)


def colour_uv(index):
    """The centre of texel index of a 4 x 4 texture."""
    return ((index % 4 + 0.5) / 4, (index // 4 + 0.5) / 4)


def turn(axis, degrees):
    half = math.radians(degrees) / 2
    q = [0.0, 0.0, 0.0, math.cos(half)]
    q['xyz'.index(axis)] = math.sin(half)
    return tuple(q)


def box(lo, hi, group, colour):
    """The 24 vertices (four a face, outward normals) and 36 indices of an axis-aligned box."""
    uv = colour_uv(colour)
    faces = []
    for axis in range(3):
        for side, bound in ((-1, lo), (1, hi)):
            u, v = [a for a in range(3) if a != axis]
            corners = []
            for cu, cv in ((0, 0), (1, 0), (1, 1), (0, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis] = bound[axis]
                p[u] = (lo, hi)[cu][u]
                p[v] = (lo, hi)[cv][v]
                corners.append(tuple(p))
            normal = [0.0, 0.0, 0.0]
            normal[axis] = float(side)
            faces.append((corners, tuple(normal), side))
    vertices, indices = b'', []
    for n, (corners, normal, side) in enumerate(faces):
        vertices += b''.join(mdl.skinned(*c, group, uv, normal) for c in corners)
        a = 4 * n
        indices += [a, a + 1, a + 2, a, a + 2, a + 3] if side > 0 else [a, a + 2, a + 1, a, a + 3, a + 2]
    return vertices, indices


def pieces_geoset(pieces):
    """One geoset of boxes [(bone, lo, hi, colour)], each rigid on its bone: one palette entry and
    group a bone."""
    palette = sorted({p[0] for p in pieces})
    vertices, indices = b'', []
    for bone, lo, hi, colour in pieces:
        v, i = box(lo, hi, palette.index(bone), colour)
        base = len(vertices) // 36
        vertices += v
        indices += [base + k for k in i]
    return mdl.geoset(indices, vertices, groups=(1,) * len(palette), palette=tuple(palette), mesh_flags=0x17,
                      vertex_bytes=36)


MATERIAL = [{'flags': 0x02, 'sort': 0, 'layers': [{'flags': 0, 'array': 0, 'op': 0, 'name': 0, 'blend': 9}]}]


def body_geometry(pieces, signatures=(0, 0)):
    return mdl.geometry(layered=MATERIAL, layered_blends=True, geosets=[pieces_geoset(pieces)],
                        signature=signatures)


def tracks(bone_count, keys):
    """keys: {bone: {'rot': [(ticks, q)], 'pos': [(ticks, (x, y, z))]}} -> per-bone track pairs."""
    out = []
    for b in range(bone_count):
        k = keys.get(b, {})
        out.append((k.get('pos', ()), k.get('rot', ())))
    return out


def character_skeleton(pivots, keys, points, sequences, cylinder, signatures=(0, 0), parents=False, keyed_names=()):
    """Bones under a root at pivots[0]; points [(key, model-space position, bone)], stored after
    their bones with each bone's count in its flags; sequences [(family, start, end, events)] with
    their footfall events [(seconds, kind)] relative to the sequence start. A skeleton that
    composites combine parts on names each bone's parent (one-based, 0 for none) where a model's
    own skeleton gives the transforms each bone pops."""
    points = sorted(points, key=lambda p: p[2])
    counts = [sum(1 for p in points if p[2] == b) for b in range(len(pivots))]
    bone_keys = tracks(len(pivots), keys)
    bones = []
    for b, pivot in enumerate(pivots):
        # The root, then every other bone its child.
        link = (0 if b == 0 else 1) if parents else (0 if b < 2 else 1)
        pos, rot = bone_keys[b]
        bones.append(mdl.bone(flags=link | counts[b] << 8, pivot=pivot, positions=pos, rotations=rot))
    action_points = [(key, tuple(at[i] - pivots[bone][i] for i in range(3)), bone, 0) for key, at, bone in points]
    all_events, seqs = [], []
    for family, start, end, seq_events in sorted(sequences, key=lambda s: sequence_id(s[0])):
        first = len(all_events)
        all_events += [(int(round(seconds * 100000)), kind) for seconds, kind in seq_events]
        seqs.append(mdl.sequence(sequence_id(family), start, end, (first, len(all_events)) if seq_events else (0, 0)))
    return mdl.skeleton(bones=bones, sequences=seqs, events=all_events, action_points=action_points,
                        cylinders=[(0,) + cylinder], signatures=signatures, keyed_names=keyed_names)


# The timeline of the sequences in ticks (1/100,000 s): each family's span, none touching another.
SPANS = {'stand': (0, 100000), 'combat': (110000, 200000), 'idle': (210000, 350000),
         'walk': (400000, 480000), 'run': (500000, 560000), 'attack': (600000, 700000),
         'dead': (800000, 880000), 'fall': (900000, 980000), 'getup': (1000000, 1060000)}
# Footfalls of the walk and the run: foot 0 a quarter in, foot 1 three quarters in.
STRIDE_EVENTS = {'walk': [(0.2, EVENT_FOOT0), (0.6, EVENT_FOOT1)], 'run': [(0.15, EVENT_FOOT0), (0.45, EVENT_FOOT1)]}


def stride(bones, angle, span, phase=1):
    """Legs (bone pairs) swinging in opposite phase about x over span."""
    start, end = span
    quarter = (end - start) // 4
    out = {}
    for n, b in enumerate(bones):
        sign = phase if n % 2 == 0 else -phase
        out[b] = [(start, turn('x', 0)), (start + quarter, turn('x', sign * angle)), (start + 2 * quarter, turn('x', 0)),
                  (start + 3 * quarter, turn('x', -sign * angle)), (end, turn('x', 0))]
    return out


def merge(*tables):
    """One track table of several; a track still is at rest through every span it has no keys in
    (a track holds its nearest key outside them)."""
    rest = {'rot': (0.0, 0.0, 0.0, 1.0), 'pos': (0.0, 0.0, 0.0)}
    out = {}
    for table in tables:
        for bone, keys in table.items():
            for kind, k in keys.items():
                out.setdefault(bone, {}).setdefault(kind, []).extend(k)
    for keys in out.values():
        for kind, k in keys.items():
            for start, end in SPANS.values():
                if not any(start <= t <= end for t, _ in k):
                    k += [(start, rest[kind]), (end, rest[kind])]
            k.sort(key=lambda t: t[0])
    return out


def rot(table):
    return {b: {'rot': k} for b, k in table.items()}


# Humanoid bones: root, torso, head, left arm, right arm, left leg, right leg.
H_ROOT, H_TORSO, H_HEAD, H_LARM, H_RARM, H_LLEG, H_RLEG = range(7)
HUMANOID_PIVOTS = [(0, 0, 0), (0, 0, -85), (0, 0, -130), (-24, 0, -126), (24, 0, -126), (-10, 0, -85),
                   (10, 0, -85)]
HUMANOID_HEIGHT = 156.0
# Colours of the humanoid's texture: skin, hair, tunic, trousers, boots, belt.
HUMANOID_COLOURS = [0xFFE0B090, 0xFF604020, 0xFF3060C0, 0xFF705030, 0xFF202020, 0xFFC0A030]
# Pieces by composite part type: (bone, lo, hi, colour).
HUMANOID_PARTS = {
    3: [(H_TORSO, (-18, -10, -130), (18, 10, -85), 2), (H_TORSO, (-19, -11, -90), (19, 11, -84), 5)],
    4: [(H_LLEG, (-16, -7, -6), (-4, 12, 0), 4), (H_RLEG, (4, -7, -6), (16, 12, 0), 4)],
    5: [(H_LARM, (-29, -5, -129), (-19, 5, -82), 0), (H_RARM, (19, -5, -129), (29, 5, -82), 0)],
    6: [(H_LLEG, (-16, -6, -84), (-4, 6, -6), 3), (H_RLEG, (4, -6, -84), (16, 6, -6), 3)],
    10: [(H_HEAD, (-10, -10, -152), (10, 10, -130), 0)],
    12: [(H_HEAD, (-11, -12, -HUMANOID_HEIGHT), (11, 8, -148), 1)],
}


def humanoid_keys():
    walk = stride([H_LLEG, H_RLEG], 30, SPANS['walk'])
    walk_arms = stride([H_LARM, H_RARM], 20, SPANS['walk'], -1)
    run = stride([H_LLEG, H_RLEG], 45, SPANS['run'])
    run_arms = stride([H_LARM, H_RARM], 35, SPANS['run'], -1)
    s, e = SPANS['attack']
    attack = {H_RARM: [(s, turn('x', 0)), ((s + e) // 2, turn('x', -110)), (e, turn('x', 0))]}
    s, e = SPANS['combat']
    combat = {H_LARM: [(s, turn('x', -30)), (e, turn('x', -30))], H_RARM: [(s, turn('x', -45)), (e, turn('x', -45))]}
    s, e = SPANS['idle']
    idle = {H_HEAD: [(s, turn('z', 0)), (s + 50000, turn('z', 30)), (s + 100000, turn('z', -30)), (e, turn('z', 0))]}
    # Dead: lying on its back (fallen backwards about the heels).
    s, e = SPANS['dead']
    dead = {H_ROOT: [(s, turn('x', -90)), (e, turn('x', -90))]}
    s, e = SPANS['fall']
    fall = {H_ROOT: [(s, turn('x', 0)), (e, turn('x', -90))]}
    s, e = SPANS['getup']
    getup = {H_ROOT: [(s, turn('x', -90)), (e, turn('x', 0))]}
    s, e = SPANS['stand']
    breathe = {H_TORSO: {'pos': [(s, (0, 0, 0)), ((s + e) // 2, (0, 0, -1)), (e, (0, 0, 0))]}}
    return merge(rot(walk), rot(walk_arms), rot(run), rot(run_arms), rot(attack), rot(combat), rot(idle),
                 rot(dead), rot(fall), rot(getup), breathe)


HUMANOID_POINTS = [
    (POINT_FOOT0, (-10, 3, 0), H_LLEG), (POINT_FOOT1, (10, 3, 0), H_RLEG),
    (POINT_MAIN_HAND, (24, 6, -84), H_RARM), (POINT_LAUNCH, (24, 10, -86), H_RARM),
    (POINT_OFF_HAND, (-24, 6, -84), H_LARM), (POINT_OFF_HAND_DRAW, (-30, 0, -108), H_LARM),
    (POINT_MAP_MARKER, (0, -12, -118), H_TORSO), (POINT_OVERHEAD, (0, 0, -HUMANOID_HEIGHT - 20), H_HEAD),
]


def character_sequences(families):
    return [(FAMILY[f],) + SPANS[f] + (STRIDE_EVENTS.get(f, []),) for f in families]


HUMANOID_FAMILIES = ('stand', 'combat', 'idle', 'walk', 'run', 'attack', 'dead', 'fall', 'getup')


def humanoid_skeleton(keyed_names=()):
    return character_skeleton(HUMANOID_PIVOTS, humanoid_keys(), HUMANOID_POINTS,
                              character_sequences(HUMANOID_FAMILIES), (24.0, HUMANOID_HEIGHT, 0.0),
                              HUMANOID_SIGNATURES, parents=True, keyed_names=keyed_names)


def texture_names(texture_id):
    return [(mdl.CHUNK_TEXTURE_NAMES, mdl.name_list([archive_name(texture_id)]))]


def humanoid_model():
    """The humanoid's skeleton, which player composites put their parts on, with the sounds of
    its footsteps on terrain (tile type 1)."""
    names, keyed = terrain_steps()
    return mdl.simple(None, humanoid_skeleton(keyed), [(mdl.CHUNK_SOUND_NAMES, mdl.name_list(names))])


def humanoid_part(part_type):
    """A composite part: geometry only, on the humanoid's bones."""
    geom = body_geometry(HUMANOID_PARTS[part_type], HUMANOID_SIGNATURES)
    return mdl.simple(geom, None, texture_names(HUMANOID_TEXTURE_ID))


# Monster bones: root, body, head, four legs (front left, front right, hind left, hind right).
M_ROOT, M_BODY, M_HEAD, M_FL, M_FR, M_HL, M_HR = range(7)
MONSTER_PIVOTS = [(0, 0, 0), (0, 0, -45), (0, 32, -55), (-12, 22, -32), (12, 22, -32), (-12, -22, -32),
                  (12, -22, -32)]
MONSTER_HEIGHT = 72.0
# Colours: fur, dark legs, eyes, teeth.
MONSTER_COLOURS = [0xFF40A050, 0xFF205028, 0xFFFF2020, 0xFFF0F0E0]
MONSTER_PIECES = [
    (M_BODY, (-15, -32, -62), (15, 32, -30), 0),
    (M_HEAD, (-11, 30, -MONSTER_HEIGHT), (11, 54, -48), 0),
    (M_HEAD, (-8, 53, -68), (-3, 55, -63), 2), (M_HEAD, (3, 53, -68), (8, 55, -63), 2),
    (M_HEAD, (-7, 53, -54), (7, 56, -50), 3),
    (M_FL, (-17, 17, -34), (-7, 27, 0), 1), (M_FR, (7, 17, -34), (17, 27, 0), 1),
    (M_HL, (-17, -27, -34), (-7, -17, 0), 1), (M_HR, (7, -27, -34), (17, -17, 0), 1),
]
MONSTER_POINTS = [
    (POINT_FOOT0, (-12, 22, 0), M_FL), (POINT_FOOT1, (12, 22, 0), M_FR),
    (POINT_MAIN_HAND, (0, 56, -55), M_HEAD), (POINT_LAUNCH, (0, 58, -58), M_HEAD),
    (POINT_OVERHEAD, (0, 0, -MONSTER_HEIGHT - 20), M_BODY),
]
MONSTER_FAMILIES = ('stand', 'idle', 'walk', 'run', 'attack', 'dead')


def monster_keys():
    # Diagonal pairs step together.
    walk = stride([M_FL, M_FR], 25, SPANS['walk'])
    walk.update({M_HR: walk[M_FL], M_HL: walk[M_FR]})
    run = stride([M_FL, M_FR], 40, SPANS['run'])
    run.update({M_HR: run[M_FL], M_HL: run[M_FR]})
    s, e = SPANS['attack']
    lunge = {M_HEAD: {'pos': [(s, (0, 0, 0)), ((s + e) // 2, (0, 14, 6)), (e, (0, 0, 0))]}}
    s, e = SPANS['idle']
    idle = {M_HEAD: [(s, turn('z', 0)), (s + 50000, turn('z', 25)), (s + 100000, turn('z', -25)), (e, turn('z', 0))]}
    # Dead: on its side.
    s, e = SPANS['dead']
    dead = {M_ROOT: [(s, turn('y', 90)), (e, turn('y', 90))]}
    return merge(rot(walk), rot(run), rot(idle), rot(dead), lunge)


def monster_model():
    names, keyed = terrain_steps()
    skel = character_skeleton(MONSTER_PIVOTS, monster_keys(), MONSTER_POINTS, character_sequences(MONSTER_FAMILIES),
                              (30.0, MONSTER_HEIGHT, 0.0), keyed_names=keyed)
    return mdl.simple(body_geometry(MONSTER_PIECES), skel,
                      texture_names(MONSTER_TEXTURE_ID) + [(mdl.CHUNK_SOUND_NAMES, mdl.name_list(names))])


# ---- a model's own sounds and trail points --------------------------------------------------------
# A model attaches sound names to 32-bit keys; the agent sounds look their footsteps, hits and model
# events up there. Each fixture sound is named by its key in 8 hex digits (".2" after the second one
# of a key), so the sound log shows which key played.
STREAK_POINTS_KEY = 0x5D820664
ORIGIN_KEY = 0
# The keyed model's hit keys: material bit 0x1's first key, 0x2's second key (its first is absent),
# the common hit key; model events 0 to 4 (5 has none), event 0 (the impact) with two sounds.
HIT_KEYS = (0x301369CE, 0x33D97C67, 0x371374D6)
MODEL_EVENT_KEYS = (0x300F0AA8, 0xC0933155, 0x9D240AA8, 0x4FA575C2, 0x7F99CF5D)
# Its trail points (the ends of a blade) and the origin model's origin, model space.
TRAIL_POINTS = ((0.0, 4.0, -20.0), (0.0, 4.0, -60.0))
ORIGIN_POINT = (2.0, 3.0, -40.0)


def footstep_keys(*tile_types):
    """The generated footstep keys of the tile types (1 to 12; all when none is given)."""
    rows = MakeFootstepKeys.build()
    return [k for t in (tile_types or range(1, len(rows) + 1)) for k in rows[t - 1]]


def terrain_steps():
    """The sounds of every footstep class on terrain (tile type 1), as keyed_sounds gives them."""
    return keyed_sounds(footstep_keys(1))


def sound_name(key, n=1):
    return '%08x' % key + ('' if n == 1 else '.%d' % n)


def keyed_sounds(keys):
    """(sound names, keyed name records sorted by key) for keys, a key listed twice getting a
    second sound."""
    counts, names = {}, []
    for key in keys:
        counts[key] = counts.get(key, 0) + 1
        names.append((key, sound_name(key, counts[key])))
    names = sorted(set(names))
    return [n for _, n in names], [(i, key) for i, (key, _) in enumerate(names)]


def point_skeleton(points, **kw):
    """One bone carrying the action points (its flags count them)."""
    return mdl.one_bone(bones=[mdl.bone(flags=len(points) << 8)], action_points=points, **kw)


def keyed_model():
    """The triangle on one bone with its two trail points and sounds for every footstep key,
    the hit keys and the model events (the sound and streak tests load it from disk)."""
    keys = sorted(set(footstep_keys())) + list(HIT_KEYS) + list(MODEL_EVENT_KEYS) + [MODEL_EVENT_KEYS[0]]
    names, keyed = keyed_sounds(keys)
    points = [(STREAK_POINTS_KEY, p, 0, 0) for p in TRAIL_POINTS]
    return mdl.simple(mdl.tri_geometry(), point_skeleton(points, keyed_names=keyed),
                      [(mdl.CHUNK_SOUND_NAMES, mdl.name_list(names))])


def origin_model():
    """The triangle on one bone with an origin point and no trail points."""
    return mdl.simple(mdl.tri_geometry(), point_skeleton([(ORIGIN_KEY, ORIGIN_POINT, 0, 0)]))


def texture(colours):
    return dds_argb([colours[i] if i < len(colours) else 0xFFFF00FF for i in range(16)], 4)


def bar_texture():
    """64 x 32 in four rows of 8 texels: the frame plain and emphasised (the second layer's rows),
    the filled part (white, so the name colour shows) and the empty part."""
    rows = [0xFF606060, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF303030]
    return dds_argb([rows[y // 8] for y in range(32) for _ in range(64)], 64, 32)


def pointer_texture():
    """16 x 16: a white arrow pointing down (towards the character) in each half, clear around it."""
    texels = []
    for y in range(16):
        for x in range(16):
            half = x % 8
            texels.append(0xFFFFFFFF if abs(half - 3.5) <= (15 - y) / 4 else 0)
    return dds_argb(texels, 16)


def character_files():
    """{file id: (stream, bytes)} of the character fixtures."""
    files = {HUMANOID_ID: (LOADABLE_STREAM, humanoid_model()), MONSTER_ID: (LOADABLE_STREAM, monster_model()),
             HUMANOID_TEXTURE_ID: (0, texture(HUMANOID_COLOURS)), MONSTER_TEXTURE_ID: (0, texture(MONSTER_COLOURS)),
             BAR_TEXTURE_ID: (0, bar_texture()), POINTER_TEXTURE_ID: (0, pointer_texture())}
    for part_type, file_id in PART_FILES.items():
        files[file_id] = (LOADABLE_STREAM, humanoid_part(part_type if part_type in HUMANOID_PARTS else part_type - 1))
    return files


# ---- the textured player -------------------------------------------------------------------------

PLAYER_PROFESSION = 5
# File ids of the player's models and textures, from here on.
PLAYER_FIRST_FILE = 0x1F100
COLORS_JSON = os.path.join(os.path.dirname(os.path.dirname(HERE)), 'Tests', 'Data', 'Const', 'Colors.json')
BLIT_SKIN, BLIT_ARMOR = 0, 1
# A part shows at most this many texels of its rectangle across, in squares of CHECKER texels: on a
# small figure a larger rectangle is drawn from mip levels where the squares have averaged out.
UV_SIDE, CHECKER = 64, 16
BLIT_DIMS = {BLIT_SKIN: (512, 256), BLIT_ARMOR: (512, 512)}
# Blend bytes of a layer that draws blit slot 0 or 1.
BLIT_BLEND = {BLIT_SKIN: 1, BLIT_ARMOR: 2}
# Components each blit texture is painted with by the parts below, in painting order.
PAINTERS = {BLIT_SKIN: (0, 3, 4, 5, 6), BLIT_ARMOR: (2, 4)}
# Part types 10 and 12 are the female face and hair, 11 and 13 the male.
FACE_TYPES, HAIR_TYPES = (11, 10), (13, 12)


def pair(x0, x1, *rest):
    """A box and its mirror image across x = 0."""
    return [(x0, x1) + rest, (-x1, -x0) + rest]


# name: (part types, component, blit drawn, boxes (x0, x1, y0, y1, z0, z1), checker colours (r, g, b)).
# The figure faces -y; z grows downward.
PLAYER_PARTS = [
    ('face', FACE_TYPES, 0, BLIT_SKIN, [(-9, 9, -9, 9, -98, -81)], ((250, 235, 220), (30, 20, 90))),
    ('face2', FACE_TYPES, 0, BLIT_SKIN, [(-12, 12, -8, 8, -96, -81), (-3, 3, -11, -8, -92, -86)],
     ((240, 224, 200), (60, 60, 160))),
    ('hair', HAIR_TYPES, 2, BLIT_ARMOR, [(-10, 10, -10, 10, -104, -97)], ((120, 72, 32), (232, 200, 80))),
    ('hair2', HAIR_TYPES, 2, BLIT_ARMOR, [(-4, 4, -11, 11, -114, -97), (-10, 10, 4, 11, -100, -80)],
     ((40, 200, 60), (20, 80, 30))),
    ('torso', (3,), 3, BLIT_SKIN, [(-17, 17, -8, 8, -80, -45)], ((220, 60, 60), (250, 230, 210))),
    ('arms', (5,), 4, BLIT_SKIN, pair(18, 26, -6, 6, -79, -48), ((210, 170, 140), (150, 100, 80))),
    ('feet', (6,), 5, BLIT_SKIN, pair(2, 15, -12, 6, -6, 0), ((60, 50, 40), (140, 120, 100))),
    ('legs', (4,), 6, BLIT_SKIN, pair(3, 14, -6, 6, -45, -6), ((60, 80, 200), (200, 210, 240))),
]
# The item: type 16 is drawn as component 4, in place of the arms.
PLAYER_ITEM = ('sleeves', (16,), 4, BLIT_ARMOR, pair(17, 28, -8, 8, -81, -46), ((200, 200, 208), (70, 70, 90)))


def blit_regions(profession, sex, blit):
    """[component] -> its rectangles (left, top, right, bottom) in the blit texture."""
    with open(COLORS_JSON) as f:
        colors = json.load(f)
    offsets = colors['blitOffsets'][(profession * 2 + sex) * 6 + blit]
    return [colors['blitRects'][offsets[c]:offsets[c + 1]] for c in range(8)]


def own_rect(regions, component, later):
    """The largest rectangle (on the 8-pixel grid, the squarest first) that the component paints
    and no later painter paints over, cut to UV_SIDE from its top left; else its first rectangle,
    else None."""
    if not regions[component]:
        return None
    cells = set()
    for l, t, r, b in regions[component]:
        cells |= {(x, y) for x in range(l // 8, r // 8) for y in range(t // 8, b // 8)}
    for c in later:
        for l, t, r, b in regions[c]:
            cells -= {(x, y) for x in range(l // 8, r // 8) for y in range(t // 8, b // 8)}
    best, rect = (0, 0), None
    for x0, y0 in sorted(cells):
        width = 1 << 30
        y1 = y0
        while (x0, y1) in cells:
            w = 0
            while w < width and (x0 + w, y1) in cells:
                w += 1
            width = w
            h = y1 - y0 + 1
            if (min(w, h), w * h) > best:
                best, rect = (min(w, h), w * h), (8 * x0, 8 * y0, 8 * (x0 + w), 8 * (y1 + 1))
            y1 += 1
    if not rect:
        return tuple(regions[component][0])
    l, t, r, b = rect
    return l, t, min(r, l + UV_SIDE), min(b, t + UV_SIDE)


def bounds(rects):
    return (min(r[0] for r in rects), min(r[1] for r in rects), max(r[2] for r in rects), max(r[3] for r in rects))


def pow2(n):
    return 1 << max(0, n - 1).bit_length()


def checker_tga(width, height, colours, alpha=None):
    """Squares of CHECKER pixels in the two colours, built a row at a time; alpha(y) -> (a0, a1)."""
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    out = [header]
    for y in range(height):
        a = alpha(y) if alpha else (255, 255)
        first = [struct.pack('4B', *reversed(colours[0]), a[0]), struct.pack('4B', *reversed(colours[1]), a[1])]
        parity = (y // CHECKER) & 1
        out.append(b''.join(first[((x // CHECKER) & 1) ^ parity] * CHECKER
                            for x in range(0, width, CHECKER))[:4 * width])
    return b''.join(out)


def box_vertices(box, uv):
    """24 vertices (position, group 0, normal, texture set 0: the form parts combine in) and 36
    indices of a box whose every face shows the texture rectangle uv (u0, v0, u1, v1), wound
    outward."""
    x0, x1, y0, y1, z0, z1 = box
    corners = [(x, y, z) for z in (z1, z0) for y in (y0, y1) for x in (x0, x1)]
    faces = [((0, 2, 3, 1), (0, 0, 1)), ((4, 5, 7, 6), (0, 0, -1)), ((0, 1, 5, 4), (0, -1, 0)),
             ((2, 6, 7, 3), (0, 1, 0)), ((0, 4, 6, 2), (-1, 0, 0)), ((1, 3, 7, 5), (1, 0, 0))]
    u0, v0, u1, v1 = uv
    data, indices = b'', []
    for f, (quad, normal) in enumerate(faces):
        for corner, texel in zip(quad, ((u0, v1), (u1, v1), (u1, v0), (u0, v0))):
            data += mdl.skinned(*corners[corner], 0, texel, normal)
        base = 4 * f
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    return data, indices


VERTEX_BYTES = 36


def part_model(boxes, blit, rect, texture_name):
    """The boxes in one geoset whose one layer draws the blit texture over rect (inset 4 pixels
    against bleeding from the neighbours)."""
    w, h = BLIT_DIMS[blit]
    l, t, r, b = rect
    inset = min(4, (r - l) // 4, (b - t) // 4)
    uv = ((l + inset) / w, (t + inset) / h, (r - inset) / w, (b - inset) / h)
    data, indices = b'', []
    for box in boxes:
        d, i = box_vertices(box, uv)
        indices += [n + len(data) // VERTEX_BYTES for n in i]
        data += d
    geom = mdl.geometry(layered=[{'layers': [{'flags': 0, 'name': 0, 'blend': BLIT_BLEND[blit]}]}],
                        layered_blends=True,
                        geosets=[mdl.geoset(indices, data, mesh_flags=0x17, vertex_bytes=VERTEX_BYTES)])
    skel = mdl.skeleton(cylinders=[(0, BOX_RADIUS, BOX_HEIGHT, 0.0)])
    names = [(mdl.CHUNK_TEXTURE_NAMES, mdl.name_list([texture_name]))]
    return mdl.simple(geom, skel, names)


def archive_name(file_id):
    """An archive pseudo-path naming a file id (stream 0)."""
    return chr((file_id - 1) % 65280 + 0x100) + chr((file_id - 1) // 65280 + 0x100)


def player_files():
    """-> ({file id: bytes of stream 0 or of the loadable stream}, the `player` argument of
    compositedata.fixture). Models go to the loadable stream, textures to stream 0."""
    files = {}
    next_id = [PLAYER_FIRST_FILE]

    def add(kind, data):
        file_id = next_id[0]
        next_id[0] += 1
        files[file_id] = (kind, data)
        return file_id

    def entry(part, with_mask):
        _, _, component, blit, boxes, colours = part
        slots = {}
        for sex in (0, 1):
            regions = blit_regions(PLAYER_PROFESSION, sex, blit)
            later = [c for c in PAINTERS[blit] if c > component]
            rect = own_rect(regions, component, later)
            l, t, r, b = bounds(regions[component])
            texture = add('texture', checker_tga(pow2(r - l), pow2(b - t), colours))
            model = add('model', part_model(boxes, blit, rect or (0, 0, 8, 8), archive_name(texture)))
            offset = 5 * sex
            slots[offset] = model
            # Texture 0 paints the armour blit, texture 2 the skin blit; texture 1 masks texture 0.
            slots[offset + (1 if blit == BLIT_ARMOR else 3)] = texture
            if with_mask:
                mask = checker_tga(pow2(r - l), pow2(b - t), ((255, 255, 255), (255, 255, 255)),
                                   lambda y: (255, 255) if (y // (2 * CHECKER)) % 2 == 0 else (0, 0))
                slots[offset + 2] = add('texture', mask)
        return slots

    parts = {}
    for part in PLAYER_PARTS:
        slots = entry(part, False)
        for part_type in part[1]:
            parts.setdefault(part_type, []).append(slots)
    items = [(PLAYER_ITEM[1][0], entry(PLAYER_ITEM, True))]
    return files, {'profession': PLAYER_PROFESSION, 'parts': parts, 'items': items}


def player_ids(player):
    """The composite ids of the textured player's entries: {'face': [..], 'hair': [..], 'item': id}."""
    lists, entries = compositedata.fixture_entries(TEST_MODEL_ID, player)
    p = PLAYER_PROFESSION
    return {'face': lists[p][FACE_TYPES[0]], 'hair': lists[p][HAIR_TYPES[0]], 'item': len(entries) - 1}


def archive_image():
    a = ArchiveFixtures.Archive()
    a.add_file([TEST_MODEL_ID], [ArchiveFixtures.verbatim(LOADABLE_STREAM, box_model())], [16])
    files, player = player_files()
    parts = dict(PART_FILES)
    parts[1] = HUMANOID_ID
    a.add_file([compositedata.FILE_ID],
               [ArchiveFixtures.verbatim(0, compositedata.fixture(TEST_MODEL_ID, player, parts))], [17])
    index = 18
    for file_id, (kind, data) in sorted(files.items()):
        stream = LOADABLE_STREAM if kind == 'model' else 0
        a.add_file([file_id], [ArchiveFixtures.verbatim(stream, data)], [index])
        index += 1
    for file_id, (stream, data) in sorted(character_files().items()):
        a.add_file([file_id], [ArchiveFixtures.verbatim(stream, data)], [index])
        index += 1
    offset, size, _ = a.commit(generation=1)
    a.header(offset, size)
    return bytes(a.image)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    tmp = out + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(archive_image())
    os.replace(tmp, out)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""Player figures for the loopback realm: placeholder art and data, generated and deterministic.

Every profession 0..10 gets the parts a player composite is made of, in the packed form the file
servers deliver (mdlpack.py): the humanoid skeleton of avfixtures.py (its bones, action points and
animation families) and geometry parts of the same model and visibility signatures: a face, two
hair styles and the four bare-body parts (torso, arms, legs, feet), boxes laid out as a figure on
the skeleton's bones. The composite data file (compositedata.served) lists them.

A part draws the model's blit textures: skin (blit 0) and armour (blit 1). Its components paint
one colour each into the rectangles the constant tables give them there (Colors.json, written with
those tables by Tools/MakeConst.py): skin where the composite tints with the character's skin
colour, hair where it tints with the hair colour, and the clothes (a mask keeps the skin tint off
them where they share the skin blit); each texture's half-size version follows it (id + 1), where
composites of half resolution read it. The rectangles are per profession and sex, so every part's
texture coordinates point at the rectangle that holds its colour for that profession and sex; as
the rectangles overlap, each colour takes a rectangle that no later painter covers.

A player in some maps wears a marker (archive file 14930) at its map-type marker point: a small
plaque here (marker_files).

    files() -> {base id: bytes}    the models, textures, the marker and the composite data file
"""
import functools
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import avfixtures  # noqa: E402
import compositedata  # noqa: E402
import mdlpack  # noqa: E402

# Base ids of the figures' files, handed out in order from here.
FIRST_BASE = 0x22000
PROFESSIONS = range(compositedata.PROFESSIONS)
COLORS_JSON = avfixtures.COLORS_JSON
BLIT_SKIN, BLIT_ARMOR = avfixtures.BLIT_SKIN, avfixtures.BLIT_ARMOR
BLIT_DIMS = avfixtures.BLIT_DIMS
BLIT_BLEND = avfixtures.BLIT_BLEND

# Components: 0 face, 2 hair, 3 torso, 4 arms, 5 feet, 6 legs (part types 10/11, 12/13, 3, 5, 6, 4).
FACE, HAIR, TORSO, ARMS, FEET, LEGS = 0, 2, 3, 4, 5, 6
COMPONENT_TYPES = {FACE: (10, 11), HAIR: (12, 13), TORSO: (3,), ARMS: (5,), FEET: (6,), LEGS: (4,)}
BODY = (TORSO, ARMS, FEET, LEGS)

# The colours a figure is painted in. Skin and hair are base tones the composite tints with the
# character's colours; the clothes keep theirs.
SKIN_TONE = (226, 178, 142)
HAIR_TONE = (150, 100, 52)
# A shirt colour per profession (0 .. 10), trousers and boots.
SHIRTS = [(150, 150, 150), (170, 50, 40), (60, 130, 60), (60, 90, 170), (150, 60, 150), (200, 150, 40),
          (40, 150, 150), (200, 90, 40), (110, 70, 160), (180, 180, 190), (90, 120, 40)]
TROUSERS = (70, 60, 90)
BOOTS = (45, 35, 30)
PAINTS = ('skin', 'hair', 'shirt', 'trousers', 'boots')

H = avfixtures
# The fixtures' humanoid stands 156 units; the realm's figures stand about six feet (72 units), the
# height the pre-game camera frames. Every length of the figure (boxes, pivots, keyed moves, action
# points, the bounding cylinder) is scaled by this.
FIGURE_HEIGHT = 72.0
FIGURE_SCALE = FIGURE_HEIGHT / avfixtures.HUMANOID_HEIGHT


def scaled(v):
    """A point (or length) of the fixtures' humanoid at the figures' size."""
    if isinstance(v, (int, float)):
        return v * FIGURE_SCALE
    return tuple(c * FIGURE_SCALE for c in v)


# Pieces by component: (bone, (x0, y0, z0), (x1, y1, z1), paint). The figure faces +y; z grows
# downward, the feet stand on z = 0.
PIECES = {
    FACE: [(H.H_HEAD, (-9, -9, -150), (9, 9, -128), 'skin'), (H.H_HEAD, (-2, 9, -141), (2, 12, -136), 'skin'),
           (H.H_TORSO, (-5, -5, -130), (5, 5, -124), 'skin')],
    TORSO: [(H.H_TORSO, (-17, -9, -125), (17, 9, -88), 'shirt'), (H.H_TORSO, (-18, -10, -92), (18, 10, -84), 'boots')],
    ARMS: [(H.H_LARM, (-28, -6, -127), (-19, 6, -104), 'shirt'), (H.H_RARM, (19, -6, -127), (28, 6, -104), 'shirt'),
           (H.H_LARM, (-27, -5, -104), (-20, 5, -80), 'skin'), (H.H_RARM, (20, -5, -104), (27, 5, -80), 'skin')],
    LEGS: [(H.H_LLEG, (-15, -7, -86), (-3, 7, -10), 'trousers'), (H.H_RLEG, (3, -7, -86), (15, 7, -10), 'trousers')],
    FEET: [(H.H_LLEG, (-16, -8, -10), (-3, 13, 0), 'boots'), (H.H_RLEG, (3, -8, -10), (16, 13, 0), 'boots')],
}
# Two hair styles: cropped, and long at the back.
HAIR_STYLES = [
    [(H.H_HEAD, (-10, -10, -155), (10, 10, -146), 'hair'), (H.H_HEAD, (-10, -10, -148), (10, -6, -134), 'hair')],
    [(H.H_HEAD, (-11, -11, -156), (11, 11, -147), 'hair'), (H.H_HEAD, (-11, -12, -149), (11, -7, -112), 'hair'),
     (H.H_HEAD, (-11, -9, -149), (-9, 7, -132), 'hair'), (H.H_HEAD, (9, -9, -149), (11, 7, -132), 'hair')],
]


# ---- where the colours go -------------------------------------------------------------------------

@functools.lru_cache(maxsize=None)
def _colors():
    with open(COLORS_JSON) as f:
        return json.load(f)


def regions(profession, sex, blit):
    """[component] -> its rectangles (left, top, right, bottom) in the blit texture."""
    return avfixtures.blit_regions(profession, sex, blit)


def _cells(rects):
    """The 8 x 8 cells the rectangles cover, as the bits of an int (64 cells a row)."""
    out = 0
    for l, t, r, b in rects:
        row = ((1 << (r // 8)) - 1) ^ ((1 << (l // 8)) - 1)
        for y in range(t // 8, b // 8):
            out |= row << (64 * y)
    return out


def _slots(paint):
    """The (blit, component) places that show a paint as it should look: skin where the skin
    colour tints it (the face or a body part on the skin blit), hair where the hair colour does
    (the face or the hair on the armour blit), clothes untinted (a body part on the armour blit,
    or any part on the skin blit behind a clear mask)."""
    if paint == 'skin':
        return [(BLIT_SKIN, c) for c in (FACE,) + BODY]
    if paint == 'hair':
        return [(BLIT_ARMOR, c) for c in (FACE, HAIR)]
    return [(BLIT_ARMOR, c) for c in BODY] + [(BLIT_SKIN, c) for c in (FACE, HAIR) + BODY]


def allocate(profession, sex):
    """{paint: (blit, component, rect)} of a profession and sex (see _allocate)."""
    key = tuple(tuple(tuple(tuple(r) for r in c) for c in regions(profession, sex, b)) for b in (BLIT_SKIN, BLIT_ARMOR))
    return _allocate(key)


@functools.lru_cache(maxsize=None)
def _allocate(key):
    """{paint: (blit, component, rect)}: a place for each paint whose rectangle no later painter
    of its blit covers, the places chosen so that the smallest such area is largest (ties go to the
    first found, so the choice is deterministic). Components paint in their order; a component
    paints one colour a blit."""
    table = {BLIT_SKIN: key[0], BLIT_ARMOR: key[1]}
    cells = {(b, c): _cells(table[b][c]) for b in (BLIT_SKIN, BLIT_ARMOR) for c in range(8)}
    best, choice = -1, None

    def own(place, taken):
        b, c = place
        covered = 0
        for ob, oc in taken:
            if ob == b and oc > c:
                covered |= cells[(ob, oc)]
        return (cells[place] & ~covered).bit_count()

    def search(i, taken):
        nonlocal best, choice
        if i == len(PAINTS):
            score = min(own(p, taken) for p in taken)
            if score > best:
                best, choice = score, list(taken)
            return
        for place in _slots(PAINTS[i]):
            if place in taken or not cells[place]:
                continue
            search(i + 1, taken + [place])

    search(0, [])
    if not choice or best <= 0:
        raise ValueError('no place for every colour in the blit rectangles')
    out = {}
    for paint, (b, c) in zip(PAINTS, choice):
        later = [oc for ob, oc in choice if ob == b and oc > c]
        rect = avfixtures.own_rect([list(r) for r in table[b]], c, later)
        out[paint] = (b, c, rect)
    return out


# ---- models -----------------------------------------------------------------------------------------

def _box(lo, hi):
    """24 corners (four a face), their outward normals and 36 indices of an axis-aligned box."""
    positions, normals, indices = [], [], []
    for axis in range(3):
        for side, bound in ((-1, lo), (1, hi)):
            u, v = [a for a in range(3) if a != axis]
            base = len(positions)
            for cu, cv in ((0, 0), (1, 0), (1, 1), (0, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis] = float(bound[axis])
                p[u] = float((lo, hi)[cu][u])
                p[v] = float((lo, hi)[cv][v])
                positions.append(tuple(p))
                n = [0.0, 0.0, 0.0]
                n[axis] = float(side)
                normals.append(tuple(n))
            # Wound as avfixtures.box winds its faces.
            quad = [0, 1, 2, 0, 2, 3] if side > 0 else [0, 2, 1, 0, 3, 2]
            indices += [base + k for k in quad]
    return positions, normals, indices


def _uv(blit, rect):
    """The texture coordinates of a rectangle's centre part (inset against bleeding)."""
    w, h = BLIT_DIMS[blit]
    l, t, r, b = rect
    inset = min(4, (r - l) // 4, (b - t) // 4)
    return ((l + inset) / w, (t + inset) / h, (r - inset) / w, (b - inset) / h)


def part_geometry(pieces, places):
    """A part's packed geometry: a geoset for each blit its pieces draw, vertices grouped by bone
    (one palette entry a group), each piece's corners at the rectangle of its paint."""
    blits = sorted({places[p[3]][0] for p in pieces})
    geosets = []
    for material, blit in enumerate(blits):
        mine = sorted((p for p in pieces if places[p[3]][0] == blit), key=lambda p: p[0])
        positions, normals, uvs, indices, groups, palette = [], [], [], [], [], []
        for bone, lo, hi, paint in mine:
            pos, nor, idx = _box(scaled(lo), scaled(hi))
            u0, v0, u1, v1 = _uv(blit, places[paint][2])
            corner_uv = [(u0, v0), (u1, v0), (u1, v1), (u0, v1)]
            indices += [len(positions) + k for k in idx]
            uvs += [corner_uv[k % 4] for k in range(len(pos))]
            positions += pos
            normals += nor
            if palette and palette[-1] == bone:
                groups[-1] += len(pos)
            else:
                palette.append(bone)
                groups.append(len(pos))
        geosets.append(mdlpack.geoset(indices, positions, normals, uv_sets=[uvs], groups=groups,
                                      transforms=[1] * len(groups), palette=palette, material=material))
    layered = [{'layers': [{'flags': 0, 'name': 0, 'blend': BLIT_BLEND[b]}]} for b in blits]
    # Section flag 0x01: every vertex keeps its group, as the combination needs.
    return mdlpack.geometry(geosets, layered=layered, layered_blends=True, section_flags=0x01,
                            signature=avfixtures.HUMANOID_SIGNATURES)


def part_model(pieces, places, texture_name):
    return mdlpack.model_file([(mdlpack.GEOMETRY, part_geometry(pieces, places)),
                               (mdlpack.TEXTURE_NAMES, mdlpack.name_list([texture_name]))])


# The sequences the pre-game doll plays by kind (its idle is the stand's; one kind is the run).
DOLL_SEQUENCES = (0x8985FC38, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4, 0x372E7A83)


def skeleton_sequences():
    """The skeleton's footfall events and its sequences, sorted by animation id."""
    events, sequences = [], []
    for family, start, end, seq_events in sorted(avfixtures.character_sequences(avfixtures.HUMANOID_FAMILIES),
                                                 key=lambda s: avfixtures.sequence_id(s[0])):
        first = len(events)
        events += [(int(round(seconds * 100000)), kind) for seconds, kind in seq_events]
        span = (first, len(events)) if seq_events else (0, 0)
        sequences.append((avfixtures.sequence_id(family), start, end) + span)
    # The pre-game doll's repertoire the families above lack plays the idle's look-around.
    have = {q[0] for q in sequences}
    sequences += [(sid,) + avfixtures.SPANS['idle'] + (0, 0) for sid in DOLL_SEQUENCES if sid not in have]
    sequences.sort(key=lambda q: q[0])
    return events, sequences


def skeleton_model():
    """The humanoid skeleton (avfixtures.humanoid_skeleton) in the packed form: the same bones,
    pivots, parents, keys, action points, sequences, footfall events and bounding cylinder."""
    pivots = [scaled(p) for p in avfixtures.HUMANOID_PIVOTS]
    keys = avfixtures.humanoid_keys()
    points = sorted(((key, scaled(at), bone) for key, at, bone in avfixtures.HUMANOID_POINTS), key=lambda p: p[2])
    counts = [sum(1 for p in points if p[2] == b) for b in range(len(pivots))]
    bones = []
    for b, pivot in enumerate(pivots):
        k = keys.get(b, {})
        rotations = [(t, tuple(mdlpack.angle_code(a) for a in mdlpack.quaternion_angles(q)))
                     for t, q in k.get('rot', ())]
        # The root, then every other bone its child (one-based parent in the low byte).
        positions = [(t, scaled(at)) for t, at in k.get('pos', ())]
        bones.append(mdlpack.bone(pivot=pivot, flags=(0 if b == 0 else 1) | counts[b] << 8,
                                  positions=positions, rotations=rotations))
    action_points = [(key, tuple(at[i] - pivots[bone][i] for i in range(3)), bone, 0) for key, at, bone in points]
    events, sequences = skeleton_sequences()
    skel = mdlpack.skeleton(bones=bones, sequences=sequences, events=events, action_points=action_points,
                            cylinders=[(0, scaled(24.0), FIGURE_HEIGHT, 0.0)],
                            signatures=avfixtures.HUMANOID_SIGNATURES)
    return mdlpack.model_file([(mdlpack.SKELETON, skel)])


# ---- textures ----------------------------------------------------------------------------------------

def flat_tga(width, height, rgb, alpha=255):
    """A 32-bit TGA of one colour."""
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    return header + struct.pack('4B', rgb[2], rgb[1], rgb[0], alpha) * (width * height)


def _bounds_dims(rects):
    l = min(r[0] for r in rects)
    t = min(r[1] for r in rects)
    r_ = max(r[2] for r in rects)
    b = max(r[3] for r in rects)
    return avfixtures.pow2(r_ - l), avfixtures.pow2(b - t)


# ---- the map-type marker -------------------------------------------------------------------------------

# The model a player wears at its map-type marker point in some maps (the character views name the
# file): a small gold plaque, centred on the point.
MARKER_FILE = 14930
MARKER_COLOUR = 0xFFE0B030


def marker_files():
    """{base id: bytes} of the marker model and its texture."""
    texture = FIRST_BASE - 1
    positions, normals, indices = _box((-5, -1.5, -5), (5, 1.5, 5))
    uvs = [((k % 4) in (1, 2) and 1.0 or 0.0, (k % 4) >= 2 and 1.0 or 0.0) for k in range(len(positions))]
    geom = mdlpack.geometry([mdlpack.geoset(indices, positions, normals, uv_sets=[uvs])],
                            layered=[{'layers': [{'flags': 0, 'name': 0}]}])
    skel = mdlpack.skeleton(cylinders=[(0, 6.0, 5.0, -5.0)])
    model = mdlpack.model_file([(mdlpack.GEOMETRY, geom),
                                (mdlpack.TEXTURE_NAMES, mdlpack.name_list([avfixtures.archive_name(texture)])),
                                (mdlpack.SKELETON, skel)])
    return {MARKER_FILE: model, texture: avfixtures.dds_argb([MARKER_COLOUR] * 16, 4)}


# ---- the whole set -------------------------------------------------------------------------------------

class _Ids:
    """Base ids handed out in order; equal content shares one."""

    def __init__(self):
        self.next = FIRST_BASE
        self.files = {}
        self.by_data = {}

    def add(self, data, companion=None):
        """The id of data; with companion (a texture's half-size version) data takes an id whose
        next one holds the companion, as composites read half-size textures there."""
        if data in self.by_data:
            return self.by_data[data]
        if companion is not None:
            base = self.add(data)
            self.next += 1
            self.files[base + 1] = companion
            return base
        base = self.next
        self.next += 1
        self.files[base] = data
        self.by_data[data] = base
        return base


def _paint_colour(paint, profession):
    return {'skin': SKIN_TONE, 'hair': HAIR_TONE, 'shirt': SHIRTS[profession], 'trousers': TROUSERS,
            'boots': BOOTS}[paint]


@functools.lru_cache(maxsize=None)
def build():
    """-> ({base id: bytes}, {profession: {part type: [slots {slot: base id}]}})."""
    ids = _Ids()
    skeleton = ids.add(skeleton_model())
    parts = {}
    for profession in PROFESSIONS:
        per_type = {1: [{}], 2: [{}]}
        for sex in (0, 1):
            offset = 5 * sex
            per_type[1][0][offset] = per_type[2][0][offset] = skeleton
            places = allocate(profession, sex)
            # What each component paints: {component: {blit: (texture, mask or None)}}.
            paints = {}
            for paint, (blit, component, _) in places.items():
                rects = regions(profession, sex, blit)[component]
                w, h = _bounds_dims(rects)
                colour = _paint_colour(paint, profession)
                texture = ids.add(flat_tga(w, h, colour), flat_tga(max(1, w // 2), max(1, h // 2), colour))
                # The skin blit's tint (the skin colour) stays off clothes behind a clear mask.
                tinted = blit == BLIT_SKIN and component != HAIR and paint != 'skin'
                mask = ids.add(flat_tga(w, h, (255, 255, 255), 0),
                               flat_tga(max(1, w // 2), max(1, h // 2), (255, 255, 255), 0)) if tinted else None
                paints.setdefault(component, {})[blit] = (texture, mask)
            # The layers draw blit textures; the name the parts carry is a file that exists.
            name = avfixtures.archive_name(paints[places['skin'][1]][BLIT_SKIN][0])

            def slots(component, model):
                out = {offset: model}
                for blit, (texture, mask) in paints.get(component, {}).items():
                    # Texture 0 (slot 1) paints the armour blit, texture 2 (slot 3) the skin blit;
                    # the slot after each holds its mask.
                    at = offset + (1 if blit == BLIT_ARMOR else 3)
                    out[at] = texture
                    if mask:
                        out[at + 1] = mask
                return out

            for component in (FACE, TORSO, ARMS, FEET, LEGS):
                model = ids.add(part_model(PIECES[component], places, name))
                for part_type in COMPONENT_TYPES[component]:
                    lists = per_type.setdefault(part_type, [{}])
                    lists[0].update(slots(component, model))
            for style, pieces in enumerate(HAIR_STYLES):
                model = ids.add(part_model(pieces, places, name))
                for part_type in COMPONENT_TYPES[HAIR]:
                    lists = per_type.setdefault(part_type, [{} for _ in HAIR_STYLES])
                    lists[style].update(slots(HAIR, model))
        parts[profession] = per_type
    return ids.files, parts


def files(item_model=0):
    """{base id: bytes} of the figures' models and textures and the composite data file, whose
    starter items show item_model (when given) as their complete model."""
    out, parts = build()
    out = dict(out)
    out.update(marker_files())
    out[compositedata.FILE_ID] = compositedata.served(parts, item_model)
    return out


if __name__ == '__main__':
    for base, data in sorted(files().items()):
        print('%#x %d' % (base, len(data)))

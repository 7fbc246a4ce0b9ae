#!/usr/bin/python3
"""The spawn scenario's monsters and the agent view's own files, as placeholder art and data made
here, deterministically, from the formats' descriptions:

- three creatures (a hound, a horned brute, a woolly grazer), each a packed model (the form the
  file server delivers) of boxes on a small skeleton with the character views' action points and
  sequence families, and its 64 x 64 colour texture; CLASSES gives the class message (0x55) of
  each, as the test peer's spawn scenario sends it (its MONSTER_CLASSES repeats the table, a test
  keeps the two equal), and STRINGS their English names;
- the overhead bar (95099) and target pointer (104587) textures, the selection rings (9089 plain,
  9091 dashed), all white on clear so the colour the view gives them shows;
- the model effect table (206255) with the effects the character views raise (glow, highlight,
  hit flash) as additive colour layers;
- the two interface sounds the world's screens play (175326, 175328) and the spawn scenario's
  item's drop and pickup (91604, 91605): short, quiet tones, encoded by lame (Debian) from samples
  computed here.

    monsters.py OUT_FOLDER     writes <id>.<ext> of every file

model_files(), agent_view_files() and sound_files() -> {file id: bytes} are what the content
builder serves.
"""
import itertools
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import avfixtures  # noqa: E402
import mdlpack  # noqa: E402
import mmet  # noqa: E402

# ---- the creatures -------------------------------------------------------------------------------
# Each faces +y and stands on z = 0 with up -z. Bones: root, body (child of the root), head, four
# legs and a tail (children of the body).
ROOT, BODY, HEAD, LEG_FL, LEG_FR, LEG_HL, LEG_HR, TAIL = range(8)
# Bits 0-7 of a bone's flags: how many transforms it pops before it pushes its own. The head is
# the body's first child; each later child pops its elder sibling.
POPS = [0, 0, 0, 1, 1, 1, 1, 1]
FAMILIES = ('stand', 'idle', 'walk', 'run', 'attack', 'dead')
TEXTURE_SIZE, CELLS = 64, 4   # a 4 x 4 grid of colour cells

CREATURES = {
    'hound': {
        'colours': [0xFF5E6E58, 0xFF3A4436, 0xFFF0D040, 0xFFF0F0E0, 0xFF2A2A2A, 0xFF8C9A80],
        'body': (13, 30, 26, 52),     # half width, half length, bottom and top height
        'legs': (5, 28),              # half thickness, length (to the body's bottom + 2)
        'head': (10, 22, 40, 62),     # half width, length, bottom and top height
        'tail': ((-2, -44, 44), (2, -28, 48)),
        'extras': [(HEAD, (-9, 34, -70), (-4, 40, -62), 1), (HEAD, (4, 34, -70), (9, 40, -62), 1)],  # ears
    },
    'brute': {
        'colours': [0xFF8A3A2A, 0xFF4A1E16, 0xFFFF4020, 0xFFF4EEDC, 0xFF241010, 0xFFB85A40],
        'body': (20, 30, 34, 76),
        'legs': (8, 36),
        'head': (13, 20, 52, 80),
        'tail': ((-2, -38, 62), (2, -30, 70)),
        # Two horns forward and up from the head's sides.
        'extras': [(HEAD, (-17, 50, -92), (-12, 58, -76), 3), (HEAD, (12, 50, -92), (17, 58, -76), 3),
                   (BODY, (-14, -10, -84), (14, 24, -74), 1)],  # a hump
    },
    'grazer': {
        'colours': [0xFFECE8DC, 0xFF2C2824, 0xFF101010, 0xFFD8D0C0, 0xFF2C2824, 0xFFFFFFFF],
        'body': (15, 22, 22, 50),
        'legs': (4, 24),
        'head': (8, 14, 34, 52),
        'tail': ((-4, -28, 34), (4, -20, 44)),
        'extras': [(BODY, (-16, -18, -53), (16, 18, -46), 5)],  # a woolly top
    },
}

# Archive ids: the model and texture of each creature.
MODEL_IDS = {'hound': 0x20040, 'brute': 0x20041, 'grazer': 0x20042}
TEXTURE_IDS = {'hound': 0x20048, 'brute': 0x20049, 'grazer': 0x2004A}
# English names by string id; a class's name is the coded text of its id.
NAME_STRINGS = {'hound': 47101, 'brute': 47102, 'grazer': 47103}
STRINGS = {47101: 'Marsh Hound', 47102: 'Ridge Brute', 47103: 'Field Grazer'}
# The class message of each monster class the spawn scenario's characters have (index: the class
# id's low bits): (creature, scale percent, level). Word 2 is the model value: the scale in the
# top byte, no hue shift below. The scales size them beside the six-foot player figures: a hound
# to the hip, a brute a head taller than a man, a grazer to the knee and a half.
CLASS_TABLE = {2: ('hound', 55, 6), 3: ('brute', 80, 10), 6: ('grazer', 60, 2)}


def coded_name(string_id):
    """The coded text naming a string id: its base-32,512 digits (the string's end is its
    terminator)."""
    digits = []
    while True:
        digits.append(string_id % 0x7F00)
        string_id //= 0x7F00
        if not string_id:
            break
    digits.reverse()
    return ''.join(chr(0x8000 | (256 + d)) for d in digits[:-1]) + chr(256 + digits[-1])


def class_message(index):
    """[class, word 0 .. word 4, word 5, level, name] of 0x55 for a monster class."""
    creature, scale, level = CLASS_TABLE[index]
    return [index, MODEL_IDS[creature], 0, scale << 24, 0, 0, 0, level, coded_name(NAME_STRINGS[creature])]


CLASSES = {index: class_message(index) for index in CLASS_TABLE}


def archive_name(file_id):
    """The archive pseudo-path of a file id, as a model names its textures."""
    return chr((file_id - 1) % 65280 + 0x100) + chr((file_id - 1) // 65280 + 0x100)


def cell_uv(cell):
    return ((cell % CELLS + 0.5) / CELLS, (cell // CELLS + 0.5) / CELLS)


def box(lo, hi, cell):
    """(positions, normals, uvs, indices) of an axis-aligned box, four vertices a face, wound
    outward, every vertex on the colour cell's centre."""
    positions, normals, indices = [], [], []
    for axis in range(3):
        u, v = [a for a in range(3) if a != axis]
        for side, bound in ((-1, lo), (1, hi)):
            a = len(positions)
            for cu, cv in ((0, 0), (1, 0), (1, 1), (0, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis], p[u], p[v] = float(bound[axis]), float((lo, hi)[cu][u]), float((lo, hi)[cv][v])
                positions.append(tuple(p))
                n = [0.0, 0.0, 0.0]
                n[axis] = float(side)
                normals.append(tuple(n))
            indices += [a, a + 1, a + 2, a, a + 2, a + 3] if side > 0 else [a, a + 2, a + 1, a, a + 3, a + 2]
    return positions, normals, [cell_uv(cell)] * len(positions), indices


def layout(spec):
    """(pivots, pieces [(bone, lo, hi, cell)], action points [(key, model-space point, bone)],
    height) of a creature."""
    bw, bl, bz0, bz1 = spec['body']
    lw, ll = spec['legs']
    hw, hl, hz0, hz1 = spec['head']
    legs_x, legs_y = bw - lw, bl - lw - 2
    pivots = [(0, 0, 0), (0, 0, -(bz0 + bz1) / 2), (0, bl, -(hz0 + hz1) / 2)]
    pivots += [(sx * legs_x, sy * legs_y, -ll) for sy, sx in ((1, -1), (1, 1), (-1, -1), (-1, 1))]
    pivots.append((0, -bl, -(bz0 + bz1) / 2 - 4))
    pieces = [(BODY, (-bw, -bl, -bz1), (bw, bl, -bz0), 0),
              (HEAD, (-hw, bl - 4, -hz1), (hw, bl - 4 + hl, -hz0), 0)]
    front = bl - 4 + hl
    eye_z = -(hz0 + 2 * hz1) / 3
    pieces += [(HEAD, (-hw + 2, front - 1, eye_z - 3), (-hw + 6, front + 1, eye_z + 1), 2),
               (HEAD, (hw - 6, front - 1, eye_z - 3), (hw - 2, front + 1, eye_z + 1), 2),
               (HEAD, (-hw + 3, front - 1, -hz0 - 5), (hw - 3, front + 1, -hz0 - 2), 3)]
    for bone in (LEG_FL, LEG_FR, LEG_HL, LEG_HR):
        x, y, _ = pivots[bone]
        pieces.append((bone, (x - lw, y - lw, -ll - 2), (x + lw, y + lw, 0), 1))
        pieces.append((bone, (x - lw - 1, y - lw - 1, -3), (x + lw + 1, y + lw + 1, 0), 4))
    (t0, t1) = spec['tail']
    pieces.append((TAIL, (t0[0], t0[1], -t1[2]), (t1[0], t1[1], -t0[2]), 1))
    pieces += spec['extras']
    height = max(-lo[2] for _, lo, _, _ in pieces)
    points = [(avfixtures.POINT_FOOT0, pivots[LEG_FL][:2] + (0,), LEG_FL),
              (avfixtures.POINT_FOOT1, pivots[LEG_FR][:2] + (0,), LEG_FR),
              (avfixtures.POINT_MAIN_HAND, (0, front + 2, -hz0 - 4), HEAD),
              (avfixtures.POINT_LAUNCH, (0, front + 4, eye_z), HEAD),
              (avfixtures.POINT_OVERHEAD, (0, 0, -height - 20), BODY)]
    return pivots, pieces, points, height


def geosets(pieces):
    """Packed geosets of boxes, one a bone: each piece rigid on its bone, the geoset one vertex
    group of one transform."""
    out = []
    for bone in sorted({p[0] for p in pieces}):
        positions, normals, uvs, indices = [], [], [], []
        for _, lo, hi, cell in (p for p in pieces if p[0] == bone):
            p, n, uv, i = box(lo, hi, cell)
            indices += [len(positions) + k for k in i]
            positions += p
            normals += n
            uvs += uv
        out.append(mdlpack.geoset(indices, positions, normals, [uvs], groups=[len(positions)], transforms=[1],
                                  palette=[bone]))
    return out


def turn(axis, degrees):
    """The angle codes of a turn about one axis."""
    angles = [0.0, 0.0, 0.0]
    angles['xyz'.index(axis)] = math.radians(degrees)
    return tuple(mdlpack.angle_code(a) for a in angles)


REST = {'rot': turn('x', 0), 'pos': (0.0, 0.0, 0.0)}


def swing(bones, degrees, span, phase=1):
    """Legs swinging about x in opposite phase over span."""
    start, end = span
    quarter = (end - start) // 4
    out = {}
    for n, bone in enumerate(bones):
        sign = phase if n % 2 == 0 else -phase
        out[bone] = {'rot': [(start, REST['rot']), (start + quarter, turn('x', sign * degrees)),
                             (start + 2 * quarter, REST['rot']), (start + 3 * quarter, turn('x', -sign * degrees)),
                             (end, REST['rot'])]}
    return out


def tracks(*tables):
    """One track table of several; a track is at rest through every span it has no keys in."""
    out = {}
    for table in tables:
        for bone, keys in table.items():
            for kind, k in keys.items():
                out.setdefault(bone, {}).setdefault(kind, []).extend(k)
    for keys in out.values():
        for kind, k in keys.items():
            for start, end in (avfixtures.SPANS[f] for f in FAMILIES):
                if not any(start <= t <= end for t, _ in k):
                    k += [(start, REST[kind]), (end, REST[kind])]
            k.sort(key=lambda key: key[0])
    return out


def keys():
    spans = avfixtures.SPANS
    walk = swing([LEG_FL, LEG_FR], 25, spans['walk'])
    walk.update({LEG_HR: walk[LEG_FL], LEG_HL: walk[LEG_FR]})
    run = swing([LEG_FL, LEG_FR], 40, spans['run'])
    run.update({LEG_HR: run[LEG_FL], LEG_HL: run[LEG_FR]})
    s, e = spans['walk']
    wag = {TAIL: {'rot': [(s, turn('z', -20)), ((s + e) // 2, turn('z', 20)), (e, turn('z', -20))]}}
    s, e = spans['idle']
    idle = {HEAD: {'rot': [(s, REST['rot']), (s + 50000, turn('z', 25)), (s + 100000, turn('z', -25)),
                           (e, REST['rot'])]}}
    s, e = spans['attack']
    lunge = {HEAD: {'pos': [(s, (0, 0, 0)), ((s + e) // 2, (0, 14, 6)), (e, (0, 0, 0))]}}
    s, e = spans['stand']
    breathe = {BODY: {'pos': [(s, (0, 0, 0)), ((s + e) // 2, (0, 0, -1)), (e, (0, 0, 0))]}}
    # Dead: on its side.
    s, e = spans['dead']
    dead = {ROOT: {'rot': [(s, turn('y', 90)), (e, turn('y', 90))]}}
    return tracks(walk, run, wag, idle, lunge, breathe, dead)


def skeleton(pivots, points, height):
    """The packed skeleton: bones with their tracks, the action points after the cylinder."""
    table = keys()
    points = sorted(points, key=lambda p: p[2])
    bones = []
    for b, pivot in enumerate(pivots):
        count = sum(1 for p in points if p[2] == b)
        k = table.get(b, {})
        bones.append(mdlpack.bone(pivot=pivot, flags=POPS[b] | count << 8, positions=k.get('pos', ()),
                                  rotations=k.get('rot', ())))
    sequences = sorted((avfixtures.sequence_id(avfixtures.FAMILY[f]),) + avfixtures.SPANS[f] + (0, 0)
                       for f in FAMILIES)
    cylinders = [(0, 30.0, height, 0.0)]
    skel = mdlpack.skeleton(bones=bones, sequences=sequences, cylinders=cylinders)
    relative = [(key, tuple(at[i] - pivots[bone][i] for i in range(3)), bone, 0) for key, at, bone in points]
    return with_action_points(skel, len(cylinders), relative)


PACKED_SKELETON_HEAD = 44


def with_action_points(skel, cylinder_count, points):
    """A packed skeleton with action points [(key, (x, y, z) from the bone's pivot, bone, track)]:
    flag 0x08, their count and 24-byte records between the cylinders and the bones (mdlpack's
    skeleton() writes none)."""
    at = PACKED_SKELETON_HEAD + 16 * cylinder_count
    flags = struct.unpack_from('<I', skel, 8)[0] | 0x08
    records = struct.pack('<I', len(points)) + b''.join(struct.pack('<I3f2I', p[0], *p[1], p[2], p[3])
                                                        for p in points)
    return skel[:8] + struct.pack('<I', flags) + skel[12:at] + records + skel[at:]


MATERIAL = [{'flags': 0x02, 'sort': 0, 'layers': [{'flags': 0, 'array': 0, 'op': 0, 'name': 0}]}]


def creature_model(name):
    pivots, pieces, points, height = layout(CREATURES[name])
    return mdlpack.model_file([(mdlpack.GEOMETRY, mdlpack.geometry(geosets(pieces), layered=MATERIAL)),
                               (mdlpack.TEXTURE_NAMES, mdlpack.name_list([archive_name(TEXTURE_IDS[name])])),
                               (mdlpack.SKELETON, skeleton(pivots, points, height))])


def tga(width, height, pixel):
    """A 32-bit TGA with alpha, top row first; pixel(x, y) -> (r, g, b, a) with y from the top."""
    head = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8 | 0x20)
    body = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            body += bytes((b, g, r, a))
    return head + bytes(body)


def argb(colour):
    return (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, colour >> 24


def creature_texture(name):
    colours = CREATURES[name]['colours']
    cell = TEXTURE_SIZE // CELLS

    def pixel(x, y):
        index = (y // cell) * CELLS + x // cell
        return argb(colours[index] if index < len(colours) else 0xFF808080)
    return tga(TEXTURE_SIZE, TEXTURE_SIZE, pixel)


def model_files():
    out = {}
    for name in CREATURES:
        out[MODEL_IDS[name]] = creature_model(name)
        out[TEXTURE_IDS[name]] = creature_texture(name)
    return out


# ---- the agent view's textures -------------------------------------------------------------------
BAR_TEXTURE, POINTER_TEXTURE = 95099, 104587
RING_TEXTURE, RING_DASHED_TEXTURE = 9089, 9091
RING_DASHES = 16
CLEAR = (0, 0, 0, 0)


def bar_texture():
    """256 x 128 in rows of 32: the frame at rest and emphasised (the second layer draws one over
    the bar), the filled part (white: the name colour tints it) and the empty part. The bar reads
    texels 2 to 254 across and 2 to 30 down each row."""
    def pixel(x, y):
        row, yy = y // 32, y % 32
        inside = 2 <= x < 254 and 2 <= yy < 30
        edge = inside and (x < 4 or x >= 252 or yy < 4 or yy >= 28)
        if row == 0:
            return (0x10, 0x10, 0x10, 0xFF) if edge else CLEAR
        if row == 1:
            return (0xFF, 0xF0, 0xC0, 0xFF) if edge else CLEAR
        if row == 2:
            shade = 0xFF if yy < 16 else 0xD8
            return (shade, shade, shade, 0xFF)
        return (0x30, 0x30, 0x30, 0xC0)
    return tga(256, 128, pixel)


def pointer_texture():
    """64 x 32: a down-pointing arrow, white in the right half (the first layer, tinted) and its
    dark outline in the left half (the second layer over it)."""
    def inside(x, y, grow):
        # The arrow's tip at the bottom centre of a 32 x 32 half.
        half_width = (28 - y) * 0.5 + grow
        return 2 - grow <= y <= 28 + grow and abs(x - 15.5) <= half_width

    def pixel(x, y):
        if x >= 32:
            return (0xFF, 0xFF, 0xFF, 0xFF) if inside(x - 32, y, 0) else CLEAR
        return (0x10, 0x10, 0x10, 0xFF) if inside(x, y, 2) and not inside(x, y, 0) else CLEAR
    return tga(64, 32, pixel)


def ring_texture(dashed):
    """128 x 128: a white ring near the edge of the square the overlay spans (dashed: 16 dashes),
    its edges smoothed, clear elsewhere."""
    size, outer, inner = 128, 60.0, 52.0

    def pixel(x, y):
        dx, dy = x + 0.5 - size / 2, y + 0.5 - size / 2
        r = math.hypot(dx, dy)
        cover = max(0.0, min(1.0, outer - r + 0.5, r - inner + 0.5))
        if dashed and cover:
            phase = (math.atan2(dy, dx) / (2 * math.pi) * RING_DASHES) % 1.0
            cover *= 1.0 if phase < 0.55 else 0.0
        return (0xFF, 0xFF, 0xFF, int(round(cover * 255)))
    return tga(size, size, pixel)


# ---- the model effect table ----------------------------------------------------------------------
# The effect ids the character views raise, each an additive colour layer: glow (3 and 10), the
# mouse-over highlight (5) and the hit flash (8).
EFFECTS_FILE = 206255
EFFECT_COLOURS = {3: 0xFF504018, 5: 0xFF383838, 8: 0xFF702020, 10: 0xFF203860}
ADDITIVE_OP, COLOUR_LAYER, LAYER_FLAGS = 1, 0, 0x000A


def effect_key(ids):
    """An instance's key: up to four effect ids, the largest in the lowest byte."""
    key = 0
    for shift, effect in enumerate(sorted(ids, reverse=True)):
        key |= effect << (8 * shift)
    return key


def effects_table():
    ids = sorted(EFFECT_COLOURS)
    colours = [EFFECT_COLOURS[i] for i in ids]
    effects = []
    for n in range(1, len(ids) + 1):
        for combo in itertools.combinations(ids, n):
            layers = [(ADDITIVE_OP, COLOUR_LAYER, ids.index(i), LAYER_FLAGS, 0) for i in sorted(combo, reverse=True)]
            effects.append({'key': effect_key(combo), 'flags': 0, 'layers': layers, 'entries': []})
    effects.sort(key=lambda e: e['key'])
    return mmet.table(effects=effects, colors=colours)


def agent_view_files():
    return {BAR_TEXTURE: bar_texture(), POINTER_TEXTURE: pointer_texture(),
            RING_TEXTURE: ring_texture(False), RING_DASHED_TEXTURE: ring_texture(True),
            EFFECTS_FILE: effects_table()}


# ---- sounds --------------------------------------------------------------------------------------
# The character cards' appearing chime, the click of the selection's and the creation's buttons,
# and the drop and pickup of the spawn scenario's item (its type's sounds in the item views):
# (seconds, start and end frequency in Hz, peak level of full scale).
SOUNDS = {175326: (0.18, 520.0, 780.0, 0.12), 175328: (0.05, 1400.0, 900.0, 0.10),
          91604: (0.12, 180.0, 90.0, 0.12), 91605: (0.08, 700.0, 1100.0, 0.10)}
SOUND_RATE = 22050


def tone(seconds, f0, f1, level):
    """16-bit mono samples of a glide from f0 to f1 with a short attack and an exponential fade."""
    n = int(SOUND_RATE * seconds)
    phase, out = 0.0, bytearray()
    for i in range(n):
        t = i / n
        phase += 2 * math.pi * (f0 + (f1 - f0) * t) / SOUND_RATE
        envelope = min(1.0, i / (SOUND_RATE * 0.004)) * math.exp(-4.0 * t)
        out += struct.pack('<h', int(round(32767 * level * envelope * math.sin(phase))))
    return bytes(out)


def mp3(samples):
    """lame's MP3 of 16-bit mono samples at SOUND_RATE (no info tag, so the bytes depend on the
    samples and the encoder alone)."""
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, 'in.wav'), os.path.join(folder, 'out.mp3')
        with wave.open(source, 'wb') as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(SOUND_RATE)
            w.writeframes(samples)
        try:
            subprocess.run(['lame', '--quiet', '-t', '-m', 'm', '-b', '32', source, target], check=True)
        except FileNotFoundError:
            raise RuntimeError('monsters.py: the sounds need lame (make deps installs it)')
        with open(target, 'rb') as f:
            return f.read()


def sound_files():
    return {file_id: mp3(tone(*spec)) for file_id, spec in SOUNDS.items()}


def files():
    out = model_files()
    out.update(agent_view_files())
    out.update(sound_files())
    return out


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[0], exist_ok=True)
    sounds, models = set(SOUNDS), set(MODEL_IDS.values())
    for file_id, data in sorted(files().items()):
        ext = 'mp3' if file_id in sounds else 'mdl' if file_id in models else \
            'mmet' if file_id == EFFECTS_FILE else 'tga'
        with open(os.path.join(argv[0], '%d.%s' % (file_id, ext)), 'wb') as out:
            out.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

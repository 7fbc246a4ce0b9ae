#!/usr/bin/python3
"""The pre-game scene's models and the few textures the load screen, the login screen and the
game read at start, as placeholder art made here, deterministically:

- the scene's nine packed models (the form the file server delivers): a ground of low hills with
  the anchor's action point (36543) at its centre, the focus marker, the stones of both device
  kinds, the post-processing surface, the pedestal under the focused character, a far ring of
  mountains as the backdrop and two groves of trees; boxes and grids on a one-bone skeleton, coloured from
  one 4 x 4 cell texture;
- the spawn scenario's item's model (4297: the item 201's model file 0x1000 + item), the item
  glow model (23098) and its gadget's model (GADGET_MODEL, the test peer's NPC_GADGET_MODEL): a
  pouch, a flat gold disc and a chest;
- the default cube map (296939), the shadow blob (9087), the plain
  footprint (87548) and the composite view's placeholder texture and mask (54560, 54561).

files() -> {file id: bytes}: what the content builder serves. Placeholder data and art.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import map as mapfile  # noqa: E402
import mdlpack  # noqa: E402
import monsters  # noqa: E402

# The scene's models by role (the client's pre-game scene table).
MAIN, MARKER, BASIC, CAPABLE, SURFACE, ANCHOR, BACKDROP, PART_A, PART_B = (
    301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026)
ANCHOR_KEY = 36543
SCENE_TEXTURE = 0x20060
# Cells of the scene's texture: grass, dark grass, earth, stone, light stone, bark, leaves,
# mountain, snow, marker gold, pedestal.
CELL_COLOURS = [0xFF4E7A3A, 0xFF3B5E2C, 0xFF7A5E3C, 0xFF7C7C78, 0xFFA8A49A, 0xFF5A3E26,
                0xFF2F6B34, 0xFF5C6470, 0xFFE8ECF0, 0xFFE0B840, 0xFF9A8C74, 0xFF404850]
GRASS, DARK, EARTH, STONE, LIGHT, BARK, LEAVES, MOUNTAIN, SNOW, GOLD, PEDESTAL, SLATE = range(12)

BLOB_TEXTURE, ITEM_GLOW, FOOTPRINT = 9087, 23098, 87548
# The footprint of devices that bump-map it: its normals, the print's shape in alpha.
FOOTPRINT_BUMP = 191423
COMP_PLACEHOLDER, COMP_MASK = 54560, 54561
CUBE_MAP = 296939
ITEM_MODEL, GADGET_MODEL = 0x1000 + 201, 0x20061
WORLD_FILES = (ITEM_MODEL, GADGET_MODEL, BLOB_TEXTURE, ITEM_GLOW, FOOTPRINT, FOOTPRINT_BUMP, COMP_PLACEHOLDER,
               COMP_MASK)


def cell_uv(cell):
    return ((cell % 4 + 0.5) / 4, (cell // 4 + 0.5) / 4)


def boxes(pieces):
    """(positions, normals, uvs, indices) of boxes [(lo, hi, cell)] (up is -z)."""
    positions, normals, uvs, indices = [], [], [], []
    for lo, hi, cell in pieces:
        p, n, _, i = monsters.box(lo, hi, cell)
        indices += [len(positions) + k for k in i]
        positions += p
        normals += n
        uvs += [cell_uv(cell)] * len(p)
    return positions, normals, uvs, indices


def ring_field(rings, segments, radius, height, cell_of):
    """A surface of revolution: rings of (radius, height above the ground) from the centre out,
    each vertex coloured by cell_of(ring, segment); normals point up (-z)."""
    positions, uvs, indices = [], [], []
    for r in range(rings):
        for s in range(segments):
            a = 2 * math.pi * s / segments
            rad, h = radius(r, s), height(r, s)
            positions.append((rad * math.cos(a), rad * math.sin(a), -h))
            uvs.append(cell_uv(cell_of(r, s)))
    for r in range(rings - 1):
        for s in range(segments):
            a, b = r * segments + s, r * segments + (s + 1) % segments
            c, d = a + segments, b + segments
            indices += [a, b, c, b, d, c]
    return positions, [(0.0, 0.0, -1.0)] * len(positions), uvs, indices


def model(shape, action_points=()):
    positions, normals, uvs, indices = shape
    geo = mdlpack.geoset(indices, positions, normals, [uvs], groups=[len(positions)], transforms=[1], palette=[0])
    skel = mdlpack.skeleton(bones=[mdlpack.bone(flags=len(action_points) << 8)],
                            action_points=list(action_points))
    return mdlpack.model_file([(mdlpack.GEOMETRY, mdlpack.geometry([geo], layered=monsters.MATERIAL)),
                               (mdlpack.TEXTURE_NAMES, mdlpack.name_list([monsters.archive_name(SCENE_TEXTURE)])),
                               (mdlpack.SKELETON, skel)])


def ground():
    """Gentle hills 700 units round, flat near the centre where the characters stand."""
    def height(r, s):
        rad = r * 50.0
        return max(0.0, rad - 150) * 0.06 * (1 + math.sin(s * 0.7) * math.cos(r * 0.9))
    return ring_field(14, 32, lambda r, s: r * 50.0 + (0.5 if r == 0 else 0), height,
                      lambda r, s: EARTH if r < 2 else (GRASS if (r + s // 3) % 3 else DARK))


def mountains():
    """A ring of peaks 2,000 units out, snow on the tops."""
    peak = lambda s: 350 + 250 * abs(math.sin(s * 1.3)) + 120 * math.sin(s * 0.45)  # noqa: E731
    return ring_field(3, 40, lambda r, s: (1900, 2050, 2300)[r], lambda r, s: (0, peak(s), 0)[r],
                      lambda r, s: SNOW if r == 1 and peak(s) > 520 else MOUNTAIN)


def stones(count, radius, cell, size):
    pieces = []
    for i in range(count):
        a = 2 * math.pi * (i + 0.5) / count
        x, y = radius * math.cos(a), radius * math.sin(a)
        h = size * (2.2 + (i % 3) * 0.6)
        pieces.append(((x - size / 2, y - size / 2, -h), (x + size / 2, y + size / 2, 0), cell))
        pieces.append(((x - size * 0.7, y - size * 0.7, -h - 6), (x + size * 0.7, y + size * 0.7, -h), LIGHT))
    return boxes(pieces)


def tree(x, y, height):
    return [((x - 4, y - 4, -height), (x + 4, y + 4, 0), BARK),
            ((x - 22, y - 22, -height - 30), (x + 22, y + 22, -height + 15), LEAVES),
            ((x - 14, y - 14, -height - 48), (x + 14, y + 14, -height - 28), LEAVES)]


def grove(half):
    """Trees on the half-ring 450 to 650 units out (half 0: x < 0, 1: x > 0), beyond the stones."""
    pieces = []
    for i in range(9):
        a = math.pi * (half + (i + 0.5) / 9) + math.pi / 2
        r = 450 + 200 * ((i * 7) % 5) / 4
        pieces += tree(r * math.cos(a), r * math.sin(a), 55 + 10 * ((i * 3) % 4))
    return pieces


def scene_texture():
    def pixel(x, y):
        index = (y // 16) * 4 + x // 16
        return monsters.argb(CELL_COLOURS[index] if index < len(CELL_COLOURS) else 0xFF808080)
    return monsters.tga(64, 64, pixel)


def radial(size, alpha_of, colour=(255, 255, 255)):
    """A square texture whose alpha falls with the distance d (0 centre, 1 edge) as alpha_of(d)."""
    half = size / 2

    def pixel(x, y):
        d = math.hypot(x + 0.5 - half, y + 0.5 - half) / half
        return colour + (max(0, min(255, int(alpha_of(d)))),)
    return monsters.tga(size, size, pixel)


def print_depth(x, y):
    """How deep the print (a ball and a heel) is pressed at pixel (x, y): 0 outside, 1 at a centre."""
    ball = 1 - ((x - 16) / 9) ** 2 - ((y - 12) / 9) ** 2
    heel = 1 - ((x - 16) / 7) ** 2 - ((y - 25) / 5) ** 2
    return max(ball, heel, 0)


def footprint():
    def pixel(x, y):
        return (40, 32, 24, 160 if print_depth(x, y) > 0 else 0)
    return monsters.tga(32, 32, pixel)


def footprint_bump():
    def pixel(x, y):
        # The normal of the pressed-in surface, from the depth's slope, as 0-255 per axis.
        dx = print_depth(x + 1, y) - print_depth(x - 1, y)
        dy = print_depth(x, y + 1) - print_depth(x, y - 1)
        n = (dx * 2, dy * 2, 1.0)
        length = math.sqrt(sum(c * c for c in n))
        r, g, b = (int(round(127.5 + 127.5 * c / length)) for c in n)
        return (r, g, b, 160 if print_depth(x, y) > 0 else 0)
    return monsters.tga(32, 32, pixel)


def scene_models():
    return {
        MAIN: model(ground(), [(ANCHOR_KEY, (0.0, 0.0, 0.0), 0, 0)]),
        MARKER: model(boxes([((-3, -3, -118), (3, 3, -106), GOLD)])),
        BASIC: model(stones(7, 330, STONE, 16)),
        CAPABLE: model(stones(9, 330, STONE, 18)),
        SURFACE: model(boxes([((-1, -1, -1), (1, 1, 0), SLATE)])),
        ANCHOR: model(boxes([((-36, -36, -4), (36, 36, 0), PEDESTAL)])),
        BACKDROP: model(mountains()),
        PART_A: model(boxes(grove(0))),
        PART_B: model(boxes(grove(1))),
    }


def files():
    out = scene_models()
    out[SCENE_TEXTURE] = scene_texture()
    out[CUBE_MAP] = mapfile.dds_cube_argb((0xFF8CA8C8, 0xFF8CA8C8, 0xFFB8CCE0, 0xFF4E6A3A,
                                           0xFF8CA8C8, 0xFF8CA8C8))
    out[BLOB_TEXTURE] = radial(32, lambda d: 150 * (1 - d * d), (0, 0, 0))
    out[ITEM_MODEL] = model(boxes([((-8, -6, -10), (8, 6, 0), EARTH), ((-3, -3, -14), (3, 3, -10), GOLD)]))
    out[ITEM_GLOW] = model(ring_field(2, 16, lambda r, s: (0.5, 18.0)[r], lambda r, s: 0.5, lambda r, s: GOLD))
    out[GADGET_MODEL] = model(boxes([((-20, -14, -22), (20, 14, 0), BARK), ((-21, -15, -28), (21, 15, -22), EARTH),
                                     ((-3, 14, -20), (3, 16, -12), GOLD)]))
    out[FOOTPRINT] = footprint()
    out[FOOTPRINT_BUMP] = footprint_bump()
    out[COMP_PLACEHOLDER] = monsters.tga(8, 8, lambda x, y: (128, 128, 128, 255))
    out[COMP_MASK] = monsters.tga(8, 8, lambda x, y: (255, 255, 255, 255))
    return out


if __name__ == '__main__':
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for file_id, data in files().items():
        with open(os.path.join(folder, '%d.bin' % file_id), 'wb') as f:
            f.write(data)

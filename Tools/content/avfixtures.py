#!/usr/bin/python3
"""Writes the scene runner's fixture archive: the model the test view shows, as a loadable model
stream, and the composite data fixture set (compositedata.py) whose parts show that model, in a
local archive written from the archive format's description (no engine code).

Usage: /usr/bin/python3 Tools/content/avfixtures.py OUT.dat

The model is a box of BOX_RADIUS half-width standing BOX_HEIGHT units above the ground (z grows
downward), one bone, one cylinder of the same size.

Profession PLAYER_PROFESSION is dressed in textured parts instead (player_files): boxes laid out
as a figure, each drawing the player model's skin or armour blit texture over a rectangle that its
component alone paints there, with textures (TGA) that paint those rectangles in a checker of the
part's own colours. Its lists hold two faces and two hair styles, and a sleeve item of type 16
(component 4, in place of the arms) follows with a mask that lets a dye show in stripes; player_ids
gives their composite ids. The rectangles
come from the constant tables' blit regions (Tests/Data/Const/Colors.json, written with them by
Tools/MakeConst.py). The output is deterministic.
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import mdl  # noqa: E402
import ArchiveFixtures  # noqa: E402
import compositedata  # noqa: E402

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
    skel = mdl.skeleton(cylinders=[(0, BOX_HEIGHT, BOX_RADIUS, 0.0)])
    return mdl.simple(geom, skel)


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
    skel = mdl.skeleton(cylinders=[(0, BOX_HEIGHT, BOX_RADIUS, 0.0)])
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
    a.add_file([compositedata.FILE_ID],
               [ArchiveFixtures.verbatim(0, compositedata.fixture(TEST_MODEL_ID, player))], [17])
    index = 18
    for file_id, (kind, data) in sorted(files.items()):
        stream = LOADABLE_STREAM if kind == 'model' else 0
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

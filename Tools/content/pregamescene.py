#!/usr/bin/python3
"""The pre-game scene's models (placeholder art, generated): the login screen and the character
selection stand the characters in this scene. A file the scene asks for and does not find is drawn
as the model module's placeholder box, white, at the scene's origin: over the character and in
front of the camera. So every model the scene creates is served here:

- the main model: a dark floor whose action point 36543 is the anchor the characters stand on;
- the scene parts of both device kinds: a low bronze dais under the anchor;
- the anchor model: a thin gold ring of four bars under the focused character's feet;
- the focus marker (placed at the character's head point, else 60 units up, inside the body), the
  backdrop, the post-processing surface and the two further parts: one small box each, hidden
  below the floor, until the scene has real art for them.

Units as the figures (figures.py): z runs down, the floor's top is z = 0."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import avfixtures  # noqa: E402
import figures  # noqa: E402
import mdlpack  # noqa: E402

MAIN, MARKER, BASIC, CAPABLE, SURFACE, ANCHOR, BACKDROP, PART_A, PART_B = (
    301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026)
ANCHOR_KEY = 36543
# The models' textures (4 x 4, one colour each), at ids next to the main model.
FLOOR_TEXTURE, DAIS_TEXTURE, RING_TEXTURE = 301008, 301009, 301010
FLOOR_COLOUR, DAIS_COLOUR, RING_COLOUR = 0xFF1C2230, 0xFF6A5030, 0xFFC8A040
FLOOR_HALF, DAIS_HALF, RING_HALF, RING_BAR = 600, 60, 34, 3


def _model(boxes, texture, action_points=()):
    """A static model of axis-aligned boxes [(lo, hi)], one geoset, one texture."""
    positions, normals, indices = [], [], []
    for lo, hi in boxes:
        p, n, i = figures._box(lo, hi)
        indices += [len(positions) + k for k in i]
        positions += p
        normals += n
    uvs = [((k % 4) in (1, 2) and 1.0 or 0.0, (k % 4) >= 2 and 1.0 or 0.0) for k in range(len(positions))]
    geom = mdlpack.geometry([mdlpack.geoset(indices, positions, normals, uv_sets=[uvs])],
                            layered=[{'layers': [{'flags': 0, 'name': 0}]}])
    # The bounding cylinder as the marker's (figures.py): radius, then the largest and smallest z.
    radius = max((x * x + y * y) ** 0.5 for x, y, _ in positions)
    cylinder = (0, float(radius), max(z for *_, z in positions), min(z for *_, z in positions))
    # The root bone's flags count its action points (bits 8 up).
    skel = mdlpack.skeleton(bones=(mdlpack.bone(flags=len(action_points) << 8),), cylinders=[cylinder],
                            action_points=[(key, at, 0, 0) for key, at in action_points])
    return mdlpack.model_file([(mdlpack.GEOMETRY, geom),
                               (mdlpack.TEXTURE_NAMES, mdlpack.name_list([avfixtures.archive_name(texture)])),
                               (mdlpack.SKELETON, skel)])


def _hidden():
    """A small box under the floor: a served model the camera never sees."""
    return _model([((-1, -1, 500), (1, 1, 502))], FLOOR_TEXTURE)


def files():
    """{base id: bytes} of the scene's models and their textures."""
    floor = _model([((-FLOOR_HALF, -FLOOR_HALF, 2), (FLOOR_HALF, FLOOR_HALF, 12))], FLOOR_TEXTURE,
                   [(ANCHOR_KEY, (0.0, 0.0, 0.0))])
    dais = _model([((-DAIS_HALF, -DAIS_HALF, 0), (DAIS_HALF, DAIS_HALF, 2))], DAIS_TEXTURE)
    r, b = RING_HALF, RING_BAR
    ring = _model([((-r, -r, -1), (r, -r + b, 0)), ((-r, r - b, -1), (r, r, 0)),
                   ((-r, -r + b, -1), (-r + b, r - b, 0)), ((r - b, -r + b, -1), (r, r - b, 0))], RING_TEXTURE)
    out = {MAIN: floor, BASIC: dais, CAPABLE: dais, ANCHOR: ring}
    for hidden in (MARKER, SURFACE, BACKDROP, PART_A, PART_B):
        out[hidden] = _hidden()
    for texture, colour in ((FLOOR_TEXTURE, FLOOR_COLOUR), (DAIS_TEXTURE, DAIS_COLOUR), (RING_TEXTURE, RING_COLOUR)):
        out[texture] = avfixtures.dds_argb([colour] * 16, 4)
    return out


if __name__ == '__main__':
    for base, data in sorted(files().items()):
        print('%d %d' % (base, len(data)))

#!/usr/bin/python3
"""The completion display's and the match presentation's content: the six completion models (a
turning medal disc in the delivered, packed form, one sequence of 3 s for each animation id the
display plays on that model, in ascending id order) and the panel arts both windows wear (the
tooltip panel's border and its tinted form, 32 x 32 nine-slices, and the overlay border of the
match's cape, 32 x 32). Placeholder data, made deterministically with Tools/content/mdlpack.py and
hudart.py (framed panels).

    gmcomplete.py OUT_FOLDER     writes <id>.tga of the arts and <id>.mdl of the models

files() -> {file id: bytes} is what the content builder stores.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import hudart  # noqa: E402
import mdlpack  # noqa: E402

# Model file id: the animation ids the display plays on it.
MODELS = {
    301094: (0x35e6ae29,),
    301107: (0x35e6ae29,),
    293044: (0xd08981e2, 0xeed59343, 0x36375250, 0x3000a470, 0xeffc3528),
    175190: (0x31e4da33, 0x36375250, 0x3000a470),
    229493: (0x31e4da33, 0x36375250, 0x3000a470),
    9179: (0xcb8a2e7f, 0xeed59343, 0xb23844d1, 0xeffc3528),
}
TICKS_PER_SECOND = 100000
SEQUENCE_SECONDS = 3.0
SEQUENCE_TICKS = int(SEQUENCE_SECONDS * TICKS_PER_SECOND)
DISC_SIDES = 12

TIP_ARTS = (143005, 284000)   # the tooltip panel's border, plain and tinted
OVERLAY_ART = 144524          # the panel drawn above its children (the match's cape)
ART_SIZE = 32


def angle_code(radians):
    return mdlpack.angle_code(radians)


def disc(radius):
    """A fan of DISC_SIDES triangles in the x-z plane facing the display's eye on +y."""
    positions = [(0.0, 0.0, 0.0)]
    for i in range(DISC_SIDES):
        a = 2 * math.pi * i / DISC_SIDES
        positions.append((round(radius * math.cos(a), 4), 0.0, round(radius * math.sin(a), 4)))
    indices = []
    for i in range(DISC_SIDES):
        indices += [0, 1 + i, 1 + (i + 1) % DISC_SIDES]
    return positions, indices


def model(file_id):
    """The medal disc turning once about the vertical axis in each sequence."""
    anims = sorted(MODELS[file_id])
    radius = 30.0 + (file_id % 7) * 2.0
    positions, indices = disc(radius)
    body = mdlpack.geoset(indices, positions, normals=[(0, 1, 0)] * len(positions))
    keys = []
    sequences = []
    for i, anim in enumerate(anims):
        start = i * SEQUENCE_TICKS
        for step in range(5):
            keys.append((start + step * SEQUENCE_TICKS // 4,
                         (angle_code(0.0), angle_code(0.0), angle_code(-math.pi + step * math.pi / 2))))
        sequences.append((anim, start, start + SEQUENCE_TICKS, 0, 0))
    # Each sequence ends where the next starts: one key a time.
    unique = []
    for k in keys:
        if not unique or unique[-1][0] != k[0]:
            unique.append(k)
    skel = mdlpack.skeleton(bones=[mdlpack.bone(rotations=unique)], sequences=sequences,
                            cylinders=[(0, radius, radius, -radius)])
    return mdlpack.model_file([(mdlpack.GEOMETRY, mdlpack.geometry([body])), (mdlpack.SKELETON, skel)])


def files():
    out = {art: hudart.make(art) for art in TIP_ARTS + (OVERLAY_ART,)}
    for file_id in MODELS:
        out[file_id] = model(file_id)
    return out


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[0]
    os.makedirs(folder, exist_ok=True)
    for file_id, data in sorted(files().items()):
        name = '%d.%s' % (file_id, 'mdl' if file_id in MODELS else 'tga')
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

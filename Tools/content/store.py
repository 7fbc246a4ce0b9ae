#!/usr/bin/python3
"""The in-game store's placeholder content: its art at the sizes the store draws it, the
products' pictures and item images that the store records name, its click sound and the five
animated models of its backdrop. Placeholder data, made deterministically.

    store.py OUT_FOLDER     writes <id>.tga, <id>.wav and <id>.mdl for every file below

files() -> {file id: bytes} is what the content builder stores under those ids; archive_image()
is a local archive holding them as the client stores them (models in their loadable stream).
"""
import io
import math
import os
import struct
import sys
import wave

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.path.insert(0, os.path.join(TOOLS, 'content'))
import ArtGen  # noqa: E402
import mdl  # noqa: E402

# (file id, width, height, ArtGen kind).
ART = [
    # The big buttons' image lists (64 x 64 cells) and their neighbours of the same set.
    (200541, 128, 128, ''), (200542, 128, 128, ''), (200543, 128, 128, ''), (200544, 128, 128, ''),
    (200545, 128, 128, ''), (200546, 128, 128, ''), (200547, 128, 128, ''),
    # The band behind the start page's labels.
    (200548, 256, 64, ''),
    # The page panels (frame thirds), the header's and the backdrop's panel texture.
    (200552, 128, 128, 'nine'), (200554, 128, 128, 'nine'), (200556, 256, 256, ''),
    # The product marker.
    (200559, 16, 16, ''),
    # The hover frame (thirds), the cart icon and the field status icons (32 x 32 cells).
    (296963, 32, 32, 'nine'), (366331, 128, 128, ''), (157942, 64, 64, 'cells'),
]

# The product art the store records name (the constants generator draws the records' file ids
# from these): 256 x 256 pictures and 128 x 128 item images.
PRODUCT_PICTURES = list(range(410001, 410013))
PRODUCT_ITEM_IMAGES = list(range(410101, 410105))
# A tile of a narrow product shows the picture's left 185 columns only.
NARROW_WIDTH = 185

CLICK_SOUND = 175330

# The backdrop's models in the store's order and the seconds of each one's turn.
BACKDROP_MODELS = [(193159, 8.0), (193156, 10.0), (296983, 12.0), (272066, 9.0), (200569, 11.0)]
# Model clock ticks a second.
TICKS = 100000


def click_wav(rate=22050, seconds=0.03):
    """A short decaying 2 kHz click, 16-bit mono."""
    frames = int(rate * seconds)
    samples = [int(12000 * math.exp(-i / (rate * 0.006)) * math.sin(2 * math.pi * 2000 * i / rate))
               for i in range(frames)]
    out = io.BytesIO()
    with wave.open(out, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack('<%dh' % frames, *samples))
    return out.getvalue()


def turn_x(degrees):
    half = math.radians(degrees) / 2
    return (math.sin(half), 0.0, 0.0, math.cos(half))


def backdrop_model(index, seconds):
    """A square standing in the plane the store's camera looks at (x = 0, seen from -x), both
    sides, turning once about the view axis in its looping sequence 0 (animation id 1)."""
    side = 12.0 + 4.0 * index
    corners = [(0, -side, -side), (0, side, -side), (0, -side, side), (0, side, side)]
    geom = mdl.geometry(layered=[{'layers': [{'flags': 0x10}]}],
                        geosets=[mdl.geoset([0, 1, 2, 2, 1, 3, 2, 1, 0, 3, 1, 2], corners)])
    end = int(seconds * TICKS)
    turn = [(end * k // 4, turn_x(90 * k)) for k in range(5)]
    skel = mdl.skeleton(bones=[mdl.bone(rotations=turn)], sequences=[mdl.sequence(1, 0, end)],
                        cylinders=[(0, side * 1.5, side, -side)])
    return mdl.simple(geom, skel)


def product_picture(number, size=256):
    """A framed picture with a numbered title and an emblem, both inside the columns a narrow
    tile shows."""
    canvas = ArtGen.Canvas(size, size)
    canvas.box((0, 0, size, size), 'window')
    b = ArtGen.border_width(size, size) + 2
    narrow = NARROW_WIDTH * size // 256
    side = narrow // 2
    shape = ArtGen.SHAPES[number % len(ArtGen.SHAPES)]
    colour = ArtGen.ICON_COLOURS[number % len(ArtGen.ICON_COLOURS)]
    canvas.icon(((narrow - side) // 2, size // 8, (narrow + side) // 2, size // 8 + side), shape, colour)
    canvas.text((b, size * 5 // 8, narrow - b, size * 7 // 8), 'Picture %d' % number)
    return canvas.tga()


def product_item_image(number, size=128):
    """The item image of a skill-unlock pack: a numbered framed picture with an emblem."""
    shape = ArtGen.SHAPES[(number + 7) % len(ArtGen.SHAPES)]
    return ArtGen.picture(size, size, title='Item %d' % number, face='panel_dark', emblem=shape)


def product_files():
    out = {art_id: product_picture(n) for n, art_id in enumerate(PRODUCT_PICTURES, 1)}
    out.update({art_id: product_item_image(n) for n, art_id in enumerate(PRODUCT_ITEM_IMAGES, 1)})
    return out


def files():
    out = {art_id: ArtGen.make(art_id, w, h, kind) for art_id, w, h, kind in ART}
    out.update(product_files())
    out[CLICK_SOUND] = click_wav()
    for index, (model_id, seconds) in enumerate(BACKDROP_MODELS):
        out[model_id] = backdrop_model(index, seconds)
    return out


# The archive stream the model loader reads.
MODEL_STREAM = 2


def archive_image():
    import ArchiveFixtures
    models = dict(BACKDROP_MODELS)
    a = ArchiveFixtures.Archive()
    for index, (file_id, data) in enumerate(sorted(files().items())):
        stream = MODEL_STREAM if file_id in models else 0
        a.add_file([file_id], [ArchiveFixtures.verbatim(stream, data)], [16 + index])
    offset, size, _ = a.commit(generation=1)
    a.header(offset, size)
    return bytes(a.image)


def extension(file_id):
    if file_id == CLICK_SOUND:
        return 'wav'
    if file_id in dict(BACKDROP_MODELS):
        return 'mdl'
    return 'tga'


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for file_id, data in sorted(files().items()):
        with open(os.path.join(argv[1], '%d.%s' % (file_id, extension(file_id))), 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""Test fixture art: images whose parts a golden test can tell apart (numbered cells, nine parts of
distinct colours, gradients labelled with their id). The tests' and the UI demo's goldens were
recorded with these images; the realm's placeholder art is Tools/ArtGen.py's.

  FixtureArt.py OUT_DIR ID:WxH[:nine|:cells] ...

writes OUT_DIR/<id>.tga, 32 bits with alpha, rows from the bottom:
  nine   a nine-slice: corners of a third of each side, each of the nine parts its own colour;
  cells  an image list of square cells as high as the image, each numbered from 0;
  else   a gradient labelled with the id.
The same arguments always give the same bytes.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'content'))
from palette import DIGITS  # noqa: E402

# Nine-slice parts by (row, column) from the top-left: corners, edges and centre all differ.
NINE = {
    (0, 0): (0xE0, 0x40, 0x40), (0, 1): (0x40, 0xA0, 0x40), (0, 2): (0x40, 0x40, 0xE0),
    (1, 0): (0xE0, 0xE0, 0x40), (1, 1): (0x80, 0x80, 0x80), (1, 2): (0x40, 0xE0, 0xE0),
    (2, 0): (0xE0, 0x40, 0xE0), (2, 1): (0xA0, 0x60, 0x20), (2, 2): (0xF0, 0xF0, 0xF0),
}
CELL_COLOURS = [(0xC0, 0x30, 0x30), (0x30, 0xA0, 0x30), (0x30, 0x50, 0xC0), (0xB0, 0xA0, 0x20),
                (0x90, 0x30, 0xA0), (0x20, 0xA0, 0xA0), (0xD0, 0x70, 0x20), (0x60, 0x60, 0x60)]
INK = (0xFF, 0xFF, 0xFF)


def thirds(size):
    return [size // 3, size - size // 3]


class Canvas:
    """Pixels as BGRA bytes, top row first: the images are big and Python loops are slow."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.bgra = bytearray(b'\0\0\0\xff' * (width * height))

    def fill(self, x0, y0, x1, y1, rgb):
        x0, x1 = max(x0, 0), min(x1, self.width)
        if x1 <= x0:
            return
        span = bytes((rgb[2], rgb[1], rgb[0], 0xFF)) * (x1 - x0)
        for y in range(max(y0, 0), min(y1, self.height)):
            at = (y * self.width + x0) * 4
            self.bgra[at:at + len(span)] = span

    def number(self, text, x, y, scale):
        """Digits with their top-left corner at (x, y)."""
        for i, digit in enumerate(text):
            for dy, line in enumerate(DIGITS[digit]):
                for dx, bit in enumerate(line):
                    if bit == '#':
                        px, py = x + (i * 4 + dx) * scale, y + dy * scale
                        self.fill(px, py, px + scale, py + scale, INK)

    def gradient(self, blue):
        """Red across, green down."""
        w, h = self.width, self.height
        row = bytearray(4 * w)
        row[0::4] = bytes((blue,)) * w
        row[2::4] = bytes(x * 255 // max(w - 1, 1) for x in range(w))
        row[3::4] = b'\xff' * w
        for y in range(h):
            row[1::4] = bytes((y * 255 // max(h - 1, 1),)) * w
            self.bgra[y * 4 * w:(y + 1) * 4 * w] = row

    def tga(self):
        header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, self.width, self.height, 32, 8)
        stride = 4 * self.width
        rows = [self.bgra[y * stride:(y + 1) * stride] for y in reversed(range(self.height))]
        return header + b''.join(rows)


def label_scale(width, height, chars):
    return max(1, min(height // 8, width // (4 * chars + 1)))


def make(art_id, width, height, kind):
    canvas = Canvas(width, height)
    if kind == 'nine':
        xs, ys = [0] + thirds(width) + [width], [0] + thirds(height) + [height]
        for row in range(3):
            for col in range(3):
                canvas.fill(xs[col], ys[row], xs[col + 1], ys[row + 1], NINE[(row, col)])
    elif kind == 'cells':
        side = max(height, 1)
        for index in range((width + side - 1) // side):
            canvas.fill(index * side, 0, (index + 1) * side, height, CELL_COLOURS[index % len(CELL_COLOURS)])
            text = str(index)
            scale = label_scale(side, height, len(text))
            canvas.number(text, index * side + scale, scale, scale)
    else:
        canvas.gradient((art_id * 37) & 0xFF)
        text = str(art_id)
        scale = label_scale(width, height, len(text))
        canvas.number(text, scale, scale, scale)
    return canvas.tga()


def parse(spec):
    parts = spec.split(':')
    if len(parts) not in (2, 3) or (len(parts) == 3 and parts[2] not in ('nine', 'cells')):
        raise ValueError('not ID:WxH[:nine|:cells]: %s' % spec)
    art_id = int(parts[0])
    width, height = (int(v) for v in parts[1].lower().split('x'))
    if art_id < 0 or not (0 < width <= 4096 and 0 < height <= 4096):
        raise ValueError('bad id or size: %s' % spec)
    return art_id, width, height, parts[2] if len(parts) == 3 else ''


def write_files(folder, files):
    """Writes {art id: TGA bytes} into folder as <id>.tga."""
    os.makedirs(folder, exist_ok=True)
    for art_id, data in sorted(files.items()):
        with open(os.path.join(folder, '%d.tga' % art_id), 'wb') as out:
            out.write(data)


def content_main(argv, doc, files):
    """The command line of a content script: OUT_FOLDER, into which files() is written."""
    if len(argv) != 1:
        sys.stderr.write(doc)
        return 2
    write_files(argv[0], files())
    return 0


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    try:
        specs = [parse(spec) for spec in argv[1:]]
    except ValueError as error:
        sys.stderr.write('ArtGen: %s\n' % error)
        return 2
    os.makedirs(argv[0], exist_ok=True)
    for art_id, width, height, kind in specs:
        with open(os.path.join(argv[0], '%d.tga' % art_id), 'wb') as out:
            out.write(make(art_id, width, height, kind))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""The skill bar's content: its four frame arts (64 x 64 nine-slices, locked and unlocked, along a
horizontal and a vertical edge), the key glyph atlas (128 x 128: five columns of 24-texel cells;
cells 0..8 the digits 1..9, cell 9 the digit 0, cells 10..21 the function keys 1..12, cell 24 any
other key) and the English text of a limited skill taken off the bar. Placeholder data, made
deterministically with Tools/ArtGen.py's canvas.

    skbar.py OUT_FOLDER     writes <id>.tga of the arts

STRINGS joins the English string files; files() -> {file id: bytes} is what the content builder
stores.
"""
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
import ArtGen  # noqa: E402

FRAME_ARTS = (143021, 143022, 143023, 143024)  # locked horizontal, vertical; unlocked the same
GLYPH_ATLAS = 143032
GLYPH_CELL = 24
GLYPH_INSET = 1  # texels the control leaves out round each cell

STRINGS = {
    72196: '%str1% was taken off the bar: fewer than %num1% skills of its kind may stand on it.',
}


def glyph_label(cell):
    if cell < 9:
        return str(cell + 1)
    if cell == 9:
        return '0'
    if cell < 22:
        return str(cell - 9)
    return ''


def glyph_atlas():
    """Cell c at column c mod 5, row c div 5 from the top-left, each a dark square with its label."""
    canvas = ArtGen.Canvas(128, 128)
    canvas.fill(0, 0, 128, 128, (0, 0, 0))
    for cell in range(25):
        x, y = (cell % 5) * GLYPH_CELL, (cell // 5) * GLYPH_CELL
        canvas.fill(x + GLYPH_INSET, y + GLYPH_INSET, x + GLYPH_CELL - GLYPH_INSET, y + GLYPH_CELL - GLYPH_INSET,
                    (0x30, 0x30, 0x40) if cell != 24 else (0x60, 0x60, 0x60))
        text = glyph_label(cell)
        if text:
            scale = 3 if len(text) == 1 else 2
            width = (4 * len(text) - 1) * scale
            canvas.number(text, x + (GLYPH_CELL - width) // 2, y + (GLYPH_CELL - 5 * scale) // 2, scale)
    return canvas.tga()


def files():
    out = {art: ArtGen.make(art, 64, 64, 'nine') for art in FRAME_ARTS}
    out[GLYPH_ATLAS] = glyph_atlas()
    return out


def main(argv):
    return ArtGen.content_main(argv, __doc__, files)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

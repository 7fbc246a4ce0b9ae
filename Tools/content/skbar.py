#!/usr/bin/python3
"""The skill bar's content: its four frame arts (64 x 64 nine-slices, locked and unlocked, along a
horizontal and a vertical edge), the key glyph atlas (128 x 128: five columns of 24-texel cells;
cells 0..8 the digits 1..9, cell 9 the digit 0, cells 10..21 the function keys F1..F12, cell 24 any
other key) and the English text of a limited skill taken off the bar. Placeholder data: the art is
drawn by hudart.py (framed trays, labelled key cells).

    skbar.py OUT_FOLDER     writes <id>.tga of the arts

STRINGS joins the English string files; files() -> {file id: bytes} is what the content builder
stores.
"""
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ArtGen  # noqa: E402
import hudart  # noqa: E402

FRAME_ARTS = (143021, 143022, 143023, 143024)  # locked horizontal, vertical; unlocked the same
GLYPH_ATLAS = 143032
GLYPH_CELL = 24
GLYPH_INSET = 1  # texels the control leaves out round each cell

STRINGS = {
    72196: '%str1% was taken off the bar: fewer than %num1% skills of its kind may stand on it.',
}


def glyph_label(cell):
    """The key a glyph cell shows: the digits, then F1 to F12; '' for the other key's cell."""
    return hudart.key_label(cell)


def files():
    return {art: hudart.make(art) for art in FRAME_ARTS + (GLYPH_ATLAS,)}


def main(argv):
    return ArtGen.content_main(argv, __doc__, files)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

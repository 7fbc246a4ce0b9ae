#!/usr/bin/python3
"""The skill bar's content: its four frame arts (64 x 64 nine-slices, locked and unlocked, along a
horizontal and a vertical edge), the key glyph atlas (128 x 128: five columns of 24-texel cells;
cells 0..8 the digits 1..9, cell 9 the digit 0, cells 10..21 the function keys F1..F12, cell 24 any
other key), the skill icon's arts (ICON_ARTS: its frames by skill type, the empty slot, the
overlays, the requirement indicators and the capture halo) and the English text of a limited skill
taken off the bar. Placeholder data: the bar's art is drawn by hudart.py (framed trays, labelled key
cells), the icon's here with hudart's painters, every cell of an image list numbered in its corner.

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


P = hudart.P
Art = hudart.Art

# The icon's frames art: 56 x 56 cells four to a row, cell by frame kind (normal, elite).
FRAME_CELL = 56
FRAME_KINDS = {0: 'plain', 2: 'other types', 4: 'type 8', 6: 'type 6', 8: 'type 4', 10: 'type 6, profession 10'}
FRAME_COLOURS = {0: (0xC3, 0xC1, 0xBB, 0xFF), 2: (0x4E, 0x9C, 0x49, 0xFF), 4: (0xDF, 0xB1, 0x3E, 0xFF),
                 6: (0xA8, 0xD4, 0x38, 0xFF), 8: (0xE9, 0x3D, 0xB5, 0xFF), 10: (0xBE, 0x9F, 0x49, 0xFF)}


def number(c, x, y, n, colour=P['text']):
    """The cell's number in the 3 x 5 digits, on a dark plate, at (x, y)."""
    text = str(n)
    c.fill(x, y, x + hudart.text_width(text, 1) + 2, y + 7, (0, 0, 0, 0xA0))
    c.text(text, x + 1, y + 1, 1, colour)


def cells(cell_w, cell_h, count, paint_cell):
    """An image list: paint_cell(canvas, index, x0, y0) for cells row by row from the top-left,
    each numbered at its top-left corner."""
    def paint(c):
        per_row = c.width // cell_w
        for i in range(count):
            x, y = (i % per_row) * cell_w, (i // per_row) * cell_h
            paint_cell(c, i, x, y)
            number(c, x + 1, y + 1, i)
    return paint


def skill_frame(c, i, x, y):
    """A frame with a clear centre, in the colour of its kind; the elite one thicker with a star."""
    kind = i & ~1
    colour = FRAME_COLOURS[kind]
    hudart.frame_only(c, x, y, x + FRAME_CELL, y + FRAME_CELL, colour, 4 if i & 1 else 2)
    if i & 1:
        hudart.glyph(c, 'star', x + 40, y + 2, 14, 14, P['warn'])


def empty_slot_icon(c):
    """The empty slot as an icon (its inner 56 of 64 texels show)."""
    c.fill(0, 0, 64, 64, P['panel_dark'])
    hudart.glyph(c, 'plus', 20, 20, 24, 24, hudart.with_alpha(P['text_dim'], 0x80), (0, 0, 0, 0))


def fill_frame(c, i, x, y):
    """Adrenaline fill frame i of 16: a warm wash with a band that climbs a step a frame."""
    c.fill(x, y, x + 64, y + 64, hudart.with_alpha(P['health'], 0x70))
    band = y + 62 - (i * 7) // 2
    c.fill(x, band - 3, x + 64, band, hudart.with_alpha(P['warn'], 0xC0))


def active_frame(c, i, x, y):
    """Active loop frame i of 16: a glowing rim with a bright spot running round it."""
    c.outline(x + 1, y + 1, x + 63, y + 63, hudart.with_alpha(P['good'], 0xA0), 3)
    t = (i + 0.5) / 16.0 * 4
    side, f = int(t), t - int(t)
    px, py = [(4 + 56 * f, 4), (60, 4 + 56 * f), (60 - 56 * f, 60), (4, 60 - 56 * f)][side]
    c.shape(hudart.in_disc(x + px, y + py, 4), (x, y, x + 64, y + 64), P['frame_light'])


def combo_link(colour):
    def paint_cell(c, i, x, y):
        glyph = ('up', 'down', 'left', 'right', 'diamond', 'star')[i]
        hudart.glyph(c, glyph, x + 6, y + 6, 22, 22, colour)
    return paint_cell


def weapon_type(c, i, x, y):
    """A narrow plate per weapon type, each with a glyph of its own."""
    c.fill(x + 1, y + 1, x + 20, y + 63, hudart.with_alpha(P['panel_dark'], 0xC0))
    name = ('sword', 'up', 'bolt', 'star', 'shield', 'cross', 'diamond', 'target', 'flag')[i]
    hudart.glyph(c, name, x + 2, y + 24, 17, 17, P['health'])


def ring_image(colour, width, alpha):
    def paint(c):
        for k in range(width):
            c.outline(4 + k, 4 + k, 60 - k, 60 - k, hudart.with_alpha(colour, max(alpha - k * 0x30, 0x20)))
    return paint


def overlay_art(c):
    c.fill(4, 4, 60, 60, hudart.with_alpha(P['accent'], 0x50))
    hudart.glyph(c, 'eye', 16, 16, 32, 32, P['text'])


def pending_icon(c):
    c.fill(4, 4, 60, 60, P['panel_dark'])
    hudart.glyph(c, 'hourglass', 16, 14, 32, 36, P['text_dim'])


def failed_requirements(c):
    c.fill(4, 4, 60, 60, hudart.with_alpha(P['health'], 0x60))
    hudart.glyph(c, 'no', 12, 12, 40, 40, P['health'])


def capture_halo(c):
    """The capture's halo texture: a small ring where quads 0 and 1 take their window (the top-left
    0.4 by 0.4) and a large one where quad 2 does (from 0.39 across and 0.375 down)."""
    c.shape(hudart.in_ring(25.5, 29, 22, 5), (0, 0, 52, 56), hudart.with_alpha(P['frame_light'], 0xE0))
    c.shape(hudart.in_ring(89, 88, 38, 6), (48, 46, 128, 128), hudart.with_alpha(P['accent'], 0xE0))


ICON_ARTS = {
    265556: Art(256, 256, 'cells', cells(FRAME_CELL, FRAME_CELL, 12, skill_frame), 'skill icon frames (56 x 56)'),
    265559: Art(64, 64, 'image', empty_slot_icon, 'empty skill slot icon'),
    143772: Art(256, 256, 'cells', cells(64, 64, 16, fill_frame), 'adrenaline fill frames (64 x 64)'),
    143774: Art(256, 256, 'cells', cells(64, 64, 16, active_frame), 'active loop frames (64 x 64)'),
    265557: Art(64, 64, 'image', overlay_art, 'skill icon overlay art'),
    257172: Art(64, 64, 'image', pending_icon, 'icon still downloading'),
    144753: Art(64, 64, 'image', ring_image(P['text'], 3, 0xC0), 'skill icon hover'),
    143776: Art(64, 64, 'image', ring_image(P['warn'], 4, 0xE0), 'skill ready'),
    265562: Art(64, 64, 'image', ring_image(P['accent'], 3, 0xFF), 'skill icon selected'),
    164476: Art(128, 64, 'cells', cells(32, 32, 6, combo_link(P['good'])), 'provided combo links (32 x 32)'),
    164477: Art(128, 64, 'cells', cells(32, 32, 6, combo_link(P['warn'])), 'required combo links (32 x 32)'),
    158160: Art(128, 128, 'cells', cells(21, 64, 9, weapon_type), 'required weapon types (21 x 64)'),
    158162: Art(64, 64, 'image', failed_requirements, 'requirements failed'),
    85012: Art(128, 128, 'image', capture_halo, 'skill capture halo'),
}


def make_icon_art(art_id):
    art = ICON_ARTS[art_id]
    canvas = hudart.Canvas(art.width, art.height)
    art.paint(canvas)
    return canvas.tga()


def glyph_label(cell):
    """The key a glyph cell shows: the digits, then F1 to F12; '' for the other key's cell."""
    return hudart.key_label(cell)


def files():
    out = {art: hudart.make(art) for art in FRAME_ARTS + (GLYPH_ATLAS,)}
    out.update({art: make_icon_art(art) for art in sorted(ICON_ARTS)})
    return out


def main(argv):
    return ArtGen.content_main(argv, __doc__, files)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""Placeholder interface art, readable until the real art is in the archive: framed panels,
buttons in their states, edit boxes, check boxes, scroll bars, bars and icons of distinct shapes,
labels in DejaVu where the art itself carries text. It paints no file ids. Everything is drawn
with the one palette (Tools/content/palette.py PALETTE), and the same arguments always give the
same bytes.

  ArtGen.py OUT_DIR ID:WxH[:nine|:cells] ...

writes OUT_DIR/<id>.tga (32 bits with alpha, rows from the bottom, run-length coded from 256 x 256):
  nine   a nine-slice panel: its frame inside the corners (a third of each side), a flat face;
  cells  an image list of square cells as high as the image, each a different icon;
  else   a framed picture.

The content modules (Tools/content) call the painters and art makers below:
  Canvas                       an RGBA picture with fill, box, text, icon, paste and tga
  nine, button, edit_box       nine-slices (a button in one of STATES)
  cells, icons, check_boxes, scroll_arrows, button_cells
                               image lists: cells cut row by row from the top-left
  picture, label, bar, glow    whole pictures
"""

import io
import math
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'content'))
from palette import DIGITS, PALETTE  # noqa: E402
# The command line and files of both art generators.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from FixtureArt import content_main, parse, write_files  # noqa: E402,F401

FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'
STATES = ('rest', 'hover', 'down', 'disabled')
# The face colour of a button by state.
BUTTON_FACE = {'rest': 'button', 'hover': 'button_hover', 'down': 'button_down', 'disabled': 'button_disabled'}
SHAPES = ('circle', 'square', 'diamond', 'triangle', 'cross', 'plus', 'star', 'ring', 'check',
          'arrow_up', 'arrow_down', 'arrow_left', 'arrow_right', 'minus', 'hexagon', 'bars')
# Icon colours in order, for lists of icons that should differ in colour as well as shape.
ICON_COLOURS = ('accent', 'good', 'warn', 'health', 'experience', 'frame_light', 'energy', 'text')

RLE_PIXELS = 65536

_fonts = {}


def colour(value):
    """An RGBA tuple from a palette name or an RGB(A) tuple."""
    if isinstance(value, str):
        return PALETTE[value]
    if len(value) == 3:
        return tuple(value) + (0xFF,)
    return tuple(value)


def shade(value, factor, alpha=None):
    """The colour lightened (factor > 1) or darkened (factor < 1)."""
    r, g, b, a = colour(value)
    return (min(255, int(r * factor)), min(255, int(g * factor)), min(255, int(b * factor)),
            a if alpha is None else alpha)


def font(size):
    if size not in _fonts:
        _fonts[size] = ImageFont.truetype(FONT, size)
    return _fonts[size]


def border_width(width, height):
    """A frame's width: inside the nine-slice corner (a third of the shorter side), at most 4."""
    return max(1, min(4, min(width, height) // 3 * 2 // 5))


class Canvas:
    """An RGBA picture, top row first; boxes are (x0, y0, x1, y1) with x1, y1 excluded."""

    def __init__(self, width, height, fill='clear'):
        self.width, self.height = width, height
        self.image = Image.new('RGBA', (width, height), colour(fill))
        self.draw = ImageDraw.Draw(self.image)

    def fill(self, x0, y0, x1, y1, rgb):
        if x1 > x0 and y1 > y0:
            self.draw.rectangle((x0, y0, x1 - 1, y1 - 1), fill=colour(rgb))

    def box(self, box, face='panel', frame='frame', width=None, raised=True, round_corner=True):
        """A framed box: a dark outer line, the frame, a lit and a shadowed inner edge (swapped
        when not raised), and the flat face inside."""
        x0, y0, x1, y1 = box
        b = width if width is not None else border_width(x1 - x0, y1 - y0)
        self.fill(x0, y0, x1, y1, 'frame_dark')
        if b >= 2:
            self.fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, frame)
        lit, dark = ('frame_light', 'frame_dark') if raised else ('frame_dark', 'frame_light')
        if b >= 3:
            # The bevel: lit top and left, shadowed bottom and right, one pixel inside the face.
            self.fill(x0 + b - 1, y0 + b - 1, x1 - b + 1, y1 - b + 1, dark)
            self.fill(x0 + b - 1, y0 + b - 1, x1 - b, y1 - b, lit)
        self.fill(x0 + b, y0 + b, x1 - b, y1 - b, face)
        if round_corner and b >= 2:
            for x, y in ((x0, y0), (x1 - 1, y0), (x0, y1 - 1), (x1 - 1, y1 - 1)):
                self.image.putpixel((x, y), colour('clear'))

    def text(self, box, text, ink='text', size=None, shadow=True):
        """Text centred in the box, shrunk to fit its width; with a dark shadow under it."""
        x0, y0, x1, y1 = box
        size = size or max(6, int((y1 - y0) * 0.55))
        while size > 6 and font(size).getlength(text) > (x1 - x0) - 2:
            size -= 1
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        if shadow:
            self.draw.text((cx + 1, cy + 1), text, font=font(size), fill=(0, 0, 0, 0xC0), anchor='mm')
        self.draw.text((cx, cy), text, font=font(size), fill=colour(ink), anchor='mm')

    def icon(self, box, shape, ink='accent', outline='frame_dark'):
        """A shape of SHAPES filling the box with a margin, outlined."""
        x0, y0, x1, y1 = box
        m = max(1, (x1 - x0) // 8)
        a, b, c, d = x0 + m, y0 + m, x1 - 1 - m, y1 - 1 - m
        cx, cy, w = (a + c) / 2, (b + d) / 2, max(1, (c - a) // 5)
        fill, line = colour(ink), colour(outline)
        draw = self.draw
        if shape == 'circle':
            draw.ellipse((a, b, c, d), fill=fill, outline=line)
        elif shape == 'square':
            draw.rectangle((a + m, b + m, c - m, d - m), fill=fill, outline=line)
        elif shape == 'diamond':
            draw.polygon([(cx, b), (c, cy), (cx, d), (a, cy)], fill=fill, outline=line)
        elif shape == 'triangle' or shape == 'arrow_up':
            draw.polygon([(cx, b), (c, d), (a, d)], fill=fill, outline=line)
        elif shape == 'arrow_down':
            draw.polygon([(a, b), (c, b), (cx, d)], fill=fill, outline=line)
        elif shape == 'arrow_left':
            draw.polygon([(c, b), (c, d), (a, cy)], fill=fill, outline=line)
        elif shape == 'arrow_right':
            draw.polygon([(a, b), (c, cy), (a, d)], fill=fill, outline=line)
        elif shape == 'cross':
            draw.line((a, b, c, d), fill=fill, width=w + 1)
            draw.line((a, d, c, b), fill=fill, width=w + 1)
        elif shape == 'plus':
            for bar_box in ((cx - w, b, cx + w, d), (a, cy - w, c, cy + w)):
                draw.rectangle(bar_box, fill=line)
            draw.rectangle((cx - w + 1, b + 1, cx + w - 1, d - 1), fill=fill)
            draw.rectangle((a + 1, cy - w + 1, c - 1, cy + w - 1), fill=fill)
        elif shape == 'minus':
            draw.rectangle((a, cy - w, c, cy + w), fill=fill, outline=line)
        elif shape == 'star':
            r0, r1 = (c - a) / 2, (c - a) / 5
            points = [(cx + (r0 if i % 2 == 0 else r1) * math.sin(i * math.pi / 5),
                       cy - (r0 if i % 2 == 0 else r1) * math.cos(i * math.pi / 5)) for i in range(10)]
            draw.polygon(points, fill=fill, outline=line)
        elif shape == 'ring':
            draw.ellipse((a, b, c, d), outline=fill, width=w + 1)
        elif shape == 'check':
            draw.line((a, cy, cx - w / 2, d - w, c, b + w), fill=fill, width=w + 2, joint='curve')
        elif shape == 'hexagon':
            r = (c - a) / 2
            draw.polygon([(cx + r * math.cos(i * math.pi / 3), cy + r * math.sin(i * math.pi / 3))
                          for i in range(6)], fill=fill, outline=line)
        elif shape == 'bars':
            step = max(1, (c - a + 1) // 3)
            for i in range(3):
                top = d - (d - b) * (i + 1) // 3
                draw.rectangle((a + i * step, top, a + i * step + step - 2, d), fill=fill, outline=line)
        else:
            raise ValueError('no shape %r' % shape)

    def paste(self, other, x, y):
        self.image.alpha_composite(other.image, (x, y))

    def number(self, text, x, y, scale):
        """Digits of a 3 x 5 grid of scale-sized dots, top-left at (x, y) (small key labels)."""
        for i, digit in enumerate(text):
            for dy, line in enumerate(DIGITS[digit]):
                for dx, bit in enumerate(line):
                    if bit == '#':
                        px, py = x + (i * 4 + dx) * scale, y + dy * scale
                        self.fill(px, py, px + scale, py + scale, 'text')

    def tga(self, rle=None):
        """32-bit TGA, rows from the bottom; run-length coded (rle None: for pictures of 64K pixels
        and more, whose flat areas shrink to a few bytes a row)."""
        if rle is None:
            rle = self.width * self.height >= RLE_PIXELS
        if rle:
            out = io.BytesIO()
            self.image.save(out, 'TGA', compression='tga_rle')
            return out.getvalue()
        header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, self.width, self.height, 32, 8)
        r, g, b, a = self.image.split()
        bgra = Image.merge('RGBA', (b, g, r, a)).transpose(Image.Transpose.FLIP_TOP_BOTTOM)
        return header + bgra.tobytes()


def label_scale(width, height, chars):
    """The dot size of Canvas.number for chars digits in a width x height box."""
    return max(1, min(height // 8, width // (4 * chars + 1)))


# ---- nine-slices -------------------------------------------------------------------------------

def nine(width, height, face='panel', frame='frame', raised=True, glyph=None):
    """A nine-slice: the frame lies inside the corners (a third of each side, as the interface cuts
    them) so the edges stretch along and the flat face fills the centre. glyph: an icon shape in
    the centre third (a drop list's arrow, say) drawn on the face."""
    canvas = Canvas(width, height)
    canvas.box((0, 0, width, height), face, frame, raised=raised)
    if glyph:
        third_x, third_y = width // 3, height // 3
        canvas.icon((third_x, third_y, width - third_x, height - third_y), glyph, 'text')
    return canvas.tga()


def button(width, height, state='rest', frame='frame'):
    """A button's nine-slice face in a state of STATES: the down face is sunk."""
    return nine(width, height, BUTTON_FACE[state], 'frame_dark' if state == 'disabled' else frame,
                raised=state != 'down')


def edit_box(width, height, focused=False):
    """An edit box's nine-slice: a sunk dark field, its frame lit in the accent when focused."""
    return nine(width, height, 'edit', 'accent' if focused else 'frame', raised=False)


# ---- image lists -------------------------------------------------------------------------------

def cells(width, height, cell_w, cell_h, painters):
    """An image list: painters[i](canvas, box) paints cell i; cells run row by row from the
    top-left, as many to a row as fit."""
    canvas = Canvas(width, height)
    per_row = max(1, width // cell_w)
    for i, paint in enumerate(painters):
        x, y = (i % per_row) * cell_w, (i // per_row) * cell_h
        if y + cell_h > height:
            raise ValueError('%d cells of %dx%d do not fit %dx%d' % (len(painters), cell_w, cell_h, width, height))
        paint(canvas, (x, y, x + cell_w, y + cell_h))
    return canvas.tga()


def icon_painter(shape, ink='accent', back=None):
    def paint(canvas, box):
        if back:
            canvas.box(box, back, width=1)
        canvas.icon(box, shape, ink)
    return paint


def icons(width, height, cell_w, cell_h, count, shapes=None, back=None):
    """count icons, each a different shape and colour (shapes: names of SHAPES to use instead)."""
    shapes = shapes or [SHAPES[i % len(SHAPES)] for i in range(count)]
    return cells(width, height, cell_w, cell_h,
                 [icon_painter(shapes[i], ICON_COLOURS[i % len(ICON_COLOURS)], back) for i in range(count)])


def button_cells(width, height, cell_w, cell_h, states, glyph=None, label=None):
    """A button's states as cells of one image list (states: names of STATES in cell order)."""
    def painter(state):
        def paint(canvas, box):
            canvas.box(box, BUTTON_FACE[state], 'frame_dark' if state == 'disabled' else 'frame',
                       raised=state != 'down')
            ink = 'text_dim' if state == 'disabled' else 'text'
            x0, y0, x1, y1 = box
            m = border_width(x1 - x0, y1 - y0) + 1
            inner = (x0 + m, y0 + m, x1 - m, y1 - m)
            if glyph:
                canvas.icon(inner, glyph, ink, 'button_down')
            if label:
                canvas.text(inner, label, ink)
        return paint
    return cells(width, height, cell_w, cell_h, [painter(s) for s in states])


def check_boxes(width, height, side, states):
    """Check box cells: states are (checked, pushed, enabled) in cell order."""
    def painter(checked, pushed, enabled):
        def paint(canvas, box):
            x0, y0, x1, y1 = box
            m = max(1, (x1 - x0) // 8)
            inner = (x0 + m, y0 + m, x1 - m, y1 - m)
            canvas.box(inner, 'button_down' if pushed else 'edit', 'frame' if enabled else 'frame_dark',
                       width=2, raised=False)
            if checked:
                canvas.icon(inner, 'check', 'good' if enabled else 'text_dim', 'frame_dark')
        return paint
    return cells(width, height, side, side, [painter(*s) for s in states])


def scroll_arrows(width, height, side, horizontal):
    """A scroll bar's arrow buttons: the decrease and increase arrows at rest, then pressed."""
    dec, inc = ('arrow_left', 'arrow_right') if horizontal else ('arrow_up', 'arrow_down')
    return cells(width, height, side, side,
                 [lambda c, b, g=g, s=s: (c.box(b, BUTTON_FACE[s], raised=s != 'down'), c.icon(b, g, 'text'))
                  for g, s in ((dec, 'rest'), (inc, 'rest'), (dec, 'down'), (inc, 'down'))])


# ---- whole pictures ----------------------------------------------------------------------------

def picture(width, height, title=None, face='panel', emblem=None, ink='text'):
    """A framed picture: a panel with an optional title and an emblem (an icon shape) above it."""
    canvas = Canvas(width, height)
    canvas.box((0, 0, width, height), face)
    b = border_width(width, height) + 2
    if emblem:
        side = min(width, height) // 2
        top = b if title else (height - side) // 2
        canvas.icon(((width - side) // 2, top, (width + side) // 2, top + side), emblem, 'accent')
    if title:
        top = b + min(width, height) // 2 if emblem else b
        canvas.text((b, top, width - b, height - b), title, ink)
    return canvas.tga()


def label(width, height, text, ink='text', back='clear'):
    """Text across the picture (a logo or a title), on a clear or flat back."""
    canvas = Canvas(width, height, back)
    canvas.text((0, 0, width, height), text, ink, size=max(6, int(height * 0.45)))
    return canvas.tga()


def bar(width, height, fill='accent', framed=True):
    """A bar: its fill shaded from light at the top to dark at the bottom, framed or not."""
    canvas = Canvas(width, height)
    b = 1 if framed else 0
    if framed:
        canvas.fill(0, 0, width, height, 'frame_dark')
    for y in range(b, height - b):
        t = (y - b) / max(1, height - 2 * b - 1)
        canvas.fill(b, y, width - b, y + 1, shade(fill, 1.25 - 0.5 * t))
    return canvas.tga()


def glow(width, height, tint='accent'):
    """A soft round glow, strongest at the centre (drawn over a hovered control)."""
    canvas = Canvas(width, height)
    r, g, b, _ = colour(tint)
    cx, cy = (width - 1) / 2, (height - 1) / 2
    for y in range(height):
        for x in range(width):
            d = math.hypot((x - cx) / max(cx, 1), (y - cy) / max(cy, 1))
            a = int(max(0.0, 1 - d) ** 2 * 0x90)
            if a:
                canvas.image.putpixel((x, y), (r, g, b, a))
    return canvas.tga()


def make(art_id, width, height, kind):
    """The art of the command line's kinds (art_id only names the file; nothing of it is painted)."""
    if kind == 'nine':
        return nine(width, height)
    if kind == 'cells':
        side = max(height, 1)
        return icons(width, height, side, side, max(1, width // side))
    return picture(width, height, emblem=SHAPES[art_id % len(SHAPES)] if min(width, height) >= 16 else None)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    try:
        specs = [parse(spec) for spec in argv[1:]]
    except ValueError as error:
        sys.stderr.write('ArtGen: %s\n' % error)
        return 2
    write_files(argv[0], {art_id: make(art_id, w, h, kind) for art_id, w, h, kind in specs})
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

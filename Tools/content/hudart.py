#!/usr/bin/python3
"""Placeholder interface art of the game view's HUD and of the load screen before it: bars drawn as
bars (fill strips, their frames and flashes), framed trays and slots, cursors, cell strips of icons
with distinct shapes and button states, all in the one palette (palette.py). Placeholder art, made
deterministically here; it paints no file ids.

    hudart.py OUT_FOLDER     writes <id>.tga of every art and <id>.mdl of the weapon's model

ARTS is the table {file id: Art}: the size the HUD reads, how it cuts the art ('nine' corners of a
third, 'half' corners of half a side, 'cells' an image list of cell-sized images row by row from the
top-left, 'fill' a bar's fill strip, 'image' the whole texture) and the painter. files() -> {file id:
bytes} (32-bit TGA; the spawn scenario's weapon as a model whose interface image the weapon bar
shows) is what the content builder serves.
"""
import io
import math
import os
import struct
import sys
from collections import namedtuple

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from palette import DIGITS, PALETTE  # noqa: E402

P = PALETTE
RLE_PIXELS = 65536


def shade(colour, k, alpha=None):
    """colour scaled by k (above 1 lighter), alpha kept unless given."""
    r, g, b, a = colour
    return (min(255, int(r * k)), min(255, int(g * k)), min(255, int(b * k)), a if alpha is None else alpha)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def with_alpha(colour, alpha):
    return colour[:3] + (alpha,)


# ---- the canvas -----------------------------------------------------------------------------------

class Canvas:
    """RGBA pixels, top row first; shapes are blended over with 4 x 4 samples a pixel at edges."""

    def __init__(self, width, height, colour=P['clear']):
        self.width, self.height = width, height
        self.px = bytearray(bytes(colour) * (width * height))

    def fill(self, x0, y0, x1, y1, colour):
        x0, y0, x1, y1 = max(int(x0), 0), max(int(y0), 0), min(int(x1), self.width), min(int(y1), self.height)
        if x1 <= x0:
            return
        span = bytes(colour) * (x1 - x0)
        for y in range(y0, y1):
            at = (y * self.width + x0) * 4
            self.px[at:at + len(span)] = span

    def blend(self, x, y, colour, cover=1.0):
        if not (0 <= x < self.width and 0 <= y < self.height) or cover <= 0:
            return
        at = (y * self.width + x) * 4
        sa = colour[3] / 255.0 * cover
        da = self.px[at + 3] / 255.0
        oa = sa + da * (1 - sa)
        if oa <= 0:
            return
        for i in range(3):
            self.px[at + i] = int(round((colour[i] * sa + self.px[at + i] * da * (1 - sa)) / oa))
        self.px[at + 3] = int(round(oa * 255))

    def shape(self, inside, box, colour):
        """Blends colour where inside(x, y) holds (pixel units, centres at .5) within box."""
        x0, y0, x1, y1 = box
        for y in range(max(int(math.floor(y0)), 0), min(int(math.ceil(y1)), self.height)):
            for x in range(max(int(math.floor(x0)), 0), min(int(math.ceil(x1)), self.width)):
                hits = sum(1 for sy in range(4) for sx in range(4)
                           if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4))
                if hits:
                    self.blend(x, y, colour, hits / 16.0)

    def vgradient(self, x0, y0, x1, y1, top, bottom):
        rows = max(int(y1 - y0), 1)
        for i in range(rows):
            self.fill(x0, y0 + i, x1, y0 + i + 1, mix(top, bottom, i / max(rows - 1, 1)))

    def outline(self, x0, y0, x1, y1, colour, width=1):
        self.fill(x0, y0, x1, y0 + width, colour)
        self.fill(x0, y1 - width, x1, y1, colour)
        self.fill(x0, y0, x0 + width, y1, colour)
        self.fill(x1 - width, y0, x1, y1, colour)

    def bevel(self, x0, y0, x1, y1, light, dark, width=1):
        """Lit top and left edges, shadowed bottom and right ones."""
        self.fill(x0, y0, x1, y0 + width, light)
        self.fill(x0, y0, x0 + width, y1, light)
        self.fill(x0, y1 - width, x1, y1, dark)
        self.fill(x1 - width, y0 + width, x1, y1, dark)

    def text(self, text, x, y, scale, colour):
        """Glyphs of the 3 x 5 font with their top-left at (x, y)."""
        for i, ch in enumerate(text):
            for dy, row in enumerate(FONT[ch]):
                for dx, bit in enumerate(row):
                    if bit == '#':
                        px, py = x + (i * 4 + dx) * scale, y + dy * scale
                        self.fill(px, py, px + scale, py + scale, colour)

    def tga(self):
        """32-bit true-colour TGA, rows from the bottom; pictures of RLE_PIXELS or more run-length
        coded (the reader takes both)."""
        if self.width * self.height >= RLE_PIXELS:
            from PIL import Image
            out = io.BytesIO()
            Image.frombytes('RGBA', (self.width, self.height), bytes(self.px)).save(out, 'TGA',
                                                                                    compression='tga_rle')
            return out.getvalue()
        header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, self.width, self.height, 32, 8)
        stride = 4 * self.width
        rows = []
        for y in reversed(range(self.height)):
            row = bytearray(self.px[y * stride:(y + 1) * stride])
            row[0::4], row[2::4] = row[2::4], row[0::4]   # RGBA -> BGRA
            rows.append(bytes(row))
        return header + b''.join(rows)


FONT = dict(DIGITS, **{
    'F': ['###', '#..', '##.', '#..', '#..'], '?': ['###', '..#', '.##', '...', '.#.'],
})


def text_width(text, scale):
    return (4 * len(text) - 1) * scale


# ---- shapes in a cell's unit square (0..1 across and down) -----------------------------------------

def in_poly(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def in_disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_ring(cx, cy, r, width):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_line(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1e-9

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (width / 2) ** 2
    return inside


def in_rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def star(cx, cy, r_out, r_in, points=5):
    out = []
    for i in range(points * 2):
        a = -math.pi / 2 + i * math.pi / points
        r = r_out if i % 2 == 0 else r_in
        out.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return in_poly(out)


# A glyph: [(kind, args)] in unit coordinates; painted in one colour with a dark outline pass.
GLYPHS = {
    'disc': [('disc', (0.5, 0.5, 0.34))],
    'ring': [('ring', (0.5, 0.5, 0.36, 0.12))],
    'square': [('poly', ((0.2, 0.2), (0.8, 0.2), (0.8, 0.8), (0.2, 0.8)))],
    'diamond': [('poly', ((0.5, 0.12), (0.88, 0.5), (0.5, 0.88), (0.12, 0.5)))],
    'up': [('poly', ((0.5, 0.12), (0.88, 0.55), (0.64, 0.55), (0.64, 0.88), (0.36, 0.88), (0.36, 0.55),
                     (0.12, 0.55)))],
    'down': [('poly', ((0.5, 0.88), (0.88, 0.45), (0.64, 0.45), (0.64, 0.12), (0.36, 0.12), (0.36, 0.45),
                       (0.12, 0.45)))],
    'left': [('poly', ((0.15, 0.5), (0.85, 0.15), (0.85, 0.85)))],
    'right': [('poly', ((0.85, 0.5), (0.15, 0.15), (0.15, 0.85)))],
    'star': [('star', (0.5, 0.54, 0.4, 0.17))],
    'plus': [('line', (0.5, 0.18, 0.5, 0.82, 0.2)), ('line', (0.18, 0.5, 0.82, 0.5, 0.2))],
    'cross': [('line', (0.22, 0.22, 0.78, 0.78, 0.18)), ('line', (0.78, 0.22, 0.22, 0.78, 0.18))],
    'shield': [('poly', ((0.2, 0.15), (0.8, 0.15), (0.8, 0.5), (0.5, 0.88), (0.2, 0.5)))],
    'sword': [('line', (0.25, 0.75, 0.78, 0.22, 0.13)), ('line', (0.18, 0.56, 0.44, 0.82, 0.11)),
              ('line', (0.14, 0.86, 0.26, 0.74, 0.12))],
    'flag': [('line', (0.26, 0.12, 0.26, 0.9, 0.1)), ('poly', ((0.3, 0.14), (0.84, 0.3), (0.3, 0.48)))],
    'bag': [('disc', (0.5, 0.6, 0.3)), ('poly', ((0.38, 0.16), (0.62, 0.16), (0.56, 0.34), (0.44, 0.34)))],
    'scroll': [('poly', ((0.24, 0.2), (0.76, 0.2), (0.76, 0.8), (0.24, 0.8))),
               ('disc', (0.24, 0.2, 0.1)), ('disc', (0.76, 0.8, 0.1))],
    'book': [('poly', ((0.16, 0.22), (0.5, 0.3), (0.84, 0.22), (0.84, 0.8), (0.5, 0.88), (0.16, 0.8)))],
    'gear': [('star', (0.5, 0.5, 0.42, 0.3, 8)), ('ring', (0.5, 0.5, 0.3, 0.16))],
    'map': [('poly', ((0.12, 0.24), (0.38, 0.14), (0.62, 0.24), (0.88, 0.14), (0.88, 0.76), (0.62, 0.86),
                      (0.38, 0.76), (0.12, 0.86)))],
    'person': [('disc', (0.5, 0.28, 0.15)), ('poly', ((0.22, 0.88), (0.3, 0.5), (0.7, 0.5), (0.78, 0.88)))],
    'people': [('disc', (0.34, 0.3, 0.12)), ('disc', (0.66, 0.3, 0.12)),
               ('poly', ((0.12, 0.84), (0.2, 0.5), (0.48, 0.5), (0.5, 0.84))),
               ('poly', ((0.5, 0.84), (0.52, 0.5), (0.8, 0.5), (0.88, 0.84)))],
    'house': [('poly', ((0.5, 0.12), (0.88, 0.46), (0.78, 0.46), (0.78, 0.86), (0.22, 0.86), (0.22, 0.46),
                        (0.12, 0.46)))],
    'eye': [('poly', ((0.1, 0.5), (0.3, 0.3), (0.7, 0.3), (0.9, 0.5), (0.7, 0.7), (0.3, 0.7))),
            ('disc', (0.5, 0.5, 0.12))],
    'hourglass': [('poly', ((0.24, 0.14), (0.76, 0.14), (0.5, 0.5))), ('poly', ((0.5, 0.5), (0.76, 0.86),
                                                                               (0.24, 0.86)))],
    'heart': [('disc', (0.35, 0.38, 0.18)), ('disc', (0.65, 0.38, 0.18)),
              ('poly', ((0.18, 0.46), (0.82, 0.46), (0.5, 0.86)))],
    'bolt': [('poly', ((0.58, 0.1), (0.24, 0.56), (0.48, 0.56), (0.4, 0.9), (0.76, 0.42), (0.52, 0.42)))],
    'chat': [('poly', ((0.14, 0.2), (0.86, 0.2), (0.86, 0.66), (0.46, 0.66), (0.28, 0.84), (0.3, 0.66),
                       (0.14, 0.66)))],
    'medal': [('disc', (0.5, 0.62, 0.25)), ('poly', ((0.3, 0.1), (0.44, 0.1), (0.56, 0.4), (0.42, 0.4))),
              ('poly', ((0.56, 0.1), (0.7, 0.1), (0.58, 0.4), (0.44, 0.4)))],
    'target': [('ring', (0.5, 0.5, 0.4, 0.1)), ('ring', (0.5, 0.5, 0.22, 0.1)), ('disc', (0.5, 0.5, 0.06))],
    'no': [('ring', (0.5, 0.5, 0.4, 0.12)), ('line', (0.24, 0.24, 0.76, 0.76, 0.12))],
}


def _inside(kind, args, x0, y0, w, h):
    """A unit-square primitive placed on the box (x0, y0, w, h) in pixels."""
    if kind == 'poly':
        return in_poly([(x0 + px * w, y0 + py * h) for px, py in args])
    if kind == 'disc':
        cx, cy, r = args
        return in_disc(x0 + cx * w, y0 + cy * h, r * min(w, h))
    if kind == 'ring':
        cx, cy, r, width = args
        return in_ring(x0 + cx * w, y0 + cy * h, r * min(w, h), width * min(w, h))
    if kind == 'line':
        ax, ay, bx, by, width = args
        return in_line(x0 + ax * w, y0 + ay * h, x0 + bx * w, y0 + by * h, width * min(w, h))
    if kind == 'star':
        cx, cy, ro, ri = args[:4]
        return star(x0 + cx * w, y0 + cy * h, ro * min(w, h), ri * min(w, h), *args[4:])
    raise ValueError(kind)


def glyph(canvas, name, x0, y0, w, h, colour, outline=(0, 0, 0, 0xC0)):
    """The glyph over the box with a one-pixel dark outline beneath it, so it reads on any ground."""
    tests = [_inside(kind, args, x0, y0, w, h) for kind, args in GLYPHS[name]]
    bx0, by0 = int(math.floor(x0)) - 1, int(math.floor(y0)) - 1
    bw, bh = int(math.ceil(x0 + w)) + 1 - bx0, int(math.ceil(y0 + h)) + 1 - by0
    offsets = [(sx + 0.5) / 3 for sx in range(3)]
    cover = [[sum(1 for sy in offsets for sx in offsets
                  if any(t(bx0 + x + sx, by0 + y + sy) for t in tests)) / 9.0
              for x in range(bw)] for y in range(bh)]

    def at(x, y):
        return cover[y][x] if 0 <= x < bw and 0 <= y < bh else 0.0
    for y in range(-1, bh + 1):
        for x in range(-1, bw + 1):
            ring = max(at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1), at(x, y))
            if ring and outline[3]:
                canvas.blend(bx0 + x, by0 + y, outline, ring)
            if at(x, y):
                canvas.blend(bx0 + x, by0 + y, colour, at(x, y))


# ---- painters ---------------------------------------------------------------------------------------

def framed(c, x0, y0, x1, y1, face=P['panel'], border=2):
    """A framed panel: a dark outer line, the frame, a lit inner edge, the face."""
    c.fill(x0, y0, x1, y1, face)
    c.outline(x0, y0, x1, y1, P['frame_dark'])
    c.outline(x0 + 1, y0 + 1, x1 - 1, y1 - 1, P['frame'], border)
    c.bevel(x0 + 1 + border, y0 + 1 + border, x1 - 1 - border, y1 - 1 - border, P['frame_light'], P['frame_dark'])


def frame_only(c, x0, y0, x1, y1, colour=P['frame'], border=2):
    """A frame with a clear centre (drawn over what it frames)."""
    c.outline(x0, y0, x1, y1, P['frame_dark'])
    c.outline(x0 + 1, y0 + 1, x1 - 1, y1 - 1, colour, border)
    c.bevel(x0 + 1, y0 + 1, x1 - 1, y1 - 1, shade(colour, 1.5), shade(colour, 0.6))


def tray(colour):
    """The skill bar's frame (64 x 64, corners of a third): a framed tray whose inside stays open."""
    def paint(c):
        c.fill(0, 0, 64, 64, with_alpha(P['panel_dark'], 0x90))
        frame_only(c, 0, 0, 64, 64, colour, 3)
        # Rivets in the corners say it is a frame at a glance.
        for cx, cy in ((8, 8), (56, 8), (8, 56), (56, 56)):
            c.shape(in_disc(cx, cy, 2.5), (cx - 4, cy - 4, cx + 4, cy + 4), P['frame_light'])
    return paint


def slot(c, x0, y0, x1, y1):
    """An empty inset slot."""
    c.fill(x0, y0, x1, y1, P['panel_dark'])
    c.bevel(x0, y0, x1, y1, P['frame_dark'], P['frame_light'])


def weapon_slot(c):
    slot(c, 0, 0, 64, 64)
    c.outline(2, 2, 62, 62, P['frame'])
    glyph(c, 'sword', 14, 14, 36, 36, with_alpha(P['text_dim'], 0x50), (0, 0, 0, 0))


def empty_skill_slot(c):
    slot(c, 0, 0, 64, 64)
    glyph(c, 'plus', 20, 20, 24, 24, with_alpha(P['text_dim'], 0x60), (0, 0, 0, 0))


def key_glyphs(c):
    """Cells of 24 texels, five across: 1..9, 0, F1..F12, then any other key in cell 24."""
    for cell in range(25):
        x, y = (cell % 5) * 24, (cell // 5) * 24
        label = key_label(cell)
        if cell != 24 and not label:
            continue
        c.fill(x + 2, y + 2, x + 22, y + 22, with_alpha(P['backdrop'], 0xD0))
        c.outline(x + 2, y + 2, x + 22, y + 22, P['frame'])
        text = label or '?'
        scale = 2 if len(text) < 3 else 1
        c.text(text, x + (24 - text_width(text, scale)) // 2, y + (24 - 5 * scale) // 2, scale, P['text'])


def key_label(cell):
    if cell < 9:
        return str(cell + 1)
    if cell == 9:
        return '0'
    if cell < 22:
        return 'F%d' % (cell - 9)
    return ''


def fill_strip(full, width, height, cap_start, cap_end):
    """A bar's fill: the full colour left of the leading edge, the empty track right of it, a bright
    edge between; lit at the top, shadowed at the bottom."""
    def paint(c):
        edge = min(cap_start, cap_end)
        for y in range(height):
            t = y / max(height - 1, 1)
            k = 1.35 - 0.7 * t if y else 1.6
            c.fill(0, y, edge, y + 1, shade(full, k))
            c.fill(edge, y, width, y + 1, with_alpha(shade(full, 0.28 + 0.1 * (1 - t)), 0xB0))
        c.fill(edge, 0, max(cap_start, cap_end) + (1 if cap_start == cap_end else 0), height,
               shade(full, 1.8))
    return paint


def bar_frame(colour, width=2):
    """A bar's frame (corners of half the side): the border lines, a clear centre."""
    def paint(c):
        frame_only(c, 0, 0, c.width, c.height, colour, width)
    return paint


def bar_glow(colour):
    """A bar's flash: a bright soft border fading inwards."""
    def paint(c):
        rings = max(2, c.width // 6)
        for i in range(rings):
            c.outline(i, i, c.width - i, c.height - i, with_alpha(colour, 0xE0 - i * (0xC0 // rings)))
    return paint


def value_box(c):
    """A stat bar's track (corners of a third): the bar's dark well in a thin frame."""
    c.fill(0, 0, c.width, c.height, with_alpha(P['edit'], 0xC0))
    c.outline(0, 0, c.width, c.height, P['frame_dark'])
    c.bevel(1, 1, c.width - 1, c.height - 1, P['frame_dark'], P['frame'])


def rate_arrows(c):
    """Two 10 x 16 images: arrows pointing left (falling) and right (rising)."""
    glyph(c, 'left', 1, 2, 8, 12, P['text'])
    glyph(c, 'right', 11, 2, 8, 12, P['text'])


def icon_cells(cell, names, states=1, colours=None, ground=True):
    """Cells of cell x cell texels row by row: each name in turn, in `states` states (rest, hovered,
    pressed, pressed and hovered) on a button ground."""
    def paint(c):
        per_row = c.width // cell
        for i, name in enumerate(names):
            colour = (colours or {}).get(name, P['text'])
            for state in range(states):
                index = i * states + state
                x, y = (index % per_row) * cell, (index // per_row) * cell
                face = (P['button'], P['button_hover'], P['button_down'], P['button_hover'])[state]
                if ground:
                    c.fill(x + 1, y + 1, x + cell - 1, y + cell - 1, face)
                    if state >= 2:
                        c.bevel(x + 1, y + 1, x + cell - 1, y + cell - 1, P['frame_dark'], P['frame_light'])
                    else:
                        c.bevel(x + 1, y + 1, x + cell - 1, y + cell - 1, P['frame_light'], P['frame_dark'])
                inset = max(2, cell // 6) + (1 if state >= 2 else 0)
                tint = shade(colour, 1.15) if state in (1, 3) else colour
                glyph(c, name, x + inset, y + inset, cell - 2 * inset, cell - 2 * inset, tint)
    return paint


def start_menu_bar(c):
    """Four 128 x 32 images of the menu button: rest, hovered, pressed, pressed and hovered; the
    button is 21 texels high with a three-texel rim."""
    for state in range(4):
        y = state * 32
        face = (P['button'], P['button_hover'], P['button_down'], P['button_hover'])[state]
        framed(c, 0, y + 5, 128, y + 27, face, 1)
        if state >= 2:
            c.bevel(3, y + 8, 125, y + 24, P['frame_dark'], P['frame_light'])
        for k in range(3):   # the menu's three lines
            c.fill(10, y + 10 + k * 4, 26, y + 12 + k * 4, P['text'])


def status_dots(colours):
    def paint(c):
        for i, colour in enumerate(colours):
            x, y = (i % 2) * 16, (i // 2) * 16
            c.shape(in_disc(x + 8, y + 8, 6), (x, y, x + 16, y + 16), (0, 0, 0, 0xC0))
            c.shape(in_disc(x + 8, y + 8, 5), (x, y, x + 16, y + 16), colour)
            c.shape(in_disc(x + 6.5, y + 6.5, 1.6), (x, y, x + 16, y + 16), (255, 255, 255, 0x90))
    return paint


def clear_button(c):
    """Three 16 x 16 states of the target's clear button: rest, hovered, pressed."""
    for state in range(3):
        x = state * 16
        face = (P['button'], P['button_hover'], P['button_down'])[state]
        c.fill(x + 1, 1, x + 15, 15, face)
        c.outline(x + 1, 1, x + 15, 15, P['frame'])
        glyph(c, 'cross', x + 3, 3, 10, 10, P['text'] if state else P['text_dim'])


def skill_overlays(c):
    """Five 56 x 56 overlays over a skill icon: its frame, an empty slot's frame, the elite frame and
    two marks (a corner badge each)."""
    def cell(i):
        return (i % 4) * 56, (i // 4) * 56
    x, y = cell(0)
    frame_only(c, x, y, x + 56, y + 56, P['frame'], 2)
    x, y = cell(1)
    frame_only(c, x, y, x + 56, y + 56, P['frame_dark'], 2)
    x, y = cell(2)
    frame_only(c, x, y, x + 56, y + 56, P['warn'], 3)
    x, y = cell(3)
    glyph(c, 'star', x + 36, y + 2, 18, 18, P['warn'])
    x, y = cell(4)
    glyph(c, 'disc', x + 36, y + 36, 18, 18, P['good'])


def effect_icon(name, colour, ground=P['panel']):
    """A 56 x 56 effect icon on a 64 x 64 texture: a framed tile with the glyph."""
    def paint(c):
        framed(c, 0, 0, 56, 56, ground, 1)
        glyph(c, name, 8, 8, 40, 40, colour)
    return paint


def mission_icons(c):
    """Two 56 x 56 cells: the mission's objectives open (a flag), and done (a medal)."""
    for i, (name, colour) in enumerate((('flag', P['accent']), ('medal', P['warn']))):
        framed(c, i * 56, 0, i * 56 + 56, 56, P['panel'], 1)
        glyph(c, name, i * 56 + 8, 8, 40, 40, colour)


def cursor(badge=None, badge_colour=None):
    """A 32 x 32 cursor: the arrow with its tip at the top-left, and a badge at the lower right."""
    def paint(c):
        arrow = ((1, 1), (1, 22), (6.5, 17), (10.5, 26), (14, 24.5), (10, 16), (17, 16))
        c.shape(in_poly([(x + 0.5, y + 0.5) for x, y in arrow]), (0, 0, 20, 28), (0, 0, 0, 0xFF))
        inner = ((2.5, 4), (2.5, 18.5), (7, 14.5), (11, 23.5), (12.3, 22.8), (8.5, 14.2), (13.5, 14.2))
        c.shape(in_poly([(x + 0.5, y + 0.5) for x, y in inner]), (0, 0, 20, 28), P['text'])
        if badge:
            glyph(c, badge, 17, 17, 14, 14, badge_colour)
    return paint


def resize_cursor(dx, dy):
    """A 32 x 32 resize cursor, its hotspot in the middle: a double-headed arrow along (dx, dy)."""
    def paint(c):
        n = math.hypot(dx, dy)
        ux, uy = dx / n, dy / n
        px, py = -uy, ux
        tip, head, half, shaft = 14.0, 6.5, 6.0, 1.6
        # The arrow as its shaft and two heads, outlined dark so it reads on any ground.
        for colour, grow in (((0, 0, 0, 0xFF), 1.3), (P['text'], 0.0)):
            c.shape(in_line(16 - (tip - head) * ux, 16 - (tip - head) * uy, 16 + (tip - head) * ux,
                            16 + (tip - head) * uy, 2 * shaft + 2 * grow), (0, 0, 32, 32), colour)
            for side in (1, -1):
                tx, ty = 16 + side * (tip + grow) * ux, 16 + side * (tip + grow) * uy
                bx, by = 16 + side * (tip - head - grow) * ux, 16 + side * (tip - head - grow) * uy
                w = half + grow
                c.shape(in_poly([(tx, ty), (bx + w * px, by + w * py), (bx - w * px, by - w * py)]),
                        (0, 0, 32, 32), colour)
    return paint


def hint_glow(colour):
    """A skill's glow round its slot (16 x 16, borders 8 across and 4 down): a soft coloured rim."""
    def paint(c):
        for i in range(3):
            c.outline(i, i, 16 - i, 16 - i, with_alpha(colour, 0xC0 - i * 0x40))
    return paint


def load_screen_band(c):
    """The band across the top of the load screen (1,024 x 256): the left cap in the first 768
    columns, the middle at column 768, mirrored on the right; a frame rail along its lower edge."""
    w = c.width
    c.vgradient(0, 0, w, 200, with_alpha(P['backdrop'], 0xF0), with_alpha(P['panel'], 0xD8))
    c.fill(0, 200, w, 206, P['frame_dark'])
    c.fill(0, 206, w, 214, P['frame'])
    c.fill(0, 206, w, 208, P['frame_light'])
    c.fill(0, 214, w, 218, P['frame_dark'])
    # The cap's ornament: a framed medallion at the outer end.
    c.shape(in_disc(70, 150, 56), (0, 80, 140, 220), P['frame_dark'])
    c.shape(in_disc(70, 150, 50), (0, 80, 140, 220), P['frame'])
    c.shape(in_disc(70, 150, 38), (0, 80, 140, 220), P['panel'])
    glyph(c, 'star', 42, 120, 56, 56, P['frame_light'])


def commander_modes(c):
    """Six 32 x 32 cells on 128 x 64, cell 2 x mode + chosen: the three modes (fight, guard, avoid),
    each at rest and then chosen."""
    for mode, name in enumerate(('sword', 'shield', 'no')):
        for chosen in range(2):
            index = 2 * mode + chosen
            x, y = (index % 4) * 32, (index // 4) * 32
            c.fill(x + 1, y + 1, x + 31, y + 31, P['button_down'] if chosen else P['button'])
            c.bevel(x + 1, y + 1, x + 31, y + 31, P['accent'] if chosen else P['frame_light'], P['frame_dark'])
            glyph(c, name, x + 5, y + 5, 22, 22, P['accent'] if chosen else P['text'])


def commander_target(c):
    """Four 32 x 32 cells of the call-target button: no target, a locked target, disabled, a bundle."""
    looks = ((P['button'], 'target', P['text']), (P['button_down'], 'target', P['health']),
             (P['button_disabled'], 'target', P['text_dim']), (P['button'], 'bag', P['warn']))
    for cell, (face, name, colour) in enumerate(looks):
        x = cell * 32
        c.fill(x + 1, 1, x + 31, 31, face)
        c.bevel(x + 1, 1, x + 31, 31, P['frame_light'], P['frame_dark'])
        glyph(c, name, x + 5, 5, 22, 22, colour)


def highlight_ring(c):
    c.outline(0, 0, 32, 32, with_alpha(P['frame_light'], 0xE0), 2)
    c.outline(2, 2, 30, 30, with_alpha(P['accent'], 0x80), 1)


def party_markers(c):
    """Four 32 x 32 markers beside a party member's name: leader, member, invited, hero."""
    for i, (name, colour) in enumerate((('star', P['warn']), ('person', P['text']), ('chat', P['accent']),
                                        ('shield', P['good']))):
        glyph(c, name, i * 32 + 6, 6, 20, 20, colour)


def coins(c):
    """Two 32 x 32 coins: platinum (cell 0) and gold (cell 1)."""
    for i, colour in enumerate(((0xC8, 0xD0, 0xD8, 0xFF), (0xE8, 0xB8, 0x38, 0xFF))):
        x = i * 32
        c.shape(in_disc(x + 16, 16, 13), (x, 0, x + 32, 32), shade(colour, 0.5))
        c.shape(in_disc(x + 16, 16, 11.5), (x, 0, x + 32, 32), colour)
        c.shape(in_ring(x + 16, 16, 8, 1.5), (x, 0, x + 32, 32), shade(colour, 0.7))
        c.shape(in_disc(x + 12, 11, 2.5), (x, 0, x + 32, 32), (255, 255, 255, 0xA0))


def tab_toggle(c):
    """Four 64 x 16 looks of a tab-like toggle row by row: rest, hovered, on, on and hovered."""
    for state in range(4):
        y = state * 16
        on = state >= 2
        face = (P['button'], P['button_hover'], P['button_down'], P['button_hover'])[state]
        c.fill(0, y + 1, 64, y + 16, face)
        c.outline(0, y + 1, 64, y + 16, P['accent'] if on else P['frame'])
        c.fill(1, y + 2, 63, y + 3, P['frame_light'] if not on else P['accent'])
        glyph(c, 'diamond' if on else 'ring', 26, y + 3, 11, 11, P['accent'] if on else P['text_dim'])


def panel_thirds(face=P['panel'], line=P['frame']):
    """A 32 x 32 panel framed in thirds: the corners and edges carry the frame, the centre the face."""
    def paint(c):
        framed(c, 0, 0, c.width, c.height, face, 1)
        c.outline(3, 3, c.width - 3, c.height - 3, with_alpha(line, 0x80))
    return paint


Art = namedtuple('Art', 'width height cut paint what')

STAT_FILLS = {
    205426: ((0xB0, 0x50, 0x28, 0xFF), 'health degenerating'), 205427: ((0x9A, 0x48, 0xC8, 0xFF), 'health hexed'),
    205428: (P['text_dim'], 'nothing'), 205429: (P['energy'], 'energy'), 205430: (P['experience'], 'experience'),
    205431: (P['health'], 'health'), 205432: (P['good'], 'overcast'), 205433: ((0xE0, 0x70, 0x90, 0xFF), 'limit'),
    205434: (P['button_disabled'], 'not a character'), 205436: (P['accent'], 'plain'),
}

ARTS = {
    # The load screen (its pictures and text band are uiart.py's): the top band, the progress bar's
    # fills and frame.
    205455: Art(1024, 256, 'image', load_screen_band, 'load screen top band'),
    205419: Art(256, 16, 'fill', fill_strip(P['health'], 256, 16, 180, 186), 'action bar: interrupted'),
    205420: Art(256, 16, 'fill', fill_strip(P['accent'], 256, 16, 180, 186), 'action bar: progress'),
    205421: Art(256, 16, 'fill', fill_strip(P['good'], 256, 16, 180, 186), 'action bar: done'),
    205422: Art(256, 16, 'fill', fill_strip(P['warn'], 256, 16, 180, 186), 'action bar: running'),
    205423: Art(32, 32, 'half', bar_glow(P['frame_light']), 'action bar flash A'),
    205424: Art(32, 32, 'half', bar_frame(P['frame'], 2), 'action bar frame'),
    205425: Art(32, 32, 'half', bar_glow(P['health']), 'action bar flash B'),
    # The stat bars (health, energy, experience, the target's): fills by skin, the team fill tinted
    # by the team colour, the tracks, the overlays, the rate arrows.
    205435: Art(16, 16, 'fill', fill_strip((0xE8, 0xE8, 0xE8, 0xFF), 16, 16, 5, 4), 'team health'),
    205437: Art(32, 32, 'nine', value_box, 'stat bar track, wide'),
    205438: Art(16, 16, 'nine', value_box, 'stat bar track'),
    205439: Art(16, 16, 'nine', bar_glow(P['warn']), 'stat bar overlay 1'),
    205440: Art(16, 16, 'nine', bar_glow(P['accent']), 'stat bar overlay 2'),
    205441: Art(16, 16, 'nine', bar_glow(P['frame_light']), 'stat bar overlays 1 and 2'),
    31522: Art(32, 16, 'cells', rate_arrows, 'rate arrows (10 x 16)'),
    198581: Art(16, 16, 'fill', fill_strip(P['accent'], 16, 16, 6, 5), 'fill bar'),
    198582: Art(16, 16, 'fill', fill_strip(P['warn'], 16, 16, 6, 5), 'fill bar marker'),
    198583: Art(16, 16, 'nine', bar_frame(P['frame'], 1), 'fill bar frame'),
    # The skill bar's trays (locked, unlocked), slots and key glyphs; the weapon bar's slot.
    143021: Art(64, 64, 'nine', tray(P['frame']), 'skill bar, locked, horizontal'),
    143022: Art(64, 64, 'nine', tray(P['frame']), 'skill bar, locked, vertical'),
    143023: Art(64, 64, 'nine', tray(P['accent']), 'skill bar, unlocked, horizontal'),
    143024: Art(64, 64, 'nine', tray(P['accent']), 'skill bar, unlocked, vertical'),
    143032: Art(128, 128, 'cells', key_glyphs, 'key glyphs (24 x 24)'),
    145014: Art(64, 64, 'image', weapon_slot, 'weapon slot'),
    122685: Art(64, 64, 'image', empty_skill_slot, 'empty skill slot'),
    104946: Art(256, 128, 'cells', skill_overlays, 'skill icon overlays (56 x 56)'),
    155927: Art(16, 16, 'nine', hint_glow(P['accent']), 'skill monitor glow'),
    155929: Art(16, 16, 'nine', hint_glow(P['good']), 'skill monitor glow'),
    155931: Art(16, 16, 'nine', hint_glow(P['warn']), 'skill monitor glow'),
    156983: Art(160, 16, 'cells', icon_cells(16, ('bolt', 'hourglass', 'heart', 'diamond', 'up', 'down', 'eye',
                                                   'star', 'disc', 'ring'), ground=False,
                                             colours={'bolt': P['energy'], 'heart': P['health'],
                                                      'hourglass': P['warn']}),
                'skill stats (16 x 16)'),
    # The effect bar's own icons.
    293028: Art(128, 64, 'cells', mission_icons, 'mission effects (56 x 56)'),
    193167: Art(64, 64, 'image', effect_icon('scroll', P['accent']), 'list value effect'),
    32745: Art(64, 64, 'image', effect_icon('up', P['good']), 'morale boost'),
    32746: Art(64, 64, 'image', effect_icon('down', P['health']), 'morale penalty'),
    # Party and target rows: status dots, the combo marks, the clear button, the party markers.
    143004: Art(32, 32, 'cells', status_dots((P['good'], P['warn'], P['health'], P['accent'])), 'status dots'),
    164481: Art(32, 32, 'cells', status_dots((P['warn'], P['health'], P['experience'])), 'combo marks'),
    293019: Art(64, 16, 'cells', clear_button, 'clear target button (16 x 16)'),
    301080: Art(128, 32, 'cells', party_markers, 'party markers (32 x 32)'),
    # The commanders (hero and pet modes, the call-target button, its highlight).
    265563: Art(128, 64, 'cells', commander_modes, 'hero modes (32 x 32)'),
    283999: Art(128, 64, 'cells', commander_modes, 'pet modes (32 x 32)'),
    265564: Art(128, 32, 'cells', commander_target, 'call target (32 x 32)'),
    152636: Art(32, 32, 'image', highlight_ring, 'commander highlight'),
    # The start menu's button and its items' icons (17 items, four states each, 24 x 24).
    151288: Art(128, 128, 'cells', start_menu_bar, 'start menu button (128 x 32)'),
    151290: Art(256, 256, 'cells', icon_cells(24, ('bag', 'book', 'map', 'people', 'gear', 'scroll', 'house',
                                                   'shield', 'star', 'chat', 'eye', 'medal', 'flag', 'heart',
                                                   'hourglass', 'target', 'person'), 4,
                                             colours={'heart': P['health'], 'medal': P['warn'],
                                                      'star': P['warn'], 'map': P['good']}),
                'start menu icons (24 x 24)'),
    # The gold split's coins and the deck builder's toggles.
    122674: Art(64, 32, 'cells', coins, 'coins (32 x 32)'),
    277152: Art(64, 64, 'cells', tab_toggle, 'deck builder toggle (64 x 16)'),
    # The mission progress rows' panel.
    143005: Art(32, 32, 'nine', panel_thirds(), 'mission progress row / tooltip panel'),
    284000: Art(32, 32, 'nine', panel_thirds(shade(P['panel'], 1.4), P['accent']), 'tooltip panel, tinted'),
    144524: Art(32, 32, 'nine', bar_frame(P['frame_light'], 2), 'overlay border (drawn over its panel)'),
    # The view's cursors: over an ally, over a foe, the plain arrow (the standard cursor, also a
    # skill's drag over a place that refuses it), a slot refused.
    9075: Art(32, 32, 'image', cursor('disc', P['good']), 'cursor over an ally'),
    9077: Art(32, 32, 'image', cursor('sword', P['health']), 'cursor over a foe'),
    8957: Art(32, 32, 'image', cursor(), 'cursor: the arrow'),
    89820: Art(32, 32, 'image', cursor('cross', P['warn']), 'cursor: slot refused'),
    # The standard cursors over a window's edges (hotspot in the middle): across, up and down, the
    # two diagonals.
    134688: Art(32, 32, 'image', resize_cursor(1, 0), 'cursor: resize across'),
    134690: Art(32, 32, 'image', resize_cursor(0, 1), 'cursor: resize up and down'),
    134692: Art(32, 32, 'image', resize_cursor(1, -1), 'cursor: resize along the rising diagonal'),
    134694: Art(32, 32, 'image', resize_cursor(1, 1), 'cursor: resize along the falling diagonal'),
}
for _art, (_colour, _what) in STAT_FILLS.items():
    ARTS[_art] = Art(16, 16, 'fill', fill_strip(_colour, 16, 16, 5, 4), 'stat bar fill: ' + _what)


# The spawn scenario's weapon (item 301, its model 0x1000 + the item): the weapon bar shows the
# model's interface image. A small blade of a model with a 64 x 64 sword icon.
WEAPON_MODEL = 0x1000 + 301
WEAPON_ICON = 64


def dds(canvas):
    """An uncompressed 32-bit DDS of the canvas, top row first."""
    head = bytearray(128)
    head[0:4] = b'DDS '
    struct.pack_into('<7I', head, 4, 124, 0x100F, canvas.height, canvas.width, canvas.width * 4, 0, 1)
    struct.pack_into('<2I4sI4I', head, 76, 32, 0x41, b'\0\0\0\0', 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    struct.pack_into('<I', head, 108, 0x1000)
    body = bytearray(canvas.px)
    body[0::4], body[2::4] = body[2::4], body[0::4]   # RGBA -> BGRA
    return bytes(head) + bytes(body)


def weapon_model():
    """The weapon's model file: a flat blade and, as its interface image, a sword on a slot."""
    import mdlpack
    icon = Canvas(WEAPON_ICON, WEAPON_ICON)
    glyph(icon, 'sword', 6, 6, 52, 52, (0xD0, 0xD4, 0xDC, 0xFF))
    blade = [(0.0, 0.0, 0.0), (4.0, 0.0, 0.0), (4.0, 0.0, 60.0), (2.0, 0.0, 66.0), (0.0, 0.0, 60.0)]
    body = mdlpack.geoset([0, 1, 2, 0, 2, 4, 4, 2, 3], blade, normals=[(0, -1, 0)] * len(blade))
    return mdlpack.model_file([(mdlpack.GEOMETRY, mdlpack.geometry([body], layered=())), (mdlpack.SKELETON, mdlpack.skeleton()),
                               (mdlpack.UI_IMAGE, mdlpack.ui_image(dds(icon)))], type_=5)


def make(art_id):
    art = ARTS[art_id]
    canvas = Canvas(art.width, art.height)
    art.paint(canvas)
    return canvas.tga()


def files():
    out = {art_id: make(art_id) for art_id in sorted(ARTS)}
    out[WEAPON_MODEL] = weapon_model()
    return out


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[0], exist_ok=True)
    for art_id, data in files().items():
        with open(os.path.join(argv[0], '%d.%s' % (art_id, 'mdl' if art_id == WEAPON_MODEL else 'tga')), 'wb') as out:
            out.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

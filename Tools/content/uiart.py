#!/usr/bin/python3
"""The placeholder interface art of the screens before the game: the control skins every screen
shares (panels, windows, buttons in their states, edit boxes, check boxes, drop lists, scroll bars,
sliders, tabs, highlights), the login screen and its dialogs, the options window, the character
selection and creation, and the load screen. Placeholder art, made deterministically by
Tools/ArtGen.py at the sizes the screens cut it; nothing of it paints a file id.

    uiart.py OUT_FOLDER     writes <id>.tga for every file below

files() -> {file id: bytes} is what the content builder (content.demo_catalog) serves; SCREENS
names the ids by the screen that shows them.
"""
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
import ArtGen  # noqa: E402
from ArtGen import Canvas  # noqa: E402


def nine(face='panel', frame='frame', raised=True):
    return lambda w, h: ArtGen.nine(w, h, face, frame, raised)


def button(state, frame='frame'):
    return lambda w, h: ArtGen.button(w, h, state, frame)


def drop_list(face, ink='text'):
    """A drop list's nine-slice: a sunk field with the arrow in the right corner column, which the
    list keeps at its texel size (its right inset leaves room for it)."""
    def paint(w, h):
        canvas = Canvas(w, h)
        canvas.box((0, 0, w, h), face, raised=False)
        third = w // 3
        side = min(third - 8, h // 3 + 4)
        x0, y0 = w - 6 - side, (h - side) // 2
        canvas.icon((x0, y0, x0 + side, y0 + side), 'arrow_down', ink)
        return canvas.tga()
    return paint


def groove(horizontal):
    """A scroll bar's track: a dark groove along the bar, the same at every point of its length."""
    def paint(w, h):
        canvas = Canvas(w, h, 'edit')
        if horizontal:
            canvas.fill(0, 0, w, 1, 'frame_dark')
            canvas.fill(0, h - 1, w, h, 'frame_dark')
        else:
            canvas.fill(0, 0, 1, h, 'frame_dark')
            canvas.fill(w - 1, 0, w, h, 'frame_dark')
        return canvas.tga()
    return paint


def knob(enabled):
    """A slider's thumb: a framed diamond on clear ground."""
    def paint(w, h):
        canvas = Canvas(w, h)
        canvas.icon((0, 0, w, h), 'diamond', 'frame_light' if enabled else 'button_disabled', 'frame_dark')
        return canvas.tga()
    return paint


def highlight(frame, alpha):
    """A list row's highlight: a coloured frame over a translucent face of the same colour."""
    def paint(w, h):
        canvas = Canvas(w, h)
        r, g, b, _ = ArtGen.colour(frame)
        canvas.box((0, 0, w, h), (r, g, b, alpha), (r, g, b, 0xFF), width=2)
        return canvas.tga()
    return paint


def title_bar(w, h):
    """A window's title bar: the frame's colour along the top, a lit line under it."""
    canvas = Canvas(w, h)
    canvas.box((0, 0, w, h), 'button_down', 'frame')
    return canvas.tga()


def close_cells(w, h):
    """The close box: at rest, under the mouse, pressed."""
    return ArtGen.button_cells(w, h, h, h, ('rest', 'hover', 'down'), glyph='cross')


def window_buttons(w, h):
    """The window buttons, at rest then pressed: close, restore, minimise."""
    return ArtGen.cells(w, h, 21, 21, [
        lambda c, b, g=g, s=s: (c.box(b, ArtGen.BUTTON_FACE[s], raised=s != 'down'),
                                c.icon((b[0] + 3, b[1] + 3, b[2] - 3, b[3] - 3), g, 'text'))
        for g in ('cross', 'square', 'minus') for s in ('rest', 'down')])


def toggle(w, h):
    """The toggle button: off, on (or under the mouse), disabled."""
    return ArtGen.cells(w, h, 32, 16, [
        lambda c, b, s=s, g=g: (c.box(b, ArtGen.BUTTON_FACE[s], raised=s != 'down'),
                                c.icon((b[0] + 10, b[1] + 2, b[2] - 10, b[3] - 2), g,
                                       'text_dim' if s == 'disabled' else 'good'))
        for s, g in (('rest', 'ring'), ('down', 'circle'), ('disabled', 'ring'))])


def checks(w, h):
    """The check box images: off, off pressed, on, on pressed, on disabled, off disabled."""
    return ArtGen.check_boxes(w, h, 21, [(0, 0, 1), (0, 1, 1), (1, 0, 1), (1, 1, 1), (1, 0, 0), (0, 0, 0)])


def expand(w, h):
    """The expand button: closed, closed under the mouse, open, open under the mouse."""
    return ArtGen.cells(w, h, 16, 16, [
        lambda c, b, g=g, s=s: (c.box(b, ArtGen.BUTTON_FACE[s], width=1), c.icon(b, g, 'text'))
        for g in ('plus', 'minus') for s in ('rest', 'hover')])


def marks(w, h):
    """The rule marks: pending, passed, unknown, failed (32 x 32 cells)."""
    return ArtGen.icons(w, h, 32, 32, 4, ['ring', 'check', 'diamond', 'cross'])


def band(w, h, tint='panel_dark', alpha=0xD8):
    """A band across the screen: darker towards its far edge, a lit line along the near one; the
    same in every column, so it stretches along."""
    canvas = Canvas(w, h)
    r, g, b, _ = ArtGen.colour(tint)
    for y in range(h):
        t = y / max(1, h - 1)
        canvas.fill(0, y, w, y + 1, (int(r * (1.2 - 0.4 * t)), int(g * (1.2 - 0.4 * t)), int(b * (1.2 - 0.4 * t)),
                                     alpha))
    canvas.fill(0, 0, w, 2, 'frame')
    canvas.fill(0, 2, w, 3, 'frame_dark')
    return canvas.tga()


def plate(w, h):
    """A label plate: framed ends (16-texel caps) around a middle that stretches."""
    canvas = Canvas(w, h)
    canvas.box((0, 0, w, h), 'panel', 'frame', width=3)
    return canvas.tga()


def picture(title=None, emblem=None, face='panel'):
    return lambda w, h: ArtGen.picture(w, h, title, face, emblem)


def card(title, emblem):
    """A tall card (the carousel shows its upper 0.877): the title and emblem in the upper part."""
    def paint(w, h):
        canvas = Canvas(w, h)
        canvas.box((0, 0, w, h), 'panel')
        side = w // 2
        canvas.icon(((w - side) // 2, h // 8, (w + side) // 2, h // 8 + side), emblem, 'accent')
        canvas.text((6, h // 8 + side + 8, w - 6, h // 8 + side + 40), title)
        return canvas.tga()
    return paint


def label(text):
    return lambda w, h: ArtGen.label(w, h, text, 'frame_light')


def icons(cell, count, shapes=None):
    return lambda w, h: ArtGen.icons(w, h, cell, cell, count, shapes)


def notice_icons(w, h):
    """The message boxes' icons: information, warning, error, waiting (64 x 64 cells)."""
    def painter(shape, ink, mark):
        def paint(canvas, box):
            canvas.icon(box, shape, ink)
            x0, y0, x1, y1 = box
            top = y0 + (y1 - y0) // 6 if shape == 'triangle' else y0
            canvas.text((x0, top, x1, y1), mark, 'text', size=(y1 - y0) // 2)
        return paint
    return ArtGen.cells(w, h, 64, 64, [painter('circle', 'accent', 'i'), painter('triangle', 'warn', '!'),
                                       painter('circle', 'health', 'x'), painter('ring', 'frame_light', '...')])


def matrix_cell(w, h):
    canvas = Canvas(w, h)
    canvas.box((0, 0, w, h), 'edit', 'frame', width=2, raised=False)
    return canvas.tga()


def bullet(w, h):
    canvas = Canvas(w, h)
    canvas.icon((2, 2, w - 2, h - 2), 'diamond', 'frame_light')
    return canvas.tga()


def link_arrow(w, h):
    """The arrow left of a text link: light on clear ground, so it reads on any backdrop."""
    canvas = Canvas(w, h)
    canvas.icon((3, 3, w - 3, h - 3), 'arrow_right', 'accent')
    return canvas.tga()


def camera_help(w, h):
    """The camera's controls: a mouse over the four movement keys."""
    canvas = Canvas(w, h)
    canvas.box((0, 0, w, h), 'panel')
    cx = w // 2
    canvas.draw.rounded_rectangle((cx - 14, 8, cx + 14, 52), radius=12, fill=ArtGen.colour('button'),
                                  outline=ArtGen.colour('frame_light'), width=2)
    canvas.fill(cx - 1, 8, cx + 1, 26, 'frame_light')
    canvas.fill(8, 26, w - 8, 28, 'frame_light')
    for i, key in enumerate('WASD'):
        x, y = (cx - 11, 62) if key == 'W' else (6 + (i - 1) * 18, 84)
        canvas.box((x, y, x + 18, y + 18), 'button', width=2)
        canvas.text((x, y, x + 18, y + 18), key, size=10)
    canvas.text((4, 106, w - 4, 124), 'Camera', size=10)
    return canvas.tga()


def card_border(w, h):
    """The selected card's running border: bright along its middle, pulsing along its length."""
    canvas = Canvas(w, h)
    r, g, b, _ = ArtGen.colour('accent')
    for y in range(h):
        across = 1 - abs((y + 0.5) / h * 2 - 1)
        for x in range(w):
            along = 0.6 + 0.4 * abs((x + 0.5) / w * 2 - 1)
            canvas.image.putpixel((x, y), (r, g, b, int(255 * across * along)))
    return canvas.tga()


def emblem(index):
    """(shape, colour) of the index-th region: no two of the first 128 alike."""
    shapes, inks = ArtGen.SHAPES, ArtGen.ICON_COLOURS
    return shapes[index % len(shapes)], inks[(index + index // len(shapes) * 3) % len(inks)]


def region_picture(index):
    """A place's card background: a horizon of the palette under a sky, an emblem of its own."""
    def paint(w, h):
        canvas = Canvas(w, h, 'backdrop')
        sky, ground = ('panel', 'frame_dark') if (index + index // 16) % 2 else ('button_down', 'panel_dark')
        canvas.fill(0, 0, w, h * 5 // 8, ArtGen.shade(sky, 1.0, 0xFF))
        canvas.fill(0, h * 5 // 8, w, h, ArtGen.shade(ground, 1.0, 0xFF))
        side = min(w, h) // 3
        canvas.icon(((w - side) // 2, h // 8, (w + side) // 2, h // 8 + side), *emblem(index))
        return canvas.tga()
    return paint


def load_picture(index):
    """A region's load screen picture (1024 x 512 holding a 1024 x 768 view): a dusk horizon, the
    hills and the emblem the region's cards show."""
    return lambda w, h: paint_load_picture(w, h, index)


def paint_load_picture(w, h, index):
    canvas = Canvas(w, h, 'backdrop')
    top, bottom = ArtGen.colour('button_down'), ArtGen.colour('backdrop')
    horizon = h * 5 // 8
    for y in range(horizon):
        t = y / horizon
        canvas.fill(0, y, w, y + 1, tuple(int(a * (1 - t) + b * t) for a, b in zip(top, bottom)))
    canvas.draw.polygon([(0, horizon), (w // 5, horizon - h // 10), (w // 2, horizon - h // 40),
                         (w * 3 // 4, horizon - h // 7), (w, horizon), (w, h), (0, h)],
                        fill=ArtGen.colour('panel_dark'))
    canvas.fill(0, horizon, w, horizon + 2, 'frame')
    side = h // 6
    canvas.icon(((w - side) // 2, h // 6, (w + side) // 2, h // 6 + side), *emblem(index))
    return canvas.tga()


# The control skins: (id, width, height, painter). Every screen shows some of them.
SKIN = [
    # Panels by their class flags: default, B (also the flat button under the mouse), C, D, thin.
    (134698, 32, 32, nine()), (134696, 32, 32, nine('button_hover')), (134697, 32, 32, nine('panel_dark')),
    (191395, 32, 32, nine('panel', 'accent')), (156340, 32, 32, nine('panel_dark', 'frame_dark')),
    (144524, 32, 32, nine('clear', 'frame_light')), (142998, 32, 32, nine('panel_dark')),
    # Windows: without a title, the body under a title (plain, resizable, tinted, by the side that
    # resizes), the title bar and the close box.
    (134710, 128, 128, nine('window')), (134711, 128, 128, nine('window')), (134712, 128, 128, nine('window')),
    (158484, 128, 128, nine('panel_dark')), (293020, 128, 128, nine('window')), (293021, 128, 128, nine('window')),
    (134731, 128, 32, title_bar), (134733, 64, 16, close_cells),
    (143005, 32, 32, nine('panel_dark')), (284000, 32, 32, nine('panel_dark', 'accent')),
    # Buttons: plain (rest, down, disabled), the default button (rest, down), compact.
    (134705, 32, 32, button('rest')), (134704, 32, 32, button('down')), (134703, 32, 32, button('disabled')),
    (134702, 32, 32, button('rest', 'frame_light')), (195338, 32, 32, button('down', 'frame_light')),
    (134709, 32, 32, button('rest')), (134708, 32, 32, button('down')), (134707, 32, 32, button('disabled')),
    (134700, 32, 32, lambda w, h: ArtGen.glow(w, h)),
    (134699, 128, 32, checks), (193142, 32, 32, expand), (157942, 64, 64, marks),
    (151338, 64, 32, toggle), (143762, 128, 32, window_buttons),
    # Edit boxes, the input method's candidate icons.
    (134716, 32, 16, lambda w, h: ArtGen.edit_box(w, h, False)),
    (134717, 32, 16, lambda w, h: ArtGen.edit_box(w, h, True)),
    (8959, 128, 128, icons(17, 24)),
    # Drop lists (closed, open, disabled) and their list.
    (134713, 128, 32, drop_list('edit')), (134715, 128, 32, drop_list('button_down')),
    (300838, 128, 32, drop_list('button_disabled', 'text_dim')), (134714, 32, 32, nine('panel_dark')),
    # Scroll bars: arrows, tracks, thumbs; sliders: track and thumb, enabled and disabled.
    (134723, 64, 16, lambda w, h: ArtGen.scroll_arrows(w, h, 16, False)),
    (134724, 64, 16, lambda w, h: ArtGen.scroll_arrows(w, h, 16, True)),
    (134725, 16, 16, groove(False)), (134726, 16, 16, groove(True)),
    (134727, 16, 16, button('rest')), (134728, 16, 16, button('rest')),
    (134729, 32, 16, nine('edit', 'frame', False)), (205451, 32, 16, nine('button_disabled', 'frame_dark', False)),
    (134730, 32, 32, knob(True)), (205452, 32, 32, knob(False)),
    # Tabs: the current one, the others, the page under them; the banner; list highlights.
    (134721, 32, 32, nine('window', 'frame_light')), (134722, 32, 32, nine('button')),
    (134720, 32, 32, nine('window')),
    (164469, 512, 32, nine('button_down', 'frame_light')),
    (122679, 16, 16, highlight('accent', 0x40)), (122681, 16, 16, highlight('warn', 0x50)),
    (122683, 16, 16, highlight('frame_light', 0x60)),
    # Shared art: a framed panel, the markup bullet, the gamepad's frame.
    (164437, 128, 128, nine()), (192402, 16, 16, bullet),
    (134682, 32, 32, nine('clear', 'accent')),
    # The message boxes' and the reconnect dialog's icons (information, warning, error, waiting),
    # the download status: its icon and its four grades.
    (144535, 256, 64, notice_icons),
    (8976, 16, 16, icons(16, 1, ['arrow_down'])), (277147, 64, 16, icons(16, 4, ['circle'] * 4)),
]

# The login screen's account creation: its banner and the pages' strips (the logos, the rating
# notice, the matrix card's cell and the message of the day's panel are login.py's).
LOGIN = [(192400, 512, 64, label('New Account')), (191398, 256, 256, band), (191400, 256, 256, band),
         (192403, 16, 16, link_arrow)]

# Character creation: the step markers and label plates, the camera's help, the download icons
# (the cards are cards.py's, the appearance pages' art appearance.py's).
CREATE = [(192410, 64, 64, icons(32, 4, ['ring', 'circle', 'check', 'cross'])), (192411, 64, 32, plate),
          (192412, 64, 128, camera_help), (192413, 128, 64, icons(32, 8))]

# The load screen: the band along its bottom and the picture of each region (1024 x 512 textures,
# the table of Client/Ui/Controls/LdFrame.cpp).
LOAD_REGION_ART = [134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522,
                   164516, 164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969,
                   283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352]
# Its progress bar: the four fills (one a skin), the frame over them and its two flashes.
LOAD = ([(205453, 8, 32, band)] + [(art, 1024, 512, load_picture(i)) for i, art in enumerate(LOAD_REGION_ART)] +
        [(art, 256, 16, lambda w, h, fill=fill: ArtGen.bar(w, h, fill, framed=False))
         for art, fill in zip((205419, 205420, 205421, 205422), ('accent', 'good', 'warn', 'health'))] +
        [(205424, 32, 32, nine('clear')), (205423, 32, 32, highlight('frame_light', 0x50)),
         (205425, 32, 32, highlight('warn', 0x50))])

SCREENS = {'skin': SKIN, 'login': LOGIN, 'create': CREATE, 'load': LOAD}


def files():
    out = {}
    for rows in SCREENS.values():
        for art_id, w, h, paint in rows:
            out.setdefault(art_id, paint(w, h))
    return out


def main(argv):
    return ArtGen.content_main(argv, __doc__, files)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

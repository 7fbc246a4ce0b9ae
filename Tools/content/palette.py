"""The one palette of the realm's placeholder interface art (RGBA). Every generator of placeholder
art draws with these names, so the screens read as one interface."""

PALETTE = {
    'backdrop': (0x14, 0x18, 0x24, 0xFF),        # behind everything: the screen's own ground
    'panel': (0x26, 0x2C, 0x3C, 0xEC),           # a window's or panel's face
    'window': (0x26, 0x2C, 0x3C, 0xFF),          # a window's face: what lies behind does not show
    'panel_dark': (0x1A, 0x1F, 0x2B, 0xF4),      # inset areas: lists, edit boxes, slots
    'frame': (0x8C, 0x7A, 0x52, 0xFF),           # the outer frame of panels and buttons
    'frame_light': (0xD8, 0xC2, 0x8A, 0xFF),     # a frame's lit edge and highlights
    'frame_dark': (0x4A, 0x3E, 0x28, 0xFF),      # a frame's shadowed edge
    'text': (0xF2, 0xEE, 0xE2, 0xFF),            # labels and glyphs
    'text_dim': (0x9A, 0x98, 0x90, 0xFF),        # disabled labels
    'button': (0x3E, 0x4A, 0x66, 0xFF),          # a button at rest
    'button_hover': (0x52, 0x62, 0x88, 0xFF),    # under the mouse
    'button_down': (0x2A, 0x32, 0x46, 0xFF),     # pressed
    'button_disabled': (0x36, 0x38, 0x3E, 0xFF),
    'edit': (0x0E, 0x10, 0x16, 0xFF),            # an edit box's field
    'accent': (0x4C, 0xA8, 0xE0, 0xFF),          # focus, selection, the energy bar
    'health': (0xC8, 0x34, 0x34, 0xFF),
    'energy': (0x34, 0x6C, 0xD8, 0xFF),
    'experience': (0xA8, 0x6C, 0xD0, 0xFF),
    'good': (0x50, 0xB0, 0x50, 0xFF),
    'warn': (0xE0, 0xB0, 0x30, 0xFF),
    'clear': (0x00, 0x00, 0x00, 0x00),
}


# The 3 x 5 digit glyphs placeholder art numbers things with, a row a string, top row first.
DIGITS = {
    '0': ['###', '#.#', '#.#', '#.#', '###'], '1': ['.#.', '##.', '.#.', '.#.', '###'],
    '2': ['###', '..#', '###', '#..', '###'], '3': ['###', '..#', '.##', '..#', '###'],
    '4': ['#.#', '#.#', '###', '..#', '..#'], '5': ['###', '#..', '###', '..#', '###'],
    '6': ['###', '#..', '###', '#.#', '###'], '7': ['###', '..#', '..#', '.#.', '.#.'],
    '8': ['###', '#.#', '###', '#.#', '###'], '9': ['###', '#.#', '###', '..#', '###'],
}

#!/usr/bin/python3
"""A model of the alert window's painting, written from the drawing rules alone, checked against a
dumped window (a 24-bit BMP). The window is the test fixture: 200 x 120, an opaque face fill,
a half-alpha red strip at the bottom, three empty buttons (released; pressed; pressed, marked and
focused) and a wrapped text box whose text runs past its bottom.

Usage: AlertModel.py DUMP.bmp. Prints the mismatches; exit status 0 when there are none."""
import struct
import sys

FACE = (0xEC, 0xE9, 0xD8)  # red, green, blue
BLACK = (0, 0, 0)
W, H = 200, 120
BUTTONS = {  # rectangle, pressed, marked, focused
    "released": ((10, 10, 60, 40), False, False, False),
    "pressed": ((70, 10, 120, 40), True, False, False),
    "marked": ((130, 10, 180, 40), True, True, True),
}
TEXT = (10, 60, 190, 80)
STRIP = (0, 100, 200, 120, (255, 0, 0), 0x80)


def blend(old, colour, alpha):
    return tuple((o * (255 - alpha) + c * alpha + 128) // 255 for o, c in zip(old, colour))


def moved(colour, delta):
    return tuple(min(255, max(0, c + delta)) for c in colour)


def read_bmp(path):
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        raise SystemExit("not a BMP")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if (width, abs(height), bits) != (W, H, 24):
        raise SystemExit("unexpected image %dx%d, %d bits" % (width, height, bits))
    stride = (width * 3 + 3) & ~3
    pixels = {}
    for row in range(H):
        y = H - 1 - row if height > 0 else row
        base = offset + row * stride
        for x in range(W):
            b, g, r = data[base + 3 * x: base + 3 * x + 3]
            pixels[x, y] = (r, g, b)
    return pixels


def expected_button(rect, pressed, marked, focused):
    """The pixels the rules fix, leaving the bands' corner squares (whose overlap is free)."""
    x0, y0, x1, y1 = rect
    out = {}
    if marked:
        for x in range(x0, x1):
            out[x, y0] = out[x, y1 - 1] = BLACK
        for y in range(y0, y1):
            out[x0, y] = out[x1 - 1, y] = BLACK
        x0, y0, x1, y1 = x0 + 1, y0 + 1, x1 - 1, y1 - 1
    tl, br = (1, 2) if not pressed else ((1, 1) if marked else (2, 2))
    light, dark = moved(FACE, 64), moved(FACE, -64)
    top = dark if pressed else light
    half = tuple(c // 2 for c in dark)
    for x in range(x0 + tl, x1 - br):
        for i in range(tl):
            out[x, y0 + i] = top
        for i in range(br):
            out[x, y1 - 1 - i] = half if br == 2 and i == 0 else dark
        for y in range(y0 + tl, y1 - br):
            out[x, y] = FACE
    for y in range(y0 + tl, y1 - br):
        for i in range(tl):
            out[x0 + i, y] = top
        for i in range(br):
            out[x1 - 1 - i, y] = half if br == 2 and i == 0 else dark
    if focused:
        fx0, fy0, fx1, fy1 = rect[0] + 4, rect[1] + 4, rect[2] - 4, rect[3] - 4
        for x in range(fx0, fx1):
            for y in (fy0, fy1 - 1):
                out[x, y] = BLACK if (x - fx0 + y - fy0) % 2 == 0 else FACE
        for y in range(fy0, fy1):
            for x in (fx0, fx1 - 1):
                out[x, y] = BLACK if (x - fx0 + y - fy0) % 2 == 0 else FACE
    return out


def inside(x, y, rect):
    return rect[0] <= x < rect[2] and rect[1] <= y < rect[3]


def main():
    pixels = read_bmp(sys.argv[1])
    faults = []
    fixed = {}
    for name, (rect, pressed, marked, focused) in BUTTONS.items():
        for key, colour in expected_button(rect, pressed, marked, focused).items():
            fixed[key] = (colour, name)
    strip = blend(FACE, STRIP[4], STRIP[5])
    dark_in_text = False
    for y in range(H):
        for x in range(W):
            got = pixels[x, y]
            if (x, y) in fixed:
                want, what = fixed[x, y]
            elif any(inside(x, y, b[0]) for b in BUTTONS.values()):
                continue  # a band corner
            elif inside(x, y, TEXT):
                dark_in_text = dark_in_text or got[2] < 0x80
                continue
            elif inside(x, y, STRIP):
                want, what = strip, "strip"
            else:
                # The face everywhere else: below the text box too, where the text is cut.
                want, what = FACE, "below the text" if TEXT[0] <= x < TEXT[2] and y >= TEXT[3] else "face"
            if got != want:
                faults.append("%s at %d,%d: %02X%02X%02X, model %02X%02X%02X" % ((what, x, y) + got + want))
    if not dark_in_text:
        faults.append("no text drawn in its box")
    for f in faults[:40]:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

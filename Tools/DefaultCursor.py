#!/usr/bin/python3
"""Writes the built-in cursor: a 32 x 32 arrow whose tip is the top-left pixel (hotspot (0, 0)),
white with a black outline on a transparent background, as a C table of ARGB words, rows from the
top, eight words a line.

    DefaultCursor.py OUT        (Engine/Frame/FrameCursorDefault.inc)
"""

import sys

SIZE = 32
# The arrow's outline in pixels, x right and y down from the tip.
ARROW = [(0, 0), (0, 17), (4, 13), (7, 20), (9, 19), (6, 12), (12, 12)]


def inside(x, y):
    """Even-odd test of the pixel centre against the outline."""
    px, py = x + 0.5, y + 0.5
    hit = False
    for i in range(len(ARROW)):
        (x0, y0), (x1, y1) = ARROW[i], ARROW[i - 1]
        if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def pixels():
    mask = [[inside(x, y) for x in range(SIZE)] for y in range(SIZE)]
    mask[0][0] = True  # the tip itself

    def filled(x, y):
        return 0 <= x < SIZE and 0 <= y < SIZE and mask[y][x]

    out = []
    for y in range(SIZE):
        for x in range(SIZE):
            if not mask[y][x]:
                out.append(0x00000000)
            elif all(filled(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                out.append(0xFFFFFFFF)
            else:
                out.append(0xFF000000)
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    words = pixels()
    lines = ["// Written by Tools/DefaultCursor.py: the built-in arrow cursor, 32 x 32 ARGB, rows from the top."]
    for i in range(0, len(words), 8):
        lines.append(" ".join("0x%08X," % w for w in words[i:i + 8]))
    with open(sys.argv[1], "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

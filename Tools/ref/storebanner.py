#!/usr/bin/python3
"""An independent transcription of the store's offer banner layout, from the banner's rules
alone: by kind a text box width a, a right margin e and a height fraction f (of the picture's
width W and height H), then the text, the title and the tab placed from them.

  x = (S - W) / 2 + W - a - e
  text  (width a, height t):  (x, f H - t)
  title (width a, height u):  (x, text's y - u - L + 10)
  tab   (width w):            ((S - W) / 2 + W - e - (w + a) / 2, title's y - 2 L)

S is the screen width and L the text line height. Kind 0 places nothing (None).

Run as a script with an output path: writes one line per case of CASES,
"kind S W H L t u w: text_x text_y title_x title_y tab_x tab_y width".
"""
import sys


def box(kind, W):
    """(a, e, f) of a kind."""
    if kind == 1:
        a = 0.375 * W
        return a, 0.95 * W - a, 0.85
    if kind in (2, 3):
        return 0.33333 * W - 0.05 * W, 0.05 * W, 0.6
    if kind == 4:
        return 0.6 * W, 0.4 * W, 0.6
    if kind == 5:
        a = 0.35 * W
        return a, 0.375 * W - a, 0.37
    if kind == 6:
        a = 0.35 * W
        return a, 0.375 * W - a, 0.47
    if kind == 10:
        a = 0.75 * W
        return a, 0.59 * W - a, 0.45
    if 13 <= kind <= 18:
        a = 0.4 * W
        return a, 0.425 * W - a, 0.47
    if kind in (7, 8, 9, 11, 12, 19, 20, 21):
        a = 0.35 * W
        return a, 0.375 * W - a, 0.5
    # above 21
    return 0.0, 0.0, 0.0


def places(kind, S, W, H, L, t, u, w):
    if kind == 0:
        return None
    a, e, f = box(kind, W)
    x = (S - W) / 2 + W - a - e
    text = (x, f * H - t)
    title = (x, text[1] - u - L + 10)
    tab = ((S - W) / 2 + W - e - (w + a) / 2, title[1] - 2 * L)
    return text, title, tab, a


# Screen widths, picture sizes, line heights and measured sizes of the tests.
CASES = [(kind, S, W, H, L, t, u, w)
         for kind in (1, 2, 4, 13, 22)
         for (S, W, H, L, t, u, w) in ((1024, 1024, 256, 16, 40, 18, 120),
                                       (1600, 1024, 256, 20, 64, 22, 150),
                                       (1280, 900, 300, 14, 0, 0, 0))]


def main(path):
    with open(path, 'w') as out:
        for case in CASES:
            text, title, tab, a = places(*case)
            out.write('%s: %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n' % (
                ' '.join('%g' % v for v in case), text[0], text[1], title[0], title[1], tab[0], tab[1], a))


if __name__ == '__main__':
    main(sys.argv[1])

#!/usr/bin/python3
"""Writes reference results of the image scaler, computed in double precision from the cubic
convolution kernel with parameter a = -sharpness, wrap-around addressing and alpha-weighted
colours.

Usage: /usr/bin/python3 Tools/ImgScaleReference.py > Tests/Data/Img/ScaleReference.txt

One case per line: source width and height, destination width and height, sharpness, then the
source pixels and the expected destination pixels as ARGB 8888 words in hexadecimal. The output is
deterministic (fixed seed).
"""

import math
import random

rng = random.Random(0x1A6E)


def kernel(t, s):
    """Weights of neighbours -1, 0, +1 and +2 at offset t."""
    return [
        s * (-t ** 3 + 2 * t ** 2 - t),
        (2 - s) * t ** 3 + (s - 3) * t ** 2 + 1,
        (s - 2) * t ** 3 + (3 - 2 * s) * t ** 2 + s * t,
        s * (t ** 3 - t ** 2),
    ]


def taps(dest, source, s):
    """First neighbour and weights per destination index along one axis."""
    out = []
    for i in range(dest):
        pos = (i + 0.5) * source / dest - 0.5
        whole = math.floor(pos)
        out.append((whole - 1, kernel(pos - whole, s)))
    return out


def is_pow2(v):
    return v > 0 and v & (v - 1) == 0


def clamp(v):
    return min(max(v, 0.0), 255.0)


def scale(src, sw, sh, dw, dh, s):
    if is_pow2(dw) and is_pow2(dh) and sw == 2 * dw and sh == 2 * dh:
        w = [-s / 8, 0.5 + s / 8, 0.5 + s / 8, -s / 8]
        ty = [(2 * i - 1, w) for i in range(dh)]
        tx = [(2 * j - 1, w) for j in range(dw)]
    else:
        ty, tx = taps(dh, sh, s), taps(dw, sw, s)
    out = []
    for y0, wy in ty:
        for x0, wx in tx:
            a = 0.0
            plain = [0.0, 0.0, 0.0]
            weighted = [0.0, 0.0, 0.0]
            for r in range(4):
                for c in range(4):
                    p = src[((y0 + r) % sh) * sw + (x0 + c) % sw]
                    w_ = wy[r] * wx[c]
                    pa = p >> 24
                    a += w_ * pa
                    for ch in range(3):
                        v = (p >> (8 * ch)) & 0xFF
                        plain[ch] += w_ * v
                        weighted[ch] += w_ * pa * v
            a = clamp(a)
            alpha = int(math.floor(a + 0.5))
            word = alpha << 24
            for ch in range(3):
                v = weighted[ch] / a if alpha not in (0, 255) else plain[ch]
                word |= int(math.floor(clamp(v) + 0.5)) << (8 * ch)
            out.append(word)
    return out


def image(w, h, alpha):
    pixels = []
    for _ in range(w * h):
        a = alpha if alpha is not None else rng.choice([0, 255, rng.randrange(256)])
        pixels.append(a << 24 | rng.randrange(1 << 24))
    return pixels


CASES = [
    # source, destination, sharpness, alpha (None: mixed)
    ((4, 4), (4, 4), 0.5, None),    # every offset 0: an exact copy
    ((2, 2), (1, 1), 0.0, 255),     # halving without sharpening: the average
    ((2, 2), (1, 1), 0.5, None),    # halving with wrapped neighbours
    ((16, 8), (8, 4), 0.75, None),
    ((3, 3), (6, 6), 0.5, None),    # row -1 wraps to row 2, column 3 to column 0
    ((5, 7), (12, 3), 0.5, 255),
    ((8, 8), (3, 5), 1.0, None),
    ((9, 4), (9, 8), 0.3, None),
]

for (sw, sh), (dw, dh), s, alpha in CASES:
    src = image(sw, sh, alpha)
    dst = scale(src, sw, sh, dw, dh, s)
    print(sw, sh, dw, dh, repr(s), " ".join("%08x" % p for p in src), " ".join("%08x" % p for p in dst))

#!/usr/bin/python3
"""Mip reductions of the uncompressed formats, written from their rules independently of the C++
code, to produce the expected levels its tests compare with.

  ImgMipReference.py OUT    writes the cases and their expected levels to OUT

Each line: format number, operation (XY, X or Y), destination width and height, the source
texels in row order, then ':' and the destination texels, all as hexadecimal words.
"""
import random
import sys

# Format number -> (bytes per texel, fields lowest first as (shift, bits), alpha field index or
# None, rule). Rules: mean, weighted (alpha-weighted), onebit.
FORMATS = {
    0: (4, [(0, 8), (8, 8), (16, 8), (24, 8)], 3, "weighted"),   # ARGB 8888
    1: (4, [(0, 8), (8, 8), (16, 8), (24, 8)], 3, "weighted"),   # XRGB 8888
    2: (2, [(0, 4), (4, 4), (8, 4), (12, 4)], 3, "weighted"),    # ARGB 4444
    3: (2, [(0, 5), (5, 5), (10, 5), (15, 1)], 3, "onebit"),     # ARGB 1555
    4: (3, [(0, 8), (8, 8), (16, 8)], None, "mean"),             # RGB 888
    5: (2, [(0, 5), (5, 6), (11, 5)], None, "mean"),             # RGB 565
    6: (2, [(0, 5), (5, 5), (10, 5)], None, "mean"),             # RGB 555
    8: (2, [(0, 8), (8, 8)], 1, "weighted"),                     # AL 88
    9: (1, [(0, 4), (4, 4)], 1, "weighted"),                     # AL 44
    10: (1, [(0, 8)], None, "mean"),                             # AL 8
    11: (1, [(0, 8)], None, "mean"),                             # L 8
    12: (1, [(0, 8)], None, "mean"),                             # A 8
}


def fields(fmt, v):
    _, layout, _, _ = FORMATS[fmt]
    return [(v >> s) & ((1 << b) - 1) for s, b in layout]


def pack(fmt, values):
    _, layout, _, _ = FORMATS[fmt]
    return sum(val << s for val, (s, _) in zip(values, layout))


def reduce(fmt, texels):
    _, layout, alpha, rule = FORMATS[fmt]
    n = len(texels)
    ch = [fields(fmt, t) for t in texels]
    count = len(layout)
    if rule == "mean" or len({c[alpha] for c in ch}) == 1:
        return pack(fmt, [(sum(c[k] for c in ch) + n // 2) // n for k in range(count)])
    if rule == "weighted":
        total = sum(c[alpha] for c in ch)
        out = [sum(c[k] * c[alpha] for c in ch) // total for k in range(count)]
        out[alpha] = total // n
        return pack(fmt, out)
    full = (1 << layout[alpha][1]) - 1
    opaque = [c for c in ch if c[alpha] == full]
    if n == 2:
        return texels[0] if ch[0][alpha] == full else texels[1]
    out = [sum(c[k] for c in opaque) // len(opaque) for k in range(count)]
    out[alpha] = full if len(opaque) >= 2 else 0
    return pack(fmt, out)


def texel(fmt, rng):
    """Random fields; alphas mostly from a few values so that equal and differing alphas both
    appear often."""
    _, layout, alpha, _ = FORMATS[fmt]
    values = [rng.randrange(1 << b) for _, b in layout]
    if alpha is not None:
        full = (1 << layout[alpha][1]) - 1
        values[alpha] = rng.choice([0, full, full, full // 2, rng.randrange(full + 1)])
    return pack(fmt, values)


def shrink(fmt, op, dw, dh, src):
    sw = dw * 2 if op in ("XY", "X") else dw
    out = []
    for y in range(dh):
        for x in range(dw):
            if op == "XY":
                t = [src[2 * y * sw + 2 * x], src[2 * y * sw + 2 * x + 1],
                     src[(2 * y + 1) * sw + 2 * x], src[(2 * y + 1) * sw + 2 * x + 1]]
            elif op == "X":
                t = [src[y * sw + 2 * x], src[y * sw + 2 * x + 1]]
            else:
                t = [src[2 * y * sw + x], src[(2 * y + 1) * sw + x]]
            out.append(reduce(fmt, t))
    return out


def main():
    rng = random.Random(49)
    lines = []
    for fmt in sorted(FORMATS):
        for op, (dw, dh) in (("XY", (4, 3)), ("X", (4, 3)), ("Y", (4, 3))):
            for _ in range(4):
                sw = dw * 2 if op in ("XY", "X") else dw
                sh = dh * 2 if op in ("XY", "Y") else dh
                src = [texel(fmt, rng) for _ in range(sw * sh)]
                dest = shrink(fmt, op, dw, dh, src)
                lines.append("%d %s %d %d %s : %s" % (
                    fmt, op, dw, dh, " ".join("%x" % v for v in src),
                    " ".join("%x" % v for v in dest)))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""DXT block encoding and decoding as this program does it, written independently of the C++
code, to produce the expected encodings its tests compare with.

  dxt.py blocks OUT    writes the test blocks and their encodings in every format to OUT

Pixels are ARGB 8888 integers (alpha in the top byte), 16 per block in row order.
"""
import random
import sys

# Format name -> (alpha coding, colour mode). Alpha: 0 none, 1 one bit, 2 explicit,
# 3 interpolated. Colour: 0 plain, 1 premultiplied, 2 luminance, 3 none.
MODES = {
    "DXT1": (1, 0), "DXT2": (2, 1), "DXT3": (2, 0), "DXT4": (3, 1),
    "DXT5": (3, 0), "DXTA": (3, 3), "DXTL": (3, 2), "DXTN": (3, 0),
}
GOOD_ENOUGH = 524288


def argb(p):
    return (p >> 24) & 255, (p >> 16) & 255, (p >> 8) & 255, p & 255


def make(a, r, g, b):
    return (a << 24) | (r << 16) | (g << 8) | b


def widen5(v):
    return (v << 3) | (v >> 2)


def widen6(v):
    return (v << 2) | (v >> 4)


def unpack565(c):
    return widen5(c >> 11), widen6((c >> 5) & 63), widen5(c & 31)


def colour_entries(c0, c1):
    """The four (r, g, b) entries of an endpoint pair and whether it is four-colour."""
    a, b = unpack565(c0), unpack565(c1)
    if c0 > c1:
        e2 = tuple((2 * x + y + 1) // 3 for x, y in zip(a, b))
        e3 = tuple((x + 2 * y + 1) // 3 for x, y in zip(a, b))
        return [a, b, e2, e3], True
    mid = tuple((x + y + 1) // 2 for x, y in zip(a, b))
    return [a, b, mid, mid], False


def alpha_values(a0, a1):
    if a0 > a1:
        return [a0, a1] + [((7 - i) * a0 + i * a1 + 3) // 7 for i in range(1, 7)]
    return [a0, a1] + [((5 - i) * a0 + i * a1 + 2) // 5 for i in range(1, 5)] + [0, 255]


def ycc(r, g, b):
    return (13992 * r + 47053 * g + 4748 * b,
            32897 * b - 25356 * g - 7540 * r + 8388480,
            32897 * r - 29881 * g - 3015 * b + 8388480)


def ycc_to_rgb(y, cb, cr):
    def clamp(v):
        return max(0, min(255, v))
    r = (65536 * y + 103197 * cr - 0xC98E600000) >> 32
    g = (65536 * y - 30688 * cr - 12272 * cb + 0x53E8400000) >> 32
    b = (65536 * y + 121613 * cb - 0xED86500000) >> 32
    return clamp(r), clamp(g), clamp(b)


# Decoding.

def decode(words, alpha_enc, colour_mode):
    data = b"".join(w.to_bytes(4, "little") for w in words)
    colour_at = 8 if alpha_enc in (2, 3) else 0
    pixels = []
    if colour_mode == 3:
        rgbs = [(0, 0, 0)] * 16
        alphas = [255] * 16
    else:
        c0 = int.from_bytes(data[colour_at:colour_at + 2], "little")
        c1 = int.from_bytes(data[colour_at + 2:colour_at + 4], "little")
        idx = int.from_bytes(data[colour_at + 4:colour_at + 8], "little")
        entries, four = colour_entries(c0, c1)
        rgbs = [entries[(idx >> (2 * i)) & 3] for i in range(16)]
        if alpha_enc == 1:
            alphas = [0 if (not four and (idx >> (2 * i)) & 3 == 3) else 255 for i in range(16)]
        elif alpha_enc == 0:
            alphas = [255] * 16
        else:
            alphas = [0] * 16
    if alpha_enc == 2:
        part = int.from_bytes(data[0:8], "little")
        alphas = [((part >> (4 * i)) & 15) * 17 for i in range(16)]
    elif alpha_enc == 3:
        alphas = decode_alpha8(data[0:8])
    for (r, g, b), a in zip(rgbs, alphas):
        if colour_mode == 1 and a:
            r, g, b = (min(255, (c * 255 + a // 2) // a) for c in (r, g, b))
        elif colour_mode == 2:
            r, g, b = ((c * a + 128) // 255 for c in (r, g, b))
            a = 255
        pixels.append(make(a, r, g, b))
    return pixels


def decode_alpha8(part_bytes):
    values = alpha_values(part_bytes[0], part_bytes[1])
    bits = int.from_bytes(part_bytes[2:8], "little")
    return [values[(bits >> (3 * i)) & 7] for i in range(16)]


# Encoding.

def encode_alpha4(alphas):
    part = 0
    for i, a in enumerate(alphas):
        part |= ((a * 15 + 128) // 255) << (4 * i)
    return [part & 0xFFFFFFFF, part >> 32]


def encode_alpha8(alphas):
    min8, max8 = min(alphas), max(alphas)
    not0 = [a for a in alphas if a != 0]
    not255 = [a for a in alphas if a != 255]
    min6 = min(not0) if not0 else 255
    max6 = max(not255) if not255 else 0
    idx = []
    if max6 > min6 and 5 * (max8 - min8) <= 7 * (max6 - min6):
        first, second = max8, min8
        span = max8 - min8
        remap = [1, 7, 6, 5, 4, 3, 2, 0]
        for a in alphas:
            pos = ((a - min8 + span // 14) * 7) // span
            assert 0 <= pos < 8
            idx.append(remap[pos])
    else:
        lo = min(min6, 254)
        hi = max(lo + 1, max6)
        first, second = lo, hi
        remap = [0, 2, 3, 4, 5, 1]
        for a in alphas:
            if a == 0:
                idx.append(6)
            elif a == 255:
                idx.append(7)
            else:
                pos = ((a - lo + (hi - lo) // 10) * 5) // (hi - lo)
                assert 0 <= pos <= 5
                idx.append(remap[pos])
    part = first | (second << 8)
    for i, v in enumerate(idx):
        part |= v << (16 + 3 * i)
    return [part & 0xFFFFFFFF, part >> 32]


def narrow565(r, g, b):
    def dn5(v):
        return (v - (v >> 5) + 4) >> 3

    def dn6(v):
        return (v - (v >> 6) + 2) >> 2
    return (dn5(r) << 11) | (dn6(g) << 5) | dn5(b)


def fit_line(xs, ys):
    n = len(xs)
    mx = sum(xs) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    sxy = sum((x - mx) * y for x, y in zip(xs, ys))
    if sxx >= 1 and abs(sxy / sxx) <= 100:
        slope = sxy / sxx
        return slope, (sum(ys) - slope * sum(xs)) / n
    return 0.0, sum(ys) / n


def clamp_u32(v):
    if not v > 0:
        return 0
    return 0xFFFFFFFF if v >= 4294967295.0 else int(v)


def wrong_order(first, second, transparent):
    return first > second if transparent else first < second


def initial_endpoints(coords, transparent):
    lo = [min(c[k] for c in coords) for k in range(3)]
    hi = [max(c[k] for c in coords) for k in range(3)]
    rng = [h - l for h, l in zip(hi, lo)]
    if rng[2] > 2 * rng[0] and rng[2] > rng[1]:
        p = 2
    elif rng[1] > 2 * rng[0]:
        p = 1
    else:
        p = 0
    a, b = [0] * 3, [0] * 3
    a[p], b[p] = lo[p], hi[p]
    for k in range(3):
        if k == p:
            continue
        slope, icpt = fit_line([c[p] for c in coords], [c[k] for c in coords])
        a[k] = clamp_u32(slope * lo[p] + icpt)
        b[k] = clamp_u32(slope * hi[p] + icpt)
    ra, ga, ba = ycc_to_rgb(*a)
    rb, gb, bb = ycc_to_rgb(*b)
    first = ((31 * ra) // 255 << 11) | ((63 * ga) // 255 << 5) | (31 * ba) // 255
    second = (((31 * rb + 254) // 255) << 11) | (((63 * gb + 254) // 255) << 5) | \
        ((31 * bb + 254) // 255)
    if first == second:
        if second & 31 == 31:
            first -= 1
        else:
            second += 1
    if wrong_order(first, second, transparent):
        first, second = second, first
    return first, second


def evaluate(pair, rgbs, opaque, transparent):
    entries, _ = colour_entries(*pair)
    eycc = [ycc(*e) for e in entries]
    usable = 3 if transparent else 4
    total, index_word = 0, 0
    sums = [0, 0, 0]  # blue, green, red
    for i in range(16):
        if i not in opaque:
            index_word |= 3 << (2 * i)
            continue
        py = ycc(*rgbs[i])
        errs = [2 * abs(py[0] - e[0]) + abs(py[1] - e[1]) + abs(py[2] - e[2])
                for e in eycc[:usable]]
        best = errs.index(min(errs))
        total += errs[best]
        index_word |= best << (2 * i)
        r, g, b = rgbs[i]
        er, eg, eb = entries[best]
        sums[0] += b - eb
        sums[1] += g - eg
        sums[2] += r - er
    return total, index_word, sums


def encode_colour(pixels, threshold):
    opaque = [i for i, p in enumerate(pixels) if p >= threshold << 24]
    if not opaque:
        _, r, g, b = argb(pixels[0])
        c = narrow565(r, g, b)
        return (c - 1, c) if c else (0, 1), 0xFFFFFFFF
    rgbs = [argb(p)[1:] for p in pixels]
    transparent = len(opaque) < 16
    pair = initial_endpoints([ycc(*rgbs[i]) for i in opaque], transparent)
    best, best_err, best_idx, best_sums = pair, 2 ** 32 - 1, None, None
    k = 0
    while True:
        err, idx, sums = evaluate(pair, rgbs, opaque, transparent)
        if err < best_err:
            best, best_err, best_idx, best_sums = pair, err, idx, sums
            if err < len(opaque) * GOOD_ENOUGH:
                break
            if k > 0:
                k -= 1
        if k == 6:
            break
        channel, which = k // 2, k % 2
        shift, width = [(0, 5), (5, 6), (11, 5)][channel]
        field = (best[which] >> shift) & ((1 << width) - 1)
        field = (field + (1 if best_sums[channel] > 0 else -1)) % (1 << width)
        moved = (best[which] & ~(((1 << width) - 1) << shift)) | (field << shift)
        cand = list(best)
        cand[which] = moved
        if wrong_order(cand[0], cand[1], transparent):
            cand.reverse()
        pair = tuple(cand)
        k += 1
    return best, best_idx


def encode(pixels, alpha_enc, colour_mode):
    pixels = list(pixels)
    out = []
    if colour_mode == 2:
        pixels = [(max(argb(p)[1:]) << 24) | (p & 0xFFFFFF) for p in pixels]
    alphas = [argb(p)[0] for p in pixels]
    if alpha_enc == 2:
        out += encode_alpha4(alphas)
        alphas = [((a * 15 + 128) // 255) * 17 for a in alphas]
    elif alpha_enc == 3:
        out += encode_alpha8(alphas)
        part = b"".join(w.to_bytes(4, "little") for w in out)
        alphas = decode_alpha8(part)
    if colour_mode == 3:
        return out
    if colour_mode in (1, 2):
        changed = []
        for p, a in zip(pixels, alphas):
            _, r, g, b = argb(p)
            if colour_mode == 1:
                r, g, b = ((c * a + 128) // 255 for c in (r, g, b))
            elif a:
                r, g, b = (min(255, (c * 255 + a // 2) // a) for c in (r, g, b))
            else:
                r = g = b = 0
            changed.append(make(a, r, g, b))
        pixels = changed
    (c0, c1), idx = encode_colour(pixels, 128 if alpha_enc == 1 else 0)
    return out + [c0 | (c1 << 16), idx]


def solid_alpha_block(alpha):
    assert alpha <= 255
    return [alpha | (alpha << 8), 0]


def solid_colour_block(rgb, dxt1):
    """The endpoint word and index word of one colour (0xRRGGBB)."""
    a = b = 0
    total = differ = 0
    for shift565, bits, shift8 in ((0, 5, 0), (5, 6, 8), (11, 5, 16)):
        v = (rgb >> shift8) & 255
        lo = (v - (v >> bits)) >> (8 - bits)
        widen = widen5 if bits == 5 else widen6
        f = 12 * (v - widen(lo)) // (widen(lo + 1) - widen(lo))
        assert 0 <= f <= 12
        va, vb = [(lo, lo), (lo, lo + 1), (lo + 1, lo), (lo + 1, lo + 1)][
            0 if f <= 1 else 1 if f <= 5 else 2 if f <= 9 else 3]
        a |= va << shift565
        b |= vb << shift565
        if va != vb:
            total += f if va == lo else 12 - f
            differ += 1
    o = (total + differ // 2) // differ if differ else 0
    three = dxt1 and (o in (5, 6) or differ == 0)
    if differ == 0 and not three:
        if b == 0xFFFF:
            a, o = a - 1, 12
        else:
            b, o = b + 1, 0
    if (three and b < a) or (not three and b >= a):
        a, b, o = b, a, 12 - o
    if three:
        index = 2
    else:
        index = 0 if o <= 1 else 2 if o <= 5 else 3 if o <= 9 else 1
    return [a | (b << 16), index * 0x55555555]


# The test blocks.

def test_blocks():
    rnd = random.Random(4343)
    blocks = []

    def px(a, r, g, b):
        return make(a, r, g, b)
    for c in [(255, 255, 255), (0, 0, 0), (255, 0, 0), (12, 200, 99), (128, 128, 128)]:
        for a in (255, 200, 77, 0):
            blocks.append([px(a, *c)] * 16)
    for _ in range(40):  # solid random
        blocks.append([px(255, rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))] * 16)
    for _ in range(50):  # two colours
        c = [px(255, rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in "ab"]
        blocks.append([c[rnd.randrange(2)] for _ in range(16)])
    for _ in range(60):  # gradients, sometimes with fading alpha
        c0 = [rnd.randrange(256) for _ in range(4)]
        c1 = [rnd.randrange(256) for _ in range(4)]
        fade = rnd.randrange(3)
        blk = []
        for i in range(16):
            t = ((i % 4) + (i // 4) * (rnd.randrange(2))) / 7
            ch = [round(x + (y - x) * t) for x, y in zip(c0, c1)]
            a = 255 if fade == 0 else ch[0]
            blk.append(px(a, ch[1], ch[2], ch[3]))
        blocks.append(blk)
    for _ in range(80):  # random
        blocks.append([rnd.getrandbits(32) for _ in range(16)])
    for _ in range(50):  # mostly opaque with some transparent pixels and 0 / 255 alpha mixes
        base = [rnd.randrange(256) for _ in range(3)]
        blk = []
        for i in range(16):
            a = rnd.choice([0, 255, 255, 255, rnd.randrange(256)])
            jitter = [max(0, min(255, v + rnd.randrange(-30, 31))) for v in base]
            blk.append(px(a, *jitter))
        blocks.append(blk)
    return blocks


def write_blocks(path):
    lines = ["# 16 ARGB pixels, then per format the encoded words; from Tools/dxt.py blocks"]
    for blk in test_blocks():
        lines.append("pixels " + " ".join("%08x" % p for p in blk))
        for name, (alpha_enc, colour_mode) in MODES.items():
            words = encode(blk, alpha_enc, colour_mode)
            lines.append(name + " " + " ".join("%08x" % w for w in words))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    if len(argv) == 3 and argv[1] == "blocks":
        write_blocks(argv[2])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

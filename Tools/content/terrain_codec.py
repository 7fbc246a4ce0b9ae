#!/usr/bin/python3
"""Terrain height and shadow coding for tests, written from the stored formats alone. Standard
library only.

Heights: per 32 x 32 chunk a header (DC base s16, DC width - 1 in 4 bits, escape base s16, escape
width - 1 in 4 bits, byte alignment), a canonical Huffman table (count width - 1 in 8 bits, the
counts of code lengths 1 to 18, the 10-bit symbols ordered by length), then 64 blocks of 4 x 4
coefficients (DC value, then 15 symbols; symbol s carries s - 512, symbol 1023 escapes to the
escape base plus a field), then byte alignment. Bits are most significant first. A block's heights
are S K S^T for the step S: (a, b, c, d) -> (a - b - c, a - b + c, a + b - d, a + b + d).

The encoder rounds S^-1 H S^-T to integers: S has determinant -8, so the heights that come back
are close to, not equal to, the input; the decoded heights are the truth.

Shadows: per row of bits, alternating runs of 0 and 1 starting with 0, one byte a run; 255 is a
run of 254 that keeps the value.

Usage:
  terrain_codec.py heights SEED COUNT OUT   COUNT random chunk sets: per set u32 width, u32 height,
                                            u32 coded bytes, the coded bytes, then width x height
                                            s32 decoded heights in chunk order (little-endian)
  terrain_codec.py corpus DIR               fuzz seeds for the height, shadow and record readers
"""
import heapq
import os
import random
import struct
import sys
from fractions import Fraction

CHUNK = 32
MAX_LEN = 18
ESCAPE = 1023
STEP = [[1, -1, -1, 0], [1, -1, 1, 0], [1, 1, 0, -1], [1, 1, 0, 1]]


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        assert 0 <= value < (1 << width), (value, width)
        self.bits.extend((value >> (width - 1 - i)) & 1 for i in range(width))

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def data(self):
        self.align()
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            byte = 0
            for b in self.bits[i:i + 8]:
                byte = byte << 1 | b
            out.append(byte)
        return bytes(out)


class BitReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def left(self):
        return max(0, 8 * len(self.data) - self.pos)

    def bit(self, pos):
        if pos >= 8 * len(self.data):
            return 0
        return (self.data[pos >> 3] >> (7 - (pos & 7))) & 1

    def peek(self, width):
        v = 0
        for i in range(width):
            v = v << 1 | self.bit(self.pos + i)
        return v

    def get(self, width):
        v = self.peek(width)
        self.pos += width
        return v

    def align(self):
        if self.left():
            self.pos = (self.pos + 7) // 8 * 8


def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def transpose(a):
    return [list(r) for r in zip(*a)]


def inverse(m):
    n = len(m)
    a = [[Fraction(v) for v in row] + [Fraction(int(i == j)) for j in range(n)]
         for i, row in enumerate(m)]
    for c in range(n):
        p = next(r for r in range(c, n) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        piv = a[c][c]
        a[c] = [v / piv for v in a[c]]
        for r in range(n):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [row[n:] for row in a]


STEP_INV = inverse(STEP)


def round_half_even(f):
    return round(f)  # Fraction rounds half to even


def coefficients(block):
    k = mat_mul(mat_mul(STEP_INV, block), transpose(STEP_INV))
    return [[round_half_even(v) for v in row] for row in k]


def heights_of(k):
    return mat_mul(mat_mul(STEP, k), transpose(STEP))


def place_block(chunk, index, k):
    """Stores the heights of block `index` (row-major blocks) from its 16 coefficients."""
    h = heights_of([k[4 * i:4 * i + 4] for i in range(4)])
    by, bx = divmod(index, 8)
    for i in range(4):
        for j in range(4):
            chunk[4 * by + i][4 * bx + j] = h[i][j]


def code_lengths(freq):
    """Huffman code lengths of at most MAX_LEN bits for {symbol: count}."""
    if len(freq) == 1:
        return {next(iter(freq)): 1}
    weights = dict(freq)
    while True:
        heap = [(w, i, (s,)) for i, (s, w) in enumerate(sorted(weights.items()))]
        heapq.heapify(heap)
        depth = {s: 0 for s in weights}
        tick = len(heap)
        while len(heap) > 1:
            w1, _, a = heapq.heappop(heap)
            w2, _, b = heapq.heappop(heap)
            for s in a + b:
                depth[s] += 1
            heapq.heappush(heap, (w1 + w2, tick, a + b))
            tick += 1
        if max(depth.values()) <= MAX_LEN:
            return depth
        weights = {s: w // 2 + 1 for s, w in weights.items()}


def canonical(lengths):
    """[(symbol, length, code)] in stored order: by length, then by symbol."""
    order = sorted(lengths.items(), key=lambda sl: (sl[1], sl[0]))
    out, code, prev = [], 0, 1
    for s, n in order:
        code <<= n - prev
        prev = n
        out.append((s, n, code))
        code += 1
    return out


def width_of(span):
    return max(1, span.bit_length())


def encode_chunk(w, heights):
    """heights: 32 x 32 ints (rows). Returns the decoded heights (truth)."""
    blocks = []
    for by in range(8):
        for bx in range(8):
            block = [[heights[4 * by + i][4 * bx + j] for j in range(4)] for i in range(4)]
            k = coefficients(block)
            blocks.append([k[i][j] for i in range(4) for j in range(4)])
    dcs = [b[0] for b in blocks]
    dc_base = min(dcs)
    dc_width = width_of(max(dcs) - dc_base)
    symbols, escaped = [], []
    for b in blocks:
        row = []
        for v in b[1:]:
            if -512 <= v <= 510:
                row.append(v + 512)
            else:
                row.append(ESCAPE)
                escaped.append(v)
        symbols.append(row)
    esc_base = min(escaped) if escaped else 0
    esc_width = width_of(max(escaped) - esc_base) if escaped else 1
    assert dc_width <= 16 and esc_width <= 16
    freq = {}
    for row in symbols:
        for s in row:
            freq[s] = freq.get(s, 0) + 1
    table = canonical(code_lengths(freq))
    codes = {s: (n, c) for s, n, c in table}
    counts = [0] * (MAX_LEN + 1)
    for _, n, _ in table:
        counts[n] += 1
    count_width = width_of(max(counts))
    w.put(dc_base & 0xFFFF, 16)
    w.put(dc_width - 1, 4)
    w.put(esc_base & 0xFFFF, 16)
    w.put(esc_width - 1, 4)
    w.align()
    w.put(count_width - 1, 8)
    for n in range(1, MAX_LEN + 1):
        w.put(counts[n], count_width)
    for s, _, _ in table:
        w.put(s, 10)
    truth = [[0] * CHUNK for _ in range(CHUNK)]
    esc = iter(escaped)
    for index, (b, row) in enumerate(zip(blocks, symbols)):
        w.put(b[0] - dc_base, dc_width)
        for s in row:
            n, c = codes[s]
            w.put(c, n)
            if s == ESCAPE:
                w.put(next(esc) - esc_base, esc_width)
        place_block(truth, index, b)
    w.align()
    return truth


def decode_table(r):
    width = r.get(8) + 1
    if width >= 32:
        return None
    counts = [0] + [r.get(width) for _ in range(MAX_LEN)]
    if not r.left():
        return None
    if sum(counts) > 1024 or sum(c << (MAX_LEN - n) for n, c in enumerate(counts) if n) > 1 << MAX_LEN:
        return None
    syms = [r.get(10) for _ in range(sum(counts))]
    if len(set(syms)) != len(syms):
        return None
    codes, code, i = {}, 0, 0
    for n in range(1, MAX_LEN + 1):
        for _ in range(counts[n]):
            codes[(n, code)] = syms[i]
            code += 1
            i += 1
        code *= 2
    return codes


def decode_symbol(r, codes):
    v = 0
    for n in range(1, MAX_LEN + 1):
        v = v * 2 + r.get(1)
        if (n, v) in codes:
            return codes[(n, v)]
    return 0


def signed16(v):
    return v - 0x10000 if v & 0x8000 else v


def decode_heights(data, width, height, with_end=False):
    """Reference decoder: chunk-ordered heights, or None when the data fail. with_end: (heights,
    bytes consumed)."""
    r = BitReader(data)
    out = []
    for _ in range((width // CHUNK) * (height // CHUNK)):
        dc_base = signed16(r.get(16))
        dc_width = r.get(4) + 1
        esc_base = signed16(r.get(16))
        esc_width = r.get(4) + 1
        r.align()
        codes = decode_table(r)
        if codes is None:
            return None
        chunk = [[0] * CHUNK for _ in range(CHUNK)]
        for index in range(64):
            if not r.left():
                return None
            k = [dc_base + r.get(dc_width)]
            for _ in range(15):
                if not r.left():
                    return None
                s = decode_symbol(r, codes)
                k.append(esc_base + r.get(esc_width) if s == ESCAPE else s - 512)
            place_block(chunk, index, k)
        r.align()
        for row in chunk:
            out.extend(row)
    return (out, min(r.pos // 8, len(data))) if with_end else out


def random_terrain(rng, width, height):
    """Smooth hills plus noise and the odd cliff, so that both short codes and escapes occur."""
    base = rng.randint(-3000, 3000)
    bumps = [(rng.uniform(0, width), rng.uniform(0, height), rng.uniform(-900, 900),
              rng.uniform(4, 30)) for _ in range(4)]
    noise = rng.choice([0, 2, 20, 300])
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            h = base
            for bx, by, amp, radius in bumps:
                d2 = ((x - bx) ** 2 + (y - by) ** 2) / radius ** 2
                h += amp / (1 + d2)
            h += rng.randint(-noise, noise)
            if rng.random() < 0.002:
                h += rng.choice([-4000, 4000])
            row.append(int(h))
        out.append(row)
    return out


def encode_heights(heights, width, height):
    """Returns (coded bytes, chunk-ordered truth)."""
    w = BitWriter()
    truth = []
    for cy in range(height // CHUNK):
        for cx in range(width // CHUNK):
            chunk = [row[cx * CHUNK:(cx + 1) * CHUNK]
                     for row in heights[cy * CHUNK:(cy + 1) * CHUNK]]
            for row in encode_chunk(w, chunk):
                truth.extend(row)
    return w.data(), truth


def shadow_encode(rows, width):
    """rows: lists of 0/1 of length width."""
    out = bytearray()

    def run(n):
        while n >= 255:
            out.append(255)
            n -= 254
        out.append(n)

    for bits in rows:
        value = bits[0]
        if value:
            out.append(0)
        n = 0
        for b in bits:
            if b != value:
                run(n)
                value ^= 1
                n = 0
            n += 1
        run(n)
    return bytes(out)


def chunk_sets(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        width = CHUNK * rng.choice([1, 1, 2])
        height = CHUNK * rng.choice([1, 1, 2])
        data, truth = encode_heights(random_terrain(rng, width, height), width, height)
        yield width, height, data, truth


def cmd_heights(seed, count, path):
    with open(path, 'wb') as f:
        for width, height, data, truth in chunk_sets(seed, count):
            f.write(struct.pack('<3I', width, height, len(data)))
            f.write(data)
            f.write(struct.pack('<%di' % len(truth), *truth))


def cmd_corpus(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(76)
    # Inputs start with a selector byte: 0 heights (32 x 32), 1 shadow image, 2 shadow records.
    for i, (_, _, data, _) in enumerate(chunk_sets(7, 2)):
        data_32 = data if len(data) < 4000 else data[:4000]
        with open(os.path.join(folder, 'heights%d' % i), 'wb') as f:
            f.write(b'\0' + data_32)
    rows = [[1 if (x // 9 + y // 5 + rng.randint(0, 1)) % 3 == 0 else 0 for x in range(272)]
            for y in range(272)]
    mask = shadow_encode(rows, 272)
    with open(os.path.join(folder, 'shadow0'), 'wb') as f:
        f.write(b'\1' + mask)
    with open(os.path.join(folder, 'records0'), 'wb') as f:  # two chunks, the second without
        f.write(b'\2' + struct.pack('<I', len(mask)) + mask + bytes(128) +
                struct.pack('<I', 0) + bytes(128))


def main(argv):
    if len(argv) == 5 and argv[1] == 'heights':
        cmd_heights(int(argv[2]), int(argv[3]), argv[4])
    elif len(argv) == 3 and argv[1] == 'corpus':
        cmd_corpus(argv[2])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)

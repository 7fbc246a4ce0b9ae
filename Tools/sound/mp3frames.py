#!/usr/bin/python3
"""Builds Layer III frames that lame never writes: mixed blocks, intensity stereo on long and on short
blocks, mid/side with intensity, MPEG-2 intensity with both scale variants, and frames naming
code tables that do not exist. Written from the
bit layout of ISO/IEC 11172-3 and 13818-3 with the standard library only. Every spectral value is
-1, 0 or 1 and sits in the quadruple region coded with table B (4 bits, the inverted value bits),
so no other code table is needed. main_data_begin is always 0.

Usage: mp3frames.py [output folder]   (default Tests/Data/Sound)
"""
import os
import random
import sys

LONG_44 = [0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576]
SHORT_44 = [0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192]
LONG_22 = [0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576]
SLEN = [(0, 0), (0, 1), (0, 2), (0, 3), (3, 0), (1, 1), (1, 2), (1, 3), (2, 1), (2, 2), (2, 3), (3, 1), (3, 2),
        (3, 3), (4, 2), (4, 3)]


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def __len__(self):
        return len(self.bits)

    def tobytes(self, size=None):
        b = self.bits + [0] * (-len(self.bits) % 8)
        out = bytes(int(''.join(map(str, b[i:i + 8])), 2) for i in range(0, len(b), 8))
        if size is not None:
            assert len(out) <= size, (len(out), size)
            out += bytes(size - len(out))
        return out


class Channel:
    """One granule of one channel: side information fields, scale factors and values."""

    def __init__(self, values, gain=170, sfc=0, scalefactors=(), slens=(), block_type=0, mixed=0,
                 subblock=(0, 0, 0), scale=0, big_values=0, tables=(0, 0, 0)):
        self.values = values            # 576 values in bitstream order
        self.gain = gain
        self.sfc = sfc
        self.scalefactors = scalefactors  # values in bitstream order
        self.slens = slens                # their bit lengths
        self.block_type = block_type
        self.mixed = mixed
        self.subblock = subblock
        self.scale = scale
        self.big_values = big_values      # with tables: side information no decoder can follow
        self.tables = tables

    def main_bits(self):
        b = Bits()
        for v, n in zip(self.scalefactors, self.slens):
            b.put(v, n)
        last = max([i for i, v in enumerate(self.values) if v] + [-1])
        quads = (last + 4) // 4
        for q in range(quads):
            vals = self.values[4 * q:4 * q + 4]
            index = sum((1 if v else 0) << (3 - k) for k, v in enumerate(vals))
            b.put(15 - index, 4)
            for v in vals:
                if v:
                    b.put(1 if v < 0 else 0, 1)
        return b


def side_channel(b, ch, mpeg1):
    main = len(ch.main_bits())
    b.put(main, 12)                  # part2_3_length
    b.put(ch.big_values, 9)
    b.put(ch.gain, 8)
    b.put(ch.sfc, 4 if mpeg1 else 9)
    if ch.block_type:
        b.put(1, 1)
        b.put(ch.block_type, 2)
        b.put(ch.mixed, 1)
        b.put(ch.tables[0], 5)
        b.put(ch.tables[1], 5)
        for g in ch.subblock:
            b.put(g, 3)
    else:
        b.put(0, 1)
        for t in ch.tables:
            b.put(t, 5)
        b.put(0, 4)
        b.put(0, 3)
    if mpeg1:
        b.put(0, 1)                  # preflag
    b.put(ch.scale, 1)
    b.put(1, 1)                      # count1 table B


def frame(granules, mpeg1, rate_index, bitrate_index, mode, mode_ext, frame_bytes):
    """granules: list (2 for MPEG-1, 1 otherwise) of lists of Channel."""
    channels = len(granules[0])
    h = Bits()
    h.put(0x7FF, 11)
    h.put(1, 1)                      # not 2.5
    h.put(1 if mpeg1 else 0, 1)
    h.put(1, 2)                      # Layer III
    h.put(1, 1)                      # no CRC
    h.put(bitrate_index, 4)
    h.put(rate_index, 2)
    h.put(0, 1)                      # padding
    h.put(0, 1)
    h.put(mode, 2)
    h.put(mode_ext, 2)
    h.put(0, 4)
    s = Bits()
    s.put(0, 9 if mpeg1 else 8)      # main_data_begin
    s.put(0, (5 if channels == 1 else 3) if mpeg1 else (1 if channels == 1 else 2))
    if mpeg1:
        s.put(0, 4 * channels)       # scfsi
    for gr in granules:
        for ch in gr:
            side_channel(s, ch, mpeg1)
    m = Bits()
    for gr in granules:
        for ch in gr:
            m.bits += ch.main_bits().bits
    side = s.tobytes()
    return h.tobytes() + side + m.tobytes(frame_bytes - 4 - len(side))


def signs(rng, n, density=0.5):
    return [rng.choice((-1, 1)) if rng.random() < density else 0 for _ in range(n)]


def long_values(rng, upto):
    return signs(rng, upto) + [0] * (576 - upto)


def mpeg1_long_factors(positions):
    """Scale factors of 21 long bands with scalefac_compress 15 (4 bits for 0-10, 3 for 11-20)."""
    slen1, slen2 = SLEN[15]
    return list(positions), [slen1] * 11 + [slen2] * 10


def short_layout(mixed):
    """(first line, width, window, band) of each short band window in bitstream order, and the
    long bands of a mixed block's first 36 lines."""
    spans, line = [], 36 if mixed else 0
    for band in range(3 if mixed else 0, 13):
        width = SHORT_44[band + 1] - SHORT_44[band]
        for w in range(3):
            spans.append((line, width, w, band))
            line += width
    return spans


def short_values(rng, mixed, top_band_per_window):
    values = [0] * 576
    if mixed:
        values[:36] = signs(rng, 36)
    for line, width, w, band in short_layout(mixed):
        if band < top_band_per_window[w]:
            values[line:line + width] = signs(rng, width)
    return values


def short_factors(rng, mixed, positions=None):
    """MPEG-1 short (or mixed) scale factors with scalefac_compress 15: 4 bits for bands 0-5 (and
    the 8 long bands of a mixed block), 3 bits for 6-11."""
    vals, lens = [], []
    if mixed:
        vals += [rng.randrange(4) for _ in range(8)]
        lens += [4] * 8
    for band in range(3 if mixed else 0, 12):
        for w in range(3):
            vals.append(positions[band][w] if positions else rng.randrange(4))
            lens.append(4 if band < 6 else 3)
    return vals, lens


def intensity44(rng):
    frames = []
    for n in range(12):
        grs = []
        for g in range(2):
            left = long_values(rng, 400)
            cut = LONG_44[6 + (n + g) % 5]      # the right channel ends at a band edge
            right = long_values(rng, cut)
            # Positions 0..7 above the cut: 7 is no position; band 21 takes band 20's. (Larger
            # values fit the 4-bit bands but have no meaning.)
            pos = [rng.randrange(8) for b in range(21)]
            rv, rl = mpeg1_long_factors(pos)
            lv, ll = mpeg1_long_factors([rng.randrange(4) for _ in range(21)])
            grs.append([Channel(left, 175, 15, lv, ll), Channel(right, 175, 15, rv, rl)])
        # Intensity alone, then with mid/side.
        frames.append(frame(grs, True, 0, 14, 1, 1 if n < 6 else 3, 1044))
    # Short blocks with intensity per window, between start and stop blocks.
    for n in range(6):
        grs = []
        for g in range(2):
            bt = [1, 2, 2, 2, 2, 3][(2 * n + g) % 6] if n < 5 else 0
            if bt == 2:
                tops = [rng.randrange(3, 10) for _ in range(3)]
                left = short_values(rng, False, [13, 13, 13])
                right = short_values(rng, False, tops)
                positions = [[rng.randrange(8) for _ in range(3)] for _ in range(12)]
                lv, ll = short_factors(rng, False)
                rv, rl = short_factors(rng, False, positions)
                grs.append([Channel(left, 170, 15, lv, ll, 2, 0, (0, 1, 2)),
                            Channel(right, 170, 15, rv, rl, 2, 0, (1, 0, 0))])
            else:
                left, right = long_values(rng, 300), long_values(rng, 100)
                lv, ll = mpeg1_long_factors([rng.randrange(4) for _ in range(21)])
                rv, rl = mpeg1_long_factors([rng.randrange(7) for _ in range(21)])
                grs.append([Channel(left, 170, 15, lv, ll, bt), Channel(right, 170, 15, rv, rl, bt)])
        frames.append(frame(grs, True, 0, 14, 1, 1 if n % 2 else 3, 1044))
    return b''.join(frames)


def mixed44(rng):
    frames = []
    for n in range(12):
        grs = []
        for g in range(2):
            chans = []
            for c in range(2):
                if (n + g) % 3 == 2:
                    vals = long_values(rng, 320)
                    fv, fl = mpeg1_long_factors([rng.randrange(4) for _ in range(21)])
                    chans.append(Channel(vals, 172, 15, fv, fl))
                else:
                    vals = short_values(rng, True, [13, 13, 13])
                    fv, fl = short_factors(rng, True)
                    chans.append(Channel(vals, 172, 15, fv, fl, 2, 1, (0, 1, 0)))
            grs.append(chans)
        # Plain stereo, then mid/side.
        frames.append(frame(grs, True, 0, 14, 0 if n < 6 else 1, 0 if n < 6 else 2, 1044))
    return b''.join(frames)


def intensity22(rng):
    """MPEG-2 22.05 kHz joint stereo with intensity: the right channel's 9-bit scalefac_compress
    258 or 259 gives three partitions of 7 bands with 3-bit positions (7 is no position); its low
    bit picks the intensity scale."""
    frames = []
    for n in range(16):
        left = long_values(rng, 460)
        right = long_values(rng, LONG_22[5 + n % 6])
        pos = [rng.randrange(8) for _ in range(21)]
        scale = n % 2
        grs = [[Channel(left, 172, 0),
                Channel(right, 172, 258 + scale, pos, [3] * 21)]]
        # 22.05 kHz at 64 kbit/s: 208-byte frames.
        frames.append(frame(grs, False, 0, 8, 1, 1 if n < 8 else 3, 208))
    return b''.join(frames)


def damaged44(rng):
    """Frames whose regions name code tables 4 and 14, which do not exist, with big_values past the
    granule's 576 lines: a decoder can only give silence for them."""
    frames = []
    for n in range(4):
        grs = []
        for g in range(2):
            tables = [(4, 0, 0), (0, 14, 0), (14, 4, 4), (0, 0, 4)][(2 * n + g) % 4]
            chans = [Channel(long_values(rng, 100), 200, 0, big_values=500 if c else 200, tables=tables)
                     for c in range(2)]
            grs.append(chans)
        frames.append(frame(grs, True, 0, 14, 0, 0, 1044))
    return b''.join(frames)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'Tests', 'Data', 'Sound')
    os.makedirs(out, exist_ok=True)
    for name, make, seed in (('intensity44.mp3', intensity44, 11), ('mixed44.mp3', mixed44, 12),
                             ('intensity22.mp3', intensity22, 13), ('damaged44.mp3', damaged44, 14)):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(make(random.Random(seed)))


if __name__ == '__main__':
    main()

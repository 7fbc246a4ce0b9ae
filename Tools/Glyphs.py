#!/usr/bin/python3
"""Glyph records of font range files: the reference decoder and encoder, the pen that lays a
line out, a line drawn into an intensity image, and PGM dumps.

A record is a run of 4-bit nibbles, low half of a byte first: top, width - 1 and height - 1 as
short numbers, a mode nibble (0 or 15: two-level runs starting dark or bright, 1: multi-level
spans), then the pixels row by row. The record ends on the byte of its last nibble.

    Glyphs.py dump RANGEFILE FIRSTCHAR OUTDIR     one PGM per record
    Glyphs.py decode RANGEFILE                   one line per record: top width height pixels(hex)
"""
import sys

LEVELS = [0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
          0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF]
BANDS = 4


class Glyph:
    def __init__(self, top, width, height, pixels, size):
        self.top, self.width, self.height = top, width, height
        self.pixels = pixels  # width * height intensities
        self.size = size      # bytes of the record


class _Reader:
    def __init__(self, data, pos):
        self.data, self.pos, self.phase = data, pos, 0

    def nibble(self):
        if self.pos >= len(self.data):
            raise ValueError("record runs past the data")
        b = self.data[self.pos]
        if self.phase == 0:
            self.phase = 1
            return b & 15
        self.phase = 0
        self.pos += 1
        return b >> 4

    def short(self):
        n = self.nibble()
        if n >= 8:
            n = (n & 7) + 8 * self.nibble()
        return n

    def run(self):
        n = self.nibble()
        value = n + 1
        while n == 15:
            n = self.nibble()
            value += n
        return value

    def end(self):
        return self.pos + self.phase


def decode(data, pos=0):
    """The record at pos as a Glyph."""
    r = _Reader(data, pos)
    top, width, height = r.short(), r.short() + 1, r.short() + 1
    mode = r.nibble()
    if mode not in (0, 1, 15):
        raise ValueError("unknown mode %d" % mode)
    total = width * height
    pixels = []
    value = LEVELS[mode]
    while len(pixels) < total:
        if mode == 1:
            level = r.nibble()
            value = LEVELS[level]
            count = r.run() if level in (0, 15) else 1
        else:
            count = r.run()
        if len(pixels) + count > total:
            raise ValueError("span past the glyph")
        pixels.extend([value] * count)
        if mode != 1:
            value ^= 0xFF
    return Glyph(top, width, height, pixels, r.end() - pos)


def decode_range(data):
    out, pos = [], 0
    while pos < len(data):
        g = decode(data, pos)
        out.append(g)
        pos += g.size
    return out


class _Writer:
    def __init__(self):
        self.nibbles = []

    def short(self, n):
        assert 0 <= n < 128
        if n < 8:
            self.nibbles.append(n)
        else:
            self.nibbles += [(n & 7) | 8, n >> 3]

    def run(self, count):
        assert count >= 1
        if count < 16:
            self.nibbles.append(count - 1)
            return
        self.nibbles.append(15)
        rest = count - 16
        while rest >= 15:
            self.nibbles.append(15)
            rest -= 15
        self.nibbles.append(rest)

    def bytes(self):
        nib = self.nibbles + [0] * (len(self.nibbles) % 2)
        return bytes(nib[i] | nib[i + 1] << 4 for i in range(0, len(nib), 2))


def _runs(pixels):
    out = []
    for p in pixels:
        if out and out[-1][0] == p:
            out[-1][1] += 1
        else:
            out.append([p, 1])
    return out


def encode(top, width, height, pixels):
    """A record; pixels must be table intensities. Only 0x00 and 0xFF: two-level mode."""
    assert len(pixels) == width * height and 1 <= width <= 128 and 1 <= height <= 128
    w = _Writer()
    w.short(top)
    w.short(width - 1)
    w.short(height - 1)
    if all(p in (0x00, 0xFF) for p in pixels):
        w.nibbles.append(15 if pixels[0] == 0xFF else 0)
        for _, count in _runs(pixels):
            w.run(count)
    else:
        w.nibbles.append(1)
        for value, count in _runs(pixels):
            level = LEVELS.index(value)
            if level in (0, 15):
                w.nibbles.append(level)
                w.run(count)
            else:
                w.nibbles += [level] * count
    return w.bytes()


def quantise(coverage):
    """The table intensity nearest to coverage (0 to 255); ties go to the lower."""
    return min(LEVELS, key=lambda v: (abs(v - coverage), v))


# ---- metrics and the pen -------------------------------------------------------------------------

def is_letter(ch):
    return 0x41 <= ch <= 0x5A or 0x61 <= ch <= 0x7A or 0xC0 <= ch <= 0x17F


class Profile:
    def __init__(self, glyph, cell_height, threshold, letter):
        if not letter:
            self.inset, self.ink, self.has = [0] * BANDS, [glyph.width] * BANDS, False
            return
        first, last = [None] * BANDS, [0] * BANDS
        for i, p in enumerate(glyph.pixels):
            if p < threshold:
                continue
            row, col = glyph.top + i // glyph.width, i % glyph.width
            b = BANDS * row // cell_height
            first[b] = col if first[b] is None else min(first[b], col)
            last[b] = max(last[b], col)
        self.inset = [0xFFFFFFFF if f is None else f for f in first]
        self.ink = [0 if f is None else last[i] - f + 1 for i, f in enumerate(first)]
        self.has = True


class Pen:
    def __init__(self, x=0):
        self.x, self.edge = x, [x] * BANDS

    def place(self, prof, spacing, force):
        x = self.x
        if not prof.has and not force:
            self.x = max(x, self.edge[0]) + spacing
            return self.x
        reach = 0
        for i in range(BANDS):
            if prof.ink[i]:
                x = max(x, self.edge[i] if prof.inset[i] > self.edge[i] else self.edge[i] - prof.inset[i])
                reach = max(reach, prof.inset[i] + prof.ink[i])
        x += spacing
        cap = reach // 3
        for e in self.edge:
            if e >= cap:
                x = max(x, e - cap)
        self.x = x
        return x

    def advance(self, prof, spacing):
        self.x += spacing
        x = self.x
        if not prof.has:
            right = max(self.edge[0] + spacing, x + prof.ink[0])
            self.edge = [right] * BANDS
            return right
        for i in range(BANDS):
            reach = x + prof.inset[i] + prof.ink[i] if prof.ink[i] else x
            self.edge[i] = max(self.edge[i] + spacing, reach)
        return max([x] + self.edge)

    def space(self, width):
        m = max([self.x] + self.edge)
        self.x, self.edge = m + width, [m + width] * BANDS
        return m


class Font:
    """Ranges {first: [Glyph]} in a cell, with the default levels (0, 255, 255, 255)."""

    def __init__(self, cell, ranges, threshold=127):
        self.cell = cell
        self.spacing = (cell[1] + 23) // 24
        self.space_width = (cell[1] + 3) // 4
        self.glyphs = {}
        for first, glyphs in ranges.items():
            for i, g in enumerate(glyphs):
                self.glyphs[first + i] = (g, Profile(g, cell[1], threshold, is_letter(first + i)))

    def layout(self, text, flags=0, pen_start=0):
        """(char, origin, right, glyph or None, skipped, underlined) for each character."""
        pen = Pen(pen_start)
        gap = self.spacing + (1 if flags & 1 else 0)
        bold = 1 if flags & 1 else 0
        prev_profiled, pending = True, False
        for ch in text:
            c = ord(ch)
            underlined = False
            if flags & 2:
                if ch == "_" and not pending:
                    pending = True
                    yield (ch, pen.x, pen.x, None, True, False)
                    continue
                underlined = pending and ch != "_"
                pending = False
            entry = self.glyphs.get(c) if c != 32 else None
            if entry is None:
                origin = pen.space(self.space_width)
                prev_profiled = True
                yield (ch, origin, origin + self.space_width, None, False, underlined)
                continue
            g, prof = entry
            if prof.has and not prev_profiled:
                origin = pen.place(prof, gap, False)
                right = pen.advance(prof, gap)
            else:
                origin = pen.place(prof, 0, prev_profiled)
                right = pen.advance(prof, gap if prof.has else bold)
            prev_profiled = prof.has
            yield (ch, origin, right, g, False, underlined)

    def measure(self, text, flags=0, limit=0xFFFFFFFF):
        """(width, characters counted)."""
        width = count = 0
        for _, _, right, _, skipped, _ in self.layout(text, flags):
            if not skipped:
                if right > limit:
                    break
                width = right
            count += 1
        return width, count

    def draw(self, text, flags=0):
        """The whole line as rows of intensities (width x cell height), glyphs combined by maximum,
        with mnemonic underline, underline and strike-through rows."""
        width, _ = self.measure(text, flags)
        h = self.cell[1]
        img = [[0] * width for _ in range(h)]
        under = None
        for _, origin, _, g, skipped, underlined in self.layout(text, flags):
            if g is None or skipped:
                continue
            for i, p in enumerate(g.pixels):
                x, y = origin + i % g.width, g.top + i // g.width
                if x < width and y < h:
                    img[y][x] = max(img[y][x], p)
            if underlined and under is None:
                under = (origin, g.width)
        if flags & 0x100:
            img[h - 1] = [255] * width
        elif under:
            for x in range(under[0], min(width, under[0] + under[1])):
                img[h - 1][x] = 255
        if flags & 0x80:
            img[h // 2] = [255] * width
        return img


def pgm(rows):
    h, w = len(rows), len(rows[0]) if rows else 0
    return b"P5 %d %d 255\n" % (w, h) + bytes(v for row in rows for v in row)


def glyph_rows(g):
    return [g.pixels[y * g.width:(y + 1) * g.width] for y in range(g.height)]


def main(argv):
    if len(argv) >= 2 and argv[0] == "decode":
        with open(argv[1], "rb") as f:
            for g in decode_range(f.read()):
                print(g.top, g.width, g.height, bytes(g.pixels).hex())
        return 0
    if len(argv) == 4 and argv[0] == "dump":
        import os
        with open(argv[1], "rb") as f:
            glyphs = decode_range(f.read())
        first = int(argv[2], 0)
        for i, g in enumerate(glyphs):
            with open(os.path.join(argv[3], "%04x.pgm" % (first + i)), "wb") as f:
                f.write(pgm(glyph_rows(g)))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

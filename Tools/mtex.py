#!/usr/bin/python3
"""The program's texture file (signatures MTEX and MTTX): an independent reader and writer, and
the fixtures the C++ reader is tested with.

  mtex.py fixtures DIR   writes DIR/NAME.mtex and DIR/NAME.blocks (the blocks the reader must
                         produce: every level's blocks back to back)
  mtex.py writer-fixtures DIR
                         writes DIR/NAME.src (every level's blocks back to back, as given to
                         the writer) and DIR/NAME.mtex (what the writer makes of them)
  mtex.py read FILE      prints the format, dims and level sizes of a file

Blocks are bytes objects of 8 or 16 bytes; a level is a list of blocks in row order.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dxt  # noqa: E402

FOURCC = ["DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"]
TRANSPARENT, ALPHA4, ALPHA8, SOLID_COLOUR, TERRAIN = 1, 2, 4, 8, 16
BORDERS = 0xC0000003
MAX_RUN = 18


def block_bytes(fmt):
    return 8 if fmt in ("DXT1", "DXTA") else 16


def has_alpha(fmt):
    return fmt != "DXT1"


def has_colour(fmt):
    return fmt != "DXTA"


def colour_at(fmt):
    return 8 if block_bytes(fmt) == 16 else 0


def sections_of(fmt):
    out = []
    if fmt == "DXT1":
        out.append(TRANSPARENT)
    if fmt in ("DXT2", "DXT3"):
        out.append(ALPHA4)
    if fmt in ("DXT4", "DXT5", "DXTA", "DXTL"):
        out.append(ALPHA8)
    if has_colour(fmt):
        out.append(SOLID_COLOUR)
    return out


def level_dims(w, h, n):
    return max(1, w >> n), max(1, h >> n)


def block_count(w, h):
    return ((w + 3) // 4) * ((h + 3) // 4)


def is_border(i):
    x, y = i % 64, i // 64
    return bool((BORDERS >> (x & 31)) & 1 or (BORDERS >> (y & 31)) & 1)


def value_bits(section):
    return {TRANSPARENT: 0, ALPHA4: 4, ALPHA8: 8, SOLID_COLOUR: 24}[section]


def run_code(n):
    if n == 1:
        return "1"
    if n == MAX_RUN:
        return "01"
    return format(17 - n, "06b")


def kind_code(section, kind):
    if section in (TRANSPARENT, SOLID_COLOUR):
        return str(kind)
    return "0" if kind == 0 else "10" if kind == 1 else "11"


def words_of(data):
    return list(struct.unpack("<%dI" % (len(data) // 4), data[:len(data) // 4 * 4]))


def block_colour(c0c1, idx):
    """ARGB of pixel 0 of a colour part by the DXT1 rules."""
    c0, c1 = c0c1 & 0xFFFF, c0c1 >> 16
    entries, four = dxt.colour_entries(c0, c1)
    i = idx & 3
    r, g, b = entries[i]
    a = 0 if (not four and i == 3) else 255
    return (a << 24) | (r << 16) | (g << 8) | b


def uniform_alpha8(part):
    bits = int.from_bytes(part[2:8], "little")
    first = bits & 7
    return all((bits >> (3 * i)) & 7 == first for i in range(16))


def block_alpha8(part):
    return dxt.alpha_values(part[0], part[1])[int.from_bytes(part[2:8], "little") & 7]


def alpha4_values(part):
    bits = int.from_bytes(part, "little")
    return [(bits >> (4 * i)) & 15 for i in range(16)]


# Writing.

class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, text):
        self.bits.extend(text)

    def put_value(self, v, n):
        if n:
            self.bits.extend(format(v, "0%db" % n))

    def words(self):
        bits = self.bits + ["0"] * (-len(self.bits) % 32)
        return [int("".join(bits[i:i + 32]), 2) for i in range(0, len(bits), 32)]


def choose_top(values):
    counts, best, best_count = {}, 0, 0
    for v in values:
        counts[v] = counts.get(v, 0) + 1
        if counts[v] > best_count:
            best, best_count = v, counts[v]
    return best


def write_section(section, fmt, blocks, alpha_done, colour_done, stream):
    """Decides and writes one section; returns True when it was written."""
    tested = alpha_done if section in (ALPHA4, ALPHA8) else colour_done
    covered = [i for i in range(len(blocks)) if not tested[i]]
    ca = colour_at(fmt)

    def colour_words(i):
        return struct.unpack("<II", blocks[i][ca:ca + 8])

    value = 0
    kinds = []
    if section == TRANSPARENT:
        for i in covered:
            ep, idx = colour_words(i)
            kinds.append(1 if idx == 0xFFFFFFFF and (ep >> 16) >= (ep & 0xFFFF) else 0)
    elif section == ALPHA4:
        uniform = []
        for i in covered:
            vals = alpha4_values(blocks[i][0:8])
            if len(set(vals)) == 1 and vals[0] != 0:
                uniform.append(vals[0])
        value = choose_top(uniform)
        assert value <= 15
        for i in covered:
            vals = alpha4_values(blocks[i][0:8])
            if len(set(vals)) != 1:
                kinds.append(0)
            else:
                kinds.append(1 if vals[0] == 0 else 2 if vals[0] == value else 0)
    elif section == ALPHA8:
        uniform = [block_alpha8(blocks[i][0:8]) for i in covered if uniform_alpha8(blocks[i][0:8])]
        value = choose_top([a for a in uniform if a != 0])
        for i in covered:
            part = blocks[i][0:8]
            if not uniform_alpha8(part):
                kinds.append(0)
            else:
                a = block_alpha8(part)
                kinds.append(1 if a == 0 else 2 if a == value else 0)
    else:
        uniform_words = (0, 0x55555555, 0xAAAAAAAA, 0xFFFFFFFF)
        colours = []
        for i in covered:
            ep, idx = colour_words(i)
            if idx in uniform_words:
                c = block_colour(ep, idx)
                if c >> 24:
                    colours.append(c & 0xFFFFFF)
        if not colours:
            return False
        colours.sort()
        best, best_len, run_start = colours[0], 0, 0
        for k in range(1, len(colours) + 1):
            if k == len(colours) or colours[k] != colours[run_start]:
                if k - run_start > best_len:
                    best, best_len = colours[run_start], k - run_start
                run_start = k
        m = 0xFF000000 | best
        s = best
        while True:
            ep, idx = dxt.solid_colour_block(s, fmt == "DXT1")
            got = block_colour(ep, idx) & 0xFFFFFF
            if got == s:
                break
            s = got
        value = s
        for i in covered:
            ep, idx = colour_words(i)
            kinds.append(1 if idx in uniform_words and block_colour(ep, idx) == m else 0)

    runs = []
    for kind in kinds:
        if runs and runs[-1][0] == kind and runs[-1][1] < MAX_RUN:
            runs[-1][1] += 1
        else:
            runs.append([kind, 1])
    cost = value_bits(section) + sum(len(run_code(n)) + len(kind_code(section, k))
                                     for k, n in runs)
    savings = 64 * sum(1 for k in kinds if k)
    if cost >= savings:
        return False
    stream.put_value(value, value_bits(section))
    for i, kind in zip(covered, kinds):
        if kind:
            if section == TRANSPARENT:
                alpha_done[i] = colour_done[i] = True
            elif section in (ALPHA4, ALPHA8):
                alpha_done[i] = True
            else:
                colour_done[i] = True
    for kind, n in runs:
        stream.put(run_code(n))
        stream.put(kind_code(section, kind))
    return True


def write(fmt, width, height, levels, signature=b"MTEX"):
    """levels: list of lists of blocks; returns the file bytes."""
    out = bytearray(signature + fmt.encode() + struct.pack("<HH", width, height))
    w, h = width, height
    for n, blocks in enumerate(levels):
        assert len(blocks) == block_count(w, h)
        flags = 0
        alpha_done = [False] * len(blocks)
        colour_done = [False] * len(blocks)
        if signature == b"MTTX" and n == 0 and (w, h) == (256, 256) and fmt in ("DXT2", "DXT3"):
            flags |= TERRAIN
            for i in range(len(blocks)):
                if is_border(i):
                    alpha_done[i] = colour_done[i] = True
        stream = BitWriter()
        for section in sections_of(fmt):
            if write_section(section, fmt, blocks, alpha_done, colour_done, stream):
                flags |= section
        words = stream.words()
        ca = colour_at(fmt)
        if has_alpha(fmt):
            for i, b in enumerate(blocks):
                if not alpha_done[i]:
                    words += struct.unpack("<II", b[0:8])
        if has_colour(fmt):
            for part in (0, 4):
                for i, b in enumerate(blocks):
                    if not colour_done[i]:
                        words.append(struct.unpack("<I", b[ca + part:ca + part + 4])[0])
        payload = struct.pack("<%dI" % len(words), *words)
        out += struct.pack("<II", 8 + len(payload), flags) + payload
        w, h = max(1, w >> 1), max(1, h >> 1)
    return bytes(out)


# Reading.

def probe(data):
    """(format, width, height, levels) or None."""
    if len(data) < 20 or data[0:4] not in (b"MTEX", b"MTTX"):
        return None
    fmt = data[4:8].decode("latin-1")
    if fmt not in FOURCC:
        return None
    width, height = struct.unpack("<HH", data[8:12])
    if not width or not height:
        return None
    offset, count = 12, 0
    while (width >> count) or (height >> count):
        if len(data) - offset < 8:
            return None
        size, flags = struct.unpack("<II", data[offset:offset + 8])
        if size <= 8 or offset + size > len(data) or flags >= 32:
            return None
        offset += size
        count += 1
        if offset == len(data):
            break
    return fmt, width, height, count


class BitReader:
    def __init__(self, words):
        self.bits = "".join(format(w, "032b") for w in words)
        self.pos = 0

    def read(self, n):
        chunk = self.bits[self.pos:self.pos + n].ljust(n, "0")
        self.pos += n
        return int(chunk, 2) if n else 0

    def run(self):
        if self.read(1):
            return 1
        if self.read(1):
            return MAX_RUN
        return 17 - self.read(4)


def read(data):
    """The levels' blocks of a file the probe accepts."""
    fmt, width, height, count = probe(data)
    bb, ca = block_bytes(fmt), colour_at(fmt)
    w, h = width, height
    offset = 12
    levels = []
    for _ in range(count):
        size, flags = struct.unpack("<II", data[offset:offset + 8])
        payload = data[offset + 8:offset + size]
        nblocks = block_count(w, h)
        blocks = [bytearray(bb) for _ in range(nblocks)]
        alpha_done = [False] * nblocks
        colour_done = [False] * nblocks
        borders = bool(flags & TERRAIN) and (w, h) == (256, 256) and fmt in ("DXT2", "DXT3")
        if borders:
            for i in range(nblocks):
                if is_border(i):
                    alpha_done[i] = colour_done[i] = True
        words = words_of(payload)
        bits = BitReader(words)
        for section in sections_of(fmt):
            if not flags & section:
                continue
            value = bits.read(value_bits(section))
            tested = alpha_done if section in (ALPHA4, ALPHA8) else colour_done
            todo = [i for i in range(nblocks) if not tested[i]]
            k = 0
            while k < len(todo):
                n = bits.run()
                if section in (TRANSPARENT, SOLID_COLOUR):
                    kind = bits.read(1)
                else:
                    kind = 1 + bits.read(1) if bits.read(1) else 0
                for i in todo[k:k + n]:
                    if not kind:
                        continue
                    if section == TRANSPARENT:
                        blocks[i][ca:ca + 8] = struct.pack("<II", 0xFFFFFFFE, 0xFFFFFFFF)
                        alpha_done[i] = colour_done[i] = True
                    elif section == ALPHA4:
                        blocks[i][0:8] = bytes([value * 0x11 if kind == 2 else 0] * 8)
                        alpha_done[i] = True
                    elif section == ALPHA8:
                        words8 = dxt.solid_alpha_block(value) if kind == 2 else [0, 0]
                        blocks[i][0:8] = struct.pack("<II", *words8)
                        alpha_done[i] = True
                    else:
                        blocks[i][ca:ca + 8] = struct.pack(
                            "<II", *dxt.solid_colour_block(value, fmt == "DXT1"))
                        colour_done[i] = True
                k += n
        raw = words[(bits.pos + 31) // 32:]
        raw_iter = iter(raw)

        def next_word():
            return next(raw_iter, 0)
        if has_alpha(fmt):
            for i in range(nblocks):
                if not alpha_done[i]:
                    blocks[i][0:8] = struct.pack("<II", next_word(), next_word())
        if has_colour(fmt):
            for part in (0, 4):
                for i in range(nblocks):
                    if not colour_done[i]:
                        blocks[i][ca + part:ca + part + 4] = struct.pack("<I", next_word())
        if borders:
            restore_borders(blocks)
        levels.append([bytes(b) for b in blocks])
        offset += size
        w, h = max(1, w >> 1), max(1, h >> 1)
    return fmt, width, height, levels


def mirror(block, flip_x, flip_y):
    alpha = list(struct.unpack("<4H", block[0:8]))
    index = list(block[12:16])
    if flip_x:
        alpha = [int("".join(reversed([format(r, "016b")[k:k + 4] for k in range(0, 16, 4)])), 2)
                 for r in alpha]
        index = [int("".join(reversed([format(r, "08b")[k:k + 2] for k in range(0, 8, 2)])), 2)
                 for r in index]
    if flip_y:
        alpha.reverse()
        index.reverse()
    return struct.pack("<4H", *alpha) + block[8:12] + bytes(index)


def restore_borders(blocks):
    for y in range(64):
        for x in range(64):
            bx, by = (BORDERS >> (x & 31)) & 1, (BORDERS >> (y & 31)) & 1
            if not bx and not by:
                continue
            source = blocks[(y ^ 3 if by else y) * 64 + (x ^ 3 if bx else x)]
            blocks[y * 64 + x][:] = mirror(bytes(source), bx, by)


# Fixtures.

def random_block(rnd, fmt, kind):
    """A block of the given kind: 'raw', 'transparent', 'solid', 'alpha0', 'alphav'."""
    bb, ca = block_bytes(fmt), colour_at(fmt)
    b = bytearray(rnd.getrandbits(8) for _ in range(bb))
    if kind == "transparent" and fmt == "DXT1":
        c0 = rnd.randrange(0x8000)
        b[0:8] = struct.pack("<HHI", c0, c0 + rnd.randrange(0x8000), 0xFFFFFFFF)
    if kind == "solid" and has_colour(fmt):
        b[ca:ca + 8] = struct.pack("<II", rnd.choice([0xF800FFFF, 0x07E0F81F]),
                                   rnd.choice([0, 0x55555555]))
    if kind in ("alpha0", "alphav") and has_alpha(fmt):
        if fmt in ("DXT2", "DXT3"):
            b[0:8] = bytes([0 if kind == "alpha0" else 0x99] * 8)
        else:
            a = 0 if kind == "alpha0" else 0x80
            b[0:8] = bytes([a, a]) + bytes(6)
    return bytes(b)


def fixture_levels(rnd, fmt, width, height, count, mix):
    levels = []
    w, h = width, height
    for _ in range(count):
        levels.append([random_block(rnd, fmt, rnd.choice(mix))
                       for _ in range(block_count(w, h))])
        w, h = max(1, w >> 1), max(1, h >> 1)
    return levels


def write_fixtures(directory):
    rnd = random.Random(4314)
    os.makedirs(directory, exist_ok=True)
    runs = ["raw"] * 2 + ["transparent"] * 3 + ["solid"] * 6 + ["alpha0"] * 3 + ["alphav"] * 4
    specs = [
        ("dxt1_runs", "DXT1", 64, 32, 7, b"MTEX", runs),
        ("dxt1_raw", "DXT1", 12, 20, 5, b"MTEX", ["raw"]),
        ("dxt2_runs", "DXT2", 32, 32, 6, b"MTEX", runs),
        ("dxt3_terrain", "DXT3", 256, 256, 3, b"MTTX", runs),
        ("dxt3_terrain_as_mtex", "DXT3", 256, 256, 1, b"MTEX", runs),
        ("dxt4_runs", "DXT4", 16, 64, 7, b"MTEX", runs),
        ("dxt5_runs", "DXT5", 128, 8, 8, b"MTEX", runs),
        ("dxt5_long_runs", "DXT5", 256, 64, 2, b"MTEX", ["alphav"] * 20 + ["solid"] * 20 + runs),
        ("dxta_runs", "DXTA", 24, 40, 4, b"MTEX", runs),
        ("dxtl_runs", "DXTL", 32, 16, 6, b"MTEX", runs),
        ("dxtn_runs", "DXTN", 8, 8, 4, b"MTTX", runs),
        ("dxt5_1x1", "DXT5", 1, 1, 1, b"MTEX", ["raw"]),
    ]
    for name, fmt, w, h, count, sig, mix in specs:
        levels = fixture_levels(rnd, fmt, w, h, count, mix)
        data = write(fmt, w, h, levels, sig)
        got = read(data)
        with open(os.path.join(directory, name + ".mtex"), "wb") as f:
            f.write(data)
        with open(os.path.join(directory, name + ".blocks"), "wb") as f:
            f.write(b"".join(b"".join(level) for level in got[3]))


def writer_block(rnd, fmt, kind):
    """A block for the writer's fixtures; kinds reach every section and its tie rules."""
    bb, ca = block_bytes(fmt), colour_at(fmt)
    b = bytearray(rnd.getrandbits(8) for _ in range(bb))
    colour = {"solid_a": (0xF800FFFF, 0), "solid_b": (0x07E0F81F, 0x55555555),
              # three-colour midpoint and a four-colour third entry: neither is 565-exact
              "solid_mid": (0xF81F07E0, 0xAAAAAAAA), "solid_third": (0x001FF800, 0xAAAAAAAA)}
    if kind == "transparent" and fmt == "DXT1":
        c0 = rnd.randrange(0x8000)
        b[0:8] = struct.pack("<HHI", c0, c0 + rnd.randrange(0x8000), 0xFFFFFFFF)
    if kind in colour and has_colour(fmt):
        b[ca:ca + 8] = struct.pack("<II", *colour[kind])
    if kind in ("alpha0", "alpha_a", "alpha_b", "alpha_stripes") and has_alpha(fmt):
        if fmt in ("DXT2", "DXT3"):
            v = {"alpha0": 0, "alpha_a": 0x99, "alpha_b": 0x44, "alpha_stripes": 0xF0}[kind]
            b[0:8] = bytes([v] * 8)
        elif kind == "alpha_stripes":
            b[0:8] = bytes([0x80, 0x20]) + bytes([0x88] * 6)
        else:
            a = {"alpha0": 0, "alpha_a": 0x80, "alpha_b": 0x30}[kind]
            b[0:8] = bytes([a, a]) + bytes(6)
    return bytes(b)


def writer_level(rnd, fmt, count):
    """Runs of one kind whose lengths straddle the split at 18."""
    kinds = ["raw", "transparent", "solid_a", "solid_b", "solid_mid", "solid_third",
             "alpha0", "alpha_a", "alpha_b", "alpha_stripes"]
    out = []
    while len(out) < count:
        kind = rnd.choice(kinds)
        out += [writer_block(rnd, fmt, kind) for _ in range(rnd.choice([1, 2, 17, 18, 19, 37]))]
    return out[:count]


def write_writer_fixtures(directory):
    rnd = random.Random(5011)
    os.makedirs(directory, exist_ok=True)
    specs = [("w_dxt1", "DXT1", 64, 64, 7, b"MTEX"), ("w_dxt1_odd", "DXT1", 36, 20, 6, b"MTEX"),
             ("w_dxt2", "DXT2", 32, 64, 7, b"MTEX"), ("w_dxt3", "DXT3", 64, 32, 7, b"MTEX"),
             ("w_dxt3_terrain", "DXT3", 256, 256, 3, b"MTTX"),
             ("w_dxt2_terrain", "DXT2", 256, 256, 1, b"MTTX"),
             ("w_dxt4", "DXT4", 32, 32, 6, b"MTEX"), ("w_dxt5", "DXT5", 64, 32, 7, b"MTEX"),
             ("w_dxta", "DXTA", 32, 32, 6, b"MTEX"), ("w_dxtl", "DXTL", 32, 16, 6, b"MTEX"),
             ("w_dxtn", "DXTN", 16, 16, 5, b"MTTX")]
    for name, fmt, w, h, count, sig in specs:
        levels = []
        for n in range(count):
            lw, lh = level_dims(w, h, n)
            levels.append(writer_level(rnd, fmt, block_count(lw, lh)))
        with open(os.path.join(directory, name + ".src"), "wb") as f:
            f.write(b"".join(b"".join(level) for level in levels))
        with open(os.path.join(directory, name + ".mtex"), "wb") as f:
            f.write(write(fmt, w, h, levels, sig))


def main(argv):
    if len(argv) == 3 and argv[1] == "fixtures":
        write_fixtures(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "writer-fixtures":
        write_writer_fixtures(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "read":
        with open(argv[2], "rb") as f:
            data = f.read()
        p = probe(data)
        if not p:
            print("refused")
            return 1
        fmt, w, h, levels = read(data)
        print(fmt, w, h, [len(level) for level in levels])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

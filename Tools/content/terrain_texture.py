#!/usr/bin/python3
"""Terrain texture files: raw 256 x 256 DXT3 tile textures as the file servers deliver them
(the program's MTTX texture file and DDS), and a reader of the converted form the client writes
back (the texture part, a chunk file of type 7 with the low-resolution cells and the colour, and
the 12-byte trailer {R, 0, tag}).

  terrain_texture.py fixtures DIR   writes DIR/NAME.mttx for solid (0xF800), checker and noise,
                                    DIR/solid.dds, green.converted (a converted file
                                    of one colour, 0x07E0), and the refused ones: small.mttx (128 x 128) and
                                    dxt1.dds (256 x 256 DXT1)
  terrain_texture.py read FILE      prints R, the chunk file's type, its chunk sizes and the colour
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import mtex  # noqa: E402
import RiffFile  # noqa: E402

TAG = struct.pack('<I', (ord('M') << 24) | (ord('T') << 16) | (ord('T') << 8) | ord('X'))
TRAILER = 12
CHUNK_LTILE, CHUNK_COLOUR = 1, 2


def dxt3_block(alpha_nibbles, c0, c1, indices):
    """alpha_nibbles: 16 values 0-15 in pixel order; indices: 16 values 0-3."""
    alpha = bytes(alpha_nibbles[2 * i] | alpha_nibbles[2 * i + 1] << 4 for i in range(8))
    idx = bytes(sum(indices[4 * r + x] << (2 * x) for x in range(4)) for r in range(4))
    return alpha + struct.pack('<HH', c0, c1) + idx


def solid(colour):
    return [dxt3_block([15] * 16, colour, colour, [0] * 16)] * (64 * 64)


def checker():
    """Squares of 32 texels, blue and green, opaque."""
    blocks = []
    for r in range(64):
        for c in range(64):
            colour = 0x001F if ((r // 8) + (c // 8)) % 2 else 0x07E0
            blocks.append(dxt3_block([15] * 16, colour, colour, [0] * 16))
    return blocks


def noise(seed=79):
    rnd = random.Random(seed)
    return [dxt3_block([rnd.randrange(16) for _ in range(16)], rnd.randrange(65536),
                       rnd.randrange(65536), [rnd.randrange(4) for _ in range(16)])
            for _ in range(64 * 64)]


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3


def ground(rgb, spread, seed):
    """Opaque ground of one hue: each block mixes two shades of it around rgb (spread: how far the
    shades lie apart), the texels chosen at random, so it reads as grass, soil or rock up close."""
    rnd = random.Random(seed)
    blocks = []
    for _ in range(64 * 64):
        shade = rnd.uniform(-spread, spread)
        light = [min(255, max(0, int(c * (1 + shade) + spread * 40))) for c in rgb]
        dark = [min(255, max(0, int(c * (1 + shade) - spread * 40))) for c in rgb]
        blocks.append(dxt3_block([15] * 16, rgb565(*light), rgb565(*dark), [rnd.randrange(4) for _ in range(16)]))
    return blocks


# The spawn maps' tile textures, by tile type: grass, soil, rock.
SPAWN_GROUNDS = (((88, 128, 56), 0.25, 1), ((128, 100, 70), 0.2, 2), ((130, 130, 125), 0.3, 3))


def spawn_textures():
    """The raw MTTX files of the spawn maps' tile types, in their order."""
    return [mtex.write('DXT3', 256, 256, [ground(*g)], b'MTTX') for g in SPAWN_GROUNDS]


def dds(fourcc, width, height, blocks_bytes, levels=1):
    """A block-compressed image in a DDS file: its levels' blocks back to back."""
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | (0x20000 if levels > 1 else 0)
    pixel_format = struct.pack('<II4s5I', 32, 0x4, fourcc, 0, 0, 0, 0, 0)
    top = max(1, width // 4) * max(1, height // 4) * (8 if fourcc == b'DXT1' else 16)
    header = struct.pack('<7I', 124, flags, height, width, top, 0, levels)
    header += b'\0' * 44 + pixel_format + struct.pack('<4I', 0x1000, 0, 0, 0) + b'\0' * 4
    assert len(header) == 124
    return b'DDS ' + header + blocks_bytes


def converted_solid(colour):
    """A converted file written here, not by the client: one colour at every level and cell."""
    block = dxt3_block([15] * 16, colour, colour, [0] * 16)
    texture = mtex.write('DXT3', 256, 256, [[block] * mtex.block_count(256 >> k, 256 >> k)
                                            for k in range(9)], b'MTTX')
    cells = b''.join(block * mtex.block_count(128 >> k, 128 >> k) for k in range(4))
    riff = RiffFile.riff_write(7, [(CHUNK_LTILE, dds(b'DXT3', 128, 128, cells, 4)),
                                   (CHUNK_COLOUR, struct.pack('<H', colour))])
    return texture + riff + struct.pack('<II', len(texture), 0) + TAG


def fixtures(directory):
    os.makedirs(directory, exist_ok=True)
    images = {'solid': solid(0xF800), 'checker': checker(), 'noise': noise()}
    for name, blocks in images.items():
        with open(os.path.join(directory, name + '.mttx'), 'wb') as f:
            f.write(mtex.write('DXT3', 256, 256, [blocks], b'MTTX'))
    with open(os.path.join(directory, 'solid.dds'), 'wb') as f:
        f.write(dds(b'DXT3', 256, 256, b''.join(images['solid'])))
    with open(os.path.join(directory, 'small.mttx'), 'wb') as f:
        f.write(mtex.write('DXT3', 128, 128, [solid(0xF800)[:32 * 32]], b'MTTX'))
    with open(os.path.join(directory, 'green.converted'), 'wb') as f:
        f.write(converted_solid(0x07E0))
    dxt1 = struct.pack('<HHI', 0xF800, 0xF800, 0) * (64 * 64)
    with open(os.path.join(directory, 'dxt1.dds'), 'wb') as f:
        f.write(dds(b'DXT1', 256, 256, dxt1))


def is_converted(data):
    return len(data) >= 8 and data[-4:] == TAG and data[-8:-4] == b'\0\0\0\0'


def read_converted(data):
    """-> (R, chunk file type, {chunk id: bytes}); ValueError for anything else."""
    if not is_converted(data) or len(data) < TRAILER:
        raise ValueError('not a converted terrain texture')
    r = struct.unpack_from('<I', data, len(data) - TRAILER)[0]
    if r > len(data) - TRAILER:
        raise ValueError('texture part past the end')
    type_, chunks = RiffFile.riff_read(data[r:len(data) - TRAILER])
    return r, type_, chunks


def main(argv):
    if len(argv) == 3 and argv[1] == 'fixtures':
        fixtures(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == 'read':
        with open(argv[2], 'rb') as f:
            data = f.read()
        r, type_, chunks = read_converted(data)
        colour = chunks.get(CHUNK_COLOUR, b'')
        print('R', r, 'type', type_, 'chunks', {k: len(v) for k, v in sorted(chunks.items())},
              'colour', '%#06x' % struct.unpack('<H', colour)[0] if len(colour) == 2 else None)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))

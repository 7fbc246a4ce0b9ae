#!/usr/bin/python3
"""Chunked data files, from the format's description alone.

A file is a 5-byte header, the signature "ffwm" and a type byte (1..8), then chunks back to back:
u32 id, u32 byte count (little-endian), the bytes.

    riff_write(type, chunks) -> bytes     chunks: a list of (id, bytes), written as they stand
                                          (duplicates and empty chunks included, for fixtures)
    riff_read(data) -> (type, {id: bytes})
                                          as a reader sees the file: empty chunks are absent, a
                                          later chunk replaces an earlier one of the same id but
                                          keeps its place, and reading stops quietly at a chunk
                                          that runs past the end. ValueError for a bad header.

Run as a program it writes the test fixtures:

    /usr/bin/python3 Tools/RiffFile.py Tests/Data/Riff

For each case <name>.riff is the file and <name>.out what writing it back must give: the chunks
riff_read finds, in their order.
"""

import os
import struct
import sys

SIGNATURE = b"ffwm"
TYPES = 9
HEADER_BYTES = 5
CHUNK_HEADER_BYTES = 8


def riff_write(type_, chunks):
    if not 0 < type_ < TYPES:
        raise ValueError("type %d outside 1..8" % type_)
    out = bytearray(SIGNATURE + bytes([type_]))
    for chunk_id, data in chunks:
        out += struct.pack("<II", chunk_id, len(data)) + bytes(data)
    return bytes(out)


def riff_read(data):
    if len(data) < HEADER_BYTES or data[:4] != SIGNATURE or data[4] >= TYPES:
        raise ValueError("not a chunk file")
    chunks = {}
    pos = HEADER_BYTES
    while len(data) - pos >= CHUNK_HEADER_BYTES:
        chunk_id, size = struct.unpack_from("<II", data, pos)
        if size > len(data) - pos - CHUNK_HEADER_BYTES:
            break
        pos += CHUNK_HEADER_BYTES
        if size:
            chunks[chunk_id] = bytes(data[pos:pos + size])
        pos += size
    return data[4], chunks


def _pattern(n, seed):
    return bytes((i * 31 + seed * 7 + (i >> 8)) & 0xFF for i in range(n))


def fixtures():
    """(name, file bytes) of every test case."""
    cases = []
    cases.append(("Empty", riff_write(7, [])))
    # Lengths 1, 3 and 5 put every later header and body at an odd offset.
    cases.append(("OddOffsets", riff_write(2, [(1, b"a"), (0x80000001, _pattern(3, 1)),
                                              (0xFFFFFFFF, _pattern(5, 2)), (9, _pattern(300, 3))])))
    cases.append(("Duplicates", riff_write(4, [(5, b"first"), (6, b"x"), (5, b"second body"),
                                              (7, b"yz"), (6, b"x again")])))
    cases.append(("ZeroByteChunk", riff_write(8, [(1, b"abc"), (2, b""), (3, b"def")])))
    # A later empty chunk does not remove an earlier one.
    cases.append(("ZeroByteDuplicate", riff_write(8, [(2, b"kept"), (2, b"")])))
    truncated = riff_write(7, [(1, b"whole"), (2, _pattern(40, 4))])
    cases.append(("TruncatedBody", truncated[:-1]))
    cases.append(("TruncatedHeader", riff_write(7, [(1, b"whole")]) + b"\x02\x00\x00\x00\x10"))
    cases.append(("LengthNear4G", riff_write(1, [(1, b"ok")]) +
                  struct.pack("<II", 2, 0xFFFFFFF8) + b"tail"))
    # One small file of every type, for readers that tell files apart by their type.
    for type_ in range(1, TYPES):
        cases.append(("Type%d" % type_, riff_write(type_, [(1, _pattern(16, type_))])))
    return cases


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in fixtures():
        type_, chunks = riff_read(data)
        with open(os.path.join(folder, name + ".riff"), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, name + ".out"), "wb") as f:
            f.write(riff_write(type_, list(chunks.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

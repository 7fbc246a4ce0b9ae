#!/usr/bin/python3
"""Writes the local-archive test fixtures, from the archive file format's description alone.

Usage: /usr/bin/python3 Tools/ArchiveFixtures.py Tests/Data/Archive

It writes small archive files (*.dat) and Manifest.txt, which says what each one must open to:

    [Name.dat]
    open <generation>                    the file opens to the MFT of that generation
    refuse                               the file holds no archive a reader accepts
    file <id> <lowest id> <stream> <bytes> <crc>
                                         after opening (and any repair), id names a file whose
                                         lowest id is <lowest id> and whose stream reads back as
                                         <bytes> bytes with zlib's CRC-32 <crc> (hexadecimal);
                                         the files listed are all there is
    log <text>                           a line the open logs

This writer shares no code with the engine: layout, CRCs and chains are computed here from the
format's rules (little-endian, block-aligned extents, MFT CRC without entry 3, chains running
head, newest, ..., oldest). The output is deterministic.
"""

import os
import struct
import sys
import zlib

MAGIC = 0x1A574D32 + 1          # plus the program id
SIGNATURE = 0x1A74664D          # "Mft" 0x1A
FLAG_MODIFICATION = 1
FLAG_CORRUPT = 2
USED = 1
FIRST = 2
EXTRA_COMPRESSED = 0x8001

# 1,000 bytes of "a" as the program's compressor codes them (method 0, one block).
COMPRESSED_A1000 = bytes.fromhex(
    "061d010210421ae44208218408218410218410428410d200104208210c0048840000cf83")


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def content(seed, size):
    """Deterministic bytes: a small linear congruential sequence."""
    out = bytearray()
    x = seed * 2654435761 & 0xFFFFFFFF
    for _ in range(size):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 16 & 0xFF)
    return bytes(out)


class Stream:
    """A stream as stored: its bytes (data then extra records) and the extra-record count."""

    def __init__(self, number, stored, extra=0, expect=None):
        self.number = number
        self.stored = stored
        self.extra = extra
        self.expect = stored if expect is None else expect   # the content a reader gets


def verbatim(number, data):
    return Stream(number, data)


def compressed(number, packed, size, expect):
    record = struct.pack("<HHI", 8, EXTRA_COMPRESSED, size)
    return Stream(number, packed + record, 8, expect)


def with_optional_record(number, data):
    # A record type below 0x8000 is skipped by readers; the content is the data before it.
    record = struct.pack("<HH", 6, 0x0042) + b"\x01\x02"
    return Stream(number, data + record, 6, data)


class Archive:
    """Builds one archive image. Entries are placed where the caller says; extents are laid out
    in the order they are added, each at the next block boundary (plus optional gaps)."""

    def __init__(self, block=512, header_bytes=32):
        self.block = block
        self.header_bytes = header_bytes
        self.image = bytearray(max(header_bytes, 32))
        self.entries = {}         # index -> [offset, size, extra, flags, stream, next, crc]
        self.slots = []           # (fileId, mftIndex)
        self.expect = []          # (id, lowest, stream, content)

    def end(self):
        return len(self.image)

    def place(self, data, gap_blocks=0):
        """Appends data at a block boundary; returns its offset (0 for no data)."""
        if not data:
            return 0
        offset = -(-len(self.image) // self.block) * self.block + gap_blocks * self.block
        self.image.extend(b"\xA5" * (offset - len(self.image)))   # gaps hold garbage
        self.image.extend(data)
        return offset

    def add_file(self, ids, streams, indexes, gap_blocks=0):
        """streams in the order they were written; indexes: the MFT index of each stream."""
        head = indexes[0]
        # Chain: head (first written), then the later streams newest first.
        order = [0] + list(range(len(streams) - 1, 0, -1))
        chain = [indexes[i] for i in order]
        for pos, i in enumerate(order):
            s = streams[i]
            offset = self.place(s.stored, gap_blocks)
            nxt = chain[pos + 1] if pos + 1 < len(chain) else 0
            flags = USED | FIRST if pos == 0 else USED
            self.entries[indexes[i]] = [offset, len(s.stored), s.extra, flags, s.number, nxt, crc(s.stored)]
        for fid in ids:
            self.slots.append((fid, head))
            for s in streams:
                self.expect.append((fid, min(ids), s.number, s.expect))
        return head

    def directory_bytes(self):
        return b"".join(struct.pack("<II", f, i) for f, i in self.slots)

    def write_directory(self, damage=False):
        data = self.directory_bytes()
        offset = self.place(data)
        self.entries[2] = [offset, len(data), 0, USED | FIRST, 0, 0, crc(data)]
        if damage:
            self.image[offset] ^= 0xFF

    def mft_bytes(self, count, generation, offset):
        size = 24 * count
        entries = dict(self.entries)
        entries[1] = [0, 32, 0, USED | FIRST, 0, 0, 0]
        entries[3] = [offset, size, 0, USED | FIRST, 0, 0, 0]
        out = bytearray(size)
        struct.pack_into("<IIII", out, 0, SIGNATURE, generation, 0, count)
        for index, (off, sz, extra, flags, stream, nxt, c) in entries.items():
            if index >= 1:
                struct.pack_into("<QIHBBII", out, 24 * index, off, sz, extra, flags, stream, nxt, c)
        table_crc = crc(bytes(out[:72]) + bytes(out[96:]))
        struct.pack_into("<I", out, 24 * 3 + 20, table_crc)
        return bytes(out)

    def commit(self, generation, damage_directory=False, count=None):
        """Writes the directory and the MFT; returns the MFT's (offset, size) and what this
        version holds. Then starts the next version: a new directory over the same extents."""
        self.write_directory(damage=damage_directory)
        offset, size = self.write_mft(generation, count)
        holds = self.expect
        self.expect = []
        self.slots = []
        return offset, size, holds

    def write_mft(self, generation, count=None):
        """Places the MFT (entry 3 describing itself); returns (offset, size)."""
        if count is None:
            count = max([16] + [i + 1 for i in self.entries])
        offset = -(-len(self.image) // self.block) * self.block
        table = self.mft_bytes(count, generation, offset)
        assert self.place(table) == offset
        return offset, len(table)

    def header(self, mft_offset, mft_size, flags=0, block=None, magic=MAGIC):
        block = self.block if block is None else block
        start = struct.pack("<III", magic, self.header_bytes, block)
        head = start + struct.pack("<I", crc(start)) + struct.pack("<QII", mft_offset, mft_size, flags)
        self.image[0:32] = head
        for i in range(32, self.header_bytes):
            self.image[i] = 0xEE       # header bytes past 32 are ignored by readers


class Manifest:
    def __init__(self):
        self.lines = []

    def section(self, name):
        self.lines.append("[%s]" % name)

    def add(self, line):
        self.lines.append(line)

    def files(self, expect):
        for fid, lowest, stream, data in sorted(expect):
            self.add("file %x %x %d %d %08x" % (fid, lowest, stream, len(data), crc(data)))


def save(folder, name, image, manifest):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(image)
    manifest.section(name)


def rich_archive(block, header_bytes):
    """Multi-stream files, links, temporary ids, empty, compressed and flagged streams, free
    entries and slots, and gaps between extents."""
    a = Archive(block, header_bytes)
    a.add_file([1], [verbatim(0, b"hello, archive\n")], [16])
    a.add_file([2], [verbatim(0, content(2, 700)), verbatim(1, content(3, 33)),
                     verbatim(7, content(4, 1500)), verbatim(255, b"")], [18, 25, 17, 19], gap_blocks=1)
    a.add_file([3, 30, 0x7FFFFFFF], [verbatim(0, content(5, 513)), verbatim(2, content(6, 5))], [20, 21])
    a.add_file([0x80000005], [verbatim(0, content(7, 100))], [22])
    a.add_file([4], [verbatim(0, b"")], [23])
    a.add_file([5], [compressed(0, COMPRESSED_A1000, 1000, b"a" * 1000)], [24])
    a.add_file([6], [with_optional_record(3, content(8, 64))], [27])
    a.slots.insert(2, (0, 0))                  # a free slot between files
    a.slots.append((0x1234, 0))                # neither a file nor free: left as it is
    offset, size, a.expect = a.commit(generation=41)  # entry 26 stays free
    a.header(offset, size, flags=FLAG_MODIFICATION)
    return a


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "Tests/Data/Archive"
    os.makedirs(folder, exist_ok=True)
    m = Manifest()

    for block, header_bytes, name in ((512, 32, "Rich512.dat"), (16, 64, "Rich16.dat")):
        a = rich_archive(block, header_bytes)
        save(folder, name, a.image, m)
        m.add("open 41")
        m.files(a.expect)

    # An empty archive: 16 entries, no files; entry 2 describes data that must be ignored.
    a = Archive()
    junk = a.place(b"not a directory!")
    a.entries[2] = [junk, 16, 0, USED | FIRST, 0, 0, 0x12345678]
    offset, size = a.write_mft(generation=0)
    a.header(offset, size)
    save(folder, "Empty.dat", a.image, m)
    m.add("open 0")

    # Refused: two files whose extents overlap by one byte.
    a = Archive()
    a.add_file([1], [verbatim(0, content(1, 513))], [16])
    a.add_file([2], [verbatim(0, content(2, 10))], [17])
    a.entries[17][0] = a.entries[16][0] + 512
    offset, size, _ = a.commit(generation=3)
    a.header(offset, size)
    save(folder, "Overlap.dat", a.image, m)
    m.add("refuse")

    # Refused: a chain that returns to an earlier entry (16 -> 18 -> 17 -> 18), and chains that
    # name an index below 16 or beyond the table.
    for name, target in (("Cycle.dat", 18), ("ChainLow.dat", 5), ("ChainHigh.dat", 40)):
        a = Archive()
        a.add_file([1], [verbatim(0, b"one"), verbatim(1, b"two"), verbatim(2, b"three")], [16, 17, 18])
        assert a.entries[16][5] == 18 and a.entries[18][5] == 17 and a.entries[17][5] == 0
        a.entries[17][5] = target
        offset, size, _ = a.commit(generation=3, count=20)
        a.header(offset, size)
        save(folder, name, a.image, m)
        m.add("refuse")

    # Refused headers: block sizes 131072 and 0 (with a matching CRC), and a short file.
    for name, block in (("Block131072.dat", 131072), ("Block0.dat", 0)):
        a = Archive()
        a.add_file([1], [verbatim(0, b"x")], [16])
        offset, size, _ = a.commit(generation=1)
        a.header(offset, size, block=block)
        save(folder, name, a.image, m)
        m.add("refuse")
    save(folder, "Short.dat", rich_archive(512, 32).image[:31], m)
    m.add("refuse")

    # Two MFTs with generations 0xFFFFFFFF and 1, the header pointing past the end (a cut-off
    # copy): the newer by signed difference, 1, wins.
    a = Archive()
    a.add_file([1], [verbatim(0, b"older")], [16])
    a.commit(generation=0xFFFFFFFF)
    a.add_file([1], [verbatim(0, b"newer")], [16])
    a.add_file([2], [verbatim(0, b"only in the newer")], [17])
    offset, size, newer = a.commit(generation=1)
    a.header(offset + 4096, size)
    save(folder, "Generations.dat", a.image, m)
    m.add("open 1")
    m.files(newer)

    # The newest MFT's directory is damaged: the older MFT is used.
    a = Archive()
    a.add_file([1], [verbatim(0, b"generation five")], [16])
    a.add_file([2], [verbatim(0, content(9, 900))], [17])
    _, _, five = a.commit(generation=5)
    a.add_file([1], [verbatim(0, b"generation six")], [16])
    offset, size, _ = a.commit(generation=6, damage_directory=True)
    a.header(offset, size)
    save(folder, "DirectoryDamaged.dat", a.image, m)
    m.add("open 5")
    m.files(five)

    # FLAG_CORRUPT over a sound MFT: every stream is checked; file 9 (two streams, ids 9 and 90)
    # has a damaged stream and goes whole.
    a = Archive()
    a.add_file([1], [verbatim(0, b"sound")], [16])
    a.add_file([9, 90], [verbatim(0, content(10, 300)), verbatim(1, content(11, 40))], [17, 18])
    a.add_file([2], [verbatim(0, content(12, 2000))], [19])
    offset, size, holds = a.commit(generation=12)
    a.header(offset, size, flags=FLAG_CORRUPT)
    damaged = a.entries[18][0]
    a.image[damaged + 3] ^= 0x40
    save(folder, "CorruptFlag.dat", a.image, m)
    m.add("open 12")
    m.files([e for e in holds if e[0] not in (9, 90)])

    # The first 12 header bytes damaged over a sound archive: it is found by its MFT.
    a = rich_archive(512, 32)
    a.image[0:4] = b"\0\0\0\0"
    save(folder, "HeaderDamaged.dat", a.image, m)
    m.add("open 41")
    m.files(a.expect)

    # Directory and MFT disagree: head 20 has no id, id 77 names a stream entry, id 78 an
    # index past the table.
    a = Archive()
    a.add_file([1], [verbatim(0, b"kept"), verbatim(1, b"kept too")], [16, 17])
    kept = list(a.expect)
    a.add_file([5], [verbatim(0, b"unnamed")], [20])
    a.slots = [s for s in a.slots if s[0] != 5]
    a.slots.append((77, 17))
    a.slots.append((78, 900))
    offset, size, _ = a.commit(generation=2)
    a.header(offset, size)
    save(folder, "Mismatch.dat", a.image, m)
    m.add("open 2")
    m.files(kept)
    m.add("log Entry 17 exists in directory but not mft")
    m.add("log Entry 20 exists in mft but not directory")
    m.add("log Entry 900 exists in directory but not mft")

    with open(os.path.join(folder, "Manifest.txt"), "w") as f:
        f.write("# Written by Tools/ArchiveFixtures.py; see there.\n")
        f.write("\n".join(m.lines) + "\n")


if __name__ == "__main__":
    main()

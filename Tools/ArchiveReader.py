#!/usr/bin/python3
"""Reads a local archive file from the archive format's description alone (the reading side of
ArchiveFixtures.py; no code is shared with the engine): the header, the committed MFT it points
at, the directory, and stream contents checked against their CRCs.

Usage: /usr/bin/python3 Tools/ArchiveReader.py ARCHIVE      lists "id lowest stream bytes crc"

Compressed streams are returned as stored, with their uncompressed size: expanding them is the
engine's compressor's business, which this reader does not repeat.
"""

import struct
import sys
import zlib

MAGIC = 0x1A574D32 + 1
SIGNATURE = 0x1A74664D
USED = 1
FIRST = 2
EXTRA_COMPRESSED = 0x8001
FIRST_FILE = 16


class ArchiveError(Exception):
    pass


class Stream:
    def __init__(self, number, data, compressed_size):
        self.number = number
        self.data = data                        # the content, or the stored bytes if compressed
        self.compressed_size = compressed_size  # 0: data is the content


class Archive:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.image = f.read()
        self._header()
        self._mft()
        self._directory()

    def _header(self):
        img = self.image
        if len(img) < 32:
            raise ArchiveError("shorter than a header")
        magic, header_bytes, block, head_crc = struct.unpack_from("<IIII", img, 0)
        if magic != MAGIC or header_bytes < 32:
            raise ArchiveError("not an archive")
        if not block or block & (block - 1) or block > 65536:
            raise ArchiveError("bad block size %d" % block)
        if head_crc != zlib.crc32(img[:12]):
            raise ArchiveError("header crc")
        self.block = block
        self.mft_offset, self.mft_bytes, self.flags = struct.unpack_from("<QII", img, 16)

    def _mft(self):
        img, offset, size = self.image, self.mft_offset, self.mft_bytes
        if size % 24 or size < 24 * 16 or offset + size > len(img):
            raise ArchiveError("bad MFT extent")
        sig, self.generation, reserved, count = struct.unpack_from("<IIII", img, offset)
        if sig != SIGNATURE or reserved or count != size // 24:
            raise ArchiveError("bad MFT descriptor")
        table = img[offset:offset + size]
        entries = [struct.unpack_from("<QIHBBII", table, 24 * i) for i in range(count)]
        for index in (1, 2, 3):
            _, _, extra, flags, stream, nxt, _ = entries[index]
            if extra or flags != USED | FIRST or stream or nxt:
                raise ArchiveError("bad fixed entry %d" % index)
        if entries[1][:2] != (0, 32) or entries[3][:2] != (offset, size):
            raise ArchiveError("bad header or MFT entry")
        if zlib.crc32(table[:72] + table[96:]) != entries[3][6]:
            raise ArchiveError("MFT crc")
        spans = []
        for index, (off, sz, extra, flags, stream, nxt, _) in enumerate(entries):
            if index == 0 or not sz:
                continue
            if off % self.block or off + sz > len(img) or extra > sz:
                raise ArchiveError("entry %d outside the file" % index)
            spans.append((off, sz))
        spans.sort()
        end = 0
        for off, sz in spans:
            if off < end:
                raise ArchiveError("overlapping extents")
            end = -(-(off + sz) // self.block) * self.block
        for index in range(FIRST_FILE, count):
            if not entries[index][3] & USED:
                continue
            seen, at = set(), index
            while at:
                if at < FIRST_FILE or at >= count or at in seen:
                    raise ArchiveError("bad chain from %d" % index)
                seen.add(at)
                at = entries[at][5]
        self.entries = entries

    def _directory(self):
        off, sz, extra, _, _, _, dir_crc = self.entries[2]
        self.files = {}
        if not any(e[3] & USED for e in self.entries[FIRST_FILE:]):
            return
        if extra or not sz or sz % 8:
            raise ArchiveError("bad directory entry")
        data = self.image[off:off + sz]
        if zlib.crc32(data) != dir_crc:
            raise ArchiveError("directory crc")
        for i in range(0, sz, 8):
            file_id, head = struct.unpack_from("<Ii", data, i)
            if not file_id or head <= 0:
                continue
            if file_id in self.files:
                raise ArchiveError("id %#x twice" % file_id)
            if head >= len(self.entries) or self.entries[head][3] != USED | FIRST:
                raise ArchiveError("id %#x names no file head" % file_id)
            self.files[file_id] = head

    def lowest(self, file_id):
        head = self.files[file_id]
        return min(i for i, h in self.files.items() if h == head)

    def streams(self, file_id):
        """{stream number: Stream} of a file; ArchiveError for a damaged stream."""
        out, at = {}, self.files[file_id]
        while at:
            off, sz, extra, _, number, nxt, crc = self.entries[at]
            stored = self.image[off:off + sz]
            if crc and zlib.crc32(stored) != crc:
                raise ArchiveError("stream %d of %#x fails its crc" % (number, file_id))
            body, records, size = stored[:sz - extra], stored[sz - extra:], 0
            pos = 0
            while pos < len(records):
                if pos + 4 > len(records):
                    raise ArchiveError("truncated extra record")
                rec_bytes, rec_type = struct.unpack_from("<HH", records, pos)
                if rec_type == EXTRA_COMPRESSED:
                    if rec_bytes != 8 or pos + 8 > len(records):
                        raise ArchiveError("bad compressed record")
                    (size,) = struct.unpack_from("<I", records, pos + 4)
                elif rec_type & 0x8000 or rec_bytes < 4:
                    raise ArchiveError("unknown required record %#x" % rec_type)
                pos += rec_bytes
            if pos != len(records):
                raise ArchiveError("extra records overrun")
            out[number] = Stream(number, body, size)
            at = nxt
        return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: ArchiveReader.py ARCHIVE")
    archive = Archive(sys.argv[1])
    for file_id in sorted(archive.files):
        for number, s in sorted(archive.streams(file_id).items()):
            print("%x %x %d %d %08x" % (file_id, archive.lowest(file_id), number,
                                        s.compressed_size or len(s.data), zlib.crc32(s.data)))


if __name__ == "__main__":
    main()

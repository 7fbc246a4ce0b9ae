#!/usr/bin/python3
"""Writes reconnect records (archive file 11) for tests, from the record's own layout.

The record is 73 bytes, little-endian, packed:
  u8 version (1), u32 build id, u32 server, u32 mission, u32 reconnectable,
  6 x u32 transfer key, u32 value, u32 value2, 4 x u32 character key,
  u32 minutes since 2001-01-01, u32 CRC-32 of the 69 bytes before it.

Usage: ReconnectRecord.py JOB
JOB holds one record a line: the output path, then name=value fields (decimal or 0x hex; the keys
as comma-separated words). Fields left out are 0. Besides the fields:
  version=N    the version byte (default 1)
  size=N       cut or zero-pad the finished record to N bytes
  badcrc=1     flip the stored CRC's low bit
"""
import struct
import sys
import zlib

FIELDS = ("build", "server", "mission", "reconnectable", "value", "value2", "minutes")


def number(text):
    return int(text, 0) & 0xFFFFFFFF


def words(text, count):
    values = [number(w) for w in text.split(",")] if text else []
    if len(values) > count:
        raise ValueError("at most %d words" % count)
    return values + [0] * (count - len(values))


def record(fields):
    body = struct.pack(
        "<BIIII6III4II",
        int(fields.get("version", "1"), 0),
        *(number(fields.get(name, "0")) for name in FIELDS[:4]),
        *words(fields.get("key", ""), 6),
        number(fields.get("value", "0")),
        number(fields.get("value2", "0")),
        *words(fields.get("character", ""), 4),
        number(fields.get("minutes", "0")),
    )
    crc = zlib.crc32(body) & 0xFFFFFFFF
    if fields.get("badcrc") == "1":
        crc ^= 1
    data = body + struct.pack("<I", crc)
    assert len(data) == 73
    if "size" in fields:
        size = int(fields["size"], 0)
        data = data[:size] + bytes(max(0, size - len(data)))
    return data


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as job:
        for line in job:
            parts = line.split()
            if not parts:
                continue
            fields = dict(part.split("=", 1) for part in parts[1:])
            with open(parts[0], "wb") as out:
                out.write(record(fields))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

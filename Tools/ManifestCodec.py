#!/usr/bin/python3
"""Download manifest id lists and the mission-version cache file, from the formats alone.

A manifest buffer (little-endian) is a u16 count (0: no ids, whatever follows; otherwise it only
sizes the list), then a u32 first id, then one code per further id up to the end of the buffer:

    code b in 0..253    next = previous + b + 1
    code 254            next = previous + (u16 that follows) + 255
    code 255            next = previous + (u32 that follows)          (all sums modulo 2**32)

    encode(ids) -> bytes        ids sorted and distinct; the count is capped at 0xFFFF
    decode(data) -> [ids]       ValueError for one byte, a missing first id or a cut operand

The mission-version cache is a chunk file of type 4 with chunks 0 (u64 mask time as FILETIME, u32
mission count 877), 1 (the 112-byte mission mask) and 2 (877 u32 versions).

    cache_file(mask_time, mask, versions, ...) -> bytes

Run as a program it writes the test fixtures:

    /usr/bin/python3 Tools/ManifestCodec.py Tests/Data/Mission

manifest-cases.txt holds one case a line: "ok <hex> <ids...>" or "refused <hex>"; the cache
files are named after what is wrong with them.
"""

import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from RiffFile import riff_write  # noqa: E402

MISSIONS = 877
MASK_BYTES = 112
CACHE_TYPE = 4
FILETIME_2001 = 0x01C07385C89DC000
FILETIME_PER_SEC = 10000000
# The clock the cache fixtures are made for: 800,000,000 s after 2001.
FIXTURE_NOW = FILETIME_2001 + 800000000 * FILETIME_PER_SEC
HOUR = 3600 * FILETIME_PER_SEC


def encode(ids):
    if not ids:
        return b"\x00\x00"
    out = bytearray(struct.pack("<HI", min(len(ids), 0xFFFF), ids[0]))
    for prev, cur in zip(ids, ids[1:]):
        step = cur - prev
        if not 0 < step < 1 << 32:
            raise ValueError("ids must be sorted and distinct")
        if step <= 254:
            out.append(step - 1)
        elif step - 255 <= 0xFFFF:
            out += b"\xfe" + struct.pack("<H", step - 255)
        else:
            out += b"\xff" + struct.pack("<I", step)
    return bytes(out)


def decode(data):
    if len(data) == 0:
        return []
    if len(data) < 2:
        raise ValueError("one-byte buffer")
    (count,) = struct.unpack_from("<H", data, 0)
    if count == 0:
        return []
    if len(data) < 6:
        raise ValueError("first id cut")
    (cur,) = struct.unpack_from("<I", data, 2)
    ids = [cur]
    pos = 6
    while pos < len(data):
        code = data[pos]
        pos += 1
        if code < 254:
            cur += code + 1
        elif code == 254:
            if len(data) - pos < 2:
                raise ValueError("u16 operand cut")
            cur += struct.unpack_from("<H", data, pos)[0] + 255
            pos += 2
        else:
            if len(data) - pos < 4:
                raise ValueError("u32 operand cut")
            cur += struct.unpack_from("<I", data, pos)[0]
            pos += 4
        cur &= 0xFFFFFFFF
        ids.append(cur)
    return ids


def random_ids(rng, n, first=None):
    """Sorted ids with steps mostly 1..300 and a few that need the u16 and u32 codes."""
    cur = rng.randrange(1, 1 << 20) if first is None else first
    ids = [cur]
    for _ in range(n - 1):
        pick = rng.random()
        if pick < 0.9:
            cur += rng.randint(1, 300)
        elif pick < 0.97:
            cur += rng.randint(255, 65790)
        else:
            cur += rng.randint(65791, 1 << 24)
        ids.append(cur)
    return ids


def cache_file(mask_time, mask, versions, type_=CACHE_TYPE, count=MISSIONS, resize=(0, 0, 0)):
    """resize adds (or removes) bytes at the end of chunks 0, 1 and 2."""
    bodies = [struct.pack("<QI", mask_time, count), bytes(mask),
              struct.pack("<%dI" % len(versions), *versions)]
    chunks = []
    for chunk_id, (body, extra) in enumerate(zip(bodies, resize)):
        body = body + bytes(extra) if extra >= 0 else body[:extra]
        chunks.append((chunk_id, body))
    return riff_write(type_, chunks)


def fixture_versions():
    return [(m * 7 + 3) & 0xFFFFFFFF for m in range(MISSIONS)]


def fixture_mask():
    mask = bytearray(MASK_BYTES)
    for m in (0, 7, 100, 876):
        mask[m // 8] |= 1 << (m % 8)
    return bytes(mask)


def cache_fixtures():
    v, mask, fresh = fixture_versions(), fixture_mask(), FIXTURE_NOW - HOUR
    cases = [("CacheValid", cache_file(fresh, mask, v)),
             ("CacheStale", cache_file(FIXTURE_NOW - 25 * HOUR, mask, v)),
             ("CacheType3", cache_file(fresh, mask, v, type_=3)),
             ("CacheCount876", cache_file(fresh, mask, v, count=876)),
             # What the client writes back for the stale file: mask empty and dated now.
             ("CacheStaleRewritten", cache_file(FIXTURE_NOW, bytes(MASK_BYTES), v))]
    for chunk in range(3):
        for extra in (1, -1):
            resize = [0, 0, 0]
            resize[chunk] = extra
            cases.append(("CacheChunk%d%s" % (chunk, "Long" if extra > 0 else "Short"),
                          cache_file(fresh, mask, v, resize=tuple(resize))))
    return cases


def manifest_cases():
    """(bytes, ids or None for refused)."""
    example = bytes.fromhex("03 00 10 00 00 00 00 FE 01 00")
    cases = [(example, [16, 17, 273]),
             (b"\x00\x00\x01\x02\x03", []),
             (b"", []),
             (b"\x05", None),
             (b"\x01\x00\x10\x00\x00", None),
             (b"\x02\x00\x10\x00\x00\x00\xfe\x01", None),
             (b"\x02\x00\x10\x00\x00\x00\xff\x01\x00\x00", None),
             # Steps on each side of the code boundaries.
             (encode([1, 255, 510, 66300, 66300 + 65791]), [1, 255, 510, 66300, 66300 + 65791])]
    rng = random.Random(110)
    for n in (1, 2, 3, 17, 200, 1000):
        ids = random_ids(rng, n)
        cases.append((encode(ids), ids))
    # Every truncation of a valid buffer: refused inside a field, the ids so far at a code's end.
    valid = encode([5, 6, 300, 70000, 70000 + (1 << 20)])
    for cut in range(1, len(valid)):
        try:
            ids = decode(valid[:cut])
        except ValueError:
            ids = None
        cases.append((valid[:cut], ids))
    return cases


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "manifest-cases.txt"), "w") as f:
        for data, ids in manifest_cases():
            if ids is None:
                f.write("refused %s\n" % (data.hex() or "-"))
            else:
                f.write("ok %s %s\n" % (data.hex() or "-", " ".join(str(i) for i in ids)))
    for name, data in cache_fixtures():
        with open(os.path.join(folder, name + ".riff"), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

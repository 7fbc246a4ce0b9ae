# Codec of the character summary record in versions 3 to 6, written from the record's layout
# with struct, independent of the C++ reader.
#   CharSummaryModel.py OUT          random records of every version, one a line:
#                                    hex record | 28 expected words | upgraded (0/1)
#   CharSummaryModel.py OUT IN       reads IN's lines "hex | 28 words" (version-6 records the C++
#                                    wrote) and writes "ok N" or one line per disagreement
import random
import struct
import sys

HEAD = struct.Struct("<HHII4IIB")  # version, u16, u32, appearance, 4 words, flags, count


def encode(version, v16, v32, appearance, words, flags, items, spare=0):
    """items: (id, colour, extra) tuples; the extra exists only in version 6."""
    out = HEAD.pack(version, v16, v32, appearance, *words, flags, len(items))
    if version >= 4:
        out += struct.pack("<I", spare)
    for cid, colour, extra in items:
        out += struct.pack("<HHB", cid, colour, extra) if version == 6 else struct.pack("<HH", cid, colour)
    return out


def upgraded_flags(version, appearance, flags):
    """The flags word a record of this version has once it reaches version 6."""
    if version == 3:
        flags = 2 if (appearance >> 20) & 15 in (7, 8) else 1
    if version <= 4:
        flags = (flags & 0x3FFF) | 0x4000
    return flags


def decode6(record):
    """The 28 words of a version-6 record, or None when it is not a valid one."""
    if len(record) < HEAD.size:
        return None
    version, v16, v32, appearance, w0, w1, w2, w3, flags, count = HEAD.unpack_from(record)
    if version != 6 or count > 5 or len(record) < 37 + 5 * count:
        return None
    d = [0] * 28
    d[0], d[1], d[2:6], d[6] = appearance, flags & 15, [w0, w1, w2, w3], count
    for i in range(count):
        cid, colour, extra = struct.unpack_from("<HHB", record, 37 + 5 * i)
        d[7 + i], d[12 + i], d[17 + i] = cid, colour, extra
    d[22], d[23], d[24] = (flags >> 4) & 31, v16, v32
    d[25], d[26], d[27] = (flags >> 9) & 1, (flags >> 10) & 15, (flags >> 14) & 1
    return d


def expected(version, v16, v32, appearance, words, flags, items):
    six = encode(6, v16, v32, appearance, words, upgraded_flags(version, appearance, flags),
                 [(c, k, e if version == 6 else 0) for c, k, e in items])
    return decode6(six)


def random_records(rng, n):
    lines = []
    for _ in range(n):
        version = rng.choice((3, 4, 5, 6))
        appearance = rng.getrandbits(32)
        if rng.random() < 0.3:
            appearance = (appearance & ~(15 << 20)) | (rng.choice((7, 8)) << 20)
        fields = (rng.getrandbits(16), rng.getrandbits(32), appearance,
                  [rng.getrandbits(32) for _ in range(4)], rng.getrandbits(32),
                  [(rng.getrandbits(16), rng.getrandbits(16), rng.getrandbits(8) if version == 6 else 0)
                   for _ in range(rng.randint(0, 5))])
        record = encode(version, *fields, spare=rng.getrandbits(32))
        record += bytes(rng.getrandbits(8) for _ in range(rng.choice((0, 0, 3))))  # trailing bytes are ignored
        lines.append("%s|%s|%d" % (record.hex(), " ".join(map(str, expected(version, *fields))),
                                   1 if version < 6 else 0))
    return lines


def check(path):
    bad, n = [], 0
    for line in open(path):
        record, words = line.strip().split("|")
        n += 1
        got = decode6(bytes.fromhex(record))
        if got != [int(w) for w in words.split()]:
            bad.append("mismatch %s: %s" % (record, got))
    return bad or ["ok %d" % n]


if __name__ == "__main__":
    lines = check(sys.argv[2]) if len(sys.argv) > 2 else random_records(random.Random(119), 400)
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines) + "\n")

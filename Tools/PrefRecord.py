#!/usr/bin/python3
"""Reader and builder of the account and character preference records, written from their
format alone so that tests check the program against an independent implementation.

A record: u16 version, then sections {byte tag, u16 length, payload}; all numbers little-endian.
Bit sets are byte strings where bit k is bit k % 8 of byte k // 8."""
import struct

ACCOUNT_VERSION = 8
CHARACTER_VERSION = 5


# ---- builder -------------------------------------------------------------------------------------

def bitset(keys, words=True):
    """The set of keys; padded to whole 32-bit words as the program writes it."""
    if not keys:
        return b""
    top = max(keys)
    n = (top // 32 + 1) * 4 if words else top // 8 + 1
    out = bytearray(n)
    for k in keys:
        out[k // 8] |= 1 << (k % 8)
    return bytes(out)


def section(tag, payload):
    return tag.encode() + struct.pack("<H", len(payload)) + payload


def flags(present, on):
    p = bitset(present)
    v = bitset(on).ljust(len(p), b"\0")[:len(p)]
    return section("f", bytes([len(p)]) + p + v)


def keys_long(entries):
    body = struct.pack("<H", len(entries))
    for index, key in entries:
        body += struct.pack("<HH", index, key)
    return section("K", body)


def keys_short(entries):
    body = bytes([len(entries)])
    for index, key in entries:
        body += bytes([index, key])
    return section("k", body)


def strings(texts):
    body = b""
    for t in texts:
        if t is None:
            body += b"\0"
            continue
        units = t.encode("utf-16-le") + b"\0\0"
        body += bytes([len(units) // 2]) + units
    return section("s", body)


def width_code(v):
    return 0 if v < 8 else 1 if v < 128 else 2 if v < 32768 else 3


def values(items, codes=None):
    """items: {key id: value}; codes optionally forces a width code per key."""
    codes = codes or {}
    p = bitset(items.keys())
    bits, count = 0, 0
    for k in sorted(items):
        c = codes.get(k, width_code(items[k]))
        bits |= c << count
        count += 2
        bits |= (items[k] & ((1 << (4 << c)) - 1)) << count
        count += 4 << c
    stream = bits.to_bytes((count + 7) // 8, "little") if count else b""
    return section("v", bytes([len(p)]) + p + stream)


def window_record(flags_, left, bottom, right, top):
    """flags_: bit 0 visible, 4/8/0x10/0x20 the anchors left, bottom, right, top."""
    L, B, R, T = (int(round(v)) for v in (left, bottom, right, top))
    if flags_ & 4:
        x = (L, R - L)
    elif flags_ & 0x10:
        x = (R, L - R)
    else:
        x = (L, L + R)
    if flags_ & 8:
        y = (B, T - B)
    elif flags_ & 0x20:
        y = (T, B - T)
    else:
        y = (B, T + B)
    x = (x[0], max(x[1], 0))
    y = (y[0], max(y[1], 0))
    xs = x[1] <= 254 and -126 <= x[0] <= 126
    ys = y[1] <= 254 and -126 <= y[0] <= 126
    head = (flags_ & 1) | ((flags_ & 0x3C) >> 1) | (0x20 if xs else 0) | (0x40 if ys else 0)
    out = bytes([head])
    for short, (a, b) in ((xs, x), (ys, y)):
        out += struct.pack("<bB", a, b) if short else struct.pack("<hH", a, b & 0xFFFF)
    return out


def windows(records):
    """records: {key id: record bytes}."""
    p = bitset(records.keys())
    return section("w", bytes([len(p)]) + p + b"".join(records[k] for k in sorted(records)))


def record(version, *sections):
    return struct.pack("<H", version) + b"".join(sections)


# ---- reader --------------------------------------------------------------------------------------

def bits_of(data):
    return {k for k in range(len(data) * 8) if data[k // 8] >> (k % 8) & 1}


def read_window(data, pos):
    head = data[pos]
    pos += 1
    pairs = []
    for short in (head & 0x20, head & 0x40):
        if short:
            pairs.append(struct.unpack_from("<bB", data, pos))
            pos += 2
        else:
            pairs.append(struct.unpack_from("<hH", data, pos))
            pos += 4
    (x0, x1), (y0, y1) = pairs
    return {"head": head, "x": (x0, x1), "y": (y0, y1)}, pos


def parse(data):
    """{'version': v, 'order': tags, tag: content} for a current record; raises on a bad one."""
    out = {"version": struct.unpack_from("<H", data)[0], "order": ""}
    pos = 2
    while pos < len(data):
        tag = chr(data[pos])
        (length,) = struct.unpack_from("<H", data, pos + 1)
        body = data[pos + 3:pos + 3 + length]
        if len(body) != length:
            raise ValueError("section runs past the record")
        pos += 3 + length
        out["order"] += tag
        if tag == "f":
            n = body[0]
            out["f"] = (bits_of(body[1:1 + n]), bits_of(body[1 + n:1 + 2 * n]), n)
        elif tag == "K":
            (count,) = struct.unpack_from("<H", body)
            out["K"] = [struct.unpack_from("<HH", body, 2 + 4 * i) for i in range(count)]
        elif tag == "s":
            texts, p = [], 0
            while p < len(body):
                count = body[p]
                units = body[p + 1:p + 1 + 2 * count]
                if units[-2:] != b"\0\0":
                    raise ValueError("string without its terminator")
                texts.append(units[:-2].decode("utf-16-le"))
                p += 1 + 2 * count
            out["s"] = texts
        elif tag == "v":
            n = body[0]
            present = sorted(bits_of(body[1:1 + n]))
            stream = int.from_bytes(body[1 + n:], "little")
            at, vals = 0, {}
            for k in present:
                c = stream >> at & 3
                at += 2
                vals[k] = (c, stream >> at & ((1 << (4 << c)) - 1))
                at += 4 << c
            if (at + 7) // 8 != len(body) - 1 - n:
                raise ValueError("value stream length")
            out["v"] = (vals, n)
        elif tag == "w":
            n = body[0]
            p = 1 + n
            recs = {}
            for k in sorted(bits_of(body[1:1 + n])):
                recs[k], p = read_window(body, p)
            if p != len(body):
                raise ValueError("window section length")
            out["w"] = (recs, n)
    return out

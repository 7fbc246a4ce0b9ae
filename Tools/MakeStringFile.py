#!/usr/bin/python3
"""Writes a string file: a run of string records for consecutive string ids, written from the
record format alone.

Usage: /usr/bin/python3 Tools/MakeStringFile.py TABLE OUT --count N [--first ID] [--truncate BYTES]

A record: u16 bytes (the whole record), u16 base, u8 bits, u8 reserved, then bytes - 6 bytes of
payload. A UTF-16 payload has base 0 and bits 16. A packed payload holds `bits`-bit codes in a
little-endian bit stream: 0 ends the text, 1..31 are the fixed characters below, c >= 32 is the
character base + c - 32.

TABLE is UTF-8, one record a line, fields separated by TABs (blank lines and '#' lines skipped):
    ID  FORM  TEXT
ID is the string id (FIRST <= ID < FIRST + N). FORM is words separated by spaces:
    utf16                    TEXT as UTF-16
    packed BITS BASE         TEXT as packed codes (BASE in any Python integer syntax)
    raw BASE BITS            TEXT is the payload in hexadecimal, written as it stands
  followed by any of
    rc4 KEYHEX               the payload enciphered with RC4 under these key bytes
    bytes N                  the bytes field written as N whatever the record's size
TEXT takes the escapes \\t \\n \\\\ and \\uXXXX. Ids the table does not name get the 6-byte empty
record. --truncate cuts the file to its first BYTES bytes.
"""

import argparse
import struct
import sys

CODES = "\0" "0123456" "strnum" "()[]<>" "%#/:-'" "\" ,.!\n"
HEADER = 6


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == "t":
            out.append("\t")
            i += 2
        elif n == "n":
            out.append("\n")
            i += 2
        elif n == "\\":
            out.append("\\")
            i += 2
        elif n == "u":
            out.append(chr(int(text[i + 2:i + 6], 16)))
            i += 6
        else:
            raise ValueError("unknown escape \\" + n)
    return "".join(out)


def utf16_units(text):
    data = text.encode("utf-16-le")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def pack(text, bits, base):
    acc, held, out = 0, 0, bytearray()
    for unit in utf16_units(text):
        ch = chr(unit) if unit < 0xD800 or unit > 0xDFFF else None
        if ch is not None and ch in CODES[1:]:
            code = CODES.index(ch)
        else:
            code = (unit - base) % 0x10000 + 32
        if code >= 1 << bits:
            raise ValueError("unit %04x does not fit %d bits over base %04x" % (unit, bits, base))
        acc |= code << held
        held += bits
        while held >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            held -= 8
    if held:
        out.append(acc & 0xFF)
    return bytes(out)


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def record(form, text):
    words = form.split()
    kind = words[0]
    if kind == "utf16":
        base, bits = 0, 16
        payload = text.encode("utf-16-le")
        rest = words[1:]
    elif kind == "packed":
        bits, base = int(words[1], 0), int(words[2], 0)
        payload = pack(text, bits, base)
        rest = words[3:]
    elif kind == "raw":
        base, bits = int(words[1], 0), int(words[2], 0)
        payload = bytes.fromhex(text)
        rest = words[3:]
    else:
        raise ValueError("unknown form " + kind)
    size = None
    while rest:
        if rest[0] == "rc4":
            payload = rc4(bytes.fromhex(rest[1]), payload)
        elif rest[0] == "bytes":
            size = int(rest[1], 0)
        else:
            raise ValueError("unknown modifier " + rest[0])
        rest = rest[2:]
    if size is None:
        size = HEADER + len(payload)
    return struct.pack("<HHBB", size, base, bits, 0) + payload


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("table")
    parser.add_argument("out")
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--truncate", type=int)
    args = parser.parse_args()
    records = {}
    with open(args.table, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            sid, form, text = line.split("\t", 2)
            sid = int(sid)
            if not args.first <= sid < args.first + args.count:
                raise ValueError("id %d outside the file" % sid)
            records[sid] = record(form, unescape(text) if not form.startswith("raw") else text)
    empty = struct.pack("<HHBB", HEADER, 0, 16, 0)
    data = b"".join(records.get(args.first + i, empty) for i in range(args.count))
    if args.truncate is not None:
        data = data[:args.truncate]
    with open(args.out, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

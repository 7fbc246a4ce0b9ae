#!/usr/bin/python3
"""Writes the flag byte of every CJK unified ideograph U+4E00..U+9FA5 (Base/Rtl/CharCjkTable.cpp).

Usage: /usr/bin/python3 Tools/MakeCharCjkTable.py > Base/Rtl/CharCjkTable.cpp

Each bit says that a territory's character set holds the ideograph, taken from Python's codecs:
    0x40 GB2312 ("gb2312")
    0x10 Big5's frequently used level, bytes A440..C67E ("big5")
    0x04 JIS X 0208 ("shift_jis")
    0x01 KS X 1001 hanja ("euc_kr")
    0x80 GBK beyond GB2312 ("gbk")
Bits 0x02 and 0x08 must occur but no character set is known for them: PLACEHOLDER DATA sets them
on a few ideographs (the first eight of the GB2312 set, and of the Big5 set, from U+9F00 up).
The output is deterministic.
"""

import sys

FIRST, LAST = 0x4E00, 0x9FA5
PLACEHOLDER_FROM, PLACEHOLDER_COUNT = 0x9F00, 8


def encoded(ch, codec):
    try:
        data = chr(ch).encode(codec)
    except UnicodeEncodeError:
        return None
    return data if len(data) == 2 else None


def flags(ch):
    f = 0
    if encoded(ch, "gb2312"):
        f |= 0x40
    big5 = encoded(ch, "big5")
    if big5 and 0xA440 <= int.from_bytes(big5, "big") <= 0xC67E:
        f |= 0x10
    if encoded(ch, "shift_jis"):
        f |= 0x04
    if encoded(ch, "euc_kr"):
        f |= 0x01
    if not f & 0x40 and encoded(ch, "gbk"):
        f |= 0x80
    return f


def table():
    values = [flags(ch) for ch in range(FIRST, LAST + 1)]
    for bit, source in ((0x02, 0x40), (0x08, 0x10)):
        given = 0
        for ch in range(PLACEHOLDER_FROM, LAST + 1):
            if given < PLACEHOLDER_COUNT and values[ch - FIRST] & source:
                values[ch - FIRST] |= bit
                given += 1
    return values


def source():
    values = table()
    out = [
        "// Written by Tools/MakeCharCjkTable.py: do not edit. Bits 0x02 and 0x08 are placeholders.",
        '#include "Base/Os/OsTypes.h"',
        "",
        "extern const u8 g_charCjkFlags[%d];" % len(values),
        "const u8 g_charCjkFlags[%d] = {" % len(values),
    ]
    for i in range(0, len(values), 16):
        out.append("    " + ", ".join("0x%02X" % v for v in values[i:i + 16]) + ",")
    out.append("};")
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    sys.stdout.write(source())

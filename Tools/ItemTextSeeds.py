#!/usr/bin/python3
"""Writes the seed corpus of Fuzz/ItemTextFuzz.cpp: items from the random cases of
Tools/ItemTextModel.py in the harness's layout (a 32-byte header, the base name's words, the code
words), every build flag set on a few of them.

  ItemTextSeeds.py DIR
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ItemTextModel  # noqa: E402


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for k, (base, qty, typ, scaling, flags, iflags, unit, price, code) in enumerate(ItemTextModel.cases(48)):
        if k % 4 == 0:
            flags = 0x7FF
        words = base[:-1]
        data = struct.pack('<8I', qty, typ, scaling, flags, iflags, unit, price, len(words))
        data += struct.pack('<%dH' % len(words), *words) + struct.pack('<%dI' % len(code), *code)
        with open(os.path.join(out, 'case-%02d' % k), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()

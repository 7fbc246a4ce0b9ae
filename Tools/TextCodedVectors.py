#!/usr/bin/python3
"""Writes test vectors for coded text: encodings of random segments and verdicts of a validator
on valid, mutated and deeply nested strings. Written from the format alone.

Usage: /usr/bin/python3 Tools/TextCodedVectors.py > Tests/Data/Text/CodedVectors.txt

Lines (words and text units in hexadecimal, joined by '.', '-' for none):
    enc ID CODE:VALUE ... = WORDS      the coded string of one segment; VALUE is a decimal number
                                       for numeric codes, the text units for literal codes and
                                       the words of a coded string (with its terminator) for
                                       coded codes
    val VERDICT WORDS                  1 when WORDS (with the terminator) form a valid coded
                                       string that starts with an id segment, else 0
The output is deterministic (fixed seed).
"""

import random
import sys

rng = random.Random(0x7E57)
RADIX = 0x7F00
MAX_NESTING = 32


def value_words(v):
    if v < RADIX:
        return [256 + v]
    digits = []
    while v:
        digits.append(v % RADIX)
        v //= RADIX
    digits.reverse()
    return [0x8100 + d for d in digits[:-1]] + [256 + digits[-1]]


def encode(string_id, params):
    out = value_words(string_id)
    for code, value in params:
        out.append(256 + code)
        if 7 <= code <= 9:
            for ch in value:
                if ch in (0x5B, 0x5D, 0x5C):
                    out.append(0x5C)
                out.append(ch)
            out.append(1)
        elif 10 <= code <= 12:
            out.extend(value[:-1])
            out.append(1)
        else:
            out.extend(value_words(value))
    out.append(0)
    return out


class Invalid(Exception):
    pass


def validate(words):
    """True when words (terminator included) are a valid coded string starting with an id."""
    if not words or (words[0] & 0x7FFF) < 256:
        return False
    end = len(words)

    def value(p):
        while p < end:
            w = words[p]
            if (w & 0x7FFF) < 256:
                raise Invalid
            p += 1
            if not w & 0x8000:
                return p
        raise Invalid

    def literal(p):
        while p < end:
            if words[p] == 1:
                return p + 1
            if words[p] < 10:
                raise Invalid
            p += 1
        raise Invalid

    def items(p, depth):
        if depth > MAX_NESTING:
            raise Invalid
        while True:
            if p >= end:
                raise Invalid
            w = words[p]
            if w == 1:
                if p + 1 < end:
                    return p + 1
                raise Invalid
            if w == 0:
                if p + 1 == end:
                    return p + 1
                raise Invalid
            if w == 3:
                p = literal(p + 1)
                continue
            if w == 2:
                p += 1
            p = value(p)
            if p < end and words[p] & 0x8000:
                p = value(p)
            while p < end and words[p] > 3:
                w = words[p]
                if 266 <= w <= 268:
                    p = items(p + 1, depth + 1)
                    if words[p - 1] != 1:
                        raise Invalid
                elif not 257 <= w <= 271:
                    raise Invalid
                elif 263 <= w <= 265:
                    p = literal(p + 1)
                else:
                    p = value(p + 1)

    try:
        return items(0, 0) == end
    except Invalid:
        return False


def random_id():
    return rng.choice([
        rng.randrange(0, 300), rng.randrange(0, RADIX), RADIX - 1, RADIX, RADIX + 1,
        RADIX * RADIX - 1, RADIX * RADIX, rng.randrange(0, 1 << 32), (1 << 32) - 1,
    ])


def random_text():
    pool = [0x61, 0x5B, 0x5D, 0x5C, 0x0A, 0x20, 0x25, 0xAC00, 0x8000, 0xFFFF, 0x7F]
    return [rng.choice(pool) for _ in range(rng.randrange(0, 6))]


def random_params(depth):
    params = []
    for _ in range(rng.randrange(0, 4)):
        code = rng.randrange(1, 16)
        if 7 <= code <= 9:
            params.append((code, random_text()))
        elif 10 <= code <= 12:
            if depth >= 3:
                continue
            params.append((code, encode(random_id(), random_params(depth + 1))))
        else:
            params.append((code, random_id()))
    return params


def hexwords(ws):
    return ".".join("%04x" % w for w in ws) if ws else "-"


def mutate(words):
    ws = list(words)
    kind = rng.randrange(6)
    pos = rng.randrange(len(ws))
    pick = rng.choice([0, 1, 2, 3, 4, 9, 10, 255, 256, 257, 266, 271, 272, 0x8000, 0x8100,
                       rng.randrange(0x10000)])
    if kind == 0:
        ws[pos] = pick
    elif kind == 1:
        ws.insert(pos, pick)
    elif kind == 2 and len(ws) > 1:
        del ws[pos]
    elif kind == 3:
        ws = ws[:pos] + [0]
    elif kind == 4:
        ws = ws[:-1] + [2] + value_words(random_id()) + [0]
    else:
        ws = ws[:-1] + [3] + [0x61, 1] + [0]
    # Words after the first zero are not part of the string.
    if 0 in ws:
        ws = ws[:ws.index(0) + 1]
    else:
        ws.append(0)
    return ws


def nested(depth):
    ws = value_words(5) + [0]
    for level in range(depth):
        ws = value_words(level + 6) + [266] + ws[:-1] + [1, 0]
    return ws


def main():
    out = sys.stdout
    valid = []
    for _ in range(200):
        sid = random_id()
        params = random_params(0)
        words = encode(sid, params)
        assert validate(words)
        valid.append(words)
        fields = []
        for code, value in params:
            if 7 <= code <= 12:
                fields.append("%d:%s" % (code, hexwords(value)))
            else:
                fields.append("%d:%d" % (code, value))
        out.write("enc %d %s= %s\n" % (sid, "".join(f + " " for f in fields), hexwords(words)))
    for words in valid[:100]:
        out.write("val 1 %s\n" % hexwords(words))
    for _ in range(400):
        words = mutate(rng.choice(valid))
        out.write("val %d %s\n" % (int(validate(words)), hexwords(words)))
    for depth in (0, 1, 31, 32, 33, 40):
        words = nested(depth)
        out.write("val %d %s\n" % (int(validate(words)), hexwords(words)))
    # Fixed cases: an empty string, starts with 1..3, words 4..9, unterminated literal,
    # a TAB in a literal, newline in a literal, a key after the id.
    fixed = [
        [0], [1, 0], [2, 0x105, 0], [3, 0x61, 1, 0], [0x105, 4, 0], [0x105, 9, 0],
        [0x105, 263, 0x61, 0], [0x105, 263, 9, 1, 0], [0x105, 263, 10, 1, 0],
        [0x105, 0x8101, 0x100, 257, 0x105, 0], [0x105, 1, 0], [0x105, 266, 0x106, 0],
        [0x105, 3, 0x61, 1, 0], [0x105, 2, 3, 0x61, 1, 0],
    ]
    for words in fixed:
        out.write("val %d %s\n" % (int(validate(words)), hexwords(words)))


if __name__ == "__main__":
    main()

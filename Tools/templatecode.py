#!/usr/bin/python3
"""Skill and equipment template codes, written from their format description alone: records to
codes and codes to records, as an independent reference for the client's codec.

A record is a list of u32 words: a skill template has 35 (primary and secondary profession,
attribute count, 12 attribute ids, 12 attribute values, 8 skill ids), an equipment template 50
(item count, then 7 items of slot, PvP item index, upgrade count, 3 unlock ids, colour).
Attributes and skills are read from the constants' JSON dump (Tests/Data/Const by default).

Usage:
  templatecode.py encode skill|equip WORD...   prints the code, or '-' for a refused record
  templatecode.py decode CODE                  prints {"kind": ..., "words": [...]} as JSON
  templatecode.py random skill|equip N SEED    prints N random valid records, one JSON list a line
Option --const DIR (before the command) names the folder of Skills.json and Misc.json.
"""

import json
import os
import random
import sys

ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
PROFESSIONS = 11
ATTRIBS = 51
SKILLS = 3434
PVP_ITEMS = 340
PVP_UNLOCKS = 390
COLORS = 14
KIND_SKILL, KIND_EQUIP, KIND_NONE = 0, 1, 2
KIND_NAMES = {KIND_SKILL: 'skill', KIND_EQUIP: 'equip', KIND_NONE: 'none'}
SKILL_WORDS, EQUIP_WORDS = 35, 50
MAX_CHARS = 1024


class Consts:
    def __init__(self, folder=None):
        folder = folder or os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'Tests', 'Data', 'Const')
        with open(os.path.join(folder, 'Skills.json')) as f:
            skills = json.load(f)['skills']
        with open(os.path.join(folder, 'Misc.json')) as f:
            attribs = json.load(f)['attribs']
        self.skill_prof = [s['profession'] for s in skills]
        self.skill_allowed = [s['template'] == 1 for s in skills]
        # Rows of [profession, id, name, description, primary-only].
        self.attrib_prof = [a[0] for a in attribs]
        self.attrib_primary = [a[4] == 1 for a in attribs]


class BitWriter:
    def __init__(self):
        self.bits = []

    def write(self, count, value):
        assert 0 <= value < (1 << count), (count, value)
        self.bits += [(value >> i) & 1 for i in range(count)]

    def data(self):
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            chunk = self.bits[i:i + 8]
            out.append(sum(b << k for k, b in enumerate(chunk)))
        return bytes(out)


class BitReader:
    def __init__(self, data):
        self.bits = [(byte >> i) & 1 for byte in data for i in range(8)]
        self.pos = 0
        self.overrun = False

    def read(self, count):
        value = 0
        for i in range(count):
            if self.pos < len(self.bits):
                value |= self.bits[self.pos] << i
                self.pos += 1
            else:
                self.overrun = True
        return value


def text_to_bits(text):
    w = BitWriter()
    for ch in text:
        if ch not in ALPHABET:
            break
        w.write(6, ALPHABET.index(ch))
    return w.data()


def bits_to_text(data):
    r = BitReader(data)
    return ''.join(ALPHABET[r.read(6)] for _ in range((8 * len(data) + 5) // 6))


def code_bits(code):
    """The characters a decoder looks at: ASCII only, at most MAX_CHARS."""
    n = 0
    while n < min(len(code), MAX_CHARS) and ord(code[n]) < 0x80:
        n += 1
    return text_to_bits(code[:n])


# ---- skill templates -------------------------------------------------------------------------------

def encode_skill(words):
    assert len(words) == SKILL_WORDS
    prim, sec, count = words[0], words[1], words[2]
    attribs, values, skills = words[3:15], words[15:27], words[27:35]
    if prim >= PROFESSIONS or sec >= PROFESSIONS or count >= 12:
        return None
    if any(attribs[i] >= ATTRIBS or values[i] > 12 for i in range(count)) or any(s >= SKILLS for s in skills):
        return None
    length = max(prim, sec, 1).bit_length()
    pw = 0 if length <= 4 else (length - 3) // 2
    aw = max(0, max([1] + attribs[:count]).bit_length() - 4)
    sw = max(0, max([1] + skills).bit_length() - 8)
    w = BitWriter()
    w.write(4, 14)
    w.write(4, 0)
    w.write(2, pw)
    w.write(2 * pw + 4, prim)
    w.write(2 * pw + 4, sec)
    w.write(4, count)
    w.write(4, aw)
    for i in range(count):
        w.write(aw + 4, attribs[i])
        w.write(4, values[i])
    w.write(4, sw)
    for s in skills:
        w.write(sw + 8, s)
    return bits_to_text(w.data())


def read_skill_body(r, consts):
    words = [0] * SKILL_WORDS
    ok = True
    pw = r.read(2)
    prim, sec = r.read(2 * pw + 4), r.read(2 * pw + 4)
    if not 1 <= prim <= 10 or sec > 10:
        ok = False
    count = r.read(4)
    if count >= 12:
        ok, count = False, 12
    words[0:3] = [prim, sec, count]
    aw = r.read(4)
    for i in range(count):
        attrib, value = r.read(aw + 4), r.read(4)
        words[3 + i], words[15 + i] = attrib, value
        if value > 12 or attrib >= ATTRIBS:
            ok = False
            continue
        prof = consts.attrib_prof[attrib]
        if prof == PROFESSIONS or prof not in (prim, sec):
            ok = False
        elif consts.attrib_primary[attrib] and prof != prim:
            ok = False
    sw = r.read(4)
    for i in range(8):
        s = r.read(sw + 8)
        words[27 + i] = s
        if not s:
            continue
        if s >= SKILLS or not consts.skill_allowed[s] or consts.skill_prof[s] not in (0, prim, sec):
            ok = False
    return ok and not r.overrun, words


# ---- equipment templates ---------------------------------------------------------------------------

def encode_equip(words):
    assert len(words) == EQUIP_WORDS
    count = words[0]
    if count > 7:
        return None
    pb, ub = (PVP_ITEMS + 1).bit_length(), (PVP_UNLOCKS + 1).bit_length()
    w = BitWriter()
    w.write(4, 15)
    w.write(4, 0)
    w.write(4, pb)
    w.write(4, ub)
    w.write(3, count)
    for i in range(count):
        slot, item, upgrades, u0, u1, u2, colour = words[1 + 7 * i:8 + 7 * i]
        unlocks = [u0, u1, u2][:upgrades] if upgrades <= 3 else None
        if slot > 7 or item >= PVP_ITEMS or unlocks is None or colour >= COLORS or colour == 1:
            return None
        if any(u >= PVP_UNLOCKS for u in unlocks):
            return None
        w.write(3, slot)
        w.write(pb, item)
        w.write(2, upgrades)
        w.write(4, colour)
        for u in unlocks:
            w.write(ub, u)
    return bits_to_text(w.data())


def read_equip_body(r):
    words = [0] * EQUIP_WORDS
    ok = True
    pb, ub = r.read(4), r.read(4)
    count = r.read(3)
    words[0] = count
    for i in range(count):
        base = 1 + 7 * i
        slot, item, upgrades, colour = r.read(3), r.read(pb), r.read(2), r.read(4)
        words[base], words[base + 1], words[base + 2], words[base + 6] = slot, item, upgrades, colour
        if slot > 8 or item >= PVP_ITEMS or colour >= COLORS or colour == 1:
            ok = False
        for k in range(upgrades):
            words[base + 3 + k] = r.read(ub)
            if words[base + 3 + k] >= PVP_UNLOCKS:
                ok = False
    return ok and not r.overrun, words


# ---- headers ---------------------------------------------------------------------------------------

def decode(code, consts):
    """(kind, words) as the client's general parse reads a code; words None for KIND_NONE."""
    r = BitReader(code_bits(code))
    header = r.read(4)
    if header in (14, 15) and r.read(4) != 0:
        return KIND_NONE, None
    if header in (15, 1):
        ok, words = read_equip_body(r)
        return (KIND_EQUIP, words) if ok else (KIND_NONE, None)
    ok, words = read_skill_body(r, consts)
    return (KIND_SKILL, words) if ok else (KIND_NONE, None)


def decode_skill(code, consts):
    """The words of a skill code as the skill decoder reads it, None when it fails."""
    r = BitReader(code_bits(code))
    header = r.read(4)
    if header == 15 or (header == 14 and r.read(4) != 0):
        return None
    ok, words = read_skill_body(r, consts)
    return words if ok else None


def decode_equip(code):
    r = BitReader(code_bits(code))
    header = r.read(4)
    if header == 14 or (header == 15 and r.read(4) != 0):
        return None
    ok, words = read_equip_body(r)
    return words if ok else None


# ---- random valid records --------------------------------------------------------------------------

def random_skill(rng, consts):
    prim = rng.randrange(1, 11)
    sec = rng.choice([0] + [p for p in range(1, 11) if p != prim])
    attribs = [a for a in range(ATTRIBS) if consts.attrib_prof[a] == prim or
               (consts.attrib_prof[a] == sec and sec and not consts.attrib_primary[a])]
    count = rng.randrange(0, min(12, len(attribs) + 1))
    chosen = rng.sample(attribs, count)
    skills = [s for s in range(1, SKILLS) if consts.skill_allowed[s] and consts.skill_prof[s] in (0, prim, sec)]
    words = [prim, sec, count] + chosen + [0] * (12 - count)
    words += [rng.randrange(0, 13) for _ in range(count)] + [0] * (12 - count)
    words += [rng.choice(skills) if rng.randrange(4) else 0 for _ in range(8)]
    return words


def random_equip(rng):
    count = rng.randrange(0, 8)
    words = [count]
    for _ in range(7):
        if len(words) > 7 * count:
            words += [0] * 7
            continue
        upgrades = rng.randrange(0, 4)
        unlocks = [rng.randrange(PVP_UNLOCKS) for _ in range(upgrades)] + [0] * (3 - upgrades)
        colour = rng.choice([c for c in range(COLORS) if c != 1])
        words += [rng.randrange(8), rng.randrange(PVP_ITEMS), upgrades] + unlocks + [colour]
    return words


def main(argv):
    folder = None
    if len(argv) > 2 and argv[0] == '--const':
        folder, argv = argv[1], argv[2:]
    if not argv:
        sys.exit(__doc__)
    consts = Consts(folder)
    cmd = argv[0]
    if cmd == 'encode' and len(argv) >= 2 and argv[1] in ('skill', 'equip'):
        words = [int(w, 0) for w in argv[2:]]
        want = SKILL_WORDS if argv[1] == 'skill' else EQUIP_WORDS
        if len(words) != want:
            sys.exit('templatecode.py: a %s record has %d words' % (argv[1], want))
        code = encode_skill(words) if argv[1] == 'skill' else encode_equip(words)
        print(code if code is not None else '-')
    elif cmd == 'decode' and len(argv) == 2:
        kind, words = decode(argv[1], consts)
        print(json.dumps({'kind': KIND_NAMES[kind], 'words': words}))
    elif cmd == 'random' and len(argv) == 4 and argv[1] in ('skill', 'equip'):
        rng = random.Random(int(argv[3]))
        for _ in range(int(argv[2])):
            print(json.dumps(random_skill(rng, consts) if argv[1] == 'skill' else random_equip(rng)))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv[1:])

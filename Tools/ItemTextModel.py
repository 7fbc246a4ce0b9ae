#!/usr/bin/python3
"""An independent model of the item text builder: an item's coded base name, type, flags and code
words described as coded texts (name, one-unit name, description), written from the builder's
rules alone. The coded words come from the coded-text encoder of Tools/TextCodedVectors.py; the
constant tables are read from the generated Client/Const/*Data.inc files.

  ItemTextModel.py OUT [--cases N]    writes one digest per random case (the C++ test draws the
                                      same cases from the same generator and compares)
  ItemTextModel.py --case K           prints case K's inputs and the words of its three texts

Cases come from xorshift32 seeded with 0x17E7; see Rng and make_case (the C++ test mirrors them).
A digest is FNV-1a (32 bits) over the name's words, 0xFFFF, the one-unit name's words, 0xFFFF and
the description's words (an empty text contributes no words).
"""
import argparse
import importlib.util
import os
import re
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_found = importlib.util.spec_from_file_location('coded', os.path.join(ROOT, 'Tools', 'TextCodedVectors.py'))
coded = importlib.util.module_from_spec(_found)
_found.loader.exec_module(coded)

M32 = 0xFFFFFFFF
NONE = 100298
SEED = 0x17E7


# ---- constant tables -------------------------------------------------------------------------

def read_tables():
    names = {'s_attrib', 's_charCondition', 's_charDamage', 's_charDamage2', 's_charKind', 's_charKindSlaying',
             's_itemAttributeText', 's_itemColorValue', 's_itemDescriptionText', 's_skill'}
    tables = {}
    for fname in ('ConstCharData.inc', 'ConstItemData.inc', 'ConstSkillData.inc'):
        text = open(os.path.join(ROOT, 'Client', 'Const', fname)).read()
        for m in re.finditer(r'static constexpr \w+ (\w+)\[\d+\] = \{(.*?)\n\};', text, re.S):
            if m.group(1) not in names:
                continue
            body = re.sub(r'(\d)[uf]\b', r'\1', m.group(2)).replace('{', '[').replace('}', ']')
            tables[m.group(1)] = eval('[' + body + ']')
    return tables


T = read_tables()
ATTRIB_NAME = [r[2] for r in T['s_attrib']]
ATTRIB_PROFESSION = [r[0] for r in T['s_attrib']]
SKILL = [{'flags': r[4], 's0': r[18][0], 's15': r[18][1], 'name': r[30], 'desc': r[32]} for r in T['s_skill']]

# Item type names (the item type table), 46 types.
TYPE_NAME = [NONE] * 46
for _t, _n in ((0, 37284), (2, 37285), (4, 37287), (5, 37288), (7, 37289), (8, 37290), (9, 37291), (10, 37292),
               (11, 37293), (12, 37294), (13, 37295), (15, 37297), (16, 37308), (17, 37309), (18, 37310),
               (19, 37311), (20, 37312), (21, 37313), (22, 37314), (24, 37316), (26, 37317), (27, 37318),
               (28, 37319), (29, 37320), (30, 37322), (31, 37379), (32, 37380), (34, 37381), (35, 37382),
               (36, 37383), (37, 37395), (38, 37384), (39, 37403), (40, 37397), (41, 56061), (42, 57908),
               (43, 69414), (44, 89031), (45, 89032)):
    TYPE_NAME[_t] = _n

TYPE_GROUP = {1: 34036, 2: 931, 3: 956, 4: 948, 5: 946, 6: 950, 7: 936, 8: 940, 9: 32224, 10: 960, 11: 32222,
              12: 952, 14: 911, 15: 944, 16: 942, 19: 923, 20: 938, 21: 958, 23: 32219, 24: 32220, 25: 954,
              26: 38863, 27: 36382, 28: 18450, 29: 51773}
COLOR_TEXT = [2366, 2363, NONE, 2364, 2370, 2368, 2371, 65820, 71727]
RANK_TEXT = {1: 2394, 2: 2395, 3: 2396}
EVAL_TEXT = [79276, 79277, 79279, 79278, 79280, 79281, 79282, 79283, 79284, 79285]
RESTRICT = {45: [2104, 2078, 2092, 2098, 2146], 46: [2078, 2080, 2082, 2084], 47: [2092, 2086, 2090, 2088],
            48: [2098, 2094, 2096, 2100, 2102], 49: [2104, 2106, 2110, 2108], 50: [2144, 2148, 2150, 2146]}
USAGE = {0: 2462, 17: 2462, 8: 2455, 10: 2456, 14: 2459, 31: 2463, 33: 771, 34: 770}


def scale_value(rank, v0, v15):
    product = ((v15 - v0) * rank) & M32
    if product & 0x80000000:
        product -= 1 << 32
    q = struct.unpack('f', struct.pack('f', float(product) / 15.0))[0]
    return (round(q) + v0) & M32


# ---- coded text ------------------------------------------------------------------------------

def N(v):
    return ('n', v & M32)


def L(i):
    return ('l', i)


def C(words):
    return ('c', words)


def enc(tid, *params):
    """The coded words of one segment, None when it would name the no-text id."""
    if tid == NONE:
        return None
    out, nums, codeds = [], 0, 0
    for kind, v in params:
        if kind == 'n':
            nums += 1
            out.append((nums, v))
            continue
        words = enc(v) if kind == 'l' else v
        if words is None:
            return None
        codeds += 1
        out.append((9 + codeds, words))
    return coded.encode(tid, out)


def join(a, b):
    return b[:] if not a else a[:-1] + [2] + b


def signed(label, v):
    return enc(2436, L(label), N(v)) if v >= 0 else enc(2430, L(label), N(-v))


class Dropped(Exception):
    pass


# ---- words -----------------------------------------------------------------------------------

def w_low(w): return w & 0xFF
def w_arg(w): return (w >> 8) & 0x3FF
def w_val(w): return w & 0x3FFFF
def w_id(w): return (w >> 20) & 0x3FF
def w_kind(w): return w >> 30
def w_sarg(w): return ((w_arg(w) ^ 0x200) - 0x200)
def w_sval(w): return ((w_val(w) ^ 0x20000) - 0x20000)
def looked(w): return not (w >> 18) & 1 and w_kind(w) != 3


class Builder:
    def __init__(self, base, qty, typ, scaling, flags, iflags, unit, price, code):
        self.base = base if coded.validate(base) and base and base[0] != 0 else [0]
        if base and base[0] == 0:
            self.base = [0]
        self.qty, self.type, self.scaling, self.iflags = qty, typ, scaling, iflags
        self.unit, self.price = unit, price
        n = 0
        while n < len(code) and code[n] != 0xC0000000:
            n += 1
        self.code = code[:n]
        self.bf = 0
        if flags & 0x1: self.bf |= 4
        if flags & 0x100: self.bf |= 0x1000
        if flags & 0x200: self.bf |= 0x200
        if flags & 0x400: self.bf |= 8
        self.color, self.section, self.damage, self.inscription = 1, 2, 14, NONE
        self.restrict, self.rank = 51, 0
        self.rem_lo = self.rem_arg = 0
        self.cond, self.line, self.sections = [], [], [[], [], []]
        self.prefix, self.suffix = [], []
        self.flags = flags

    # -- lookups that drop the word
    def attrib(self, a):
        if a >= 51: raise Dropped
        return ATTRIB_NAME[a]

    def kind(self, k):
        if k >= 12: raise Dropped
        return T['s_charKind'][k]

    def condition(self, c):
        if c >= 9: raise Dropped
        return T['s_charCondition'][c]

    def skill(self, s):
        if s >= 3434: raise Dropped
        return SKILL[s]

    def noun(self, d):
        return T['s_charDamage2'][d] if d < 14 else 3

    def pick(self, table, i):
        if i >= len(table): raise Dropped
        return table[i]

    def restriction(self):
        if self.restrict >= 51: raise Dropped
        return self.restrict

    # -- lines
    def clause(self, piece):
        if piece is None: return
        if self.cond: self.cond = join(self.cond, enc(2475))
        self.cond = join(self.cond, piece)

    def set_line(self, piece, s=1, c=2):
        self.section, self.color = s, c
        if piece is not None:
            self.line = join(self.line, piece)

    def commit(self):
        if not self.line: return
        sec = self.sections[self.section]
        if sec: sec = join(sec, enc(2))
        c = self.color
        if c == 2:
            self.bf |= 1
            f = self.iflags
            c = 6 if (f & 0x10 and not f & 0x10000000) else 7 if f & 0x10 else 4 if f & 0x400000 else \
                5 if f & 0x20000 else 3
        sec = join(sec, enc(COLOR_TEXT[c], C(self.line)) if self.bf & 4 else self.line)
        if self.cond:
            w = enc(2472, C(self.cond))
            if self.bf & 4:
                w = enc(2369 if self.bf & 0x600 == 0x600 else 2366, C(w))
            sec = join(sec, w)
            self.bf &= ~0x400
            self.cond = []
        self.sections[self.section] = sec
        self.line = []

    def affix_allowed(self):
        return not (self.iflags & 0x10 and not self.iflags & 0x10000000)

    def set_prefix(self, piece):
        if piece is not None and not self.prefix and self.affix_allowed():
            self.prefix = piece

    def set_suffix(self, piece):
        if piece is not None and not self.suffix and self.affix_allowed():
            self.suffix = piece

    def req(self):
        self.clause(enc(2473, L(self.attrib(self.restriction())), N(self.rank)))
        self.bf |= 0x400

    def armour(self, t, label, v):
        if self.type in (4, 13, 16): mult = [1]
        elif self.type == 7: mult = [3]
        elif self.type == 19: mult = [2]
        else: mult = None
        if mult:
            self.set_line(enc(t, C(label), N(v * mult[0])))
            self.commit()
            return
        for cl, m in ((51815, 3), (51816, 2), (51817, 1)):
            self.clause(enc(cl))
            self.set_line(enc(t, C(label), N(v * m)))
            self.commit()

    def skill_line(self, sk, rank, mark):
        rec = self.skill(sk)
        if mark & 4:
            name = enc(rec['name'])
            if rank in RANK_TEXT:
                name = enc(2443, C(name), L(RANK_TEXT[rank]))
            self.set_suffix(enc(8, C(name)))
        if rec['flags'] & 0x10000: self.clause(enc(8, L(2481)))
        if rec['flags'] & 0x20000: self.clause(enc(8, L(2482)))
        ar = (1 if rank == 0 else 15 * rank - 14) >> 1
        self.set_line(enc(8, C(enc(rec['desc'], N(scale_value(ar, rec['s0'], rec['s15']))))))
        self.commit()

    def damage_line(self, lo, arg):
        c = 2 if self.bf & 2 else 1
        if self.damage == 14:
            self.set_line(enc(2440, L(2382), N(lo), N(arg)), 0, c)
        else:
            self.set_line(enc(2441, L(2382), L(self.noun(self.damage)), N(lo), N(arg)), 0, c)

    def is_last(self, i, ident):
        return not any(looked(w) and w_id(w) == ident for w in self.code[i + 1:])

    # -- the build
    def leading(self):
        f = self.iflags
        if self.flags & 0x8 and self.price: self.bf |= 0x100
        if self.flags & 0x20: self.bf |= 0x800
        if f & 0x800000:
            self.set_line(enc(2453), 1, 2); self.commit()
        if f & 0x8000000 and not f & 0x4000000:
            self.set_line(enc(55327), 2, 2); self.commit()
        if f & 0x2 and f & 0x4000 and self.type != 0:
            self.set_line(enc(70534), 2, 1); self.commit()
        if self.flags & 0x40 and not f & 0x20100:
            t = {0: 2461, 17: 2461, 8: 2454, 21: 2460, 11: 2458 if f & 0x20 else 2457}.get(self.type, NONE)
            self.set_line(enc(t), 0, 1); self.commit()
        if self.type == 17: self.bf |= 0x80
        if f & 0x200000 and self.type != 5:
            self.set_line(enc(2451 if self.type == 32 else 2452), 2, 0); self.commit()
        for w in self.code:
            if w_id(w) == 633:
                self.rank, self.restrict = w_low(w), w_arg(w)

    def groups(self):
        start = 0
        for i, w in enumerate(self.code):
            if (w >> 19) & 1 or i == len(self.code) - 1:
                self.group(start, i + 1)
                start = i + 1

    def group(self, first, end):
        mark, skip = 0, False
        for i in range(first, end):
            w = self.code[i]
            if not looked(w): continue
            ident = w_id(w)
            now, mark = mark, 0
            if skip:
                skip = False
                continue
            if ident in (7, 595) and self.bf & 0x1000:
                skip = True
                continue
            saved = (self.bf, self.damage, self.inscription, self.rem_lo, self.rem_arg)
            try:
                self.word(i, first, now)
            except Dropped:
                # nothing is written before the lookups that drop a word
                assert saved == (self.bf, self.damage, self.inscription, self.rem_lo, self.rem_arg)
                continue
            if ident in (7, 595):
                mark = 1 if w & (1 << 17) else 4 if w & 1 else 2
        self.commit()

    def word(self, i, first, mark):
        w = self.code[i]
        ident = w_id(w)
        if ident in (7, 595):
            self.affix(w)
        elif 1 <= ident <= 20 or ident == 513:
            self.condition_word(w)
        elif 514 <= ident <= 650:
            self.effect(i, first, mark)

    def affix(self, w):
        a = (w >> 1) & 0xFFFF
        if a >= 559: raise Dropped
        text = T['s_itemAttributeText'][a]
        if w & (1 << 17):
            if not self.bf & 0x10:
                self.inscription = text
                if self.type != 8 and text != NONE:
                    self.set_line(enc(56261, L(text)), 1, 2)
                    self.commit()
            self.bf |= 0x10
        elif w & 1:
            if not self.bf & 0x40: self.set_suffix(enc(text))
            self.bf |= 0x40
        else:
            if not self.bf & 0x20: self.set_prefix(enc(text))
            self.bf |= 0x20

    def condition_word(self, w):
        ident, lo, arg = w_id(w), w_low(w), w_arg(w)
        simple = {3: 2477, 4: 2480, 9: 2484, 10: 2496, 12: 2489, 13: 2495, 17: 2490, 18: 52062, 19: 52064}
        if ident in (1, 14):
            self.clause(enc(2473 if ident == 1 else 2483, L(self.attrib(arg)), N(lo)))
            self.bf |= 0x400
        elif ident in simple:
            self.clause(enc(simple[ident]))
        elif ident == 5:
            self.clause(enc(2476, L(self.noun(arg))))
        elif ident == 6:
            if w_kind(w) == 2:
                self.clause(enc(2473, L(2390), N(arg)))
            else:
                self.set_line(enc(2474, L(2389), N(arg)), 2, 0)
        elif ident == 8:
            self.clause(enc(2479, L(self.kind(arg))))
        elif ident in (11, 20):
            self.clause(enc(52124 if ident == 11 else 52125, L(TYPE_GROUP.get(arg, NONE))))
            self.bf |= 0x400
        elif ident == 15:
            self.clause(enc(27726, N(arg)))
        elif ident == 16:
            self.clause(enc(31874, N(arg)))
        elif ident == 513:
            self.clause(enc(2484))
            self.set_line(enc(2430, L(2372), N(lo)))

    def effect(self, i, first, mark):
        w = self.code[i]
        ident, lo, arg, val, sarg = w_id(w), w_low(w), w_arg(w), w_val(w), w_sarg(w)
        line, clause = self.set_line, self.clause
        # (clause id or None, template, label, value) rows of the plain shape L(T; label, value)
        plain = {
            514: (2485, 2430, 2372, lo), 517: (None, 2431, 2379, lo), 518: (None, 2431, 2380, lo),
            520: (2487, 2430, 56143, lo), 521: (2488, 2430, 56143, lo), 522: (2490, 2430, 56143, lo),
            523: (None, 2430, 2383, lo), 524: (None, 2430, 2385, lo), 525: (None, 2430, 2386, lo),
            526: (None, 2430, 2387, lo), 528: (None, 2436, 2372, lo), 530: (2477, 2436, 2372, lo),
            531: (2477, 2436, 2372, lo), 533: (2480, 2436, 2372, lo), 534: (2480, 2436, 2372, lo),
            535: (2484, 2436, 2372, lo), 536: (2485, 2436, 2372, lo), 537: (2487, 2436, 2372, lo),
            540: (2488, 2436, 2372, lo), 541: (None, 2437, 2374, arg), 547: (None, 2437, 2380, lo),
            549: (2478, 2437, 2380, lo), 550: (2487, 2437, 2380, lo), 553: (2488, 2437, 2380, lo),
            554: (2490, 2437, 2380, lo), 557: (None, 2436, 2383, lo), 559: (2487, 2436, 2383, lo),
            562: (2488, 2436, 2383, lo), 564: (None, 2436, 2386, arg), 566: (2487, 2436, 2386, arg),
            567: (2488, 2436, 2386, arg), 568: (2490, 2436, 2386, arg), 574: (None, 2437, 2373, lo),
            593: (None, 2438, 2384, lo), 594: (None, 2438, 2388, arg), 596: (None, 2439, 2391, lo),
            628: (53730, 2436, 2372, arg), 639: (None, 2430, 56143, arg),
        }
        # rows whose clause is 2492 or 2491 with (2386, arg)
        rated = {538: (2492, 2436, 2372), 539: (2491, 2436, 2372), 551: (2492, 2437, 2380),
                 552: (2491, 2437, 2380), 560: (2492, 2436, 2383), 561: (2491, 2436, 2383)}
        signed_rows = {527: 2372, 558: 2072, 563: 2069, 565: 2070, 613: 2071, 619: 56143}
        if ident in plain:
            cl, t, label, v = plain[ident]
            if cl: clause(enc(cl))
            line(enc(t, L(label), N(v)))
        elif ident in rated:
            cl, t, label = rated[ident]
            clause(enc(cl, L(2386), N(arg)))
            line(enc(t, L(label), N(lo)))
        elif ident in signed_rows:
            line(signed(signed_rows[ident], sarg))
        elif ident in (515, 516):
            line(enc(2431, L(2374 if ident == 515 else 2375), N(100 - arg)))
        elif ident == 519:
            clause(enc(2439, L(2376), N(arg))); line(enc(2430, L(56143), N(lo)))
        elif ident == 529:
            clause(enc(2476, L(self.noun(arg)))); line(enc(2436, L(2372), N(lo)))
        elif ident == 532:
            clause(enc(2479, L(self.kind(arg)))); line(enc(2436, L(2372), N(lo)))
        elif ident in (542, 543):
            text = self.attrib(arg)
            clause(enc(2482 if ident == 542 else 2481))
            line(enc(2436, L(text), N(lo)))
            if mark & 4:
                if lo in RANK_TEXT:
                    self.set_suffix(enc(8, C(enc(2443, L(text), L(RANK_TEXT[lo])))))
                else:
                    self.set_suffix(enc(text))
        elif ident == 544:
            clause(enc(2439, L(2376), N(arg))); line(enc(2432, L(2375)))
        elif ident == 545:
            text = self.attrib(lo)
            clause(enc(2439, L(2376), N(arg))); line(enc(2433, L(2375), L(text)))
        elif ident in (546, 548):
            slay = NONE
            if mark & 4 and i - 2 >= first and w_id(self.code[i - 2]) == 8:
                k = w_arg(self.code[i - 2])
                if k >= 12: raise Dropped
                slay = T['s_charKindSlaying'][k]
            if ident == 546:
                line(signed(2382, sarg))
            else:
                line(enc(2437, L(2382), N(sarg)) if sarg >= 0 else enc(2431, L(2382), N(-sarg)))
            self.set_suffix(enc(slay))
        elif ident == 555:
            line(enc(2466, N(lo)))
        elif ident == 556:
            if self.is_last(i, ident): line(signed(2071, sarg), 0, 1)
        elif ident == 569:
            text = self.attrib(lo)
            clause(enc(2439, L(2376), N(arg))); line(enc(2433, L(2392), L(text)))
        elif ident == 570:
            clause(enc(2439, L(2376), N(arg)))
            line(enc(2432, L(2392)), *((0, 1) if lo == 1 else (1, 2)))
        elif ident == 571:
            clause(enc(2439, L(2376), N(lo))); line(enc(2465))
        elif ident == 572:
            if self.is_last(i, ident): line(enc(2438, L(2372), N(arg)), 0, 1)
        elif ident == 573:
            clause(enc(51163))
            if self.scaling:
                v = (lo + ((self.scaling * ((arg - lo) & M32)) & M32) // 20) & M32
                line(enc(2438, L(2372), N(v)), 0, 1)
            else:
                line(enc(2440, L(2372), N(lo), N(arg)), 0, 1)
        elif ident == 575:
            clause(enc(2439, L(2376), N(arg))); line(enc(2437, L(2373), N(lo)))
        elif ident == 577:
            text = self.attrib(arg)
            clause(enc(2497, N(lo))); line(enc(2436, L(text), N(1)))
            if mark & 4: self.set_suffix(enc(text))
        elif ident == 578:
            rec = self.skill(val)
            text = self.attrib(self.rem_arg)
            clause(enc(2494, L(rec['name']))); line(enc(2436, L(text), N(self.rem_lo)))
            if mark & 4: self.set_suffix(enc(8, L(rec['name'])))
        elif ident == 579:
            self.rem_lo, self.rem_arg = lo, arg
        elif ident == 580:
            line(enc(2464, N(arg)), 0, 1)
        elif ident == 581:
            line(enc(2438, L(2377), N(val)), 1, 0)
        elif ident in (582, 583):
            rec = self.skill(val)
            clause(enc(2481)); line(enc(2468 if ident == 582 else 2471, L(rec['name'])))
        elif ident == 584:
            if self.is_last(i, ident):
                self.damage_line(lo, arg)
                self.bf &= ~2
        elif ident == 585:
            if arg > 100: line(enc(2437, L(2380), N(arg - 100)), 1, 1)
        elif ident == 587:
            self.damage = arg
            if mark & 2 and arg < 14:
                self.set_prefix(enc(T['s_charDamage'][arg]))
                self.bf |= 2
            if self.type == 8:
                line(enc(2443, L(2380), L(self.noun(arg))))
        elif ident == 589:
            if arg == 0: return
            if arg >= 14: raise Dropped
            name = T['s_itemColorValue'][arg]
            line(enc(2442, L(2378), L(name)), 0, 1)
            self.set_suffix(enc(8, L(name)))
            self.bf |= 0x2000
        elif ident in (600, 601):
            self.skill_line(val & 0xFFFF, val >> 16, mark)
        elif ident == 602:
            clause(enc(2439, L(2376), N(lo))); line(enc(2467))
        elif ident == 603:
            name = enc(TYPE_NAME[arg]) if arg < 46 else None
            if name is None: return
            if self.type == 8 and self.iflags & 0x4000000:
                name = enc(56363, C(name))
            line(enc(37404, C(name)), 2, 0)
        elif ident == 606:
            if self.bf & 0x800:
                line(enc(self.pick([2446, 2448, 2449, 2450, 2447, 74690, 74699, NONE, 84431, 84432], arg)), 2, 0)
        elif ident in (607, 608):
            line(enc(2470 if ident == 607 else 2469))
        elif ident == 609:
            if self.type == 5:
                line(enc(69415, L(self.pick([69416, 69417, 69418, 69419, 69420], arg))), 2, 0)
        elif ident == 610:
            line(enc(2505), 1, 1)
        elif ident == 611:
            line(enc(self.pick([NONE, 2444], arg)), 2, 0)
        elif ident == 615:
            line(enc(self.pick([2445], lo), N(arg)), 2, 1)
        elif ident == 620:
            self.armour(2436, enc(2383), lo)
        elif ident == 621:
            self.armour(2436, enc(2386), arg)
        elif ident in (622, 623, 624, 625, 626, 627):
            if ident == 625:
                name = TYPE_GROUP.get(lo)
                if name is None: return
                rows = [enc(52126, L(name), N(r)) for r in (1, 2, 3, 4)]
            elif ident in (622, 626):
                rows = [enc(27726 if ident == 622 else 52063, N(r)) for r in (1, 3, 5)]
            elif ident == 623:
                rows = [enc(31874, N(r)) for r in (1, 2, 3)]
            elif ident == 624:
                rows = [enc(2473, L(t), N(lo)) for t in (2094, 2096, 2100, 2102)]
            else:
                rows = [enc(2491, L(2386), N(r)) for r in (80, 60, 40, 20)]
            for cl in rows:
                clause(cl); line(enc(2436, L(2372), N(arg))); self.commit()
        elif ident in (629, 646):
            self.armour(53729, enc(self.noun(lo)), arg)
        elif ident == 631:
            if lo == 9: return
            first_text = self.condition(lo)
            second = None if arg == 9 else self.condition(arg)
            line(enc(2471, L(first_text))); self.commit()
            if second is not None:
                clause(enc(2482)); line(enc(2471, L(second)))
        elif ident == 632:
            if val >= 356: raise Dropped
            line(enc(T['s_itemDescriptionText'][val]), 2, 0)
        elif ident == 634:
            r = self.restriction()
            texts = [self.attrib(r)] if r < 45 else RESTRICT[r]
            for t in texts:
                clause(enc(2473, L(t), N(self.rank)))
                self.bf |= 0x400
                self.damage_line(lo, arg)
                self.commit()
            self.bf &= ~2
        elif ident == 635:
            self.req(); line(enc(2438, L(2372), N(arg)), 0, 1)
        elif ident == 636:
            if self.restriction() == 45:
                for t in RESTRICT[45]:
                    clause(enc(2473, L(t), N(self.rank)))
                    self.bf |= 0x400
                    line(signed(2071, sarg), 0, 1)
                    self.commit()
            else:
                self.req(); line(signed(2071, sarg), 0, 1)
        elif ident == 637:
            self.req(); line(signed(2069, sarg), 0, 1)
        elif ident == 638:
            self.skill_line(val & 0xFFFF, (val >> 16) + 1, mark)
        elif ident in (640, 642):
            label = 2375 if ident == 640 else 2392
            if self.restrict == 51:
                clause(enc(2439, L(2376), N(arg))); line(enc(56260, L(label)))
            else:
                text = self.attrib(self.restrict)
                clause(enc(2439, L(2376), N(arg))); line(enc(2433, L(label), L(text)))
        elif ident == 641:
            self.req(); line(signed(2372, sarg))
        elif ident == 643:
            text = 56454 if self.restrict == 51 else self.attrib(self.restrict)
            clause(enc(2439, L(2376), N(arg))); line(enc(2436, L(text), N(1)))
        elif ident == 644:
            later = [x for x in self.code[i + 1:] if w_id(x) == 542]
            text = self.attrib(w_arg(later[0])) if later else 56454
            clause(enc(2481)); line(enc(2436, L(text), N(lo)))
        elif ident == 645:
            if arg == 9: return
            text = self.condition(arg)
            clause(enc(2481)); line(enc(2471, L(text)))
        elif ident == 649:
            line(signed(2069, w_sval(w)))
        elif ident == 650:
            text = self.attrib(arg)
            ev = NONE
            if mark & 4:
                cls = ATTRIB_PROFESSION[arg] - 1 if arg < 45 else 10
                if not 0 <= cls < 10: raise Dropped
                ev = EVAL_TEXT[cls]
            clause(enc(79272)); line(enc(2438, L(text), N(lo)))
            self.set_suffix(enc(ev))

    def trailing(self):
        if self.flags & 0x80 and self.unit and self.type not in (20, 3) and self.iflags & 1:
            self.set_line(enc(2442, L(2393), C(gold(self.qty * self.unit & M32, 1))), 2, 0)
            self.commit()
        if self.bf & 0x100:
            self.set_line(enc(2442, L(71728), C(gold(self.price, 1))), 2, 8)
            self.commit()
        if self.bf & 0x800:
            self.set_line(enc(USAGE.get(self.type, NONE)), 2, 0)
            self.commit()

    def name(self, count):
        base = self.base
        dyed = self.bf & 0x2000
        p, s = self.prefix or None, self.suffix or None
        if self.type == 8 and self.inscription != NONE:
            name = enc(56261, L(self.inscription))
        elif count > 1 or self.bf & 8:
            if p and s: name = enc(2360 if dyed else 2359, N(count), C(base), C(p), C(s))
            elif p: name = enc(2358, N(count), C(base), C(p))
            elif s: name = enc(2362 if dyed else 2361, N(count), C(base), C(s))
            else: name = enc(2357, N(count), C(base))
        else:
            if p and s: name = enc(2354 if dyed else 2353, C(base), C(p), C(s))
            elif p: name = enc(2352, C(base), C(p))
            elif s: name = enc(2356 if dyed else 2355, C(base), C(s))
            else: name = base if base != [0] else None
        inscribed = self.type == 8 and self.inscription != NONE
        if name is not None and not inscribed and self.bf & 4:
            f = self.iflags
            wrap = (65820 if f & 0x10000000 else 2371) if f & 0x10 else 2368 if f & 0x20000 else \
                2370 if f & 0x400000 else 2367 if self.bf & 1 else 2365
            name = enc(wrap, C(name))
        out = name[:] if name else []
        if self.bf & 0x100:
            out = join(out, enc(71729))
        return out

    def build(self):
        self.leading()
        if not self.bf & 0x80:
            self.groups()
        self.trailing()
        name = self.name(self.unit if self.type == 20 else self.qty)
        single = self.name(1)
        desc = []
        for sec in self.sections:
            if sec:
                if desc: desc = join(desc, enc(2))
                desc = join(desc, sec)
        return name, single, desc


def gold(amount, flag):
    t, r = amount // 1000, amount % 1000
    if t == 0: return enc(2498, N(r))
    if r == 0: return enc(2499, N(t))
    return enc(2500 if flag else 2501, N(t), N(r))


# ---- random cases ----------------------------------------------------------------------------

class Rng:
    def __init__(self, seed):
        self.x = seed

    def next(self):
        x = self.x
        x ^= (x << 13) & M32
        x ^= x >> 17
        x ^= (x << 5) & M32
        self.x = x
        return x

    def below(self, n):
        return self.next() % n


ITEM_FLAG_BITS = [0x1, 0x2, 0x10, 0x20, 0x100, 0x4000, 0x20000, 0x200000, 0x400000, 0x800000, 0x4000000,
                  0x8000000, 0x10000000]
# Words that read the mark an affix word leaves.
MARKED = [542, 543, 546, 548, 577, 578, 587, 589, 600, 601, 638, 650]
COMMON_TYPES = [0, 4, 5, 7, 8, 11, 13, 16, 17, 19, 20, 21, 32]


def make_case(rng):
    typ = COMMON_TYPES[rng.below(len(COMMON_TYPES))] if rng.below(2) else rng.below(46)
    flags = rng.next() & 0x7FF
    iflags = 0
    for bit in ITEM_FLAG_BITS:
        if rng.below(4) == 0:
            iflags |= bit
    qty = rng.below(250) + 2 if rng.below(3) == 0 else 1
    scaling = rng.below(21) if rng.below(3) == 0 else 0
    unit = rng.below(5000000) if rng.below(2) else 0
    price = rng.below(100000) if rng.below(2) else 0
    form = rng.below(8)
    if form == 0:
        base = [5, 0]  # not coded text
    elif form == 1:
        base = [0]
    else:
        base = coded.encode(rng.below(100000), [(1, rng.below(70000))] if form == 2 else [])
    code = []
    after_affix = False
    for _ in range(rng.below(21)):
        pick = rng.below(8)
        if after_affix and rng.below(2):
            ident = MARKED[rng.below(len(MARKED))]
        elif pick == 0:
            ident = rng.below(21)
        elif pick == 1:
            ident = [7, 595][rng.below(2)]
        elif pick < 5:
            ident = 513 + rng.below(138)
        else:
            ident = 1 + rng.below(650)
        after_affix = ident in (7, 595)
        if after_affix and rng.below(4) == 0:
            code.append(8 << 20 | rng.below(14) << 8)  # a kind for the slaying suffix
        if rng.below(2):
            low18 = rng.below(4) | rng.below(16) << 8 if rng.below(2) else rng.below(256) | rng.below(64) << 8
        else:
            low18 = rng.below(1 << 18)
        if ident in (7, 595) and rng.below(4):
            a = rng.below(580)
            sfx = rng.below(2)
            low18 = a << 1 | sfx | (1 << 17 if rng.below(4) == 0 else 0)
        if ident == 633 and rng.below(2):
            low18 = rng.below(4) | (40 + rng.below(12)) << 8
        hidden = 1 if rng.below(10) == 0 else 0
        end = 1 if rng.below(3) == 0 else 0
        kind = 3 if rng.below(10) == 0 else rng.below(3)
        code.append(low18 | hidden << 18 | end << 19 | ident << 20 | kind << 30)
    return base, qty, typ, scaling, flags, iflags, unit, price, code


def digest(texts):
    h = 0x811C9DC5
    for k, words in enumerate(texts):
        if k:
            words = [0xFFFF] + words
        for w in words:
            h = ((h ^ w) * 0x01000193) & M32
    return h


def cases(count):
    rng = Rng(SEED)
    for _ in range(count):
        yield make_case(rng)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out', nargs='?')
    ap.add_argument('--cases', type=int, default=10000)
    ap.add_argument('--case', type=int)
    a = ap.parse_args()
    if a.case is not None:
        for k, case in enumerate(cases(a.case + 1)):
            if k == a.case:
                print('inputs', case)
                for label, words in zip(('name', 'single', 'desc'), Builder(*case).build()):
                    print(label, ' '.join('%x' % w for w in words))
        return
    with open(a.out, 'w') as f:
        for case in cases(a.cases):
            f.write('%08x\n' % digest(Builder(*case).build()))


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""An independent model of the store's shopping cart, written from the cart's rules alone: lines,
campaign choice, discount, availability, remaining units and offers. Reads the store records and
the product rule table from the constant tables' JSON (Tests/Data/Const/Misc.json).

Readings where the rules leave room, and where they are mended:
- remaining(i, count_cart=False) answers how many units the account may hold of i: the cart is
  seen without i's own line everywhere (its units, its line, the groups it belongs to);
- remaining is never below 0;
- the three-part bundle (feature 117) and the full set (feature 132) are also unavailable while
  they are owned or in the cart themselves, as every bundle;
- bits 1, 2 and 4 of a rule row's first word stand for the cart groups 2, 4 and 8.

Used as a module by Tests/Tools/StoreCartRefTest.py:
  cart = Cart(Catalogue.load(path)); cart.reset(offers, discount); cart.features = {f: n}
  cart.add(i) ... cart.state()
"""
import json

NONE = 100
CAMPAIGNS = [14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36]
DEPENDENTS = [87, 88, 89, 84, 80, 85, 81, 82, 86, 83, 74, 75, 76, 77, 78, 79, 73, 71, 72, 70, 68, 69, 61, 58,
              59, 60, 62, 19, 56, 17, 49, 50, 51, 52, 53, 55, 57]
GROUPS = {
    2: [31, 32, 33, 34, 35, 36, 63, 18, 64, 67],
    4: [7, 8, 9, 10, 11, 12, 63, 65, 67],
    8: [14, 63, 66, 67],
    0x10: [17, 18, 64, 65, 66, 67],
}
SINGLES = {15, 17, 18, 27, 28, 29, 30, 31, 32, 33, 88}
# (parts as (feature, item), bundle (feature, item), also blocked by the full set)
PART_GROUPS = [
    ([(98, 68), (99, 69)], (101, 70), True),
    ([(102, 71), (103, 72)], (104, 73), False),
    ([(105, 74), (106, 75)], (107, 76), False),
    ([(108, 77), (109, 78)], (110, 79), True),
    ([(121, 90), (122, 91)], (123, 92), False),
    ([(124, 93), (125, 94)], (126, 95), False),
    ([(129, 96), (130, 97)], (131, 98), True),
    ([(112, 80), (114, 81), (115, 82)], (117, 83), False),
]
FULL_SET = (132, 99)
FULL_SET_CLEAR = [68, 69, 70, 77, 78, 79, 96, 97, 98]
SHARES = {98: 1, 99: 1, 108: 1, 109: 1, 129: 1, 130: 1, 101: 2, 110: 2, 131: 2}


def _shop_codes():
    table = [(range(0, 6), [1] * 6), ([6], [15]), (range(7, 13), [2] * 6),
             (range(13, 19), [16, 13, 17, 23, 21, 32]), (range(19, 29), [3, 4, 5, 6, 7, 8, 9, 10, 11, 12]),
             ([29, 30], [14, 22]), (range(31, 37), [18] * 6), (range(37, 43), [19] * 6),
             (range(43, 49), [20] * 6), (range(49, 56), [24, 25, 26, 27, 28, 29, 30]),
             (range(56, 63), [33, 35, 38, 39, 36, 37, 41]), (range(63, 71), [40, 42, 43, 44, 45, 46, 47, 48]),
             (range(71, 80), [50, 49, 51, 52, 53, 54, 55, 56, 57]),
             (range(80, 90), [59, 61, 62, 64, 58, 60, 63, 65, 66, 67]),
             (range(90, 100), [68, 69, 70, 71, 72, 73, 75, 74, 76, 77])]
    codes = {}
    for indices, row in table:
        assert len(indices) == len(row)
        codes.update(zip(indices, row))
    assert sorted(codes) == list(range(100))
    return [codes[i] for i in range(100)]


SHOP_CODES = _shop_codes()


def shop_code(i):
    return SHOP_CODES[i] if i <= 99 else 31


def variant_of(territory, language):
    if territory != 2:
        return 1
    return {2: 3, 3: 5, 4: 4, 5: 6}.get(language, 2)


class Catalogue:
    def __init__(self, store, rules):
        # store rows: [index, category, maximum, [0, 0], variant, ...]
        self.category = [r[1] for r in store]
        self.maximum = [r[2] for r in store]
        self.variant = [r[4] for r in store]
        self.rule = {row[5]: (row[0], row[4]) for row in rules}

    @staticmethod
    def load(path):
        with open(path) as f:
            data = json.load(f)
        return Catalogue(data['store'], data['storeRules'])


class Cart:
    def __init__(self, catalogue):
        self.cat = catalogue
        self.features = {}
        self.territory = 0
        self.language = 0
        self.reset(0, 0)

    def reset(self, offers, discount):
        self.lines = []  # [index, count]
        self._where = None
        self.offers = offers
        self.discount = discount
        self.choice = NONE
        self.purchased = 0
        self.events = []

    # ---- the cart's lines

    def find(self, i):
        if self._where is None:
            self._where = {}
            for n, line in enumerate(self.lines):
                self._where.setdefault(line[0], n)
        return self._where.get(i, -1)

    def changed(self):
        self._where = None

    def count(self, i):
        n = self.find(i)
        return self.lines[n][1] if n >= 0 else 0

    def first_campaign(self):
        return next((c for c in CAMPAIGNS if self.find(c) >= 0), NONE)

    def add(self, i):
        n = self.find(i)
        if n >= 0:
            self.lines[n][1] += 1
            self.events.append(('count', i, self.lines[n][1]))
            return
        self.lines.append([i, 1])
        self.changed()
        if i in CAMPAIGNS:
            self.choice = i if self.choice == NONE else self.first_campaign()
        self.events.append(('added', i))

    def remove(self, i):
        n = self.find(i)
        assert n >= 0
        last = self.lines.pop()
        if n < len(self.lines):
            self.lines[n] = last
        self.changed()
        if i == self.choice:
            self.choice = self.first_campaign()
        self.events.append(('removed', i))
        for d in DEPENDENTS:
            if self.find(d) >= 0 and self.availability(d) not in (0, 1):
                self.remove(d)

    def set_count(self, i, count):
        n = self.find(i)
        assert n >= 0
        self.lines[n][1] = min(count, self.remaining(i, False))
        self.events.append(('count', i, self.lines[n][1]))

    def clear(self):
        for line in self.lines:
            self.events.append(('removed', line[0]))
        self.lines = []
        self.changed()
        self.events.append(('removed', -1))
        if self.choice != NONE:
            self.choice = NONE
            if not self.purchased:
                self.discount = 2

    def note_purchase(self, amount):
        if amount > 0:
            self.purchased = 1

    def resolve_language(self):
        v = variant_of(self.territory, self.language)
        if not self.lines or self.cat.variant[self.lines[0][0]] == v:
            return
        for line in self.lines:
            old = line[0]
            same = [j for j in range(100) if self.cat.category[j] == self.cat.category[old]
                    and shop_code(j) == shop_code(old) and self.cat.variant[j] in (v, 0)]
            if same:
                line[0] = same[0]
                self.changed()
                if self.choice == old:
                    self.choice = same[0]
                self.events.append(('replaced', old, same[0]))
        self.events.append(('resolved',))

    # ---- what the account may buy

    def group_in_cart(self, mask, without=None):
        self.find(0)
        for bit, items in GROUPS.items():
            if mask & bit:
                for i in items:
                    if i != without and i in self._where:
                        return True
        return False

    def availability(self, i, remaining=None):
        if sum(line[1] for line in self.lines) > 127:
            return 5
        if remaining is None:
            remaining = self.remaining(i, True)
        return 0 if remaining > 0 else 1

    def remaining(self, i, count_cart):
        return max(0, self._remaining(i, count_cart))

    def _remaining(self, i, count_cart):
        if i not in self.cat.rule:
            return 0
        bits, f = self.cat.rule[i]
        without = None if count_cart else i
        units = lambda j: 0 if j == without else self.count(j)
        inside = lambda j: j != without and self.find(j) >= 0
        group = lambda mask: self.group_in_cart(mask, without)
        has = lambda feature: self.features.get(feature, 0)
        taken = lambda fi: has(fi[0]) > 0 or inside(fi[1])
        m = self.cat.maximum[i]
        c = units(i)
        if i in (63, 67):
            if group(2) or group(4):
                return 0
            return 0 if group(8) else m - c
        if (bits & 1 and group(2)) or (bits & 2 and group(4)) or (bits & 4 and group(8)):
            return 0
        if 31 <= i <= 36 or f == 0:
            return m - c
        if f in SINGLES:
            if has(f) or inside(i):
                return 0
            if f in (27, 88):
                first = (has(15) or has(29)) and (has(17) or has(30))
                rest = has(32) if has(18) else (has(31) and has(32))
                if first and rest:
                    return 0
            if f == 28 and (has(15) or has(17) or has(18)):
                return 0
            if (f == 29 and has(15)) or (f == 30 and has(17)) or (f == 31 and has(18)):
                return 0
            return 1
        if f == 87:
            return m - c if not has(87) and not group(30) else 0
        if f == 1 or 89 <= f <= 93:
            h = has(f)
            return m - h if h + c < m else 0
        if f in (118, 119):
            if has(120) or inside(89):
                return 0
            u = has(118) + units(87) + 3 * (has(119) + units(88))
            if f == 118:
                return m - u if u <= 8 else 0
            return 2 if u <= 2 else 1 if u <= 5 else 0
        if f == 120:
            if has(118) or has(119) or has(120) or inside(87) or inside(88) or inside(89):
                return 0
            return 1
        if f == FULL_SET[0]:
            if any(inside(j) for j in FULL_SET_CLEAR) or taken(FULL_SET):
                return 0
            return 1 if sum(n for g, n in SHARES.items() if has(g)) <= 5 else 0
        for parts, bundle, with_full_set in PART_GROUPS:
            if f != bundle[0] and f not in [p[0] for p in parts]:
                continue
            if with_full_set and taken(FULL_SET):
                return 0
            if taken(bundle):
                return 0
            if f != bundle[0]:
                return 0 if taken(next(p for p in parts if p[0] == f)) else 1
            owned = sum(1 for p in parts if taken(p))
            if f == 117:
                return 1 if owned <= 1 else 0
            return 1 if owned < len(parts) else 0
        return m - c

    def on_offer(self, i, for_price):
        o = self.offers
        if i in CAMPAIGNS:
            if o & 0x10:
                return 1
            if not o & 4:
                return 0
            if not for_price:
                return 1
            if self.discount == 2:
                return 1 if i == self.choice or self.choice == NONE else 0
            if i == self.choice:
                return 0
            for c in CAMPAIGNS:
                if c != self.choice and self.find(c) >= 0:
                    return 1 if c == i else 0
            return 1 if self.choice != NONE else 0
        if i in (17, 63):
            return int(bool(o & 0x10))
        if i == 19:
            return int(bool(o & 0x2000))
        if 49 <= i <= 53 or i == 87:
            return int(bool(o & 0x800))
        if i == 61:
            return 1 if o & 8 else int(bool(o & 0x2000))
        if i in (70, 79, 98):
            return int(bool(o & 0x1000))
        return 0

    def state(self):
        remaining = [self.remaining(i, True) for i in range(100)]
        return {
            'lines': [list(line) for line in self.lines],
            'campaignChoice': self.choice,
            'discount': self.discount,
            'availability': ''.join(str(self.availability(i, remaining[i])) for i in range(100)),
            'remaining': remaining,
            'allowed': [self.remaining(i, False) for i in range(100)],
            'offer': ''.join(str(self.on_offer(i, False)) + str(self.on_offer(i, True)) for i in range(100)),
        }

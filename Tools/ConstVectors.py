#!/usr/bin/python3
"""Writes reference vectors for the constant tables' computations, from independent models: the
sealed deck drawn by a model of the game's generator over the pools of Tests/Data/Const/*.json,
skill scaling in single precision, dye colours through colorsys, guild colours from the table,
the weekly rotations and clock fields through datetime and zoneinfo.

Usage: /usr/bin/python3 Tools/ConstVectors.py > Tests/Data/Const/Vectors.txt

Lines (numbers decimal; floats as repr):
    deck SEED SIZE PROFESSION NOSINGLE : SKILL ...     the deck the builder appends
    pool PROFESSION SINGLE : SKILL ...                 every skill of a profession's pools
    scale RANK VALUE0 VALUE15 RESULT
    rgb B0 B1 B2 B3 B4 : BLUE GREEN RED                (each within 1)
    mix MATERIAL PACKED : B0 B1 B2 B3 B4               the mixed dye entry (each within 1)
    guild BYTE OFFSET MULTIPLIER HUE SATURATION LIGHTNESS
    weekly MINUTES A B                                 minutes since 2001-01-01 UTC
    clock TZ FILETIME YEAR MONTH DAY DAYOFWEEK HOUR MINUTE    TZ a POSIX rule ("UTC0" ...)
    text TABLE INDEX ID                                the content text ids the formatters use
    font INDEX LANGUAGE STEP FONT FLAGS CELLW CELLH : FILE ...   the font table (0: no file)
The output is deterministic (fixed seed).
"""

import colorsys
import datetime
import json
import math
import os
import random
import struct
import zoneinfo

DATA = os.path.join(os.path.dirname(__file__), '..', 'Tests', 'Data', 'Const')
SKILLS = 3434
ZERO_SEED = 123459876
ORDER = [7, 5, 4, 6, 3, 1, 2, 10, 8, 9]
COMMON = [0, 2]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


class Lcg:
    """The game's generator: multiplier 48,271 with a Schrage-form reduction by 2^31 - 1 whose
    negative case adds 2^31 (not 2^31 - 1), as the game draws."""

    def __init__(self, seed):
        self.state = seed or ZERO_SEED

    def next(self):
        s = self.state
        t = (48271 * (s % 44488) - 3399 * (s // 44488)) & 0xFFFFFFFF
        if t > 0x7FFFFFFF:
            t = (t + 0x80000000) & 0xFFFFFFFF
        self.state = t or ZERO_SEED
        return self.state


def draw(deck, pool, list_a, list_b, seed, picks):
    rng = Lcg(seed)
    candidates = []
    remaining = picks
    for lst in (list_a, list_b):
        if lst:
            d = rng.next() % len(lst)
            for i, s in enumerate(lst):
                (deck if i == d else candidates).append(s)
            remaining -= 1
    candidates += pool
    while remaining > 0 and candidates:
        deck.append(candidates.pop(rng.next() % len(candidates)))
        remaining -= 1


def build(pools, seed, size, profession, no_single):
    deck = []
    if not seed:
        return deck
    rng = Lcg(seed)
    draws = [rng.next() for _ in range(20)]
    normal_seed = {p: draws[k] for k, p in enumerate(ORDER)}
    single_seed = {p: draws[10 + k] for k, p in enumerate(ORDER)}
    single_count = size // 4
    normal_count = size - single_count
    for p in ORDER:
        if profession not in (11, p):
            continue
        pp = pools[str(p)]
        if size == 20:
            normal_count, single_count = pp['normalCount'], pp['singleCount']
        fixed = [s for s in pp['fixed'] if s != SKILLS]
        deck += fixed
        draw(deck, pp['normal'], pp['oneOfA'], pp['oneOfB'], normal_seed[p], max(normal_count - len(fixed), 0))
        if not no_single:
            draw(deck, pp['single'], [], [], single_seed[p], single_count)
    if profession in (0, 11):
        deck += COMMON
    return deck


def scale(rank, v0, v15):
    product = ((v15 - v0) * rank) & 0xFFFFFFFF
    if product >= 1 << 31:
        product -= 1 << 32
    q = f32(f32(product) / 15.0)
    r = round(q)  # half to even
    s = (r + v0) & 0xFFFFFFFF
    if s >= 1 << 31:
        s -= 1 << 32
    return max(s, 0)


def dye_to_rgb(e):
    h = e[2] / 255
    s = min(e[3] / 64, 1)
    l = e[4] / 510 + 0.25
    r, g, b = colorsys.hls_to_rgb(h, l, s)
    return [min(max(round(c * 255), 0), 255) for c in (b, g, r)]


def mix(dyes, material, packed):
    colors, s0, s1 = [], 0, 0
    rest = packed
    while rest:
        d = rest & 0xF
        rest >>= 4
        if 1 <= d <= 13:
            e = dyes[material][d]
            colors.append(dye_to_rgb(e))
            s0 += e[0]
            s1 += e[1]
    n = len(colors)
    # The average of the complements, so it rounds up.
    avg = [255 - sum(255 - c[ch] for c in colors) // n for ch in range(3)]
    h, l, s = colorsys.rgb_to_hls(avg[2] / 255, avg[1] / 255, avg[0] / 255)
    clamp = lambda v: min(max(round(v), 0), 255)
    return [s0 // n, (10 + s1 // n) & 0xFF, clamp(h * 255), clamp((s + 0.1) * 255 * 0.25), clamp(l * 255)]


GUILD = [(0, 1, 1, -0.4, 0.4), (0.6, 1, 1, -0.1, 0.3), (0.73, 0.8, 0.7, -0.15, 0.3), (0.96, 1, 0.5, -0.1, 0.7),
         (1.41, 1, 0.2, -1, 0.1), (1.8, 0.6, 1, -0.1, 0.3), (0.9, 1, 1, 0.1, 0.5), (2.78, 0.8, 0.8, -0.1, 0.35),
         (4.16, 1, 1, -0.3, 0.3), (3.84, 0.9, 0.8, -0.5, 0), (3.42, 1, 1, -0.1, 0.6), (5.32, 0.8, 0.4, -0.3, 0.3),
         (4.83, 0.8, 0.69, -0.1, 0.5), (5.55, 1, 0.15, -0.4, 0.7), (5.9, 0.8, 0.6, -0.05, 0.5), (0, 0, 1, -0.2, 0.6)]
WEEKLY_A = [12, 130, 25, 24, 131, 129, 23, 132, 128]
WEEKLY_B = [28, 9, 14, 92, 6, 30]
EPOCH_2001 = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)
EPOCH_1601 = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)
ZONES = [('UTC0', 'UTC'), ('EST5EDT,M3.2.0,M11.1.0', 'America/New_York'), ('JST-9', 'Asia/Tokyo')]


def main():
    rng = random.Random(0xC0DE)
    with open(os.path.join(DATA, 'Skills.json')) as f:
        pools = json.load(f)['sealedDeck']
    out = []
    seeds = [1, 2, 0x7FFFFFFE, 123459876] + [rng.randrange(1, 0x7FFFFFFF) for _ in range(40)]
    for seed in seeds:
        for size in (20, 12, 8):
            for prof in range(12):
                for no_single in (0, 1):
                    if size != 20 and rng.random() < 0.7:
                        continue
                    deck = build(pools, seed, size, prof, no_single)
                    out.append('deck %d %d %d %d : %s' % (seed, size, prof, no_single, ' '.join(map(str, deck))))
    for p in range(1, 11):
        pp = pools[str(p)]
        normal = pp['normal'] + pp['oneOfA'] + pp['oneOfB'] + [s for s in pp['fixed'] if s != SKILLS]
        out.append('pool %d 0 : %s' % (p, ' '.join(map(str, normal))))
        out.append('pool %d 1 : %s' % (p, ' '.join(map(str, pp['single']))))
    for _ in range(300):
        rank = rng.randrange(0, 21)
        v0 = rng.randrange(-1000, 1000)
        v15 = rng.randrange(-1000, 5000)
        out.append('scale %d %d %d %d' % (rank, v0, v15, scale(rank, v0, v15)))
    for rank, v0, v15 in ((7, 0, 0x7FFFFFFF), (15, -0x7FFFFFFF, 0x7FFFFFFF), (200, 5, 0x10000000)):
        out.append('scale %d %d %d %d' % (rank, v0, v15, scale(rank, v0, v15)))
    with open(os.path.join(DATA, 'Colors.json')) as f:
        dyes = json.load(f)['dyes']
    for m in range(0, 50, 7):
        for d in range(14):
            e = dyes[m][d]
            out.append('rgb %s : %s' % (' '.join(map(str, e)), ' '.join(map(str, dye_to_rgb(e)))))
    for e in ([0, 0, 0, 0, 0], [255, 255, 255, 255, 255], [128, 64, 170, 32, 100]):
        out.append('rgb %s : %s' % (' '.join(map(str, e)), ' '.join(map(str, dye_to_rgb(e)))))
    for m in (0, 1, 17, 49):
        for packed in (0x21, 0xE1, 0x4321, 0xD3, 0xDDDD):
            out.append('mix %d %d : %s' % (m, packed, ' '.join(map(str, mix(dyes, m, packed)))))
    for byte in range(256):
        hue, sat, light, lo, hi = GUILD[byte // 16]
        off = lo + (byte % 16) / 15 * (hi - lo)
        out.append('guild %d %r %r %r %r %r' % (byte, off, 1.0, hue, sat, light))
    base = datetime.datetime(2001, 6, 4, 15, 0, tzinfo=datetime.timezone.utc)
    for k in range(60):
        t = base + datetime.timedelta(minutes=rng.randrange(0, 10080 * 1500))
        if k < 4:
            t = base + datetime.timedelta(minutes=10080 * k - (k == 1))
        minutes = int((t - EPOCH_2001).total_seconds() // 60)
        week = int((t - base).total_seconds() // 60) // 10080
        out.append('weekly %d %d %d' % (minutes, WEEKLY_A[week % 9], WEEKLY_B[week % 6]))
    for posix, name in ZONES:
        zone = zoneinfo.ZoneInfo(name)
        stamps = [datetime.datetime(2024, 3, 10, 6, 59, tzinfo=datetime.timezone.utc),
                  datetime.datetime(2024, 3, 10, 7, 0, tzinfo=datetime.timezone.utc),
                  datetime.datetime(2024, 11, 3, 5, 30, tzinfo=datetime.timezone.utc),
                  datetime.datetime(2024, 11, 3, 6, 30, tzinfo=datetime.timezone.utc),
                  datetime.datetime(2025, 1, 1, 4, 30, tzinfo=datetime.timezone.utc),
                  datetime.datetime(2025, 7, 4, 16, 5, tzinfo=datetime.timezone.utc)]
        stamps += [datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc) +
                   datetime.timedelta(seconds=rng.randrange(0, 10 * 365 * 86400)) for _ in range(20)]
        for t in stamps:
            local = t.astimezone(zone)
            ft = int((t - EPOCH_1601).total_seconds()) * 10000000
            out.append('clock %s %d %d %d %d %d %d %d' % (posix, ft, local.year, local.month, local.day,
                                                           (local.weekday() + 1) % 7, local.hour, local.minute))
    with open(os.path.join(DATA, 'Misc.json')) as f:
        misc = json.load(f)
    for table in ('s_monthStr', 's_monthStr2', 's_dayStr', 's_unitStrs', 's_keyLowText'):
        for i, text in enumerate(misc['texts'][table]):
            out.append('text %s %d %d' % (table, i, text))
    for i, (name, long_name) in enumerate(misc['keyInfo']):
        out.append('text s_keyInfo %d %d' % (128 + i, name))
        out.append('text s_keyInfoLong %d %d' % (128 + i, long_name))
    # The font table as the content tools read it (Tools/content/fonts.py).
    with open(os.path.join(DATA, 'Text.json')) as f:
        fonts = json.load(f)['fonts']
    for i, font in enumerate(fonts):
        out.append('font %d %d %d %d %d %d %d : %s' % (
            i, font['language'], font['step'], font['font'], font['flags'], font['cell'][0], font['cell'][1],
            ' '.join(str(x) if x is not None else '0' for x in font['files'])))
    print('\n'.join(out))


if __name__ == '__main__':
    main()

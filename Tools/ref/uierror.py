#!/usr/bin/python3
"""An independent model of the error-text builder: the coded words and the reported code of
every (request kind, error code, record) case, written from the builder's rules alone. Coded
words come from the coded-text encoder of Tools/TextCodedVectors.py.

  uierror.py OUT              writes one line per (kind, code): "KIND CODE DIGEST", where DIGEST
                              is FNV-1a (32 bits) over the sweep of records made from sub-codes
                              1000 to 1350 (see record()); per record the reported code's two
                              16-bit halves (low first), then the words with their terminator
  uierror.py --case K C S     prints the record and the words of one case

The C++ test builds the same records and compares its digests with the committed output.
"""
import argparse
import importlib.util
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_found = importlib.util.spec_from_file_location('coded', os.path.join(ROOT, 'Tools', 'TextCodedVectors.py'))
coded = importlib.util.module_from_spec(_found)
_found.loader.exec_module(coded)

KINDS = [0, 13, 14, 16, 18, 22, 29, 30, 35, 36, 37, 55, 59, 60, 203]
CODES = range(0, 301)
SUBS = range(1000, 1351)

TEXT_LITERAL = 8          # a string whose whole text is its first literal parameter
ACCOUNT_TERRITORY = 3     # what the sweep's account territory query answers
RECONNECT_ADDR = (10, 9, 8, 7, 6112)

# ---- records of the sweep ----------------------------------------------------------------------

BAN_DURATIONS = [0, 1, 59, 60, 61, 3600, 3601, 525540, 525541, 0xFFFFFFFF, 0xFFFFFFC4, 0xFFFFFFC5,
                 0x80000000, 86400]
DETAIL0 = [0, 1, -1, 32767, -32768]
NAMES = ['Ayla Storm', 'Tor[n] \\Edge', 'Q']


def record(sub):
    """The record of one sweep step. Addresses are (a, b, c, d, port) or None when all zero."""
    if sub % 3 == 0:
        addr = None
    elif sub % 3 == 1:
        addr = RECONNECT_ADDR
    else:
        addr = (10, 0, sub % 256, sub // 256, 6112 + sub % 5)
    return {
        'subCode': sub,
        'name': NAMES[sub % len(NAMES)],
        'addr': addr,
        'territory': sub % 10 - 2,
        'banDuration': BAN_DURATIONS[sub % len(BAN_DURATIONS)],
        'banType': (sub // 7) % 32,
        'detail0': DETAIL0[sub % len(DETAIL0)],
        'detail1': (sub * 37) % 65536,
        'detail2': 65535 - sub,
        'detail3': -sub if sub % 2 else sub,
        'flags': sub & 1,
    }


# ---- coded text helpers ------------------------------------------------------------------------

def units(s):
    return [ord(c) for c in s]


def enc(text_id, *params):
    return coded.encode(text_id, list(params))


def num(code, v):
    return (code, v)


def lit(code, s):
    return (code, units(s))


def sub_text(code, words):
    return (code, words)


def literal_text(s):
    return enc(TEXT_LITERAL, lit(7, s))


def concat(a, b):
    return a[:-1] + [2] + b


def addr_string(a):
    return '%d.%d.%d.%d:%d' % a


# ---- tables ------------------------------------------------------------------------------------

GENERAL = {c: 1262 for c in (3, 4, 10, 13, 15, 16, 19, 20, 24, 40, 42, 46, 48, 50, 56, 57, 72, 109, 127, 241)}
GENERAL.update({5: 1258, 6: 1255, 7: 1257, 9: 1283, 11: 1265, 12: 1256, 17: 1279, 26: 1264, 34: 1302,
                35: 1282, 41: 1266, 43: 1267, 44: 1268, 45: 1271, 47: 1281, 49: 1263, 58: 1253, 93: 1284,
                94: 1299, 95: 1300, 102: 1244, 103: 1243, 104: 1246, 105: 1247, 107: 1254, 116: 1288,
                119: 1250, 120: 1248, 121: 1249, 122: 1251, 125: 1297, 126: 1298, 133: 1245, 140: 1306,
                141: 1305, 164: 1259, 165: 1260, 180: 61773, 181: 41983, 186: 47358, 207: 59815,
                223: 81475, 247: 99707})


def general(code):
    if code == 128:
        return enc(81872, sub_text(10, enc(81862)))
    if code == 167:
        return enc(31413, sub_text(10, enc(31412)))
    return enc(GENERAL.get(code, 1272))


TERRITORY_NAME = {0: 2576, 1: 2580, 2: 2578, 3: 2581, 4: 2579, 5: 2577, 6: 2577, -2: 2575}


def territory_text(territory, addr):
    name = enc(TERRITORY_NAME.get(territory, 100298))
    if addr is not None:
        return enc(1296, sub_text(10, name), sub_text(11, literal_text(addr_string(addr))), sub_text(12, enc(17)))
    return enc(1295, sub_text(10, name), sub_text(11, enc(17)))


BAN_PERMANENT = {4: 1315, 5: 1309, 6: 1308, 7: 1307, 16: 1311, 17: 1312, 18: 1313, 19: 1314, 20: 81870,
                 26: 81875, 27: 81874, 29: 88053, 30: 88053}
BAN_TIMED = {1: 1319, 2: 1321, 4: 1322, 5: 1318, 6: 1317, 7: 1316, 10: 1320, 12: 1324, 13: 1325, 14: 1326,
             15: 1327, 16: 1328, 17: 1329, 18: 1330, 19: 1331, 21: 1333, 22: 1334, 28: 85985, 29: 88053,
             30: 88053}


def ban_text(duration, ban_type):
    if duration == 0:
        return enc(1271)
    n = max((duration + 59) // 60, 1)     # Python integers: no wrap near 2^32
    if n >= 8760:
        return enc(BAN_PERMANENT.get(ban_type, 1310))
    if ban_type == 25:
        return enc(79423, sub_text(10, enc(81877)), num(1, n))
    return enc(BAN_TIMED.get(ban_type, 1323), num(1, n))


def provider_table():
    t = {}

    def rng(a, b, first):
        for i in range(b - a + 1):
            t[a + i] = first + i

    rng(1001, 1008, 39379); rng(1009, 1021, 39388); t[1022] = 38529; t[1131] = 38529
    rng(1023, 1032, 39401); rng(1036, 1049, 39411); rng(1051, 1071, 39425); t[1072] = 40463
    rng(1073, 1078, 39446); rng(1079, 1080, 38534); rng(1081, 1082, 39452); rng(1083, 1087, 39372)
    rng(1088, 1089, 39454); t[1090] = 39377; rng(1091, 1092, 39456); t[1093] = 39378
    rng(1094, 1110, 39458); t[1111] = 39387; rng(1112, 1125, 39475); t[1126] = 40833; t[1129] = 78168
    t[1132] = 77601; t[1133] = 77643; t[1175] = 58887; t[1187] = 68153; t[1188] = 77602; t[1189] = 81086
    rng(1190, 1203, 81326); t[1204] = 81088; rng(1205, 1238, 81340); rng(1239, 1240, 81089)
    rng(1241, 1252, 81374); t[1253] = 81091; rng(1254, 1255, 81386); rng(1256, 1257, 81092)
    rng(1258, 1288, 81388); t[1289] = 81094; rng(1290, 1296, 81419); t[1297] = 81095
    rng(1298, 1322, 81426); t[1323] = 81096; rng(1324, 1338, 81451); t[1339] = 81087
    rng(1340, 1346, 81466)
    return t


PROVIDER = provider_table()


# ---- the builder -------------------------------------------------------------------------------

def quote(text_id, r):
    return enc(text_id, lit(7, r['name']))


def build(kind, code, r):
    """(words, reported code)."""
    reported = code
    with_addr = False     # the general text was chosen with the record's address
    if kind == 13:
        if code == 22:
            text = quote(1270, r)
        else:
            text, with_addr = general(code), True
    elif kind == 14:
        explicit = {18: 1280, 32: 1261, 224: 81871, 226: 82873, 227: 89055, 249: 1272}
        if code == 8:
            text = territory_text(r['territory'], r['addr'])
        elif code in explicit:
            text = enc(explicit[code])
        elif code == 21:
            text = quote(1277, r)
        elif code == 45:
            text = ban_text(r['banDuration'], r['banType'])
        elif code == 128:
            text = enc(81872, sub_text(10, enc(81862)))
        elif code == 225:
            text = enc(81873, sub_text(10, enc(81864)))
        elif code == 244:
            text = quote(99708, r)
        else:
            text, with_addr = general(code), True
        if r['detail0'] != 0:
            line = '\n\n[%d:%u:%u:%d]' % (r['detail0'], r['detail1'], r['detail2'], r['detail3'])
            text = concat(text, literal_text(line[:63]))   # 64 units with the terminator
    elif kind == 16:
        if code == 22:
            text = quote(1270, r)
        elif code == 70:
            text = enc(1252)
        else:
            text = general(code)
    elif kind == 18:
        if code == 21:
            text = quote(1277, r)
        elif code == 67:
            text = quote(1278, r)
        elif code == 68:
            text = enc(1269)
        else:
            text = general(code)
    elif kind in (22, 30):
        text, with_addr = general(code), True
    elif kind == 29:
        if code == 19:
            text = enc(1290 if r['flags'] else 1289)
        elif code == 33:
            text = enc(1291)
        else:
            text, with_addr = general(code), True
    elif kind == 35:
        if code == 8:
            text = territory_text(ACCOUNT_TERRITORY, r['addr'])
        else:
            text, with_addr = general(code), True
    elif kind in (37, 203):
        quoted = {25: 1273, 29: 1274, 31: 1275}
        if kind == 203:
            quoted.update({232: 88054, 235: 87738})
        text = quote(quoted[code], r) if code in quoted else general(code)
    elif kind in (55, 59, 60):
        if code == 173:
            text = enc(40825)
        elif code == 174:
            text = enc(41252)
        elif code in (175, 179) and r['subCode'] in PROVIDER:
            text = enc(PROVIDER[r['subCode']])
            reported = code * 10000 + r['subCode']
        else:
            text = general(code)
    else:
        text = general(code)

    if with_addr:
        addrs = []
        if r['addr'] is not None:
            addrs.append(r['addr'])
        if code == 7 and RECONNECT_ADDR != r['addr']:
            addrs.append(RECONNECT_ADDR)
        if len(addrs) == 2:
            text = enc(38864, sub_text(10, text), sub_text(11, literal_text(addr_string(addrs[0]))),
                       sub_text(12, literal_text(addr_string(addrs[1]))))
        elif len(addrs) == 1:
            text = enc(1241, sub_text(10, text), sub_text(11, literal_text(addr_string(addrs[0]))))
    return text, reported


# ---- output ------------------------------------------------------------------------------------

def fnv(h, word):
    for b in (word & 0xFF, word >> 8):
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def digest(kind, code):
    h = 0x811C9DC5
    for sub in SUBS:
        words, reported = build(kind, code, record(sub))
        h = fnv(fnv(h, reported & 0xFFFF), reported >> 16)
        for w in words:
            h = fnv(h, w)
    return h


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out', nargs='?')
    ap.add_argument('--case', nargs=3, type=int, metavar=('KIND', 'CODE', 'SUB'))
    args = ap.parse_args()
    if args.case:
        kind, code, sub = args.case
        r = record(sub)
        words, reported = build(kind, code, r)
        print(r)
        print('reported', reported)
        print(' '.join('%04x' % w for w in words))
        return 0
    if not args.out:
        ap.error('OUT or --case')
    with open(args.out, 'w') as f:
        for kind in KINDS:
            for code in CODES:
                f.write('%d %d %08x\n' % (kind, code, digest(kind, code)))
    return 0


if __name__ == '__main__':
    sys.exit(main())

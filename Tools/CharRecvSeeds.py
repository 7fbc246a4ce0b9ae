#!/usr/bin/python3
"""Seed inputs of Fuzz/CharRecvFuzz.cpp for the quest, map, text, merchant, skill, attribute,
forwarded, agent, event and hero messages.

The harness reads records back to back: one byte that picks a receive entry by its place in the
table (the server rows of Client/Char/CharMsgRows.h, in order), then the record's bytes after
its id, laid out as the parser lays them: 4 bytes a number or count, 8 and 12 a float2 and
float3, 2n a string of n units, the maximum of an array, a repeated group its maximum times.
Usage: CharRecvSeeds.py OUT_DIR
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = os.path.join(HERE, '..', 'Client', 'Char', 'CharMsgRows.h')


def load_rows():
    rows = []
    for m in re.finditer(r'CHAR_S2C\((0x[0-9a-f]+)((?:, [A-Z0-9()]+)*)\)', open(ROWS).read()):
        fields = [f.strip() for f in m.group(2).split(',') if f.strip()]
        rows.append((int(m.group(1), 16), fields))
    return rows


def size(field, previous):
    if field == 'F2':
        return 8
    if field == 'F3':
        return 12
    if field == 'ARR':
        n = int(re.search(r'\((\d+)\)', previous).group(1))
        return 4 * n if previous.startswith('C4') else n
    if field.startswith('STR'):
        return 2 * int(re.search(r'\((\d+)\)', field).group(1))
    return 4


class Record:
    """One record of a row: fields numbered from 1 as the C++ reader numbers them."""

    def __init__(self, rows, ident):
        self.index = [r[0] for r in rows].index(ident)
        fields = rows[self.index][1]
        self.offsets = []
        at = 0
        group = None
        for i, f in enumerate(fields):
            self.offsets.append(at)
            if f.startswith('GRP'):
                group = (i, int(re.search(r'\((\d+)\)', f).group(1)))
            at += size(f, fields[i - 1] if i else '')
        self.group_bytes = at - self.offsets[group[0] + 1] if group else 0
        if group:
            at += (group[1] - 1) * self.group_bytes
        self.data = bytearray(at)

    def u(self, field, value, rep=0):
        struct.pack_into('<I', self.data, self.offsets[field - 1] + rep * self.group_bytes, value & 0xFFFFFFFF)
        return self

    def f2(self, field, x, y):
        struct.pack_into('<ff', self.data, self.offsets[field - 1], x, y)
        return self

    def fl(self, field, *values):
        """Floats from the field on: a float2 or float3, or the float bits of a number field."""
        struct.pack_into('<%df' % len(values), self.data, self.offsets[field - 1], *values)
        return self

    def s(self, field, text):
        raw = text.encode('utf-16-le') + b'\0\0'
        self.data[self.offsets[field - 1]:self.offsets[field - 1] + len(raw)] = raw
        return self

    def a(self, count_field, values):
        self.u(count_field, len(values))
        for i, v in enumerate(values):
            struct.pack_into('<I', self.data, self.offsets[count_field] + 4 * i, v & 0xFFFFFFFF)
        return self

    def bytes(self):
        return bytes([self.index]) + bytes(self.data)


def coded(text_id, player):
    """A coded text of one id with a player reference (parameter code 13)."""
    return chr(256 + text_id) + chr(256 + 13) + chr(256 + player) + '\x01'


def seeds(rows):
    R = lambda ident: Record(rows, ident)
    inf = float('inf')
    yield 'quests', [
        R(0x48).u(1, 7).f2(2, 1, 2).u(3, 1).u(4, 30).u(5, 4).s(6, 'a'), R(0x4b).u(1, 7).s(2, 'd1').s(3, 'd2'),
        R(0x53).u(1, 7).s(2, 'd3'), R(0x4c).u(1, 7).f2(2, inf, inf), R(0x50).u(1, 7).f2(2, 3, 4),
        R(0x52).u(1, 9).f2(2, 3, 4), R(0x4f).u(1, 8).u(2, 1), R(0x4f).u(1, 8).u(2, 2), R(0x51).u(1, 5),
        R(0x49).u(1, 7), R(0x49).u(1, 0x10000), R(0x4a).a(1, [1, 2]), R(0x4d).u(1, 1), R(0x95).u(4, 5),
        R(0x97).u(1, 2), R(0x96).u(1, 1).s(2, 'won'), R(0xfa).u(1, 40), R(0x93).a(1, [1]).a(9, [2]),
        R(0x94).u(1, 35).u(2, 7), R(0x98).u(1, 33).u(2, 1), R(0xba).u(1, 5).s(3, 'log'), R(0xbb).u(1, 5),
        R(0xbc).u(1, 5).s(2, 'x'), R(0xb8).s(1, 'label'), R(0xb9), R(0xb7)]
    chunk = lambda words: R(0x89).a(1, words)
    yield 'explored-map', [
        R(0x8a).u(1, 32).u(2, 32).u(3, 10), chunk([0x00030004, 0x02fcff00]), chunk([0x001f, 0xeeeeeeee]),
        chunk([1]), R(0x8b), R(0x8b).u(1, 31).u(2, 31), R(0x8b).u(1, 32), R(0x8a).u(1, 33).u(2, 32).u(3, 4),
        chunk([1]), R(0x8a).u(1, 64).u(2, 2), R(0x8a).u(1, 32).u(2, 16).u(3, 0x1000001)]
    yield 'markers-scores', [
        R(0x8c).u(1, 3).f2(2, 1, 2).u(4, 7).s(7, 'gate'), R(0x8e).u(1, 3).u(2, 4), R(0x8f).u(1, 9),
        R(0x8d).u(1, 3), R(0x66).f2(1, 4, 5).u(2, 3), R(0x90).u(1, 2).a(3, [0xfffe0003]),
        R(0x91).u(1, 0x8000ffff), R(0x92).u(1, 5).u(2, 3), R(0x92).u(1, 5).u(2, 7),
        R(0xbe).a(1, [1, 2, 3, 4, 5, 6]), R(0xc0).u(1, 2).u(2, 1), R(0xbe).a(1, [7, 8, 9]),
        R(0xc1).u(1, 2).u(2, 1), R(0xbe).a(1, [1]), R(0xc1).u(1, 3).u(2, 1), R(0xfb).u(1, 1)]
    yield 'chat-texts', [
        R(0x5c).s(1, coded(100, 77)), R(0x5d).u(1, 3).u(2, 2), R(0x5c).s(1, 'ab'), R(0x5c).s(1, 'cd'),
        R(0x5d), R(0x5c).s(1, coded(5, 1)), R(0x5f).s(2, 'Pal'), R(0x5f), R(0x5c).s(1, coded(5, 2)),
        R(0x5e).u(1, 4), R(0x60).u(1, 3), R(0x7f).s(1, 'npc'), R(0x80).u(1, 4), R(0x30).s(1, 'acct'),
        R(0x31).s(1, 'b'), R(0x32).u(1, 1), R(0x30), R(0x79).u(1, 3).u(3, 0xffffffff), R(0x79).u(1, 0x10000000),
        R(0x82).u(2, 2), R(0x81).u(2, 300), R(0x69).u(1, 40), R(0x69).u(1, 40), R(0x69),
        R(0xe8).u(3, 5), R(0xe8).u(3, 6), R(0xee).u(1, 1).u(2, 3), R(0xeb).u(1, 5), R(0x6f).u(1, 2),
        R(0xf5).u(1, 2).s(10, 't').s(11, 's'), R(0xf4).u(1, 2).u(2, 9), R(0xf4).u(1, 9), R(0xf2).u(1, 4).s(4, 'x'),
        R(0xde).u(2, 77), R(0x33).s(1, 'news'), R(0x3c).s(2, 'label')]
    yield 'merchant-lists', [
        R(0xc3).u(1, 4), R(0x83).a(1, [1, 2]), R(0xd7).a(1, [9, 8]), R(0x85).u(1, 12), R(0x83).a(1, [1]),
        R(0x85), R(0x83).a(1, [0x80000005, 7]), R(0xca).u(1, 10), R(0xc4).u(1, 20), R(0x83).a(1, [4, 5]),
        R(0xc4).u(1, 20).s(2, 'buy'), R(0xc6).u(1, 1).a(3, [1, 2]), R(0xc9).u(1, 1), R(0xcc).u(1, 12),
        R(0xcc).u(1, 14), R(0xdf).u(1, 2).a(2, [6]), R(0xe0), R(0xd3), R(0xd4), R(0xc5), R(0xcb), R(0xcd), R(0xf6),
        R(0x77).u(1, 3).u(2, 2).u(3, 11).u(7, 1), R(0x77).u(2, 0xffffffff), R(0x84)]
    me = 1
    yield 'skill-bars', [
        R(0xd9).u(1, me).a(2, [3, 4, 4]).a(4, [0, 0, 1]).u(6, 1), R(0xce).u(1, me).u(2, 1000),
        R(0xd0).u(1, me).u(2, 3).u(4, 40), R(0xd1).u(1, me).u(2, 4), R(0xd0).u(1, me).u(4, 1),
        R(0xe4).u(1, me).u(2, 3).u(4, 0xffffffff), R(0xe7).u(1, me).u(2, 4).u(4, 9).u(5, 0x4e6e6b28),
        R(0xe7).u(1, me).u(2, 4).u(3, 1).u(5, 0xc0400000), R(0xe6).u(1, me).u(2, 4).u(3, 1),
        R(0xe5).u(1, me).u(2, 3), R(0xe3).u(1, 7).u(2, 3), R(0xe1).u(1, me).u(2, 3), R(0xe2).u(1, me).u(2, 3),
        R(0x63).u(1, me).u(2, 9).u(3, 1), R(0x64).u(1, me).u(2, 0xff), R(0x67).u(1, me).u(2, 4).u(3, 1),
        R(0x68).u(1, me), R(0xd8).u(1, me).u(2, 2).u(3, 3433).u(4, 5),
        R(0xd9).u(1, me).a(2, [5000, 3]).a(4, [0, 0])]
    yield 'skill-inventory', [
        R(0xda).a(1, [0xffffffff, 0, 1]), R(0xdb).u(1, 4).u(2, 3), R(0xdb).u(1, 5), R(0xdc).u(1, 70).u(2, 2),
        R(0xdc), R(0xd5).u(1, 71).u(2, 4).u(3, 2), R(0xd5).u(1, 72).u(2, 4).u(3, 9), R(0xd5).u(1, 4).u(2, 4),
        R(0xd5).u(1, 70).u(2, 4), R(0xdd).u(1, 4), R(0xdd).u(1, 3433), R(0xd2).a(1, [5, 6])]
    yield 'attributes', [
        R(0x37).u(1, me).u(2, 30).u(3, 2), R(0x37).u(1, me).u(2, 1), R(0xb6).u(1, me).u(2, 1).u(3, 2),
        R(0x3b).u(1, me).u(2, 3).u(3, 12).u(4, 12), R(0x3b).u(1, me).u(2, 60), R(0x3b).u(1, me).u(2, 3).u(3, 13),
        R(0x3a).u(1, me).a(2, [1, 2, 3, 4, 5, 6]), R(0x3a).u(1, me).a(2, list(range(16)) + [12] * 32),
        R(0x38).u(1, me).u(2, 200), R(0x39).u(1, me).u(2, 3), R(0x36).u(1, me), R(0x3b).u(1, 2).u(2, 1),
        R(0xb6).u(1, me).u(2, 12), R(0xb6).u(1, me).u(2, 11).u(3, 11), R(0xb5).u(1, me).u(2, 5)]
    pet = R(0xb1).u(1, me).u(2, 5).s(3, 'Rex').u(4, 1).u(5, 2).u(6, 2)
    yield 'pets-and-forwarded', [
        pet, pet, R(0xb3).u(1, me).s(2, 'A' * 31), R(0x61).u(1, me).u(2, 1), R(0x62).u(1, me).u(2, 9),
        R(0xb2).u(1, me), R(0xb2).u(1, me), R(0x3e).u(1, 1).u(2, me).u(3, 3), R(0x41).u(1, me).u(5, 0x40000000),
        R(0x65).u(1, me).f2(2, 1, 2), R(0x71).u(1, 1).u(2, me), R(0x9b).u(1, me).u(2, 5), R(0x34).u(1, 1).u(2, 2)]
    yield 'agents-players', [
        R(0x55).u(1, 2).u(2, 1).u(3, 2).u(4, 3).u(5, 4).u(6, 0x800).u(7, 5).u(8, 12).s(9, 'Wolf'),
        R(0x56).u(1, 2).a(2, [7, 8, 9]), R(0x57).u(1, 3).s(2, 'Plain'),
        R(0x58).u(1, 4).u(2, 12).u(3, 0x1234).u(4, 2).u(5, 0x800).s(7, 'Four'),
        R(0xa9).u(1, 7).u(2, 3).u(3, 0x20000002), R(0x9a).u(1, 7).s(2, 'Grey'), R(0x9a).u(1, 7).s(2, 'Grey'),
        R(0x9a).u(1, 7).s(2, 'Wolf'), R(0x70).u(1, 7), R(0x70).u(1, 7), R(0x70).u(1, 4),
        R(0x6e).u(1, 7).u(2, 9).u(3, 1), R(0x6e).u(1, 7).u(2, 3).u(3, 0x10009), R(0x6c).u(1, 7).u(2, 1).u(3, 2),
        R(0x6d).u(1, 7).u(2, 1).u(10, 9), R(0xb0).u(1, 8).u(2, 9), R(0xb0).u(1, 8).u(2, 9),
        R(0xb0).u(1, 6).u(2, 0xffff), R(0xaf).u(1, 9).u(2, 4), R(0xad).u(1, 7).u(2, 5), R(0xad).u(1, 12),
        R(0xf3).u(1, 9).u(2, 12), R(0x5a).u(1, 2), R(0x5b).u(1, 1).u(2, 7).u(3, 2), R(0x99).u(1, 7).u(2, 0x1000000),
        R(0xa5).u(1, 7).u(2, 3).u(3, 4), R(0x47).u(1, 7).u(2, 1), R(0xae).s(1, 'Mine'), R(0xf1).u(1, 5),
        R(0x7b).u(1, 1), R(0x7c).u(1, 2), R(0xbd).u(1, 7), R(0xaa), R(0x3d).u(1, 7), R(0x3d).u(1, 30),
        R(0x59).u(1, 4), R(0x59).u(1, 3), R(0xf7).u(1, 9)]
    event = lambda kind, agent, source, value: R(0x9f).u(1, kind).u(2, agent).u(3, source).u(4, value)
    yield 'events-core', [
        event(14, 7, 5, 1), event(15, 7, 4, 1), event(0, 7, 0, 9), event(36, 7, 0, 3), event(37, 7, 0, 4),
        event(23, 7, 0, 5), event(24, 7, 0, 7), event(22, 7, 0, 0x40), event(26, 7, 0, 1), event(22, 7, 0, 1),
        event(27, 7, 0, 2), event(28, 7, 0, 3), event(10, 7, 0, 42), R(0xa2).u(1, 16).u(2, 7).u(3, 3).fl(4, 1.5),
        R(0xa1).u(1, 55).u(2, 7).fl(3, -2), event(48, 7, 0, 44), event(64, 7, 0, 0), event(200, 7, 0, 0),
        R(0xed).u(1, 3).u(2, 5), R(0xed).u(1, 1).u(2, -4), R(0xed).u(1, 15).u(2, 1),
        R(0xa7).f2(1, 1, 2), R(0xa7).f2(1, 1, 2).u(3, 5), R(0xa7).f2(1, 1, 2).u(3, 6), R(0xa8).u(1, 7),
        R(0xa8).u(1, 7).u(2, 3), R(0xa3).u(1, 7).f2(2, 1, 2).fl(4, 2).u(5, 1).u(6, 2), R(0xa6).u(1, 7).u(2, 1),
        R(0xa0).f2(1, 1, 2).u(2, 1).u(3, 7).u(4, 300).u(5, 2).u(6, 9), R(0x6a).u(1, 255).u(2, 3),
        R(0x44).fl(1, 2, 0.5), R(0x45).fl(1, 1, 1).u(3, 7), R(0x46).fl(1, 1, 1).f2(3, 3, 4).u(4, 1),
        R(0x86).u(1, 1).u(2, 0x1234).u(3, 9).u(4, 1).u(8, 5), R(0x87).u(1, 1),
        R(0x88).u(1, 1).fl(2, 1, 2, 3).f2(3, 0, 1), R(0xef).u(1, 7).u(2, 0x10), R(0xf0).u(1, 7),
        R(0x35).u(1, 7).fl(3, 1), R(0x35).u(1, 7).fl(2, 1).fl(3, 1), R(0x9c).u(1, 7).fl(2, 0.5).fl(3, 0.1),
        R(0xab).u(1, 7).u(2, 1), R(0xac).u(1, 2)]
    yield 'heroes', [
        R(0x72), R(0x72).u(1, 38), R(0x72).u(1, 5).u(2, 3), R(0x72).u(1, 5).u(2, 4),
        R(0x73).u(1, 6).u(2, 1).u(8, 1).u(9, 1).u(10, 1).u(19, 10).s(20, 'A custom hero with a long name')]


def main():
    out = sys.argv[1]
    rows = load_rows()
    for name, records in seeds(rows):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(b''.join(r.bytes() for r in records))


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Seed inputs of Fuzz/WorldMissionFuzz.cpp.

The harness reads records back to back: one byte that picks a receive entry by its place in the
table (the server rows of Client/Mission/MissionMsgRows.h, in order), then the record's bytes
after its id, laid out as the parser lays them: 4 bytes a number or count, n a blob of n bytes,
2n a string of n units, the maximum of a byte list, and after a group's count its fields once
more than the group's maximum.
Usage: WorldMissionSeeds.py OUT_DIR
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = os.path.join(HERE, '..', 'Client', 'Mission', 'MissionMsgRows.h')


def load_rows():
    text = open(ROWS).read().replace('\\\n', ' ')
    rows = []
    for m in re.finditer(r'MISSION_S2C\((0x[0-9a-f]+)((?:,\s*[A-Z0-9()]+)*)\)', text):
        fields = [f.strip() for f in m.group(2).split(',') if f.strip()]
        rows.append((int(m.group(1), 16), fields))
    return rows


def arg(field):
    return int(re.search(r'\((\d+)\)', field).group(1))


def field_bytes(field, previous):
    if field.startswith('STR'):
        return 2 * arg(field)
    if field.startswith('BLOB'):
        return arg(field)
    if field == 'ARR':
        return arg(previous)
    return 4


def record_bytes(fields):
    """The record after its id."""
    total, group, item, previous = 0, None, 0, ''
    for f in fields:
        n = field_bytes(f, previous)
        total += n
        if group is not None:
            item += n
        if f.startswith('GRP'):
            group = arg(f)
        previous = f
    return total + (item * group if group else 0)


class Fields:
    """A record's bytes by field number (from 1), the rest 0; fields after a group are its first
    repetition."""

    def __init__(self, fields):
        self.fields = fields
        self.data = bytearray(record_bytes(fields))

    def at(self, number):
        offset, previous = 0, ''
        for f in self.fields[:number - 1]:
            offset += field_bytes(f, previous)
            previous = f
        return offset

    def put(self, number, value):
        f = self.fields[number - 1]
        at = self.at(number)
        if isinstance(value, float):
            struct.pack_into('<f', self.data, at, value)
        elif isinstance(value, str):
            units = value.encode('utf-16-le')
            self.data[at:at + len(units)] = units
        elif isinstance(value, bytes):
            self.data[at:at + len(value)] = value
        else:
            struct.pack_into('<I', self.data, at, value & 0xffffffff)
        return self


def main():
    out = sys.argv[1]
    rows = load_rows()
    index = {msg_id: i for i, (msg_id, _) in enumerate(rows)}

    def rec(msg_id, *values):
        r = Fields(rows[index[msg_id]][1])
        for number, value in values:
            r.put(number, value)
        return bytes([index[msg_id]]) + bytes(r.data)

    seeds = {
        'pending-text': rec(0x1ae, (1, 'First. ')) + rec(0x1ae, (1, 'Second.')) + rec(0x179, (1, 0))
        + rec(0x17a),
        'game-info': rec(0x198, (1, 5), (2, 120), (3, 0)) + rec(0x16d, (1, 7)) + rec(0x188)
        + rec(0x1a3, (1, 5), (2, 121), (3, 1), (8, 10.0), (9, -4.5), (13, 'Anna Lind'),
              (14, struct.pack('<Q', 132000000000000000))),
        'transfer': rec(0x1a4, (1, bytes(range(24))), (2, 9), (3, 0xfe), (4, 200), (5, 1), (6, 33))
        + rec(0x190, (1, 12)) + rec(0x18d) + rec(0x1af, (1, 3)),
        'char-create': rec(0x189) + rec(0x187, (1, bytes(range(16))), (2, 'Anna'), (3, 2), (4, 3),
                                       (5, b'\x01\x02\x03')) + rec(0x18a, (1, 7)),
        'hostile': rec(0x198, (1, 5), (2, 877)) + rec(0x198, (1, 0x10000005)) + rec(0x187, (4, 0xffff))
        + rec(0x1a3, (8, float('nan'))) + rec(0x19e, (1, 200)) + rec(0x1a9, (1, 1)) + rec(0x18e, (3, 5)),
        'objective-clock': rec(0x17f, (1, 'Hold'), (2, 3), (3, 10000), (4, 60000)) + rec(0x17e, (1, 5000))
        + rec(0x180, (1, 20000)) + rec(0x17e, (1, 0xffffffff)) + rec(0x181, (1, 'Hold fast'), (2, 1))
        + rec(0x17d) + rec(0x17d) + rec(0x180, (1, 1)),
        'scores': rec(0x1a5, (1, 255), (2, 0xff), (3, 30000), (4, 'Red'), (6, 'Blue')) + rec(0x1a8, (1, 255), (2, 7))
        + rec(0x1a7, (1, 255)) + rec(0x1a6, (1, 255)) + rec(0x1a6, (1, 9)) + rec(0x1a7, (1, 9)),
        'progress-bars': rec(0x19f, (1, 31), (2, 'Gate'), (4, 0xff), (5, 0x7fc00000), (6, 0x7f800000))
        + rec(0x19f, (1, 31)) + rec(0x19f, (1, 32)) + rec(0x1a1, (1, 31), (3, 0x3f000000))
        + rec(0x1a2, (1, 31), (2, 'Wall')) + rec(0x1a0, (1, 31)) + rec(0x1a0, (1, 31)) + rec(0x1a1, (1, 4)),
        'server-values': rec(0x184, (1, 'MsgQueueFlushMs'), (2, 0)) + rec(0x182, (1, b'x\x00\x00\xd8'), (2, 1))
        + rec(0x183, (1, 'é' * 127), (2, 'v' * 255)),
        'observe': rec(0x19c, (1, 7), (7, 2), (17, 'Wolves')) + rec(0x19c, (1, 7), (7, 0xff)) + rec(0x19d)
        + rec(0x19d),
        'map-load': rec(0x194, (1, 0x20010), (5, 255), (6, 7)) + rec(0x194, (1, 5))
        + rec(0x1a3, (1, 5), (2, 3), (7, 0xffffffff)),
        'manifest': rec(0x198, (1, 5), (2, 120), (3, 1)) + rec(0x197, (1, 0)) + rec(0x195, (1, 0))
        + rec(0x197, (1, 1)) + rec(0x195, (1, 10), (2, bytes.fromhex('03001000000000fe0100')))
        + rec(0x196, (1, 0), (2, 120), (3, 7)) + rec(0x19e, (1, 1), (2, 4), (3, 0)) + rec(0x18d)
        + rec(0x197, (1, 1)) + rec(0x195, (1, 2), (2, b'\x01\x00')) + rec(0x196, (1, 3), (2, 4), (3, 1)),
        'feats': rec(0x191, (1, 7), (2, 1), (3, 2), (4, 0), (5, 9), (6, 'Feat'), (7, 2), (8, 'Sub'))
        + rec(0x191, (1, 7), (3, 2), (4, 255), (7, 0xff)) + rec(0x192, (1, 7), (2, 2)) + rec(0x192, (1, 8), (2, 2))
        + rec(0x191, (1, 7), (3, 2), (4, 1), (6, 'x' * 64)) + rec(0x192, (1, 7), (2, 2)),
        'tournaments': rec(0x170, (1, 7), (2, 1), (8, 100), (23, 1)) + rec(0x174, (1, 7), (2, 5), (3, 4), (4, 'Wolves'))
        + rec(0x16e) + rec(0x16e) + rec(0x170, (1, 0xfffffffe), (23, 3)) + rec(0x170, (1, 0xffffffff))
        + rec(0x174, (1, 0xfffffffe), (2, 1), (3, 1)) + rec(0x16f) + rec(0x16f)
        + rec(0x177, (1, 1), (2, 'Blue'), (4, 0xffff)) + rec(0x177, (1, 2)) + rec(0x178, (1, 0xfffffffe), (2, 4095), (3, 5))
        + rec(0x178, (1, 0xfffffffe), (2, 4096)) + rec(0x177, (1, 3)) + rec(0x178, (1, 9), (2, 1))
        + rec(0x176, (1, 0xfffffffe), (2, 2), (3, 2), (4, 'Bears')) + rec(0x175, (1, 0xfffffffe), (2, 0))
        + rec(0x173, (1, 8)) + rec(0x172, (1, 0xfffffffe)) + rec(0x171, (1, 0xfffffffe)) + rec(0x171, (1, 9)),
        'teams': rec(0x198, (1, 5), (2, 120), (3, 1)) + rec(0x1ac, (1, 5), (2, 100), (3, 7), (4, 9), (5, 2), (6, 'Red'))
        + rec(0x1ac, (1, 5), (2, 200)) + rec(0x1ac, (1, 6), (2, 100), (3, 0), (4, 0))
        + rec(0x1ab, (1, 5), (2, 3), (3, 1500), (4, 'Account')) + rec(0x1ab, (1, 6)) + rec(0x1ab, (1, 9))
        + rec(0x1ad, (1, 5), (2, 1), (8, 7), (9, 2), (10, 1700), (11, 'Guild'), (12, 'TAGXY'))
        + rec(0x186, (1, 42)) + b''.join(rec(0x18f, (1, event), (2, 100)) for event in range(19))
        + rec(0x18f, (1, 2), (2, 300)) + rec(0x18f, (1, 16), (2, 0)) + rec(0x16d, (1, 0x10))
        + rec(0x18f, (1, 2), (2, 100)),
        'every-message': b''.join(rec(msg_id) for msg_id, _ in rows),
    }
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()

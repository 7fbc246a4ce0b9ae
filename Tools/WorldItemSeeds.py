#!/usr/bin/python3
"""Seed inputs of Fuzz/WorldItemFuzz.cpp.

The harness reads records back to back: one byte that picks a receive entry by its place in the
table (the server rows of Client/Item/ItemMsgRows.h, in order), then the record's bytes after its
id as the parser lays them out: 4 bytes a number or count, 2n a string of n units, an array's
maximum of elements, and after a group's count its fields once more than the group's maximum.
Besides hand-made seeds, the first runs of the inventory model (Tests/Data/Item/bag-runs.txt)
become seeds, message for message.
Usage: WorldItemSeeds.py OUT_DIR
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = os.path.join(HERE, '..', 'Client', 'Item', 'ItemMsgRows.h')
RUNS = os.path.join(HERE, '..', 'Tests', 'Data', 'Item', 'bag-runs.txt')


def load_rows():
    text = open(ROWS).read().replace('\\\n', ' ')
    rows = []
    for m in re.finditer(r'ITEM_S2C\((0x[0-9a-f]+)((?:,\s*[A-Z0-9()]+)*)\)', text):
        fields = [f.strip() for f in m.group(2).split(',') if f.strip()]
        rows.append((int(m.group(1), 16), fields))
    return rows


def arg(field):
    return int(re.search(r'\((\d+)\)', field).group(1))


def field_bytes(field, previous):
    if field.startswith('STR'):
        return 2 * arg(field)
    if field == 'ARR':
        return arg(previous) * (4 if previous.startswith('C4') else 2)
    return 4


def record_bytes(fields):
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


def main():
    out = sys.argv[1]
    rows = load_rows()
    index = {msg_id: i for i, (msg_id, _) in enumerate(rows)}

    def rec(msg_id, *values):
        fields = rows[index[msg_id]][1]
        data = bytearray(record_bytes(fields))
        offset, previous = 0, ''
        for number, f in enumerate(fields, 1):
            if number <= len(values):
                struct.pack_into('<I', data, offset, values[number - 1] & 0xffffffff)
            offset += field_bytes(f, previous)
            previous = f
        return bytes([index[msg_id]]) + bytes(data)

    seeds = {
        'every-message': b''.join(rec(msg_id) for msg_id, _ in rows),
        'hostile': rec(0x15d, 1 << 20, 1, 3) + rec(0x137, 4096, 0) + rec(0x15b, 100, 200)
        + rec(0x157, 9, 0) + rec(0x145, 100, 7, 3, 4, 1) + rec(0x160, 5, 0, 2),
    }
    runs, current = [], None
    for line in open(RUNS):
        if line.startswith('run'):
            current = []
            runs.append(current)
        elif line.startswith('> '):
            words = line.split()[1:]
            current.append(rec(int(words[0], 16), *[int(w) for w in words[1:]]))
    for i, run in enumerate(runs[:4]):
        seeds['model-run-%d' % i] = b''.join(run)
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Seed inputs of Fuzz/WorldPartyFuzz.cpp.

The harness reads records as the mission harness does (Tools/WorldMissionSeeds.py): one byte
that picks a receive entry by its place in the table (the server rows of
Client/Party/PartyMsgRows.h, in order), then the record's bytes after its id. A u16 list (C2)
takes two bytes an element.
Usage: WorldPartySeeds.py OUT_DIR
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import WorldMissionSeeds as base  # noqa: E402

ROWS = os.path.join(HERE, '..', 'Client', 'Party', 'PartyMsgRows.h')
_byte_list = base.field_bytes


def field_bytes(field, previous):
    if field == 'ARR' and previous.startswith('C2'):
        return 2 * base.arg(previous)
    return _byte_list(field, previous)


base.field_bytes = field_bytes


def load_rows():
    text = open(ROWS).read().replace('\\\n', ' ')
    rows = []
    for m in re.finditer(r'PARTY_S2C\((0x[0-9a-f]+)((?:,\s*[A-Z0-9()]+)*)\)', text):
        fields = [f.strip() for f in m.group(2).split(',') if f.strip()]
        rows.append((int(m.group(1), 16), fields))
    return rows


def main():
    out = sys.argv[1]
    rows = load_rows()
    index = {msg_id: i for i, (msg_id, _) in enumerate(rows)}

    def rec(msg_id, *values):
        r = base.Fields(rows[index[msg_id]][1])
        for number, value in values:
            r.put(number, value)
        return bytes([index[msg_id]]) + bytes(r.data)

    own = (rec(0x1d1, (1, 1)) + rec(0x1ca, (1, 1), (2, 9), (3, 3)) + rec(0x1c1, (1, 1), (2, 9), (3, 40), (4, 1))
           + rec(0x1be, (1, 1), (2, 50), (3, 'Henchman')) + rec(0x1d2, (1, 1)) + rec(0x1b1, (1, 1), (2, 1)))
    seeds = {
        'own-party': own + rec(0x1cc, (1, 0), (2, 9)) + rec(0x1d0, (1, 1), (2, 9), (3, 1)) + rec(0x1c2, (1, 1), (3, 40))
        + rec(0x1cf, (1, 1), (2, 9)) + rec(0x1c0, (1, 1)) + rec(0x1d9, (1, 0), (2, 4)),
        'requests': own + rec(0x1d1, (1, 2)) + rec(0x1d2, (1, 2)) + rec(0x1c4, (1, 2)) + rec(0x1c6, (1, 2))
        + rec(0x1c3, (1, 2)) + rec(0x1c8, (1, 2)),
        'lock-ready': rec(0x1b8) + rec(0x1d8, (1, 1), (2, 1), (3, 'Ready')) + rec(0x1b9) + rec(0x1d8, (1, 0))
        + rec(0x1b2, (1, 3), (2, 6), (3, 'Arena'), (6, 7)) + rec(0x1b4, (1, 19)) + rec(0x1b6, (1, 3)) + rec(0x1b3),
        'reports': rec(0x1b7, (1, 200)) + rec(0x1bb, (1, 43)) + rec(0x1d5, (1, 81)) + rec(0x1e1, (1, 6))
        + rec(0x1e2, (1, 'Said the server')) + rec(0x1e3, (1, 9)) + rec(0x1e4, (1, 7)) + rec(0x1ba, (1, 2), (2, 1)),
        'catalogue': rec(0x1d6, (1, 2), (2, b'\x05\x00\x06\x00'), (3, 1), (4, 1), (5, 2), (6, 3)),
        'search': rec(0x1dc, (1, 4), (8, 'Looking'), (9, 'Anna')) + rec(0x1dc, (1, 6)) + rec(0x1dd, (1, 4))
        + rec(0x1da, (1, 4), (2, 6)) + rec(0x1da, (1, 6), (2, 4)) + rec(0x1e0, (1, 4), (2, 1), (3, 2))
        + rec(0x1df, (1, 6), (2, 1)) + rec(0x1db, (1, 4), (2, 6)) + rec(0x1de, (1, 6)),
        'hostile': rec(0x1d1, (1, 5)) + rec(0x1d1, (1, 6)) + rec(0x1d2, (1, 6)) + rec(0x1b1, (1, 7), (2, 1))
        + rec(0x1c6, (1, 3)) + rec(0x1cb, (1, 0), (2, 99)) + rec(0x1b9) + rec(0x1de, (1, 4))
        + rec(0x1b2, (1, 25)) + rec(0x1d6, (1, 17)) + rec(0x1d6, (3, 200)),
        # Ids wider than their u16 fields, as only the harness writes them.
        'wide-ids': own + rec(0x1dc, (1, 0x12345678)) + rec(0x1d1, (1, 0x10000)) + rec(0x1d2, (1, 0x10000))
        + rec(0x1d1, (1, 3)) + rec(0x1ca, (1, 3), (2, 0x30000009)) + rec(0x1d2, (1, 3)),
        'every-message': b''.join(rec(msg_id) for msg_id, _ in rows),
    }
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Seed inputs of Fuzz/WorldTradeCommFuzz.cpp.

The harness reads records as the mission harness does (Tools/WorldMissionSeeds.py): one byte
that picks a receive entry by its place in the table (the server rows of
Client/Trade/TradeMsgRows.h in order, then the comm module's 0x105), then the record's bytes
after its id. After each record the harness makes the next trade request of its round (add an
item, set the gold, submit, remove an item, withdraw, release the gold, cancel).
Usage: WorldTradeCommSeeds.py OUT_DIR
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import WorldMissionSeeds as base  # noqa: E402

ROWS = os.path.join(HERE, '..', 'Client', 'Trade', 'TradeMsgRows.h')


def load_rows():
    text = open(ROWS).read().replace('\\\n', ' ')
    rows = []
    for m in re.finditer(r'TRADE_S2C\((0x[0-9a-f]+)((?:,\s*[A-Z0-9()]+)*)\)', text):
        fields = [f.strip() for f in m.group(2).split(',') if f.strip()]
        rows.append((int(m.group(1), 16), fields))
    # The comm table follows the trade table.
    rows.append((0x105, ['U32']))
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

    granted = rec(0x01, (1, 0))
    refused = rec(0x01, (1, 1))
    opened = rec(0x05, (1, 33))
    seeds = {
        # A session the player opened: each request of the round answered in turn, granted, then
        # refused, then the partner's offer, a status and the end.
        'session': opened + granted * 7 + refused * 7 + rec(0x03, (1, 500)) + rec(0x04, (1, 8), (2, 3))
        + rec(0x06) + rec(0x02, (1, 0), (2, 2)) + rec(0x07) + rec(0x08) + rec(0x09),
        'by-other': rec(0x00, (1, 44)) + granted + rec(0x01, (1, 3)) + rec(0x01, (1, 2)) + granted,
        'hostile': opened + rec(0x02, (1, 1), (2, 5)) + rec(0x02, (1, 255)) + rec(0x01, (1, 200))
        + rec(0x04, (1, 1), (2, 255)) * 70 + rec(0x01, (1, 2)),
        'resend': rec(0x105, (1, 0)) + rec(0x105, (1, 1)) + rec(0x105, (1, 5)) + rec(0x105, (1, 16))
        + rec(0x105, (1, 0xFFFFFFFF)),
        'every-message': b''.join(rec(msg_id) for msg_id, _ in rows),
    }
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()

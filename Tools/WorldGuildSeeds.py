#!/usr/bin/python3
"""Seed inputs of Fuzz/WorldGuildFuzz.cpp.

The harness reads records as the mission harness does (Tools/WorldMissionSeeds.py): one byte
that picks a receive entry by its place in the table (the server rows of
Client/Guild/GuildMsgRows.h, in order), then the record's bytes after its id.
Usage: WorldGuildSeeds.py OUT_DIR
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import WorldMissionSeeds as base  # noqa: E402

ROWS = os.path.join(HERE, '..', 'Client', 'Guild', 'GuildMsgRows.h')


def load_rows():
    text = open(ROWS).read().replace('\\\n', ' ')
    rows = []
    for m in re.finditer(r'GUILD_S2C\((0x[0-9a-f]+)((?:,\s*[A-Z0-9()]+)*)\)', text):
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

    key7, key9 = b'\x07' * 16, b'\x09' * 16
    own = (rec(0x11f, (1, 7), (2, key7), (3, 'Guild'), (4, 'TAG'), (5, 20))
           + rec(0x120, (1, 9), (2, key9), (3, 'Other'), (5, 40), (6, 3)) + rec(0x117, (1, 7), (2, key7), (3, 5)))
    seeds = {
        'own-guild': own + rec(0x11c, (1, 4)) + rec(0x11d, (1, 7), (2, 1)) + rec(0x121, (1, 7), (2, 2), (3, 5))
        + rec(0x124, (1, 9), (2, 3)) + rec(0x125, (1, 9), (2, 19)) + rec(0x12f, (1, 7), (2, 8))
        + rec(0x12d, (1, 55)) + rec(0x11b) + rec(0x133) + rec(0x118) + rec(0x130),
        'alliance': own + rec(0x115, (1, 9), (2, key9), (3, 3), (4, 1)) + rec(0x115, (1, 7), (2, key7), (3, 2))
        + rec(0x116, (1, key9)) + rec(0x116, (1, key7)) + rec(0x115, (1, 12), (2, key9), (3, 2)),
        'members': own + rec(0x126, (1, 'x'), (9, 3)) + rec(0x126, (1, 'y'), (2, 'Why'), (9, 5))
        + rec(0x127, (1, 'x')) + rec(0x126, (1, 'z')) + rec(0x128, (1, 'Zed')) + rec(0x12c, (1, 4))
        + rec(0x129, (1, 'nobody')) + rec(0x12a, (2, 'away')) + rec(0x12b, (1, 1), (2, 2)) + rec(0x129, (1, 'z'))
        + rec(0x129, (1, 'y')) + rec(0x126, (1, 'y'), (9, 0)),
        'invites': rec(0x122, (1, key9), (2, 'Other'), (4, 'Anna'), (7, 0)) + rec(0x122, (1, key7), (7, 2))
        + rec(0x122, (1, key9), (7, 1)) + rec(0x123, (1, key9), (2, 1)) + own + rec(0x123, (1, key9), (2, 0)),
        'territory': rec(0x119, (1, 5), (3, 1), (5, 'Holder')) + rec(0x119, (1, 2)) + rec(0x11a, (1, 4), (2, 1))
        + rec(0x119, (1, 3)) + rec(0x11a),
        'texts': rec(0x11e, (1, 1), (2, 'Founded')) + rec(0x12e, (1, 'Welcome'), (2, 'Anna'))
        + rec(0x12e, (2, 'Anna')) + rec(0x131, (1, 3), (2, 25)) + rec(0x132, (1, 5)) + rec(0x132, (1, 0)),
        'hostile': own + rec(0x117, (1, 7), (2, key7), (3, 6)) + rec(0x11c, (1, 255)) + rec(0x126, (1, 'r'), (9, 9))
        + rec(0x12c, (1, 6)) + rec(0x122, (7, 3)) + rec(0x123, (2, 200)) + rec(0x119, (3, 2))
        + rec(0x11d, (1, 30)) + rec(0x121, (1, 30)) + rec(0x124, (1, 30)) + rec(0x125, (1, 30))
        + rec(0x12f, (1, 30)) + rec(0x117, (1, 30)) + rec(0x129, (1, 'x')),
        # Ids wider than their u16 fields, as only the harness writes them.
        'wide-ids': rec(0x11f, (1, 0x10007), (2, key7)) + rec(0x120, (1, 0x7fffffff), (2, key9))
        + rec(0x117, (1, 0x10007), (2, key7), (3, 1)) + rec(0x115, (1, 0x10009), (2, key9), (3, 3)) + own,
        'every-message': b''.join(rec(msg_id) for msg_id, _ in rows),
    }
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Seed inputs of Fuzz/GadgetRecvFuzz.cpp: the gadget and agent messages as the server sends them,
encoded by the test peer from the rows of docs/PROTOCOL.md (not from the client's tables).

An input is a chunk-size byte, a frame byte (ms run after each chunk), then the plain stream: each
message its u16 id and its fields.
Usage: GadgetRecvSeeds.py OUT_DIR
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, 'TestServer'))
from vytestsrv import agents, wire  # noqa: E402

INF = '0x7f800000'
TEN = '0x41200000'
ROWS = wire.load_messages()[('game', 's2c')]


def msg(ident, *values):
    return struct.pack('<H', ident) + agents.encode(ROWS[ident], list(values))


def create(agent, klass, definition=2, x=1000, y=1000):
    return msg(0x20, agent, klass, definition, 1, x, y, 0, 1, 0, 1, 20, 1, TEN, 0, TEN, 0, 0, 0, 0, 0, 0,
               INF, INF, 0, 0, INF, INF, 0)


def scenario():
    s = msg(0x1f, 1000)
    s += msg(0x106, 1, 501, 6, 150, 'Door') + msg(0x106, 2, 502, 6, 100, 'Chest') + msg(0x107, 2)
    s += create(10, 1) + create(11, 2, x=1200) + create(12, 1, definition=3, x=1400) + create(13, 40, x=1600)
    s += msg(0x114, 10, 1) + msg(0x114, 10, 0x21) + msg(0x10c, 10) + msg(0x114, 11, 0x21) + msg(0x10c, 11)
    s += msg(0x111, 10, 3) + msg(0x112, 10, 'Gate') + msg(0x112, 10, '') + msg(0x113, 10, 0x7e40)
    s += msg(0x10a, 'ab') + msg(0x10a, 'cd') + msg(0x10b, 10) + msg(0x10b, 10)
    s += msg(0x108, 7, 'Sealed') + msg(0x109, 3, 'Trade', 10, 65535)
    s += msg(0x10d, 7, 9, 3) + msg(0x10e, 7, 5) + msg(0x10e, 7, 0) + msg(0x10f, 7, 0x7e40) + msg(0x10f, 7, 0)
    s += msg(0x110, 7, 4, 5)
    s += msg(0x1e, 100) + msg(0x21, 10) + msg(0x21, 13)
    return bytes([255, 16]) + s


def bad_values():
    s = msg(0x1f, 1000) + msg(0x106, 65536, 1, 1, 1, 'x') + msg(0x106, 0xFFFFFFFF, 1, 1, 1, '')
    s += msg(0x107, 65536) + msg(0x106, 65535, 1, 7, 255, 'Last') + create(10, 0xFFFFFFFF)
    s += msg(0x10d, 0xFFFF, 26, 0xFFFFFFFF) + msg(0x10d, 1, 255, 3)
    s += msg(0x10b, 70000) + msg(0x10c, 0xFFFFFFFF) + msg(0x111, 65536, 255) + msg(0x113, 10, 0)
    s += msg(0x114, 10, 0xFFFFFFFF) + msg(0x114, 10, 0) + msg(0x109, 255, 'x' * 121, 65536, 65535)
    s += msg(0x110, 0xFFFF, 0, 0xFFFFFFFF)
    return bytes([7, 0]) + s


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in (('scenario', scenario()), ('bad-values', bad_values()), ('empty', bytes([0, 0]))):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()

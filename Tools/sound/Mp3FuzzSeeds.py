#!/usr/bin/python3
"""Writes the seeds of Fuzz/Mp3FrameFuzz.cpp from the MP3 fixtures in Tests/Data/Sound: the heads
of small fixtures, copies cut inside a frame, and copies whose side information and main data are
damaged at seeded places (table selects, big values, block types and scale factors change).

Usage: Mp3FuzzSeeds.py [fixture folder] [corpus folder]
"""
import os
import random
import sys


def frame_starts(data):
    starts, pos = [], 0
    while pos + 4 <= len(data) and data[pos] == 0xFF and (data[pos + 1] & 0xE0) == 0xE0:
        h = int.from_bytes(data[pos:pos + 4], 'big')
        mpeg1 = (h >> 19) & 1
        rates = {(1, 0): 44100, (1, 1): 48000, (1, 2): 32000, (0, 0): 22050, (0, 1): 24000, (0, 2): 16000}
        rate = rates[(mpeg1, (h >> 10) & 3)] // (1 if (h >> 20) & 1 else 2)
        table = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320] if mpeg1 else \
            [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
        size = (144 if mpeg1 else 72) * table[(h >> 12) & 15] * 1000 // rate + ((h >> 9) & 1)
        starts.append(pos)
        pos += size
    return starts


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'Tests', 'Data', 'Sound')
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, '..', '..', 'Fuzz', 'corpus', 'Mp3Frame')
    os.makedirs(out, exist_ok=True)
    rng = random.Random(140)
    for name in sorted(os.listdir(src)):
        if not name.endswith('.mp3'):
            continue
        data = open(os.path.join(src, name), 'rb').read()
        starts = frame_starts(data)
        base = name[:-4]
        head = data[:starts[min(4, len(starts) - 1)]] if len(starts) > 1 else data
        open(os.path.join(out, base + '-head'), 'wb').write(head)
        # Entered mid-stream and cut inside a frame.
        if len(starts) > 6:
            open(os.path.join(out, base + '-cut'), 'wb').write(data[starts[3] + 1:starts[6] - 100])
        # Damaged side information and main data.
        for k in range(2):
            damaged = bytearray(head)
            for s in starts[:4]:
                for _ in range(3):
                    at = s + 4 + rng.randrange(40 if k == 0 else 200)
                    if at < len(damaged):
                        damaged[at] = rng.randrange(256)
            open(os.path.join(out, '%s-damaged%d' % (base, k)), 'wb').write(bytes(damaged))


if __name__ == '__main__':
    main()

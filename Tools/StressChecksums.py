#!/usr/bin/python3
"""Writes Base/Os/OsStressTable.cpp: the checksum each pass of the hardware stress test must give.

The arithmetic is the stress test's own, in IEEE double precision (Python floats), on one block of
65,536 doubles filled with 1 .. 65,536: all eight blocks of the test start equal and meet the same
operations, so one block gives every pass's value. Run once; the output is committed.

    /usr/bin/python3 Tools/StressChecksums.py > Base/Os/OsStressTable.cpp
"""
import struct

MASK = 0xFFFFFFFF
PASSES = 1024
STEPS_PER_PASS = 1024


def hi(value):
    return struct.unpack('<Q', struct.pack('<d', value))[0] >> 32


def checksums():
    e = [float(j + 1) for j in range(65536)]
    x = 0
    out = []
    for _ in range(PASSES):
        for _ in range(STEPS_PER_PASS):
            x = (x + 0x10293841) & MASK
            i1 = x & 0xFFFF
            x = (x * hi(e[i1])) & MASK
            i2 = x & 0xFFFF
            x ^= hi(e[i2])
            i3 = x & 0xFFFF
            x = (x - hi(e[i3])) & MASK
            e[i1] = e[i2] + e[i1]
            e[i2] = e[i3] + e[i2]
            i4 = x & 0xFFFF
            e[i3] = 2 * e[i3]
            s = e[i4] + e[i1]
            e[i4] = s
            q = (e[i1] * e[i2]) / (s + ((e[i2] + e[i1]) + e[i3]))
            assert q != float('inf')
            while q > 4294967295.0:
                q *= 2.0 ** -16
            e[i4] = q
        out.append(x)
    return out


def main():
    values = checksums()
    print('// Written by Tools/StressChecksums.py; do not edit.')
    print('#include "Base/Os/OsTypes.h"')
    print()
    print('extern const u32 g_stressChecksums[%d];' % PASSES)
    print('const u32 g_stressChecksums[%d] = {' % PASSES)
    for row in range(0, PASSES, 6):
        print('    ' + ' '.join('0x%08X,' % v for v in values[row:row + 6]))
    print('};')


if __name__ == '__main__':
    main()

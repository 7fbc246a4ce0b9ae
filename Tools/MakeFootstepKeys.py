#!/usr/bin/python3
"""Writes Client/AgentView/AvSoundFootstep.inc: the 240 footstep sound keys, indexed by
(tileType - 1) * 20 + (class - 1) * 2 + foot for tile types 1..12, classes 1..10 and feet 0, 1.

Placeholder data: the real keys come with the models' sound keys. The table keeps the rows' rules:
every row of 20 shares its high 16 bits, row 1 begins 0xD5197425 0xD51974AF 0xD5197636 0xD51976C0,
row 2 begins 0x3634EAA8 0x3634EB32, and row 12 repeats row 2. The rest is generated from a fixed
seed, so the output never changes between runs.
"""
import sys

ROWS, COLS = 12, 20
KNOWN = {0: [0xD5197425, 0xD51974AF, 0xD5197636, 0xD51976C0], 1: [0x3634EAA8, 0x3634EB32]}


def lcg(state):
    return (state * 1103515245 + 12345) & 0x7FFFFFFF


def build():
    state = 0x5EED
    rows = []
    for r in range(ROWS):
        if r == 11:
            rows.append(list(rows[1]))
            continue
        row = list(KNOWN.get(r, []))
        if row:
            high = row[0] >> 16
        else:
            state = lcg(state)
            high = (state >> 8) & 0xFFFF
        low = row[-1] & 0xFFFF if row else 0x0400
        while len(row) < COLS:
            state = lcg(state)
            low = (low + 0x40 + (state >> 16) % 0x60) & 0xFFFF
            row.append(high << 16 | low)
        rows.append(row)
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "Client/AgentView/AvSoundFootstep.inc"
    lines = ["// Written by Tools/MakeFootstepKeys.py (placeholder data); do not edit.",
             "static constexpr u32 s_footstepKeys[240] = {"]
    for row in build():
        for i in range(0, COLS, 5):
            lines.append("    " + " ".join("0x%08X," % k for k in row[i:i + 5]))
    lines.append("};")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

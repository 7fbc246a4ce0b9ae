#!/usr/bin/python3
"""Writes the generated files of the compression test corpus (Tests/Data/Compress).

text.txt and binary.bin are fixed snapshots of the project's own files and are not remade here:
text.txt is its README, architecture notes and foundation sources; binary.bin an early
release build of the program, stripped. This script makes the generated ones, deterministically:
floats.bin (sampled float32 signals) and random.bin (bytes no coder can shrink).
"""
import math
import os
import random
import struct
import sys

def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "Tests", "Data", "Compress")
    rng = random.Random(20240611)

    # Three interleaved channels: a slow sine, a chirp and a noisy ramp, as a vertex or sound
    # stream might hold them.
    samples = []
    for i in range(2730):
        t = i / 256.0
        samples.append(math.sin(t) * 0.75)
        samples.append(math.sin(t * t * 0.05) * 0.5)
        samples.append((i % 512) / 512.0 + rng.uniform(-0.01, 0.01))
    with open(os.path.join(out, "floats.bin"), "wb") as f:
        f.write(b"".join(struct.pack("<f", s) for s in samples))

    with open(os.path.join(out, "random.bin"), "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(16384)))

if __name__ == "__main__":
    main()

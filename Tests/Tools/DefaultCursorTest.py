#!/usr/bin/python3
"""The committed default cursor table is what Tools/DefaultCursor.py writes, and it is an arrow
with its tip at the hotspot (0, 0)."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TOOL = os.path.join(ROOT, "Tools", "DefaultCursor.py")
TABLE = os.path.join(ROOT, "Engine", "Frame", "FrameCursorDefault.inc")


def words(text):
    return [int(t.rstrip(","), 16) for line in text.splitlines() if not line.startswith("//") for t in line.split()]


class DefaultCursorTest(unittest.TestCase):
    def test_tool_writes_the_committed_table(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "cursor.inc")
            subprocess.run(["/usr/bin/python3", TOOL, out], check=True)
            with open(out, "rb") as a, open(TABLE, "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_arrow_shape(self):
        with open(TABLE) as f:
            pixels = words(f.read())
        self.assertEqual(len(pixels), 32 * 32)
        self.assertEqual(pixels[0] >> 24, 0xFF)  # the tip is opaque
        self.assertEqual(pixels[31] >> 24, 0)  # the top-right corner is clear
        self.assertEqual(pixels[31 * 32 + 31] >> 24, 0)
        opaque = [i for i, p in enumerate(pixels) if p >> 24]
        # Every opaque pixel lies below and right of the tip, inside the top-left quarter.
        self.assertTrue(all(i % 32 < 16 and i // 32 < 24 for i in opaque))
        self.assertIn(0xFFFFFFFF, pixels)  # a white body inside a black outline
        self.assertIn(0xFF000000, pixels)


if __name__ == "__main__":
    sys.exit(unittest.main())

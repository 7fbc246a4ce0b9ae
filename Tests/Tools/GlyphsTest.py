#!/usr/bin/python3
"""Tools/Glyphs.py against records worked out by hand, and Tools/GlyphGen.py against the
committed built-in range."""
import os
import re
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import Glyphs  # noqa: E402

BUILTIN = os.path.join(ROOT, "Engine", "Gr", "Fnt", "FntDefaultGlyphs.cpp")


class GlyphsTest(unittest.TestCase):
    def test_hand_made_records(self):
        cases = [
            # header 0x21 0x10 (top 1, width 3, height 1, mode 1), then levels 1, 14 and a run of 0
            (bytes([0x21, 0x10, 0xE1, 0x00]), 1, 3, 1, [0x66, 0xF7, 0x00]),
            # runs 15, 0 (16) and 15, 15, 0 (31)
            (bytes([0xF0, 0x01, 0xFF, 0x00]), 0, 16, 1, [0xFF] * 16),
            (bytes([0xE0, 0x03, 0xFF, 0x0F]), 0, 31, 1, [0xFF] * 31),
            # one bright pixel: three bytes
            (bytes([0x00, 0xF0, 0x00]), 0, 1, 1, [0xFF]),
        ]
        for data, top, width, height, pixels in cases:
            g = Glyphs.decode(data + b"\x77")
            self.assertEqual((g.top, g.width, g.height, g.pixels, g.size),
                             (top, width, height, pixels, len(data)))
            self.assertEqual(Glyphs.encode(top, width, height, pixels), data)

    def test_round_trip_and_mode_choice(self):
        # The mode is the fourth nibble (the high half of byte 1) when every number is short.
        two = [0, 0, 0xFF] * 10
        self.assertEqual(Glyphs.encode(0, 6, 5, two)[1] >> 4, 0)   # starts dark
        self.assertEqual(Glyphs.encode(0, 6, 5, two[::-1])[1] >> 4, 15)
        multi = [Glyphs.LEVELS[i % 16] for i in range(7 * 8)]
        self.assertEqual(Glyphs.encode(2, 7, 8, multi)[1] >> 4, 1)
        for top, w, h, px in [(0, 6, 5, two), (2, 7, 8, multi), (100, 128, 1, [0] * 128)]:
            g = Glyphs.decode(Glyphs.encode(top, w, h, px))
            self.assertEqual((g.top, g.width, g.height, g.pixels), (top, w, h, px))
        self.assertEqual(Glyphs.quantise(0x70), 0x79)
        self.assertEqual(Glyphs.quantise(0x33), 0x00)   # a tie goes to the lower
        self.assertEqual(Glyphs.quantise(0x34), 0x66)

    def test_malformed_records_raise(self):
        for data in (bytes([0x00, 0x20, 0x00]), bytes([0x00, 0xF0, 0x01]), bytes([0x21, 0x10])):
            with self.assertRaises(ValueError):
                Glyphs.decode(data)

    def test_builtin_range_regenerates(self):
        try:
            import GlyphGen
        except ImportError:
            self.skipTest("python3-freetype is not installed (make deps)")
        with open(BUILTIN) as f:
            committed = f.read()
        recorded = re.search(r"// freetype (\S+)", committed).group(1)
        if recorded != GlyphGen.freetype_version():
            self.skipTest("FreeType %s renders differently from the recorded %s"
                          % (GlyphGen.freetype_version(), recorded))
        with tempfile.TemporaryDirectory() as out:
            GlyphGen.main(["builtin", out])
            with open(os.path.join(out, "FntDefaultGlyphs.cpp")) as f:
                self.assertEqual(f.read(), committed)
        glyphs = Glyphs.decode_range(bytes(int(x, 16) for x in
                                           re.findall(r"0x([0-9A-F]{2}),", committed)))
        self.assertEqual(len(glyphs), 94)
        self.assertTrue(all(g.top + g.height <= 21 and g.width <= 18 for g in glyphs))


if __name__ == "__main__":
    unittest.main()

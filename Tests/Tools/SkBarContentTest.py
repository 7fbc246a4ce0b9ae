#!/usr/bin/python3
"""Tools/content/skbar.py: the frame arts are the ones the bar's art table names, at 64 x 64; the
key glyph atlas is the one the skill image draws from, at 128 x 128, each labelled cell lighter
than the gaps round it; the removal text takes the skill's name and the number."""
import io
import os
import re
import sys
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import skbar  # noqa: E402


def source(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


def archive_id(first, second):
    """The file id of a two-unit archive path."""
    return (first - 0x100) + (second - 0x100) * 65280 + 1


class SkBarContentTest(unittest.TestCase):
    def test_arts_are_the_ones_the_code_names(self):
        bar = source("Client/Ui/Game/GmSkBar.cpp")
        named = {int(v) for v in re.findall(r"constexpr u32 kArt\w+ = (\d+);", bar)}
        self.assertEqual(named, set(skbar.FRAME_ARTS))
        for art_id, (first, second) in zip(skbar.FRAME_ARTS, ((0x31AC, 0x102), (0x31AD, 0x102), (0x31AE, 0x102),
                                                              (0x31AF, 0x102))):
            self.assertEqual(art_id, archive_id(first, second))
        image = source("Client/Ui/Game/GmCtlSkImage.h")
        self.assertIn("GM_SKILL_KEY_GLYPH_ART = %d;" % skbar.GLYPH_ATLAS, image)
        self.assertEqual(skbar.GLYPH_ATLAS, archive_id(0x31B7, 0x102))

    def test_sizes_and_glyph_cells(self):
        files = skbar.files()
        self.assertEqual(files, skbar.files(), "deterministic")
        for art_id in skbar.FRAME_ARTS:
            self.assertEqual(Image.open(io.BytesIO(files[art_id])).size, (64, 64))
        atlas = Image.open(io.BytesIO(files[skbar.GLYPH_ATLAS])).convert("RGB")
        self.assertEqual(atlas.size, (128, 128))
        cell = skbar.GLYPH_CELL
        for index in (0, 9, 10, 21, 24):
            x, y = (index % 5) * cell, (index // 5) * cell
            self.assertEqual(atlas.getpixel((x, y)), (0, 0, 0), index)
            self.assertNotEqual(atlas.getpixel((x + 2, y + 2)), (0, 0, 0), index)
        self.assertEqual([skbar.glyph_label(c) for c in (0, 8, 9, 10, 21, 24)], ["1", "9", "0", "F1", "F12", ""])

    def test_removal_text(self):
        text = skbar.STRINGS[72196]
        self.assertIn("%str1%", text)
        self.assertIn("%num1%", text)


if __name__ == "__main__":
    unittest.main()

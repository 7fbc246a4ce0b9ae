#!/usr/bin/python3
"""Tools/content/skbar.py: the frame arts are the ones the bar's art table names, at 64 x 64; the
key glyph atlas is the one the skill image draws from, at 128 x 128, each labelled cell lighter
than the gaps round it; the skill icon's arts at their sizes, served in the HUD's need group, every
cell of their image lists numbered and the frames' centres clear; the removal text takes the
skill's name and the number."""
import io
import json
import os
import re
import sys
import tempfile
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

    def test_icon_arts_at_their_sizes_with_numbered_cells(self):
        files = skbar.files()
        # {art: (size, (cell size, cells) or None)}, the sizes and cuts the icon's classes read.
        expected = {
            265556: ((256, 256), ((56, 56), 12)), 265559: ((64, 64), None),
            143772: ((256, 256), ((64, 64), 16)), 143774: ((256, 256), ((64, 64), 16)),
            265557: ((64, 64), None), 257172: ((64, 64), None), 144753: ((64, 64), None),
            143776: ((64, 64), None), 265562: ((64, 64), None), 158162: ((64, 64), None),
            164476: ((128, 64), ((32, 32), 6)), 164477: ((128, 64), ((32, 32), 6)),
            158160: ((128, 128), ((21, 64), 9)), 85012: ((128, 128), None),
        }
        self.assertEqual(set(skbar.ICON_ARTS), set(expected))
        for art_id, (size, cut) in expected.items():
            with self.subTest(art=art_id):
                image = Image.open(io.BytesIO(files[art_id])).convert("RGBA")
                self.assertEqual(image.size, size)
                if not cut:
                    continue
                (w, h), count = cut
                per_row = size[0] // w
                looks = set()
                for i in range(count):
                    x, y = (i % per_row) * w, (i // per_row) * h
                    # The number's dark plate and a light digit stroke in the top-left corner.
                    self.assertGreater(image.getpixel((x + 1, y + 1))[3], 0x80, i)
                    plate = [image.getpixel((x + dx, y + dy)) for dx in range(1, 6) for dy in range(1, 8)]
                    self.assertTrue(any(p[0] > 0xC0 for p in plate), i)
                    look = image.crop((x, y, x + w, y + h))
                    look.paste((0, 0, 0, 0), (0, 0, 11, 9))   # all but the number
                    looks.add(look.tobytes())
                self.assertEqual(len(looks), count, "every cell differs")
        frames = Image.open(io.BytesIO(files[265556])).convert("RGBA")
        for cell in range(12):
            x, y = (cell % 4) * 56, (cell // 4) * 56
            self.assertEqual(frames.getpixel((x + 28, y + 28))[3], 0, "the icon shows through")
            self.assertEqual(frames.getpixel((x + 28, y + 1))[3], 0xFF, "the frame's edge")

    def test_icon_arts_are_served_in_the_hud_group(self):
        sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
        import content  # noqa: E402
        with tempfile.TemporaryDirectory() as folder:
            content.demo_catalog(folder, os.path.join(ROOT, "Tests", "Data", "Const", "Missions.json"))
            with open(os.path.join(folder, "catalog.json")) as f:
                served = {entry["base"] for entry in json.load(f)["files"].values()}
        self.assertTrue(set(skbar.ICON_ARTS) <= served, set(skbar.ICON_ARTS) - served)

    def test_removal_text(self):
        text = skbar.STRINGS[72196]
        self.assertIn("%str1%", text)
        self.assertIn("%num1%", text)


if __name__ == "__main__":
    unittest.main()

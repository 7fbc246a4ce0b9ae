#!/usr/bin/python3
"""Tools/content/chcard.py: the region table is the one the cards use, every background its own
colour at 128 x 128, the other art at its size, and the info panel's texts in place."""
import io
import os
import re
import sys
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import chcard  # noqa: E402


def source(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


class ChCardContentTest(unittest.TestCase):
    def test_region_table_matches_the_cards(self):
        text = source("Client/Ui/Char/UiChCard.cpp")
        table = re.search(r"kRegionArt\[\w+\] = \{([^;]*)\};", text).group(1)
        table = re.sub(r"//[^\n]*", "", table)
        self.assertEqual(chcard.REGION_ART, [int(v) for v in re.findall(r"\d+", table)])
        header = source("Client/Ui/Char/UiChCard.h")
        for name, value in (("UI_CH_CARD_ART_EMPTY", chcard.EMPTY_CARD_ART),
                            ("UI_CH_CARD_ART_UNKNOWN", chcard.UNKNOWN_PLACE_ART)):
            self.assertIn("%s = %d;" % (name, value), header)

    def test_backgrounds_differ_and_all_art_has_its_size(self):
        files = chcard.files()
        pictures = {}
        for art_id in set(chcard.REGION_ART):
            image = Image.open(io.BytesIO(files[art_id])).convert("RGB")
            self.assertEqual(image.size, (128, 128), art_id)
            pictures[art_id] = image.tobytes()
        self.assertEqual(len(set(pictures.values())), len(pictures))
        for art_id, w, h, _ in chcard.OTHER_ART:
            self.assertEqual(Image.open(io.BytesIO(files[art_id])).size, (w, h), art_id)
        self.assertEqual(chcard.files(), files)

    def test_panel_texts(self):
        strings = chcard.strings()
        for sid in (8, 10, 11, 455, 456, 457, 458, 460, 511, 767):
            self.assertIn(sid, strings)
        self.assertIn("%num1%", strings[458])
        self.assertIn("%str2%", strings[767])


if __name__ == "__main__":
    unittest.main()

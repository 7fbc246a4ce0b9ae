#!/usr/bin/python3
"""Tools/content/cards.py: the art ids are the ones the pages and the carousel name in their
headers, each picture readable at its size (through Pillow), the same bytes on every run."""
import io
import os
import re
import sys
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import cards  # noqa: E402


def header(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


def ids(text, name):
    match = re.search(r"%s(?:\[\w*\])?\s*=\s*\{?([^;}]*)" % name, text)
    return [int(v) for v in re.findall(r"\d+", match.group(1))]


class CardContentTest(unittest.TestCase):
    def test_ids_match_the_headers(self):
        pages = "Client/Ui/Game/CharCreate/"
        self.assertEqual(cards.CHAPTER_ART, ids(header(pages + "CrChapter.h"), "CR_CHAPTER_ART"))
        self.assertEqual(cards.SEX_ART, ids(header(pages + "CrSex.h"), "CR_SEX_ART"))
        first = ids(header(pages + "CrProfession.h"), "CR_PROFESSION_ART_FIRST")[0]
        self.assertEqual(cards.PROFESSION_ART, list(range(first, first + 10)))
        prepare = header("Client/Ui/UiCharCreatePrepare.h")
        self.assertEqual(cards.PREPARE_ART, [ids(prepare, "UI_PREPARE_ART_ROLEPLAY")[0],
                                             ids(prepare, "UI_PREPARE_ART_PVP")[0]])
        carousel = header("Client/Ui/UiCardSelect.cpp")
        self.assertEqual([cards.GLOW_ART, cards.BORDER_ART], ids(carousel, "kGlowFile")[:1] + ids(carousel, "kBorderFile")[:1])

    def test_pictures_at_their_sizes_and_stable(self):
        files = cards.files()
        self.assertEqual(len(files), len(cards.ART))
        for art_id, w, h, _ in cards.ART:
            image = Image.open(io.BytesIO(files[art_id]))
            self.assertEqual(image.size, (w, h), art_id)
        self.assertEqual(cards.files(), files)


if __name__ == "__main__":
    unittest.main()

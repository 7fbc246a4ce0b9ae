#!/usr/bin/python3
"""Tools/content/appearance.py: the art ids are the ones the appearance and body pages name in their
headers, each picture a 32-bit TGA of its size, the same bytes on every run."""
import os
import re
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import appearance  # noqa: E402


def declared(header, name):
    with open(os.path.join(ROOT, "Client", "Ui", "Game", "CharCreate", header), encoding="utf-8") as f:
        return int(re.search(r"%s\s*=\s*(\d+)" % name, f.read()).group(1))


class AppearanceContentTest(unittest.TestCase):
    def test_ids_match_the_headers(self):
        self.assertEqual(appearance.CELL_FRAME_ART, declared("CrAppearancePick.h", "CR_PICK_ART_CELL_FRAME"))
        self.assertEqual(appearance.BODY_BAND_ART, declared("CrBodyScale.h", "CR_BODY_SCALE_ART_BAND"))
        self.assertEqual(appearance.TRACK_ART, declared("CrBodyScale.h", "CR_BODY_SCALE_ART_TRACK"))
        self.assertEqual(appearance.MARKER_ART, declared("CrBodyScale.h", "CR_BODY_SCALE_ART_MARKER"))

    def test_pictures_at_their_sizes_and_stable(self):
        files = appearance.files()
        self.assertEqual(len(files), len(appearance.ART))
        for art_id, w, h, _ in appearance.ART:
            kind, width, height, bits = struct.unpack_from("<2xB9xHHB", files[art_id])
            self.assertEqual((kind, width, height, bits), (2, w, h, 32), art_id)
            self.assertEqual(len(files[art_id]), 18 + w * h * 4, art_id)
        self.assertEqual(appearance.files(), files)


if __name__ == "__main__":
    unittest.main()

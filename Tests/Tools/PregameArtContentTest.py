#!/usr/bin/python3
"""The realm's content (Tools/content/content.py demo_catalog) holds the interface art of the
screens before the game, fetched with manifest 0, at the size the screen cuts it and in a format
the texture loader reads (TGA, sides powers of two): each nine-slice a frame around a flat face,
each image list's cells distinct and none blank, every picture more than one colour. The cases
are the ids, sizes and cuts the screens' code names (Client/Ui/...), as their scene dumps show."""
import io
import os
import re
import sys
import tempfile
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import content  # noqa: E402

MISSIONS = os.path.join(ROOT, "Tests", "Data", "Const", "Missions.json")

# (id, width, height, cut): 'nine' a nine-slice in thirds, ('cells', w, h, n) an image list,
# 'pic' a picture drawn whole or by a window of texels.
SKIN = [
    # Buttons: rest, down, disabled; the default button's rest and down; compact; the glow over them.
    (134705, 32, 32, "nine"), (134704, 32, 32, "nine"), (134703, 32, 32, "nine"), (134702, 32, 32, "nine"),
    (195338, 32, 32, "nine"), (134709, 32, 32, "nine"), (134708, 32, 32, "nine"), (134707, 32, 32, "nine"),
    (134700, 32, 32, "pic"),
    # Check boxes, the expand button, windows untitled and titled, the close box, panels.
    (134699, 128, 32, ("cells", 21, 21, 6)), (193142, 32, 32, ("cells", 16, 16, 4)),
    (134710, 128, 128, "nine"), (134711, 128, 128, "nine"), (134712, 128, 128, "nine"),
    (134731, 128, 32, "nine"), (134733, 64, 16, ("cells", 16, 16, 3)),
    (134698, 32, 32, "nine"), (134696, 32, 32, "nine"), (134697, 32, 32, "nine"), (191395, 32, 32, "nine"),
    (156340, 32, 32, "nine"), (142998, 32, 32, "nine"),
    # Edit boxes at rest and focused.
    (134716, 32, 16, "nine"), (134717, 32, 16, "nine"),
    # Scroll bars: arrows, tracks, thumbs.
    (134723, 64, 16, ("cells", 16, 16, 4)), (134724, 64, 16, ("cells", 16, 16, 4)),
    (134725, 16, 16, "pic"), (134726, 16, 16, "pic"), (134727, 16, 16, "nine"), (134728, 16, 16, "nine"),
    # The markup bullet, the list highlights, the message boxes' icons.
    (192402, 16, 16, "pic"), (122679, 16, 16, "nine"), (122681, 16, 16, "nine"), (122683, 16, 16, "nine"),
    (144535, 256, 64, ("cells", 64, 64, 4)),
]
SCREENS = {
    "login": [
        (134737, 512, 128, "pic"), (164426, 256, 64, "pic"), (106033, 256, 128, "pic"),
        (282827, 32, 32, "pic"), (192406, 128, 128, "nine"), (192403, 16, 16, "pic"),
    ],
    "options": [
        (134720, 32, 32, "nine"), (134721, 32, 32, "nine"), (134722, 32, 32, "nine"),
        (134713, 128, 32, "pic"), (134715, 128, 32, "pic"), (300838, 128, 32, "pic"), (134714, 32, 32, "nine"),
        (134729, 32, 16, "nine"), (205451, 32, 16, "nine"), (134730, 32, 32, "pic"), (205452, 32, 32, "pic"),
        (153578, 128, 128, ("cells", 64, 64, 4)),
    ],
    "select": [
        (200570, 512, 256, "pic"), (296984, 128, 128, "pic"), (164398, 128, 128, "pic"), (164400, 128, 128, "pic"),
        (164404, 128, 128, "pic"), (164307, 32, 32, "pic"), (164397, 64, 16, "pic"),
        (157942, 64, 64, ("cells", 32, 32, 4)),
    ],
    "create": [
        (164471, 128, 128, "pic"), (164473, 128, 128, "pic"), (410201, 128, 128, "pic"), (410211, 128, 256, "pic"),
        (410231, 128, 256, "pic"), (192410, 64, 64, ("cells", 32, 32, 4)), (192411, 64, 32, "pic"),
        (192412, 64, 128, "pic"), (192413, 128, 64, ("cells", 32, 32, 8)), (192420, 64, 64, "nine"),
        (192421, 128, 64, "pic"), (192422, 64, 16, "nine"), (192423, 32, 32, "pic"),
    ],
    # The band along the bottom, the first region's picture and that of mission 4's region, the
    # progress bar's fill and frame.
    "load": [(205453, 8, 32, "pic"), (134761, 1024, 512, "pic"), (134773, 1024, 512, "pic"),
             (205419, 256, 16, "pic"), (205424, 32, 32, "nine")],
}


def is_pow2(n):
    return n & (n - 1) == 0


class PregameArtContentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.fetched = content.demo_catalog(cls.tmp.name, MISSIONS)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check(self, art_id, width, height, cut):
        self.assertIn(art_id, self.fetched, "not fetched with manifest 0")
        data = self.fetched[art_id]
        image = Image.open(io.BytesIO(data))
        self.assertEqual(image.format, "TGA")
        self.assertEqual(image.size, (width, height))
        self.assertTrue(is_pow2(width) and is_pow2(height))
        image = image.convert("RGBA")
        if cut == "nine":
            tx, ty = width // 3, height // 3
            face = set(image.crop((tx, ty, width - tx, height - ty)).getdata())
            self.assertEqual(len(face), 1, "the centre stretches: one colour")
            self.assertNotIn(image.getpixel((width // 2, 0)), face, "a frame around the face")
        elif cut == "pic":
            self.assertGreater(len(set(image.getdata())), 1)
        else:
            _, cw, ch, count = cut
            per_row = width // cw
            cells = [image.crop((i % per_row * cw, i // per_row * ch, i % per_row * cw + cw, i // per_row * ch + ch))
                     for i in range(count)]
            self.assertEqual(len({c.tobytes() for c in cells}), count, "cells differ")
            for cell in cells:
                self.assertGreater(len(set(cell.getdata())), 1, "no cell is blank")

    def test_every_screens_art_is_fetched_at_its_size_and_cut(self):
        for screen, cases in [("skin", SKIN)] + list(SCREENS.items()):
            for art_id, width, height, cut in cases:
                with self.subTest(screen=screen, art=art_id):
                    self.check(art_id, width, height, cut)


    def test_every_model_of_the_pre_game_scene_is_fetched(self):
        # A scene model the archive lacks is drawn as the white placeholder box at the scene's
        # origin, over the character. The ids as the scene's code names them.
        with open(os.path.join(ROOT, "Client", "Ui", "UiPregameDraw.cpp")) as f:
            source = f.read()
        table = re.search(r"kModels\[PREGAME_MODELS\] = \{(.*?)\};", source, re.S).group(1)
        ids = [int(x) for x in re.findall(r"\{(\d+), 0x[0-9A-Fa-f]+\}", table)]
        self.assertEqual(len(ids), 9)
        for model_id in ids:
            with self.subTest(model=model_id):
                self.assertIn(model_id, self.fetched, "not fetched with manifest 0")
                self.assertEqual(self.fetched[model_id][:4], b"ffwm")   # the packed model form

if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Tools/UiSceneRef.py on small dumps: flat quads by their pixel centres with alpha blending, the
nine-slice cuts (corners keep their texels; a rect narrower than both corners cuts in proportion),
stippled outlines and the rects it leaves to the comparison."""
import os
import sys
import tempfile
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import FixtureArt  # noqa: E402
import UiSceneRef as ref  # noqa: E402


class UiSceneRefTest(unittest.TestCase):
    def test_quads_cover_their_pixel_centres_and_blend(self):
        image, skipped = ref.render([
            "viewport 0.00 0.00 16.00 8.00",
            "1 2 quad 2.00 1.00 6.00 3.00 255 color=0xff808080",
            "1 8 quad 4.00 2.00 10.00 4.00 255 color=0x20000000",
            "2 6 text 0.00 5.00 8.00 8.00 255 Hello",
        ], 16, 8)
        # UI y grows upward: the rect 1..3 is rows 5 and 6 of 8.
        self.assertEqual(image.getpixel((2, 6)), (128, 128, 128))
        self.assertEqual(image.getpixel((2, 7)), (0, 0, 0))
        self.assertEqual(image.getpixel((1, 6)), (0, 0, 0))
        self.assertEqual(image.getpixel((5, 5)), (112, 112, 112))   # 128 * 223 / 255 rounded
        self.assertEqual(image.getpixel((8, 5)), (0, 0, 0))
        # text is left out with room for ink past the pen at both ends
        self.assertEqual(skipped, [(0, 0, 10, 3)])

    def test_outline_edges_are_drawn_twice_on_the_rect_edges(self):
        image, _ = ref.render(["1 1 outline 2.00 1.00 10.00 5.00 255 color=0xffffffff pattern=0xf0f0f0f0"], 16, 8)
        # The bottom edge lies on row 7, its u counting units from x = 2: texels 4-7 of 32 are set.
        self.assertEqual(image.getpixel((7, 7)), (255, 255, 255))
        self.assertEqual(image.getpixel((3, 7)), (0, 0, 0))
        # Half a set texel, drawn twice over black: 255 / 4 + 255 / 4 * 3 / 2.
        self.assertEqual(image.getpixel((6, 7)), (96, 96, 96))
        # The far edges are drawn too: the corner at x = 10 is half set on both edges meeting there.
        self.assertEqual(image.getpixel((10, 7)), (96, 96, 96))
        self.assertEqual(image.getpixel((6, 5)), (0, 0, 0))

    def test_nine_slice_cuts(self):
        with tempfile.TemporaryDirectory() as tmp:
            art = os.path.join(tmp, "9.tga")
            with open(art, "wb") as f:
                f.write(FixtureArt.make(9, 30, 30, "nine"))
            corners = "file=%s texels=0,0,30,30 corners=10,10,10,10" % art
            image, _ = ref.render(["1 1 nine 0.00 0.00 60.00 40.00 255 " + corners], 60, 40)
            narrow, _ = ref.render(["1 1 nine 0.00 0.00 16.00 40.00 255 " + corners], 16, 40)
        top_left, top_right = FixtureArt.NINE[(0, 0)], FixtureArt.NINE[(0, 2)]
        # Corners keep 10 texels at any size; the centre stretches.
        self.assertEqual(image.getpixel((4, 4)), top_left)
        self.assertEqual(image.getpixel((55, 4)), top_right)
        self.assertEqual(image.getpixel((30, 20)), FixtureArt.NINE[(1, 1)])
        self.assertEqual(image.getpixel((30, 4)), FixtureArt.NINE[(0, 1)])
        # 16 wide with corners of 10 and 10: both cuts at 8, no centre column.
        self.assertEqual(narrow.getpixel((3, 4)), top_left)
        self.assertEqual(narrow.getpixel((12, 4)), top_right)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Tools/FixtureArt.py read back through Pillow's TGA reader: sizes, the nine parts, numbered cells,
the labelled gradient, the same bytes on every run, and the committed set current."""
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(ROOT, "Tools", "FixtureArt.py")
COMMITTED = ["205424:32x32:nine", "205453:8x32", "100:64x16:cells"]


def run(*args):
    return subprocess.run(["/usr/bin/python3", TOOL] + list(args), capture_output=True)


class FixtureArtTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.assertEqual(run(self.tmp.name, "7:30x21:nine", "8:40x10:cells", "9:20x12").returncode, 0)

    def tearDown(self):
        self.tmp.cleanup()

    def image(self, art_id):
        image = Image.open(os.path.join(self.tmp.name, "%d.tga" % art_id))
        self.assertEqual(image.mode, "RGBA")
        return image

    def test_nine_slice_parts_differ(self):
        image = self.image(7)
        self.assertEqual(image.size, (30, 21))
        # Part centres on a 10 x 7 grid; the corners are a third of each side.
        colours = {image.getpixel((5 + 10 * col, 3 + 7 * row)) for row in range(3) for col in range(3)}
        self.assertEqual(len(colours), 9)
        self.assertEqual(image.getpixel((0, 0)), image.getpixel((9, 6)))      # top-left corner
        self.assertNotEqual(image.getpixel((9, 6)), image.getpixel((10, 6)))  # its edge with the top edge
        self.assertTrue(all(p[3] == 255 for p in image.getdata()))

    def test_cells_are_numbered(self):
        image = self.image(8)
        self.assertEqual(image.size, (40, 10))
        ink = [sum(1 for x in range(c * 10, c * 10 + 10) for y in range(10) if image.getpixel((x, y))[:3] ==
                   (255, 255, 255)) for c in range(4)]
        # 0 and 1 of the 3 x 5 digits: 12 and 8 dots; every cell holds its number.
        self.assertEqual(ink[:2], [12, 8])
        self.assertTrue(all(n > 0 for n in ink))
        self.assertNotEqual(image.getpixel((9, 9)), image.getpixel((10, 9)))

    def test_gradient_is_labelled(self):
        image = self.image(9)
        self.assertEqual(image.getpixel((0, 11))[:2], (0, 255))   # bottom-left: no red, full green
        self.assertEqual(image.getpixel((19, 0))[:2], (255, 0))
        self.assertEqual(image.getpixel((1, 1))[:3], (255, 255, 255))   # the label's first dot

    def test_same_bytes_and_committed_set(self):
        again = tempfile.TemporaryDirectory()
        self.assertEqual(run(again.name, *COMMITTED).returncode, 0)
        for spec in COMMITTED:
            name = spec.split(":")[0] + ".tga"
            with open(os.path.join(again.name, name), "rb") as a, \
                    open(os.path.join(ROOT, "Tests", "Data", "Art", name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        again.cleanup()

    def test_bad_arguments(self):
        for spec in ["7", "7:0x4", "x:4x4", "7:4x4:round"]:
            self.assertEqual(run(self.tmp.name, spec).returncode, 2, spec)


if __name__ == "__main__":
    unittest.main()

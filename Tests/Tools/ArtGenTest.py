#!/usr/bin/python3
"""Tools/ArtGen.py's placeholder art read back through Pillow's TGA reader: the same bytes from a
fresh process, sizes, a nine-slice's parts a frame around a flat face that stretches, button
states and image-list cells that differ, labels that ink their art, and the command line."""
import io
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(ROOT, "Tools", "ArtGen.py")
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import ArtGen  # noqa: E402
from palette import PALETTE  # noqa: E402


def read(data):
    image = Image.open(io.BytesIO(data))
    return image.convert("RGBA") if image.mode != "RGBA" else image


def cell_pixels(image, box):
    return image.crop(box).tobytes()


def run(*args):
    return subprocess.run(["/usr/bin/python3", TOOL] + list(args), capture_output=True)


class ArtGenTest(unittest.TestCase):
    def test_same_bytes_from_a_fresh_process(self):
        specs = ["7:32x32:nine", "8:64x16:cells", "9:128x64"]
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            for folder in (a, b):
                self.assertEqual(run(folder, *specs).returncode, 0)
            for spec in specs:
                name = spec.split(":")[0] + ".tga"
                with open(os.path.join(a, name), "rb") as x, open(os.path.join(b, name), "rb") as y:
                    self.assertEqual(x.read(), y.read(), name)
        self.assertEqual(ArtGen.button(32, 32, "hover"), ArtGen.button(32, 32, "hover"))

    def test_sizes(self):
        cases = [(ArtGen.nine(128, 32), (128, 32)), (ArtGen.picture(512, 256, "Title"), (512, 256)),
                 (ArtGen.icons(128, 32, 32, 32, 4), (128, 32)), (ArtGen.bar(64, 16), (64, 16)),
                 (ArtGen.glow(32, 32), (32, 32)), (ArtGen.label(256, 64, "Veyrmont"), (256, 64)),
                 (ArtGen.make(5, 16, 16, ""), (16, 16))]
        for data, size in cases:
            self.assertEqual(read(data).size, size)

    def test_a_nine_slice_is_a_frame_around_a_flat_face(self):
        for width, height in ((32, 32), (128, 32), (16, 16), (512, 32)):
            with self.subTest(size=(width, height)):
                image = read(ArtGen.nine(width, height))
                tx, ty = width // 3, height // 3
                # The centre third is the face alone: one colour, the palette's panel.
                centre = set(image.crop((tx, ty, width - tx, height - ty)).getdata())
                self.assertEqual(centre, {PALETTE["panel"]})
                # The edges stretch: every column of the top and bottom middle thirds is the same,
                # and every row of the left and right middle thirds.
                for box in ((tx, 0, width - tx, ty), (tx, height - ty, width - tx, height)):
                    strip = image.crop(box)
                    columns = {tuple(strip.getpixel((x, y)) for y in range(strip.height)) for x in range(strip.width)}
                    self.assertEqual(len(columns), 1)
                for box in ((0, ty, tx, height - ty), (width - tx, ty, width, height - ty)):
                    strip = image.crop(box)
                    rows = {tuple(strip.getpixel((x, y)) for x in range(strip.width)) for y in range(strip.height)}
                    self.assertEqual(len(rows), 1)
                # The frame: the outer edge is the dark frame line, and the frame ends inside the corner.
                self.assertEqual(image.getpixel((width // 2, 0)), PALETTE["frame_dark"])
                self.assertEqual(image.getpixel((0, height // 2)), PALETTE["frame_dark"])
                self.assertEqual(image.getpixel((tx - 1, ty - 1)), PALETTE["panel"])

    def test_button_states_differ_and_an_edit_box_shows_focus(self):
        faces = [read(ArtGen.button(32, 32, state)).getpixel((16, 16)) for state in ArtGen.STATES]
        self.assertEqual(len(set(faces)), len(ArtGen.STATES))
        self.assertNotEqual(ArtGen.edit_box(32, 16, False), ArtGen.edit_box(32, 16, True))
        self.assertEqual(read(ArtGen.edit_box(32, 16)).getpixel((16, 8)), PALETTE["edit"])

    def test_image_list_cells_differ(self):
        cases = [("icons", ArtGen.icons(128, 64, 32, 32, 8), 32, 32, 8),
                 ("buttons", ArtGen.button_cells(128, 32, 32, 32, ArtGen.STATES, label="OK"), 32, 32, 4),
                 ("checks", ArtGen.check_boxes(128, 32, 21, [(0, 0, 1), (0, 1, 1), (1, 0, 1), (1, 1, 1), (1, 0, 0),
                                                             (0, 0, 0)]), 21, 21, 6),
                 ("arrows", ArtGen.scroll_arrows(64, 16, 16, False), 16, 16, 4),
                 ("cells", ArtGen.make(1, 64, 16, "cells"), 16, 16, 4)]
        for name, data, cw, ch, count in cases:
            with self.subTest(name):
                image = read(data)
                per_row = image.width // cw
                boxes = [((i % per_row) * cw, (i // per_row) * ch) for i in range(count)]
                found = [cell_pixels(image, (x, y, x + cw, y + ch)) for x, y in boxes]
                self.assertEqual(len(set(found)), count)
                # No cell is blank.
                for x, y in boxes:
                    self.assertGreater(len(set(image.crop((x, y, x + cw, y + ch)).getdata())), 1)

    def test_text_inks_its_art_and_no_id_is_painted(self):
        blank = read(ArtGen.picture(256, 64))
        titled = read(ArtGen.picture(256, 64, "Play"))
        ink = sum(1 for a, b in zip(blank.getdata(), titled.getdata()) if a != b)
        self.assertGreater(ink, 100)
        # The art of an id is the same whatever the id, but for the emblem's shape.
        self.assertEqual(ArtGen.make(1, 64, 64, "nine"), ArtGen.make(2, 64, 64, "nine"))
        self.assertEqual(ArtGen.make(1, 64, 64, ""), ArtGen.make(1 + len(ArtGen.SHAPES), 64, 64, ""))

    def test_bad_arguments(self):
        with tempfile.TemporaryDirectory() as tmp:
            for spec in ["7", "7:0x4", "x:4x4", "7:4x4:round"]:
                self.assertEqual(run(tmp, spec).returncode, 2, spec)
        with self.assertRaises(ValueError):
            ArtGen.cells(32, 16, 16, 16, [lambda c, b: None] * 3)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""The texture file writer's worked files, and the committed fixtures and DXT block set are what
Tools/mtex.py and Tools/dxt.py make today."""
import os
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))

import dxt  # noqa: E402
import mtex  # noqa: E402


class MtexToolTest(unittest.TestCase):
    def test_writer_worked_files(self):
        white = mtex.write("DXT1", 4, 4, [[struct.pack("<HHI", 0xFFFF, 0, 0)]])
        self.assertEqual(white[12:], struct.pack("<III", 12, 8, 0xFFFFFFC0))
        clear = mtex.write("DXT1", 16, 16, [[struct.pack("<HHI", 5, 9, 0xFFFFFFFF)] * 16])
        self.assertEqual(clear[12:20], struct.pack("<II", 12, 1))
        # One uniform alpha block among 4,096 is not worth its runs.
        blocks = [bytes(range(16))] * 4096
        blocks[100] = bytes([0x99] * 8) + bytes(range(8))
        data = mtex.write("DXT3", 256, 256, [blocks])
        self.assertEqual(struct.unpack("<I", data[16:20])[0] & mtex.ALPHA4, 0)
        # Equal counts of two colours: the smaller colour value wins.
        a = struct.pack("<HHI", 0x001F, 0x001F, 0)
        b = struct.pack("<HHI", 0xF800, 0xF800, 0)
        data = mtex.write("DXT1", 16, 4, [[b, a, b, a]])
        self.assertEqual(struct.unpack("<I", data[20:24])[0] >> 8, 0x0000FF)  # the value field
        # Reading and writing again gives the same bytes when the colour is 565-exact.
        fmt, w, h, levels = mtex.read(data)
        self.assertEqual(mtex.write(fmt, w, h, levels), data)

    def test_committed_files_are_current(self):
        with tempfile.TemporaryDirectory() as tmp:
            mtex.write_fixtures(tmp)
            folder = os.path.join(ROOT, "Tests", "Data", "Img", "Mtex")
            for name in sorted(os.listdir(tmp)):
                with open(os.path.join(tmp, name), "rb") as f, \
                        open(os.path.join(folder, name), "rb") as g:
                    self.assertEqual(f.read(), g.read(), name)
            path = os.path.join(tmp, "blocks.txt")
            dxt.write_blocks(path)
            with open(path) as f, open(os.path.join(ROOT, "Tests", "Data", "Img",
                                                    "DxtBlocks.txt")) as g:
                self.assertEqual(f.read(), g.read())


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""The terrain texture tool: the committed fixtures are its output, its converted file reads back
with the reader, and the reader refuses what is not a converted file."""
import os
import struct
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))

import terrain_texture as tt  # noqa: E402

COMMITTED = os.path.join(ROOT, "Tests", "Data", "TerrainTexture")


class TerrainTextureTool(unittest.TestCase):
    def test_committed_fixtures_are_the_tools_output(self):
        with tempfile.TemporaryDirectory() as folder:
            tt.fixtures(folder)
            self.assertEqual(sorted(os.listdir(folder)), sorted(os.listdir(COMMITTED)))
            for name in os.listdir(folder):
                with open(os.path.join(folder, name), "rb") as a, \
                        open(os.path.join(COMMITTED, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)

    def test_the_reader(self):
        data = tt.converted_solid(0x07E0)
        r, type_, chunks = tt.read_converted(data)
        self.assertEqual(data[:4], b"MTTX")
        self.assertEqual(type_, 7)
        self.assertEqual(chunks[2], struct.pack("<H", 0x07E0))
        self.assertEqual(chunks[1][:4], b"DDS ")
        self.assertEqual(data[-4:], b"XTTM")
        for bad in (data[:-1], data[:-12] + struct.pack("<II", len(data), 0) + tt.TAG, b"",
                    b"\0" * 4 + tt.TAG):
            with self.assertRaises(ValueError):
                tt.read_converted(bad)


if __name__ == "__main__":
    unittest.main()

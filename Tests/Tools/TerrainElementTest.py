#!/usr/bin/python3
"""The terrain element writer: its packed lists and header word, and the committed fixtures and
fuzz seeds are its output."""
import os
import struct
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))

import terrain_element as te  # noqa: E402


class TerrainElement(unittest.TestCase):
    def test_packed_lists_and_header(self):
        # n = 3, w = 4: 00000011 100 0101 0001 1001 and a zero bit to the byte.
        data = te.packed_list([5, 1, 9])
        self.assertEqual(data, bytes([0x03, 0x8A, 0x32]))
        self.assertEqual(len(data), (4 * 3 + 18) // 8)
        self.assertEqual(te.read_packed_list(data, 0), ([5, 1, 9], len(data)))
        self.assertEqual(te.packed_list([]), b"\0")
        self.assertIsNone(te.read_packed_list(bytes([1, 0]), 0))  # value width 0
        t = te.hills4()
        self.assertEqual(t.packed_header(), 0x03036085)
        recs = te.read_records(te.bloat(te.strip(t)[0]))
        dims_x, dims_y, view = struct.unpack_from("<IIf", recs[0][1])
        self.assertEqual((dims_x, dims_y, view), (128, 128, 15360.0))

    def test_committed_fixtures_are_the_tools_output(self):
        for committed, make in ((os.path.join(ROOT, "Tests", "Data", "Terrain"), te.fixtures),
                                (os.path.join(ROOT, "Fuzz", "corpus", "TerrainElement"), te.corpus)):
            with tempfile.TemporaryDirectory() as folder:
                make(folder)
                self.assertEqual(sorted(os.listdir(folder)), sorted(os.listdir(committed)))
                for name in os.listdir(folder):
                    with open(os.path.join(folder, name), "rb") as a, \
                            open(os.path.join(committed, name), "rb") as b:
                        self.assertEqual(a.read(), b.read(), name)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Tools/MaterialFiles.py against bytes worked out by hand, and the committed fixtures against
what the tool writes now."""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import MaterialFiles as mf  # noqa: E402


class MaterialFilesTest(unittest.TestCase):
    def test_header_chunk(self):
        got = mf.grmt(tex_array_range=2, texture_count=3, tex_transform_range=1, sort=4, flags=0x102,
                      texture_types=0x5, masks=(1, 2, 3, 4))
        want = (b"GRMT" + bytes([24, 0, 0, 0]) + bytes([2, 3, 1, 4]) + bytes([0x02, 0x01, 0x05, 0x00])
                + bytes([1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0]))
        self.assertEqual(got, want)

    def test_layer_chunk_offsets_count_from_their_own_word(self):
        got = mf.grsn([mf.Layer(op=12, tex_array=-1, transform=2, flags=0x401, texture=7)])
        payload = got[8:]
        self.assertEqual(got[:8], b"GRSN" + struct.pack("<I", 44))
        # count 1, then the five arrays at payload offsets 24, 28, 32, 36, 40
        self.assertEqual(struct.unpack("<I5i", payload[:24]), (1, 20, 20, 20, 20, 20))
        self.assertEqual(struct.unpack("<Iiiii", payload[24:]), (12, -1, 2, 0x401, 7))

    def test_file_and_sort_tables(self):
        self.assertEqual(mf.FILE_OPS[6], 7)
        self.assertEqual(mf.FILE_OPS[15], 6)
        self.assertEqual(mf.sort_code(7), 4)
        self.assertEqual(mf.mmat([]), b"MMAT\x04\x00\x00\x00")

    def test_committed_fixtures_are_current(self):
        folder = os.path.join(ROOT, "Tests", "Data", "Gr", "Material")
        for name, data in mf.fixtures().items():
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
            with open(os.path.join(ROOT, "Fuzz", "corpus", "GrMaterialData", name), "rb") as f:
                self.assertEqual(f.read(), data, "corpus " + name)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""The committed DX9S test chunks are what Tools/dx9s.py writes, and its layout reads back."""
import os
import struct
import sys
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))))
DATA = os.path.join(SOURCE, "Tests", "Data", "Gr", "Dx9s")
sys.path.insert(0, DATA)
import MakeChunks  # noqa: E402


def follow(data, field):
    return field + struct.unpack_from("<i", data, field)[0]


class ChunkTest(unittest.TestCase):
    def test_committed_chunks_match_the_writer(self):
        for name, spec in MakeChunks.CHUNKS.items():
            with open(os.path.join(DATA, name + ".dx9s"), "rb") as f:
                self.assertEqual(f.read(), MakeChunks.dx9s.chunk_from_spec(spec), name)

    def test_layout_reads_back(self):
        data = MakeChunks.dx9s.chunk_from_spec(MakeChunks.CHUNKS["Techniques"])
        tag, size, samplers, _, shaders, _, techs, _ = struct.unpack_from("<4sIIiIiIi", data)
        self.assertEqual((tag, size + 8, samplers, shaders, techs), (b"DX9S", len(data), 4, 3, 3))
        tech = follow(data, follow(data, 28))
        self.assertEqual(data[tech:tech + 4], b"TECH")
        name = follow(data, tech + 8)
        self.assertEqual(data[name:name + 5], b"high\0")
        self.assertEqual(struct.unpack_from("<HH", data, tech + 24), (0x0200, 0))
        passes = follow(data, tech + 20)
        record = follow(data, passes)
        self.assertEqual(data[record:record + 4], b"PASS")
        words = struct.unpack_from("<13I", data, record)
        self.assertEqual(words[1], 44)
        self.assertEqual(words[6:9], (0, 2, 4))  # pixel shader, vertex shader, coordinates
        shad = follow(data, follow(data, 20) + 8)  # the vertex program
        self.assertEqual(data[shad:shad + 4], b"SHAD")
        tokens = follow(data, shad + 12)
        self.assertEqual(struct.unpack_from("<I", data, tokens)[0], 0xFFFE0101)


if __name__ == "__main__":
    unittest.main()

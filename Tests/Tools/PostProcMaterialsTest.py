#!/usr/bin/python3
"""The committed post-processing materials are the generator's output, and each one is a single
technique "high" of one pass whose programs disassemble back to shader model 1.1."""
import io
import os
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools"))

import PostProcMaterials  # noqa: E402
import dx9s  # noqa: E402


def dx9s_chunk(data):
    at = 8
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if tag == b"DX9S":
            return data[at:at + 8 + size]
        at += 8 + size
    raise AssertionError("no DX9S chunk")


def follow(chunk, field):
    return field + struct.unpack_from("<i", chunk, field)[0]


class CommittedMaterials(unittest.TestCase):
    def test_matches_the_generator(self):
        out = io.StringIO()
        PostProcMaterials.write_inc(out)
        path = os.path.join(ROOT, "Engine", "Services", "PostProc", "PostProcMaterials.inc")
        with open(path) as f:
            self.assertEqual(f.read(), out.getvalue())

    def test_one_high_technique_with_both_programs(self):
        materials = PostProcMaterials.materials()
        self.assertEqual(len(materials), 10)
        for name, data in materials:
            with self.subTest(name):
                self.assertEqual(data[:4], b"MMAT")
                c = dx9s_chunk(data)
                self.assertEqual(struct.unpack_from("<I", c, 24)[0], 1)  # one technique
                tech = follow(c, follow(c, 28))
                self.assertEqual(c[follow(c, tech + 8):].split(b"\0")[0], b"high")
                self.assertEqual(struct.unpack_from("<I", c, tech + 16)[0], 1)  # one pass
                shaders = follow(c, 20)
                kinds = []
                for i in range(2):
                    rec = follow(c, shaders + 4 * i)
                    count = struct.unpack_from("<I", c, rec + 8)[0]
                    tokens = struct.unpack_from("<%dI" % count, c, follow(c, rec + 12))
                    kinds.append(dx9s.disassemble(list(tokens))[0])
                self.assertEqual(kinds, ["vs_1_1", "ps_1_1"])


if __name__ == "__main__":
    unittest.main()

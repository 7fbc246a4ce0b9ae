#!/usr/bin/python3
"""The committed impostor material is the generator's output: one blended layer on texture 0
through texture transform 0, modulated by the quad's colour."""
import io
import os
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools"))

import ImpostorMaterial  # noqa: E402
import MaterialFiles as mf  # noqa: E402


class CommittedMaterial(unittest.TestCase):
    def test_matches_the_generator(self):
        out = io.StringIO()
        ImpostorMaterial.write_inc(out)
        with open(os.path.join(ROOT, "Engine", "Model", "MdlImpostorMaterial.inc")) as f:
            self.assertEqual(f.read(), out.getvalue())

    def test_one_blended_layer(self):
        data = ImpostorMaterial.material()
        self.assertEqual(data[:8], b"MMAT" + struct.pack("<I", 4))
        at, chunks = 8, {}
        while at < len(data):
            size = struct.unpack_from("<I", data, at + 4)[0]
            chunks[data[at:at + 4]] = data[at + 8:at + 8 + size]
            at += 8 + size
        self.assertEqual(at, len(data))
        head = chunks[b"GRMT"]
        self.assertEqual(head[1], 1)  # one texture
        self.assertEqual(head[2], 1)  # one texture transform
        flags = struct.unpack_from("<H", head, 4)[0]
        self.assertTrue(flags & mf.GRMT_TRANSLUCENT)
        # the quad's colour (its alpha the fade) is the constant the layer modulates by
        self.assertTrue(flags & mf.GRMT_FACTOR_COLOR)
        layers = chunks[b"GRSN"]
        self.assertEqual(struct.unpack_from("<I", layers, 0)[0], 1)
        # operation, texArray, transform, flags, texture of the one layer
        self.assertEqual(struct.unpack_from("<IiiIi", layers, 24),
                         (mf.FILE_OPS.index(7), 0, 0, mf.FILE_TRANSFORM | mf.FILE_MODULATE_ARG |
                          mf.FILE_CONSTANT_COLOR | mf.FILE_CONSTANT_ALPHA, 0))


if __name__ == "__main__":
    unittest.main()

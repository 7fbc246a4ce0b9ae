#!/usr/bin/python3
"""The committed skill icon materials are the generator's output: each a header, one alpha-blended
fixed-function layer a texture (icon, the grey one's fallback, then the frame) and a ps_1_1
technique that reads the model's colour."""
import io
import os
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools"))

import MaterialFiles as mf  # noqa: E402
import SkillIconMaterials  # noqa: E402


def chunks(data):
    at, out = 8, {}
    while at < len(data):
        size = struct.unpack_from("<I", data, at + 4)[0]
        out[data[at:at + 4]] = data[at + 8:at + 8 + size]
        at += 8 + size
    return at, out


class CommittedMaterials(unittest.TestCase):
    def test_match_the_generator(self):
        out = io.StringIO()
        SkillIconMaterials.write_inc(out)
        with open(os.path.join(ROOT, "Client", "Ui", "Game", "GmCtlSkIconMaterials.inc")) as f:
            self.assertEqual(f.read(), out.getvalue())

    def test_layers_and_technique(self):
        for data, textures in ((SkillIconMaterials.normal(), [0, 1]), (SkillIconMaterials.grey(), [0, 2, 1])):
            self.assertEqual(data[:8], b"MMAT" + struct.pack("<I", 4))
            end, c = chunks(data)
            self.assertEqual(end, len(data))
            head = c[b"GRMT"]
            self.assertEqual(head[1], len(textures))
            flags = struct.unpack_from("<H", head, 4)[0]
            self.assertTrue(flags & mf.GRMT_FACTOR_COLOR)
            layers = c[b"GRSN"]
            count = struct.unpack_from("<I", layers, 0)[0]
            self.assertEqual(count, len(textures))
            offsets = struct.unpack_from("<5i", layers, 4)
            arrays = [struct.unpack_from("<%di" % count, layers, 4 + 4 * i + offsets[i]) for i in range(5)]
            self.assertEqual(list(arrays[0]), [mf.FILE_OPS.index(7)] * count)
            self.assertEqual(list(arrays[4]), textures)
            # the frame alone reads coordinate set 1
            self.assertEqual(list(arrays[1]), [1 if t == 1 else 0 for t in textures])
            self.assertEqual(set(arrays[3]), {mf.FILE_MODULATE_ARG | mf.FILE_CONSTANT_ALPHA})
            tech = c[b"DX9S"]
            self.assertIn(b"grModelColor\0", tech)
            self.assertIn(struct.pack("<I", 0xFFFF0101), tech)  # ps_1_1 version token


if __name__ == "__main__":
    unittest.main()

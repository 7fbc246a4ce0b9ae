#!/usr/bin/python3
"""The committed terrain materials are the generator's output: fixed-function layer materials
whose textures all exist, and programs that disassemble back to shader model 1.1."""
import io
import os
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools"))

import TerrainMaterials  # noqa: E402
import dx9s  # noqa: E402


def chunks(data):
    at, out = 8, {}
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        out[tag] = data[at + 8:at + 8 + size]
        at += 8 + size
    return out


class CommittedMaterials(unittest.TestCase):
    def test_matches_the_generator(self):
        out = io.StringIO()
        TerrainMaterials.write(out)
        path = os.path.join(ROOT, "Engine", "Map", "Terrain", "TerrainMaterialData.inc")
        with open(path) as f:
            self.assertEqual(f.read(), out.getvalue())

    def test_layers_name_textures_the_material_has(self):
        for name, data in TerrainMaterials.materials():
            with self.subTest(name):
                self.assertEqual(data[:4], b"MMAT")
                c = chunks(data)
                arrays, textures = c[b"GRMT"][0], c[b"GRMT"][1]
                grsn = c[b"GRSN"]
                count = struct.unpack_from("<I", grsn, 0)[0]
                self.assertGreater(count, 0)
                # The texture index array is the fifth: its offset counts from its own word.
                texture_at = 20 + struct.unpack_from("<i", grsn, 20)[0]
                array_at = 8 + struct.unpack_from("<i", grsn, 8)[0]
                for k in range(count):
                    self.assertLess(struct.unpack_from("<i", grsn, texture_at + 4 * k)[0], textures)
                    self.assertLess(struct.unpack_from("<i", grsn, array_at + 4 * k)[0], arrays)

    def test_programs_are_shader_model_1_1(self):
        for name, data in TerrainMaterials.programs():
            with self.subTest(name):
                tokens = list(struct.unpack("<%dI" % (len(data) // 4), data))
                text = dx9s.disassemble(tokens)
                self.assertEqual(text[0], "vs_1_1" if name.startswith("kTrnVs") else "ps_1_1")
                self.assertEqual(dx9s.assemble("\n".join(text)), tokens)


if __name__ == "__main__":
    unittest.main()

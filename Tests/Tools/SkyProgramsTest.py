#!/usr/bin/python3
"""The committed sky programs are the generator's output, shader model 1.1 token streams that
read only the constants the sky binds by name (c0-c7) or defines itself."""
import io
import os
import re
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools"))

import SkyPrograms  # noqa: E402
import dx9s  # noqa: E402


def text_of(data):
    tokens = list(struct.unpack("<%dI" % (len(data) // 4), data))
    return tokens, dx9s.disassemble(tokens)


class CommittedPrograms(unittest.TestCase):
    def test_matches_the_generator(self):
        out = io.StringIO()
        SkyPrograms.write(out)
        path = os.path.join(ROOT, "Engine", "Map", "Environment", "EnvSkyData.inc")
        with open(path) as f:
            self.assertEqual(f.read(), out.getvalue())

    def test_programs_round_trip_and_read_only_bound_constants(self):
        for name, data in SkyPrograms.programs():
            with self.subTest(name):
                tokens, text = text_of(data)
                self.assertEqual(text[0], "vs_1_1" if name.startswith("kSkyVs") else "ps_1_1")
                self.assertEqual(dx9s.assemble("\n".join(text)), tokens)
                defined = {int(m) for line in text if line.startswith("def ")
                           for m in re.findall(r"\bc(\d+)", line)}
                for line in text:
                    if line.startswith("def "):
                        continue
                    for reg in re.findall(r"\bc(\d+)", line):
                        self.assertTrue(int(reg) < 8 or int(reg) in defined, line)

    def test_vertex_programs_place_the_dome_on_the_far_plane(self):
        # Depth and w from the same row: the dome hides nothing drawn in front of it.
        for name, data in SkyPrograms.programs():
            if name.startswith("kSkyVs"):
                with self.subTest(name):
                    self.assertIn("dp4 oPos.zw, v0, c2", text_of(data)[1])


if __name__ == "__main__":
    unittest.main()

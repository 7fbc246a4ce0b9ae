#!/usr/bin/python3
"""The committed water programs are the generator's output, shader model 1.1 token streams that
read only the constants they bind: the vertex programs the water's 25 names (c0-c24), the pixel
programs the last six of them (c0-c5, a pixel program has eight registers)."""
import io
import os
import re
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools"))

import WaterPrograms  # noqa: E402
import dx9s  # noqa: E402


class CommittedPrograms(unittest.TestCase):
    def test_matches_the_generator(self):
        out = io.StringIO()
        WaterPrograms.write(out)
        with open(os.path.join(ROOT, "Engine", "Map", "MapWaterData.inc")) as f:
            self.assertEqual(f.read(), out.getvalue())

    def test_programs_read_only_bound_constants(self):
        for name, data in WaterPrograms.programs():
            with self.subTest(name):
                tokens = list(struct.unpack("<%dI" % (len(data) // 4), data))
                text = dx9s.disassemble(tokens)
                vertex = name.startswith("kWaterVs")
                self.assertEqual(text[0], "vs_1_1" if vertex else "ps_1_1")
                self.assertEqual(dx9s.assemble("\n".join(text)), tokens)
                bound = 25 if vertex else 6
                for line in text:
                    for reg in re.findall(r"\bc(\d+)", line):
                        self.assertLess(int(reg), bound, line)


if __name__ == "__main__":
    unittest.main()

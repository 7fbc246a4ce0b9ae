#!/usr/bin/python3
"""The generated example program read as text through Tools/dx9s.py, assembler round trips of
both program kinds, and the SHAD records the tool writes."""
import os
import struct
import subprocess
import sys
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))))
sys.path.insert(0, os.path.join(SOURCE, "Tools"))
import dx9s  # noqa: E402

# ctest runs Python tests in the build's Tests folder; vsgen sits beside it.
VSGEN = os.path.join(os.getcwd(), "..", "Tools", "vsgen")

EXAMPLE = """vs_1_1
def c10, 0, 1, 0, 0
dcl_position v0
dcl_normal v2
dcl_texcoord v7
m4x4 oPos, v0, c0
mov r0, c4
m3x3 r2.xyz, v2, c5
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r1.x, r2, -c8
max r1.x, r1.x, c10.x
mad r0, r1.x, c9, r0
mov oD0, r0
mov oD0.w, c10.y
mov oT0.xy, v7"""

PIXEL = """ps_1_1
def c0, 0.5, 0.25, 1, 0
tex t0
tex t1
mul_sat r0, t0, v0
+mad r0.w, 1-t1.w, c0.x, -v0_bias.w
lrp r0.xyz, c0, t1_bx2, r0"""


def vsgen(*args):
    result = subprocess.run([VSGEN] + [str(a) for a in args], capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


class Dx9sTest(unittest.TestCase):
    def test_example_program_reads_as_expected(self):
        self.assertTrue(os.path.exists(VSGEN), VSGEN)
        code, out, _ = vsgen("0x181", "0x112", "0")
        self.assertEqual(code, 0)
        map_line, token_line = out.splitlines()
        self.assertEqual(map_line, "map 5 0x40000 6 0x10004 3 0x30005 15 0x10008 7 0x10009")
        tokens = [int(w, 16) for w in token_line.split()[1:]]
        self.assertEqual(dx9s.disassemble(tokens), EXAMPLE.splitlines())
        self.assertEqual(dx9s.assemble(EXAMPLE), tokens)

    def test_vsgen_refuses_bad_arguments(self):
        for args in (["0x181"], ["zz", "0x112"], ["0x181", "0x112"] + ["0"] * 8,
                     ["--groups"], ["0xC1", "0x2"]):
            code, out, err = vsgen(*args)
            self.assertEqual(code, 2, args)
            self.assertEqual(out, "")
            self.assertIn("vsgen", err)

    def test_pixel_program_round_trip(self):
        tokens = dx9s.assemble(PIXEL)
        self.assertEqual(tokens[0], 0xFFFF0101)
        self.assertEqual(dx9s.disassemble(tokens), PIXEL.splitlines())

    def test_relative_constants_and_swizzles(self):
        text = "vs_1_1\nmov a0.x, r0.x\nm4x3 r1.xyz, v0, c[a0.x + 53]\nmov oT0, r1.wzyx"
        tokens = dx9s.assemble(text)
        self.assertEqual(tokens[4:7], [21, 0x80070001, 0x90E40000])
        self.assertEqual(tokens[7], 0xA0E42035)
        self.assertEqual(dx9s.disassemble(tokens), text.splitlines())

    def test_shad_record_layout(self):
        tokens = dx9s.assemble("vs_1_1\nm4x4 oPos, v0, c0\nmov oT0, c20")
        record = dx9s.shad_record(tokens, [("grWorldViewProj", 0, 4), ("waterFresnel", 20, 1)])
        tag, size, count, tok_off, consts, reg_off, name_off = struct.unpack_from(
            "<4sIIiIii", record)
        self.assertEqual((tag, size + 8, count, consts), (b"SHAD", len(record), len(tokens), 2))
        self.assertEqual(len(record) % 4, 0)
        self.assertEqual(list(struct.unpack_from("<%dI" % count, record, 12 + tok_off)), tokens)
        self.assertEqual(struct.unpack_from("<2I", record, 20 + reg_off), (0x40000, 0x10014))
        names = []
        for i in range(2):
            at = 24 + name_off + 4 * i
            start = at + struct.unpack_from("<i", record, at)[0]
            names.append(record[start:record.index(b"\0", start)].decode())
        self.assertEqual(names, ["grWorldViewProj", "waterFresnel"])

    def test_bad_text_is_an_error(self):
        for text in ("", "vs_1_1\nfoo r0", "vs_1_1\nmov r0", "xs_1_1", "vs_1_1\nmov q0, r0"):
            with self.assertRaises((dx9s.AsmError, ValueError)):
                dx9s.assemble(text)
        with self.assertRaises(dx9s.AsmError):
            dx9s.disassemble([0xFFFE0101, 1, 0x800F0000])


if __name__ == "__main__":
    unittest.main()

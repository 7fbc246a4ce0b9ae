#!/usr/bin/python3
"""The packed-model writer: the worked codes of the format, its codes, normals and rotations read back by its
own readers, and the committed fuzz corpora are its output."""
import filecmp
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
import mdlpack  # noqa: E402


class Codes(unittest.TestCase):
    def test_worked_codes(self):
        self.assertEqual(mdlpack.read_signed(b'\x05', 0, 10), (15, 1))
        self.assertEqual(mdlpack.read_signed(b'\x45', 0, 10), (5, 1))
        self.assertEqual(mdlpack.read_signed(b'\x81\x01', 0, 10), (75, 2))
        self.assertEqual(mdlpack.read_delta_delta(b'\x4a\x40\x42', 0, 3), ([10, 20, 32], 3))
        self.assertEqual(mdlpack.delta_delta([10, 20, 32]), b'\x4a\x40\x42')
        self.assertEqual(mdlpack.signed_code(10, 15), b'\x05')
        self.assertEqual(mdlpack.signed_code(10, 5), b'\x45')
        self.assertEqual(mdlpack.signed_code(10, 75), b'\x81\x01')
        with self.assertRaises(ValueError):
            mdlpack.read_delta_delta(b'\x4a\x0b', 0, 2)  # 20 - 11 falls below 10
        with self.assertRaises(ValueError):
            mdlpack.read_signed(b'\x81\x81\x08', 0, 0)

    def test_codes_round_trip(self):
        rng = random.Random(5)
        for _ in range(200):
            base, value = rng.randrange(65536), rng.randrange(65536)
            code = mdlpack.signed_code(base, value)
            self.assertEqual(mdlpack.read_signed(code, 0, base), (value, len(code)))
            times = sorted(rng.choice((rng.randrange(100), rng.randrange(1 << 32))) for _ in range(8))
            code = mdlpack.delta_delta(times)
            self.assertEqual(mdlpack.read_delta_delta(code, 0, len(times)), (times, len(code)))

    def test_normals_and_texcoords_to_the_quantum(self):
        rng = random.Random(9)
        for _ in range(200):
            v = [rng.uniform(-1, 1) for _ in range(3)]
            n = math.sqrt(sum(c * c for c in v))
            v = [c / n for c in v]
            back = mdlpack.unpacked_normal(mdlpack.packed_normal(v))
            for a, b in zip(v[:2], back[:2]):
                self.assertLess(abs(a - b), 2 / 32767)
            self.assertEqual(back[2] < 0, v[2] < 0)
        # One run per integer part, values in set-then-vertex order.
        data = mdlpack.texcoords([[(0.25, -1.5), (0.5, -1.25)], [(2.0, 3.0)]])
        self.assertEqual(data[:4], b'\x02\x00\x02\x00')

    def test_rotation_rows(self):
        for a in [(0, 0, 0), (0.3, -1.2, 2.5)]:
            rows = mdlpack.rotation_rows(*a)
            for i in range(3):
                for j in range(3):
                    self.assertAlmostEqual(sum(rows[i][k] * rows[j][k] for k in range(3)), float(i == j))


    def test_quaternion_angles_give_the_same_rotation(self):
        rng = random.Random(3)
        turns = [(0, 0, 0, 1), (math.sin(0.5), 0, 0, math.cos(0.5)), (0, math.sqrt(0.5), 0, math.sqrt(0.5))]
        for _ in range(100):
            q = [rng.uniform(-1, 1) for _ in range(4)]
            n = math.sqrt(sum(c * c for c in q))
            turns.append(tuple(c / n for c in q))
        for q in turns:
            a = mdlpack.rotation_rows(*mdlpack.quaternion_angles(q))
            b = mdlpack.quaternion_rows(*q)
            for i in range(3):
                for j in range(3):
                    self.assertAlmostEqual(a[i][j], b[i][j], places=9, msg=q)


class Sections(unittest.TestCase):
    def test_action_points_follow_the_cylinders_and_flag_the_header(self):
        points = [(0x9A20, (1.0, 2.0, 3.0), 1, 0), (0x8EBF, (0.0, 0.0, -20.0), 2, 0)]
        plain = mdlpack.skeleton(cylinders=[(0, 30.0, 100.0, 0.0)])
        skel = mdlpack.skeleton(cylinders=[(0, 30.0, 100.0, 0.0)], action_points=points)
        self.assertEqual(struct.unpack_from('<I', skel, 8)[0], struct.unpack_from('<I', plain, 8)[0] | 0x08)
        at = 44 + 16
        self.assertEqual(struct.unpack_from('<I', skel, at)[0], 2)
        self.assertEqual(struct.unpack_from('<I3f2I', skel, at + 4), (0x9A20, 1.0, 2.0, 3.0, 1, 0))
        self.assertEqual(skel[at + 4 + 48:], plain[at:])

    def test_layer_blends_set_the_extension_word(self):
        layered = [{'layers': [{'flags': 0, 'name': 0, 'blend': 2}]}]
        plain = mdlpack.geometry(layered=layered)
        blended = mdlpack.geometry(layered=layered, layered_blends=True)
        self.assertEqual(struct.unpack_from('<I', plain, 32)[0], 0)
        self.assertEqual(struct.unpack_from('<I', blended, 32)[0], 1)
        # One layer: 9 bytes without its blend byte, 10 with it, the blend byte last.
        self.assertEqual(len(blended) - len(plain), 1)
        self.assertEqual(blended[-1], 2)


class Corpus(unittest.TestCase):
    def test_committed_corpora_are_the_writers(self):
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(['/usr/bin/python3', os.path.join(ROOT, 'Tools', 'content', 'mdlpack.py'),
                            'corpus', tmp], check=True)
            for sub in ('MdlBloat', 'MdlCloth'):
                for name in sorted(os.listdir(os.path.join(tmp, sub))):
                    self.assertTrue(filecmp.cmp(os.path.join(tmp, sub, name),
                                                os.path.join(ROOT, 'Fuzz', 'corpus', sub, name),
                                                shallow=False), name)


if __name__ == '__main__':
    unittest.main()

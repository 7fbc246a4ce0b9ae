#!/usr/bin/python3
"""The packed-model writer: the worked codes of the format, its codes and normals read back by its
own readers, and the committed fuzz corpora are its output."""
import filecmp
import math
import os
import random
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

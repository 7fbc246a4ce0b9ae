#!/usr/bin/python3
"""The manifest reference codec and the committed fixtures it made."""
import os
import random
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))

import ManifestCodec  # noqa: E402


class ManifestCodecTest(unittest.TestCase):
    def test_worked_example_and_codes(self):
        example = bytes.fromhex("03 00 10 00 00 00 00 FE 01 00")
        self.assertEqual(ManifestCodec.decode(example), [16, 17, 273])
        self.assertEqual(ManifestCodec.encode([16, 17, 273]), example)
        # Steps 254, 255, 65790 and 65791 are the last and first of each code.
        self.assertEqual(ManifestCodec.encode([0, 254, 509, 66299, 132090]),
                         bytes.fromhex("0500 00000000 fd fe0000 feffff ff ff000100"))
        self.assertEqual(ManifestCodec.decode(b"\x00\x00\xff\xff"), [])
        for bad in (b"\x01", b"\x01\x00\x00", b"\x02\x00\x01\x00\x00\x00\xfe\x00"):
            with self.assertRaises(ValueError):
                ManifestCodec.decode(bad)

    def test_random_sets_round_trip(self):
        rng = random.Random(7)
        for n in (1, 2, 50, 5000):
            ids = ManifestCodec.random_ids(rng, n)
            self.assertEqual(ManifestCodec.decode(ManifestCodec.encode(ids)), ids)

    def test_committed_fixtures_are_current(self):
        folder = os.path.join(ROOT, "Tests", "Data", "Mission")
        with tempfile.TemporaryDirectory() as tmp:
            self.assertEqual(ManifestCodec.main(["ManifestCodec.py", tmp]), 0)
            for name in sorted(os.listdir(tmp)):
                with open(os.path.join(tmp, name), "rb") as a, open(os.path.join(folder, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)


if __name__ == "__main__":
    unittest.main()

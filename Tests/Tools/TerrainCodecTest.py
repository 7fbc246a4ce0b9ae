#!/usr/bin/python3
"""The reference terrain coder agrees with its own decoder, and the committed fuzz seeds are its
output."""
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))

import terrain_codec  # noqa: E402


class TerrainCodec(unittest.TestCase):
    def test_decoded_heights_are_the_encoders_truth(self):
        import random
        rng = random.Random(9)
        for width, height in ((32, 32), (64, 32)):
            heights = terrain_codec.random_terrain(rng, width, height)
            data, truth = terrain_codec.encode_heights(heights, width, height)
            self.assertEqual(terrain_codec.decode_heights(data, width, height), truth)
            self.assertIsNone(terrain_codec.decode_heights(data[:len(data) // 2], width, height))

    def test_shadow_rows(self):
        enc = terrain_codec.shadow_encode
        self.assertEqual(enc([[0] * 272], 272), bytes([255, 18]))
        self.assertEqual(enc([[1] * 272], 272), bytes([0, 255, 18]))
        self.assertEqual(enc([[0] * 255 + [1] * 17], 272), bytes([255, 1, 17]))

    def test_committed_corpus_is_the_tools_output(self):
        committed = os.path.join(ROOT, "Fuzz", "corpus", "TerrainCodec")
        with tempfile.TemporaryDirectory() as folder:
            terrain_codec.cmd_corpus(folder)
            self.assertEqual(sorted(os.listdir(folder)), sorted(os.listdir(committed)))
            for name in os.listdir(folder):
                with open(os.path.join(folder, name), "rb") as a, \
                        open(os.path.join(committed, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""The committed item text digests are the model's output, and the committed fuzz seeds the seed
tool's, so that a change to either tool is seen."""
import filecmp
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Generated(unittest.TestCase):
    def test_committed_digests_match_the_model(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, 'text-digests.txt')
            subprocess.run(['/usr/bin/python3', os.path.join(ROOT, 'Tools', 'ItemTextModel.py'), out], check=True)
            self.assertTrue(filecmp.cmp(out, os.path.join(ROOT, 'Tests', 'Data', 'Item', 'text-digests.txt'),
                                        shallow=False))
            seeds = os.path.join(tmp, 'seeds')
            subprocess.run(['/usr/bin/python3', os.path.join(ROOT, 'Tools', 'ItemTextSeeds.py'), seeds], check=True)
            corpus = os.path.join(ROOT, 'Fuzz', 'corpus', 'ItemText')
            for name in sorted(os.listdir(seeds)):
                self.assertTrue(filecmp.cmp(os.path.join(seeds, name), os.path.join(corpus, name), shallow=False),
                                name)


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/python3
"""The committed inventory runs are the model's output, and the committed fuzz seeds the seed
tool's, so that a change to either tool is seen."""
import filecmp
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Generated(unittest.TestCase):
    def test_committed_runs_and_seeds_match_the_tools(self):
        with tempfile.TemporaryDirectory() as tmp:
            runs = os.path.join(tmp, 'bag-runs.txt')
            subprocess.run(['/usr/bin/python3', os.path.join(ROOT, 'Tools', 'ItemBagModel.py'), runs], check=True)
            self.assertTrue(filecmp.cmp(runs, os.path.join(ROOT, 'Tests', 'Data', 'Item', 'bag-runs.txt'),
                                        shallow=False))
            seeds = os.path.join(tmp, 'seeds')
            subprocess.run(['/usr/bin/python3', os.path.join(ROOT, 'Tools', 'WorldItemSeeds.py'), seeds], check=True)
            corpus = os.path.join(ROOT, 'Fuzz', 'corpus', 'WorldItem')
            for name in sorted(os.listdir(seeds)):
                self.assertTrue(filecmp.cmp(os.path.join(seeds, name), os.path.join(corpus, name), shallow=False),
                                name)


if __name__ == '__main__':
    unittest.main()

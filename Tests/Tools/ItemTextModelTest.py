#!/usr/bin/python3
"""The committed item text digests are the model's output, so that a change to the model is seen."""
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


if __name__ == '__main__':
    unittest.main()

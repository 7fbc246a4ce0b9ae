#!/usr/bin/python3
"""The committed error-text digests are the independent model's output (the C++ test compares
the builder with them), so that a change to the model is seen; and the model holds the cases
that pin its reading of the rules."""
import filecmp
import importlib.util
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODEL = os.path.join(ROOT, 'Tools', 'ref', 'uierror.py')
_found = importlib.util.spec_from_file_location('uierror', MODEL)
uierror = importlib.util.module_from_spec(_found)
_found.loader.exec_module(uierror)
coded = uierror.coded


def rec(**fields):
    r = uierror.record(1000)
    r.update(fields)
    return r


class Model(unittest.TestCase):
    def test_ban_edges(self):
        cases = [(3600, 1, coded.encode(1319, [(1, 60)])), (3601, 1, coded.encode(1319, [(1, 61)])),
                 (525541, 4, coded.encode(1315, [])), (525540, 4, coded.encode(1322, [(1, 8759)])),
                 (0xFFFFFFFF, 1, coded.encode(1310, [])), (0, 9, coded.encode(1271, []))]
        for duration, ban_type, want in cases:
            words, code = uierror.build(14, 45, rec(banDuration=duration, banType=ban_type, detail0=0))
            self.assertEqual(words, want, (duration, ban_type))
            self.assertEqual(code, 45)

    def test_store_sub_codes(self):
        self.assertEqual(uierror.build(59, 179, rec(subCode=1001)), (coded.encode(39379, []), 1791001))
        self.assertEqual(uierror.build(59, 175, rec(subCode=1050)), (coded.encode(1272, []), 175))

    def test_detail_line_needs_a_first_word(self):
        words, _ = uierror.build(14, 18, rec(detail0=0))
        self.assertEqual(words, coded.encode(1280, []))


class Generated(unittest.TestCase):
    def test_committed_digests_match_the_model(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, 'uierror-ref.txt')
            subprocess.run(['/usr/bin/python3', MODEL, out], check=True)
            self.assertTrue(filecmp.cmp(out, os.path.join(ROOT, 'Tests', 'Data', 'Ui', 'uierror-ref.txt'),
                                        shallow=False))


if __name__ == '__main__':
    unittest.main()

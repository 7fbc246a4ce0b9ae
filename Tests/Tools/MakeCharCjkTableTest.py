#!/usr/bin/python3
"""The committed ideograph flag table is the generator's output."""
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools"))

import MakeCharCjkTable  # noqa: E402


class CommittedTable(unittest.TestCase):
    def test_matches_the_generator(self):
        with open(os.path.join(ROOT, "Base", "Rtl", "CharCjkTable.cpp"), encoding="utf-8") as f:
            self.assertEqual(f.read(), MakeCharCjkTable.source())


if __name__ == "__main__":
    unittest.main()

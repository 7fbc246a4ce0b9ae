#!/usr/bin/python3
"""The stand-in list check on small fixture trees, and on the real tree."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import NotLandedCheck  # noqa: E402


class NotLandedCheckTest(unittest.TestCase):
    def tree(self, paths):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        for rel in paths:
            path = os.path.join(d.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        return d.name

    def test_listed_stand_ins_pass_and_other_files_are_not_stand_ins(self):
        root = self.tree(["Client/A/ANotYet.h", "Client/Seams/B.cpp", "Client/A/Real.h", "Tests/X/Notyet.py",
                          "build/debug/CNotYet.o", "Client/.git/DStandIn.h"])
        allowed = {"Client/A/ANotYet.h": "the A window", "Client/Seams/B.cpp": "B's screen"}
        self.assertEqual(NotLandedCheck.check(root, allowed), [])

    def test_an_unlisted_stand_in_a_gone_one_and_an_empty_reason_fail(self):
        root = self.tree(["Client/A/ANotYet.h", "Tests/A/AStandInTest.cpp", "Client/A/EGmWorldNotYetMsg.h"])
        allowed = {"Client/A/ANotYet.h": " ", "Client/A/Gone.h": "x", "Client/A/EGmWorldNotYetMsg.h": "y"}
        problems = NotLandedCheck.check(root, allowed)
        self.assertEqual(len(problems), 3, problems)
        self.assertIn("Tests/A/AStandInTest.cpp: a stand-in file not on the list", problems[0])
        self.assertIn("Client/A/Gone.h: listed as a stand-in but gone", problems[1])
        self.assertIn("Client/A/ANotYet.h: listed without what replaces it", problems[2])

    def test_the_real_tree_agrees_with_the_list(self):
        r = subprocess.run([sys.executable, os.path.join(ROOT, "Tools", "NotLandedCheck.py"), ROOT],
                           capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout), (0, ""))


if __name__ == "__main__":
    unittest.main()

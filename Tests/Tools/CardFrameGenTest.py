#!/usr/bin/python3
"""Tools/CardFrameGen.py: the committed frame model is what the generator writes, and the frame's
strips join the right pieces (every triangle spans at most two neighbouring corner groups)."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import CardFrameGen  # noqa: E402

COMMITTED = os.path.join(ROOT, "Client", "Ui", "UiCardFrameData.cpp")


class CardFrameGenTest(unittest.TestCase):
    def test_committed_output_is_current(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "frame.cpp")
            run = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "Tools", "CardFrameGen.py"), out],
                                 capture_output=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(out, "rb") as a, open(COMMITTED, "rb") as b:
                self.assertEqual(a.read(), b.read(), "run Tools/CardFrameGen.py Client/Ui/UiCardFrameData.cpp")

    def test_triangles_join_neighbouring_pieces_only(self):
        verts, tris = CardFrameGen.build()
        # Diagonal pieces (0 and 3, 1 and 2) never share a triangle.
        for t in tris:
            groups = {verts[i][1] for i in t}
            self.assertLessEqual(len(groups), 2, t)
            self.assertNotEqual(groups, {0, 3}, t)
            self.assertNotEqual(groups, {1, 2}, t)
        spanning = [t for t in tris if len({verts[i][1] for i in t}) == 2]
        # Four strips of six quads, and the bottom strip's back face.
        self.assertEqual(len(spanning), 4 * 12 + 12)


if __name__ == "__main__":
    unittest.main()

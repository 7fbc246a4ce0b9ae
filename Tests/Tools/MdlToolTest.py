#!/usr/bin/python3
"""The model-file writer and its independent reader, and the committed fixtures they made."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))

import mdl  # noqa: E402
import mdlread  # noqa: E402

FOLDER = os.path.join(ROOT, "Tests", "Data", "Model")


class MdlToolTest(unittest.TestCase):
    def test_committed_fixtures_are_current(self):
        names = set()
        for name, data, _, _ in mdl.fixtures():
            with open(os.path.join(FOLDER, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
            with open(os.path.join(FOLDER, name[:-4] + ".json")) as f:
                self.assertEqual(f.read(), mdlread.dump_text(os.path.join(FOLDER, name)), name)
            names.update((name, name[:-4] + ".json"))
        combine = os.path.join(FOLDER, "Combine")
        for name, data in mdl.combine_fixtures():
            with open(os.path.join(combine, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertEqual(set(os.listdir(combine)), {name for name, _ in mdl.combine_fixtures()})
        # Complete/ holds the completion display's models, which GmCompleteContentTest checks.
        self.assertEqual(set(os.listdir(FOLDER)), names | {"Combine", "Complete"})

    def test_every_fixture_fails_as_it_was_written_to(self):
        for name, _, geom_error, skel_error in mdl.fixtures():
            d = mdlread.dump(os.path.join(FOLDER, name))
            self.assertEqual((d["geom.error"], d["skel.error"]), ([geom_error], [skel_error]), name)
        codes = {e for _, _, g, s in mdl.fixtures() for e in (g, s)}
        self.assertTrue({2, 3, 4, 6, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 23, 25, 27, 28,
                         29, 30, 31, 32, 33, 34, 40, 41, 42} <= codes)

    def test_conversions(self):
        self.assertEqual(mdlread.layer_flags(0x0001 | 0x0004), 0x1 | 0x8)
        self.assertEqual(mdlread.layer_flags(0x0001 | 0x0002 | 0x0004), 0)  # 0x1 and 0x2 clear
        self.assertEqual(mdlread.layer_flags(0x0010), 0x200000)
        self.assertEqual(mdlread.material_flags(0x06), 0xE0000)
        self.assertEqual(mdlread.blend(0x25), 0x24)
        self.assertEqual(mdlread.blend(7), 6)
        self.assertEqual(mdlread.mesh_flags_to_fvf(0x3017), 0x137)
        self.assertEqual(mdlread.vertex_size(0x105), 32)

    def test_a_cycle_of_two_files_empties_the_first(self):
        with tempfile.TemporaryDirectory() as d:
            for me, other in (("a.mdl", "b.mdl"), ("b.mdl", "a.mdl")):
                with open(os.path.join(d, me), "wb") as f:
                    f.write(mdl.simple(None, mdl.one_bone(),
                                       [(mdl.CHUNK_ANIM_LIST, mdl.name_list([other]))]))
            self.assertEqual(mdlread.dump(os.path.join(d, "a.mdl"))["skel.error"], [2])


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Tools/content/gmcomplete.py: every model file and animation id the completion display plays is
made, the committed test models are the script's, the panel arts are the ones the code names at
32 x 32, and the output is deterministic."""
import io
import os
import re
import sys
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import gmcomplete  # noqa: E402


def source(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


class GmCompleteContentTest(unittest.TestCase):
    def test_models_cover_what_the_display_plays(self):
        code = source("Client/Ui/Game/GmQuestComplete.cpp")
        files = {int(v) for v in re.findall(r"k\w+Model = (\d+)", code)}
        self.assertEqual(files, set(gmcomplete.MODELS))
        anims = {int(v, 16) for v in re.findall(r"0x([0-9a-f]{8})", code)}
        made = {a for ids in gmcomplete.MODELS.values() for a in ids}
        self.assertEqual(anims, made)

    def test_committed_fixtures_are_the_scripts(self):
        for file_id in gmcomplete.MODELS:
            with open(os.path.join(ROOT, "Tests", "Data", "Model", "Complete", "%d.mdl" % file_id), "rb") as f:
                self.assertEqual(f.read(), gmcomplete.model(file_id), file_id)

    def test_arts_are_the_panels_at_32(self):
        tip = source("Client/Ui/UiTip/UiTip.cpp")
        for art in gmcomplete.TIP_ARTS:
            self.assertIn(str(art), tip)
        self.assertIn(str(gmcomplete.OVERLAY_ART), source("Client/Ui/Controls/UiCtlSkin.cpp"))
        files = gmcomplete.files()
        self.assertEqual(files, gmcomplete.files(), "deterministic")
        for art in gmcomplete.TIP_ARTS + (gmcomplete.OVERLAY_ART,):
            self.assertEqual(Image.open(io.BytesIO(files[art])).size, (32, 32))


if __name__ == "__main__":
    unittest.main()

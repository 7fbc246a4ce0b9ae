#!/usr/bin/python3
"""Tools/content/store.py: every file the store draws or plays, its art and the products' art at
the sizes the store and the constant tables declare (read through Pillow), all of it served by
the demo catalogue, the click a valid short WAV (the standard wave module), the five
backdrop models loadable with the one sequence a new instance plays, and the same bytes on
every run."""
import io
import json
import os
import struct
import sys
import unittest
import wave

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import mdlread  # noqa: E402
import store  # noqa: E402

# What the store's controls and backdrop ask for: file id -> art size.
ART_SIZES = {
    200541: (128, 128), 200542: (128, 128), 200543: (128, 128), 200544: (128, 128), 200547: (128, 128),
    200545: (128, 128), 200546: (128, 128), 200548: (256, 64), 200552: (128, 128), 200554: (128, 128),
    200556: (256, 256), 200559: (16, 16), 296963: (32, 32), 366331: (128, 128), 157942: (64, 64),
}
MODELS = [193159, 193156, 296983, 272066, 200569]
# The product art the store records name, at the sizes the constant tables give it.
with open(os.path.join(ROOT, "Tests", "Data", "Const", "Misc.json"), encoding="utf-8") as f:
    _misc = json.load(f)
PRODUCT_SIZES = {a[0]: (a[1], a[2]) for a in _misc["storeArt"]}
ART_SIZES.update(PRODUCT_SIZES)


class StoreContentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = store.files()

    def test_every_file_and_nothing_else(self):
        self.assertEqual(set(self.files), set(ART_SIZES) | set(MODELS) | {175330})

    def test_art_at_its_sizes(self):
        for art_id, size in ART_SIZES.items():
            image = Image.open(io.BytesIO(self.files[art_id]))
            self.assertEqual((image.size, image.mode), (size, "RGBA"), art_id)

    def test_every_file_a_store_record_names_is_made(self):
        named = {file_id for record in _misc["store"] for file_id in record[9:13] if file_id}
        self.assertTrue(named)
        self.assertLessEqual(named, set(PRODUCT_SIZES))

    def test_served_by_the_demo_catalogue(self):
        import tempfile
        import content
        with tempfile.TemporaryDirectory() as folder:
            content.demo_catalog(folder, os.path.join(ROOT, "Tests", "Data", "Const", "Missions.json"))
            with open(os.path.join(folder, "catalog.json"), encoding="utf-8") as f:
                bases = {entry["base"] for entry in json.load(f)["files"].values()}
        self.assertLessEqual(set(self.files), bases)

    def test_click_is_a_short_wav(self):
        with wave.open(io.BytesIO(self.files[175330])) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth()), (1, 2))
            self.assertLess(w.getnframes() / w.getframerate(), 0.1)
            self.assertGreater(w.getnframes(), 0)

    def test_backdrop_models_load_with_a_looping_turn(self):
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            for model_id in MODELS:
                path = os.path.join(folder, "%d.mdl" % model_id)
                with open(path, "wb") as f:
                    f.write(self.files[model_id])
                got = mdlread.dump(path)
                self.assertEqual((got["geom.error"], got["skel.error"]), ([0], [0]), model_id)
                # One sequence {lineage, animation id 1, start 0, end > 0, ...}: the one a new
                # instance plays.
                seq = got["skel.sequences"]
                self.assertEqual(len(seq), 8, model_id)
                self.assertEqual(seq[1:3], [1, 0], model_id)
                self.assertGreater(seq[3], 0, model_id)

    def test_same_bytes_every_run(self):
        self.assertEqual(store.files(), self.files)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""The committed constant-table content is the generator's output and keeps the tables' counts
and invariants; the committed reference vectors are the vector tool's output."""
import filecmp
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "Tests", "Data", "Const")
SKILLS = 3434


def load(name):
    with open(os.path.join(DATA, name)) as f:
        return json.load(f)


class Generated(unittest.TestCase):
    def test_committed_output_matches_the_generators(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "Client", "Const"))
            subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "Tools", "MakeConst.py"), tmp], check=True)
            out = os.path.join(tmp, "Client", "Const")
            for name in sorted(os.listdir(out)):
                self.assertTrue(filecmp.cmp(os.path.join(out, name), os.path.join(ROOT, "Client", "Const", name),
                                            shallow=False), name)
            jout = os.path.join(tmp, "Tests", "Data", "Const")
            for name in sorted(os.listdir(jout)):
                self.assertTrue(filecmp.cmp(os.path.join(jout, name), os.path.join(DATA, name), shallow=False), name)
        vectors = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "Tools", "ConstVectors.py")],
                                 check=True, capture_output=True, text=True).stdout
        with open(os.path.join(DATA, "Vectors.txt")) as f:
            self.assertEqual(f.read(), vectors)


class Invariants(unittest.TestCase):
    def test_skills_and_sealed_deck_pools(self):
        data = load("Skills.json")
        skills = data["skills"]
        self.assertEqual(len(skills), SKILLS)
        self.assertEqual([s["id"] for s in skills], list(range(SKILLS)))
        sizes = {1: (102, 0, 0, 1, 36), 2: (102, 0, 0, 2, 35), 3: (104, 0, 0, 1, 35), 4: (100, 5, 0, 1, 34),
                 5: (101, 0, 0, 1, 32), 6: (107, 0, 0, 1, 35), 7: (69, 9, 5, 1, 24), 8: (65, 19, 0, 1, 25),
                 9: (68, 0, 0, 1, 15), 10: (67, 0, 0, 1, 15)}
        for p, size in sizes.items():
            pools = data["sealedDeck"][str(p)]
            lists = [pools[k] for k in ("normal", "oneOfA", "oneOfB", "fixed", "single")]
            self.assertEqual(tuple(len(l) for l in lists), size, p)
            flat = [s for l in lists for s in l]
            self.assertEqual(len(flat), len(set(flat)), p)
            self.assertTrue(all(skills[s]["flags"] & 0x4 for s in pools["single"]), p)
            if p in (3, 8):
                self.assertEqual(pools["fixed"], [SKILLS])
            else:
                self.assertTrue(all(s < SKILLS and skills[s]["profession"] == p for s in flat))
        # The find-by-keys bytes: the empty skill is never findable, keys stay in their ranges.
        self.assertEqual(skills[0]["findFlag"], 0)
        for s in skills:
            self.assertIn(s["findFlag"], (0, 1, 2))
            self.assertTrue(s["findKeys"][0] < 4 and s["findKeys"][1] < 8)
            self.assertTrue(s["attribute"] < 45 or s["attribute"] == 51)
            self.assertTrue(s["title"] <= 48)
            self.assertTrue(s["related"] <= SKILLS)

    def test_skills_cover_what_the_skill_images_tell_apart(self):
        skills = load("Skills.json")["skills"]
        # Every type with a frame, bar colour or combo of its own, plain and elite; type 6 also
        # of profession 10.
        for t in (4, 6, 8, 10, 14, 16, 22, 25):
            for elite in (0, 0x4):
                self.assertTrue(any(s["type"] == t and s["flags"] & 0x4 == elite for s in skills), (t, elite))
        for elite in (0, 0x4):
            self.assertTrue(any(s["type"] == 6 and s["profession"] == 10 and s["flags"] & 0x4 == elite
                                for s in skills), elite)
        required = {s["comboRequired"] for s in skills}
        self.assertTrue(all(r < 0x20 for r in required))
        for bit in (0x1, 0x2, 0x4, 0x8, 0x10):
            self.assertIn(bit, required)
        self.assertIn(0x1F, required)
        masks = {s["weaponMask"] for s in skills}
        for mask in (0x4, 0x46, 0xB9, 0x1, 0x2, 0x8, 0x10, 0x20, 0x40, 0x80):
            self.assertIn(mask, masks)
        self.assertTrue(all(m < 0x100 for m in masks))
        for s in skills:
            self.assertIn(s["comboProvided"], (0, 1, 2, 3))
            if s["type"] == 14:
                # An attack's icon and text agree: the combo it provides, the weapons it needs.
                self.assertEqual((s["comboProvided"], s["weaponMask"]), (s["combo"], s["attackCompat"]), s["id"])
            else:
                self.assertEqual(s["comboProvided"], 0, s["id"])
        self.assertEqual((skills[0]["comboRequired"], skills[0]["weaponMask"]), (0, 0))

    def test_maps_worlds_and_manifests(self):
        data = load("Missions.json")
        self.assertEqual(len(data["worldList"]), 877)
        self.assertEqual([len(l) for l in data["worldMissions"]], [362, 15, 168, 183, 123, 24])
        for w, maps in enumerate(data["worldMissions"]):
            self.assertEqual(maps, sorted(maps))
            self.assertTrue(all(data["worldList"][m] == w for m in maps))
        counts = {"Chunk": [512, 32, 192, 32, 192, 32, 128], "Parchment": [32, 2, 12, 8, 12, 8, 8],
                  "Satellite": [8, 2, 4, 2, 4, 2, 8]}
        grid = {"Chunk": (1, 2), "Parchment": (3, 4), "Satellite": (6, 7)}
        for layer, expected in counts.items():
            self.assertEqual([len(t) for t in data["tiles"][layer]], expected)
            for w in range(7):
                cx, cy = grid[layer]
                self.assertEqual(data["worlds"][w][cx] * data["worlds"][w][cy], expected[w])
        self.assertEqual(data["worlds"][7][1:8], data["worlds"][0][1:8])
        self.assertEqual(data["worlds"][8][1:8], data["worlds"][3][1:8])
        self.assertEqual([len(m) for m in data["manifests"]], [4704, 3659, 109])
        for m in data["manifests"]:
            self.assertEqual(m, sorted(set(m)))
        self.assertEqual((len(data["capeEmblems"]), len(data["capeBackgrounds"]), len(data["capePatterns"])),
                         (174, 9, 32))

    def test_text_tables(self):
        data = load("Text.json")
        ids = [i for row in data["fileIds"] for i in row]
        self.assertEqual(len(ids), 18 * 99)
        self.assertEqual(len(set(ids)), len(ids))
        self.assertEqual(len(data["txtEmb"]), 72)
        self.assertTrue(all(len(t) == 11 for t in data["txtEmb"]))
        # The font table: languages 0, 1, 6, 7, 8 by scale step 0-2 and font index 0-7, each font
        # naming a file for every one of the 13 character ranges; a file serves one range only
        # and is no string file.
        fonts = data["fonts"]
        self.assertEqual([(f["language"], f["step"], f["font"]) for f in fonts],
                         [(l, s, i) for l in (0, 1, 6, 7, 8) for s in range(3) for i in range(8)])
        self.assertEqual(len(data["fontRanges"]), 13)
        slot_of = {}
        for f in fonts:
            self.assertEqual(len(f["files"]), 13, f)
            self.assertTrue(all(isinstance(x, int) and x > 0 for x in f["files"]), f)
            for slot, x in enumerate(f["files"]):
                self.assertEqual(slot_of.setdefault(x, slot), slot, x)
            self.assertTrue(f["cell"][1] > 0 and f["cell"][0] > 0)
        self.assertFalse(set(slot_of) & set(ids))
        misc = load("Misc.json")
        attribs = misc["attribs"]
        self.assertEqual(len(attribs), 51)
        for p in range(1, 11):
            self.assertEqual(sum(a[4] for a in attribs if a[0] == p), 1, p)
        self.assertEqual(misc["heroes"][0][3:], [100298] * 3)
        self.assertEqual([h[0] for h in misc["heroes"]], list(range(38)))
        self.assertEqual([s[0] for s in misc["store"]], list(range(100)))

    def test_store_variants_layouts_art_and_rules(self):
        # The shop codes as the cart's model has them, not as the generator does.
        sys.path.insert(0, os.path.join(ROOT, "Tools", "ref"))
        import storecart
        misc = load("Misc.json")
        store, rules = misc["store"], misc["storeRules"]
        by_code = {}
        for rec in store:
            by_code.setdefault(storecart.shop_code(rec[0]), []).append(rec)
        for code, recs in by_code.items():
            if len(recs) == 1:
                self.assertEqual(recs[0][4], 0, code)
                continue
            # Language variants: one record but for the index and distinct variants.
            self.assertEqual(sorted(r[4] for r in recs), list(range(1, len(recs) + 1)), code)
            self.assertTrue(all(r[1:4] + r[5:] == recs[0][1:4] + recs[0][5:] for r in recs), code)
        self.assertEqual({r[1] for r in store}, {0, 1})
        self.assertEqual([r[0] for r in store if r[7] == 3], [27, 28, 29, 49, 50, 51, 52, 53])
        art = {a[0]: (a[1], a[2]) for a in misc["storeArt"]}
        for rec in store:
            self.assertTrue(all(art.get(f) == (256, 256) for f in (rec[9], rec[11])), rec[0])
            self.assertTrue(rec[10] == 0 or art.get(rec[10]) == (256, 256), rec[0])
            self.assertTrue(rec[12] == 0 or art.get(rec[12]) == (128, 128), rec[0])
            self.assertTrue(rec[7] != 3 or rec[12], rec[0])
        self.assertEqual(len(rules), 89)
        self.assertEqual([r[5] for r in rules], sorted({r[5] for r in rules}))
        for item in storecart.CAMPAIGNS + storecart.DEPENDENTS + [63, 67, 99]:
            self.assertIn(item, [r[5] for r in rules])
        features = {r[5]: r[4] for r in rules if r[4]}
        self.assertEqual(features[19], 1)
        self.assertEqual(features[99], 132)
        self.assertEqual(len(features), 46)
        self.assertTrue(all(r[0] in (0, 1, 2, 4) for r in rules))
        self.assertEqual((store[19][2], store[87][2]), (26, 8))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Tools/content/hudart.py through the realm's content: each art the HUD and the load screen read is
the id their code names, served (content.demo_catalog) as a 32-bit TGA (run-length coded when big)
at the size the code cuts it to, and drawn as that cut needs: frames with their border round a
centre, fills with the full colour left of the edge and the track right of it, image lists with a
distinct image in every cell the code uses. The same content twice is the same bytes."""
import io
import json
import os
import struct
import sys
import tempfile
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import content  # noqa: E402
import hudart  # noqa: E402

MISSIONS = os.path.join(ROOT, "Tests", "Data", "Const", "Missions.json")

# (art id, the source naming it, width, height, cut): 'frame' a nine-slice whose centre stays clear,
# 'panel' a nine-slice with a face, ('cells', w, h, n) the first n cells of an image list,
# ('fill', edge) a fill strip with its edge at that texel, 'image' a whole texture.
CASES = [
    (205455, "Client/Ui/Shared/UiArt.h", 1024, 256, "image"),
    (205419, "Client/Ui/Controls/UiCtlBar.cpp", 256, 16, ("fill", 180)),
    (205422, "Client/Ui/Controls/UiCtlBar.cpp", 256, 16, ("fill", 180)),
    (205423, "Client/Ui/Controls/UiCtlBar.cpp", 32, 32, "frame"),
    (205424, "Client/Ui/Controls/UiCtlBar.cpp", 32, 32, "frame"),
    (205426, "Client/Ui/Controls/UiCtlBar.cpp", 16, 16, ("fill", 4)),
    (205429, "Client/Ui/Controls/UiCtlBar.cpp", 16, 16, ("fill", 4)),
    (205431, "Client/Ui/Controls/UiCtlBar.cpp", 16, 16, ("fill", 4)),
    (205435, "Client/Ui/Controls/UiCtlBar.cpp", 16, 16, ("fill", 4)),
    (205436, "Client/Ui/Controls/UiCtlBar.cpp", 16, 16, ("fill", 4)),
    (198581, "Client/Ui/Controls/UiCtlBar.cpp", 16, 16, ("fill", 5)),
    (198583, "Client/Ui/Controls/UiCtlBar.cpp", 16, 16, "frame"),
    (205437, "Client/Ui/Controls/UiCtlBarStat.cpp", 32, 32, "panel"),
    (205438, "Client/Ui/Controls/UiCtlBarStat.cpp", 16, 16, "panel"),
    (205441, "Client/Ui/Controls/UiCtlBarStat.cpp", 16, 16, "frame"),
    (31522, "Client/Ui/Controls/UiCtlBar.cpp", 32, 16, ("cells", 10, 16, 2)),
    (143021, "Client/Ui/Game/GmSkBar.cpp", 64, 64, "panel"),
    (143024, "Client/Ui/Game/GmSkBar.cpp", 64, 64, "panel"),
    (143032, "Client/Ui/Game/GmCtlSkImage.h", 128, 128, ("cells", 24, 24, 22)),
    (145014, "Client/Ui/Game/GmWeaponBar.cpp", 64, 64, "image"),
    (122685, "Client/Ui/UiIcon.cpp", 64, 64, "image"),
    (104946, "Client/Ui/UiIcon.cpp", 256, 128, ("cells", 56, 56, 5)),
    (155927, "Client/Ui/Game/GmSkMonitor.cpp", 16, 16, "frame"),
    (156983, "Client/Ui/Game/GmCtlSkStat.h", 160, 16, ("cells", 16, 16, 10)),
    (293028, "Client/Ui/Game/GmEffectIcon.cpp", 128, 64, ("cells", 56, 56, 2)),
    (193167, "Client/Ui/Game/GmEffectIcon.cpp", 64, 64, "image"),
    (32745, "Client/Ui/Game/GmEffectIcon.cpp", 64, 64, "image"),
    (32746, "Client/Ui/Game/GmEffectIcon.cpp", 64, 64, "image"),
    (143004, "Client/Ui/Game/GmAgentStatusDot.cpp", 32, 32, ("cells", 16, 16, 4)),
    (164481, "Client/Ui/Game/GmAgentStatusDot.cpp", 32, 32, ("cells", 16, 16, 3)),
    (293019, "Client/Ui/Game/GmAgentSelection.cpp", 64, 16, ("cells", 16, 16, 3)),
    (301080, "Client/Ui/Game/GmAgentStatus.cpp", 128, 32, ("cells", 32, 32, 4)),
    (265563, "Client/Ui/Game/GmCommander.cpp", 128, 64, ("cells", 32, 32, 6)),
    (283999, "Client/Ui/Game/GmCommander.cpp", 128, 64, ("cells", 32, 32, 6)),
    (265564, "Client/Ui/Game/GmCommander.cpp", 128, 32, ("cells", 32, 32, 4)),
    (152636, "Client/Ui/Game/GmCommander.cpp", 32, 32, "frame"),
    (151288, "Client/Ui/Game/GmStartMenu.cpp", 128, 128, ("cells", 128, 32, 4)),
    (151290, "Client/Ui/Game/GmStartMenuIcon.cpp", 256, 256, ("cells", 24, 24, 68)),
    (143005, "Client/Ui/Game/GmMissionProgress.cpp", 32, 32, "panel"),
    (122674, "Client/Ui/Game/GmGoldSplit.cpp", 64, 32, ("cells", 32, 32, 2)),
    (277152, "Client/Ui/Game/GmDeckBuilder.cpp", 64, 64, ("cells", 64, 16, 4)),
    (9075, "Client/Ui/Game/GmView.cpp", 32, 32, "image"),
    (9077, "Client/Ui/Game/GmView.cpp", 32, 32, "image"),
    (8957, "Client/Ui/Game/GmSkBar.cpp", 32, 32, "image"),
    (89820, "Client/Ui/Game/GmSkBar.cpp", 32, 32, "image"),
    (134688, "Client/Ui/UiRoot.cpp", 32, 32, "image"),
    (134694, "Client/Ui/UiRoot.cpp", 32, 32, "image"),
]


def source(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def alpha(image, x, y):
    return image.getpixel((x, y))[3]


class HudArtContentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        content.demo_catalog(cls.dir.name, MISSIONS)
        with open(os.path.join(cls.dir.name, "catalog.json")) as f:
            catalog = json.load(f)["files"]
        cls.served = {}
        for entry in catalog.values():
            with open(os.path.join(cls.dir.name, entry["data"]), "rb") as f:
                cls.served[entry["base"]] = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_every_art_is_served_as_the_hud_cuts_it(self):
        for art_id, path, width, height, cut in CASES:
            with self.subTest(art=art_id):
                self.assertRegex(source(path), r"\b%d\b" % art_id, "the code names the art")
                data = self.served.get(art_id)
                self.assertIsNotNone(data, "served")
                self.assertEqual(data, hudart.make(art_id))
                kind, bits = data[2], data[16]
                self.assertEqual(bits, 32)
                self.assertEqual(kind, 10 if width * height >= hudart.RLE_PIXELS else 2,
                                 "a true-colour TGA, run-length coded when big")
                image = Image.open(io.BytesIO(data)).convert("RGBA")
                self.assertEqual(image.size, (width, height))
                self.check_cut(image, cut)

    def check_cut(self, image, cut):
        w, h = image.size
        if cut in ("frame", "panel"):
            # The border is drawn at every edge; a frame's centre lets what it frames show.
            for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1), (w // 2, 0), (0, h // 2)):
                self.assertGreater(alpha(image, x, y), 0x80, (x, y))
            if cut == "frame":
                self.assertEqual(alpha(image, w // 2, h // 2), 0)
            else:
                self.assertGreater(alpha(image, w // 2, h // 2), 0)
        elif cut[0] == "fill":
            # Full (bright, opaque) left of the edge, the darker track right of it, on every row.
            edge = cut[1]
            for y in range(1, h - 1):
                full, track = image.getpixel((0, y)), image.getpixel((w - 1, y))
                self.assertEqual(full[3], 255)
                self.assertGreater(sum(full[:3]), sum(track[:3]) + 60, y)
                self.assertEqual(image.getpixel((edge - 1, y)), full, y)
                self.assertGreater(sum(image.getpixel((edge, y))[:3]), sum(track[:3]), y)
        elif cut[0] == "cells":
            _, cw, ch, count = cut
            per_row = w // cw
            cells = []
            for i in range(count):
                x, y = (i % per_row) * cw, (i // per_row) * ch
                cell = image.crop((x, y, x + cw, y + ch)).tobytes()
                self.assertTrue(any(cell[3::4]), "cell %d is drawn" % i)
                cells.append(cell)
            self.assertEqual(len(set(cells)), count, "every cell differs")
        else:
            self.assertTrue(any(image.tobytes()[3::4]))

    def test_distinct_looks_where_the_hud_tells_states_apart(self):
        # Locked and unlocked skill bars, the cursors and the stat fills by skin are told apart.
        groups = [(143021, 143023), (9075, 9077, 8957, 89820, 134688, 134690, 134692, 134694),
                  tuple(hudart.STAT_FILLS), (205419, 205420, 205421, 205422)]
        for group in groups:
            looks = {hudart.make(art) for art in group}
            self.assertEqual(len(looks), len(group), group)

    def test_the_other_hud_modules_serve_the_same_art(self):
        import gmcomplete
        import gmview
        import skbar
        for module in (skbar, gmview, gmcomplete):
            for art_id, data in module.files().items():
                if art_id in hudart.ARTS:
                    self.assertEqual(data, self.served[art_id], art_id)

    def test_the_weapon_shows_a_sword_in_the_weapon_bar(self):
        # The spawn scenario's weapon model (0x1000 + its item) is a type-5 model whose interface
        # image chunk holds the head {1, any, 1, 16} and a 64 x 64 image with a clear ground.
        self.assertRegex(source("Tools/TestServer/vytestsrv/scenarios.py"), r"WEAPON_ITEM, .* = 301,")
        self.assertIn("0x1000 + WEAPON_ITEM", source("Tools/TestServer/vytestsrv/scenarios.py"))
        sys.path.insert(0, os.path.join(ROOT, "Tools"))
        import RiffFile
        import mdlpack
        kind, chunks = RiffFile.riff_read(self.served[hudart.WEAPON_MODEL])
        self.assertEqual(kind, 5)
        head = struct.unpack_from("<4I", chunks[mdlpack.UI_IMAGE])
        self.assertEqual((head[0], head[2], head[3]), (1, 1, 16))
        icon = Image.open(io.BytesIO(chunks[mdlpack.UI_IMAGE][16:])).convert("RGBA")
        self.assertEqual(icon.size, (hudart.WEAPON_ICON, hudart.WEAPON_ICON))
        self.assertEqual(icon.getpixel((0, 0))[3], 0)
        self.assertEqual(icon.getpixel((32, 32))[3], 255)

    def test_deterministic(self):
        self.assertEqual(hudart.files(), hudart.files())


if __name__ == "__main__":
    unittest.main()

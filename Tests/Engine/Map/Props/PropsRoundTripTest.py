#!/usr/bin/python3
"""Stripped props payloads written by Tools/content/props.py, bloated and imported by vymapel, and
checked against closed forms computed here with numpy: orientations, scale codes, footprints,
versions, the optional texture record and the refusals."""
import json
import os
import struct
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import ToolBatch  # noqa: E402
import props  # noqa: E402

MAPEL = os.environ.get("VY_MAPEL_PATH", "vymapel")
NAMES = ["models/rock.mdl", "models/wall.mdl"]


def closed_form(ax, ay, az):
    """forward and up of the angle bytes, in double precision."""
    a, b, c = (np.float64(np.float32(v) * np.float32(0.024543693)) for v in (ax, ay, az))
    forward = np.array([np.sin(c) * np.cos(b) - np.cos(c) * np.sin(a) * np.sin(b),
                        np.cos(c) * np.cos(a),
                        -np.sin(b) * np.sin(c) - np.cos(c) * np.sin(a) * np.cos(b)])
    up = np.array([-np.sin(b) * np.cos(a), -np.sin(a), -np.cos(b) * np.cos(a)])
    return forward, up


class PropsRoundTrip(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.names = self.path("names.txt")
        with open(self.names, "w", encoding="utf-8") as f:
            f.write("\n".join(NAMES) + "\n")

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def run_mapel(self, *args):
        return ToolBatch.shared(MAPEL).run(*args)

    def bloat(self, stripped):
        with open(self.path("s.bin"), "wb") as f:
            f.write(stripped)
        r = self.run_mapel("props-bloat", self.path("s.bin"), self.names, "-o", self.path("b.bin"))
        with open(self.path("b.bin"), "rb") if r.returncode == 0 else open(os.devnull, "rb") as f:
            return r, f.read()

    def dump(self, bloated):
        with open(self.path("d.bin"), "wb") as f:
            f.write(bloated)
        r = self.run_mapel("props-dump", self.path("d.bin"), self.names)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_orientations_scales_and_footprints(self):
        rng = np.random.default_rng(7)
        angles = [(0, 0, 0), (0, 0, 64), (255, 255, 255), (128, 32, 200)]
        angles += [tuple(int(v) for v in rng.integers(0, 256, 3)) for _ in range(40)]
        codes = [0, 128, 255]
        layout = []
        for i, ang in enumerate(angles):
            layout.append({"file": i % 2, "pos": [100.5 + i, 200.0 - i, -3.0 * i], "angles": ang,
                         "scale": codes[i % 3], "flags": i & 0xFF,
                         "footprint": [[-3, 5], [i, -i]] if i % 4 == 0 else []})
        r, bloated = self.bloat(props.stripped(layout, ids=[(0x1234, 0), (7, 1)]))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(bloated[4], 17)
        out = self.dump(bloated)
        self.assertEqual(out["version"], 17)
        self.assertEqual(len(out["props"]), len(layout))
        for i, (s, p) in enumerate(zip(layout, out["props"])):
            forward, up = closed_form(*s["angles"])
            np.testing.assert_allclose(p["forward"], forward, atol=1e-6, err_msg=str(s["angles"]))
            np.testing.assert_allclose(p["up"], up, atol=1e-6, err_msg=str(s["angles"]))
            expected_scale = np.float32(s["scale"]) * np.float32(struct.unpack("<f", struct.pack("<I", 0x3BFF0000))[0]) + np.float32(0.0078125)
            self.assertEqual(np.float32(p["scale"]), np.float32(expected_scale))
            self.assertEqual(p["file"], s["file"])
            self.assertEqual(p["position"], [np.float32(v) for v in s["pos"]])
            # Without collision data the partition radius is 200.
            self.assertEqual(p["radius"], 200)
            has_id = i in (0, 1) and not (s["flags"] & 0x04)
            self.assertEqual(p["flags"], s["flags"] | (0x10 if has_id else 0))
            self.assertEqual(p["id"], {0: 0x1234, 1: 7}.get(i))
            fp = [[np.float32(s["pos"][0]) + dx, np.float32(s["pos"][1]) + dy] for dx, dy in s["footprint"]]
            self.assertEqual(p["footprint"], [[float(np.float32(x)), float(np.float32(y))] for x, y in fp])
        self.assertEqual(out["props"][0]["footprint"][0], [97.5, 205])
        # The footprints are open chains on the terrain map: the last point of each ends it.
        chains = [p for p in out["points"]]
        self.assertEqual(sum(1 for p in chains if p[4] == 2), sum(1 for s in layout if s["footprint"]))

    def test_versions_and_the_texture_record(self):
        layout = [{"file": 1, "pos": [0, 0, 0]}]
        for version in (17, 18):
            for textures in (None, [(0, 0)]):
                r, bloated = self.bloat(props.stripped(layout, textures=textures, version=version))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(bloated[4], 17)
                tags = []
                pos = 5
                while pos < len(bloated):
                    tag, length = struct.unpack_from("<BI", bloated, pos)
                    tags.append(tag)
                    pos += 5 + length
                self.assertEqual(pos, len(bloated))
                self.assertEqual(tags, [0, 1, 2, 3, 4] + ([6] if textures else []) + [255])
        # A bloated payload of version 18 loads; so does one written by props.py's own writer.
        out = self.dump(bytearray(bloated[:4]) + b"\x12" + bloated[5:])
        self.assertEqual(out["version"], 18)
        out = self.dump(props.bloated([{"file": 1, "pos": [1, 2, 3], "radius": 0}], ids=[(5, 0)]))
        self.assertEqual(out["props"][0]["radius"], 200)
        self.assertEqual(out["props"][0]["flags"], 0x10)

    def test_refusals(self):
        layout = [{"file": 0, "pos": [0, 0, 0]}]
        good = props.stripped(layout)
        for bad in (good[:-1], b"\0" + good[1:], props.stripped([{"file": 2, "pos": [0, 0, 0]}]),
                    props.stripped(layout, ids=[(1, 1)]), props.stripped(layout, version=16)):
            r, _ = self.bloat(bad)
            self.assertEqual(r.returncode, 1, bad)
            self.assertIn("not a stripped props payload", r.stderr)
        # A model file named by archive id but missing from the archive fails the bloat.
        with open(self.names, "w", encoding="utf-8") as f:
            f.write("\u0101\u0101\n")
        r, _ = self.bloat(good)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Prop FileExists: ", r.stderr)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""vymap end to end: a Stripped map served by the test peer, fetched by vyfetch --archive (which
expands it as the program does), then loaded by vymap from stream 1 without a re-bloat."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "Tools"))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import ArchiveReader  # noqa: E402
import content  # noqa: E402
import FileClientTest as fct  # noqa: E402
import map as mapfile  # noqa: E402
import terrain_element  # noqa: E402
import zones as zonesfile  # noqa: E402

VYMAP = os.environ.get("VY_MAP_PATH", "")
MAP_BASE = 0x3100


@unittest.skipUnless(VYMAP and os.path.exists(VYMAP), "vymap not built")
class VyMapRunTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = self.dir.name
        self.env = dict(os.environ, VY_GFX="null", SDL_VIDEODRIVER="dummy")

    def tearDown(self):
        self.dir.cleanup()

    def vymap(self, *args):
        return subprocess.run([VYMAP] + list(args), env=self.env, capture_output=True, text=True,
                              timeout=120)

    def test_null_map_frames_and_capture(self):
        capture = os.path.join(self.folder, "frame.tga")
        run = self.vymap("--map", "null", "--frames", "3", "--capture", capture)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0], "map rect=-3072,-3072,3072,3072 starts=1,1,1")
        self.assertEqual([l.split()[:2] for l in lines[1:]],
                         [["frame", "0"], ["frame", "1"], ["frame", "2"]])
        self.assertGreater(os.path.getsize(capture), 18)

    def test_env_stats_report_the_water_after_the_frames(self):
        path = os.path.join(self.folder, "water.map")
        with open(path, "wb") as f:
            f.write(mapfile.riff_write(3, mapfile.water_chunks(mapfile.STAGE_BLOAT)))
        for profile, caps_set, caps_clear in (("gl", 0x80000, 0x8000), ("ps11", 0x808000, 0)):
            env = dict(self.env, VY_GFX_PROFILE=profile)
            run = subprocess.run([VYMAP, "--disk", path, "--frames", "2", "--env-stats"], env=env,
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            lines = run.stdout.splitlines()
            self.assertEqual(lines[2].split()[:2], ["frame", "1"])
            fields = dict(item.split("=") for item in lines[3].split()[1:])
            self.assertEqual(lines[3].split()[0], "water", lines)
            self.assertIn(int(fields["technique"]), range(6))
            caps = int(fields["caps"], 16)
            self.assertEqual(caps & caps_set, caps_set, profile)
            self.assertEqual(caps & caps_clear, 0, profile)
            width, height = (int(v) for v in fields["backbuffer"].split("x"))
            self.assertGreaterEqual(width, 2)
            self.assertRegex(fields["reflection"], r"^\d+x\d+$")

    def test_usage(self):
        for args in ([], ["--map", "0"], ["--map", "12x"], ["--map", "null", "--disk", "x"],
                     ["--map", "null", "--frames", "0"], ["--map", "null", "--eye", "1,2"],
                     ["--map"]):
            self.assertEqual(self.vymap(*args).returncode, 2, args)

    def test_dumped_heights_are_the_elements(self):
        # The spike terrain (two tiles) in the minimal map's Bloated stage; vymap dumps what the
        # tool decodes.
        stripped, rows = terrain_element.strip(terrain_element.spike())
        expected = struct.pack("<%df" % (64 * 64), *[v for row in rows for v in row])
        stage = mapfile.STAGE_BLOAT
        chunks = mapfile.replace(mapfile.minimal_chunks(stage),
                                 mapfile.chunk_id(mapfile.TERRAIN, mapfile.DATA, stage),
                                 terrain_element.bloat(stripped))
        chunks = mapfile.replace(chunks, mapfile.chunk_id(mapfile.TERRAIN, mapfile.DEPS, stage),
                                 mapfile.deps([mapfile.archive_name(0x1234),
                                               mapfile.archive_name(0x1235)]))
        path = os.path.join(self.folder, "spike.map")
        with open(path, "wb") as f:
            f.write(mapfile.riff_write(3, chunks))
        out = os.path.join(self.folder, "heights.bin")
        run = self.vymap("--disk", path, "--dump-heights", out)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        self.assertNotIn("Creating default map", run.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), expected)

    def test_zones_stats_count_both_passes_lists(self):
        # A zone over the middle of the minimal map: grass (level 0, a cluster kind) and bushes
        # (level 2), neither with a height test; the model files are missing (placeholders).
        layers = [{"spacing": 3.0, "clearance": 0.0, "density": 1.0, "scale": 0.0, "pattern": 4,
                   "choices": [1.0], "flags": [1]},
                  {"spacing": 25.0, "clearance": 10.0, "density": 1.0, "scale": 0.2, "pattern": 0,
                   "choices": [1.0], "flags": [1]}]
        square = [(-1500, -1500), (-1500, 1500), (1500, 1500), (1500, -1500)]
        stage = mapfile.STAGE_BLOAT
        payload = mapfile.zones_chunk(stage, defs=[{"id": 1, "layers": layers}], kinds=[(0, 4)],
                                      zone_list=[{"def": 1, "seed": 9, "code": 40000,
                                                  "vertices": square}])
        chunks = mapfile.minimal_chunks(stage) + [
            (mapfile.chunk_id(mapfile.ZONES, mapfile.DEPS, stage),
             mapfile.deps(["grass.mdl", "bush.mdl"])),
            (mapfile.chunk_id(mapfile.ZONES, mapfile.DATA, stage), payload)]
        path = os.path.join(self.folder, "zones.map")
        with open(path, "wb") as f:
            f.write(mapfile.riff_write(3, chunks))
        run = self.vymap("--disk", path, "--frames", "2", "--zones-stats")
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        self.assertNotIn("Creating default map", run.stderr)
        last = run.stdout.splitlines()[-1].split()
        self.assertEqual(last[0], "zones")
        placements = [int(n) for n in last[1][len("placements="):].split(",")]
        clusters = [int(n) for n in last[2][len("clusters="):].split(",")]
        self.assertGreater(placements[0], 0)
        self.assertGreater(clusters[0], 0)
        # The empty default map lists nothing.
        run = self.vymap("--map", "null", "--zones-stats")
        self.assertEqual(run.stdout.splitlines()[-1], "zones placements=0,0 clusters=0,0")

    def test_a_damaged_disk_map_becomes_the_default_map(self):
        path = os.path.join(self.folder, "broken.map")
        with open(path, "wb") as f:
            f.write(b"ffwm\x03")
        run = self.vymap("--disk", path)
        self.assertEqual(run.returncode, 0)
        self.assertIn("Creating default map", run.stderr)
        self.assertNotIn("re-bloat", run.stderr)


@unittest.skipUnless(VYMAP and os.path.exists(VYMAP) and fct.VYFETCH and fct.VYCMP,
                     "vymap, vyfetch or vycmp not built")
class VyMapFetchTest(unittest.TestCase):
    publish = fct.FileClientTest.publish

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = self.dir.name
        self.archive = os.path.join(self.folder, "archive.dat")
        self.ledger = content.Ledger(os.path.join(self.folder, "ids.lock.json"))
        self.current = {}
        self.peer = None

    def tearDown(self):
        if self.peer:
            self.peer.close()
        self.dir.cleanup()

    def test_a_fetched_stripped_map_loads_from_stream_one(self):
        strip = mapfile.riff_write(3, mapfile.minimal_chunks(mapfile.STAGE_STRIP))
        self.publish({MAP_BASE: strip})
        fetch = subprocess.run([fct.VYFETCH, "--archive", self.archive, "--timeout", "120",
                                "%#x" % MAP_BASE], env=self.env, capture_output=True, text=True,
                               timeout=300)
        self.assertEqual(fetch.returncode, 0, fetch.stderr[-2000:])
        file_id = self.current[MAP_BASE][0]
        archive = ArchiveReader.Archive(self.archive)
        self.assertIn(1, archive.streams(file_id))

        env = dict(os.environ, VY_GFX="null", SDL_VIDEODRIVER="dummy")
        run = subprocess.run([VYMAP, "--archive", self.archive, "--map", "%#x" % file_id],
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        self.assertEqual(run.stdout.splitlines()[0], "map rect=-3072,-3072,3072,3072 starts=1,1,1")
        self.assertNotIn("re-bloat", run.stderr)
        self.assertNotIn("Creating default map", run.stderr)
        # The terrain was expanded by the fetch and imported with its one tile, whose texture file
        # the fetch did not bring.
        self.assertIn("Terrain texture '0x001234' failed to load.Solid texture substituted.", run.stderr)
        self.assertNotIn("Terrain: Failed", run.stderr)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Vy against the test peer's file listener on loopback, serving the demo set of `make run`: the
archive is created, the manifests (mostly ids the demo list does not know) complete and are
stored, the demo files (the form and composite data files among them) land in the archive under their base ids (packed models expanded beside
their packed stream), and SIGTERM ends the run
in its order. The archive is read back with the independent reader Tools/ArchiveReader.py."""
import os
import signal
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
import compositedata  # noqa: E402
import content  # noqa: E402
import mdlread  # noqa: E402
import RiffFile  # noqa: E402
import RegStore  # noqa: E402
import terrain_texture  # noqa: E402
import FileServerTest as fst  # noqa: E402

VY = os.environ.get("VY_PROGRAM_PATH", "")
VYCMP = os.environ.get("VY_CMP_PATH", "")
WAIT_LIMIT_SECONDS = 240  # a bound for a loaded machine, not a timing judged


def riff_chunk(data, chunk_id):
    return RiffFile.riff_read(data)[1][chunk_id]


def assert_content(test, stream, data, what):
    """The independent reader does not decompress: a compressed stream is checked by its size."""
    if stream.compressed_size:
        test.assertEqual(stream.compressed_size, len(data), what)
    else:
        test.assertEqual(stream.data, data, what)


def stream_content(folder, stream):
    """The content of a stream, a compressed one expanded by vycmp (None without vycmp)."""
    if not stream.compressed_size:
        return stream.data
    if not VYCMP:
        return None
    packed, expanded = os.path.join(folder, "stream.cmp"), os.path.join(folder, "stream.out")
    with open(packed, "wb") as f:
        f.write(stream.data)
    subprocess.run([VYCMP, "--expand", str(stream.compressed_size), packed, expanded], check=True,
                   stdout=subprocess.DEVNULL)
    with open(expanded, "rb") as f:
        return f.read()


def in_order(text, parts):
    at = 0
    for part in parts:
        found = text.find(part, at)
        if found < 0:
            return part
        at = found + len(part)
    return None


@unittest.skipUnless(VY and os.path.exists(VY), "Vy not built")
class DownloadRunTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = self.dir.name
        # Two raw terrain textures after the two models: the client stores them converted.
        textures = []
        for name in ("noise.mttx", "solid.mttx"):
            with open(os.path.join(ROOT, "Tests", "Data", "TerrainTexture", name), "rb") as f:
                textures.append(f.read())
        self.files = content.demo_catalog(os.path.join(self.folder, "content"),
                                          os.path.join(ROOT, "Tests", "Data", "Const", "Missions.json"),
                                          (4, 0), textures)
        self.peer, peer_env = fst.start_peer(self.folder, ["127.0.0.1"])
        self.env = {k: v for k, v in os.environ.items()
                    if k in ("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}
        for sub in ("data", "config", "runtime", "home", "logs"):
            os.mkdir(os.path.join(self.folder, sub), 0o700)
        self.env.update(XDG_DATA_HOME=os.path.join(self.folder, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                        XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
                        HOME=os.path.join(self.folder, "home"),
                        VY_LOG_DIR=os.path.join(self.folder, "logs"),
                        SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", VY_GFX="null",
                        VY_FILE_SERVERS=peer_env["VY_FILE_SERVERS"],
                        VY_FILE_PORTS=peer_env["VY_FILE_PORTS"])
        RegStore.record_installation(VY, self.env["XDG_CONFIG_HOME"])

    def tearDown(self):
        self.peer.close()
        self.dir.cleanup()

    def test_manifests_are_fetched_and_stored_then_sigterm_ends_the_run(self):
        # The log is read as the client writes it; SIGTERM goes once the manifests are stored and a
        # frame is drawn (either may come first: the download runs beside the start-up).
        client = subprocess.Popen([VY], env=self.env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  text=True, errors="replace")
        lines = []
        stored = drawn = False
        try:
            for line in client.stderr:
                lines.append(line)
                stored = stored or "Manifests downloaded" in line
                drawn = drawn or "First frame" in line
                if stored and drawn:
                    break
        finally:
            if client.poll() is None:
                client.send_signal(signal.SIGTERM)
            lines += client.stderr.readlines()
            code = client.wait(WAIT_LIMIT_SECONDS)
        log = "".join(lines)
        self.assertTrue(stored and drawn, log)
        self.assertEqual(code, 0, log)
        for event in ("First frame", "Manifests downloaded"):
            missing = in_order(log, ["Archive ", " created", "self-update off", "UiStartup()", event,
                                     "Quit requested", "Client quits", "UiShutdown()", "Program shutdown",
                                     " committed and closed"])
            self.assertIsNone(missing, log)
        self.assertNotIn("longer than seven characters", log)
        # Manifest 0 brings the form file before the interface reads it and the composite data
        # before the first event loads it (stored: checked below).
        self.assertIn(content.FORM_FILE_ID, self.files)
        self.assertIn(content.COMPOSITE_DATA_FILE_ID, self.files)
        self.assertNotIn("Failed to load form file", log)
        sets, entries = compositedata.read(self.files[content.COMPOSITE_DATA_FILE_ID])
        self.assertIn("Composite data loaded: %d sets, %d entries" % (len(sets), len(entries)), log)

        archive = ArchiveReader.Archive(os.path.join(self.folder, "data", "Veyrmont", "Vy.dat"))
        ledger = content.Ledger(os.path.join(self.folder, "content", "ids.lock.json"))
        models = textures = read_back = parked_textures = 0
        for base, data in self.files.items():
            if base not in archive.files:
                # Once the pre-game's download mode is set, the writer parks what arrives below its
                # minimum priority as a saved copy (stream 255 of the file id), written into place
                # when the game is entered.
                self.assertIn(255, archive.streams(ledger.assign(base, data)[0]), hex(base))
                models += data[:4] == b"ffwm"
                textures += data[:4] == b"MTTX"
                parked_textures += data[:4] == b"MTTX"
                continue
            streams = archive.streams(base)
            if data[:4] == b"MTTX":
                # A terrain texture arrives converted: the received file, its further levels, the
                # chunk file of type 7 and the trailer.
                textures += 1
                stored = stream_content(self.folder, streams[0])
                if stored is not None:
                    read_back += 1
                    r, type_, chunks = terrain_texture.read_converted(stored)
                    self.assertEqual(type_, 7, hex(base))
                    self.assertEqual(len(chunks[2]), 2, hex(base))
                    self.assertGreater(r, len(data), hex(base))
                    self.assertEqual(stored[:len(data)], data, hex(base))
                self.assertNotIn("Bloating mismatch", log)
                continue
            assert_content(self, streams[0], data, hex(base))
            if data[:4] != b"ffwm":
                continue
            # Packed models arrive expanded: the loadable and collision streams beside stream 0 and
            # the interface images of a type-5 file; a loadable stream stored whole loads in the
            # independent reader (a compressed one is checked by its size only).
            models += 1
            self.assertIn(2, streams, hex(base))
            self.assertIn(11, streams, hex(base))
            if data[4] == 5:
                assert_content(self, streams[1], riff_chunk(data, 4003), hex(base))
                assert_content(self, streams[12], riff_chunk(data, 4010), hex(base))
            if not streams[2].compressed_size:
                path = os.path.join(self.folder, "loadable-%x.mdl" % base)
                with open(path, "wb") as f:
                    f.write(streams[2].data)
                geom, skel = mdlread.Loader().load(path)
                self.assertEqual((geom["error"], skel["error"]), (0, 0), hex(base))
                # Geosets where the packed geometry has them (its section flag 0x08): a skeleton
                # file has none.
                packed = RiffFile.riff_read(data)[1].get(3000, b"")
                has_geosets = len(packed) >= 12 and struct.unpack_from("<I", packed, 8)[0] & 0x08
                self.assertEqual(bool(geom["geosets"]), bool(has_geosets), hex(base))
        # The manifests' two packed models, and those of the need groups the update step brings.
        self.assertGreaterEqual(models, 2)
        self.assertEqual(textures, 2)
        if VYCMP:
            self.assertEqual(read_back, 2 - parked_textures)


if __name__ == "__main__":
    unittest.main()

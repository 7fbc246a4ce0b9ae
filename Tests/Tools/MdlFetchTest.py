#!/usr/bin/python3
"""Packed models end to end: served by the test peer, fetched by vyfetch --archive (which expands
them as the program does), their loadable streams read back by the independent archive and model
readers."""
import os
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
import mdlpack  # noqa: E402
import mdlread  # noqa: E402
import RiffFile  # noqa: E402

WALKER_BASE, IMAGES_BASE = 0x3200, 0x3201


@unittest.skipUnless(fct.VYFETCH and fct.VYCMP, "vyfetch or vycmp not built")
class MdlFetchTest(unittest.TestCase):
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

    def content_of(self, stream):
        """A stream's content; one stored compressed is expanded by vycmp."""
        if not stream.compressed_size:
            return stream.data
        src, dst = os.path.join(self.folder, "stored"), os.path.join(self.folder, "expanded")
        with open(src, "wb") as f:
            f.write(stream.data)
        subprocess.run([fct.VYCMP, "--expand", str(stream.compressed_size), src, dst], check=True)
        with open(dst, "rb") as f:
            return f.read()

    def load(self, data):
        path = os.path.join(self.folder, "loadable.mdl")
        with open(path, "wb") as f:
            f.write(data)
        return mdlread.Loader().load(path)

    def test_fetched_models_hold_their_loadable_streams(self):
        walker, images = mdlpack.walker(), mdlpack.with_images()
        self.publish({WALKER_BASE: walker, IMAGES_BASE: images})
        fetch = subprocess.run([fct.VYFETCH, "--archive", self.archive, "--timeout", "120",
                                "%#x" % WALKER_BASE, "%#x" % IMAGES_BASE], env=self.env,
                               capture_output=True, text=True, timeout=300)
        self.assertEqual(fetch.returncode, 0, fetch.stderr[-2000:])
        self.assertNotIn("Decomp failed", fetch.stderr)
        archive = ArchiveReader.Archive(self.archive)

        # The walker: the packed stream 0 as fetched, the loadable stream 2 and the collision
        # stream 11.
        streams = archive.streams(self.current[WALKER_BASE][0])
        self.assertTrue({0, 2, 11} <= set(streams), sorted(streams))
        self.assertEqual(self.content_of(streams[0]), walker)
        g, s = self.load(self.content_of(streams[2]))
        self.assertEqual((g["error"], s["error"]), (0, 0))
        self.assertEqual(len(g["geosets"]), 1)
        self.assertEqual(g["cloths"], 1)
        self.assertEqual(len(s["bones"]), 2)
        self.assertEqual(len(s["sequences"]), 2)

        # The type-5 model: its two interface images in streams 1 and 12, as packed.
        streams = archive.streams(self.current[IMAGES_BASE][0])
        self.assertTrue({1, 2, 12} <= set(streams), sorted(streams))
        packed = RiffFile.riff_read(images)[1]
        self.assertEqual(self.content_of(streams[1]), packed[mdlpack.UI_IMAGE])
        self.assertEqual(self.content_of(streams[12]), packed[mdlpack.UI_IMAGE2])
        g, s = self.load(self.content_of(streams[2]))
        self.assertEqual((g["error"], s["error"]), (0, 0))
        self.assertEqual(len(g["geosets"]), 1)


if __name__ == "__main__":
    unittest.main()

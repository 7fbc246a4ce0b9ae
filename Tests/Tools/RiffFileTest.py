#!/usr/bin/python3
"""The chunk-file reference reader and writer, and the committed fixtures it made."""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))

import RiffFile  # noqa: E402


class RiffFileTest(unittest.TestCase):
    def test_reader_rules(self):
        data = RiffFile.riff_write(4, [(5, b"a"), (6, b""), (7, b"bb"), (5, b"ccc")])
        self.assertEqual(data[:5], b"ffwm\x04")
        self.assertEqual(RiffFile.riff_read(data), (4, {5: b"ccc", 7: b"bb"}))
        self.assertEqual(list(RiffFile.riff_read(data)[1]), [5, 7])
        self.assertEqual(RiffFile.riff_read(data[:-1]), (4, {5: b"a", 7: b"bb"}))
        self.assertEqual(RiffFile.riff_read(data + struct.pack("<II", 1, 2**32 - 1)),
                         (4, {5: b"ccc", 7: b"bb"}))
        for bad in (b"ffwm", b"ffwx\x01", b"ffwm\x09"):
            with self.assertRaises(ValueError):
                RiffFile.riff_read(bad)

    def test_committed_fixtures_are_current(self):
        folder = os.path.join(ROOT, "Tests", "Data", "Riff")
        names = set()
        for name, data in RiffFile.fixtures():
            type_, chunks = RiffFile.riff_read(data)
            with open(os.path.join(folder, name + ".riff"), "rb") as f:
                self.assertEqual(f.read(), data, name)
            with open(os.path.join(folder, name + ".out"), "rb") as f:
                self.assertEqual(f.read(), RiffFile.riff_write(type_, list(chunks.items())), name)
            names.update((name + ".riff", name + ".out"))
        self.assertEqual(set(os.listdir(folder)), names)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Tools/DdiDecode.py on the recorder's dump of a scripted run (written by GrDdiDumpTest)."""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import DdiDecode  # noqa: E402

DATA = os.path.join(ROOT, "Tests", "Data", "Gr")


class DdiDecodeTest(unittest.TestCase):
    def test_scripted_run(self):
        with open(os.path.join(DATA, "ScriptedRun.dump"), encoding="ascii") as f:
            decoded = DdiDecode.decode(f.read())
        with open(os.path.join(DATA, "ScriptedRun.expected"), encoding="ascii") as f:
            expected = f.read().splitlines()
        self.assertEqual(decoded, expected)

    def test_address_fields_are_eight_bytes(self):
        # A mode query: two words, then four 8-byte addresses.
        record = struct.pack("<IIIIQQQQ", 48, 27, 0, 3, 1, 1, 0, 1)
        self.assertEqual(DdiDecode.decode_record(record),
                         ["QUERY_MODE adapter=0 mode=3 width=1 height=1 colorBits=0 refresh=1"])
        # A perf sample: the address sits at +12, unaligned to 8.
        record = struct.pack("<IIIQ", 20, 30, 6, 1)
        self.assertEqual(DdiDecode.decode_record(record), ["PERF_GRAPH_SAMPLE graph=6 values=1"])

    def test_bad_and_unknown_records(self):
        text = "exec 2 8 9\n 0800000013000000\nbad record past the end\n"
        self.assertEqual(DdiDecode.decode(text), [
            "device 2: 8 bytes, status 9",
            "  UNKNOWN type=19 size=8",
            "  refused: record past the end",
        ])


if __name__ == "__main__":
    unittest.main()

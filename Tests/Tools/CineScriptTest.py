#!/usr/bin/python3
"""Tools/cinescript.py: the committed fixtures are its output, bytes and JSON convert both ways,
and the peer script carries the script in chunks with the messages around it."""
import json
import os
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "Tests", "Data", "Cinematic")
TOOL = os.path.join(ROOT, "Tools", "cinescript.py")
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import cinescript  # noqa: E402


def run(*args):
    return subprocess.run(["/usr/bin/python3", TOOL] + list(args), check=True, capture_output=True).stdout


class Fixtures(unittest.TestCase):
    def test_committed_fixtures_are_the_tools_output(self):
        for name in ("kinds", "kinds-seq"):
            with self.subTest(name):
                path = os.path.join(DATA, name)
                with open(path + ".bin", "rb") as f:
                    data = f.read()
                self.assertEqual(run("encode", path + ".json"), data)
                with open(path + ".records") as f:
                    self.assertEqual(run("records", path + ".bin").decode(), f.read())
                # Every defined kind is in the fixture.
                kinds = {s["kind"] for s in cinescript.decode(data)["statements"]}
                self.assertEqual(kinds, set(cinescript.DEFS))
        with open(os.path.join(DATA, "angles.fnv")) as f:
            self.assertEqual(run("angles").decode(), f.read())

    def test_bytes_and_json_round_trip(self):
        with open(os.path.join(DATA, "kinds-seq.bin"), "rb") as f:
            data = f.read()
        self.assertEqual(cinescript.encode(cinescript.decode(data)), data)


class Format(unittest.TestCase):
    def test_delay_example(self):
        st = {"kind": "Delay", "scene": 2, "time_ms": 1000, "args": [500]}
        self.assertEqual(cinescript.encode({"flag": 0, "statements": [st]}),
                         bytes([0, 0x0A, 0x02, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01]))
        st["sequence"] = 7
        self.assertEqual(cinescript.encode({"flag": 1, "statements": [st]}),
                         bytes([1, 0x0A, 0x07, 0x02, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01]))

    def test_angles(self):
        pi = cinescript.PI32
        self.assertEqual(cinescript.angle(-180), -pi)
        self.assertEqual(cinescript.angle(180), pi)
        self.assertAlmostEqual(cinescript.angle(190), -2.96705961, places=6)

    def test_cut_and_undefined_statements_end_decoding(self):
        for tail in (b"\x0a", b"\x02", bytes([95]), b"\x22\x00\x00\x00\x00\x00A\x00"):
            lines = cinescript.records(b"\x00\x01\x00\x00\x00\x00\x00\x05\x00\x00\x00" + tail)
            self.assertEqual(lines[1], "error")
            self.assertEqual(lines[-1], "pool ")
        self.assertEqual(cinescript.records(b""), ["error", "pool "])


class Peer(unittest.TestCase):
    def test_peer_script(self):
        sts = [{"kind": "Delay", "scene": 1, "time_ms": 0, "args": [i]} for i in range(300)]
        script = {"flag": 0, "statements": sts, "tokens": [{"token": 1, "agent": 5, "name": "Ab"}],
                  "scenes": [1], "end_after": 2.0, "start_ms": 100}
        lines = [json.loads(line) for line in cinescript.peer(script).splitlines()]
        data = cinescript.encode(script)
        chunks = [line for line in lines if line["id"] == 0x103]
        self.assertEqual([len(c["fields"][0]) for c in chunks], [1024, 1024, 353, 0])
        self.assertEqual(bytes(sum((c["fields"][0] for c in chunks), [])), data)
        ids = [line["id"] for line in lines if "on" not in line]
        self.assertEqual(ids, [0x103] * 4 + [0x101, 0x102, 0xff, 0x104])
        times = [line["at_ms"] for line in lines if "on" not in line]
        self.assertEqual(times, sorted(times))
        self.assertEqual(times[0], 100)
        self.assertEqual(times[-1] - times[-2], 2001)
        self.assertEqual(lines[4]["fields"], [1, 5, "Ab"])
        self.assertEqual(lines[-1], {"on": 0x62, "id": 0xfd, "fields": []})


if __name__ == "__main__":
    unittest.main()

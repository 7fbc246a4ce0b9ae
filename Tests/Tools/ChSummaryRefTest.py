#!/usr/bin/python3
"""The client's character summary and list rules against independent Python models: summaries of
versions 3 to 6 decoded by both readers (Tools/TestServer/vytestsrv/summaries.py), the client's
encoding read back by Python, the short forms and the records it must refuse; sort order 2 against
`sorted` with the order's key on random lists; the stored slot order against a model of its rules.
The driver (VY_CH_SUMMARY_DRIVER_PATH) runs the client's code."""
import os
import random
import struct
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "TestServer"))
from vytestsrv import summaries  # noqa: E402

MEMBERS = ['appearance', 'chapter', 'guild', 'level', 'map', 'server_value', 'pvp', 'secondary', 'flag']


class Driver:
    def __init__(self):
        path = os.environ.get("VY_CH_SUMMARY_DRIVER_PATH")
        if not path:
            raise unittest.SkipTest("VY_CH_SUMMARY_DRIVER_PATH not set")
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().split()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()

    def decode(self, record):
        """(result, outdated, members) as the client decoded the record into a fresh summary."""
        w = [int(x) for x in self.ask("decode " + (record.hex() or "-"))]
        parts = [tuple(w[15 + 3 * i:18 + 3 * i]) for i in range(w[14])]
        members = {'appearance': w[2], 'chapter': w[3], 'guild': tuple(w[4:8]), 'level': w[8], 'map': w[9],
                   'server_value': w[10], 'pvp': w[11], 'secondary': w[12], 'flag': w[13], 'parts': parts}
        return bool(w[0]), bool(w[1]), members

    def encode(self, m):
        words = [m['appearance'], m['chapter'], *m['guild'], m['level'], m['map'], m['server_value'], m['pvp'],
                 m['secondary'], m['flag'], len(m['parts'])] + [x for p in m['parts'] for x in p]
        return bytes.fromhex(self.ask("encode " + " ".join(map(str, words)))[0])


def random_record(rng):
    version = rng.randint(3, 6)
    profession = rng.randrange(16)
    look = summaries.appearance(profession) | rng.getrandbits(20) | rng.getrandbits(8) << 24
    guild = bytes(16) if rng.random() < 0.5 else rng.randbytes(16)
    parts = [(rng.getrandbits(16), rng.getrandbits(16), rng.getrandbits(8))
             for _ in range(rng.randint(1 if version == 3 else 0, 5))]
    map_id = rng.getrandbits(16)
    chapter, level, pvp, secondary = rng.randrange(16), rng.randrange(32), rng.random() < 0.3, rng.randrange(11)
    if version == 6:
        return version6(map_id, look, chapter, level, pvp, secondary, parts, guild, rng.random() < 0.5)
    if version == 3:
        return summaries.version3(map_id, look, parts, guild)
    return summaries.version45(version, map_id, look, chapter, level, pvp, secondary, parts, guild)


def version6(*args):
    return summaries.version6(*args)


class SummaryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = Driver()

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()

    def test_random_records_of_every_version_decode_alike(self):
        rng = random.Random(147)
        for n in range(200):
            record = random_record(rng)
            want_ok, want_outdated, want = summaries.decode(record)
            ok, outdated, got = self.driver.decode(record)
            self.assertEqual((ok, outdated), (want_ok, want_outdated), record.hex())
            self.assertEqual(got, want, record.hex())
            # The client's encoding of what it read is a current record Python reads the same.
            again = self.driver.encode(got)
            self.assertEqual(struct.unpack_from('<H', again)[0], 6)
            self.assertEqual(len(again), 37 + 5 * len(got['parts']))
            self.assertEqual(summaries.decode(again), (True, False, got), again.hex())

    def test_short_forms_and_refused_records(self):
        good = summaries.version6(148, summaries.appearance(2), 1, 20, False, 2, [(1, 2, 3)] * 5)
        count_at = 32
        seven = struct.pack('<H', 7) + good[2:]
        six_parts = good[:count_at] + bytes([6]) + good[count_at + 1:] + bytes(5)
        cases = [
            ("8-byte form", struct.pack('<II', 0x00312345, 0xDEADBEEF)),
            ("1-byte empty form", b'\0'),
            ("1 byte not zero", b'\1'),
            ("version 7", seven),
            ("six parts", six_parts),
            ("a part cut short", good[:-1]),
            ("version 3 of no part", summaries.version3(5, summaries.appearance(7), [])),
            ("version 3 cut short of its part", summaries.version3(5, 0, [(1, 2, 0)])[:-1]),
            ("nothing", b''),
        ]
        for name, record in cases:
            with self.subTest(name):
                want = summaries.decode(record)
                self.assertEqual(self.driver.decode(record), want)
        self.assertFalse(summaries.decode(seven)[0])
        self.assertEqual(summaries.decode(six_parts)[2], summaries.DEFAULTS)


def name_units(name):
    return list(name.encode('utf-16-le'))


class ListTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = Driver()

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()

    def test_order_2_matches_sorted_on_its_key(self):
        rng = random.Random(1472)
        alphabet = ['a', 'b', 'B', 'z', '\u00e9', '\u4e00', '\uff21']
        for n in range(1000):
            items = []
            for _ in range(rng.randint(0, 24)):
                r = rng.random()
                name = '' if r < 0.15 else ''.join(rng.choice(alphabet) for _ in range(rng.randint(1, 4)))
                if rng.random() < 0.15:
                    summary = rng.choice([rng.randbytes(rng.randint(0, 40)),
                                          summaries.version3(1, 0, [(1, 2, 0)]),
                                          struct.pack('<H', 7) + bytes(40)])
                else:
                    summary = summaries.version6(1, 0, 1, 1, rng.random() < 0.4, 0, [])
                size = len(summary) if rng.random() < 0.95 else 65
                items.append((name, summary, size))
            line = "sort 2 " + " ".join(
                "0,%d,%s,%s" % (size, name.encode('utf-16-le').hex() or '-', summary.hex() or '-')
                for name, summary, size in items)

            def key(i):
                name, summary, size = items[i]
                if not name:
                    return (1,)
                ok, outdated, m = summaries.decode(summary) if size <= 64 else (False, False, None)
                if not ok or outdated:
                    return (0, 1, name.encode('utf-16-be'))
                return (0, 0, 0 if m['pvp'] else 1, name.encode('utf-16-be'))
            want = sorted(range(len(items)), key=key)
            got = [int(x) for x in self.driver.ask(line)]
            self.assertEqual(got, want, line)

    def test_order_0_sorts_by_slot_and_order_1_keeps_the_list(self):
        got = self.driver.ask("sort 0 " + " ".join("%d,0,-,-" % i for i in [3, 0, 4294967295, 1, 0]))
        self.assertEqual(got, ['1', '4', '3', '0', '2'])
        got = self.driver.ask("sort 1 " + " ".join("%d,0,-,-" % i for i in [3, 0, 1]))
        self.assertEqual(got, ['0', '1', '2'])

    @staticmethod
    def apply_model(count, order):
        """Slots from the stored bytes (ending at the first zero), then the lowest free slots."""
        index = [None] * count
        taken = set()
        consistent = True
        for i, byte in enumerate(order[:count]):
            slot = byte - 1
            if slot < count and slot not in taken:
                index[i] = slot
                taken.add(slot)
            else:
                consistent = False
        free = iter(s for s in range(count) if s not in taken)
        return consistent, [s if s is not None else next(free) for s in index]

    def test_slot_order_matches_its_model(self):
        rng = random.Random(14721)
        for n in range(1000):
            count = rng.randint(1, 40)
            named = rng.randint(0, count)
            length = rng.randint(0, count + 3)
            pool = list(range(1, count + 4))
            order = bytes(rng.choice(pool) if rng.random() < 0.9 else rng.choice([0, 255]) for _ in range(length))
            units = order + bytes(len(order) % 2) + bytes(2) if rng.random() < 0.8 else order + bytes(len(order) % 2)
            stored = units[:units.index(0)] if 0 in units else units
            words = self.driver.ask("slots %d %d %s" % (count, named, units.hex() or '-'))
            consistent, index = self.apply_model(count, stored)
            self.assertEqual(words[0], '1' if consistent else '0', units.hex())
            self.assertEqual([int(w) for w in words[1:count + 1]], index, units.hex())
            # What is built holds the named items' slots, and applying it gives them back.
            built = bytes.fromhex(words[count + 2]) if words[count + 2] != '-' else b''
            self.assertEqual(built[:named], bytes(s + 1 for s in index[:named]))
            self.assertEqual(built[named:], bytes(len(built) - named))
            again = self.driver.ask("slots %d %d %s" % (count, named, built.hex()))
            self.assertEqual(again[0], '1')
            self.assertEqual([int(w) for w in again[1:named + 1]], index[:named])


if __name__ == "__main__":
    unittest.main()

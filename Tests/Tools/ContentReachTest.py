#!/usr/bin/python3
"""The loopback realm's content holds what the main road reads: each archive file a screen read in
the scripted runs (Tests/Data/E2e/ScreenReads.json, recorded with `Tools/e2e.py reads` from the
runs' client logs) is in the catalogue and among what the update step fetches at start, manifest
0's records and everything they need, as the dependency list's bytes say; the spawn maps and their
textures come with the world on entry. A need group's files hang under its anchor, and the list
keeps its rules (a base id once, every dependency a record, no cycle).

The record is made again with `Tools/e2e.py reads LOG...` from the client output of
`Tools/run_local.py --smoke` run with VY_FILE_TRACE=1 (login, selection, load screen, world) and the
vy.log of e2e runs that open the options window and reach the character creation; the runs'
own checks (content_checks) see any read the record lacks."""
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
import content  # noqa: E402
import e2e  # noqa: E402

READS = os.path.join(ROOT, 'Tests', 'Data', 'E2e', 'ScreenReads.json')


class ContentReachTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.files = content.demo_catalog(cls.dir.name, e2e.MISSIONS, with_spawn_maps=True)
        with open(os.path.join(cls.dir.name, 'catalog.json')) as f:
            cls.served = {entry['base'] for entry in json.load(f)['files'].values()}

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_every_file_a_screen_read_is_served_and_fetched_at_start(self):
        with open(READS) as f:
            reads = json.load(f)
        self.assertIn('login', reads)
        self.assertIn('game', reads)
        start = e2e.fetched_at_start(self.dir.name)
        world = set(content.spawn_maps()) | set(content.spawn_map_textures())
        self.maxDiff = None
        unserved, late = {}, {}
        for screen, ids in reads.items():
            for file_id in map(lambda t: int(t, 16), ids):
                if file_id not in self.served:
                    unserved.setdefault(screen, []).append('%#x' % file_id)
                elif file_id not in start and file_id not in world:
                    late.setdefault(screen, []).append('%#x' % file_id)
        self.assertEqual(unserved, {}, 'read by these screens, not in the catalogue')
        self.assertEqual(late, {}, 'served, but not fetched at start')
        # demo_catalog answers what the client holds after the update step: that, and manifest 1's few.
        with open(e2e.MISSIONS) as f:
            later = set(json.load(f)['manifests'][1])
        self.assertLessEqual(start, set(self.files))
        self.assertEqual(set(self.files) - start - later, set())

    def test_a_need_groups_files_hang_under_its_anchor(self):
        with tempfile.TemporaryDirectory() as folder:
            ledger = content.Ledger(os.path.join(folder, 'ids.lock.json'))
            anchor = content.NEED_ANCHORS['fonts']
            served = {anchor: b'form', 0x5000: b'other'}
            needs = {'fonts': {0x7001: b'range', 0x7002: b'range 2'}, 'figures': {}}
            with self.assertRaises(ValueError):   # the figures' anchor is not served
                content.need_records(ledger, dict(served), needs)
            del needs['figures']
            records = content.need_records(ledger, served, needs)
            self.assertEqual(content.reachable(records, [anchor]), {anchor, 0x7001, 0x7002})
            self.assertEqual(content.reachable(records, [0x5000]), {0x5000})
            # No file id is a served base id: the archive keeps both under one id.
            self.assertFalse({r[0] for r in records} & set(served))
            content.dependency_list(records)
            for bad in ({'fonts': {anchor: b'form'}},                         # an anchor in a group
                        {'fonts': {0x7001: b'a'}, 'hud': {0x7001: b'a'}},     # one file in two groups
                        {'fonts': {0x5000: b'changed'}}):                     # served with other data
                with self.assertRaises(ValueError, msg=bad):
                    content.need_records(ledger, dict(served), bad)

    def test_the_list_refuses_what_the_client_refuses(self):
        cases = {
            'cycle': [(0x10001, 1, [2]), (0x10002, 2, [3]), (0x10003, 3, [1])],
            'self': [(0x10001, 1, [1])],
            'no record': [(0x10001, 1, [9])],
            'twice': [(0x10001, 1, []), (0x10002, 1, [])],
            'zero': [(0x10001, 1, [0])],
        }
        for name, records in cases.items():
            with self.assertRaises(ValueError, msg=name):
                content.dependency_list(records)
        # A diamond is no cycle.
        content.dependency_list([(0x10001, 1, [2, 3]), (0x10002, 2, [4]), (0x10003, 3, [4]), (0x10004, 4, [])])


if __name__ == '__main__':
    unittest.main()

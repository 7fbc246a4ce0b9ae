#!/usr/bin/python3
"""The realm's player figures (Tools/content/figures.py): for every profession a character can
have (0 for the spawned players, the summaries' and the creation's 1 to 10), both sexes and every
asset race, the composite data names a skeleton, a face, hair and the four body parts whose files
are served and share the skeleton's signatures, and the colour tables hold its skin and hair
colours. Then the program's own reading: the files fetched and expanded by the file client
(vyfetch) make, in the scene runner (vyscene --player), a loaded figure of six parts for each, with
nothing substituted or missing."""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
import RiffFile  # noqa: E402
import compositedata  # noqa: E402
import content  # noqa: E402
import figures  # noqa: E402
import mdlpack  # noqa: E402

VYFETCH = os.environ.get('VY_FETCH_PATH', '')
VYCMP = os.environ.get('VY_CMP_PATH', '')
SCENE = os.environ.get('VY_SCENE_PATH', '')
COLORS = os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Colors.json')
RACES = 3
# Part types: skeleton, faces (female, male), hair (female, male), bare body.
SKELETON, FACE, HAIR, BODY = 1, (10, 11), (12, 13), (3, 4, 5, 6)
# Appearance fields: (shift, bits).
SLOTS = {'sex': (0, 1), 'profession': (20, 4), 'race': (30, 2)}


def appearance(**fields):
    word = 0
    for name, value in fields.items():
        shift, bits = SLOTS[name]
        word |= (value & ((1 << bits) - 1)) << shift
    return word


class Content(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = figures.files()
        cls.sets, cls.entries = compositedata.read(cls.files[compositedata.FILE_ID])

    def signature(self, file_id, chunk):
        data = self.files.get(file_id)
        self.assertIsNotNone(data, '%#x is not served' % file_id)
        body = RiffFile.riff_read(data)[1].get(chunk)
        self.assertIsNotNone(body, '%#x has no chunk %d' % (file_id, chunk))
        return struct.unpack_from('<2I', body, 12)

    def test_every_profession_sex_and_race_has_a_figure_of_one_signature(self):
        self.assertEqual(len(self.sets), compositedata.FIXTURE_SETS)
        for race in range(RACES):
            for profession in range(compositedata.PROFESSIONS):
                lists = self.sets[race][profession]
                for sex in (0, 1):
                    with self.subTest(race=race, profession=profession, sex=sex):
                        offset = 5 * sex
                        types = [SKELETON, FACE[1 - sex], HAIR[1 - sex]] + list(BODY)
                        for part_type in types:
                            self.assertTrue(lists[part_type], 'type %d has no list' % part_type)
                            for cid in lists[part_type]:
                                word, slots = self.entries[cid]
                                self.assertEqual((word >> 18) & 0xF, profession)
                                self.assertEqual(word >> 22, part_type)
                                self.assertTrue(slots[offset], 'entry %d has no geometry' % cid)
                                for f in slots[offset:offset + 5]:
                                    self.assertTrue(f == 0 or f in self.files, '%#x is not served' % f)
                        skeleton = self.signature(self.entries[lists[SKELETON][0]][1][offset], mdlpack.SKELETON)
                        self.assertNotEqual(skeleton, (0, 0))
                        for part_type in types[1:]:
                            for cid in lists[part_type]:
                                self.assertEqual(self.signature(self.entries[cid][1][offset], mdlpack.GEOMETRY),
                                                 skeleton, 'type %d entry %d' % (part_type, cid))

    def test_the_starter_items_keep_their_ids(self):
        # The constant tables' starter items name these composite ids.
        for profession, ids in compositedata.starter_items().items():
            for kind, cid in zip(compositedata.STARTER_ITEM_TYPES, ids):
                word, slots = self.entries[cid]
                self.assertEqual(((word >> 18) & 0xF, word >> 22), (profession, kind))
                self.assertTrue(slots[0] in self.files and slots[5] in self.files)

    def test_the_skeleton_holds_every_sequence_the_pre_game_doll_plays(self):
        # The ids as the client's doll names them (its default repertoire and its idle).
        with open(os.path.join(ROOT, 'Client', 'Ui', 'UiChModel.cpp')) as f:
            source = f.read()
        table = re.search(r'kDefaultRepertoire\[[^]]*\] = \{([^}]*)\}', source).group(1)
        wanted = {int(x, 16) for x in re.findall(r'0x[0-9A-Fa-f]+', table)}
        self.assertEqual(len(wanted), 5)
        _, sequences = figures.skeleton_sequences()
        ids = [q[0] for q in sequences]
        self.assertEqual(ids, sorted(ids))   # the client finds an id's range by binary search
        self.assertLessEqual(wanted, set(ids))
        for sid, start, end, *_ in sequences:
            self.assertLess(start, end, hex(sid))

    def test_the_colour_tables_hold_skin_and_hair_for_every_profession(self):
        with open(COLORS) as f:
            colors = json.load(f)
        for name in ('skin', 'hair'):
            for race in range(RACES):
                for profession in range(compositedata.PROFESSIONS):
                    first, count = colors[name]['info'][race][profession]
                    self.assertGreater(count, 0, (name, race, profession))
                    self.assertLessEqual(first + count, len(colors[name]['entries'][0]))

    def test_the_output_is_deterministic(self):
        digest = ('import hashlib, sys; sys.path.insert(0, %r); import figures; '
                  'print(hashlib.sha256(repr(sorted(figures.files().items())).encode()).hexdigest())'
                  % os.path.join(ROOT, 'Tools', 'content'))
        runs = {subprocess.run(['/usr/bin/python3', '-c', digest], capture_output=True, text=True,
                               check=True).stdout for _ in range(2)}
        self.assertEqual(len(runs), 1)


@unittest.skipUnless(all(p and os.path.exists(p) for p in (VYFETCH, VYCMP, SCENE)),
                     'vyfetch, vycmp or vyscene not built')
class ProgramReading(unittest.TestCase):
    def test_fetched_figures_load_for_every_profession_and_sex(self):
        import FileServerTest as fst
        with tempfile.TemporaryDirectory() as folder:
            served = figures.files()
            ledger = content.Ledger(os.path.join(folder, 'ids.lock.json'))
            records = [(ledger.assign(base, data)[0], base, []) for base, data in sorted(served.items())]
            listing = content.dependency_list(records)
            list_id = ledger.assign(0x1001, listing)[0]
            cat = content.Catalog(os.path.join(folder, 'content'), list_id, 0x1006)
            for file_id, base, _ in records:
                cat.add_built(file_id, base, served[base])
            cat.add_built(list_id, 0x1001, listing)
            cat.save(VYCMP)
            peer, env = fst.start_peer(folder, ['127.0.0.1'])
            archive = os.path.join(folder, 'archive.dat')
            try:
                fetch = subprocess.run([VYFETCH, '--archive', archive, '--timeout', '120'] +
                                       ['%#x' % b for b in sorted(served)], env=env, capture_output=True,
                                       text=True, timeout=300)
            finally:
                peer.close()
            self.assertEqual(fetch.returncode, 0, fetch.stderr[-3000:])
            env = dict(os.environ, VY_GFX='null', SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
            for profession in range(compositedata.PROFESSIONS):
                for sex in (0, 1):
                    with self.subTest(profession=profession, sex=sex):
                        word = appearance(profession=profession, sex=sex)
                        run = subprocess.run([SCENE, '--archive', archive, '--player', '%x' % word, '--frames', '3'],
                                             capture_output=True, text=True, env=env, timeout=120)
                        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
                        self.assertEqual(run.stdout, 'player parts=6 empty=0 loaded=1\n', run.stderr[-3000:])
                        for bad in ('Substituting', 'Missing', 'left out', 'cannot be combined', 'Decomp'):
                            self.assertNotIn(bad, run.stderr)


if __name__ == '__main__':
    unittest.main()

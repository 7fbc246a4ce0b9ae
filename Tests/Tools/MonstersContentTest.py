#!/usr/bin/python3
"""The spawn scenario's monsters and the agent view's files (Tools/content/monsters.py) as the
client reads them: the packed models fetched from the test peer and expanded by vyfetch, their
loadable streams read back by the independent model reader; the class records making character
views in vyscene with every model, bar and ring texture found; the textures decoded (PIL) with
the shapes the views draw; the model effect table read by its offsets; the sounds decoded by
mpg123, short and quiet."""
import json
import os
import shutil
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
import ArchiveFixtures  # noqa: E402
import ArchiveReader  # noqa: E402
import avfixtures  # noqa: E402
import compositedata  # noqa: E402
import content  # noqa: E402
import FileClientTest as fct  # noqa: E402
import mdlread  # noqa: E402
import monsters  # noqa: E402
from PIL import Image  # noqa: E402

SCENE = os.environ.get('VY_SCENE_PATH', os.path.join(ROOT, 'build', 'debug', 'Tools', 'vyscene'))
INF, TEN = '0x7f800000', '0x41200000'
STAND = 2


def image(data):
    import io
    return Image.open(io.BytesIO(data)).convert('RGBA')


class Fetched(unittest.TestCase):
    publish = fct.FileClientTest.publish

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = self.dir.name
        self.ledger = content.Ledger(os.path.join(self.folder, 'ids.lock.json'))
        self.current = {}
        self.peer = None

    def tearDown(self):
        if self.peer:
            self.peer.close()
        self.dir.cleanup()

    def expanded(self, stream):
        if not stream.compressed_size:
            return stream.data
        src, dst = os.path.join(self.folder, 'stored'), os.path.join(self.folder, 'expanded')
        with open(src, 'wb') as f:
            f.write(stream.data)
        subprocess.run([fct.VYCMP, '--expand', str(stream.compressed_size), src, dst], check=True)
        with open(dst, 'rb') as f:
            return f.read()

    @unittest.skipUnless(fct.VYFETCH and fct.VYCMP, 'vyfetch or vycmp not built')
    def test_models_arrive_packed_and_load_as_characters(self):
        files = monsters.model_files()
        self.publish(files)
        archive = os.path.join(self.folder, 'archive.dat')
        fetch = subprocess.run([fct.VYFETCH, '--archive', archive, '--timeout', '120'] +
                               ['%#x' % b for b in sorted(files)], env=self.env, capture_output=True, text=True,
                               timeout=300)
        self.assertEqual(fetch.returncode, 0, fetch.stderr[-2000:])
        read = ArchiveReader.Archive(archive)
        families = sorted(avfixtures.sequence_id(avfixtures.FAMILY[f]) for f in monsters.FAMILIES)
        for name, model in monsters.MODEL_IDS.items():
            streams = read.streams(self.current[model][0])
            self.assertTrue({0, 2} <= set(streams), (name, sorted(streams)))
            path = os.path.join(self.folder, name + '.mdl')
            with open(path, 'wb') as f:
                f.write(self.expanded(streams[2]))
            g, s = mdlread.Loader().load(path)
            self.assertEqual((g['error'], s['error']), (0, 0), name)
            # Every bone but the root carries a piece, each in a geoset of its own.
            self.assertEqual(len(s['bones']), 8, name)
            self.assertEqual(len(g['geosets']), 7, name)
            self.assertEqual(g['textureNames'], 1, name)
            self.assertEqual([q[1] for q in s['sequences']], families, name)
            self.assertEqual(s['actionPoints'], 5, name)
            texture = read.streams(self.current[monsters.TEXTURE_IDS[name]][0])
            self.assertEqual(image(self.expanded(texture[0])).size, (64, 64), name)


@unittest.skipUnless(os.path.exists(SCENE), 'vyscene not built')
class Views(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_the_class_records_make_character_views_with_their_models(self):
        # An archive of the files alone (packed models on stream 0, expanded when first opened) and
        # the spawn scenario's class records and monsters in front of the eye.
        a = ArchiveFixtures.Archive()
        a.add_file([compositedata.FILE_ID], [ArchiveFixtures.verbatim(0, compositedata.fixture())], [16])
        for index, (file_id, data) in enumerate(sorted(monsters.files().items()), 17):
            a.add_file([file_id], [ArchiveFixtures.verbatim(0, data)], [index])
        offset, size, _ = a.commit(generation=1)
        a.header(offset, size)
        with open(self.path('archive.dat'), 'wb') as f:
            f.write(bytes(a.image))
        lines = [{'id': 0x1f, 'fields': [1000], 'at_ms': 0}]
        lines += [{'id': 0x55, 'fields': record, 'at_ms': 0} for _, record in sorted(monsters.CLASSES.items())]
        agents = {20 + n: 0x20000000 + index for n, index in enumerate(sorted(monsters.CLASSES))}
        for agent, klass in agents.items():
            lines.append({'id': 0x20, 'fields': [agent, klass, 1, 1, 100 * (agent - 20), 0, 0, 1, 0, 1, 20, 1, TEN, 0,
                                                 TEN, 0, 0, 0, 0, 0, 0, INF, INF, 0, 0, INF, INF, 0], 'at_ms': 0})
        with open(self.path('scene.jsonl'), 'w') as f:
            f.write(''.join(json.dumps(line) + '\n' for line in lines))
        env = dict(os.environ, VY_GFX='null', SDL_VIDEODRIVER='dummy')
        run = subprocess.run([SCENE, '--archive', self.path('archive.dat'), '--map', 'null', '--scene',
                              self.path('scene.jsonl'), '--frames', '2', '--dump', self.path('dump.jsonl'),
                              '--eye', '100,-600,-300', '--target', '100,0,-60'],
                             capture_output=True, text=True, timeout=240, env=env)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        for line in ('has no model', 'Model:', 'missing', 'drawn solid', 'not found', 'hue shift'):
            self.assertNotIn(line, run.stderr)
        with open(self.path('dump.jsonl')) as f:
            views = [{v['agent']: (v['class'], v['anim']) for v in json.loads(line)['views']} for line in f]
        self.assertEqual(views[-1], {agent: (klass, STAND) for agent, klass in agents.items()})
        # Each class's model was opened: expanded into its loadable and collision streams.
        read = ArchiveReader.Archive(self.path('archive.dat'))
        for model in monsters.MODEL_IDS.values():
            self.assertIn(model, read.files)
            self.assertEqual(sorted(read.streams(model)), [0, 2, 11], hex(model))


class Art(unittest.TestCase):
    def test_bar_pointer_and_rings_show_the_shapes_the_views_draw(self):
        files = monsters.agent_view_files()
        bar = image(files[monsters.BAR_TEXTURE])
        self.assertEqual(bar.size, (256, 128))
        # The rows the bar reads (texels 2 to 254 across, 2 to 30 down each 32-texel row): frames
        # clear inside, opaque at their edges; the filled part white, the empty part dark.
        for row in (0, 1):
            self.assertEqual(bar.getpixel((128, 32 * row + 16))[3], 0)
            self.assertEqual(bar.getpixel((128, 32 * row + 2))[3], 255)
            self.assertEqual(bar.getpixel((2, 32 * row + 16))[3], 255)
        self.assertEqual(bar.getpixel((128, 70)), (255, 255, 255, 255))
        empty = bar.getpixel((128, 112))
        self.assertLess(max(empty[:3]), 0x60)
        self.assertGreater(empty[3], 0)
        # The pointer: the arrow's tip at the bottom, wide at the top, in both halves.
        pointer = image(files[monsters.POINTER_TEXTURE])
        self.assertEqual(pointer.size, (64, 32))
        right = [x for x in range(32, 64) if pointer.getpixel((x, 4))[3]]
        tip = [x for x in range(32, 64) if pointer.getpixel((x, 27))[3]]
        self.assertGreater(len(right), 4 * len(tip))
        self.assertTrue(tip)
        self.assertTrue(any(pointer.getpixel((x, 4))[3] for x in range(32)), 'the outline half')
        # The rings: clear in the middle and at the corners, opaque on the circle near the edge;
        # the dashed one alternates along it, the plain one never breaks.
        for file_id, dashes in ((monsters.RING_TEXTURE, 0), (monsters.RING_DASHED_TEXTURE, monsters.RING_DASHES)):
            ring = image(files[file_id])
            self.assertEqual(ring.size, (128, 128))
            self.assertEqual(ring.getpixel((64, 64))[3], 0)
            self.assertEqual(ring.getpixel((0, 0))[3], 0)
            import math
            along = [ring.getpixel((int(64 + 56 * math.cos(a / 720 * 2 * math.pi)),
                                    int(64 + 56 * math.sin(a / 720 * 2 * math.pi))))[3] > 128 for a in range(720)]
            runs = sum(1 for i in range(720) if along[i] and not along[i - 1])
            self.assertEqual(runs, dashes, file_id)
            if not dashes:
                self.assertTrue(all(along))

    def test_creature_textures_hold_their_colours(self):
        for name, spec in monsters.CREATURES.items():
            texture = image(monsters.model_files()[monsters.TEXTURE_IDS[name]])
            for cell, colour in enumerate(spec['colours']):
                u, v = monsters.cell_uv(cell)
                r, g, b, a = texture.getpixel((int(u * 64), int(v * 64)))
                self.assertEqual((a << 24) | (r << 16) | (g << 8) | b, colour, (name, cell))

    def test_the_effect_table_holds_every_combination_of_the_views_effects(self):
        data = monsters.agent_view_files()[monsters.EFFECTS_FILE]
        u32 = lambda at: struct.unpack_from('<I', data, at)[0]  # noqa: E731
        target = lambda field: field + struct.unpack_from('<i', data, field)[0]  # noqa: E731
        self.assertEqual((data[:4], u32(4), u32(12) & 1), (b'MMET', 1, 1))
        count, colours = u32(16), u32(60)
        keys = [u32(target(20) + 4 * i) for i in range(count)]
        self.assertEqual(keys, sorted(keys))
        ids = sorted(monsters.EFFECT_COLOURS)
        self.assertEqual(count, 2 ** len(ids) - 1)
        self.assertEqual([u32(target(64) + 4 * i) for i in range(colours)], [monsters.EFFECT_COLOURS[i] for i in ids])
        for i, key in enumerate(keys):
            record = target(target(28) + 4 * i)
            active = [b for b in key.to_bytes(4, 'little') if b]
            self.assertEqual(active, sorted(active, reverse=True), hex(key))
            self.assertEqual(u32(record + 4), len(active))
            ops, types, indices = (target(record + off) for off in (8, 12, 16))
            for layer, effect in enumerate(active):
                self.assertEqual((u32(ops + 4 * layer), u32(types + 4 * layer), u32(indices + 4 * layer)),
                                 (monsters.ADDITIVE_OP, monsters.COLOUR_LAYER, ids.index(effect)))
        self.assertIn(5, keys, 'the highlight alone')
        self.assertIn(monsters.effect_key([5, 8]), keys, 'a highlighted character taking a hit')

    @unittest.skipUnless(shutil.which('mpg123'), 'mpg123 not installed')
    def test_sounds_decode_short_and_quiet(self):
        for file_id, (seconds, _, _, level) in monsters.SOUNDS.items():
            with tempfile.NamedTemporaryFile(suffix='.mp3') as f:
                f.write(monsters.sound_files()[file_id])
                f.flush()
                pcm = subprocess.run(['mpg123', '-q', '-e', 's16', '-s', f.name], capture_output=True,
                                     check=True).stdout
            samples = struct.unpack('<%dh' % (len(pcm) // 2), pcm)
            self.assertGreater(len(samples), monsters.SOUND_RATE * seconds * 0.9, file_id)
            self.assertLess(len(samples), monsters.SOUND_RATE * (seconds + 0.2), file_id)
            peak = max(abs(s) for s in samples) / 32768
            self.assertGreater(peak, level / 4, file_id)
            self.assertLess(peak, level * 1.5, file_id)
        self.assertEqual(monsters.sound_files(), monsters.sound_files(), 'the same bytes every time')


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/python3
"""The realm's font range files (Tools/content/fonts.py): every file the font table names is
made, holds one glyph record per character of its range that fits the cell of every font naming
it, matches the reference renderer (Tools/GlyphGen.py) where nothing is cut, and is read by the
engine (the frame text driver vytextdrv) as the reference layout of Tools/Glyphs.py says; a
damaged copy is refused like a missing file."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
import Glyphs  # noqa: E402
import fonts  # noqa: E402

DRIVER = os.environ.get('VY_TEXT_DRIVER_PATH')
TEXT_JSON = os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Text.json')
LOGIN_TEXTS = ['E-mail Address', 'Password', 'Log In']


def slot_files(table, slot_first):
    return sorted(i for i, (first, _, _) in table.items() if first == slot_first)


class FontContentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = fonts.table(TEXT_JSON)
        cls.files = fonts.files(TEXT_JSON)

    def test_every_named_file_holds_a_record_per_character_within_its_cells(self):
        import json
        with open(TEXT_JSON) as f:
            data = json.load(f)
        cells = {}
        for font in data['fonts']:
            for x in font['files']:
                cells.setdefault(x, []).append(font['cell'])
        self.assertEqual(set(self.files), set(cells))
        face = fonts.freetype.Face(fonts.DEJAVU)
        for file_id, (first, term, cell) in sorted(self.table.items()):
            blob = self.files[file_id]
            if first >= 0x3000:
                # Ranges DejaVu lacks: the one placeholder block for each character.
                box = Glyphs.decode(blob)
                self.assertEqual(blob, blob[:box.size] * (term - first), file_id)
                glyphs = [box]
            else:
                glyphs = Glyphs.decode_range(blob)
                self.assertEqual(len(glyphs), term - first, file_id)
            w, h = min(c[0] for c in cells[file_id]), min(c[1] for c in cells[file_id])
            self.assertLessEqual(max(g.top + g.height for g in glyphs), h, file_id)
            self.assertLessEqual(max(g.width for g in glyphs), w, file_id)
            if first == 0x21 or first >= 0x3000:
                self.assertTrue(all(any(g.pixels) for g in glyphs), file_id)
            if first == 0x21:
                # Distinct shapes, not one box: the letters differ and have their heights.
                self.assertEqual(len({bytes(g.pixels) for g in glyphs}), term - first, file_id)
                self.assertGreater(glyphs[ord('l') - first].height, glyphs[ord('o') - first].height)
            # Characters DejaVu has are drawn from it, not the placeholder.
            if first < 0x3000:
                placeholder = None
                for ch, g in zip(range(first, term), glyphs):
                    if not face.get_char_index(ch):
                        placeholder = placeholder or g.pixels
                        self.assertEqual(g.pixels, placeholder, (file_id, ch))

    def test_the_ascii_ranges_are_the_reference_renderers_output(self):
        import GlyphGen
        face = fonts.freetype.Face(fonts.DEJAVU)
        for file_id in slot_files(self.table, 0x21)[:4]:
            first, term, cell = self.table[file_id]
            px = fonts.pixel_size(face, cell)
            self.assertTrue(GlyphGen.fits(face, cell, first, term))
            self.assertEqual(self.files[file_id], GlyphGen.render_range(fonts.DEJAVU, px, first, term, cell), file_id)

    def test_the_encoder_writes_the_reference_encoders_records(self):
        import random
        import numpy as np
        rng = random.Random(7)
        for _ in range(500):
            w, h = rng.randint(1, 40), rng.randint(1, 40)
            choice = rng.choice([[0, 15], [0], [15], [0, 0, 15, 3, 9, 14, 1]])
            img = np.array([[rng.choice(choice) for _ in range(w)] for _ in range(h)], dtype=np.uint8)
            top = rng.randint(0, 127)
            ref = Glyphs.encode(top, w, h, [Glyphs.LEVELS[v] for v in img.reshape(-1)])
            self.assertEqual(fonts.encode(top, img), ref, (top, img.tolist()))

    @unittest.skipUnless(DRIVER, 'VY_TEXT_DRIVER_PATH names the built driver')
    def test_the_engine_lays_the_files_out_as_the_reference_and_refuses_a_damaged_one(self):
        login = slot_files(self.table, 0x21)[0]
        cyrillic = slot_files(self.table, 0x391)[1]
        hangul = slot_files(self.table, 0xAC00)[0]
        cases = [(login, LOGIN_TEXTS), (cyrillic, ['\u0414\u043e\u0431\u0440\u043e \u03a9\u03b1']),
                 (hangul, ['\uac00\ub098 \ud7a3'])]
        with tempfile.TemporaryDirectory() as tmp:
            for file_id, texts in cases:
                first, term, cell = self.table[file_id]
                blob = self.files[file_id]
                good = os.path.join(tmp, '%d.rng' % file_id)
                damaged = os.path.join(tmp, '%d-damaged.rng' % file_id)
                with open(good, 'wb') as f:
                    f.write(blob)
                with open(damaged, 'wb') as f:
                    f.write(blob[:-1])   # the last record runs past the end
                font = Glyphs.Font(cell, {first: Glyphs.decode_range(blob)})
                blank = Glyphs.Font(cell, {})
                for path, ref in ((good, font), (damaged, blank), (os.path.join(tmp, 'none.rng'), blank)):
                    got = self.widths(path, first, term, cell, texts)
                    self.assertEqual(got, [ref.measure(t)[0] for t in texts], (file_id, path))
                self.assertNotEqual(self.widths(good, first, term, cell, texts),
                                    [blank.measure(t)[0] for t in texts])

    def widths(self, path, first, term, cell, texts):
        commands = '%s %d %d %d %d\n' % (path, first, term, cell[0], cell[1])
        commands += ''.join('2000 %d 0 %s\n' % (cell[1] * 2, t) for t in texts)
        result = subprocess.run([DRIVER], input=commands, capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = []
        for block in result.stdout.split('.\n')[:-1]:
            lines = [line.split() for line in block.splitlines()]
            self.assertEqual(len(lines), 1, block)
            out.append(round(float(lines[0][6]) - float(lines[0][4])))
        return out


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/python3
"""Tools/FormFiles.py: the profile syntax, the name hash, the checks (the same files the client's
loader refuses, by their bad- prefix), the built file and the placements of the letters."""
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(ROOT, "Tools", "FormFiles.py")
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import FormFiles as ff  # noqa: E402


def run(*args):
    return subprocess.run(["/usr/bin/python3", TOOL] + list(args), capture_output=True, text=True)


class FormFilesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.tmp.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_profile_syntax(self):
        text = ('Top = 1\n[A]\nResolution = 1024 , 768 ; screen\nQ = "a, b" ,c\nUrl=a:b;c\n'
                'List=,x\nTail=x,\nFlag\n[a]\nresolution = ,,5\n')
        self.assertEqual(ff.parse_profile(text), [
            ("", [("Top", ["1"])]),
            ("A", [("Resolution", ["", "", "5"]), ("Q", ["a, b", "c"]), ("Url", ["a:b;c"]),
                   ("List", ["", "x"]), ("Tail", ["x"]), ("Flag", [])])])

    def test_name_hash(self):
        self.assertEqual(ff.hash_i(""), 0x325D1EAE)
        self.assertEqual(ff.hash_i("Prefs"), ff.hash_i("PREFS"))
        # The pair the loader's tests use for two keys of one hash.
        self.assertEqual(ff.hash_i("Key166082"), ff.hash_i("Key168062"))
        self.assertNotEqual(ff.hash_i("Key166082"), ff.hash_i("Key166083"))

    def test_check_flags_the_files_the_loader_refuses(self):
        files = sorted(glob.glob(os.path.join(ROOT, "Tests", "Data", "Frame", "*.txt")))
        self.assertGreater(len(files), 5)
        for path in files:
            result = run("check", path)
            bad = os.path.basename(path).startswith("bad-")
            self.assertEqual(result.returncode, 1 if bad else 0, path + "\n" + result.stdout)
            for line in result.stdout.splitlines():
                self.assertTrue(line.startswith(path + ": form '"), line)
        self.assertEqual(run("check", *glob.glob(os.path.join(ROOT, "Content", "Forms", "*.txt"))).stdout, "")

    def test_check_lines_name_file_form_and_key(self):
        one = self.write("one.txt", "[Dialog]\nDefSize = 10, 10\nA = 0, 0, 1, 1, LTx, 0\n")
        two = self.write("two.txt", "[DIALOG]\nDefSize = 10, 10\n")
        result = run("check", one, two)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            "%s: form 'Dialog' key 'A': 6 fields, not 7" % one,
            "%s: form 'Dialog' key 'A': letters 'LTx' hold others than B, L, R, S, T" % one,
            "%s: form 'DIALOG': hashes like form 'Dialog' of %s" % (two, one)])

    def test_build_writes_utf16_with_a_byte_order_mark(self):
        src = self.write("src.txt", "[Fen\u00eatre]\nDefSize = 1, 2\n")
        out = os.path.join(self.tmp.name, "out.txt")
        self.assertEqual(run("build", src, out).returncode, 0)
        with open(out, "rb") as f:
            data = f.read()
        self.assertEqual(data, b"\xff\xfe" + "[Fen\u00eatre]\r\nDefSize = 1, 2\r\n".encode("utf-16-le"))
        self.assertEqual(ff.check_forms([out])[0], [])

    def test_placements(self):
        d = [400, 300]
        cases = [  # numbers, letters, parent, measured -> x, y down, width, height
            ([10, 20, 80, 24], "RB", (600, 500), (0, 0), (210, 220, 80, 24)),
            ([10, 40, 380, 200], "LRTB", (600, 500), (0, 0), (10, 40, 580, 400)),
            ([10, 20, 80, 24], "", (600, 500), (0, 0), (110, 120, 80, 24)),
            ([0, 0, 0, 20], "LRT", (600, 500), (50, 0), (0, 0, 50, 20)),   # width 0 is measured
            ([10, 40, 100, 200], "LR", (300, 500), (0, 0), (10, 140, 1, 200)),  # at least 1
        ]
        for numbers, letters, parent, measured, want in cases:
            control = ("c", numbers + [0, 0, 0], set(letters))
            self.assertEqual(ff.place(d, control, parent, None, measured), want, (numbers, letters))
        pinned = ("p", [0, 0, 100, 20, 0, 0, 0], {"S", "L", "T"})
        self.assertEqual(ff.place(d, pinned, (600, 500), (1024, 768)), (0, 0, 100, 20))

    def test_no_two_clickable_controls_of_the_programs_forms_overlap(self):
        # A click on a control's face must reach that control. Controls are told by their names;
        # a control that measures itself is taken at a button's size (a one-line label and the
        # button's insets), a text link at a line's height.
        clickable = re.compile(r'^(Btn|Edit|Chk|Check|Drp|List|Keypad|Grid|Url|Type)|(Btn|Edit|Droplist|List)$'
                               r'|^State(Prev|Next|Cancel|Create)$')
        named = {'Logout', 'CharRename', 'CharDelete', 'CharCreate', 'CharCreateNoChar', 'Play', 'PlayNoChar',
                 'Sort', 'HideUi', 'Back', 'Next', 'Colors', 'ShowHead'}
        links = {('ACTDLGLOGIN', k) for k in ('BtnCreate', 'BtnForgot', 'BtnNetDiag', 'UrlSupport')}
        # Controls the program never shows at once (by the states that show them).
        alone = {
            'ACTCREATE-BASE': [{'BtnNext', 'BtnCreate'}, {'BtnCancel', 'BtnCreate'}],
            'ACTEDIT-BASE': [{'BtnChange', 'BtnNext'}, {'BtnChange', 'BtnReset'}],
            'UICHARSELECT': [{'CharCreate', 'CharCreateNoChar'}, {'Play', 'PlayNoChar'}],
            'STORE-BASE': [{'BtnShopPrev', 'BtnPrev', 'BtnCancel'}],
        }
        for state in ('ChapterSelection', 'Profession', 'Sex', 'Appearance', 'Body', 'Name'):
            alone['CHARCREATE-STATE' + state.upper()] = [{'StatePrev', 'StateCancel'}, {'StateNext', 'StateCreate'}]
        problems, forms = ff.check_forms([os.path.join(ROOT, 'Content', 'Forms', 'Forms.txt')])
        self.assertEqual(problems, [])
        self.assertIn('ACTMATRIXCARD', forms)
        overlaps, counted = [], 0
        for key, (form, def_size, controls) in sorted(forms.items()):
            rects = []
            for control in controls:
                name = control[0]
                if not (clickable.search(name) or name in named):
                    continue
                measured = (80, 16) if (key, name) in links else (80, 36)
                x, y, w, h = ff.place(def_size, control, tuple(def_size), None, measured)
                rects.append((name, (x, y, x + w, y + h)))
            counted += len(rects)
            for i, (a, ra) in enumerate(rects):
                for b, rb in rects[i + 1:]:
                    if any(a in group and b in group for group in alone.get(key, [])):
                        continue
                    if ra[0] < rb[2] and rb[0] < ra[2] and ra[1] < rb[3] and rb[1] < ra[3]:
                        overlaps.append('%s: %s %s over %s %s' % (form, a, ra, b, rb))
        self.assertGreater(counted, 60)
        self.assertEqual(overlaps, [])

    def test_the_programs_buttons_lie_inside_their_forms(self):
        # A button that measures itself, taken at a button's size, stays inside its form: one
        # centred on a side (its position names its centre) would stand half outside.
        problems, forms = ff.check_forms([os.path.join(ROOT, 'Content', 'Forms', 'Forms.txt')])
        self.assertEqual(problems, [])
        outside = []
        for key, (form, def_size, controls) in sorted(forms.items()):
            for control in controls:
                if not control[0].startswith('Btn') or 'S' in control[2]:
                    continue
                x, y, w, h = ff.place(def_size, control, tuple(def_size), None, (80, 36))
                if x < 0 or y < 0 or x + w > def_size[0] or y + h > def_size[1]:
                    outside.append('%s: %s %s' % (form, control[0], (x, y, w, h)))
        self.assertEqual(outside, [])

    def test_preview_draws_the_rects(self):
        from PIL import Image
        src = self.write("f.txt", "[Dialog]\nDefSize = 400, 300\nCorner = 10, 20, 80, 24, RB, 0, 0\n")
        out = os.path.join(self.tmp.name, "f.png")
        self.assertEqual(run("preview", src, "dialog", "600x500", out).returncode, 0)
        image = Image.open(out)
        self.assertEqual(image.size, (600, 500))
        background = image.getpixel((5, 5))
        self.assertNotEqual(image.getpixel((210, 230)), background)   # left edge of Corner
        self.assertEqual(image.getpixel((250, 235)), background)      # inside, away from the label
        self.assertEqual(run("preview", src, "Other", "600x500", out).returncode, 1)


if __name__ == "__main__":
    unittest.main()

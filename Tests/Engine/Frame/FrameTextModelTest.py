#!/usr/bin/python3
"""The frame text layout against a reference written from its description alone, on the pen of
Tools/Glyphs.py: 500 generated strings laid out in rects of many sizes and alignments by the
frame system (the driver vytextdrv) must give the same lines: start, characters drawn and
consumed, and the line box."""
import os
import random
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import Glyphs  # noqa: E402

DRIVER = os.environ.get("VY_TEXT_DRIVER_PATH")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FIRST, TERM, CELL = 33, 127, (14, 16)
NO_BEGIN = set(map(ord, "!\"%'),.:;?]}"))
NO_END = set(map(ord, "([\\{"))


def rnd(v):
    """To the nearest pixel, halves to even, as the line count rounds."""
    return round(v)


def allowed(text, s, q):
    c = ord(text[q])
    if q == s:
        return c < 0x21
    prev = ord(text[q - 1])
    # Only Latin here: no ideographs.
    if c >= 0x21:
        return False
    return c not in NO_BEGIN and prev not in NO_END


def break_line(font, text, s, width):
    end = len(text)
    _, fit = font.measure(text[s:], 0, width)
    p = s + fit
    feed = text.find("\n", s, p)
    if feed >= 0:
        p = feed
    if p == end:
        return p, p
    q = p
    while q > s and not allowed(text, s, q):
        q -= 1
    if allowed(text, s, q):
        line_end = q
        while line_end > s and ord(text[line_end - 1]) < 0x21:
            line_end -= 1
        return line_end, (q + 1 if ord(text[q]) < 0x21 else q)
    cut = p if p > s else s + 1
    return cut, cut


def layout(font, text, w, h, align):
    lh = CELL[1]
    if align & 16:
        capacity = 1
    else:
        capacity = max(1, round((h + 2) / (lh + 2)))
    lines, s = [], 0
    while len(lines) < capacity and s < len(text):
        if align & 16:
            _, fit = font.measure(text[s:], 0, w)
            line_end = nxt = s + fit
        else:
            line_end, nxt = break_line(font, text, s, w)
        lines.append((s, line_end - s, nxt - s, font.measure(text[s:line_end])[0]))
        s = nxt
    n = len(lines)
    if align & 8:
        y = (lh + 2) * (n - 1)
    elif align & 4:
        y = h / 2 + (n * (lh + 2) - 2) / 2 - lh
    else:
        y = h - lh
    y = min(y, h)
    out = []
    for start, drawn, consumed, width in lines:
        x = w - width if align & 2 else (w / 2 - width / 2 if align & 1 else 0)
        bx, by = rnd(x), rnd(y)
        out.append((start, drawn, consumed, bx, by, bx + width, by + lh))
        y -= lh + 2
    return out


WORDS = ["a", "an", "the", "fox", "river", "caravan", "salt,", "lamp", "(oil)", "letters", "north-gate",
         "watchtower.", "travellers", "said:", "dusk;", "x" * 30, "Why?", "\"quoted\"", "100%", "[tag]"]


def strings(count):
    rng = random.Random(20261215)
    out = []
    for _ in range(count):
        words = [rng.choice(WORDS) for _ in range(rng.randint(1, 14))]
        text = ""
        for i, word in enumerate(words):
            if i:
                text += rng.choice([" ", " ", " ", "  ", "\n"])
            text += word
        out.append((rng.choice([30, 60, 90, 150, 250, 400]), rng.choice([10, 18, 40, 70, 200]),
                    rng.choice([0, 1, 2, 4, 8, 16, 5, 10]), text))
    return out


@unittest.skipUnless(DRIVER, "VY_TEXT_DRIVER_PATH names the built driver")
class FrameTextModelTest(unittest.TestCase):
    def test_lines_match_the_reference(self):
        with tempfile.TemporaryDirectory() as tmp:
            rng_file = os.path.join(tmp, "latin.rng")
            subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "Tools", "GlyphGen.py"), "range", FONT, "14",
                            str(FIRST), str(TERM), str(CELL[0]), str(CELL[1]), rng_file], check=True)
            with open(rng_file, "rb") as f:
                font = Glyphs.Font(CELL, {FIRST: Glyphs.decode_range(f.read())})
            cases = strings(500)
            commands = "%s %d %d %d %d\n" % (rng_file, FIRST, TERM, CELL[0], CELL[1])
            commands += "".join("%g %g %d %s\n" % (w, h, a, t.replace("\n", "\\n")) for w, h, a, t in cases)
            result = subprocess.run([DRIVER], input=commands, capture_output=True, text=True, timeout=240)
        self.assertEqual(result.returncode, 0, result.stderr)
        blocks = result.stdout.split(".\n")[:-1]
        self.assertEqual(len(blocks), len(cases))
        mismatches = []
        for (w, h, a, text), block in zip(cases, blocks):
            got = [tuple(float(v) if "." in v or "e" in v else int(v) for v in line.split()[1:])
                   for line in block.splitlines()]
            want = layout(font, text, w, h, a)
            if got != [tuple(v for v in line) for line in want]:
                mismatches.append("%r in %gx%g align %d:\n  got  %s\n  want %s" % (text, w, h, a, got, want))
        self.maxDiff = None
        self.assertEqual(mismatches[:5], [], "%d of %d differ" % (len(mismatches), len(cases)))


if __name__ == "__main__":
    unittest.main()

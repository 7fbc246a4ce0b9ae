#!/usr/bin/python3
"""An independent model of the edit box's text: the character filter, Normalise, typing, the
editing and caret keys with word moves, and the clipboard keys against a given clipboard.

Run as a program it writes seeded random cases, one a line, for the edit box test to replay
through the control and compare:

    styles maxChars clipboard opCount op... => text caret selection clipboard

Texts are UTF-16 units as 4-digit hex run together ("-" for empty). Ops: cXXXX a typed unit,
kKEY,MODS a key press, sHEX set text, rN read-only on or off, mN the capacity, xA,B a selection.
The text after "=>" is what CTL_EDIT_MSG_GET_TEXT reads back.
"""

import argparse
import random
import sys

ALPHA, LOWER, UPPER, NO_PASTE = 0x2000, 0x4000, 0x8000, 0x10000
MULTILINE, MULTIWORD, NO_NEWLINE, NO_WHITESPACE = 0x80000, 0x100000, 0x200000, 0x400000
NUMERIC, PASSWORD, KEEP_SELECTION = 0x800000, 0x1000000, 0x2000000
MOD_ALT, MOD_CTRL, MOD_SHIFT = 1, 2, 4
BACKSPACE, DELETE, ENTER, END, HOME, LEFT, RIGHT = 18, 19, 20, 23, 24, 29, 30
KEY_A, KEY_C, KEY_V, KEY_X, PAD_ENTER, ESCAPE, TAB = 65, 67, 86, 88, 105, 9, 22

# The units the cases type. Of them and their ASCII case changes, the client's letter table holds
# the ASCII letters, U+00E9, U+0416 (Cyrillic) and U+4E2D (an ideograph).
ALPHABET = "abZqé\u0416\u4e2d07 \t\n\x01\x7f!-\u20ac"


def is_letter(ch):
    return "a" <= ch <= "z" or "A" <= ch <= "Z" or ch in "é\u0416\u4e2d"


def is_white(ch):
    return ch is not None and (9 <= ord(ch) <= 13 or ch == " ")


def upper(ch):
    return ch.upper() if "a" <= ch <= "z" else ch


def lower(ch):
    return ch.lower() if "A" <= ch <= "Z" else ch


class Edit:
    def __init__(self, styles, clipboard=""):
        self.styles = styles
        self.text = []
        self.caret = 0
        self.sel = 0
        self.max = 0xFFFF
        self.read_only = False
        self.clipboard = clipboard

    def has(self, bits):
        return self.styles & bits

    # ---- rules ------------------------------------------------------------------------------
    def filter(self, ch, prev, nxt):
        """The unit as the styles take it, or None."""
        if ord(ch) < 32 or ord(ch) == 127:
            if not (ch == "\n" and self.has(MULTILINE)):
                ch = " "
        case = self.styles & (LOWER | UPPER)
        if case == LOWER | UPPER:
            ch = upper(ch) if prev is None or is_white(prev) else lower(ch)
        elif case == LOWER:
            ch = lower(ch)
        elif case == UPPER:
            ch = upper(ch)
        if not self.has(ALPHA | MULTIWORD | NO_NEWLINE | NO_WHITESPACE | NUMERIC):
            return ch
        if self.has(NO_NEWLINE) and ch == "\n":
            return None
        if self.has(NO_WHITESPACE) and is_white(ch):
            return None
        if self.has(MULTIWORD) and is_white(ch):
            if prev is None or is_white(prev) or is_white(nxt):
                return None
            return " "
        if not self.has(ALPHA | NUMERIC):
            return ch
        if self.has(ALPHA) and is_letter(ch):
            return ch
        if self.has(NUMERIC) and "0" <= ch <= "9":
            return ch
        return None

    def normalise(self, filter_all):
        if not filter_all or self.has(LOWER | UPPER | MULTIWORD):
            i = 0
            while i < len(self.text):
                prev = self.text[i - 1] if i else None
                nxt = self.text[i + 1] if i + 1 < len(self.text) else None
                got = self.filter(self.text[i], prev, nxt)
                if got is not None:
                    self.text[i] = got
                    i += 1
                    continue
                del self.text[i]
                if self.caret > i:
                    self.caret -= 1
                if self.sel > i:
                    self.sel -= 1
        if len(self.text) + 1 > self.max:
            del self.text[self.max - 1:]
            self.caret = min(self.caret, len(self.text))
            self.sel = min(self.sel, len(self.text))

    def sel_range(self):
        return min(self.caret, self.sel), max(self.caret, self.sel)

    def room(self):
        a, b = self.sel_range()
        return (b - a) + self.max - (len(self.text) + 1)

    def delete_selection(self):
        a, b = self.sel_range()
        del self.text[a:b]
        self.caret = self.sel = a

    def next_word(self, i):
        n = len(self.text)
        while i < n and not is_white(self.text[i]):
            i += 1
        while i < n and is_white(self.text[i]):
            i += 1
        return i

    def prev_word(self, i):
        while i > 0 and is_white(self.text[i - 1]):
            i -= 1
        while i > 0 and not is_white(self.text[i - 1]):
            i -= 1
        return i

    # ---- operations -------------------------------------------------------------------------
    def type(self, ch):
        if self.read_only or not self.room():
            return
        prev = self.text[self.caret - 1] if self.caret else None
        nxt = self.text[self.caret] if self.caret < len(self.text) else None
        got = self.filter(ch, prev, nxt)
        if got is None:
            return
        self.delete_selection()
        self.text.insert(self.caret, got)
        self.caret += 1
        self.sel = self.caret
        self.normalise(True)

    def set_text(self, text):
        self.text = list(text)
        self.caret = self.sel = 0 if self.has(MULTILINE) else len(self.text)
        self.normalise(False)

    def set_max(self, count):
        self.max = count
        self.normalise(True)

    def copy(self):
        if self.has(PASSWORD):
            return
        a, b = self.sel_range()
        if b > a:
            self.clipboard = "".join(self.text[a:b])

    def paste(self):
        if self.read_only or self.has(NO_PASTE):
            return
        clip = self.clipboard[:self.room()]
        self.delete_selection()
        self.text[self.caret:self.caret] = list(clip)
        self.caret += len(clip)
        self.sel = self.caret
        self.normalise(False)

    def key(self, key, mods):
        if mods & MOD_ALT:
            return
        ctrl, shift = mods & MOD_CTRL, mods & MOD_SHIFT

        def move(i):
            self.caret = i
            if not shift:
                self.sel = i

        a, b = self.sel_range()
        if key in (BACKSPACE, DELETE):
            if self.read_only:
                return
            if b > a:
                self.delete_selection()
            elif key == BACKSPACE and self.caret > 0:
                self.caret -= 1
                del self.text[self.caret]
                self.sel = self.caret
            elif key == DELETE and self.caret < len(self.text):
                del self.text[self.caret]
            self.normalise(True)
        elif key in (ENTER, PAD_ENTER):
            if self.has(MULTILINE):
                self.type("\n")
        elif key == END:
            move(len(self.text))
        elif key == HOME:
            move(0)
        elif key == LEFT:
            if ctrl:
                move(self.prev_word(self.caret))
            elif b > a and not shift:
                move(a)
            else:
                move(max(self.caret - 1, 0))
        elif key == RIGHT:
            if ctrl:
                move(self.next_word(self.caret))
            elif b > a and not shift:
                move(b)
            else:
                move(min(self.caret + 1, len(self.text)))
        elif key == KEY_A and ctrl:
            self.caret, self.sel = len(self.text), 0
        elif key == KEY_C and ctrl:
            self.copy()
        elif key == KEY_V and ctrl:
            self.paste()
        elif key == KEY_X and ctrl:
            if self.read_only or self.has(PASSWORD):
                return
            self.copy()
            self.delete_selection()
            self.normalise(True)

    def read_back(self):
        text = self.text
        if self.has(MULTIWORD) and text and is_white(text[-1]):
            text = text[:-1]
        return "".join(text)


# ---- the cases --------------------------------------------------------------------------------

def hex16(text):
    units = text.encode("utf-16-le")
    if not units:
        return "-"
    return "".join("%04X" % int.from_bytes(units[i:i + 2], "little") for i in range(0, len(units), 2))


def random_styles(rng):
    styles = 0
    for bit in (ALPHA, LOWER, UPPER, NO_PASTE, MULTILINE, MULTIWORD, NO_NEWLINE, NO_WHITESPACE, NUMERIC,
                PASSWORD, KEEP_SELECTION):
        if rng.random() < 0.3:
            styles |= bit
    if styles & MULTIWORD:
        styles &= ~NO_WHITESPACE
        if not styles & (ALPHA | NUMERIC):
            styles |= ALPHA if rng.random() < 0.7 else NUMERIC
    return styles


def random_text(rng, most):
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, most)))


def random_op(rng, edit):
    roll = rng.random()
    if roll < 0.45:
        ch = rng.choice(ALPHABET)
        return "c%04X" % ord(ch), lambda: edit.type(ch)
    if roll < 0.9:
        keys = [BACKSPACE, DELETE, LEFT, RIGHT, KEY_A, KEY_C, KEY_V, KEY_X, ENTER, PAD_ENTER, ESCAPE, TAB]
        mods = rng.choice([0, 0, MOD_CTRL, MOD_SHIFT, MOD_CTRL | MOD_SHIFT, MOD_ALT])
        key = rng.choice(keys + [HOME, END])
        # A multi-line edit's Home and End stop at the line: only their whole-text forms here.
        if key in (HOME, END) and edit.has(MULTILINE):
            mods |= MOD_CTRL
        return "k%d,%d" % (key, mods), lambda: edit.key(key, mods)
    if roll < 0.95:
        text = random_text(rng, 12)
        return "s" + hex16(text), lambda: edit.set_text(text)
    if roll < 0.97:
        on = rng.random() < 0.5
        return "r%d" % on, lambda: setattr(edit, "read_only", on)
    if roll < 0.985:
        count = rng.randint(1, 16)
        return "m%d" % count, lambda: edit.set_max(count)
    n = len(edit.text)
    a, b = rng.randint(0, n), rng.randint(0, n)

    def select():
        edit.caret, edit.sel = a, b
    return "x%d,%d" % (a, b), select


def case_line(rng):
    styles = random_styles(rng)
    clipboard = random_text(rng, 10)
    edit = Edit(styles, clipboard)
    max_chars = rng.choice([0xFFFF, 0xFFFF, rng.randint(1, 12)])
    edit.set_max(max_chars)
    ops = []
    for _ in range(rng.randint(1, 30)):
        token, run = random_op(rng, edit)
        run()
        ops.append(token)
    return "%d %d %s %d %s => %s %d %d %s" % (styles, max_chars, hex16(clipboard), len(ops), " ".join(ops),
                                              hex16(edit.read_back()), edit.caret, edit.sel,
                                              hex16(edit.clipboard))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=5000)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    out = sys.stdout
    for _ in range(args.count):
        out.write(case_line(rng) + "\n")


if __name__ == "__main__":
    main()

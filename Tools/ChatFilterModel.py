#!/usr/bin/python3
"""An independent model of the chat filter's word lists: how a list file of section
"ChatFilter" is read and how its censor and suppress lists change a text (ASCII-only case
folding, whole-word tests against the boundary units, every occurrence judged). It writes random
list files and texts with the results the client must reproduce at filter level 0.

  ChatFilterModel.py OUT [--seed N] [--runs R] [--texts T]

Each run in OUT: "run utf8|utf16", then "ini HEX" lines (the list file's lines, UTF-16 units in
hex), then "text HEX RESULT HEX" lines (input, 1 when suppressed, output), then "end".
"""
import argparse
import random

BOUNDARY = {0, 32, 34, 44, 45, 46, 58, 59, 60, 62}
LETTERS = "aboABO\u00e9\u00c9"
PUNCT = " ,.-:;<>\"!?_"


def fold(u):
    return u + 32 if 65 <= u <= 90 else u


def units(s):
    return [ord(c) for c in s]


def hexs(us):
    return "".join("%04x" % u for u in us) or "-"


def parse_ini(lines):
    """The entries in file order: (suppress, whole word, word units)."""
    entries = []
    in_section = False
    for line in lines:
        line = line.strip()
        if line.startswith("["):
            in_section = line[1:-1].strip().lower() == "chatfilter"
            continue
        if not in_section or "=" not in line and not line:
            continue
        key, _, values = line.partition("=")
        key = key.strip()
        if not key:
            continue
        vals = [v.strip() for v in values.split(",")] if "=" in line else []
        action = vals[0] if vals and vals[0] else "Censor"
        mode = vals[1] if len(vals) > 1 else ""
        if action.lower() == "censor":
            suppress = False
        elif action.lower() == "suppress":
            suppress = True
        else:
            continue
        entries.append((suppress, mode.lower() == "word", units(key)))
    return entries


def find(text, word, start):
    n = len(word)
    fw = [fold(u) for u in word]
    for j in range(start, len(text) - n + 1):
        if [fold(u) for u in text[j:j + n]] == fw:
            return j
    return -1


def apply_list(text, entries, suppress):
    for _, whole, word in entries:
        n = len(word)
        i = 0
        while True:
            j = find(text, word, i)
            if j < 0:
                break
            before = text[j - 1] if j > 0 else 0
            after = text[j + n] if j + n < len(text) else 0
            if whole and (before not in BOUNDARY or after not in BOUNDARY):
                i = j + 1
                continue
            if suppress:
                return [], 1
            text[j:j + n] = [45] * n
            i = j + n
    return text, 0


def filter_text(text, entries):
    text, result = apply_list(list(text), [e for e in entries if e[0]], True)
    if result:
        return [], 1
    text, _ = apply_list(text, [e for e in entries if not e[0]], False)
    return text, 0


def random_word(rng):
    word = "".join(rng.choice(LETTERS) for _ in range(rng.randint(1, 3)))
    if rng.random() < 0.15:
        word += " " + "".join(rng.choice(LETTERS) for _ in range(rng.randint(1, 2)))
    return word


def random_ini(rng):
    lines = ["; chat words", "[Other]", "b = Suppress", "[ChatFilter]"]
    seen = set()
    for _ in range(rng.randint(1, 6)):
        word = random_word(rng)
        key = "".join(chr(fold(ord(c))) for c in word)
        if key in seen:
            continue
        seen.add(key)
        r = rng.random()
        if r < 0.1:
            lines.append(word)
            continue
        action = rng.choice(["Censor", "censor", "SUPPRESS", "Suppress", "Censor", "Censor", "Hide", ""])
        mode = rng.choice(["", ", Word", ", word", ", WORD", ", Anywhere", ", Word"])
        lines.append("%s = %s%s" % (word, action, mode))
    return lines


def random_text(rng):
    pieces = []
    for _ in range(rng.randint(0, 8)):
        pieces.append("".join(rng.choice(LETTERS) for _ in range(rng.randint(1, 5))))
        pieces.append(rng.choice(PUNCT) * rng.randint(1, 2))
    return "".join(pieces)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=128)
    ap.add_argument("--runs", type=int, default=60)
    ap.add_argument("--texts", type=int, default=40)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    with open(args.out, "w") as f:
        # The examples of the description first, as fixed runs.
        fixed = [
            (["[ChatFilter]", "dog = Censor, Word"], ["hotdog dog", "a DOG.", "dogs", "dog"]),
            (["[ChatFilter]", "dog = Censor"], ["hotdog dog", "HOTDOG"]),
            (["[ChatFilter]", "Dog = Censor, Word"], ["a DOG.", "x<dog>y"]),
            (["[ChatFilter]", "bad = Censor", "bad thing = Suppress, Word"], ["a bad thing", "a bad things"]),
        ]
        for i, (ini, texts) in enumerate(fixed):
            write_run(f, "utf16" if i % 2 else "utf8", ini, texts)
        for r in range(args.runs):
            ini = random_ini(rng)
            write_run(f, "utf16" if r % 2 else "utf8", ini, [random_text(rng) for _ in range(args.texts)])


def write_run(f, encoding, ini, texts):
    entries = parse_ini(ini)
    f.write("run %s\n" % encoding)
    for line in ini:
        f.write("ini %s\n" % hexs(units(line)))
    for t in texts:
        out, result = filter_text(units(t), entries)
        f.write("text %s %d %s\n" % (hexs(units(t)), result, hexs(out)))
    f.write("end\n")


if __name__ == "__main__":
    main()

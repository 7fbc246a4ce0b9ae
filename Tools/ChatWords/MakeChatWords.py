#!/usr/bin/python3
"""Writes the chat word filter's built-in trie (Net/GameLib/ChatWordsTable.cpp).

Usage: /usr/bin/python3 Tools/ChatWords/MakeChatWords.py > Net/GameLib/ChatWordsTable.cpp

PLACEHOLDER DATA: the word list is made up. It holds the words of test-words.txt (next to this
script) as given there, and invented words that each contain the letter 'z', so a text without a
'z' meets only the test words. The trie has exactly 2,139 records, 172 of them children of the
root; the children of a node are consecutive records sorted by character, laid out breadth first.
Words are in the filter's normalised form (lower case, hiragana, no spaces). The output is
deterministic.
"""

import os
import random
import sys

RECORDS = 2139
ROOT_CHILDREN = 172
SEED = 0x27C4A7
HERE = os.path.dirname(os.path.abspath(__file__))
LETTERS = "abcdefghijklmnopqrstuvwxyz"


class Node:
    def __init__(self):
        self.children = {}
        self.levels = None


def read_test_words():
    words = []
    with open(os.path.join(HERE, "test-words.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            actions = [int(a) for a in fields[1:]]
            if len(actions) == 1:
                actions *= 3
            if len(actions) != 3 or not all(0 <= a <= 4 for a in actions):
                raise ValueError("test-words.txt: bad actions for %r" % fields[0])
            words.append((fields[0], actions))
    return words


class Trie:
    def __init__(self):
        self.root = Node()
        self.nodes = 0

    def new_nodes(self, word):
        node, new = self.root, 0
        for ch in word:
            node = node.children.get(ch) if node else None
            if node is None:
                new += 1
        return new

    def end(self, word):
        node = self.root
        for ch in word:
            node = node.children.get(ch)
            if node is None:
                return None
        return node

    def add(self, word, levels):
        node = self.root
        for ch in word:
            if ch not in node.children:
                node.children[ch] = Node()
                self.nodes += 1
            node = node.children[ch]
        node.levels = list(levels)


def first_characters():
    """Characters that stay themselves in the normalised form, in a fixed order."""
    chars = list(LETTERS) + [chr(c) for c in range(0xE0, 0x100)]
    chars += [chr(c) for c in range(0x3041, 0x3095)]
    chars += [chr(c) for c in range(0x4E00, 0x4E40)]
    return chars


def made_up_word(rng, first):
    body = [first] + [rng.choice(LETTERS) for _ in range(rng.randint(2, 7))]
    if "z" not in body:
        body.insert(rng.randint(1, len(body)), "z")
    return "".join(body)


def made_up_levels(rng):
    action = rng.randint(1, 4)
    # Higher levels hide more: a word hidden at one level is hidden at every level above it.
    lowest = rng.choice((0, 0, 1, 2))
    return [action if level >= lowest else 0 for level in range(3)]


def build():
    rng = random.Random(SEED)
    trie = Trie()
    tests = read_test_words()
    for word, levels in tests:
        trie.add(word, levels)

    def usable(word):
        # A made-up word never changes what a test word's text meets.
        end = trie.end(word)
        return (end is None or end.levels is None) and not any(word in t for t, _ in tests)

    for first in first_characters():
        if len(trie.root.children) == ROOT_CHILDREN:
            break
        if first in trie.root.children:
            continue
        word = made_up_word(rng, first)
        while not usable(word):
            word = made_up_word(rng, first)
        trie.add(word, made_up_levels(rng))
    if len(trie.root.children) != ROOT_CHILDREN:
        raise ValueError("not enough first characters")

    firsts = sorted(trie.root.children)
    while RECORDS - trie.nodes > 9:
        word = made_up_word(rng, rng.choice(firsts))
        if usable(word) and trie.nodes + trie.new_nodes(word) <= RECORDS:
            trie.add(word, made_up_levels(rng))

    # The last word adds exactly the records still missing: a new branch below 'z'.
    missing = RECORDS - trie.nodes
    if missing:
        z = trie.root.children["z"]
        second = next(ch for ch in LETTERS if ch not in z.children)
        word = "z" + second + "".join(rng.choice(LETTERS) for _ in range(missing - 1))
        trie.add(word, made_up_levels(rng))
    assert trie.nodes == RECORDS
    return trie


def records(trie):
    """Breadth-first records: (ch, first child, child count, levels)."""
    out = []
    queue = [(ch, trie.root.children[ch]) for ch in sorted(trie.root.children)]
    next_free = len(queue)
    for ch, node in queue:
        kids = sorted(node.children)
        out.append((ord(ch), next_free if kids else 0, len(kids), node.levels or [0, 0, 0]))
        queue.extend((k, node.children[k]) for k in kids)
        next_free += len(kids)
    assert len(out) == RECORDS and max(r[0] for r in out) <= 0xFFFF
    return out


def source():
    lines = [
        "// Written by Tools/ChatWords/MakeChatWords.py: do not edit. PLACEHOLDER DATA: the words",
        "// are made up, besides the test words of Tools/ChatWords/test-words.txt.",
        '#include "Net/GameLib/ChatText.h"',
        "",
        "const FilterRec g_chatFilterRecs[CHAT_FILTER_RECORDS] = {",
    ]
    for ch, first, count, levels in records(build()):
        lines.append("    {0x%04X, %d, %d, {%d, %d, %d}}," % ((ch, first, count) + tuple(levels)))
    lines.append("};")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.stdout.write(source())

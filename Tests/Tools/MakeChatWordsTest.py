#!/usr/bin/python3
"""The committed chat word table is the generator's output, with the counts it promises."""
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "ChatWords"))

import MakeChatWords  # noqa: E402


class CommittedTable(unittest.TestCase):
    def test_matches_the_generator(self):
        path = os.path.join(ROOT, "Net", "GameLib", "ChatWordsTable.cpp")
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read(), MakeChatWords.source())

    def test_made_up_words_hold_a_z_and_test_words_are_kept(self):
        trie = MakeChatWords.build()
        tests = dict(MakeChatWords.read_test_words())
        self.assertEqual(tests["vremmel"], [0, 1, 1])
        self.assertEqual(tests["quonk"], [4, 4, 4])

        def walk(node, prefix):
            if node.levels is not None:
                yield prefix, node.levels
            for ch, child in node.children.items():
                yield from walk(child, prefix + ch)

        words = dict(walk(trie.root, ""))
        for word, levels in tests.items():
            self.assertEqual(words[word], levels)
        for word in words:
            self.assertTrue(word in tests or "z" in word, word)
        self.assertEqual(len(trie.root.children), MakeChatWords.ROOT_CHILDREN)
        self.assertEqual(trie.nodes, MakeChatWords.RECORDS)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""The skill bar's placement model: the committed cases are what the model gives, and the model
keeps the written edge cases (the only copy moves, two copies then a move, a limited third
announced, the counterpart and the fixed replacement)."""
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import SkBarPlaceModel as M  # noqa: E402


class SkBarPlaceModelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.skills = M.load_skills()

    def test_committed_cases_are_the_models(self):
        with open(M.OUT) as f:
            self.assertEqual(f.read(), M.dump(M.cases(self.skills)))

    def test_copies_move_when_all_are_on_the_bar(self):
        a = M.plain(self.skills)[0]
        empty = [[0, 0]] * 8
        only = [list(x) for x in empty]
        only[5] = [a, 0]
        after, _ = M.place(self.skills, only, {a: 1}, False, a, 2)
        self.assertEqual(after[5], [0, 0])
        self.assertEqual(after[2], [a, 0])
        # Two copies of a skill that may stand twice: a drop adds copy 1, a third drop moves copy 0.
        a, = M.plain(self.skills, M.TWICE)
        bar = [list(x) for x in empty]
        bar[1] = [a, 0]
        bar, _ = M.place(self.skills, bar, {a: 2}, False, a, 4)
        self.assertEqual((bar[1], bar[4]), ([a, 0], [a, 1]))
        bar, _ = M.place(self.skills, bar, {a: 2}, False, a, 6)
        self.assertEqual((bar[1], bar[4], bar[6]), ([0, 0], [a, 1], [a, 0]))

    def test_conflicts(self):
        l1, l2, l3, l4 = M.plain(self.skills, M.LIMITED, 4)
        bar = [0] * 8
        bar[7], bar[5], bar[2] = l1, l2, l3
        # Counted from slot 7 down: the third limited one goes.
        self.assertEqual(M.conflicts(self.skills, l4, 0, bar), [2])
        self.assertEqual(M.conflicts(self.skills, l4, 2, bar), [])
        a, = M.plain(self.skills)
        bar = [a, 0, 0, 0, 0, 0, 0, a]
        self.assertEqual(M.conflicts(self.skills, a, 3, bar), [0, 7])

    def test_replacements(self):
        empty = [[0, 0]] * 8
        after, _ = M.place(self.skills, empty, {411: 1}, False, 3068, 0)
        self.assertEqual(after[0], [411, 0])
        variant = next(s for s in self.skills.values() if s['flags'] & M.VARIANT and s['related'] != M.SKILLS)
        after, _ = M.place(self.skills, empty, {variant['related']: 1}, False, variant['id'], 0)
        self.assertEqual(after[0], [variant['related'], 0])


if __name__ == '__main__':
    unittest.main()

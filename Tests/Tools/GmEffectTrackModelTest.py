#!/usr/bin/python3
"""The floater's track model: the committed cases are the model's, and the model keeps the rules
the icons rely on (their appearance lasts 0.5 s and ends at full opacity and size 1; a step past
the end stops there and notifies once; ease 0 holds, then jumps)."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import GmEffectTrackModel as model  # noqa: E402


class GmEffectTrackModelTest(unittest.TestCase):
    def test_committed_cases_are_current(self):
        with open(model.OUT) as f:
            self.assertEqual(f.read(), model.text())

    def test_icon_appearance_ends_whole(self):
        for peak in (1.6, 4.0):
            case = {'opacity': model.ICON_OPACITY, 'position': model.ICON_POSITION, 'size': model.icon_size(peak),
                    'steps': [0.6]}
            result = model.run(case)
            self.assertEqual(result['duration'], '0.500000')
            self.assertEqual(result['notified'], 1)
            self.assertEqual(result['after'][0]['opacity'], '1.000000')
            self.assertEqual(result['after'][0]['size'], '1.000000')
            self.assertEqual((result['after'][0]['x'], result['after'][0]['y']), ('0.500000', '0.500000'))

    def test_peak_size_at_the_second_key(self):
        keys = model.to_times(model.icon_size(4.0))
        self.assertAlmostEqual(model.evaluate(keys, model.f32(0.2))[0], 4.0, places=5)
        self.assertAlmostEqual(model.evaluate(keys, 0.0)[0], 0.25)

    def test_hold_then_jump(self):
        keys = model.to_times([[0, 1, 0], [1, 0, 10]])
        self.assertEqual(model.evaluate(keys, 0.999)[0], 0)
        self.assertEqual(model.evaluate(keys, 1.0)[0], 10)

    def test_past_the_end_notifies_once(self):
        case = model.CASES[2]
        result = model.run(case)
        self.assertEqual(result['notified'], 1)
        self.assertIsNone(result['after'][2])
        self.assertEqual(result['after'][1]['elapsed'], '0.500000')


if __name__ == '__main__':
    unittest.main()

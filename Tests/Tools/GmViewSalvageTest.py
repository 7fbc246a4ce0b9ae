#!/usr/bin/python3
"""The game view's salvage decision on UI_MSG_ITEM_SALVAGE, written from the description of the
salvage prompt alone, against the table Tests/Data/GmView/SalvageDecisions.txt that the C++ test
(Client.Ui.Game, GmViewUiMsgTest) compares the view's decision with. Run with --write to
regenerate the table."""
import itertools
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(ROOT, "Tests", "Data", "GmView", "SalvageDecisions.txt")


def salvage(a, e, n, u, k3):
    """What the view does: the steps in their order, the first that applies wins.

    a: the item's value was never set or its flags have 0x1100; e: its flags have 0x4110000;
    n: they lack 0x800000; u: they have 0x420000; k3: the dragged item's code argument is 3."""
    # 1. A and not E: the notice on channel 7, and the salvage is accepted.
    if a and not e:
        return "notice-accept"
    # 2. K = 3: without U the salvage ends; with U the kit prompt (98).
    if k3:
        return "prompt-98" if u else "end"
    # 3. Neither A nor E: with N the dialog when U, else the end; without N the prompt (99).
    if not a and not e:
        if n:
            return "dialog" if u else "end"
        return "prompt-99"
    # 4. Otherwise (E set): with N the dialog, without N the prompt (99).
    return "dialog" if n else "prompt-99"


def rows():
    for a, e, n, u, k3 in itertools.product((0, 1), repeat=5):
        yield "%d %d %d %d %d %s" % (a, e, n, u, k3, salvage(a, e, n, u, k3))


class SalvageDecisionTest(unittest.TestCase):
    def test_the_table_is_the_rule(self):
        with open(TABLE) as f:
            lines = [l.strip() for l in f if l.strip() and not l.startswith("#")]
        self.assertEqual(lines, list(rows()))

    def test_every_outcome_is_reached(self):
        outcomes = {r.split()[-1] for r in rows()}
        self.assertEqual(outcomes, {"notice-accept", "end", "prompt-98", "prompt-99", "dialog"})

    def test_a_known_item_without_special_flags_keeps_its_value(self):
        # Neither A nor E, N set (flags lack 0x800000), U clear: the salvage simply ends.
        self.assertEqual(salvage(0, 0, 1, 0, 0), "end")
        # The same item with a kit of argument 3 and the 0x420000 flags asks first.
        self.assertEqual(salvage(0, 0, 1, 1, 1), "prompt-98")


if __name__ == "__main__":
    if "--write" in sys.argv:
        with open(TABLE, "w") as f:
            f.write("# A E N U K3 outcome (Tests/Tools/GmViewSalvageTest.py --write)\n")
            f.write("".join(r + "\n" for r in rows()))
        sys.exit(0)
    unittest.main()

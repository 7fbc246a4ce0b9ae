#!/usr/bin/python3
"""The account pages' placeholder content (Tools/content/actpages.py): the countries' names follow
the client's country table, the committed order fixture is the generator's, and that order puts
the priority codes first and the rest by name with case folded."""
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
import actpages  # noqa: E402

FIXTURE = os.path.join(ROOT, 'Tests', 'Data', 'Ui', 'CountryOrder.txt')


class ActPagesContentTest(unittest.TestCase):
    def test_names_follow_the_clients_country_table(self):
        with open(os.path.join(ROOT, 'Client', 'Const', 'ConstChar.cpp')) as f:
            source = f.read()
        table = source[source.index('s_countryCode[] = {'):]
        table = table[:table.index('};')]
        codes = re.findall(r'u"(\w\w)"', table)
        self.assertEqual([code for code, _ in actpages.COUNTRIES], codes)
        names = actpages.country_strings(os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Misc.json'))
        self.assertEqual(len(names), len(codes))

    def test_the_fixture_is_the_generators_order(self):
        with open(FIXTURE, encoding='utf-8') as f:
            rows = [tuple(line.rstrip('\n').split('\t')) for line in f if not line.startswith('#')]
        self.assertEqual(rows, actpages.country_order())

    def test_priority_codes_lead_and_the_rest_go_by_folded_name(self):
        order = actpages.country_order()
        codes = [code for code, _ in order]
        self.assertEqual(codes[:8], ['__', 'CA', 'FR', 'DE', 'IT', 'ES', 'GB', 'US'])
        rest = [name for _, name in order[8:]]
        self.assertEqual(rest, sorted(rest, key=str.lower))
        # A name in lower case sorts among its letter, not after every capital.
        self.assertLess(rest.index('Estonia'), rest.index('eSwatini'))
        self.assertLess(rest.index('eSwatini'), rest.index('Ethiopia'))


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/python3
"""The loopback shop of the test peer (Tools/TestServer/vytestsrv/shop.py) on its own: its
control commands and their refusals, failures that run out, the store user's login, orders priced
from the catalogue, and the catalogue file's limits."""
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), 'Tools', 'TestServer'))
from vytestsrv import shop  # noqa: E402


class ShopTest(unittest.TestCase):
    def setUp(self):
        self.shop = shop.Shop()

    def test_commands_answer_done_or_an_error(self):
        cases = [
            ('linked off', None), ('linked maybe', 'error'), ('fail open 11', None), ('fail 0x27 10 3', None),
            ('fail 0x99 1', 'error'), ('fail open 1 0', 'error'), ('items 79', None), ('items -1', 'error'),
            ('items x', 'error'), ('currency 4', None), ('pending-subtotal 12.5', None),
            ('options 1:11,2:12', None), ('options 1-11', 'error'), ('country DE', None), ('country FR', 'error'),
            ('nothing', 'error'), ('', 'error'),
        ]
        for line, answer in cases:
            with self.subTest(line=line):
                got = self.shop.command(line.split())
                if answer is None:
                    self.assertIsNone(got)
                else:
                    self.assertTrue(got.startswith(answer), got)

    def test_a_failure_lasts_its_count_then_the_shop_answers_again(self):
        self.assertIsNone(self.shop.command(['fail', 'catalogue', '10', '2']))
        self.assertEqual([self.shop.failure(0x27) for _ in range(3)], [10, 10, 0])
        self.assertEqual(self.shop.failure(0x30), 0)

    def test_the_link_follows_the_setting_and_a_login(self):
        self.assertEqual(self.shop.open('a@x.invalid'), 0)
        self.shop.command(['linked', 'off'])
        self.assertEqual(self.shop.open('A@x.invalid'), shop.ERROR_NOT_LINKED)  # e-mails fold case
        self.assertEqual(self.shop.open('new@x.invalid'), shop.ERROR_NOT_LINKED)
        self.assertEqual(self.shop.login('a@x.invalid', 'buyer', 'wrong'), shop.ERROR_BAD_LOGIN)
        self.assertEqual(self.shop.login('a@x.invalid', 'buyer', 'secret'), 0)
        self.assertEqual(self.shop.open('a@x.invalid'), 0)
        # A new store user replaces the default one; only its digest is kept.
        self.assertEqual(self.shop.create_user('new@x.invalid', 'me', 'pw'), 0)
        self.assertNotIn('pw', json.dumps(vars(self.shop.account('new@x.invalid'))))
        self.assertEqual(self.shop.login('new@x.invalid', 'buyer', 'secret'), shop.ERROR_BAD_LOGIN)

    def test_orders_are_priced_in_the_shops_currency(self):
        items = {code: prices for code, _, prices in self.shop.catalogue['items']}
        order, currency, amount = self.shop.order('a@x.invalid', [(1, 1), (2, 2)])
        self.assertEqual((order, currency), (1001, 1))
        self.assertAlmostEqual(amount, items[1][0][1] + 2 * items[2][0][1])
        self.shop.command(['pending-subtotal', '9.25'])
        self.assertEqual(self.shop.order('a@x.invalid', [(1, 1)]), (1002, 1, 9.25))

    def test_the_phone_offer_names_the_country_and_only_its_code_buys(self):
        self.assertEqual(self.shop.phone_offer(), (1, shop.PHONE_VALUE, 'GB') + shop.PHONE_TEXTS)
        self.shop.command(['country', 'DE'])
        self.shop.command(['currency', '2'])
        self.assertEqual(self.shop.phone_offer()[:3], (2, shop.PHONE_VALUE, 'DE'))
        # The answer's text fields hold 19 and 15 units.
        self.assertLessEqual(len(shop.PHONE_TEXTS[0]), 19)
        self.assertLessEqual(len(shop.PHONE_TEXTS[1]), 15)
        self.assertEqual(self.shop.phone_purchase('12345'), 0)
        for code in ('', '1234', '123456', '54321'):
            self.assertEqual(self.shop.phone_purchase(code), shop.ERROR_BAD_PHONE_CODE)

    def test_the_catalogue_holds_at_most_78_codes_of_three_tables_of_four(self):
        self.assertLessEqual(len(self.shop.catalogue['items']), shop.MAX_CODES)
        self.shop.command(['items', '79'])
        self.assertEqual(len(self.shop.catalogue_items()), 79)
        with tempfile.TemporaryDirectory() as d:
            for name, doc in [('many', {'items': [{'code': i, 'name': 'n', 'prices': [[1] * 4] * 3}
                                                 for i in range(79)]}),
                              ('short', {'items': [{'code': 1, 'name': 'n', 'prices': [[1] * 3] * 3}]})]:
                path = os.path.join(d, name + '.json')
                with open(path, 'w') as f:
                    json.dump(doc, f)
                with self.subTest(name=name), self.assertRaises(ValueError):
                    shop.load_catalogue(path)


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/python3
"""The loopback shop of the test peer (Tools/TestServer/vytestsrv/shop.py) on its own: its
control commands and their refusals, failures that run out, the store user's login, orders priced
from the catalogue, the catalogue file's limits, the checkout's card checks and its trace; and the
peer's decryption of the card block against the openssl tool's."""
import datetime
import hashlib
import json
import struct
import subprocess
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), 'Tools', 'TestServer'))
from vytestsrv import requests, shop  # noqa: E402

TODAY = datetime.date(2026, 12, 19)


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


class CardTest(unittest.TestCase):
    def test_the_shop_takes_a_card_by_luhn_expiry_code_and_tail(self):
        good = '4111111111111111'
        # (name, number:code, tail, type, expiry, error)
        cases = [
            ('a good card', good + ':123', '11', 1, '03/2027', 0),
            ('this month', good + ':1234', '11', 2, '12/2026', 0),
            ('two-digit year', good + ':123', '11', 1, '01/27', 0),
            ('last month', good + ':123', '11', 1, '11/2026', 6),
            ('month 13', good + ':123', '11', 1, '13/2027', 6),
            ('no expiry', good + ':123', '11', 1, '', 6),
            ('luhn fails', '4111111111111112:123', '12', 1, '03/2027', 6),
            ('declined', '4000000000000002:123', '02', 1, '03/2027', 6),
            ('tail differs', good + ':123', '12', 1, '03/2027', 6),
            ('no tail', good + ':123', '', 1, '03/2027', 6),
            ('code of 2', good + ':12', '11', 1, '03/2027', 6),
            ('code of 5', good + ':12345', '11', 1, '03/2027', 6),
            ('type 4 needs 4', good + ':123', '11', 4, '03/2027', 6),
            ('type 4 with 4', '378282246310005:1234', '05', 4, '03/2027', 0),
            ('type 5 needs 4', good + ':123', '11', 5, '03/2027', 6),
            ('letters', '4111a11111111111:123', '11', 1, '03/2027', 6),
            ('too short', '4111111:123', '11', 1, '03/2027', 6),
            ('no colon', good + '123', '23', 1, '03/2027', 6),
            ('bank: no luhn, no expiry', '12345678:123', '78', 12, '', 0),
            ('bank: code still', '12345678:1', '78', 12, '', 6),
            ('on file: nothing', ':', '', 13, '', 0),
        ]
        for name, plain, tail, card_type, expiry, error in cases:
            with self.subTest(name):
                got = shop.check_card(bytearray(plain.encode()), tail, card_type, expiry, TODAY)
                self.assertEqual(got, error)
        self.assertEqual(shop.check_card(None, '11', 1, '03/2027', TODAY), 6)
        self.assertEqual(shop.check_card(None, '', 13, '', TODAY), 0)

    def test_the_trace_holds_lines_type_tail_and_the_digest(self):
        block = bytearray(b'4111111111111111:123')
        line = json.loads(shop.checkout_trace([(1, 2), (3, 1)], 8, '11', block))
        self.assertEqual(line, {'lines': [[1, 2], [3, 1]], 'type': 8, 'tail': '11',
                                'sha256': hashlib.sha256(b'4111111111111111:123').hexdigest()})
        self.assertIsNone(json.loads(shop.checkout_trace([], 13, '', None))['sha256'])

    def test_options_default_to_three_cards_and_follow_the_setting(self):
        self.assertEqual(shop.Shop().options, [(1, -1), (2, -1), (4, -1)])
        s = shop.Shop()
        self.assertIsNone(s.command(['options', '8:-1,13:250']))
        self.assertEqual(s.options, [(8, -1), (13, 250)])

    def test_the_peer_and_the_openssl_tool_decrypt_a_block_alike(self):
        plain = b'5500000000000004:321'
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'plain')
            with open(path, 'wb') as f:
                f.write(plain)
            block = subprocess.run(['openssl', 'pkeyutl', '-encrypt', '-inkey', requests.STORE_KEY, '-in', path,
                                    '-pkeyopt', 'rsa_padding_mode:oaep', '-pkeyopt', 'rsa_oaep_md:sha1',
                                    '-pkeyopt', 'rsa_mgf1_md:sha1'], check=True, capture_output=True).stdout
        decrypted = requests.oaep_decrypt(block)
        self.assertEqual(bytes(decrypted), plain)
        self.assertIsNone(requests.oaep_decrypt(bytes(255) + b'\1'))
        self.assertIsNone(requests.oaep_decrypt(block[:-1]))


class CheckoutHandlerTest(unittest.TestCase):
    """The peer's 0x36 handler on a stand-in connection: its answers, its trace line, and the
    decrypted block zeroed once the answer is made."""

    class Conn:
        def __init__(self):
            self.sent, self.traced, self.email = [], [], 'a@x.invalid'
            self.peer = type('Peer', (), {})()
            self.peer.shop, self.peer.knobs = shop.Shop(), {}
            self.peer.file_trace = self.traced.append

        def send_message(self, ident, fields):
            self.sent.append((ident, fields))

    @staticmethod
    def fields(card_type, tail, expiry, lines):
        def string(text):
            return struct.pack('<H', len(text)) + text.encode('utf-16-le')
        texts = ['Ada', '1 Row', 'London', 'Ot', 'GB', 'N1', expiry, '', '', '', '', '']
        items = b''.join(struct.pack('<I', code) for code, _ in lines)
        counts = b''.join(struct.pack('<I', count) for _, count in lines)
        return (struct.pack('<6I', 7, 0, card_type, 0, 0, 0) + bytes(256) + string(tail) +
                b''.join(string(t) for t in texts) + struct.pack('<H', len(lines)) + items +
                struct.pack('<H', len(lines)) + counts)

    def checkout(self, plain, card_type, tail, expiry='03/2045'):
        conn = self.Conn()
        blocks = []

        def decrypt(block):
            blocks.append(bytearray(plain))
            return blocks[-1]
        saved = requests.oaep_decrypt
        requests.oaep_decrypt = decrypt
        try:
            requests.Requests(conn).handle(0x36, self.fields(card_type, tail, expiry, [(1, 2)]))
        finally:
            requests.oaep_decrypt = saved
        self.assertEqual(blocks[0], bytes(len(plain)))  # zeroed
        return conn

    def test_a_good_card_gets_its_order_and_a_bad_one_error_six(self):
        conn = self.checkout(b'4111111111111111:123', 1, '11')
        (ident, values), (_, done) = conn.sent
        self.assertEqual(ident, 0x1e)
        self.assertEqual(struct.unpack_from('<4I', values), (7, 2, 1001, 1))  # the order is the second value
        self.assertEqual(struct.unpack('<II', done), (7, 0))
        self.assertEqual(json.loads(conn.traced[0][len('auth 0x36 '):]),
                         {'lines': [[1, 2]], 'type': 1, 'tail': '11',
                          'sha256': hashlib.sha256(b'4111111111111111:123').hexdigest()})
        conn = self.checkout(b'4000000000000002:123', 1, '02')
        self.assertEqual(conn.sent, [(0x03, struct.pack('<II', 7, 6))])
        self.assertEqual(conn.peer.shop.account('a@x.invalid').orders, [])


if __name__ == '__main__':
    unittest.main()

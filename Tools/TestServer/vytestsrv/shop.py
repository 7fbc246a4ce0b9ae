"""The loopback shop behind the store requests (docs/PROTOCOL.md, "Store"): per account a link
state, a store user with a password digest and its orders; one catalogue read from
Tools/TestServer/shop/catalogue.json; and the settings the control command `shop ...` changes.

Standard library only. Passwords never leave this module: a store user keeps the SHA-256 of its
password's UTF-16 and the trace shows the login and account requests without their fields.

Card checks (check_card) read the checkout's decrypted block in place, a bytearray the caller
zeroes after the answer: the shop copies no part of the number (Python's own integers of the
decryption are dropped, not wiped). The trace of a checkout (checkout_trace) holds its lines, the
payment type, the clear tail and the SHA-256 of the block's "number:code", never the number.
"""
import datetime
import hashlib
import json
import os

CATALOGUE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'shop', 'catalogue.json')
MAX_CODES = 78
CURRENCIES = 4

ERROR_NOT_LINKED = 176
ERROR_BAD_CARD = 6
ERROR_BAD_LOGIN = 21
ERROR_USER_EXISTS = 22
ERROR_BAD_PHONE_CODE = 23

# The phone offer (0x34's answer 0x24): its texts of kinds 0 and 1 (at most 19 and 15 units, the
# fields of the answer), and the one code its purchase (0x33) accepts.
PHONE_TEXTS = ('Text BUY to 80888', 'Call 0900 1234')
PHONE_VALUE = 6
PHONE_CODE = '12345'

# Request names of `shop fail`, by the request's client message id.
REQUESTS = {
    'open': 0x1d, 'catalogue': 0x27, 'catalogue-alt': 0x30, 'create': 0x1f, 'login': 0x24,
    'checkout': 0x36, 'close': 0x2d, 'options': 0x2b, 'phone': 0x34, 'phone-purchase': 0x33,
}
# Every account can log in as this store user until it makes its own.
DEFAULT_USER = ('buyer', 'secret')
# The payment options of the subtotal answer (type, value) until `shop options` sets others:
# three cards, none of them the account's own.
DEFAULT_OPTIONS = [(1, -1), (2, -1), (4, -1)]
# Payment types: a bank account (no card number rules, no expiry), the account's payment on file
# (nothing to check), the two whose security code has four digits.
CARD_BANK = 12
CARD_ON_FILE = 13
FOUR_DIGIT_CODES = (4, 5)
# Numbers ending so are declined.
DECLINED_END = b'0002'


def digest(password):
    return hashlib.sha256(password.encode('utf-16-le')).hexdigest()


def load_catalogue(path=CATALOGUE):
    """{currency, discount, items: [(code, name, [[4 prices] x 3])]}, checked."""
    with open(path, encoding='utf-8') as f:
        doc = json.load(f)
    items = []
    for item in doc['items']:
        prices = item['prices']
        if len(prices) != 3 or any(len(t) != CURRENCIES for t in prices):
            raise ValueError('catalogue: code %s needs three tables of %d prices' % (item['code'], CURRENCIES))
        items.append((int(item['code']), str(item['name']), [[float(p) for p in t] for t in prices]))
    if len(items) > MAX_CODES:
        raise ValueError('catalogue: %d codes, at most %d' % (len(items), MAX_CODES))
    return {'currency': int(doc.get('currency', 1)), 'discount': int(doc.get('discount', 0)), 'items': items}


class Account:
    def __init__(self, linked):
        self.linked = linked
        self.user, self.password = DEFAULT_USER[0], digest(DEFAULT_USER[1])
        self.orders = []
        self.closes = 0


class Shop:
    """The shop of one peer: the catalogue, the settings and the accounts by e-mail."""

    def __init__(self, path=CATALOGUE):
        self.catalogue = load_catalogue(path)
        self.accounts = {}
        self.linked = True
        self.items = None          # `shop items N`: N answers, the catalogue's codes repeated
        self.currency = self.catalogue['currency']
        self.discount = self.catalogue['discount']
        self.pending_subtotal = None
        self.options = list(DEFAULT_OPTIONS)  # [(type, value)]
        self.country = 'GB'
        self.failures = {}         # request id -> [code, remaining]

    def account(self, email):
        key = (email or '').lower()
        if key not in self.accounts:
            self.accounts[key] = Account(self.linked)
        return self.accounts[key]

    # ---- control ----
    def command(self, words):
        """`shop ...` without its first word: None when done, else the error text."""
        if not words:
            return 'error shop needs a setting'
        name, args = words[0], words[1:]
        try:
            if name == 'linked' and len(args) == 1 and args[0] in ('on', 'off'):
                self.linked = args[0] == 'on'
                for account in self.accounts.values():
                    account.linked = self.linked
            elif name == 'fail' and len(args) in (2, 3):
                ident = REQUESTS.get(args[0])
                if ident is None:
                    ident = int(args[0], 0)
                    if ident not in REQUESTS.values():
                        return 'error no store request %s' % args[0]
                count = int(args[2], 0) if len(args) == 3 else 1
                if count < 1:
                    return 'error count must be at least 1'
                self.failures[ident] = [int(args[1], 0) & 0xFFFFFFFF, count]
            elif name == 'items' and len(args) == 1:
                n = int(args[0], 0)
                if not 0 <= n <= 4096:
                    return 'error items are 0 to 4096'
                self.items = n
            elif name == 'currency' and len(args) == 1:
                self.currency = int(args[0], 0) & 0xFFFFFFFF
            elif name == 'discount' and len(args) == 1:
                self.discount = int(args[0], 0) & 0xFFFFFFFF
            elif name == 'pending-subtotal' and len(args) == 1:
                self.pending_subtotal = float(args[0])
            elif name == 'options' and len(args) == 1:
                pairs = [p.split(':') for p in args[0].split(',') if p]
                if any(len(p) != 2 for p in pairs) or len(pairs) > 16:
                    return 'error options are T:V,... (at most 16)'
                self.options = [(int(t, 0), int(v, 0)) for t, v in pairs]
            elif name == 'country' and len(args) == 1 and args[0] in ('GB', 'DE'):
                self.country = args[0]
            else:
                return 'error unknown shop setting %s' % ' '.join(words)
        except ValueError:
            return 'error bad number in %s' % ' '.join(words)
        return None

    def phone_offer(self):
        """(currency, value, country code, kind-0 text, kind-1 text) of the phone offer."""
        return (self.currency, PHONE_VALUE, self.country) + PHONE_TEXTS

    def phone_purchase(self, code):
        """The error of a phone purchase with the code the player typed."""
        return 0 if code == PHONE_CODE else ERROR_BAD_PHONE_CODE

    def failure(self, ident):
        """The error the next answer to this request carries, 0 for none."""
        entry = self.failures.get(ident)
        if not entry:
            return 0
        entry[1] -= 1
        if entry[1] <= 0:
            del self.failures[ident]
        return entry[0]

    # ---- answers ----
    def catalogue_items(self):
        items = self.catalogue['items']
        n = len(items) if self.items is None else self.items
        out = []
        for i in range(n):
            code, name, prices = items[i % len(items)] if items else (i + 1, 'item %d' % i, [[0.0] * 4] * 3)
            out.append((code, name, prices))
        return out

    def open(self, email):
        return 0 if self.account(email).linked else ERROR_NOT_LINKED

    def login(self, email, user, password):
        account = self.account(email)
        if user != account.user or digest(password) != account.password:
            return ERROR_BAD_LOGIN
        account.linked = True
        return 0

    def create_user(self, email, user, password):
        account = self.account(email)
        if not user or not password:
            return ERROR_BAD_LOGIN
        account.user, account.password = user, digest(password)
        account.linked = True
        return 0

    def order(self, email, lines):
        """Records an order; (order id, currency, amount)."""
        account = self.account(email)
        total = 0.0
        prices = {code: p for code, _, p in self.catalogue['items']}
        for code, count in lines:
            table = prices.get(code)
            if table and self.currency < CURRENCIES:
                total += table[0][self.currency] * count
        if self.pending_subtotal is not None:
            total = self.pending_subtotal
        account.orders.append({'lines': lines, 'total': total})
        return 1000 + len(account.orders), self.currency, total

    def close(self, email):
        self.account(email).closes += 1


# ---- card checks ----
def _digits(buf, start, end):
    return end > start and all(0x30 <= buf[i] <= 0x39 for i in range(start, end))


def _luhn(buf, start, end):
    total = 0
    for k, i in enumerate(range(end - 1, start - 1, -1)):
        d = buf[i] - 0x30
        if k % 2:
            d = d * 2 - 9 if d > 4 else d * 2
        total += d
    return total % 10 == 0


def _ends_with(buf, end, suffix):
    return end >= len(suffix) and all(buf[end - len(suffix) + i] == suffix[i] for i in range(len(suffix)))


def _expiry_ok(text, today):
    """"MM/YYYY" (or "MM/YY") not before today's month."""
    month, _, year = text.partition('/')
    if not (month.isdigit() and year.isdigit() and len(year) in (2, 4) and 1 <= int(month) <= 12):
        return False
    year = int(year) + (2000 if len(year) == 2 else 0)
    return (year, int(month)) >= (today.year, today.month)


def check_card(block, tail, card_type, expiry, today=None):
    """0 when the checkout's decrypted block (b"number:code", a bytearray or None), its clear tail
    and its expiry text make a payment the shop takes, else ERROR_BAD_CARD."""
    if card_type == CARD_ON_FILE:
        return 0
    if block is None:
        return ERROR_BAD_CARD
    colon = block.find(b':')
    if colon < 0:
        return ERROR_BAD_CARD
    code = len(block) - colon - 1
    tail_bytes = tail.encode('ascii', 'replace')
    if not _digits(block, 0, colon) or not _digits(block, colon + 1, len(block)):
        return ERROR_BAD_CARD
    if code not in (3, 4) or (card_type in FOUR_DIGIT_CODES and code != 4):
        return ERROR_BAD_CARD
    if len(tail_bytes) != min(2, colon) or not _ends_with(block, colon, tail_bytes):
        return ERROR_BAD_CARD
    if card_type == CARD_BANK:
        return 0
    today = today or datetime.datetime.now(datetime.timezone.utc).date()
    if not 12 <= colon <= 19 or not _luhn(block, 0, colon) or not _expiry_ok(expiry, today):
        return ERROR_BAD_CARD
    if _ends_with(block, colon, DECLINED_END):
        return ERROR_BAD_CARD
    return 0


def checkout_trace(lines, card_type, tail, block):
    """The trace's view of a checkout: {lines, type, tail, sha256 of the block's "number:code"}."""
    return json.dumps({'lines': [list(line) for line in lines], 'type': card_type, 'tail': tail,
                       'sha256': hashlib.sha256(block).hexdigest() if block is not None else None},
                      sort_keys=True)

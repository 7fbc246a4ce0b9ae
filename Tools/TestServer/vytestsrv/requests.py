"""The `auth` listener's answers to account, character, friend, district, map-transfer,
stored-data and store requests (docs/PROTOCOL.md, authentication server).

Proofs are checked against the account's proof digest; the checkout's card field is decrypted
with the test store key and checked by the shop (shop.check_card): card data is never stored or
traced, and its buffers are zeroed once the answer is made.
"""
import hashlib
import os
import struct

from vytestsrv import auth
from vytestsrv import shop

ERROR_BAD_PROOF = 4
ERROR_NO_CHARACTER = 5
ERROR_ACCOUNT_EXISTS = 8
ERROR_MATRIX_ANSWER = 9
STORE_KEY = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'keys', 'store-test-rsa.pem')
# District counts the peer reports: (index, count); indexes of 11 and more are not districts.
DISTRICTS = [(0, 5), (3, 7), (10, 1), (11, 100), (200, 2)]
# Messages whose fields the trace leaves out (card data, phone codes, password proofs and digests); the checkout
# (0x36) is traced by its handler, without its card.
SECRET = (0x05, 0x19, 0x1f, 0x24, 0x33, 0x36, 0x39)
TRACED_BY_HANDLER = (0x36,)
# The checkout's texts after the card's tail, in order: the expiry is the seventh.
CHECKOUT_EXPIRY = 6


def program_digest(data):
    """SHA-1 with each 4-byte group reversed, the client's digest byte order."""
    d = hashlib.sha1(data).digest()
    return b''.join(d[i:i + 4][::-1] for i in range(0, 20, 4))


def proof_ok(account, challenge, random, response):
    digest = bytes.fromhex(account['proof'])
    return program_digest(struct.pack('<II', random, challenge) + digest) == response


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def u32(self):
        v = struct.unpack_from('<I', self.data, self.pos)[0]
        self.pos += 4
        return v

    def u8(self):
        self.pos += 1
        return self.data[self.pos - 1]

    def blob(self, n):
        self.pos += n
        return self.data[self.pos - n:self.pos]

    def string(self):
        n = struct.unpack_from('<H', self.data, self.pos)[0]
        self.pos += 2 + 2 * n
        return self.data[self.pos - 2 * n:self.pos].decode('utf-16-le', 'replace')

    def array(self, shift=0):
        n = struct.unpack_from('<H', self.data, self.pos)[0]
        self.pos += 2 + (n << shift)
        return self.data[self.pos - (n << shift):self.pos]


def _load_store_key():
    """(n, d) of the test store key, read from its PEM with the openssl tool's text dump."""
    import subprocess
    out = subprocess.run(['openssl', 'rsa', '-in', STORE_KEY, '-noout', '-text'], check=True,
                         capture_output=True, text=True).stdout
    parts, name = {}, None
    for line in out.splitlines():
        if not line.startswith(' '):
            name = line.split(':')[0].strip()
            parts[name] = ''
        elif name:
            parts[name] += line.strip().replace(':', '')
    return int(parts['modulus'], 16), int(parts['privateExponent'], 16)


_key = None


def oaep_decrypt(block):
    """RSAES-OAEP (SHA-1, MGF1-SHA-1, empty label) with the test key: the message as a bytearray
    the caller zeroes once done with it, or None when malformed. The padded block is zeroed here."""
    global _key
    if _key is None:
        _key = _load_store_key()
    n, d = _key
    if len(block) != 256:
        return None
    em = bytearray(pow(int.from_bytes(block, 'big'), d, n).to_bytes(256, 'big'))

    def mgf1(seed, length):
        out = bytearray()
        for c in range((length + 19) // 20):
            out += hashlib.sha1(seed + struct.pack('>I', c)).digest()
        return out[:length]

    db = em[21:]
    seed = bytearray(a ^ b for a, b in zip(em[1:21], mgf1(db, 20)))
    mask = mgf1(bytes(seed), len(db))
    for i in range(len(db)):
        db[i] ^= mask[i]
    start = 20
    while start < len(db) and db[start] == 0:
        start += 1
    good = em[0] == 0 and db[:20] == hashlib.sha1(b'').digest() and start < len(db) and db[start] == 1
    message = bytearray(db[start + 1:]) if good else None
    for buf in (em, db, seed, mask):
        buf[:] = bytes(len(buf))
    return message


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def f32(v):
    return struct.pack('<f', v)


def result(conn, trans, error=0):
    conn.send_message(0x03, u32(trans) + u32(error))


class Requests:
    """Per-connection request state: the stored-data upload and the store's knobs."""

    def __init__(self, conn):
        self.conn = conn
        self.upload = None
        self.played = None  # (account id, character id) of the last play request

    @property
    def account(self):
        email = getattr(self.conn, 'email', None)
        return auth.load_account(self.conn.peer.auth.state, email) if email else None

    def save(self, account, old_email=None):
        auth.save_account(self.conn.peer.auth.state, account, old_email)

    def handle(self, ident, fields):
        handler = getattr(self, 'on_%02x' % ident, None)
        if handler is None:
            return False
        handler(Reader(fields))
        return True

    # ---- account ----
    def _proved(self, r, trans):
        random, response = r.u32(), r.blob(20)
        account = self.account
        if account is None or not proof_ok(account, self.conn.challenge, random, response):
            result(self.conn, trans, ERROR_BAD_PROOF)
            return None
        return account

    def on_05(self, r):
        trans = r.u32()
        account = self._proved(r, trans)
        if account is None:
            return
        digest, email = r.blob(20), r.string()
        old = account['email']
        account['proof'] = digest.hex()
        if email:
            account['email'] = email
            self.conn.email = email
        self.save(account, old)
        result(self.conn, trans)

    def on_19(self, r):
        trans = r.u32()
        account = self._proved(r, trans)
        if account is None:
            return
        account['proof'] = r.blob(20).hex()
        self.save(account)
        result(self.conn, trans)

    def on_39(self, r):
        """Account creation: the knob `create-account-result` answers for the peer when not 0."""
        trans, email, digest = r.u32(), r.string(), r.blob(20)
        error = self.conn.peer.knobs.get('create-account-result', 0)
        state = self.conn.peer.auth.state
        if not error and auth.load_account(state, email) is not None:
            error = ERROR_ACCOUNT_EXISTS
        if not error:
            auth.create_account(state, email, digest)
        result(self.conn, trans, error)

    def on_17(self, r):
        result(self.conn, r.u32())

    def on_18(self, r):
        result(self.conn, r.u32())

    def on_21(self, r):
        trans, total = r.u32(), r.u32()
        self.upload = (trans, total, bytearray())

    def on_20(self, r):
        trans, chunk = r.u32(), r.array()
        if self.upload is None or self.upload[0] != trans:
            return
        data = self.upload[2]
        data += chunk
        if len(data) >= self.upload[1]:
            account = self.account
            if account is not None:
                account['blob'] = bytes(data).hex()
                self.save(account)
            self.upload = None
            result(self.conn, trans, 0 if account is not None else ERROR_NO_CHARACTER)

    def on_26(self, r):
        # The accepted agreement's version: stored as the account's agreement byte, no answer.
        account = self.account
        if account is not None:
            account['eula'] = r.u8()
            self.save(account)

    # ---- characters ----
    def _find(self, account, name):
        for c in account['characters'] if account else []:
            if c['name'].lower() == name.lower():
                return c
        return None

    def _character(self, trans, name):
        """(account, character) of the signed-in account, or None after answering error 5."""
        account = self.account
        c = self._find(account, name)
        if c is None:
            result(self.conn, trans, ERROR_NO_CHARACTER)
            return None
        return account, c

    def on_07(self, r):
        trans = r.u32()
        found = self._character(trans, r.string())
        if found is None:
            return
        account, c = found
        account['characters'].remove(c)
        self.save(account)
        result(self.conn, trans)

    def on_09(self, r):
        trans, name = r.u32(), r.string()
        account = self.account
        if account is None or self._find(account, name):
            result(self.conn, trans, ERROR_NO_CHARACTER)
            return
        account['characters'].append({'name': name, 'id': os.urandom(16).hex()})
        self.save(account)
        result(self.conn, trans)

    def on_0a(self, r):
        trans = r.u32()
        found = self._character(trans, r.string())
        if found is None:
            return
        account, c = found
        # The play grant lets the game listener accept this character's connect header.
        account_id, character_id = bytes.fromhex(account['account_id']), bytes.fromhex(c['id'])
        ticket = self.conn.peer.auth.grant(account_id, character_id)
        self.played = (account_id, character_id)
        self.conn.send_message(0x11, u32(trans) + u32(0) + u32(0) + bytes(16) + account_id + character_id +
                               u32(0) + auth.array(b'') + bytes([0]) + u32(0))
        self.conn.send_message(0x08, u32(trans) + u32(ticket) + auth.address(*self.conn.peer.game_address()) +
                               u32(0))

    def _rename(self, r):
        trans, old, new = r.u32(), r.string(), r.string()
        found = self._character(trans, old)
        if found is None:
            return
        account, c = found
        c['name'] = new
        self.save(account)
        result(self.conn, trans)

    on_2a = on_37 = _rename

    # ---- friends: a known character's name comes back as a text in its own spelling ----
    def _spelling(self, name):
        for path in _account_files(self.conn.peer.auth.state):
            account = auth.load_account_file(path)
            c = self._find(account, name)
            if c is not None:
                return c['name']
        return None

    def _text(self, trans, name):
        spelling = self._spelling(name)
        if spelling:
            self.conn.send_message(0x04, u32(trans) + auth.string(spelling))

    def on_1a(self, r):
        trans, category, own, friend = r.u32(), r.u32(), r.string(), r.string()
        self._text(trans, friend)
        result(self.conn, trans)

    def on_0c(self, r):
        trans, category, entry = r.u32(), r.u32(), r.blob(16)
        self.conn.send_message(0x0a, u32(trans) + u32(category) + entry + auth.string('Listed Friend'))
        result(self.conn, trans)

    def on_1b(self, r):
        trans, entry, name = r.u32(), r.blob(16), r.string()
        self._text(trans, name)
        result(self.conn, trans)

    # ---- districts and map transfers ----
    def on_0b(self, r):
        trans, _game_type, region, map_id = r.u32(), r.u32(), r.u32(), r.u32()
        counts = self.conn.peer.district_counts.get((map_id, region))
        districts = list(enumerate(counts)) if counts is not None else DISTRICTS
        pairs = b''.join(bytes(p) for p in districts)
        self.conn.send_message(0x1a, u32(trans) + bytes([len(districts)]) + pairs)

    def _transfer_result(self):
        """The knob `map-transfer-result`: the error every map transfer is answered with (0)."""
        return self.conn.peer.knobs.get('map-transfer-result', 0)

    def on_25(self, r):
        trans, game, map_id, district, territory = r.u32(), r.u32(), r.u32(), r.u32(), r.u32()
        error = self._transfer_result()
        if error:
            result(self.conn, trans, error)
            return
        self.conn.send_message(0x09, u32(trans) + u32(game + 100) + u32(map_id + 100) +
                               bytes(range(24, 48)) + u32(77))

    def on_29(self, r):
        trans, game, map_id, district, territory = r.u32(), r.u32(), r.u32(), r.u32(), r.u32()
        error = self._transfer_result()
        address = bytes(range(48, 72))
        if not error and self.played:
            # The client connects with the request's game type as its server word: the grant
            # carries it as the ticket.
            self.conn.peer.auth.grant(*self.played, ticket=game)
            address = auth.address(*self.conn.peer.game_address())
        self.conn.send_message(0x08, u32(trans) + u32(territory + 1) + address + u32(error))

    # ---- store (the loopback shop, shop.py) ----
    @property
    def shop(self):
        return self.conn.peer.shop

    @property
    def email(self):
        return getattr(self.conn, 'email', None)

    def _values(self, trans, order=1234, currency=3, amount=-3.5):
        # The second value is the order number; the client negates the third float: it carries the
        # amount.
        self.conn.send_message(0x1e, u32(trans) + u32(2) + u32(order) + u32(currency) +
                               b''.join(f32(v) for v in (1.5, 2.5, -amount, 4.5, 5.5)))

    def on_1d(self, r):
        """Store opening: error 176 while the account's store link is off."""
        trans = r.u32()
        r.u32()
        error = self.shop.failure(0x1d) or self.shop.open(self.email)
        result(self.conn, trans, error)

    def _catalogue(self, ident, r):
        trans = r.u32()
        error = self.shop.failure(ident)
        if error:
            result(self.conn, trans, error)
            return
        for code, name, prices in self.shop.catalogue_items():
            fields = b''.join(f32(p) for table in prices for p in table)
            self.conn.send_message(0x23, u32(trans) + u32(code) + fields + auth.string(name[:15]))
        self.conn.send_message(0x1d, u32(trans) + u32(self.shop.discount) + u32(self.shop.currency))

    def on_27(self, r):
        self._catalogue(0x27, r)

    def on_30(self, r):
        self._catalogue(0x30, r)

    def on_1f(self, r):
        """A new store user: the first two strings are its name and password."""
        trans = r.u32()
        for _ in range(5):
            r.u32()
        user, password = r.string(), r.string()
        error = self.shop.failure(0x1f) or self.shop.create_user(self.email, user, password)
        del password
        if not error:
            self.conn.send_message(0x1c, u32(trans) + u32(42))
        result(self.conn, trans, error)

    def on_24(self, r):
        """Store login: the account's store user and password link the account."""
        trans = r.u32()
        user, password = r.string(), r.string()
        error = self.shop.failure(0x24) or self.shop.login(self.email, user, password)
        del password
        if not error:
            self.conn.send_message(0x1c, u32(trans) + u32(42))
        result(self.conn, trans, error)

    def on_2d(self, r):
        trans = r.u32()
        self.shop.close(self.email)
        result(self.conn, trans, self.shop.failure(0x2d))

    def on_36(self, r):
        """The checkout: the card block decrypted with the test key and checked (shop.check_card),
        traced without it (shop.checkout_trace), zeroed before the answer."""
        trans = r.u32()
        values = [r.u32() for _ in range(5)]
        card_type = values[1]
        block = oaep_decrypt(r.blob(256))
        try:
            tail = r.string()
            texts = [r.string() for _ in range(12)]
            items, counts = r.array(2), r.array(2)
            lines = [(struct.unpack_from('<I', items, 4 * i)[0], struct.unpack_from('<I', counts, 4 * i)[0])
                     for i in range(min(len(items), len(counts)) // 4)]
            self.conn.peer.file_trace('auth 0x36 ' + shop.checkout_trace(lines, card_type, tail, block))
            error = self.shop.failure(0x36) or shop.check_card(block, tail, card_type, texts[CHECKOUT_EXPIRY])
        finally:
            if block is not None:
                block[:] = bytes(len(block))
            del block
        if error:
            result(self.conn, trans, error)
            return
        order, currency, amount = self.shop.order(self.email, lines)
        self._values(trans, order, currency, amount)
        result(self.conn, trans)

    def on_33(self, r):
        """The phone purchase: {trans, shop code, option, value, code}; only the shop's code buys."""
        trans = r.u32()
        for _ in range(3):
            r.u32()
        code = r.string()
        error = self.shop.failure(0x33) or self.shop.phone_purchase(code)
        del code
        if not error:
            self._values(trans)
        result(self.conn, trans, error)

    def on_34(self, r):
        """The phone offer: the shop's currency, a value, its country and the texts of both kinds."""
        trans = r.u32()
        error = self.shop.failure(0x34)
        if error:
            result(self.conn, trans, error)
            return
        currency, value, country, kind0, kind1 = self.shop.phone_offer()
        self.conn.send_message(0x24, u32(trans) + u32(currency) + u32(value) + auth.string(country) +
                               auth.string(kind0) + auth.string(kind1))
        result(self.conn, trans)

    def on_2b(self, r):
        trans = r.u32()
        # The first array the values, the second the types (the client's order).
        first, second = [v for _, v in self.shop.options], [t for t, _ in self.shop.options]
        if self.conn.peer.knobs.get('options-mismatch'):
            second.append(14)
        self.conn.send_message(0x1f, u32(trans) +
                               struct.pack('<H', len(first)) + b''.join(u32(v) for v in first) +
                               struct.pack('<H', len(second)) + b''.join(u32(v) for v in second))
        self._values(trans)
        result(self.conn, trans)

    def on_35(self, r):
        trans = r.u32()
        self.conn.send_message(0x26, u32(trans) + u32(7))
        result(self.conn, trans)

    def on_32(self, r):
        """The matrix-card answer: checked against the account's, when it has a challenge."""
        trans, answer = r.u32(), r.string()
        account = self.account
        matrix = account.get('matrix') if account else None
        error = 0 if matrix is None or answer == matrix['answer'] else ERROR_MATRIX_ANSWER
        result(self.conn, trans, error)


def _account_files(state):
    folder = os.path.join(state, 'accounts')
    try:
        return [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith('.json')]
    except OSError:
        return []

"""The `auth` listener's account state and sign-in (docs/PROTOCOL.md, authentication server).

The state keeps digests only: accounts/<sha256 of the e-mail>.json with a salted password digest
and the proof digest the protocol's password proofs are checked against (files 0600, folders
0700). Tokens live in memory: one use, 60 seconds.
"""
import hashlib
import json
import os
import secrets
import socket
import struct
import time

from vytestsrv import summaries

HEADER = struct.pack('<4I', 0x000C0400, 1, 1, 4)
TOKEN_SECONDS = 60
ERROR_BAD_TOKEN = 3
STORED_CHUNK = 4096
GAME_HEADER_BYTES = 64
GAME_REFUSED = 4
GRANT_SECONDS = 60


def _account_path(state, email):
    folder = os.path.join(state, 'accounts')
    os.makedirs(folder, mode=0o700, exist_ok=True)
    name = hashlib.sha256(email.lower().encode()).hexdigest()
    return os.path.join(folder, name + '.json')


def _write_private(path, data):
    fd = os.open(path + '.tmp', os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, 'w') as f:
        json.dump(data, f)
    os.replace(path + '.tmp', path)


def add_account(state, email, game_accounts=1, characters=2, email_status=1):
    """Makes an account with a generated password; returns the password."""
    os.makedirs(state, mode=0o700, exist_ok=True)
    password = secrets.token_urlsafe(12)
    salt = secrets.token_bytes(16)
    account = {
        'email': email,
        'salt': salt.hex(),
        'digest': hashlib.pbkdf2_hmac('sha256', password.encode(), salt, 100000).hex(),
        'proof': proof_digest(email, password).hex(),
        'email_status': email_status,
        'user_id': secrets.token_bytes(16).hex(),
        'account_id': secrets.token_bytes(16).hex(),
        'game_accounts': game_accounts,
        'eula': 0,
        'characters': [{'name': 'Test Hero %d' % (i + 1), 'id': secrets.token_bytes(16).hex()}
                       for i in range(characters)],
        # Sent unsorted on purpose: the client keeps them sorted.
        'features': [[7, 1], [2, 3], [5, 2]],
    }
    _write_private(_account_path(state, email), account)
    return password


def create_account(state, email, proof):
    """An account made by the client's account-creation request: its proof digest as sent, no
    password of the peer's own and no characters."""
    os.makedirs(state, mode=0o700, exist_ok=True)
    account = {
        'email': email,
        'proof': proof.hex(),
        'email_status': 0,
        'user_id': secrets.token_bytes(16).hex(),
        'account_id': secrets.token_bytes(16).hex(),
        'game_accounts': 1,
        'eula': 0,
        'characters': [],
        'features': [],
    }
    _write_private(_account_path(state, email), account)


def _int(value, low, high):
    n = int(value, 0)
    if not low <= n <= high:
        raise ValueError('%s is not %d to %d' % (value, low, high))
    return n


def _features(value):
    pairs = []
    for item in filter(None, value.split(',')):
        feature, _, count = item.partition(':')
        pairs.append([_int(feature, 0, 0xFFFF), _int(count, 0, 0xFFFF)])
    return pairs


def _matrix(value):
    """C1,C2,C3;ANSWER: three card cells (any u32, so that cells off the card can be sent) and
    the digits the client must answer; empty for none."""
    if not value:
        return None
    cells, sep, answer = value.partition(';')
    words = cells.split(',')
    if not sep or len(words) != 3 or not answer.isdigit() or len(answer) > 9:
        raise ValueError('matrix %s is not C1,C2,C3;DIGITS (at most 9 digits)' % value)
    return {'cells': [_int(w, 0, 0xFFFFFFFF) for w in words], 'answer': answer}


def _security_code(value):
    """The code the portal asks for before it answers the login (at most 8 characters, as the
    client's field holds); empty for none."""
    if len(value) > 8 or not value.isalnum() and value:
        raise ValueError('security-code %s is not up to 8 letters or digits' % value)
    return value


def _prefs(value):
    """The account's preference record the client loads at sign-in (0x16), in hex; at most the
    client's 2048 bytes."""
    data = bytes.fromhex(value)
    if len(data) > 2048:
        raise ValueError('prefs of %d bytes is more than 2048' % len(data))
    return data.hex()


# account set KEY=VALUE: the account field each key sets and how its value reads.
SETTINGS = {
    'eula': ('eula', lambda v: _int(v, 0, 255)),
    'email-status': ('email_status', lambda v: _int(v, 0, 0xFFFFFFFF)),
    'territory': ('territory', lambda v: _int(v, 0, 0xFFFFFFFF)),
    'server-territory': ('server_territory', lambda v: _int(v, 0, 0xFFFFFFFF)),
    'features': ('features', _features),
    'characters': ('characters', lambda v: summaries.characters(v, lambda: secrets.token_bytes(16))),
    'matrix': ('matrix', _matrix),
    'security-code': ('security_code', lambda v: _security_code(v)),
    'prefs': ('blob', _prefs),
}


def set_account(state, email, settings):
    """Sets the account's fields from KEY=VALUE words; ValueError names a bad one (nothing is
    written then), KeyError an unknown account."""
    account = load_account(state, email)
    if account is None:
        raise KeyError('no account %s' % email)
    for word in settings:
        key, sep, value = word.partition('=')
        if not sep or key not in SETTINGS:
            raise ValueError('unknown setting %s (%s)' % (word, ', '.join(sorted(SETTINGS))))
        field, parse = SETTINGS[key]
        account[field] = parse(value)
    save_account(state, account)


def proof_digest(email, password):
    """SHA-1 over the password's UTF-16 (100 units at most) and the e-mail's with A-Z lowered (63
    at most), each 4-byte group reversed: the client's digest byte order."""
    lowered = ''.join(c.lower() if 'A' <= c <= 'Z' else c for c in email)
    d = hashlib.sha1(password[:100].encode('utf-16-le') + lowered[:63].encode('utf-16-le')).digest()
    return b''.join(d[i:i + 4][::-1] for i in range(0, 20, 4))


def load_account_file(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def load_account(state, email):
    return load_account_file(_account_path(state, email))


def save_account(state, account, old_email=None):
    _write_private(_account_path(state, account['email']), account)
    if old_email and old_email.lower() != account['email'].lower():
        os.remove(_account_path(state, old_email))


def u32(v):
    return struct.pack('<I', v)


def string(text):
    units = text.encode('utf-16-le')
    return struct.pack('<H', len(units) // 2) + units


def array(data):
    return struct.pack('<H', len(data)) + data


class AuthState:
    """Tokens, the stored file and counters shared by the listener's connections."""

    def __init__(self, state):
        self.state = state
        self.tokens = {}
        self.stored_file = None
        self.connections_made = 0
        self.grants = []  # (account id, character id, ticket, expiry)

    def mint(self, email):
        account = load_account(self.state, email)
        if account is None:
            raise KeyError('no account %s' % email)
        token = secrets.token_bytes(16)
        self.tokens[token] = (email, time.monotonic() + TOKEN_SECONDS)
        return account['user_id'], token.hex()

    def take_token(self, user_id, token):
        entry = self.tokens.pop(token, None)
        if entry is None or entry[1] < time.monotonic():
            return None
        account = load_account(self.state, entry[0])
        if account is None or bytes.fromhex(account['user_id']) != user_id:
            return None
        return account


    def grant(self, account_id, character_id, ticket=None):
        """A game connection for the character within 60 s, its header carrying the ticket (a
        random one unless given)."""
        if ticket is None:
            ticket = secrets.randbits(32)
        now = time.monotonic()
        self.grants = [g for g in self.grants if g[3] >= now]
        self.grants.append((account_id, character_id, ticket, now + GRANT_SECONDS))
        return ticket

    def check_game_header(self, header):
        """None when the header matches a play grant of the last 60 s, else the refusal code."""
        magic, build, program, a = struct.unpack_from('<4I', header, 0)
        account_id, character_id = header[24:40], header[40:56]
        if (magic, build, program) != (0x000C0500, 1, 1):
            return GAME_REFUSED
        now = time.monotonic()
        for g in self.grants:
            if g[:3] == (account_id, character_id, a) and g[3] >= now:
                return None
        return GAME_REFUSED


def address(host, port):
    """The client's 24-byte server address: an IPv4 socket address and zeros."""
    return struct.pack('<H', 2) + struct.pack('>H', port) + socket.inet_aton(host) + bytes(16)


def on_greeting(conn):
    conn.challenge = secrets.randbits(32)
    conn.send_message(0x01, u32(conn.challenge) + u32(0))


def on_sign_in(conn, auth, fields):
    trans = struct.unpack_from('<I', fields, 0)[0]
    user_id, token = fields[4:20], fields[20:36]
    account = auth.take_token(user_id, token)
    if account is None:
        conn.send_message(0x03, u32(trans) + u32(ERROR_BAD_TOKEN))
        return
    chars = account['characters']
    features = b''.join(struct.pack('<HH', f, c) for f, c in account['features'])
    first_char = bytes.fromhex(chars[0]['id']) if chars else bytes(16)
    if 'server_territory' in account:
        # The welcome again, now with the account's server territory.
        conn.send_message(0x01, u32(conn.challenge) + u32(account['server_territory']))
    conn.send_message(0x11, u32(trans) + u32(account.get('territory', 1)) + u32(2) + bytes(range(8)) +
                      bytes(range(8, 16)) + bytes.fromhex(account['account_id']) + first_char + u32(9) +
                      array(features) + bytes([account.get('eula', 0)]) + u32(0))
    conn.email = account['email']
    if chars and conn.requests is not None:
        # The character the welcome names as current is the one a travel without a play request
        # (the selection's Play of the current card) enters with.
        conn.requests.played = (bytes.fromhex(account['account_id']), first_char)
    conn.send_message(0x16, u32(trans) + array(bytes.fromhex(account.get('blob', ''))))
    conn.send_message(0x14, u32(trans) + u32(account.get('email_status', 1)))
    for c in chars:
        conn.send_message(0x07, u32(trans) + bytes.fromhex(c['id']) + u32(c.get('status', 0)) +
                          string(c['name']) + array(bytes.fromhex(c.get('summary', '')) or bytes(8)))
    if account.get('matrix'):
        # The matrix-card challenge (before 0x1b, which ends the client's sign-in): three cell
        # indexes the client asks its user for.
        conn.send_message(0x22, u32(trans) + b''.join(u32(c) for c in account['matrix']['cells']))
    conn.send_message(0x1b, u32(trans) + u32(11) + u32(12) + u32(0))
    conn.send_message(0x08, u32(trans) + u32(1) + bytes(24) + u32(0))
    conn.send_message(0x03, u32(trans) + u32(0))


def push_features(state, conns, email, value):
    """The account's feature list (F:C,...) stored and sent unasked (0x18) on its signed-in
    connection; 'error ...' when the account or its connection is missing."""
    account = load_account(state, email)
    if account is None:
        return 'error no account %s' % email
    account['features'] = _features(value)
    save_account(state, account)
    conn = next((c for c in reversed(conns) if c.send is not None and
                 getattr(c, 'email', '').lower() == email.lower()), None)
    if conn is None:
        return 'error no connection for %s' % email
    features = b''.join(struct.pack('<HH', f, c) for f, c in account['features'])
    conn.send_message(0x18, u32(0) + bytes(8) + bytes(8) + array(features))
    return None


def push_stored_file(conn, data):
    for at in range(0, len(data), STORED_CHUNK):
        conn.send_message(0x17, array(data[at:at + STORED_CHUNK]))
    conn.send_message(0x17, array(b''))

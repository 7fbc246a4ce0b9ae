"""The `portal` listener: the login stand-in's plain line protocol (docs/PROTOCOL.md, Portal).

Lines of ASCII words ending in a newline; texts travel as the hex of their UTF-8. The password
never travels: the client proves it with a seed digest over the account's proof digest.
"""
import secrets

from vytestsrv import auth, requests

MAX_LINE = 4096
RESULT_DENIED = 1
RESULT_NO_ACCOUNT = 5
# The value of the portal's request for a security code (the client's first wording).
SECURITY_ASK = 0


class PortalError(Exception):
    pass


def game_account_names(account):
    return ['vy1-%s-%d' % (account['user_id'][:8], i + 1) for i in range(account.get('game_accounts', 1))]


def text(word):
    try:
        return bytes.fromhex(word).decode('utf-8')
    except ValueError:
        raise PortalError('bad text')


class PortalConnection:
    def __init__(self, peer, sock):
        self.peer, self.sock = peer, sock
        self.listener = 'portal'
        self.inbox = bytearray()
        self.seed = secrets.randbits(32)
        self.account = None
        self.pending = None  # an account whose security code is asked for
        self.write('HELLO %08x' % self.seed)

    def write(self, line):
        self.sock.setblocking(True)
        try:
            self.sock.sendall(line.encode('ascii') + b'\n')
        finally:
            self.sock.setblocking(False)

    def reply(self, verb, line):
        """A reply, unless a control command changed what the next one says."""
        if self.peer.portal_garble:
            self.peer.portal_garble = False
            line = verb + ' zz'
        forced = self.peer.portal_results.pop(verb, None)
        if forced is not None:
            line = '%s %d%s' % (verb, forced, ' 0' if verb in ('ACCOUNTS', 'SECONDARY') else '')
        self.write(line)

    def on_data(self, data):
        self.inbox += data
        while b'\n' in self.inbox:
            line, _, rest = bytes(self.inbox).partition(b'\n')
            self.inbox[:] = rest
            self.on_line(line.decode('ascii', 'replace').split(' '))
        if len(self.inbox) > MAX_LINE:
            raise PortalError('line too long')

    def on_line(self, words):
        verb = words[0]
        self.peer.file_trace('portal %s' % verb)
        state = self.peer.auth.state
        if verb == 'LOGIN' and len(words) == 5:
            account = auth.load_account(state, text(words[2]))
            proof = bytes.fromhex(words[3]) if len(words[3]) == 40 else b''
            if account is None or not requests.proof_ok(account, self.seed, int(words[1], 16), proof):
                self.reply(verb, 'LOGIN %d' % RESULT_DENIED)
                return
            if account.get('security_code'):
                # Asks for the code first; the login is answered once the code is right.
                self.pending = account
                self.reply('SECONDARY', 'SECONDARY 0 %d' % SECURITY_ASK)
                return
            self.account = account
            self.reply(verb, 'LOGIN 0 %s' % account['user_id'])
        elif verb == 'ACCOUNTS' and len(words) == 2:
            if self.account is None:
                self.reply(verb, 'ACCOUNTS %d 0' % RESULT_DENIED)
                return
            names = game_account_names(self.account)
            self.reply(verb, ' '.join(['ACCOUNTS', '0', str(len(names))] +
                                      [n.encode('utf-8').hex() for n in names]))
        elif verb == 'TOKEN' and len(words) == 3:
            if self.account is None or text(words[2]) not in game_account_names(self.account):
                self.reply(verb, 'TOKEN %d' % RESULT_NO_ACCOUNT)
                return
            _, token = self.peer.auth.mint(self.account['email'])
            self.reply(verb, 'TOKEN 0 %s' % token)
        elif verb == 'SECONDARY' and len(words) == 2:
            code = text(words[1])
            if self.pending is None:
                self.reply(verb, 'SECONDARY 0 %d' % len(code))
            elif code == self.pending['security_code']:
                self.account, self.pending = self.pending, None
                self.reply('LOGIN', 'LOGIN 0 %s' % self.account['user_id'])
            else:
                # A wrong code: asked again.
                self.reply(verb, 'SECONDARY 0 %d' % SECURITY_ASK)
        else:
            raise PortalError('unknown request')

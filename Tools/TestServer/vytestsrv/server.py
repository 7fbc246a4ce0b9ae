"""The loopback test peer: a message-connection server on 127.0.0.1 with a control port.

One thread, one selector. Every buffer is bounded; the peer ends on end of input, SIGTERM or
an idle limit.
"""
import argparse
import heapq
import json
import os
import selectors
import signal
import socket
import struct
import sys
import time

from vytestsrv import agents, auth, crypto, files, manifest, portal, requests, scenarios, shop, wire

MAX_BUFFER = 1 << 20
MAX_CONTROL_LINE = 1 << 16
IDLE_SECONDS = 300
SPLIT_PAUSE = 0.05
TRACE_WAIT_SECONDS = 15  # a hang guard for wait-trace, below the tests' 20 s read bound
LISTENERS = ('test', 'auth', 'game', 'portal')
HEADER_BYTES = {'auth': len(auth.HEADER), 'game': auth.GAME_HEADER_BYTES}
# A frame of a script played in step ends with the frame-rate question and a ping carrying the
# frame's number; the client's frame-rate answer asks for the next frame.
FRAME_RATE_ASKED, PING, FRAME_RATE = 0x0c, 0x0d, 0x09
# The server's error message: its reason is what the client reports the connection lost by.
SERVER_ERROR = 0x0b


def load_key(path):
    with open(path) as f:
        k = json.load(f)
    return k['g'], int(k['p'], 16), int(k['s'], 16)


class Connection:
    def __init__(self, peer, listener, sock):
        self.peer, self.listener, self.sock = peer, listener, sock
        self.inbox = bytearray()
        self.plain = bytearray()
        self.recv = self.send = None
        # The authentication and game listeners take a connect header first.
        self.header = bytearray() if listener in HEADER_BYTES else None
        self.greeted = False
        self.challenge = 0
        self.email = None
        self.requests = requests.Requests(self) if listener == 'auth' else None
        self.refusal = None   # the game header matched no play grant
        self.triggers = {}    # client message id: script sends timed from its arrival
        self.scenario = None  # the named scenario run on this game connection
        self.frames = None    # a script played in step with the client: {frame: [(id, bytes)]}
        self.frame = 0        # the next frame to send

    def write(self, data):
        self.sock.setblocking(True)
        try:
            self.sock.sendall(data)
        finally:
            self.sock.setblocking(False)

    def send_message(self, ident, fields):
        self.write(self.send.apply(ident.to_bytes(2, 'little') + fields))

    def on_data(self, data):
        self.inbox += data
        if len(self.inbox) > MAX_BUFFER:
            raise wire.WireError('buffer limit')
        size = HEADER_BYTES.get(self.listener, 0)
        if self.header is not None and len(self.header) < size:
            take = size - len(self.header)
            self.header += self.inbox[:take]
            del self.inbox[:take]
            if len(self.header) < size:
                return
            if self.listener == 'auth' and bytes(self.header) != auth.HEADER:
                raise wire.WireError('bad connect header')
            if self.listener == 'game':
                self.refusal = self.peer.auth.check_game_header(bytes(self.header))
                self.peer.file_trace('game header %s' % ('ok' if self.refusal is None else
                                                         'refused %d' % self.refusal))
        if self.recv is None:
            self.handshake()
        if self.recv is not None and self.inbox:
            plain = bytearray(self.recv.apply(bytes(self.inbox)))
            self.inbox.clear()
            self.plain += plain
            if len(self.plain) > MAX_BUFFER:
                raise wire.WireError('buffer limit')
            table = self.peer.messages.get((self.listener, 'c2s'), {})
            for ident, fields in wire.split_messages(table, self.plain):
                self.peer.trace(self.listener, ident, fields)
                if self.listener == 'auth':
                    self.on_auth(ident, fields)
                elif self.listener == 'game':
                    if ident == 0x08 and not self.peer.ignore_goodbye:
                        raise wire.WireError('goodbye')
                    for sends in self.triggers.get(ident, ()):
                        self.peer.run_sends(self, sends)
                    if self.scenario is not None:
                        for out_ident, out_data in self.scenario.on_message(ident, fields):
                            self.peer.game_send(self, out_ident, out_data)
                        self.peer.start_periodic(self)
                    if ident == FRAME_RATE and self.frames is not None:
                        self.peer.send_frame(self)
                elif ident in self.peer.messages.get((self.listener, 's2c'), {}):
                    self.send_message(ident, fields)

    def on_auth(self, ident, fields):
        fail = self.peer.fail_next.pop(ident, None)
        if fail is not None:
            # The request is refused with the code: 0x03 {its first dword, code} alone.
            trans = fields[:4].ljust(4, b'\0')
            self.send_message(0x03, trans + fail.to_bytes(4, 'little'))
            return
        delay = self.peer.delay_next.pop(ident, None)
        if delay is not None:
            self.peer.after(delay / 1000.0, lambda: self in self.peer.connections['auth'] and self.answer_auth(ident, fields))
            return
        self.answer_auth(ident, fields)

    def answer_auth(self, ident, fields):
        if ident == 0x02 and not self.greeted:
            self.greeted = True
            auth.on_greeting(self)
        elif ident == 0x38:
            auth.on_sign_in(self, self.peer.auth, fields)
        else:
            self.requests.handle(ident, fields)

    def handshake(self):
        if len(self.inbox) < 2:
            return
        kind, length = self.inbox[0], self.inbox[1]
        if kind != 0 or length < 6 or (length - 2) % 4:
            raise wire.WireError('bad public packet')
        if len(self.inbox) < length:
            return
        public = int.from_bytes(self.inbox[2:length], 'little')
        del self.inbox[:length]
        refusal = self.peer.refuse.pop(self.listener, None)
        if self.refusal is not None:
            refusal = self.refusal
        if refusal is not None:
            self.write(bytes([2, 6]) + refusal.to_bytes(4, 'little'))
            raise wire.WireError('refused')
        g, p, s = self.peer.key
        if not 1 < public < p:
            raise wire.WireError('public value out of range')
        seed = os.urandom(20)
        key = bytes(a ^ b for a, b in zip(crypto.shared_key(public, s, p), seed))
        self.recv = crypto.Rc4(key)
        self.send = self.recv.copy()
        packet = bytes([1, 22]) + seed
        split = self.peer.split.pop(self.listener, None)
        if split is not None and 0 < split < len(packet):
            self.write(packet[:split])
            time.sleep(SPLIT_PAUSE)  # gives the client a read between the two parts
            self.write(packet[split:])
        else:
            self.write(packet)
        if self.listener == 'game':
            self.peer.start_script(self, self.peer.agent_script)
            self.peer.start_scenario(self)


class Peer:
    def __init__(self, key, messages, trace, file_sizes=None, content=None, state='.'):
        self.key, self.messages = key, messages
        self.trace_file = trace
        self.trace_lines = []
        self.trace_waits = []  # [socket, text, count] answered once the trace holds it
        self.file_sizes = file_sizes or {}
        self.content = content
        self.file_listeners = {}
        self.timers = []
        self.timer_count = 0
        self.refuse, self.split = {}, {}
        self.knobs = {}
        self.shop = shop.Shop()
        # (map, region) -> the 11 district counts the control command set.
        self.district_counts = {}
        self.fail_next = {}    # auth request id: the code its next one is refused with
        self.delay_next = {}   # auth request id: ms its next one waits before it is handled
        self.auth = auth.AuthState(state)
        self.connections = {name: [] for name in LISTENERS}
        self.made = {}
        self.selector = selectors.DefaultSelector()
        self.stopping = False
        self.ignore_goodbye = False
        self.advertised = None
        self.portal_garble = False
        self.portal_results = {}
        self.ports = {}
        self.last_activity = time.monotonic()
        self.spin_until = 0.0  # see select
        self.agent_script = agents.Script()
        self.names = {}
        self.scenario_spec = None

    def start_scenario(self, conn):
        """The named scenario on a game connection that is ready: its opening messages now."""
        if self.scenario_spec is None:
            return
        conn.scenario = scenarios.make(self.scenario_spec, self.messages[('game', 's2c')],
                                       self.messages.get(('game', 'c2s'), {}))
        for ident, data in conn.scenario.on_connect():
            self.game_send(conn, ident, data)
        self.start_periodic(conn)

    def start_periodic(self, conn):
        """The scenario's repeated messages, each every its period while the connection lasts, and
        its delayed ones, each once."""
        periodic = getattr(conn.scenario, 'periodic', None)
        for period, ident, data in (periodic() if periodic else ()):
            def tick(period=period, ident=ident, data=data):
                if self.game_send(conn, ident, data):
                    self.after(period / 1000.0, tick)
            self.after(period / 1000.0, tick)
        # Messages sent once, each after its delay.
        once = getattr(conn.scenario, 'once', None)
        for delay, ident, data in (once() if once else ()):
            self.after(delay / 1000.0, lambda ident=ident, data=data: self.game_send(conn, ident, data))

    def start_script(self, conn, script):
        """A script on a game connection: its timed messages from now, its "on" lines from each
        arrival of their client message; a script in frames starts its first frame now."""
        for on, sends in script.triggers.items():
            conn.triggers.setdefault(on, []).append(sends)
        self.run_sends(conn, script.sends)
        if script.frames is not None:
            conn.frames, conn.frame = script.frames, 0
            self.send_frame(conn)

    def game_send(self, conn, ident, data):
        """One message to a game connection, traced; id None closes it. False once it is closed."""
        if conn not in self.connections['game'] or conn.send is None:
            return False
        if ident is None:
            self.file_trace('game-drop')
            self.close(conn)
            return False
        try:
            conn.send_message(ident, data)
        except OSError:
            self.close(conn)
            return False
        self.file_trace('game-out 0x%02x%s' % (ident, ' ' + data.hex() if data else ''))
        return True

    def run_sends(self, conn, sends):
        """Timed messages to a game connection, timed from now."""
        for ms, ident, data in sends:
            self.after(ms / 1000.0, lambda i=ident, d=data: self.game_send(conn, i, d))

    def send_frame(self, conn):
        """The next frame of a script in frames: its lines, then the frame-rate question and the
        ping with the frame's number. Frames past the script's last are these two alone."""
        frame = conn.frame
        conn.frame += 1
        for ident, data in conn.frames.get(frame, ()):
            if not self.game_send(conn, ident, data):
                return
        if self.game_send(conn, FRAME_RATE_ASKED, b''):
            self.game_send(conn, PING, (frame & 0xFFFFFFFF).to_bytes(4, 'little'))

    def trace(self, listener, ident, fields):
        if listener == 'auth' and ident in requests.TRACED_BY_HANDLER:
            return
        if self.trace_file:
            line = '%s 0x%02x' % (listener, ident)
            if fields and not (listener == 'auth' and ident in requests.SECRET):
                line += ' ' + fields.hex()
            self.file_trace(line)

    def file_trace(self, line):
        if self.trace_file:
            self.trace_file.write(line + '\n')
            self.trace_file.flush()
            self.trace_lines.append(line + '\n')
            if self.trace_waits:
                self.answer_trace_waits()

    def trace_count(self, text):
        """Occurrences of text in the trace, overlapping ones too."""
        trace = ''.join(self.trace_lines)
        n, at = 0, trace.find(text)
        while at >= 0:
            n, at = n + 1, trace.find(text, at + 1)
        return n

    def answer_trace_waits(self, expired=None):
        for wait in list(self.trace_waits):
            sock, text, count = wait
            done = self.trace_count(text) >= count
            if done or wait is expired:
                self.trace_waits.remove(wait)
                self.answer(sock, 'ok' if done else 'error timeout')

    @staticmethod
    def answer(sock, text):
        try:
            sock.setblocking(True)
            sock.sendall((text + '\n').encode())
            sock.setblocking(False)
        except OSError:
            pass

    def after(self, seconds, fn):
        self.timer_count += 1
        heapq.heappush(self.timers, (time.monotonic() + seconds, self.timer_count, fn))

    def run_timers(self):
        now = time.monotonic()
        while self.timers and self.timers[0][0] <= now:
            _, _, fn = heapq.heappop(self.timers)
            fn()

    def add_file_listener(self, spec):
        host, _, ports = spec.partition(':')
        if not host.startswith('127.'):
            raise ValueError('file listeners are loopback only: %s' % host)
        ports = [int(p) for p in ports.split(',')] if ports else [0, 0]
        if len(ports) != 2:
            raise ValueError('two ports: %s' % spec)
        listener = files.FileListener(self, host, ports)
        for sock in listener.socks:
            self.selector.register(sock, selectors.EVENT_READ, ('file-listen', listener))
        self.file_listeners[host] = listener

    def file_close(self, conn):
        if conn.closed:
            return
        conn.closed = True
        self.selector.unregister(conn.sock)
        conn.sock.close()
        conn.listener.conns.remove(conn)

    def game_address(self):
        return self.advertised or ('127.0.0.1', self.ports.get('game', 0))

    def listen(self, name):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(('127.0.0.1', 0))
        sock.listen(8)
        sock.setblocking(False)
        self.selector.register(sock, selectors.EVENT_READ, ('listen', name))
        return sock.getsockname()[1]

    def close(self, conn):
        self.selector.unregister(conn.sock)
        conn.sock.close()
        self.connections[conn.listener].remove(conn)

    def command(self, line, sock=None):
        words = line.split()
        if not words:
            return 'error unknown command'
        try:
            if words[0] == 'refuse-next' and len(words) == 3:
                self.refuse[words[1]] = int(words[2], 0)
            elif words[0] == 'split-next' and len(words) == 3:
                self.split[words[1]] = int(words[2], 0)
            elif words[0] == 'send' and len(words) in (3, 4):
                conns = self.connections.get(words[1])
                if not conns or conns[-1].send is None:
                    return 'error no connection'
                conns[-1].send_message(int(words[2], 0), bytes.fromhex(words[3] if len(words) == 4 else ''))
            elif words[0] == 'sendf' and len(words) >= 4:
                # sendf <listener> <id> <JSON list of field values>: packed by the s2c row.
                _, listener, ident, values = line.split(None, 3)
                ident = int(ident, 0)
                fields = self.messages.get((listener, 's2c'), {}).get(ident)
                if fields is None:
                    return 'error no %s s2c row 0x%02x' % (listener, ident)
                data = agents.encode(fields, json.loads(values))
                conns = self.connections.get(listener)
                if not conns or conns[-1].send is None:
                    return 'error no connection'
                conns[-1].send_message(ident, data)
                if listener == 'game':
                    self.file_trace('game-out 0x%02x%s' % (ident, ' ' + data.hex() if data else ''))
            elif words[0] == 'script' and len(words) == 3 and words[1] == 'game':
                script = agents.load(words[2], self.messages[('game', 's2c')], self.names.get(('game', 's2c')),
                                     self.messages.get(('game', 'c2s'), {}))
                conns = self.connections['game']
                if not conns or conns[-1].send is None:
                    return 'error no connection'
                self.start_script(conns[-1], script)
            elif words[0] == 'manifest' and len(words) >= 4:
                # manifest <type> <mission> <version> <ids...>: a map's manifest on the game
                # connection, its ids delta-coded.
                conns = self.connections['game']
                if not conns or conns[-1].send is None:
                    return 'error no connection'
                rows = self.messages[('game', 's2c')]
                kind, mission, version, *ids = [int(w, 0) for w in words[1:]]
                for ident, values in manifest.messages(kind, mission, version, ids):
                    if not self.game_send(conns[-1], ident, agents.encode(rows[ident], values)):
                        return 'error no connection'
            elif words[0] == 'file-content' and len(words) == 2:
                self.content = files.Content(words[1])
            elif words[0] == 'file' and len(words) in (3, 4):
                listener = self.file_listeners.get(words[1])
                if listener is None:
                    return 'error no file listener %s' % words[1]
                listener.set_knob(words[2], int(words[3], 0) if len(words) == 4 else 1)
            elif words[0] == 'mint-token' and len(words) == 2:
                user_id, token = self.auth.mint(words[1])
                return 'ok %s %s' % (user_id, token)
            elif words[0] == 'push-stored-file' and len(words) == 3:
                conns = self.connections.get('auth')
                if not conns or conns[-1].send is None:
                    return 'error no connection'
                auth.push_stored_file(conns[-1], bytes.fromhex(words[2]))
            elif words[0] == 'push-features' and len(words) == 3:
                # push-features EMAIL F:C,...: the account's new feature list, sent unasked.
                refused = auth.push_features(self.auth.state, self.connections.get('auth', []), words[1], words[2])
                if refused:
                    return refused
            elif words[0] == 'district-counts' and len(words) == 14:
                # district-counts MAP REGION N0 ... N10: the counts 0x0b gets for that key.
                map_id, region, *counts = [int(w, 0) for w in words[1:]]
                if not all(0 <= n <= 255 for n in counts):
                    return 'error counts are 0 to 255'
                self.district_counts[(map_id & 0xFFFFFFFF, region & 0xFFFFFFFF)] = counts
            elif words[0] in ('fail-next', 'delay-next') and len(words) == 4 and words[1] == 'auth':
                # fail-next auth <id> <code>, delay-next auth <id> <ms>: the next such request.
                ident, value = int(words[2], 0), int(words[3], 0)
                if ident not in self.messages.get(('auth', 'c2s'), {}):
                    return 'error no auth c2s row 0x%02x' % ident
                if not 0 <= value <= 0xFFFFFFFF:
                    return 'error %s out of range' % words[3]
                (self.fail_next if words[0] == 'fail-next' else self.delay_next)[ident] = value
            elif words[0] == 'shop':
                refused = self.shop.command(words[1:])
                if refused:
                    return refused
            elif words[0] == 'auth-knob' and len(words) == 3:
                self.knobs[words[1]] = int(words[2], 0)
            elif words[0] == 'ignore-goodbye' and len(words) == 1:
                self.ignore_goodbye = True
            elif words[0] == 'advertise-game' and len(words) == 2:
                host, _, port = words[1].rpartition(':')
                socket.inet_aton(host)
                self.advertised = (host, int(port))
            elif words[0] == 'portal-notify' and len(words) == 3:
                conns = self.connections['portal']
                if not conns:
                    return 'error no connection'
                conns[-1].write('NOTIFY %d %d' % (int(words[1]), int(words[2])))
            elif words[0] == 'portal-garble' and len(words) == 1:
                self.portal_garble = True
            elif words[0] == 'portal-result' and len(words) == 3:
                self.portal_results[words[1]] = int(words[2])
            elif words[0] == 'connections' and len(words) == 2:
                return 'ok %d' % self.made.get(words[1], 0)
            elif words[0] == 'wait-trace' and len(words) >= 3 and sock is not None:
                # wait-trace <count> <text>: answers once the trace holds the text count times.
                _, count, text = line.split(None, 2)
                wait = [sock, text, int(count)]
                if self.trace_count(text) >= wait[2]:
                    return 'ok'
                self.trace_waits.append(wait)
                self.after(TRACE_WAIT_SECONDS, lambda: self.answer_trace_waits(wait))
                return None
            elif words[0] == 'drop' and len(words) in (2, 3):
                # drop <listener> [reason]: with a reason the last connection is told it first
                # by the server's error message, the disconnect the client reports by reason.
                conns = list(self.connections.get(words[1], []))
                if len(words) == 3:
                    if not conns or conns[-1].send is None:
                        return 'error no connection'
                    reason = int(words[2], 0).to_bytes(4, 'little')
                    if words[1] == 'game':
                        self.game_send(conns[-1], SERVER_ERROR, reason)
                    else:
                        conns[-1].send_message(SERVER_ERROR, reason)
                for conn in conns:
                    if conn in self.connections[words[1]]:
                        self.close(conn)
            else:
                return 'error unknown command'
        except (ValueError, IndexError, OSError, KeyError, agents.ScriptError) as e:
            return 'error %s' % ' '.join(str(e).split())
        return 'ok'

    def run(self, stdin):
        ports = {'test': self.listen('test'), 'control': self.listen('control'),
                 'auth': self.listen('auth'), 'game': self.listen('game'),
                 'portal': self.listen('portal')}
        self.ports = ports
        if self.file_listeners:
            ports['file'] = [[h, l.ports[0], l.ports[1]] for h, l in self.file_listeners.items()]
        print(json.dumps(ports, separators=(',', ':')), flush=True)
        self.selector.register(stdin, selectors.EVENT_READ, ('stdin', None))
        while not self.stopping:
            if time.monotonic() - self.last_activity > IDLE_SECONDS:
                break
            timeout = 1.0
            if self.timers:
                timeout = max(0.0, min(timeout, self.timers[0][0] - time.monotonic()))
            for key, _ in self.select(timeout):
                self.last_activity = time.monotonic()
                self.dispatch(key)
            self.run_timers()
        return 0

    def select(self, timeout):
        """Ready keys. While a file connection waits for the acknowledgement of a window it just
        sent, the selector is polled for a short while before the loop sleeps: on loopback the
        answer comes sooner than a sleeping process wakes, and a transfer is a chain of such
        round trips. Bounded: at most files.SPIN_SECONDS, then the ordinary wait."""
        if self.spin_until:
            spin_until, self.spin_until = self.spin_until, 0.0
            while time.monotonic() < spin_until:
                ready = self.selector.select(timeout=0)
                if ready:
                    return ready
        return self.selector.select(timeout=timeout)

    def dispatch(self, key):
        kind, what = key.data
        if kind == 'stdin':
            if not os.read(key.fileobj.fileno(), 4096):
                self.stopping = True
        elif kind in ('listen', 'file-listen'):
            sock, _ = key.fileobj.accept()
            sock.setblocking(False)
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if kind == 'file-listen':
                conn = files.FileConnection(what, sock)
                what.conns.append(conn)
                self.selector.register(sock, selectors.EVENT_READ, ('file-conn', conn))
            elif what == 'control':
                self.selector.register(sock, selectors.EVENT_READ, ('control', bytearray()))
            elif what == 'portal':
                conn = portal.PortalConnection(self, sock)
                self.connections[what].append(conn)
                self.made[what] = self.made.get(what, 0) + 1
                self.selector.register(sock, selectors.EVENT_READ, ('conn', conn))
            else:
                conn = Connection(self, what, sock)
                self.connections[what].append(conn)
                self.made[what] = self.made.get(what, 0) + 1
                self.selector.register(sock, selectors.EVENT_READ, ('conn', conn))
        elif kind == 'control':
            data = self.read(key.fileobj)
            if data is None:
                return
            if not data:
                self.selector.unregister(key.fileobj)
                key.fileobj.close()
                return
            what += data
            if len(what) > MAX_CONTROL_LINE:
                what.clear()
            while b'\n' in what:
                line, _, rest = bytes(what).partition(b'\n')
                what[:] = rest
                answer = self.command(line.decode('ascii', 'replace'), key.fileobj)
                if answer is not None:
                    self.answer(key.fileobj, answer)
        elif kind in ('conn', 'file-conn'):
            close, errors = ((self.close, (wire.WireError, portal.PortalError, ValueError, OSError))
                             if kind == 'conn' else
                             (self.file_close, (files.FileError, OSError, struct.error)))
            data = self.read(key.fileobj)
            if data is None:
                return
            if not data:
                close(what)
                return
            try:
                what.on_data(data)
            except errors:
                close(what)

    @staticmethod
    def read(sock):
        try:
            return sock.recv(65536)
        except (BlockingIOError, InterruptedError):
            return None
        except OSError:
            return b''


def main(argv):
    parser = argparse.ArgumentParser(prog='vytestsrv')
    sub = parser.add_subparsers(dest='command', required=True)
    serve = sub.add_parser('serve')
    serve.add_argument('--state', required=True)
    serve.add_argument('--trace')
    serve.add_argument('--key', default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                     '..', 'keys', 'testkey.json'))
    serve.add_argument('--protocol', default=wire.DEFAULT_PROTOCOL)
    serve.add_argument('--file-content')
    serve.add_argument('--file-listen', action='append', default=[])
    serve.add_argument('--agent-script')
    serve.add_argument('--scenario')
    tables = sub.add_parser('tables')
    tables.add_argument('--protocol', default=wire.DEFAULT_PROTOCOL)
    tables.add_argument('--json', action='store_true', required=True)
    encode = sub.add_parser('agent-encode')
    encode.add_argument('--protocol', default=wire.DEFAULT_PROTOCOL)
    encode.add_argument('script')
    account = sub.add_parser('account')
    account.add_argument('action', choices=['add', 'set'])
    account.add_argument('--state', required=True)
    account.add_argument('--email', required=True)
    account.add_argument('--game-accounts', type=int, default=1)
    account.add_argument('--characters', type=int, default=2)
    account.add_argument('--email-status', type=int, default=1)
    # account set ... KEY=VALUE...: the words after the options.
    args, settings = parser.parse_known_args(argv)
    if settings and (args.command != 'account' or args.action != 'set' or
                     any('=' not in w or w.startswith('-') for w in settings)):
        parser.error('unrecognized arguments: %s' % ' '.join(settings))
    if args.command == 'account' and args.action == 'set':
        try:
            auth.set_account(args.state, args.email, settings)
        except (KeyError, ValueError) as e:
            print('vytestsrv: %s' % ' '.join(str(e).split()), file=sys.stderr)
            return 2
        return 0
    if args.command == 'account':
        password = auth.add_account(args.state, args.email, args.game_accounts, args.characters,
                                    args.email_status)
        print('test account: %s password: %s' % (args.email, password), flush=True)
        return 0
    if args.command == 'tables':
        # Every row loaded, one JSON object each, in one list.
        rows = wire.table_rows(args.protocol)
        print(json.dumps(rows, indent=0))
        return 0
    if args.command == 'agent-encode':
        # Each send of the script as '<ms> <hex of the wire message>', in time order; then each
        # line sent on a client message as 'on 0x<client id> <ms> <hex>'; then each line of a
        # script in frames as 'frame <frame> <hex>', frame by frame in file order.
        try:
            messages = wire.load_messages(args.protocol)
            script = agents.load(args.script, messages[('game', 's2c')],
                                 wire.load_names(args.protocol, messages).get(('game', 's2c')),
                                 messages.get(('game', 'c2s'), {}))
        except (OSError, agents.ScriptError) as e:
            print('vytestsrv: %s' % e, file=sys.stderr)
            return 2
        def wire_hex(ident, data):
            return 'drop' if ident is None else (ident.to_bytes(2, 'little') + data).hex()
        for ms, ident, data in script.sends:
            print('%d %s' % (ms, wire_hex(ident, data)))
        for on, sends in sorted(script.triggers.items()):
            for ms, ident, data in sends:
                print('on 0x%02x %d %s' % (on, ms, wire_hex(ident, data)))
        for frame, sends in sorted((script.frames or {}).items()):
            for ident, data in sends:
                print('frame %d %s' % (frame, wire_hex(ident, data)))
        return 0
    messages = wire.load_messages(args.protocol)
    names = wire.load_names(args.protocol, messages)
    agent_script = agents.Script()
    if args.agent_script:
        try:
            agent_script = agents.load(args.agent_script, messages[('game', 's2c')], names.get(('game', 's2c')),
                                       messages.get(('game', 'c2s'), {}))
        except (OSError, agents.ScriptError) as e:
            print('vytestsrv: %s' % e, file=sys.stderr)
            return 2
    os.makedirs(args.state, mode=0o700, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    trace = open(args.trace, 'a', encoding='ascii') if args.trace else None
    content = files.Content(args.file_content) if args.file_content else None
    peer = Peer(load_key(args.key), messages, trace, files.load_sizes(args.protocol), content,
                args.state)
    peer.agent_script = agent_script
    if args.scenario:
        try:
            scenarios.make(args.scenario, messages[('game', 's2c')], messages.get(('game', 'c2s'), {}))
        except scenarios.ScenarioError as e:
            print('vytestsrv: %s' % e, file=sys.stderr)
            return 2
        peer.scenario_spec = args.scenario
    peer.names = names
    for spec in args.file_listen:
        peer.add_file_listener(spec)
    return peer.run(sys.stdin)

"""The loopback test peer: a message-connection server on 127.0.0.1 with a control port.

One thread, one selector. Every buffer is bounded; the peer ends on end of input, SIGTERM or
an idle limit.
"""
import argparse
import json
import os
import selectors
import signal
import socket
import sys
import time

from vytestsrv import crypto, wire

MAX_BUFFER = 1 << 20
MAX_CONTROL_LINE = 1 << 16
IDLE_SECONDS = 300
SPLIT_PAUSE = 0.05
LISTENERS = ('test',)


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
                if ident in self.peer.messages.get((self.listener, 's2c'), {}):
                    self.send_message(ident, fields)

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


class Peer:
    def __init__(self, key, messages, trace):
        self.key, self.messages = key, messages
        self.trace_file = trace
        self.refuse, self.split = {}, {}
        self.connections = {name: [] for name in LISTENERS}
        self.selector = selectors.DefaultSelector()
        self.stopping = False
        self.last_activity = time.monotonic()

    def trace(self, listener, ident, fields):
        if self.trace_file:
            line = '%s 0x%02x' % (listener, ident)
            if fields:
                line += ' ' + fields.hex()
            self.trace_file.write(line + '\n')
            self.trace_file.flush()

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

    def command(self, line):
        words = line.split()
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
            elif words[0] == 'drop' and len(words) == 2:
                for conn in list(self.connections.get(words[1], [])):
                    self.close(conn)
            else:
                return 'error unknown command'
        except (ValueError, IndexError, OSError) as e:
            return 'error %s' % e
        return 'ok'

    def run(self, stdin):
        ports = {name: self.listen(name) for name in LISTENERS}
        ports['control'] = self.listen('control')
        print(json.dumps(ports, separators=(',', ':')), flush=True)
        self.selector.register(stdin, selectors.EVENT_READ, ('stdin', None))
        while not self.stopping:
            if time.monotonic() - self.last_activity > IDLE_SECONDS:
                break
            for key, _ in self.selector.select(timeout=1.0):
                self.last_activity = time.monotonic()
                self.dispatch(key)
        return 0

    def dispatch(self, key):
        kind, what = key.data
        if kind == 'stdin':
            if not os.read(key.fileobj.fileno(), 4096):
                self.stopping = True
        elif kind == 'listen':
            sock, _ = key.fileobj.accept()
            sock.setblocking(False)
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if what == 'control':
                self.selector.register(sock, selectors.EVENT_READ, ('control', bytearray()))
            else:
                conn = Connection(self, what, sock)
                self.connections[what].append(conn)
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
                answer = self.command(line.decode('ascii', 'replace'))
                key.fileobj.setblocking(True)
                key.fileobj.sendall((answer + '\n').encode())
                key.fileobj.setblocking(False)
        elif kind == 'conn':
            data = self.read(key.fileobj)
            if data is None:
                return
            if not data:
                self.close(what)
                return
            try:
                what.on_data(data)
            except (wire.WireError, OSError):
                self.close(what)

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
    args = parser.parse_args(argv)
    os.makedirs(args.state, mode=0o700, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    trace = open(args.trace, 'a', encoding='ascii') if args.trace else None
    peer = Peer(load_key(args.key), wire.load_messages(args.protocol), trace)
    return peer.run(sys.stdin)

"""File-server listeners of the test peer, written from docs/PROTOCOL.md ("File servers").

Each listener serves one 127.0.0.x host on two ports from a content folder's catalog.json.
Knobs (control command `file <host> <knob> [value]`) bend its behaviour for tests. `hold ID`
keeps back the file ID (requests for it wait unanswered); `hold 0` releases every held file.
"""
import json
import mmap
import os
import re
import socket
import struct
import time

PREAMBLE = 5
HEADER = 4
MAX_DATA = 1456          # file bytes per data message: messages stay within 1,460 bytes
MAX_INBOX = 1 << 20
MAP_BYTES = 1 << 20      # streams from this size on are mapped instead of read
DEFAULT_WINDOW = 16384
# How long the peer polls for the acknowledgement of a window before it sleeps.
SPIN_SECONDS = 0.002
IOV_MAX = 1024           # buffers one sendmsg takes
DATA_HEADER = struct.Struct('<BBH')
# Knobs that bend single data messages: with none of them set (and no trace), a window of data
# goes out in one piece.
DATA_KNOBS = ('bad-seq', 'duplicate', 'die-after', 'stall-after', 'rate')
KNOBS = ('hello-delay', 'latency', 'die-after', 'stall-after', 'bad-seq', 'oversized',
         'header-in-transfer', 'duplicate', 'unrequested', 'corrupt-crc', 'corrupt-data',
         'refuse', 'rate', 'hold')


class FileError(Exception):
    """The client broke the format: the connection ends."""


def load_sizes(path):
    """{type: (exact, size)} of client messages from the document's file-messages block."""
    with open(path, encoding='utf-8') as f:
        block = re.search(r'```file-messages\n(.*?)```', f.read(), re.S)
    if not block:
        raise ValueError('no file-messages block in %s' % path)
    sizes = {}
    for line in block.group(1).splitlines():
        words = line.split()
        if len(words) >= 4 and words[1] == 'c2s':
            exact = words[3].startswith('=')
            sizes[int(words[2], 16)] = (exact, int(words[3].lstrip('>=')))
    return sizes


class Content:
    def __init__(self, folder):
        self.folder = folder
        with open(os.path.join(folder, 'catalog.json')) as f:
            catalog = json.load(f)
        self.info = catalog.get('info', {})
        self.files = {int(k): v for k, v in catalog.get('files', {}).items()}

    def stream(self, file_id, delta_base):
        entry = self.files.get(file_id)
        if entry is None:
            return None
        name = entry['data']
        if delta_base and str(delta_base) in entry.get('deltas', {}):
            name = entry['deltas'][str(delta_base)]
        with open(os.path.join(self.folder, os.path.basename(name)), 'rb') as f:
            if os.fstat(f.fileno()).st_size < MAP_BYTES:
                return entry, f.read()
            # Mapped, not read: a large file's first byte goes out at once, and each message
            # takes its slice from the page cache.
            return entry, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)


class FileListener:
    def __init__(self, peer, host, ports):
        self.peer, self.host = peer, host
        self.knobs = {}
        self.held = set()       # file ids kept back until `hold 0`
        self.socks = []
        for port in ports:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind((host, port))
            sock.listen(8)
            sock.setblocking(False)
            self.socks.append(sock)
        self.ports = [s.getsockname()[1] for s in self.socks]
        self.conns = []

    def knob(self, name, default=0):
        return self.knobs.get(name, default)

    def stop(self):
        for i, sock in enumerate(self.socks):
            if sock is not None:
                self.peer.selector.unregister(sock)
                sock.close()
                self.socks[i] = None

    def set_knob(self, name, value):
        if name not in KNOBS:
            raise ValueError('unknown knob %s' % name)
        if name == 'hold':
            if value:
                self.held.add(value)
                return
            self.held.clear()
            for conn in self.conns:
                conn.release_held()
            return
        self.knobs[name] = value
        if name == 'refuse' and value and self.socks[0] is not None:
            # The first port stops listening: connections there are refused.
            self.peer.selector.unregister(self.socks[0])
            self.socks[0].close()
            self.socks[0] = None


class FileConnection:
    def __init__(self, listener, sock):
        self.listener, self.peer, self.sock = listener, listener.peer, sock
        self.inbox = bytearray()
        self.preamble = False
        self.seq = 0            # the last seq byte received
        self.window = DEFAULT_WINDOW
        self.unacked = 0
        self.queue = []
        self.current = None     # [fileId, stream, pos]
        self.last_served = 0
        self.cancel = False
        self.sent_bytes = 0     # file bytes sent on this connection
        self.stalled = False
        self.waiting = False    # a timer will pump
        self.closed = False
        self.bad_seq_used = False
        self.batch = None       # messages of one pump, written in one go
        self.parked = []        # requests for held files, in request order

    # ---- sending ------------------------------------------------------------------------------
    def send(self, kind, payload=b'', size=None):
        seq = self.seq
        if self.listener.knob('bad-seq') and not self.bad_seq_used:
            seq = (seq + 2) & 0xFF
            self.bad_seq_used = True
        size = len(payload) + HEADER if size is None else size
        data = struct.pack('<BBH', seq, kind, size & 0xFFFF) + payload
        self.peer.file_trace('file@%s > 0x%02x %d' % (self.listener.host, kind, size))
        if self.batch is not None:
            self.batch.append(data)
        else:
            self.write(data)

    def write(self, data):
        self.write_parts([data])

    def write_parts(self, parts):
        """Buffers in order, gathered by the kernel. The socket blocks only when the kernel
        cannot take everything at once."""
        blocking = False
        try:
            while parts:
                group = parts[:IOV_MAX]
                try:
                    sent = self.sock.sendmsg(group)
                except BlockingIOError:
                    sent = 0
                if sent == sum(map(len, group)):
                    del parts[:IOV_MAX]
                    continue
                done = 0
                while sent >= len(parts[done]):
                    sent -= len(parts[done])
                    done += 1
                del parts[:done]
                if sent:
                    parts[0] = memoryview(parts[0])[sent:]
                if not blocking:
                    self.sock.setblocking(True)
                    blocking = True
        finally:
            if blocking:
                self.sock.setblocking(False)

    def later(self, ms, fn):
        self.waiting = True

        def run():
            self.waiting = False
            if not self.closed:
                try:
                    fn()
                except OSError:
                    self.peer.file_close(self)
        self.peer.after(ms / 1000.0, run)

    def send_info(self):
        info = self.peer.content.info if self.peer.content else {}
        payload = struct.pack('<3I12sI', 0, info.get('dependList', 0), info.get('program', 0),
                              b'', info.get('altProgram', 0))
        self.send(2, payload)
        self.pump()

    # ---- receiving ----------------------------------------------------------------------------
    def on_data(self, data):
        self.inbox += data
        if len(self.inbox) > MAX_INBOX:
            raise FileError('buffer limit')
        if not self.preamble:
            if len(self.inbox) < PREAMBLE:
                return
            del self.inbox[:PREAMBLE]
            self.preamble = True
        while len(self.inbox) >= HEADER:
            seq, kind, size = struct.unpack_from('<BBH', self.inbox)
            rule = self.peer.file_sizes.get(kind)
            if rule is None or size < HEADER or (rule[0] and size != rule[1]) or size < rule[1]:
                raise FileError('bad message %d size %d' % (kind, size))
            if len(self.inbox) < size:
                return
            fields = bytes(self.inbox[HEADER:size])
            del self.inbox[:size]
            self.seq = seq
            if self.peer.trace_file:
                self.peer.file_trace('file@%s 0x%02x %s' % (self.listener.host, kind, fields.hex()))
            self.handle(kind, fields)
            if self.closed:
                return

    def handle(self, kind, fields):
        if kind == 0:
            delay = self.listener.knob('hello-delay') + self.listener.knob('latency')
            if delay:
                self.later(delay, self.send_info)
            else:
                self.send_info()
        elif kind == 3:
            if (len(fields) % 8) or not 1 <= len(fields) // 8 <= 16:
                raise FileError('bad request')
            for i in range(0, len(fields), 8):
                self.queue.append(struct.unpack_from('<II', fields, i))
            self.pump_after_latency()
        elif kind == 7:
            (count,) = struct.unpack('<I', fields)
            self.unacked = max(0, self.unacked - count)
            self.pump_after_latency()
        elif kind == 15:
            self.queue.clear()
            self.parked.clear()
            self.cancel = True
            self.pump_after_latency()
        elif kind == 16:
            param, value = struct.unpack('<II', fields)
            if param == 4:
                self.window = value
            self.pump_after_latency()

    def release_held(self):
        if self.parked and not self.closed:
            self.queue += self.parked
            self.parked = []
            self.pump_after_latency()

    def pump_after_latency(self):
        latency = self.listener.knob('latency')
        if latency:
            self.later(latency, self.pump)
        else:
            self.pump()

    # ---- files --------------------------------------------------------------------------------
    def start_file(self, file_id, delta_base):
        found = self.peer.content.stream(file_id, delta_base) if self.peer.content else None
        if found is None:
            return False
        entry, stream = found
        crc = entry['crc'] ^ (1 if self.listener.knob('corrupt-crc') else 0)
        if self.listener.knob('corrupt-data') and stream:
            stream = bytearray(stream)
            stream[len(stream) // 2] ^= 0x55
            stream = bytes(stream)
        self.send(5, struct.pack('<4I', file_id, entry['outputBytes'], len(stream), crc))
        if self.listener.knob('header-in-transfer'):
            self.send(5, struct.pack('<4I', file_id, 1, 1, 0))
        self.current = [file_id, stream, 0]
        return True

    def send_window(self, stream, pos, count):
        """count bytes of the file from pos, in the same messages the loop below makes, as one
        buffer: the kernel takes one 32 KiB buffer in about half the time it takes the same
        bytes in 46 pieces. Every full message shares one header."""
        view = memoryview(stream)
        parts, end = [], pos + count
        full = DATA_HEADER.pack(self.seq, 6, MAX_DATA + HEADER)
        while end - pos >= MAX_DATA:
            parts += (full, view[pos:pos + MAX_DATA])
            pos += MAX_DATA
        if pos < end:
            parts += (DATA_HEADER.pack(self.seq, 6, end - pos + HEADER), view[pos:end])
        self.batch.append(b''.join(parts))
        self.current[2] = end
        self.unacked += count
        self.sent_bytes += count

    def pump(self):
        # One system call for what a pump sends (at most a window of data) instead of one per
        # message: the bytes on the wire are the same.
        self.batch = []
        try:
            self.pump_messages()
        finally:
            self.flush()

    def flush(self):
        batch, self.batch = self.batch, None
        if batch and not self.closed:
            self.write_parts(batch)

    def send_knob_message(self):
        """The one-off message a knob asks for; True when one was sent and the pump stops."""
        knobs = self.listener.knobs
        if knobs.get('oversized'):
            self.send(1, b'', size=0x8005)
            knobs['oversized'] = 0
            return True
        if knobs.get('unrequested'):
            knobs['unrequested'] = 0
            self.send(5, struct.pack('<4I', 0xDEAD, 4, 4, 0))
            self.send(6, b'abcd')
            return True
        return False

    def pump_messages(self):
        knob, knobs = self.listener.knob, self.listener.knobs
        while not (self.closed or self.stalled or self.waiting):
            if knobs and self.send_knob_message():
                return
            if self.current is None:
                if not self.queue:
                    if self.cancel:
                        self.cancel = False
                        self.send(15, struct.pack('<I', self.last_served))
                    return
                file_id, delta_base = self.queue.pop(0)
                if file_id in self.listener.held:
                    self.parked.append((file_id, delta_base))
                    continue
                if not self.start_file(file_id, delta_base):
                    continue
            file_id, stream, pos = self.current
            if pos == len(stream):
                self.last_served = file_id
                self.current = None
                continue
            room = self.window - self.unacked
            if room <= 0:
                return
            if not self.peer.trace_file and not (knobs and any(knob(k) for k in DATA_KNOBS)):
                self.send_window(stream, pos, min(room, len(stream) - pos))
                # The acknowledgement is due within a round trip: the loop polls for it.
                self.peer.spin_until = time.monotonic() + SPIN_SECONDS
                continue
            n = min(MAX_DATA, len(stream) - pos, room)
            self.send(6, stream[pos:pos + n])
            if knob('duplicate') and pos == 0:
                self.send(6, stream[pos:pos + n])
            self.current[2] = pos + n
            self.unacked += n
            self.sent_bytes += n
            die, stall = knob('die-after'), knob('stall-after')
            if die and self.sent_bytes >= die:
                # The server dies: this connection and its listening ports go.
                self.flush()
                self.listener.stop()
                self.peer.file_close(self)
                return
            if stall and self.sent_bytes >= stall:
                self.stalled = True
                return
            rate = knob('rate')
            if rate:
                self.later(1000.0 * n / rate, self.pump)
                return

#!/usr/bin/python3
"""The loopback test peer (Tools/TestServer): its key, its field framing, and a session."""
import json
import os
import secrets
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVER = os.path.join(ROOT, "Tools", "TestServer")
sys.path.insert(0, SERVER)
from vytestsrv import agents, crypto, wire  # noqa: E402

KEY = os.path.join(SERVER, "keys", "testkey.json")


class KeyTest(unittest.TestCase):
    def test_blob_is_a_safe_prime_group(self):
        with open(KEY) as f:
            k = json.load(f)
        p, s, S = int(k["p"], 16), int(k["s"], 16), int(k["S"], 16)
        self.assertEqual(p.bit_length(), 512)
        self.assertEqual(pow(k["g"], s, p), S)
        for n in (p, (p - 1) // 2):
            out = subprocess.run(["openssl", "prime", str(n)], capture_output=True, text=True,
                                 check=True).stdout
            self.assertIn("is prime", out)
        self.assertEqual(crypto.parse_blob(bytes.fromhex(k["blob"])), (k["g"], p, S))


class FramingTest(unittest.TestCase):
    def setUp(self):
        self.table = wire.load_messages()[("test", "c2s")]

    def test_lengths(self):
        cases = [
            (0x00, "", 0),
            (0x05, "efcdab", 3),
            (0x07, "0300010203", 5),
            (0x08, "030048006900", None),  # a string cut short
            (0x08, "030048006900e900", 8),
            (0x0d, "02070000000200610062000100010900000000000000", 22),
            (0x0d, "00", 1),
        ]
        for ident, hexs, length in cases:
            data = bytes.fromhex(hexs)
            self.assertEqual(wire.message_length(self.table[ident], data, 0), length, hex(ident))

    def test_bad_counts_are_refused(self):
        for ident, hexs in ((0x08, "2000"), (0x0b, "1100"), (0x0d, "05")):
            with self.assertRaises(wire.WireError):
                wire.message_length(self.table[ident], bytes.fromhex(hexs), 0)


class ScriptValuesTest(unittest.TestCase):
    """Script values packed by a row: the wire forms of the protocol document's field table."""

    def setUp(self):
        self.table = wire.load_messages()[("test", "s2c")]

    def test_values_of_every_kind(self):
        cases = [
            (0x03, [1.0, "0xc0000000"], "0000803f000000c0"),
            (0x05, ["0xabcdef"], "efcdab"),
            (0x06, ["00" * 19 + "ff"], "00" * 19 + "ff"),
            (0x07, [[1, 2, 3]], "0300010203"),
            (0x08, ["Hi\u00e9"], "030048006900e900"),
            (0x0b, [[0x11223344]], "010044332211"),
            # Two groups of {dword, string, byte array}; no groups ends the message.
            (0x0d, [[[7, "a", []], [9, "", [5]]]], "02070000000100610000000900000000000100" + "05"),
            (0x0d, [[]], "00"),
        ]
        for ident, values, hexs in cases:
            self.assertEqual(agents.encode(self.table[ident], values).hex(), hexs, hex(ident))

    def test_values_that_break_the_row(self):
        cases = [
            (0x01, []), (0x01, [1, 2]), (0x05, [1 << 24]), (0x06, ["00"]), (0x06, ["zz" * 20]),
            (0x07, [[0] * 4097]), (0x07, [[256]]), (0x08, ["x" * 32]), (0x08, [5]),
            (0x0d, [[[1, "a", []]] * 5]), (0x0d, [[[1, "a"]]]), (0x0d, [[[1, "a", [], 2]]]),
            (0x02, [True]), (0x02, ["1.0"]),
        ]
        for ident, values in cases:
            with self.assertRaises(agents.ScriptError, msg="0x%02x %r" % (ident, values)):
                agents.encode(self.table[ident], values)

    def test_record_bytes(self):
        # The client's record: u32 id, a u32 per int, a string's units, an array's maximum, a
        # repeated group as often as its count allows.
        for ident, size in ((0x00, 4), (0x05, 8), (0x06, 24), (0x07, 4104), (0x08, 68),
                            (0x0d, 4 + 4 + (4 + 16 + 4 + 6) * 5)):
            self.assertEqual(wire.record_bytes(self.table[ident]), size, hex(ident))


class SessionTest(unittest.TestCase):
    """A client of our own against the peer process."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.trace = os.path.join(self.dir.name, "trace")
        env = dict(os.environ, PYTHONPATH=SERVER)
        self.proc = subprocess.Popen(
            [sys.executable, "-m", "vytestsrv", "serve", "--state", self.dir.name, "--trace",
             self.trace], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        self.ports = json.loads(self.proc.stdout.readline())
        self.control = socket.create_connection(("127.0.0.1", self.ports["control"]), timeout=10)
        self.control_file = self.control.makefile("r")

    def tearDown(self):
        self.control_file.close()
        self.control.close()
        self.proc.stdin.close()
        self.assertEqual(self.proc.wait(timeout=30), 0)
        self.proc.stdout.close()
        self.dir.cleanup()

    def command(self, line):
        self.control.sendall((line + "\n").encode())
        return self.control_file.readline().strip()

    def connect(self):
        with open(KEY) as f:
            g, p, _ = crypto.parse_blob(bytes.fromhex(json.load(f)["blob"]))
        x = secrets.randbits(512)
        public = crypto.le_words(pow(g, x, p))
        sock = socket.create_connection(("127.0.0.1", self.ports["test"]), timeout=10)
        sock.sendall(bytes([0, len(public) + 2]) + public)
        return sock, x

    def recv_exact(self, sock, n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            self.assertTrue(chunk, "peer closed")
            data += chunk
        return data

    def test_echo_and_trace(self):
        with open(KEY) as f:
            k = json.load(f)
        _, p, S = crypto.parse_blob(bytes.fromhex(k["blob"]))
        sock, x = self.connect()
        seed = self.recv_exact(sock, 22)
        self.assertEqual(seed[:2], bytes([1, 22]))
        shared = (crypto.le_words(pow(S, x, p)) + bytes(20))[:20]
        cipher = crypto.Rc4(bytes(a ^ b for a, b in zip(shared, seed[2:])))
        send, recv = cipher, cipher.copy()
        sock.sendall(send.apply(bytes.fromhex("05800102030080")))  # 0x05 then 0x00
        self.assertEqual(recv.apply(self.recv_exact(sock, 7)), bytes.fromhex("05000102030000"))
        self.assertEqual(self.command("send test 0x01 78563412"), "ok")
        self.assertEqual(recv.apply(self.recv_exact(sock, 6)), bytes.fromhex("010078563412"))
        self.assertEqual(self.command('sendf test 0x08 ["Hi"]'), "ok")
        self.assertEqual(recv.apply(self.recv_exact(sock, 8)), bytes.fromhex("0800020048006900"))
        self.assertEqual(self.command('sendf test 0x0d [[[7, "a", [1]]]]'), "ok")
        self.assertEqual(recv.apply(self.recv_exact(sock, 14)),
                         bytes.fromhex("0d00" "01" "07000000" "0100" "6100" "0100" "01"))
        self.assertTrue(self.command("sendf test 0x77 []").startswith("error no test s2c row"))
        self.assertTrue(self.command('sendf test 0x08 ["%s"]' % ("x" * 40)).startswith("error string"))
        self.assertTrue(self.command("sendf game 0x1e [1]").startswith("error no connection"))
        self.assertTrue(self.command("script game /nonexistent").startswith("error"))
        self.assertEqual(self.command("bogus"), "error unknown command")
        # wait-trace answers at once when the trace already holds the text; otherwise once a
        # message puts it there, and commands after it are answered meanwhile.
        self.assertEqual(self.command("wait-trace 1 test 0x05 010203"), "ok")
        self.assertEqual(self.command("wait-trace x test"), "error invalid literal for int() with base 10: 'x'")
        self.control.sendall(b"wait-trace 2 test 0x00\nconnections test\n")
        self.assertEqual(self.control_file.readline().strip(), "ok 1")
        sock.sendall(send.apply(bytes.fromhex("0080")))  # 0x00 again
        self.assertEqual(self.control_file.readline().strip(), "ok")
        sock.close()
        with open(self.trace) as f:
            self.assertEqual(f.read().splitlines(), ["test 0x05 010203", "test 0x00", "test 0x00"])

    def test_refusal(self):
        self.assertEqual(self.command("refuse-next test 7"), "ok")
        sock, _ = self.connect()
        self.assertEqual(self.recv_exact(sock, 6), bytes([2, 6, 7, 0, 0, 0]))
        self.assertEqual(sock.recv(1), b"")
        sock.close()


if __name__ == "__main__":
    unittest.main()

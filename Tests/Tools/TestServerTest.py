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
import struct  # noqa: E402

from vytestsrv import agents, auth, crypto, requests, summaries, wire  # noqa: E402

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


class GameModuleRowsTest(unittest.TestCase):
    """The game modules' blocks of the protocol document as the peer reads them."""

    def setUp(self):
        self.rows = [r for r in wire.table_rows() if r["listener"] == "game"]
        self.by_key = {(r["direction"], r["id"]): r for r in self.rows}

    def test_each_module_has_its_count_of_rows_a_direction(self):
        counts = {}
        for r in self.rows:
            key = (r.get("module"), r["direction"])
            counts[key] = counts.get(key, 0) + 1
        expected = {
            ("item", "c2s"): 34, ("item", "s2c"): 56,
            ("mission", "c2s"): 15, ("mission", "s2c"): 68 + 1,  # 0x16d..0x1b0 and 0x1d3
            ("trade", "c2s"): 8, ("trade", "s2c"): 10,
            ("party", "c2s"): 27, ("party", "s2c"): 52 - 1,  # 0x1d3 is the mission's
            ("guild", "c2s"): 13, ("guild", "s2c"): 31,
            ("comm", "c2s"): 1, ("comm", "s2c"): 1,
            ("gadget", "c2s"): None, ("gadget", "s2c"): 15,
            ("char", "c2s"): 86, ("char", "s2c"): 202,
        }
        self.assertEqual({k: counts.get(k) for k in expected}, expected)
        spans = {"item": ((0x64, 0x86), (0x134, 0x16c)), "mission": ((0x87, 0x95), (0x16d, 0x1d3)),
                 "trade": ((0x00, 0x07), (0x00, 0x09)), "party": ((0x97, 0xb1), (0x1b1, 0x1e4)),
                 "guild": ((0xb2, 0xbe), (0x115, 0x133)), "comm": ((0x63, 0x63), (0x105, 0x105)),
                 "gadget": ((0, -1), (0x106, 0x114))}
        for r in self.rows:
            if r.get("module") in spans:
                low, high = spans[r["module"]][r["direction"] == "s2c"]
                self.assertTrue(low <= r["id"] <= high, "%s %s 0x%x" % (r["module"], r["direction"], r["id"]))

    def test_rows_hold_the_fields_and_sizes_of_their_messages(self):
        # One message a module, its fields written out again from its description, and its
        # record: the u32 id, 4 bytes a number, a string's units, an array's maximum.
        cases = [
            ("c2s", 0x69, "int:4 array_count:2:4 array", 28),  # an item and four dyes
            ("c2s", 0x85, "int:2 int:2 array_count:1:4 array int:1 int:1 int:1", 36),
            ("s2c", 0x134, "int:4 int:2 int:4", 16),  # the seconds: an f32 in an int field
            ("s2c", 0x1a4, "blob:24 int:4 int:1 int:2 int:1 int:4", 4 + 24 + 20),
            ("s2c", 0x194, "int:4 float float int:2 int:1 int:1 blob:8", 4 + 24 + 8),
            ("c2s", 0x8a, "string:20 blob:8", 4 + 40 + 8),
            ("c2s", 0x02, "int:4 int:1", 12),  # trade: an item and its quantity
            ("s2c", 0x02, "int:1 int:4", 12),
            ("s2c", 0x1d6, "array_count:1:16 array repeat:16 int:4 int:4 int:4", 4 + 4 + 32 + 4 + 12 * 17),
            ("c2s", 0xb0, "int:2 int:1 int:2 int:1 int:1", 24),
            ("s2c", 0x120, "int:2 blob:16 string:32 string:6" + " int:1" * 7 + " int:2 int:1 int:1"
             + " int:4" * 4 + " int:1", 4 + 4 + 16 + 64 + 12 + 4 * 15),
            ("c2s", 0xbd, "int:4 string:256", 4 + 4 + 512),
            ("c2s", 0x63, "int:4 string:138", 4 + 4 + 276),
            ("s2c", 0x105, "int:4", 8),
        ]
        for direction, ident, fields, size in cases:
            row = self.by_key[(direction, ident)]
            self.assertEqual((row["fields"], row["bytes"]), (fields.split(), size), "%s 0x%x" % (direction, ident))

    def test_rows_pass_the_client_format_checks(self):
        # What the client's registration asserts of a format: send fields reserve at most 512
        # bytes, receive fields 4,096, a record at most 8,192; a string's count is even (its
        # units fill whole words of the record); a repetition repeats at most 128 times.
        for r in self.rows:
            what = "%s 0x%x" % (r["direction"], r["id"])
            self.assertLessEqual(r["bytes"], 8192, what)
            limit = 512 if r["direction"] == "c2s" else 4096
            for token in r["fields"]:
                kind, *args = token.split(":")
                args = [int(a) for a in args]
                reserved = {"string": lambda a: 2 * a[0], "blob": lambda a: a[0],
                            "array_count": lambda a: a[1] << a[0]}.get(kind, lambda a: 0)(args)
                self.assertLessEqual(reserved, limit, "%s %s" % (what, token))
                if kind == "string":
                    self.assertEqual(args[0] % 2, 0, "%s %s" % (what, token))
                if kind == "repeat":
                    self.assertLessEqual(args[0], 128, "%s %s" % (what, token))

    def test_scripts_send_the_module_rows(self):
        messages = wire.load_messages()
        table = messages[("game", "s2c")]
        names = wire.load_names(messages=messages)[("game", "s2c")]
        cases = [
            # A transfer by its field names, answering the client's announce.
            ('{"on": "0x88", "id": "0x1a4", "fields": {"transfer_key": "%s", "server": 7, "territory": 1,'
             ' "mission": 876, "reconnectable": 1, "value": 9}}' % ("ab" * 24),
             (0x1a4, "ab" * 24 + "07000000" "01" "6c03" "01" "09000000", 0x88)),
            # A guild failure {token, code} and a party catalogue, by list.
            ('{"id": "0x131", "fields": [5, 25], "at_ms": 0}', (0x131, "05000000" "19", None)),
            ('{"id": "0x1d6", "fields": [[3, 4], [[1, 2, 3]]], "at_ms": 0}',
             (0x1d6, "0200" "0300" "0400" "01" "01000000" "02000000" "03000000", None)),
            ('{"id": "0x00", "fields": [7], "at_ms": 0}', (0x00, "07000000", None)),  # trade request
        ]
        clients = messages[("game", "c2s")]
        for line, (ident, hexs, on) in cases:
            got, data, _, got_on, _ = agents.parse_entry(line, table, names, clients)
            self.assertEqual((got, data.hex(), got_on), (ident, hexs, on), line)
        # An answer to a client message no row has could never be sent: 0x75 is the one id the
        # item commands skip.
        with self.assertRaisesRegex(agents.ScriptError, "0x75 is not a game c2s message"):
            agents.parse_entry('{"on": "0x75", "id": "0x131", "fields": [5, 25]}', table, names, clients)

    def test_an_id_belongs_to_one_module(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "p.md")
            with open(path, "w") as f:
                f.write("```messages alpha\ngame s2c 0x20 int:2\n```\n```messages beta\ngame s2c 0x20 int:2\n```\n")
            with self.assertRaises(ValueError):
                wire.load_modules(path)

    def test_client_tables_against_the_document(self):
        # A connection row outside any module, module alpha the client builds, beta it does not.
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "p.md")
            with open(path, "w") as f:
                f.write("```messages\ngame c2s 0x08\ngame s2c 0x0a dword dword\n```\n"
                        "```messages alpha\ngame c2s 0x10 int:4\ngame s2c 0x20 int:2 string:8\n```\n"
                        "```messages beta\ngame s2c 0x30 int:1\n```\n")
            rows = wire.table_rows(path)
        whole = ["game c2s 0x08 4", "game s2c 0x0a 12 dword int:4", "game c2s 0x10 8 dword",
                 "game s2c 0x20 24 int2:2 string:8"]
        cases = [
            (whole, []),
            (whole + ["game s2c 0x30 8 int:1"], []),
            (whole + ["game s2c 0x31 8 int:1"], ["game s2c 0x31: not in the document"]),
            # The same record size, another wire form.
            (whole[:3] + ["game s2c 0x20 24 int:1 string:8"],
             ["game s2c 0x20: client 24 int:1 string:8, document 24 int:2 string:8"]),
            (whole[:3], ["game s2c 0x20: the client lacks it (module alpha)"]),
            (whole[1:], ["game c2s 0x08: the client lacks it (module -)"]),
            (whole + ["game s2c 0x30 8 int:2"], ["game s2c 0x30: client 8 int:2, document 8 int:1"]),
        ]
        for client, expected in cases:
            self.assertEqual(wire.client_table_differences(client, rows), expected, client)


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

    def connect(self, listener="test"):
        with open(KEY) as f:
            g, p, _ = crypto.parse_blob(bytes.fromhex(json.load(f)["blob"]))
        x = secrets.randbits(512)
        public = crypto.le_words(pow(g, x, p))
        sock = socket.create_connection(("127.0.0.1", self.ports[listener]), timeout=10)
        if listener == "auth":
            sock.sendall(auth.HEADER)
        sock.sendall(bytes([0, len(public) + 2]) + public)
        return sock, x

    def recv_exact(self, sock, n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            self.assertTrue(chunk, "peer closed")
            data += chunk
        return data

    def session(self, listener="test"):
        """A connection past its key exchange: (socket, send cipher, receive cipher)."""
        with open(KEY) as f:
            k = json.load(f)
        _, p, S = crypto.parse_blob(bytes.fromhex(k["blob"]))
        sock, x = self.connect(listener)
        seed = self.recv_exact(sock, 22)
        self.assertEqual(seed[:2], bytes([1, 22]))
        shared = (crypto.le_words(pow(S, x, p)) + bytes(20))[:20]
        cipher = crypto.Rc4(bytes(a ^ b for a, b in zip(shared, seed[2:])))
        return sock, cipher, cipher.copy()

    def test_echo_and_trace(self):
        sock, send, recv = self.session()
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

    def test_drop_with_a_reason_sends_the_server_error_first(self):
        self.assertEqual(self.command("drop test 7"), "error no connection")
        sock, _, recv = self.session()
        self.assertEqual(self.command("drop test 0x10"), "ok")
        # The error message 0x0b {reason}, then the close.
        self.assertEqual(recv.apply(self.recv_exact(sock, 6)), bytes.fromhex("0b0010000000"))
        self.assertEqual(sock.recv(1), b"")
        sock.close()
        self.assertEqual(self.command("drop test 7"), "error no connection")

    def test_refusal(self):
        self.assertEqual(self.command("refuse-next test 7"), "ok")
        sock, _ = self.connect()
        self.assertEqual(self.recv_exact(sock, 6), bytes([2, 6, 7, 0, 0, 0]))
        self.assertEqual(sock.recv(1), b"")
        sock.close()


def sign_in(trans, user_id=bytes(16), token=bytes(16)):
    """The client's 0x38 on the wire (id with the client bit, then its fields)."""
    return struct.pack("<HI", 0x8038, trans) + user_id + token + struct.pack("<H", 0)


class AuthSessionTest(SessionTest):
    """The auth listener's account settings, refusals and delays, seen by a client of our own."""

    def read(self, sock, recv, n):
        return recv.apply(self.recv_exact(sock, n))

    def test_refused_and_delayed_requests(self):
        self.assertTrue(self.command("fail-next auth 0x99 1").startswith("error no auth c2s row"))
        self.assertEqual(self.command("fail-next auth 0x38 3039"), "ok")
        self.assertEqual(self.command("delay-next auth 0x38 600000"), "ok")
        sock, send, recv = self.session("auth")
        # The first sign-in is refused with the code alone; the second waits (longer than the
        # test), so the third's own answer (an unknown token) comes next.
        sock.sendall(send.apply(sign_in(7) + sign_in(8) + sign_in(9)))
        self.assertEqual(self.read(sock, recv, 10), struct.pack("<HII", 0x03, 7, 3039))
        self.assertEqual(self.read(sock, recv, 10), struct.pack("<HII", 0x03, 9, auth.ERROR_BAD_TOKEN))
        sock.close()

    def test_account_settings_reach_the_sign_in_and_the_agreement_is_stored(self):
        email = "set@example.invalid"
        auth.add_account(self.dir.name, email)
        env = dict(os.environ, PYTHONPATH=SERVER)
        run = [sys.executable, "-m", "vytestsrv", "account", "set", "--state", self.dir.name, "--email", email]
        subprocess.run(run + ["eula=3", "territory=2", "server-territory=5", "features=1:2,7:1",
                              "characters=rename107"], env=env, check=True)
        for bad in (["eula=256"], ["colour=1"], ["features=1"], ["characters=four"]):
            out = subprocess.run(run + bad, env=env, capture_output=True, text=True)
            self.assertEqual(out.returncode, 2, bad)
        user_id, token = self.command("mint-token " + email).split()[1:]
        sock, send, recv = self.session("auth")
        sock.sendall(send.apply(sign_in(4, bytes.fromhex(user_id), bytes.fromhex(token))))
        # The welcome again with the server territory, then the account.
        welcome = self.read(sock, recv, 10)
        self.assertEqual(struct.unpack("<HII", welcome)[::2], (0x01, 5))
        head = self.read(sock, recv, 2 + 4 * 3 + 16 + 32 + 4 + 2)
        self.assertEqual(struct.unpack_from("<HIII", head), (0x11, 4, 2, 2))
        features = self.read(sock, recv, struct.unpack_from("<H", head, len(head) - 2)[0])
        self.assertEqual(features, struct.pack("<HHHH", 1, 2, 7, 1))
        self.assertEqual(self.read(sock, recv, 5)[0], 3)
        # The stored blob, the e-mail status, then the one character with its status and record.
        self.assertEqual(self.read(sock, recv, 8)[:2], b"\x16\x00")
        self.read(sock, recv, 10)
        char = self.read(sock, recv, 2 + 4 + 16 + 4 + 2 + 2 * len("Dorn Quell") + 2)
        self.assertEqual(struct.unpack_from("<HI", char)[0], 0x07)
        self.assertEqual(struct.unpack_from("<I", char, 22)[0], summaries.STATUS_RENAME)
        self.assertEqual(char[28:-2].decode("utf-16-le"), "Dorn Quell")
        record = self.read(sock, recv, struct.unpack_from("<H", char, len(char) - 2)[0])
        self.assertEqual(struct.unpack_from("<HHII", record), (6, 148, summaries.SERVER_VALUE, 3 << 20))
        self.assertEqual(len(record), 37)
        # An accepted agreement is the account's byte from then on.
        sock.sendall(send.apply(bytes.fromhex("2680") + bytes([24])))
        self.assertEqual(self.command("wait-trace 1 auth 0x26 18"), "ok")
        self.assertEqual(auth.load_account(self.dir.name, email)["eula"], 24)
        # The rest of the sign-in (0x1b, 0x08, 0x03), then a feature list sent unasked and kept.
        self.read(sock, recv, 18 + 38 + 10)
        self.assertEqual(self.command("push-features %s 1:3,5:2" % email), "ok")
        pushed = self.read(sock, recv, 2 + 4 + 8 + 8 + 2 + 8)
        self.assertEqual(struct.unpack_from("<H", pushed)[0], 0x18)
        self.assertEqual(pushed[22:], struct.pack("<HHHHH", 8, 1, 3, 5, 2))
        self.assertEqual(auth.load_account(self.dir.name, email)["features"], [[1, 3], [5, 2]])
        self.assertTrue(self.command("push-features nobody@example.invalid 1:3").startswith("error no account"))
        self.assertTrue(self.command("push-features %s 1" % email).startswith("error"))
        sock.close()

    def test_matrix_challenge_in_the_sign_in_and_its_answer_checked(self):
        email = "matrix@example.invalid"
        auth.add_account(self.dir.name, email)
        env = dict(os.environ, PYTHONPATH=SERVER)
        run = [sys.executable, "-m", "vytestsrv", "account", "set", "--state", self.dir.name, "--email", email]
        subprocess.run(run + ["matrix=0,81,40;4711", "features=", "characters=none"], env=env, check=True)
        for bad in (["matrix=0,1;12"], ["matrix=0,1,2"], ["matrix=0,1,2;12a"], ["matrix=0,1,2;1234567890"]):
            out = subprocess.run(run + bad, env=env, capture_output=True, text=True)
            self.assertEqual(out.returncode, 2, bad)
        user_id, token = self.command("mint-token " + email).split()[1:]
        sock, send, recv = self.session("auth")
        sock.sendall(send.apply(sign_in(4, bytes.fromhex(user_id), bytes.fromhex(token))))
        # 0x11 without features, 0x16, 0x14, then the challenge before 0x1b (which ends the
        # client's sign-in), 0x08 and 0x03.
        for size in (2 + 4 * 3 + 16 + 32 + 4 + 2 + 5, 8, 10):
            self.read(sock, recv, size)
        self.assertEqual(self.read(sock, recv, 18), struct.pack("<HIIII", 0x22, 4, 0, 81, 40))
        for size in (18, 38):
            self.read(sock, recv, size)
        self.assertEqual(self.read(sock, recv, 10), struct.pack("<HII", 0x03, 4, 0))

        def answer(trans, digits):
            return struct.pack("<HIH", 0x8032, trans, len(digits)) + digits.encode("utf-16-le")
        sock.sendall(send.apply(answer(5, "4712") + answer(6, "4711")))
        self.assertEqual(self.read(sock, recv, 10), struct.pack("<HII", 0x03, 5, requests.ERROR_MATRIX_ANSWER))
        self.assertEqual(self.read(sock, recv, 10), struct.pack("<HII", 0x03, 6, 0))
        sock.close()


class SummariesTest(unittest.TestCase):
    """The character sets: names, statuses, and records the client's decoder accepts in size."""

    def test_sets(self):
        ids = iter(range(100))
        chars = {n: summaries.characters(n, lambda: bytes([next(ids)]) * 16)
                 for n in ("none", "two", "three", "rename107")}
        self.assertEqual([c["name"] for c in chars["three"]], ["Aldric Vale", "Brenna Holt", "Cyra Moss"])
        self.assertEqual(chars["none"], [])
        self.assertEqual([c["status"] for c in chars["rename107"]], [107])
        for c in chars["three"]:
            record = bytes.fromhex(c["summary"])
            version, count = struct.unpack_from("<H", record)[0], record[32]
            self.assertLessEqual(len(record), 64)
            self.assertEqual(len(record), 37 + 5 * count if version == 6 else 33 + 4 * count, c["name"])
            self.assertEqual(version, 3 if c["name"] == "Cyra Moss" else 6)
        # PvP is bit 9 of the packed word: Brenna only, with chapter 0.
        packed = {c["name"]: struct.unpack_from("<I", bytes.fromhex(c["summary"]), 28)[0] for c in chars["two"]}
        self.assertEqual({n: (p >> 9 & 1, p & 15) for n, p in packed.items()},
                         {"Aldric Vale": (0, 1), "Brenna Holt": (1, 0)})
        with self.assertRaises(ValueError):
            summaries.characters("four", lambda: bytes(16))


if __name__ == "__main__":
    unittest.main()

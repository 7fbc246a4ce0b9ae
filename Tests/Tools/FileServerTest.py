#!/usr/bin/python3
"""vyfetch against the test peer's file listeners on loopback: server choice, flow control,
failing servers, and content made by Tools/content."""
import hashlib
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import content  # noqa: E402

VYFETCH = os.environ.get("VY_FETCH_PATH", "")
# The 1,000 x 0x61 stream and a delta stream (it needs old data) of the compression format.
STREAM_A = bytes.fromhex("061d010210421ae44208218408218410218410428410d200104208210c0048840000cf83")
STREAM_DELTA = bytes.fromhex(
    "201350120869d068218410428410420810420821420821840821841000151042000000e8374836300000cf20")


class Peer:
    def __init__(self, folder, hosts):
        self.trace = os.path.join(folder, "trace")
        args = [sys.executable if False else "/usr/bin/python3", "-m", "vytestsrv", "serve",
                "--state", os.path.join(folder, "state"), "--trace", self.trace,
                "--file-content", os.path.join(folder, "content")]
        for h in hosts:
            args += ["--file-listen", h]
        env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "Tools", "TestServer"))
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                     text=True)
        self.ports = json.loads(self.proc.stdout.readline())
        self.control = socket.create_connection(("127.0.0.1", self.ports["control"]))
        self.reader = self.control.makefile("r")

    def command(self, line):
        self.control.sendall((line + "\n").encode())
        answer = self.reader.readline().strip()
        if answer != "ok":
            raise AssertionError("%s: %s" % (line, answer))

    def servers(self, hosts=None):
        return ",".join("%s:%d" % (h, p1) for h, p1, _ in self.ports["file"]
                        if hosts is None or h in hosts)

    def lines(self):
        with open(self.trace) as f:
            return [l.split() for l in f if l.startswith("file@")]

    def close(self):
        self.reader.close()
        self.control.close()
        self.proc.stdin.close()
        self.proc.wait(10)


def start_peer(folder, hosts):
    """The peer serving folder/content on hosts; -> (peer, environment for vyfetch)."""
    # Every host on the same two ports, as the client's port switch expects.
    probes = [socket.socket() for _ in range(2)]
    for s in probes:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in probes]
    for s in probes:
        s.close()
    peer = Peer(folder, ["%s:%d,%d" % (h, ports[0], ports[1]) for h in hosts])
    return peer, dict(os.environ, VY_FILE_SERVERS=peer.servers(),
                      VY_FILE_PORTS="%d,%d" % tuple(ports))


@unittest.skipUnless(VYFETCH and os.path.exists(VYFETCH), "vyfetch not built")
class FileServerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = self.dir.name
        self.out = os.path.join(self.folder, "out")
        os.mkdir(self.out)
        self.cat = content.Catalog(os.path.join(self.folder, "content"), 0x1101, 0x1106, 0)
        self.big = hashlib.shake_256(b"veyrmont").digest(2 << 20)
        self.cat.add_stored(0x500, 0x3000, self.big)
        self.cat.add_stream(0x501, 0x3001, STREAM_A, 1000, content.file_crc(b"a" * 1000, 0x501))
        self.cat.add_stream(0x502, 0x3002, STREAM_DELTA, 122, 0)
        self.cat.save()
        self.peer = None

    def tearDown(self):
        if self.peer:
            self.peer.close()
        self.dir.cleanup()

    def start(self, hosts):
        self.peer, self.env = start_peer(self.folder, hosts)

    def fetch(self, *args, timeout=30):
        return subprocess.run([VYFETCH] + list(args) + ["--timeout", str(timeout)], env=self.env,
                              capture_output=True, text=True, timeout=timeout + 30)

    def read_out(self, file_id):
        with open(os.path.join(self.out, "%08x.bin" % file_id), "rb") as f:
            return f.read()

    def test_fastest_server_is_chosen(self):
        self.start(["127.0.0.1", "127.0.0.2", "127.0.0.3"])
        for host, delay in (("127.0.0.1", 400), ("127.0.0.2", 20), ("127.0.0.3", 150)):
            self.peer.command("file %s hello-delay %d" % (host, delay))
        r = self.fetch("--info")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"^server 127\.0\.0\.2:\d+ dependList 0x00001101 "
                                   r"program 0x00001106$")

    def window_check(self, low):
        self.start(["127.0.0.1"])
        args = ["--raw", self.out] + (["--low-bandwidth"] if low else []) + ["0x500", "1281"]
        r = self.fetch(*args)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read_out(0x500), self.big)
        self.assertEqual(self.read_out(0x501), b"a" * 1000)
        window, unacked, acks, most, first = 16384, 0, [], 0, None
        lines = self.peer.lines()
        for _ in range(500):  # the peer may still be reading the last acknowledgement
            if lines and lines[-1][1] == "0x07":
                break
            lines = self.peer.lines()
        for words in lines:
            if words[1] == ">" and words[2] == "0x06":
                unacked += int(words[3]) - 4
                most = max(most, unacked)
                self.assertLessEqual(unacked, window)
            elif words[1] == "0x07":
                n = struct.unpack("<I", bytes.fromhex(words[2]))[0]
                acks.append(n)
                unacked -= n
            elif words[1] == "0x10":
                param, value = struct.unpack("<II", bytes.fromhex(words[2]))
                self.assertEqual(param, 4)
                window = value
                first = value if first is None else first
        return first, acks, most

    def test_window_is_never_exceeded(self):
        first, acks, most = self.window_check(False)
        self.assertIn(first, (None, 32768))  # 16,384 needs no message; fast round trips widen it
        self.assertEqual(acks[0], 16384)
        self.assertGreaterEqual(most, 16384)
        self.assertEqual(sum(acks), len(self.big) + len(STREAM_A))

    def test_low_bandwidth_acknowledges_every_512_bytes(self):
        # Fast round trips may widen the window later; it starts at 512.
        first, acks, most = self.window_check(True)
        self.assertEqual(first, 512)
        self.assertEqual(acks[0], 512)

    def test_dying_server_delivers_nothing_partial_and_the_next_completes(self):
        self.start(["127.0.0.1", "127.0.0.2"])
        self.peer.command("file 127.0.0.1 die-after 300000")
        self.peer.command("file 127.0.0.2 hello-delay 150")
        r = self.fetch("--raw", self.out, "0x500", timeout=40)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read_out(0x500), self.big)
        self.assertEqual(os.listdir(self.out), ["00000500.bin"])
        served = {w[0] for w in self.peer.lines() if w[1] == ">" and w[2] == "0x05"}
        self.assertEqual(served, {"file@127.0.0.1", "file@127.0.0.2"})

    def test_refused_first_port_moves_to_the_other(self):
        self.start(["127.0.0.1"])
        self.peer.command("file 127.0.0.1 refuse")
        r = self.fetch("--raw", self.out, "0x501", timeout=40)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read_out(0x501), b"a" * 1000)

    def test_a_held_file_waits_for_its_release(self):
        self.start(["127.0.0.1"])
        self.peer.command("file 127.0.0.1 hold 0x501")
        fetch = subprocess.Popen([VYFETCH, "--raw", self.out, "0x501", "--timeout", "60"], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            # The request arrives and is kept back: nothing of the file goes out.
            for _ in range(1000000):
                if fetch.poll() is not None or any(w[1] == "0x03" and w[2].startswith("01050000")
                                                   for w in self.peer.lines()):
                    break
                os.sched_yield()
            self.assertIsNone(fetch.poll())
            self.assertFalse([w for w in self.peer.lines() if w[1] == ">" and w[2] == "0x05"])
            self.peer.command("file 127.0.0.1 hold 0")
            out, err = fetch.communicate(timeout=90)
        finally:
            if fetch.poll() is None:
                fetch.kill()
                fetch.wait()
        self.assertEqual(fetch.returncode, 0, err)
        self.assertEqual(self.read_out(0x501), b"a" * 1000)

    def test_bad_files_fail_cleanly(self):
        self.start(["127.0.0.1"])
        r = self.fetch("--raw", self.out, "0x502")
        self.assertEqual(r.returncode, 1)
        self.assertIn("00000502: the data does not expand", r.stderr)
        self.peer.command("file 127.0.0.1 corrupt-crc")
        r = self.fetch("--raw", self.out, "0x501")
        self.assertEqual(r.returncode, 1)
        self.assertIn("crc mismatch", r.stderr)
        self.assertEqual(os.listdir(self.out), [])
        r = self.fetch("--raw", self.out, "0x999", timeout=2)
        self.assertEqual(r.returncode, 1)
        self.assertIn("time ran out", r.stderr)

    def test_broken_servers_are_dropped(self):
        # Each fetch waits out its time limit, so the knobs run side by side, a peer each.
        runs = []
        try:
            for knob in ("bad-seq", "oversized", "header-in-transfer", "duplicate", "unrequested"):
                folder = os.path.join(self.folder, knob)
                os.makedirs(os.path.join(folder, "out"))
                os.symlink(os.path.join(self.folder, "content"), os.path.join(folder, "content"))
                peer, env = start_peer(folder, ["127.0.0.1"])
                peer.command("file 127.0.0.1 %s" % knob)
                fetch = subprocess.Popen([VYFETCH, "--raw", os.path.join(folder, "out"), "0x500",
                                          "--timeout", "3"], env=env, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True)
                runs.append((knob, peer, fetch))
            for knob, peer, fetch in runs:
                with self.subTest(knob):
                    out, err = fetch.communicate(timeout=33)
                    self.assertEqual(fetch.returncode, 1, err)
        finally:
            for knob, peer, fetch in runs:
                if fetch.poll() is None:
                    fetch.kill()
                    fetch.wait()
                peer.close()

    def test_content_tools(self):
        lst = content.dependency_list([(0x10, 1, []), (0x11, 2, [1])])
        self.assertEqual(lst, struct.pack("<8I", 0, 0x10, 1, 0, 0x11, 2, 1, 0))
        self.assertEqual(content.file_crc(b"abc", 7),
                         zlib.crc32(b"\x07\0\0\0", zlib.crc32(b"abc")))
        with open(os.path.join(self.folder, "content", "catalog.json")) as f:
            cat = json.load(f)
        self.assertEqual(cat["files"][str(0x500)]["outputBytes"], 2 << 20)


if __name__ == "__main__":
    unittest.main()

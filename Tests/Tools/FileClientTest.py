#!/usr/bin/python3
"""The whole file client (vyfetch --archive) against the test peer on loopback: updates by
delta, quitting and resuming, and SIGKILL at random points; archives are checked with the
independent reader Tools/ArchiveReader.py. Content comes from Tools/content with its id ledger
and vycmp."""
import hashlib
import os
import random
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "Tools"))
sys.path.insert(0, os.path.join(ROOT, "Tools", "content"))
import ArchiveReader  # noqa: E402
import content  # noqa: E402
import FileServerTest as fst  # noqa: E402

VYFETCH = os.environ.get("VY_FETCH_PATH", "")
VYCMP = os.environ.get("VY_CMP_PATH", "")
RETIRED = 0x80000000
LIST_BASE = 0x1001

# The compression format's published delta example: old b(i) = (37 i + 11) mod 256 for 120
# bytes; new = its first 50 bytes, 00 01, its last 70 bytes; the delta stream is 44 bytes.
DELTA_OLD = bytes((37 * i + 11) % 256 for i in range(120))
DELTA_NEW = DELTA_OLD[:50] + b"\x00\x01" + DELTA_OLD[50:]


def noise(seed, size):
    return hashlib.shake_256(b"%d" % seed).digest(size)


@unittest.skipUnless(VYFETCH and os.path.exists(VYFETCH) and VYCMP and os.path.exists(VYCMP),
                     "vyfetch or vycmp not built")
class FileClientTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = self.dir.name
        self.archive = os.path.join(self.folder, "archive.dat")
        self.ledger = content.Ledger(os.path.join(self.folder, "ids.lock.json"))
        self.current = {}   # base id -> (file id, data) served now
        self.peer = None

    def tearDown(self):
        if self.peer:
            self.peer.close()
        self.dir.cleanup()

    def publish(self, files):
        """Serves files {base id: data} plus their list, each built through the ledger with a
        delta from the version served before."""
        cat = content.Catalog(os.path.join(self.folder, "content"))
        previous = dict(self.current)
        records = []
        for base, data in sorted(files.items()):
            records.append((self.ledger.assign(base, data)[0], base, []))
        listing = content.dependency_list(records)
        for base, data in list(files.items()) + [(LIST_BASE, listing)]:
            file_id, delta_base = self.ledger.assign(base, data)
            old = previous.get(base)
            cat.add_built(file_id, base, data, old if old and old[0] == delta_base else None)
            self.current[base] = (file_id, data)
        self.ledger.save()
        cat.info.update(dependList=self.current[LIST_BASE][0], program=0x1006)
        cat.save(VYCMP)
        if self.peer is None:
            self.peer, self.env = fst.start_peer(self.folder, ["127.0.0.1"])
        else:
            self.peer.command("file-content %s" % cat.folder)
        return cat

    def vyfetch(self, bases, *extra):
        args = [VYFETCH, "--archive", self.archive, "--timeout", "120"] + list(extra)
        return subprocess.Popen(args + ["%#x" % b for b in bases], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run_fetch(self, bases, *extra):
        proc = self.vyfetch(bases, *extra)
        out, err = proc.communicate(timeout=300)
        return proc.returncode, out, err

    def requests(self):
        """(fileId, deltaBase) of every file request the peer has seen."""
        out = []
        for words in self.peer.lines():
            if words[1] == "0x03":
                fields = bytes.fromhex(words[2])
                out += [struct.unpack_from("<II", fields, i) for i in range(0, len(fields), 8)]
        return out

    def check_archive(self, complete):
        """Every base id present links to its served content; with complete, all are there."""
        archive = ArchiveReader.Archive(self.archive)
        for base, (file_id, data) in self.current.items():
            if base not in archive.files:
                self.assertFalse(complete, "base %#x missing" % base)
                continue
            self.assertEqual(archive.files[base], archive.files.get(file_id), "%#x" % base)
            stream = archive.streams(base)[0]
            if stream.compressed_size:
                self.assertEqual(stream.compressed_size, len(data))
            else:
                self.assertEqual(stream.data, data, "%#x" % base)
        return archive

    def test_content_builder(self):
        # vycmp gives the format's published delta; the ledger keeps ids stable.
        old, new, out = (os.path.join(self.folder, n) for n in ("old", "new", "out"))
        for path, data in ((old, DELTA_OLD), (new, DELTA_NEW)):
            with open(path, "wb") as f:
                f.write(data)
        subprocess.run([VYCMP, "--old", old, new, out], check=True, capture_output=True)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), fst.STREAM_DELTA)
        first = self.ledger.assign(0x2001, b"one")
        self.assertGreater(first[0], 0x2001)
        self.assertEqual(self.ledger.assign(0x2001, b"one"), first)
        self.ledger.save()
        again = content.Ledger(self.ledger.path)
        self.assertEqual(again.assign(0x2001, b"one"), first)
        second = again.assign(0x2001, b"two")
        self.assertEqual(second[1], first[0])
        self.assertGreater(second[0], first[0])
        self.assertGreater(again.assign(0x30000, b"x")[0], 0x30000)

    def test_update_by_delta_and_list_removes_bases(self):
        self.publish({0x2001: DELTA_OLD, 0x2002: noise(2, 3000), 0x2003: noise(3, 500)})
        v1 = self.current[0x2001][0]
        code, _, err = self.run_fetch([0x2001, 0x2002, 0x2003])
        self.assertEqual(code, 0, err)
        self.check_archive(True)
        old_list = self.current[LIST_BASE][0]
        gone = self.current.pop(0x2002)
        self.publish({0x2001: DELTA_NEW, 0x2003: noise(3, 500)})
        v2 = self.current[0x2001][0]
        self.assertEqual(os.path.getsize(os.path.join(self.folder, "content",
                                                      "%08x-%08x.delta" % (v2, v1))), 44)
        seen = len(self.requests())
        code, _, err = self.run_fetch([0x2001])
        self.assertEqual(code, 0, err)
        sent = self.requests()[seen:]
        self.assertIn((self.current[LIST_BASE][0], old_list), sent)
        self.assertIn((v2, v1), sent)
        archive = self.check_archive(True)
        self.assertIn(v1 | RETIRED, archive.files)
        # The delta'd list no longer names 0x2002: its base and file are gone.
        self.assertNotIn(0x2002, archive.files)
        self.assertNotIn(gone[0], archive.files)

    def test_quit_saves_unwritten_files_and_next_run_writes_them(self):
        files = {0x2100 + i: noise(i, 700 + 97 * i) for i in range(6)}
        self.publish(files)
        # Minimum priority 1 and background requests: every file is saved on arrival.
        proc = self.vyfetch(files, "--mode", "1", "--flags", "0")
        total = len(files) + 1
        for line in proc.stdout:
            words = line.split()
            if words[0] == "progress" and int(words[1]) == total and int(words[3]) == total:
                break
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 1, err)
        archive = ArchiveReader.Archive(self.archive)
        for base in files:
            file_id = self.current[base][0]
            self.assertNotIn(base, archive.files)
            self.assertEqual(set(archive.streams(file_id)), {255})
        seen = len(self.requests())
        code, _, err = self.run_fetch(files)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.requests()[seen:], [])
        archive = self.check_archive(True)
        for base in files:
            self.assertEqual(set(archive.streams(base)), {0})

    def test_sigkill_at_random_points(self):
        files = {0x3000 + i: noise(i, 256 + (i * 7919) % 3000) for i in range(500)}
        self.publish(files)
        rng = random.Random(29)
        for _ in range(20):
            stop_at = rng.randrange(1, 30)
            proc = self.vyfetch(files)
            for line in proc.stdout:
                words = line.split()
                if words[0] == "progress" and int(words[2]) >= stop_at:
                    break
            proc.kill()
            proc.communicate(timeout=120)
            self.check_archive(False)
        code, _, err = self.run_fetch(files)
        self.assertEqual(code, 0, err)
        self.check_archive(True)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""Tools/sentinel_sweep.py on a small tree: secrets found in UTF-8 and UTF-16LE, at any offset,
in nested folders and binary files; excluded inputs and links left alone; digit runs of a card
number typed with separators; the command line's exit code and findings without the secret."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
import sentinel_sweep  # noqa: E402

SECRET = 'Pw5150Sntl'
CARD = '4111 1111-1111 1234'


class SentinelSweepTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, data):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def test_finds_each_encoding_anywhere_and_skips_excluded_inputs_and_links(self):
        self.write('logs/vy.log', b'start\nnothing here\n')
        utf8 = self.write('logs/crash.txt', b'x' * 7 + SECRET.encode())
        # An odd offset in a binary file.
        utf16 = self.write('home/data/archive.dat', b'\x00\x01\x02' + SECRET.encode('utf-16-le') + b'\xff' * 50)
        self.write('empty', b'')
        script = self.write('script.txt', ('type-file ' + SECRET).encode())
        self.write('inputs/answer', SECRET.encode())
        os.symlink(utf8, os.path.join(self.root, 'link'))
        found = sentinel_sweep.sweep([self.root], [SECRET, 'Answer9'],
                                     exclude=[script, os.path.join(self.root, 'inputs')])
        self.assertEqual(found, [(utf16, 'secret 0 as UTF-16LE', 3), (utf8, 'secret 0 as UTF-8', 7)])
        # A file named on its own is searched too.
        self.assertEqual([f[1] for f in sentinel_sweep.sweep([script], [SECRET])], ['secret 0 as UTF-8'])
        with self.assertRaises(ValueError):
            sentinel_sweep.needles([''])

    def test_a_secret_across_two_pieces_of_a_large_file_is_found_at_its_offset(self):
        saved = sentinel_sweep.CHUNK
        sentinel_sweep.CHUNK = 16
        try:
            # The UTF-16LE form starts in the first piece and ends in the second (or third).
            path = self.write('big.dat', b'.' * 11 + SECRET.encode('utf-16-le') + b'.' * 40 + SECRET.encode())
            self.assertEqual(sentinel_sweep.search(path, sentinel_sweep.needles([SECRET])),
                             [('secret 0 as UTF-8', 11 + 2 * len(SECRET) + 40), ('secret 0 as UTF-16LE', 11)])
        finally:
            sentinel_sweep.CHUNK = saved

    def test_digit_runs_of_a_card_number_with_separators(self):
        self.assertEqual(sentinel_sweep.digit_runs('12 34-567'), [(0, '12345'), (1, '23456'), (2, '34567')])
        self.assertEqual(sentinel_sweep.digit_runs('1234'), [])
        self.assertEqual([at for at, _ in sentinel_sweep.digit_runs(CARD)], [0, 1, 9, 10, 11])
        # Five digits of the card in a trace are a finding; four (the tail a request may carry)
        # are not.
        trace = self.write('server.trace', b'checkout tail 1234 sum 11112\n')
        self.assertEqual(sentinel_sweep.sweep([trace], [CARD], runs=5),
                         [(trace, 'secret 0, digits 9-13 as UTF-8', 23)])
        self.assertEqual(sentinel_sweep.sweep([trace], [CARD]), [])

    def test_the_command_line_exits_one_on_a_finding_and_never_prints_the_secret(self):
        self.write('a/state.json', ('{"user": "%s"}' % SECRET).encode())
        tool = os.path.join(ROOT, 'Tools', 'sentinel_sweep.py')
        run = subprocess.run([sys.executable, tool, '--secret', SECRET, self.root], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn('state.json: secret 0 as UTF-8', run.stdout)
        self.assertNotIn(SECRET, run.stdout + run.stderr)
        clean = subprocess.run([sys.executable, tool, '--secret', 'Elsewhere1', self.root], capture_output=True,
                               text=True)
        self.assertEqual((clean.returncode, clean.stdout), (0, ''))


if __name__ == '__main__':
    unittest.main()

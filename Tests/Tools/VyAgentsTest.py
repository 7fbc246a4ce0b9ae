#!/usr/bin/python3
"""vyagents against the loopback peer's agent scripts: traces of scripted scenarios, bad messages
dropped with their log lines, the clock stall and resume messages, and a lost connection.

Frames only ever take longer than asked, so every check leaves a wide margin on the slow side
and none on a fast machine: the scenarios have seconds between the events whose order counts.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVER = os.path.join(ROOT, 'Tools', 'TestServer')
AGENTS = os.environ.get('VY_AGENTS_PATH', os.path.join(ROOT, 'build', 'debug', 'Tools', 'vyagents'))
EMAIL = 'agents@veyrmont.invalid'
INF = '0x7f800000'
NAN = '0x7fc00000'
TEN = '0x41200000'   # 10.0 as the bits of an int field
FIVE = '0x40a00000'


def create(agent, x, y, speed=20, definition=1, flags=1):
    """A standing agent."""
    return {'id': 0x20, 'fields': [agent, 0, definition, flags, x, y, 0, 1, 0, 1, speed, 1, TEN, 0,
                                   FIVE, 0, 0, 0, 0, 0, 0, INF, INF, 0, 0, INF, INF, 0]}


def at(ms, message):
    return dict(message, at_ms=ms)


def clock(every, start, until, step=None):
    return {'id': 0x1e, 'fields': [step or every], 'every_ms': every, 'from_ms': start,
            'until_ms': until}


class VyAgentsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, PYTHONPATH=SERVER)
        self.state = os.path.join(self.dir.name, 'state')
        out = subprocess.run([sys.executable, '-m', 'vytestsrv', 'account', 'add', '--state',
                              self.state, '--email', EMAIL], env=self.env, check=True,
                             capture_output=True, text=True).stdout
        password = out.strip().splitlines()[-1].split(' password: ', 1)[1]
        self.response = os.path.join(self.dir.name, 'login.rsp')
        fd = os.open(self.response, os.O_WRONLY | os.O_CREAT, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write('-email %s\n-password %s\n' % (EMAIL, password))
        self.peer = None

    def tearDown(self):
        if self.peer:
            self.peer.stdin.close()
            self.assertEqual(self.peer.wait(60), 0)
            self.peer.stdout.close()
        self.dir.cleanup()

    def start_peer(self, script):
        path = os.path.join(self.dir.name, 'script.jsonl')
        with open(path, 'w') as f:
            for line in script:
                f.write(json.dumps(line) + '\n')
        self.peer_trace = os.path.join(self.dir.name, 'peer.txt')
        self.peer = subprocess.Popen([sys.executable, '-m', 'vytestsrv', 'serve', '--state', self.state,
                                      '--trace', self.peer_trace, '--agent-script', path],
                                     env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        self.ports = json.loads(self.peer.stdout.readline())

    def run_agents(self, frames, frame_ms=16):
        trace = os.path.join(self.dir.name, 'agents.jsonl')
        client = subprocess.Popen([AGENTS, '--world', '0,0,10000,10000', '--trace', trace, '--frames',
                                   str(frames), '--frame-ms', str(frame_ms),
                                   '-authsrv', '127.0.0.1:%d' % self.ports['auth'],
                                   '-portal', '127.0.0.1:%d' % self.ports['portal'], '@' + self.response],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        _, err = client.communicate(timeout=240)
        with open(trace) as f:
            notes = [json.loads(line) for line in f]
        return client.returncode, notes, err

    def peer_lines(self):
        with open(self.peer_trace) as f:
            return f.read().splitlines()

    @staticmethod
    def key(note):
        return (note['code'], note['agent'], note['other'], note['value'])

    def test_scenario_trace(self):
        # Both clocks at 1,000, agents 7 (definition 1) and 8 (definition 2), an event and a team
        # token; 7 walks 40 units at 20 units/s; 8 is removed two seconds after 7 has arrived.
        self.start_peer([
            at(0, {'id': 0x1f, 'fields': [1000]}),
            at(0, create(7, 1000, 1000)),
            at(0, create(8, 3000, 3000, definition=2)),
            at(0, {'id': 0x22, 'fields': [7, 5]}),
            at(0, {'id': 0x2f, 'fields': [8, 3]}),
            clock(50, 50, 60000),
            at(200, {'id': 0x29, 'fields': [7, 1040, 1000, 0, 0]}),
            at(4500, {'id': 0x21, 'fields': [8]}),
        ])
        code, notes, err = self.run_agents(frames=375)
        self.assertEqual(code, 0, err)
        self.assertEqual([self.key(n) for n in notes],
                         [(0, 7, 0, 0), (0, 8, 0, 0), (2, 7, 7, 5), (3, 8, 0, 3), (5, 7, 0, 0),
                          (1, 8, 0, 0), (1, 7, 0, 0)])  # the last one at the exit
        # Server-driven notifications carry the server's clock as it stood.
        self.assertEqual([n['sync'] for n in notes[:4]], [1000] * 4)
        self.assertTrue(all(a['client'] <= b['client'] for a, b in zip(notes, notes[1:])))
        # The client copy arrives about when the server's did (1,000 + 200 + 2,000 ms).
        self.assertGreaterEqual(notes[4]['client'], 3000)
        lines = self.peer_lines()
        create_lines = [l for l in lines if l.startswith('game-out 0x20 ')]
        self.assertEqual([len(l.split()[2]) // 2 + 2 for l in create_lines], [99, 99])
        self.assertNotIn('game 0x0b', lines)

    def test_bad_messages_are_dropped_and_the_run_goes_on(self):
        self.start_peer([
            at(0, {'id': 0x1f, 'fields': [0]}),
            at(0, create(5, 500, 500)),
            at(0, create(6, NAN, 500)),                      # not a position
            at(0, create(6, 20000, 500)),                    # outside the world
            at(0, dict(create(6, 500, 500), fields=[6, 0, 1, 1, 500, 500, 0, 1, 0, 1, 20, 1, '0x7149f2ca', 0,
                                                     FIVE] + [0] * 6 + [INF, INF, 0, 0, INF, INF, 0])),
            at(0, {'id': 0x1e, 'fields': ['0x80000000']}),  # elapsed of 2^31
            at(0, {'id': 0x29, 'fields': [99, 600, 600, 0, 0]}),  # unknown agent
            at(0, {'id': 0x2e, 'fields': [5, '0x3f800000', NAN]}),  # NaN rate
            at(0, {'id': 0x27, 'fields': [5, '0xbf800000']}),  # negative speed
            at(0, {'id': 0x2b, 'fields': [5, NAN, 1]}),      # NaN move speed
            # A clear, then a time set, then the same id again.
            at(0, {'id': 0x22, 'fields': [0, 0]}),
            at(0, {'id': 0x1f, 'fields': [500]}),
            at(0, create(5, 700, 700)),
            clock(50, 50, 3000),
        ])
        code, notes, err = self.run_agents(frames=60)
        self.assertEqual(code, 0, err)
        for expected in ('Agent message 0x20 for agent 6 dropped: bad position',
                         'Agent message 0x20 for agent 6 dropped: bad bounding radius',
                         'Agent message 0x1e for agent 0 dropped: bad elapsed',
                         'Agent message 0x29 for agent 99 dropped: bad agent',
                         'Agent message 0x2e for agent 5 dropped: bad rate',
                         'Agent message 0x27 for agent 5 dropped: bad speed',
                         'Agent message 0x2b for agent 5 dropped: bad speed'):
            self.assertIn(expected, err)
        self.assertEqual(err.count('dropped: bad position'), 2, err)
        self.assertEqual([self.key(n) for n in notes],
                         [(0, 5, 0, 0), (1, 5, 0, 0), (0, 5, 0, 0), (1, 5, 0, 0)])
        self.assertEqual(notes[2]['sync'], 500)

    def test_stall_and_resume_are_sent_once(self):
        # Server time stops after 300 ms and comes back at 2,500 ms; the client stalls at 1,250.
        self.start_peer([at(0, {'id': 0x1f, 'fields': [0]}), clock(50, 50, 300), clock(50, 2500, 60000)])
        code, _, err = self.run_agents(frames=250)
        self.assertEqual(code, 0, err)
        sent = [l for l in self.peer_lines() if l in ('game 0x0b', 'game 0x0c')]
        self.assertEqual(sent, ['game 0x0b', 'game 0x0c'])

    def test_a_dropped_connection_exits_3(self):
        # The peer closes the game connection when the client's first 0x0a arrives.
        self.start_peer([at(0, {'id': 0x1f, 'fields': [0]}), {'on': 0x0a, 'drop': True}])
        code, _, err = self.run_agents(frames=1000000)
        self.assertEqual(code, 3, err)
        self.assertIn('The game connection was lost', err)


class ScriptTest(unittest.TestCase):
    """The peer's reading of scripts, apart from any client."""

    def setUp(self):
        sys.path.insert(0, SERVER)
        from vytestsrv import agents, wire
        self.agents, self.wire = agents, wire
        self.table = wire.load_messages()[('game', 's2c')]
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_encoding(self):
        ident, data, times, on = self.agents.parse_line(
            '{"id": "0x25", "fields": [7, 0.5, "0x3f800000", 9], "every_ms": 10, "from_ms": 5, "until_ms": 30}',
            self.table)
        self.assertEqual(ident, 0x25)
        self.assertEqual(data.hex(), '07000000' + '0000003f' + '0000803f' + '09')
        self.assertEqual((times, on), ([5, 15, 25], None))
        # Sent on each arrival of the client's 0x46, at once or after its delay.
        self.assertEqual(self.agents.parse_line('{"id": 33, "fields": [1], "on": "0x46"}', self.table)[2:],
                         ([0], 0x46))
        self.assertEqual(self.agents.parse_line('{"id": 33, "fields": [1], "on": 70, "at_ms": 20}',
                                                self.table)[2:], ([20], 70))
        # A drop carries no message.
        self.assertEqual(self.agents.parse_line('{"drop": true, "on": 10}', self.table), (None, None, [0], 10))

    def test_fields_by_name_and_frames(self):
        names = self.wire.load_names()[('game', 's2c')]
        # By name as the protocol document gives them, in any order: the bytes of the list form.
        by_name = self.agents.parse_entry(
            '{"id": "0x25", "fields": {"mode": 9, "direction": [0.5, "0x3f800000"], "agent": 7}, "frame": 3}',
            self.table, names)
        self.assertEqual(by_name, (0x25, bytes.fromhex('07000000' '0000003f' '0000803f' '09'), [3], None, 'frame'))
        self.assertEqual(self.agents.parse_entry(
            '{"id": 30, "fields": {"elapsed_ms": 16}, "every_frames": 2, "from_frame": 1, "until_frame": 6}',
            self.table, names)[2:], ([1, 3, 5], None, 'frame'))
        bad = [
            ('{"id": 37, "fields": {"agent": 7, "direction": [0, 1]}, "frame": 0}', 'field mode is missing'),
            ('{"id": 37, "fields": {"agent": 7, "direction": [0, 1], "mode": 1, "x": 0}, "frame": 0}', 'no field named x'),
            ('{"id": 37, "fields": {"agent": 7, "direction": 0, "mode": 1}, "frame": 0}', 'a list of 2 floats'),
            ('{"id": 184, "fields": {"agent": 7}, "frame": 0}', 'has no field names'),
            ('{"id": 30, "fields": [1], "frame": 0, "at_ms": 0}', 'one of at_ms'),
            ('{"id": 30, "fields": [1], "frame": 100001}', 'a frame from 0'),
            ('{"id": 30, "fields": [1], "every_frames": 0, "from_frame": 0, "until_frame": 9}', 'above 0'),
            ('{"id": 30, "fields": [1], "on": 10, "frame": 2}', 'timed in milliseconds'),
        ]
        for line, why in bad:
            with self.assertRaisesRegex(self.agents.ScriptError, why, msg=line):
                self.agents.parse_entry(line, self.table, names)
        # A script keeps one clock; the "on" lines answer on their own.
        path = os.path.join(self.dir.name, 'mixed.jsonl')
        with open(path, 'w') as f:
            f.write('{"id": 30, "fields": [1], "frame": 0}\n{"id": 30, "fields": [2], "on": 9}\n'
                    '{"id": 30, "fields": [3], "at_ms": 0}\n')
        with self.assertRaisesRegex(self.agents.ScriptError, 'mixed.jsonl:3: .*not both'):
            self.agents.load(path, self.table, names)

    def test_names_rows_match_their_message_rows(self):
        doc = os.path.join(self.dir.name, 'doc.md')
        rows = '```messages\ngame s2c 0x29 int:4 float2 int:2 int:2\ngame s2c 0x56 int:4 array_count:2:8 array\n```\n'
        cases = [
            ('game s2c 0x29 agent target target_plane current_plane\ngame s2c 0x56 class composite', None),
            ('game s2c 0x29 agent target target_plane', '3 distinct names for 4 values'),
            ('game s2c 0x29 agent agent target_plane current_plane', '3 distinct names for 4 values'),
            ('game s2c 0x2a agent', 'without its row'),
        ]
        for names, why in cases:
            with open(doc, 'w') as f:
                f.write(rows + '```names\n%s\n```\n' % names)
            if why is None:
                self.assertEqual(self.wire.load_names(doc)[('game', 's2c')][0x56], ['class', 'composite'])
            else:
                with self.assertRaisesRegex(ValueError, why, msg=names):
                    self.wire.load_names(doc)

    def test_bad_lines(self):
        for line in ('{"id": 78, "fields": [], "at_ms": 0}',          # no game s2c row
                     '{"id": 33, "fields": [1], "on": 32768}',        # not a client message id
                     '{"id": 33, "fields": [1, 2], "at_ms": 0}',      # a value too many
                     '{"id": 38, "fields": [1, 256], "at_ms": 0}',    # over one byte
                     '{"id": 39, "fields": [1, "1.5"], "at_ms": 0}',  # a float as text
                     '{"id": 33, "fields": [1]}',                     # no time
                     '{"id": 33, "fields": [1], "every_ms": 0, "from_ms": 0, "until_ms": 9}',
                     '{"drop": 1, "at_ms": 0}',                       # drop is true or absent
                     '{"drop": true, "id": 33, "at_ms": 0}'):         # a drop sends nothing

            with self.assertRaises((self.agents.ScriptError, ValueError, KeyError), msg=line):
                self.agents.parse_line(line, self.table)


if __name__ == '__main__':
    unittest.main()

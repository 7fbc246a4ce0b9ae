#!/usr/bin/python3
"""The program headless (SDL's display-less driver, the null graphics device: no window reports
a size, the frames draw at the device's) against the loopback peer, from the sign-in to the game
view: it signs in, selects, plays the character named with -character, shows the load screen,
creates the map and hands over to the game view once its character reports, the UI states 1, 2, 7
and 8 in that order. Then what the game frame does with what the peer makes go wrong: a
connection lost with reason 7 while the client holds a reconnect record offers the reconnect
dialog (child 9); mission error 5 does the same, 116 opens the account-edit wizard (child 2) with
its error box (child 14).

Every wait is on a line of the client's log or the peer's trace, with a deadline. Until the game
frame logs its UI states the test is skipped (exit code 77, ctest's SKIP_RETURN_CODE)."""
import json
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVER = os.path.join(ROOT, 'Tools', 'TestServer')
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
import RegStore  # noqa: E402
import content  # noqa: E402
sys.path.insert(0, SERVER)
from vytestsrv import summaries  # noqa: E402

VY = os.environ.get('VY_PROGRAM_PATH', '')
SKIP = 77
EMAIL = 'road@veyrmont.invalid'
WAIT_SECONDS = 180   # one step of the road under the sanitizers on a loaded machine
# The game the peer puts the character in: player 3 in the outpost (map 0) of mission 4, its agent 11.
# The character last stood there, so Play travels to it; its map type (14) is one the client keeps a
# reconnect record for.
PLAYER, MISSION, AGENT = 3, 4, 11
MAP_FILE = 0x20010   # not in the demo content: the map is the default one
INF, TEN, FIVE = '0x7f800000', '0x41200000', '0x40a00000'
# UI states.
LOGIN, CHAR_SELECT, LOADING, GAME = 1, 2, 7, 8
UI_STATE = re.compile(r'UI state (\d+)')
# Children of the game frame.
CHILD_ACCOUNT_EDIT, CHILD_RECONNECT_LOST, CHILD_ERROR_EDIT = 2, 9, 14
# Game messages: the client's system report, its map loaded, its outpost mask; the server's
# outpost ready and error redirect.
SYSTEM_REPORT, MAP_LOADED, OUTPOST_MASK = 0x0a, 0x8f, 0x91
OUTPOST_READY, ERROR_REDIRECT = 0x18d, 0x190


def peer_env():
    return dict(os.environ, PYTHONPATH=SERVER)


def script_lines():
    """What the peer answers the client's system report with: the game information, the clock,
    the map, the player's agent and its bind as the controlled character (flags 3), which makes
    the character client report."""
    create = [AGENT, 0x30000000 + PLAYER, 1, 1, 100, 100, 0, 1, 0, 1, 300, 1, TEN, 0, FIVE,
              0, 0, 0, 0, 0, 0, INF, INF, 0, 0, INF, INF, 0]
    lines = [
        {'id': 0x198, 'fields': [PLAYER, MISSION, 0, 0, 0, 0]},
        {'id': 0x1f, 'fields': [1000]},
        {'id': 0x194, 'fields': [MAP_FILE, 1.5, -2.0, 0, 255, 3, '00' * 8]},
        {'id': 0x20, 'fields': create},
        {'id': 0x22, 'fields': [AGENT, 3]},
    ]
    return [json.dumps(dict(line, on=SYSTEM_REPORT)) for line in lines]


class LogLines:
    """The lines of a stream, read on a thread of their own; waits take them in order."""

    def __init__(self, stream):
        self.lines = []
        self.queue = queue.Queue()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in stream:
            self.queue.put(raw.decode('utf-8', 'replace').rstrip('\n'))
        self.queue.put(None)

    def next_match(self, patterns, deadline):
        """The first later line that one of the patterns finds: (index of the pattern, match);
        None at the end of the stream or past the deadline."""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.queue.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                return None
            self.lines.append(line)
            for i, pattern in enumerate(patterns):
                found = pattern.search(line)
                if found:
                    return i, found

    def text(self):
        return '\n'.join(self.lines[-200:])


@unittest.skipUnless(VY and os.path.exists(VY), 'VY_PROGRAM_PATH not set')
class GameRoadTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        home = self.dir.name
        self.env = {k: v for k, v in os.environ.items() if not k.startswith('XDG_')}
        self.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
                        XDG_CONFIG_HOME=os.path.join(home, 'config'),
                        XDG_RUNTIME_DIR=os.path.join(home, 'runtime'), VY_LOG_DIR=os.path.join(home, 'logs'),
                        SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy', VY_GFX='null',
                        VY_UI_SCENE_DUMP=os.path.join(home, 'scene.txt'))
        for sub in ('data', 'config', 'runtime', 'logs'):
            os.makedirs(os.path.join(home, sub), mode=0o700)
        state = os.path.join(home, 'peer')
        out = subprocess.run([sys.executable, '-m', 'vytestsrv', 'account', 'add', '--state', state,
                              '--email', EMAIL], env=peer_env(), check=True, capture_output=True,
                             text=True).stdout
        password = out.strip().splitlines()[-1].split(' password: ', 1)[1]
        # The current agreement (version 24) is accepted already: the road goes on to the selection.
        subprocess.run([sys.executable, '-m', 'vytestsrv', 'account', 'set', '--state', state, '--email', EMAIL,
                        'eula=24'], env=peer_env(), check=True)
        record = os.path.join(state, 'accounts', os.listdir(os.path.join(state, 'accounts'))[0])
        with open(record) as f:
            account = json.load(f)
        self.character = account['characters'][0]['name']
        account['characters'][0]['summary'] = summaries.version6(MISSION, summaries.appearance(1), 1, 3, False,
                                                                 0, []).hex()
        with open(record, 'w') as f:
            json.dump(account, f)
        self.response = os.path.join(home, 'runtime', 'login.rsp')
        fd = os.open(self.response, os.O_WRONLY | os.O_CREAT, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write('-email %s\n-password %s\n-character "%s"\n' % (EMAIL, password, self.character))
        # The program counts as installed: the client runs the update step, not the install.
        RegStore.record_installation(VY, self.env['XDG_CONFIG_HOME'])
        demo = os.path.join(home, 'content')
        content.demo_catalog(demo, os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Missions.json'))
        script = os.path.join(home, 'road.jsonl')
        with open(script, 'w') as f:
            f.write(''.join(line + '\n' for line in script_lines()))
        self.trace = os.path.join(home, 'trace.txt')
        self.peer = subprocess.Popen([sys.executable, '-m', 'vytestsrv', 'serve', '--state', state,
                                      '--trace', self.trace, '--agent-script', script, '--file-content', demo,
                                      '--file-listen', '127.0.0.1'],
                                     env=peer_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ports = json.loads(self.peer.stdout.readline())
        self.control = socket.create_connection(('127.0.0.1', self.ports['control']), timeout=WAIT_SECONDS)
        self.control_file = self.control.makefile('r')
        self.client = None

    def tearDown(self):
        if self.client:
            if self.client.poll() is None:
                self.client.kill()
            self.client.wait()
            self.log.thread.join(WAIT_SECONDS)
            self.client.stderr.close()
        self.control_file.close()
        self.control.close()
        self.peer.stdin.close()
        self.peer.wait(60)
        self.peer.stdout.close()
        self.dir.cleanup()

    def command(self, line):
        self.control.sendall((line + '\n').encode())
        answer = self.control_file.readline().strip()
        self.assertEqual(answer, 'ok', line)

    def wait_trace(self, text, count=1):
        """Until the peer's trace holds the text count times; the peer answers within 15 s, so the
        wait repeats up to the step's deadline."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            self.control.sendall(('wait-trace %d %s\n' % (count, text)).encode())
            answer = self.control_file.readline().strip()
            if answer == 'ok':
                return
            self.assertEqual(answer, 'error timeout', text)
            self.assertLess(time.monotonic(), deadline, 'the peer never saw: ' + text)

    def start_client(self):
        host, first, second = self.ports['file'][0]
        env = dict(self.env, VY_FILE_SERVERS='%s:%d' % (host, first), VY_FILE_PORTS='%d,%d' % (first, second))
        self.client = subprocess.Popen([VY, '-authsrv', '127.0.0.1:%d' % self.ports['auth'],
                                        '-portal', '127.0.0.1:%d' % self.ports['portal'], '@' + self.response],
                                       env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
        self.log = LogLines(self.client.stderr)

    def expect(self, pattern, what):
        found = self.log.next_match([re.compile(pattern)], time.monotonic() + WAIT_SECONDS)
        self.assertIsNotNone(found, 'no %s in the log:\n%s' % (what, self.log.text()))
        return found[1]

    def expect_child(self, code):
        self.expect(r'Game: child %d created' % code, 'child %d' % code)

    def enter_game(self):
        """The road into the game: the UI states in order, each once, and the map made."""
        self.start_client()
        deadline = time.monotonic() + WAIT_SECONDS
        # The stand-in sign-in's line: entered with no UI state logged means the game frame
        # is not built yet.
        first = self.log.next_match([UI_STATE, re.compile(r'Game server entered')], deadline)
        self.assertIsNotNone(first, 'neither a UI state nor the game server:\n' + self.log.text())
        if first[0] == 1:
            raise unittest.SkipTest('the game frame logs no UI state yet')
        states = [int(first[1].group(1))]
        while states[-1] != GAME:
            found = self.log.next_match([UI_STATE], time.monotonic() + WAIT_SECONDS)
            self.assertIsNotNone(found, 'UI states %s, then nothing:\n%s' % (states, self.log.text()))
            states.append(int(found[1].group(1)))
        self.assertEqual(states, [LOGIN, CHAR_SELECT, LOADING, GAME], self.log.text())
        # No window reports a size here, yet the frames are drawn: the scene dump is written
        # with every drawn frame.
        with open(self.env['VY_UI_SCENE_DUMP']) as f:
            self.assertNotEqual(f.read(), '')
        # The character named on the command line plays, and the map it stands in is loaded.
        self.wait_trace('game header ok')
        self.wait_trace('game 0x%02x' % MAP_LOADED)

    def outpost_ready(self):
        """The server reports the outpost ready: the client keeps its reconnect record from now on
        and answers with its mask, which shows it has handled the message."""
        self.command('sendf game 0x%x []' % OUTPOST_READY)
        self.wait_trace('game 0x%02x' % OUTPOST_MASK)

    def finish(self):
        self.client.send_signal(signal.SIGINT)
        self.assertEqual(self.client.wait(WAIT_SECONDS), 0, self.log.text())

    def test_the_road_into_the_game_and_a_connection_lost_by_reason_7(self):
        self.enter_game()
        self.outpost_ready()
        self.command('drop game 7')
        self.expect_child(CHILD_RECONNECT_LOST)
        self.finish()

    def test_mission_errors_5_and_116(self):
        self.enter_game()
        self.outpost_ready()
        # Each error comes as the answer to the map transfer the server's redirect asks for.
        self.command('auth-knob map-transfer-result 5')
        self.command('sendf game 0x%x [%d]' % (ERROR_REDIRECT, MISSION))
        self.expect_child(CHILD_RECONNECT_LOST)
        self.command('auth-knob map-transfer-result 116')
        self.command('sendf game 0x%x [%d]' % (ERROR_REDIRECT, MISSION))
        self.expect_child(CHILD_ACCOUNT_EDIT)
        self.expect_child(CHILD_ERROR_EDIT)
        self.finish()


if __name__ == '__main__':
    outcome = unittest.main(exit=False).result
    if not outcome.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if outcome.skipped else 0)

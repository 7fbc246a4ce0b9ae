#!/usr/bin/python3
"""vyworld against the loopback peer: entering the game through the mission client, travel by
map transfer, and the reconnect record across two runs.

Runs end on trace events (the --do file's "ui:", "send:" and "cm:" steps end with Quit); the
--seconds limit only bounds a run whose event never comes.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVER = os.path.join(ROOT, 'Tools', 'TestServer')
VYWORLD = os.environ.get('VY_WORLD_PATH', os.path.join(ROOT, 'build', 'debug', 'Tools', 'vyworld'))
EMAIL = 'world@veyrmont.invalid'
PLAYER = 3
MISSION = 5
# Exit codes of the tool.
DONE, NOT_REACHED, USAGE, LOST = 0, 1, 2, 3
# Client messages of the network layer.
CM_TRANSFER, CM_CONNECTED, CM_LOST = 29, 30, 31
UI_GAME_DISCONNECTED = 0x1000010e


def peer_env():
    return dict(os.environ, PYTHONPATH=SERVER)


def u32s(hex_text):
    data = bytes.fromhex(hex_text)
    return [int.from_bytes(data[i:i + 4], 'little') for i in range(0, len(data) - 3, 4)]


@unittest.skipUnless(os.path.exists(VYWORLD), 'vyworld not built')
class WorldTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.state = os.path.join(self.dir.name, 'state')
        out = subprocess.run([sys.executable, '-m', 'vytestsrv', 'account', 'add', '--state', self.state,
                              '--email', EMAIL], env=peer_env(), check=True, capture_output=True,
                             text=True).stdout
        password = out.strip().splitlines()[-1].split(' password: ', 1)[1]
        self.response = os.path.join(self.dir.name, 'login.rsp')
        fd = os.open(self.response, os.O_WRONLY | os.O_CREAT, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write('-email %s\n-password %s\n' % (EMAIL, password))
        # The user's folders (the archive with the reconnect record) stay in the test's folder.
        home = os.path.join(self.dir.name, 'home')
        os.mkdir(home, 0o700)
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, XDG_CONFIG_HOME=home, XDG_RUNTIME_DIR=home,
                        VY_LOG_DIR=home, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
        self.peer = None
        self.runs = 0

    def tearDown(self):
        if self.peer:
            self.control.close()
            self.peer.stdin.close()
            self.assertEqual(self.peer.wait(60), 0)
            self.peer.stdout.close()
        self.dir.cleanup()

    def write_lines(self, name, lines):
        path = os.path.join(self.dir.name, name)
        with open(path, 'w') as f:
            f.write(''.join(l + '\n' for l in lines))
        return path

    def start_peer(self, script_lines):
        script = self.write_lines('script.jsonl', [json.dumps(l) for l in script_lines])
        self.peer_trace = os.path.join(self.dir.name, 'peer.txt')
        self.peer = subprocess.Popen([sys.executable, '-m', 'vytestsrv', 'serve', '--state', self.state,
                                      '--trace', self.peer_trace, '--agent-script', script], env=peer_env(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ports = json.loads(self.peer.stdout.readline())
        self.control = socket.create_connection(('127.0.0.1', self.ports['control']))
        self.control_in = self.control.makefile('r')

    def command(self, line):
        self.control.sendall((line + '\n').encode())
        self.assertEqual(self.control_in.readline().strip(), 'ok', line)

    def run_world(self, steps, *options, seconds=60):
        """One vyworld run; answers its exit code and trace lines."""
        self.runs += 1
        trace = os.path.join(self.dir.name, 'world%d.txt' % self.runs)
        args = [VYWORLD, '--trace', trace, '--seconds', str(seconds), *options]
        if steps is not None:
            args += ['--do', self.write_lines('steps%d.do' % self.runs, steps)]
        run = subprocess.run(args + ['-authsrv', '127.0.0.1:%d' % self.ports['auth'],
                                     '-portal', '127.0.0.1:%d' % self.ports['portal'], '@' + self.response],
                             env=self.env, capture_output=True, text=True, timeout=240)
        self.stderr = run.stderr
        if not os.path.exists(trace):
            return run.returncode, []
        with open(trace) as f:
            return run.returncode, f.read().splitlines()

    def peer_lines(self, prefix):
        with open(self.peer_trace) as f:
            return [l for l in f.read().splitlines() if l.startswith(prefix)]

    def game_info(self, mission=MISSION, map_kind=0):
        return {'id': 0x198, 'fields': [PLAYER, mission, map_kind, 0, 0, 0], 'at_ms': 0}

    def test_the_named_character_enters_and_the_game_is_read(self):
        self.start_peer([self.game_info()])
        code, lines = self.run_world(['send:0x90 MissionCliGetMission', '0 MissionCliGetPlayerId', '0 Quit'],
                                     '--character', 'Test Hero 2')
        self.assertEqual(code, DONE, self.stderr[-3000:])
        # The play request names the second character; its grant lets the game header in.
        plays = [l.split()[2] for l in self.peer_lines('auth 0x0a ')]
        self.assertEqual(len(plays), 1)
        self.assertIn('Test Hero 2'.encode('utf-16-le').hex(), plays[0])
        self.assertEqual(self.peer_lines('game header'), ['game header ok'])
        self.assertEqual([l for l in lines if l.startswith('cmd ')],
                         ['cmd MissionCliGetMission %d' % MISSION, 'cmd MissionCliGetPlayerId %d' % PLAYER, 'cmd Quit -'])
        self.assertEqual(u32s([l for l in lines if l.startswith('cm %d ' % CM_CONNECTED)][0].split()[2])[0], 0)

    def test_exit_codes(self):
        self.start_peer([self.game_info(), {'drop': True, 'on': 0x0a}])
        # Lost: the peer closes the connection on the client's first game message.
        code, lines = self.run_world(['cm:%d Quit' % CM_LOST])
        self.assertEqual(code, LOST, self.stderr[-3000:])
        self.assertEqual(u32s([l for l in lines if l.startswith('cm %d ' % CM_LOST)][0].split()[2]), [7])
        # Refused: the game listener refuses the next handshake.
        self.command('refuse-next game 4')
        code, lines = self.run_world(None)
        self.assertEqual(code, LOST, self.stderr[-3000:])
        self.assertNotEqual(u32s([l for l in lines if l.startswith('cm %d ' % CM_CONNECTED)][0].split()[2])[0], 0)
        # Usage: a --do line that names no command, an unknown option.
        self.assertEqual(self.run_world(['0 NoSuchCommand'])[0], USAGE)
        self.assertEqual(self.run_world(['ui:zz Quit'])[0], USAGE)
        self.assertEqual(subprocess.run([VYWORLD, '--enter', '1'], capture_output=True).returncode, USAGE)


if __name__ == '__main__':
    unittest.main()

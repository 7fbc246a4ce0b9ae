#!/usr/bin/python3
"""vyworld against the loopback peer: entering the game through the mission client, travel by
map transfer, and the reconnect record across two runs.

Runs end on trace events (the --do file's "ui:", "send:" and "cm:" steps end with Quit); the
--seconds limit only bounds a run whose event never comes.
"""
import json
import os
import re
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
UI_GAME_CONNECT_START = 0x1000010f
UI_MISSION_ERROR = 0x10000110
UI_GUILD_RESET = 0x100000ca
# Map-transfer results the mission client treats on their own.
RESULT_REDIRECT, RESULT_NOTHING = 20, 1


def peer_env():
    return dict(os.environ, PYTHONPATH=SERVER)


def reconnectable_mission():
    """A mission whose map type (the constant record's fourth word) makes its game one the player
    may reconnect to: 2, 14 or 18."""
    with open(os.path.join(ROOT, 'Client', 'Const', 'ConstMissionData.inc')) as f:
        text = f.read()
    block = text[text.index('s_missionClientData'):]
    rows = re.findall(r'^\s*\{(\d+)u, (\d+)u, (\d+)u, (\d+)u,', block, re.M)
    return next(i for i, row in enumerate(rows) if int(row[3]) in (2, 14, 18))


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

    def start_world(self, steps, *options, seconds=60):
        """vyworld in the background (a test may talk to the peer while it runs); steps are the
        lines of its --do file, None for none."""
        self.runs += 1
        self.trace = os.path.join(self.dir.name, 'world%d.txt' % self.runs)
        args = [VYWORLD, '--trace', self.trace, '--seconds', str(seconds), *options]
        if steps is not None:
            args += ['--do', self.write_lines('steps%d.do' % self.runs, steps)]
        world = subprocess.Popen(args + ['-authsrv', '127.0.0.1:%d' % self.ports['auth'],
                                         '-portal', '127.0.0.1:%d' % self.ports['portal'], '@' + self.response],
                                 env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: world.poll() is None and (world.kill(), world.communicate()))
        return world

    def finish_world(self, world):
        """The run's exit code and trace lines (none when it stopped before writing a trace)."""
        _, self.stderr = world.communicate(timeout=240)
        if not os.path.exists(self.trace):
            return world.returncode, []
        with open(self.trace) as f:
            return world.returncode, f.read().splitlines()

    def run_world(self, steps, *options):
        return self.finish_world(self.start_world(steps, *options))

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
        self.assertEqual([l for l in lines if l.startswith('cmd ')], ['cmd MissionCliGetMission %d' % MISSION,
                                                                       'cmd MissionCliGetPlayerId %d' % PLAYER,
                                                                       'cmd Quit -'])
        self.assertEqual(u32s([l for l in lines if l.startswith('cm %d ' % CM_CONNECTED)][0].split()[2])[0], 0)

    def test_item_commands_reach_the_peer(self):
        self.start_peer([self.game_info()])
        code, lines = self.run_world(['0 item.move 5 3 2', '0 item.equip 5', '0 item.drop 5', 'send:0x68 Quit'])
        self.assertEqual(code, DONE, self.stderr[-3000:])
        self.assertEqual([l.split()[:2] for l in lines if l.startswith('send 0x') and l.split()[1] in
                          ('0x71', '0x6f', '0x68')], [['send', '0x71'], ['send', '0x6f'], ['send', '0x68']])
        # On the wire: the item as u32, the bag id as u16 and the slot as u8.
        self.assertEqual(self.peer_lines('game 0x71 '), ['game 0x71 05000000030002'])
        self.assertEqual(self.peer_lines('game 0x6f ') + self.peer_lines('game 0x68 '),
                         ['game 0x6f 05000000', 'game 0x68 05000000'])

    def test_a_transfer_result_0_connects_and_the_game_becomes_ready(self):
        mission = reconnectable_mission()
        # On every connection: the game information, and the start signal once the client has
        # sent its languages.
        self.start_peer([self.game_info(), {'id': 0x188, 'fields': [], 'on': 0x90}])
        code, lines = self.run_world(['cm:%d MissionCliIsConnecting' % CM_TRANSFER,
                                      'send:0x88 MissionCliGetMission', '0 MissionCliIsGameReady', '0 Quit'],
                                     '--enter', '1:%d' % mission)
        self.assertEqual(code, DONE, self.stderr[-3000:])
        # The redirect: game type 1, the mission, district 0, the current territory, value -1.
        transfers = [l.split()[2] for l in self.peer_lines('auth 0x29 ')]
        self.assertEqual(len(transfers), 1)
        self.assertEqual(u32s(transfers[0])[1:], [1, mission, 0, 1, 0xFFFFFFFF])
        self.assertEqual(self.peer_lines('game header'), ['game header ok'] * 2)
        after = lines[[i for i, l in enumerate(lines) if l.startswith('cm %d ' % CM_TRANSFER)][0]:]
        events = [' '.join(l.split()[:2]) for l in after if not l.startswith('cmd ')]
        # The transfer's connection: its start, the result, then 0x198 brings 0x90 and 0x188 0x88.
        start = events.index('ui 0x%x' % UI_GAME_CONNECT_START)
        connected = events.index('cm %d' % CM_CONNECTED)
        self.assertLess(start, connected)
        self.assertEqual([e for e in events[connected:] if e.startswith('send ')], ['send 0x90', 'send 0x88'])
        connect_start = [u32s(l.split()[2]) for l in after if l.startswith('ui 0x%x ' % UI_GAME_CONNECT_START)]
        self.assertEqual(connect_start, [[mission, 0, 1]])
        result = u32s([l for l in after if l.startswith('cm %d ' % CM_CONNECTED)][0].split()[2])
        self.assertEqual(result[:3], [0, 1, mission])  # result, server (the game type), mission
        self.assertEqual([l for l in lines if l.startswith('cmd ')],
                         ['cmd MissionCliIsConnecting 1', 'cmd MissionCliGetMission %d' % MISSION,
                          'cmd MissionCliIsGameReady 1', 'cmd Quit -'])

    def test_transfer_results_other_than_0(self):
        self.start_peer([self.game_info()])
        # result: the transfers the peer saw after the first, whether a travel request is out
        # after the first reply, the mission errors after it.
        cases = [
            # The stored request names a mission: redirected to game type 1, mission 0, whose own
            # result 20 is then an error.
            (RESULT_REDIRECT, [[1, 0, 0, 1, 0xFFFFFFFF]], 1, [RESULT_REDIRECT]),
            (RESULT_NOTHING, [], 0, []),
            (5, [], 0, [5]),
        ]
        for result, redirects, travelling, errors in cases:
            with self.subTest(result=result):
                self.command('auth-knob map-transfer-result %d' % result)
                seen = len(self.peer_lines('auth 0x29 '))
                # A reply's error is posted as it is handled; a redirect's comes with the next reply.
                end = 'ui:0x%x Quit' % UI_MISSION_ERROR if redirects else '0 Quit'
                code, lines = self.run_world(['cm:%d MissionCliIsConnecting' % CM_TRANSFER, end],
                                             '--enter', '3:%d' % MISSION)
                self.assertEqual(code, DONE, self.stderr[-3000:])
                transfers = [u32s(l.split()[2])[1:] for l in self.peer_lines('auth 0x29 ')[seen:]]
                self.assertEqual(transfers, [[3, MISSION, 0, 1, 0xFFFFFFFF]] + redirects)
                replies = [i for i, l in enumerate(lines) if l.startswith('cm %d ' % CM_TRANSFER)]
                self.assertEqual(len(replies), 1 + len(redirects))
                self.assertEqual([u32s(l.split()[2])[0] for l in lines[replies[0]:]
                                  if l.startswith('ui 0x%x ' % UI_MISSION_ERROR)], errors)
                # The game connection stays throughout.
                self.assertEqual([l for l in lines if l.startswith('cmd ')],
                                 ['cmd MissionCliIsConnecting %d' % travelling, 'cmd Quit -'])
        self.assertEqual(self.peer_lines('game header'), ['game header ok'] * len(cases))

    def reconnect_run(self, end):
        """A transfer into a reconnectable mission whose game connection the peer ends after
        0x18d: with a drop (reason 7) or a server error 3."""
        world = self.start_world(['cm:%d:%s Quit' % (CM_LOST, '07000000' if end == 'drop' else '03000000')],
                                 '--enter', '1:%d' % reconnectable_mission())
        # The transfer's connection has announced itself: upkeep starts, then the connection ends.
        self.command('wait-trace %d game 0x90 ' % (len(self.peer_lines('game 0x90 ')) + 2))
        ending = {'drop': True, 'at_ms': 0} if end == 'drop' else {'id': 0x0b, 'fields': [3], 'at_ms': 0}
        self.command('script game %s' % self.write_lines('end.jsonl', [json.dumps(l) for l in [
            {'id': 0x18d, 'fields': [], 'at_ms': 0}, ending]]))
        return self.finish_world(world)

    def reconnect(self):
        code, lines = self.run_world(['cm:%d Quit' % CM_CONNECTED], '--reconnect')
        return code, [l for l in lines if l.startswith(('cm ', 'ui 0x%x' % UI_GUILD_RESET))]

    def test_a_drop_leaves_the_reconnect_record_and_an_error_deletes_it(self):
        mission = reconnectable_mission()
        self.start_peer([self.game_info(mission)])
        code, _ = self.reconnect_run('drop')
        self.assertEqual(code, LOST, self.stderr[-3000:])
        # The record brings the client back into the same game server: its server word and
        # address without a play request.
        plays = len(self.peer_lines('auth 0x0a '))
        code, lines = self.reconnect()
        self.assertEqual(code, DONE, self.stderr[-3000:])
        self.assertEqual(len(self.peer_lines('auth 0x0a ')), plays)
        self.assertEqual(self.peer_lines('game header'), ['game header ok'] * 3)
        connected = u32s(lines[0].split()[2])
        self.assertEqual(lines[0].split()[:2], ['cm', str(CM_CONNECTED)])
        self.assertEqual(connected[:3], [0, 1, mission])
        # A record is used once.
        code, lines = self.reconnect()
        self.assertEqual((code, lines), (LOST, ['ui 0x%x' % UI_GUILD_RESET]))
        # Upkeep writes the record again; server error 3 ends the connection and deletes it.
        code, _ = self.reconnect_run('error')
        self.assertEqual(code, LOST, self.stderr[-3000:])
        code, lines = self.reconnect()
        self.assertEqual((code, lines), (LOST, ['ui 0x%x' % UI_GUILD_RESET]))
        self.assertEqual(self.peer_lines('game header'), ['game header ok'] * 5)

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
        self.assertEqual(self.run_world(None, '--enter', '1')[0], USAGE)


if __name__ == '__main__':
    unittest.main()

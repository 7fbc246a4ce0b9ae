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
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVER = os.path.join(ROOT, 'Tools', 'TestServer')
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
import ArchiveReader  # noqa: E402
VYWORLD = os.environ.get('VY_WORLD_PATH', os.path.join(ROOT, 'build', 'debug', 'Tools', 'vyworld'))
VYCMP = os.environ.get('VY_CMP_PATH', os.path.join(ROOT, 'build', 'debug', 'Tools', 'vycmp'))
EMAIL = 'world@veyrmont.invalid'
PLAYER = 3
MISSION = 5
# Exit codes of the tool.
DONE, NOT_REACHED, USAGE, LOST = 0, 1, 2, 3
# Client messages of the network layer.
CM_TRANSFER, CM_CONNECTED, CM_LOST, CM_STORED_FILE = 29, 30, 31, 51
CM_FRIEND = 38
UI_GAME_DISCONNECTED = 0x1000010e
UI_GAME_CONNECT_START = 0x1000010f
UI_MISSION_ERROR = 0x10000110
UI_GUILD_RESET = 0x100000ca
UI_GUILD_UPDATE = 0x100000c9
UI_GUILD_ERROR = 0x100000dd
UI_PARTY_JOINED = 0x10000112
UI_MAP_CREATE = 0x10000096
UI_REFRESH_WAIT = 0x1000010d
UI_TRADE_REQUEST = 0x10000160
UI_TRADE_REQUEST_DONE = 0x10000166
UI_FEAT_UPDATE = 0x10000084
UI_TOURNAMENT_STATS = 0x1000015b
UI_ITEM_BOOK = 0x100000f1
UI_FRIEND_ADDED, UI_FRIEND_REMOVED = 0x10000085, 0x10000087
UI_AGENT_PROFESSIONS = 0x1000004e
UI_CHAR_CREATE_START, UI_CHAR_CREATE_DONE, UI_CHAR_CREATE_FAILED = 0x10000093, 0x10000094, 0x10000095
UI_ITEM_CREATE_DONE = 0x100000f9
CM_PLAY = 35
# The world catalogue (Tools/content/content.py world): three files, a map with its data under
# the next id, and their dependency list.
WORLD_CONTENT = os.path.join(ROOT, 'Tests', 'Data', 'World')
WORLD_FILES = [0x20001, 0x20002, 0x20003]
WORLD_MAP, WORLD_MAP_DATA = 0x20010, 0x20011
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


def string_hex(text):
    """A string field on the wire: its u16 unit count, then the units."""
    units = text.encode('utf-16-le')
    return (len(units) // 2).to_bytes(2, 'little').hex() + units.hex()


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
                        VY_LOG_DIR=home, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy', VY_GFX='null')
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

    def start_peer(self, script_lines, *options):
        script = self.write_lines('script.jsonl', [json.dumps(l) for l in script_lines])
        self.peer_trace = os.path.join(self.dir.name, 'peer.txt')
        self.peer = subprocess.Popen([sys.executable, '-m', 'vytestsrv', 'serve', '--state', self.state,
                                      '--trace', self.peer_trace, '--agent-script', script, *options],
                                     env=peer_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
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

    def test_item_text_builds_for_an_item_the_server_described(self):
        # A full item (general data and details), then a book notice whose UI message tells the
        # run the item is in.
        item = {'id': 0x160, 'fields': [5, 0x1234, 2, 0, 0, 0, 0, 0, 10, 0, 1, '\u0200', [[0x24b00000]]],
                'at_ms': 0}
        self.start_peer([self.game_info(), item, {'id': 0x135, 'fields': [1], 'at_ms': 0}])
        code, lines = self.run_world(['ui:0x%x item.text 5 255' % UI_ITEM_BOOK, '0 item.text 99 255', '0 Quit'])
        self.assertEqual(code, DONE, self.stderr[-3000:])
        self.assertEqual([l for l in lines if l.startswith('cmd item.text')],
                         ['cmd item.text -', 'cmd item.text none'])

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

    def test_a_party_invite_and_leave_reach_the_peer(self):
        # The server builds the own party 1 of the player and player 7, then names it with the
        # management flag; the invite and the leave need both.
        party = [(0x1d1, [1]), (0x1ca, [1, PLAYER, 0]), (0x1ca, [1, 7, 0]), (0x1d2, [1]), (0x1b1, [1, 1])]
        self.start_peer([self.game_info()] + [{'id': i, 'fields': f, 'at_ms': 0} for i, f in party])
        code, lines = self.run_world(['ui:0x%x party.invite 8' % UI_PARTY_JOINED, '0 party.leave', 'send:0xa1 Quit'])
        self.assertEqual(code, DONE, self.stderr[-3000:])
        # u16 player 8; the leave has no fields.
        self.assertEqual(self.peer_lines('game 0x9e'), ['game 0x9e 0800'])
        self.assertEqual(self.peer_lines('game 0xa1'), ['game 0xa1'])
        self.assertEqual([l for l in lines if l.startswith('cmd ')],
                         ['cmd party.invite -', 'cmd party.leave -', 'cmd Quit -'])

    def test_a_guild_invite_reaches_the_peer_and_its_answers_come_back(self):
        # Once the client has announced itself (the connection clears the membership), the server
        # names guild 7 and makes the player its rank-5 member; it answers the invite (token 1) as
        # done and the leave (token 2) with error 40.
        key = '07' * 16
        guild = [(0x11f, [7, key, 'Guild', 'TAG', 20, 1, 2, 3, 4, 5, 6, 7, 4, 0, 0]), (0x117, [7, key, 5])]
        self.start_peer([self.game_info()] + [{'id': i, 'fields': f, 'on': 0x90} for i, f in guild]
                        + [{'id': 0x132, 'fields': [1], 'on': 0xb4}, {'id': 0x131, 'fields': [2, 40], 'on': 0xba}])
        code, lines = self.run_world(['ui:0x%x guild.invite Anna' % UI_GUILD_UPDATE, 'send:0xb4 guild.leave',
                                      'ui:0x%x guild.done' % UI_GUILD_ERROR, '0 Quit'])
        self.assertEqual(code, DONE, self.stderr[-3000:])
        # Token 1, "Anna" with its unit count, kind 1 (a member); the leave has its token alone.
        self.assertEqual(self.peer_lines('game 0xb4 '), ['game 0xb4 010000000400' + 'Anna'.encode('utf-16-le').hex() + '01'])
        self.assertEqual(self.peer_lines('game 0xba '), ['game 0xba 02000000'])
        errors = [l.split() for l in lines if l.startswith('ui 0x%x' % UI_GUILD_ERROR)]
        self.assertEqual([u32s(e[2]) for e in errors], [[2, 40]])
        self.assertEqual([l for l in lines if l.startswith('cmd ')],
                         ['cmd guild.invite -', 'cmd guild.leave -', 'cmd guild.done 1', 'cmd Quit -'])
    def test_a_chat_line_and_a_trade_reach_the_peer(self):
        # The chat line makes the peer open a trade the player asked for and ask for the line
        # again; the added item is granted.
        self.start_peer([self.game_info(), {'id': 0x05, 'fields': [33], 'on': 0x63},
                         {'id': 0x105, 'fields': [0], 'on': 0x63}, {'id': 0x01, 'fields': [0], 'on': 0x02}])
        code, lines = self.run_world(['0 chat.send ! hello', 'ui:0x%x trade.add 7 3' % UI_TRADE_REQUEST,
                                      'ui:0x%x trade.cancel' % UI_TRADE_REQUEST_DONE, 'send:0x1 Quit'])
        self.assertEqual(code, DONE, self.stderr[-3000:])
        self.assertEqual([l for l in lines if l.startswith('cmd ')],
                         ['cmd chat.send 1', 'cmd trade.add 1', 'cmd trade.cancel 1', 'cmd Quit -'])
        # Value 0, then the line.
        self.assertEqual(self.peer_lines('game 0x63 '), ['game 0x63 00000000' + string_hex('!hello')])
        # The item as u32, the quantity as u8; cancel has no fields.
        self.assertEqual(self.peer_lines('game 0x02 '), ['game 0x02 0700000003'])
        self.assertEqual(self.peer_lines('game 0x01'), ['game 0x01'])
        # The resend goes through the authentication connection.
        self.assertEqual(self.peer_lines('auth 0x11 '), ['auth 0x11 ' + string_hex('!hello')])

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

    # ---- manifests and map loading against the world catalogue

    def start_world_peer(self, map_kind):
        """The peer with the world catalogue on a file listener; vyworld downloads from it."""
        self.start_peer([self.game_info(MISSION, map_kind)], '--file-content', WORLD_CONTENT,
                        '--file-listen', '127.0.0.1')
        host, first, second = self.ports['file'][0]
        self.env.update(VY_FILE_SERVERS=host, VY_FILE_PORTS='%d,%d' % (first, second))

    def archive_ids(self):
        path = os.path.join(self.env['XDG_DATA_HOME'], 'Vy.dat')
        return set(ArchiveReader.Archive(path).files)

    def enter_map(self, *options):
        """A run that gets the map's manifest once its languages are in, then the map: -> the
        run's trace lines."""
        world = self.start_world(['send:0x%x Quit' % (0x8b if '--map-fail' in options else 0x8f)], *options)
        self.command('wait-trace %d game 0x90' % (self.runs))
        self.command('manifest 0 %d 7 %s' % (MISSION, ' '.join(str(i) for i in WORLD_FILES + [WORLD_MAP])))
        self.command('wait-trace %d game 0x87' % (self.runs))
        self.command('sendf game 0x194 [%d, 1.5, -2.0, 0, 255, 3, "%s"]' % (WORLD_MAP, '00' * 8))
        code, lines = self.finish_world(world)
        self.assertEqual(code, DONE, self.stderr[-3000:])
        return lines

    def test_a_manifest_fills_the_archive_and_a_map_that_fails_is_fetched_again(self):
        self.start_world_peer(1)
        lines = self.enter_map()
        ids = self.archive_ids()
        self.assertTrue(set(WORLD_FILES + [WORLD_MAP, WORLD_MAP_DATA]) <= ids, sorted(ids))
        # The files are in before 0x87 goes out; the map is asked for after it and answered loaded.
        events = [l.split()[1] for l in lines if l.startswith(('send 0x87', 'send 0x8f', 'ui 0x%x' % UI_MAP_CREATE))]
        self.assertEqual(events, ['0x87', '0x%x' % UI_MAP_CREATE, '0x8f'])
        # Not loaded: the map and the file holding its data go, 0x8b tells the server.
        self.enter_map('--map-fail')
        self.assertEqual(self.archive_ids() & {WORLD_MAP, WORLD_MAP_DATA}, set())
        self.assertTrue(set(WORLD_FILES) <= self.archive_ids())
        # The next visit downloads them again.
        self.enter_map()
        self.assertTrue({WORLD_MAP, WORLD_MAP_DATA} <= self.archive_ids())

    def test_an_outpost_checks_its_missions_one_manifest_at_a_time(self):
        self.start_world_peer(1)
        self.enter_map()  # mission 5 verified at version 7
        # The outpost's start sends the mask at once; the server answers with the versions it
        # holds, and the mask goes again once the stale missions are fetched.
        world = self.start_world(['send:0x91 MissionCliGetMap', 'send:0x91 Quit'])
        self.command('wait-trace %d game 0x90' % self.runs)
        # This time the game information names an outpost.
        self.command('sendf game 0x198 [%d, %d, 0, 0, 0, 0]' % (PLAYER, MISSION))
        self.command('sendf game 0x18d []')
        self.command('wait-trace 1 game 0x91')
        # Mission 5 matches; 6 and 8 are stale and fetched one by one, each as a type-3 manifest.
        self.command('sendf game 0x19e [[[%d, 7], [6, 1], [8, 2]]]' % MISSION)
        for n, mission in enumerate((6, 8), 1):
            self.command('wait-trace %d game 0x92' % n)
            self.command('manifest 3 %d 1 %d' % (mission, WORLD_FILES[0]))
        code, lines = self.finish_world(world)
        self.assertEqual(code, DONE, self.stderr[-3000:])
        sent = [l.split()[:3] for l in lines if l.startswith(('send 0x92', 'send 0x91'))]
        self.assertEqual([s[1] for s in sent], ['0x91', '0x92', '0x92', '0x91'])
        self.assertEqual([int.from_bytes(bytes.fromhex(s[2])[:2], 'little') for s in sent[1:3]], [6, 8])
        self.assertIn('cmd MissionCliGetMap 0', lines)

    def test_observe_and_language_commands(self):
        # The list's answer: one game with one team, then the end of the batch.
        entry = [0x77, 1, 2, 3, 4, 5, [[1, 2, 3, 4, 5, 6, 7, 8, 9, 'Wolves']]]
        self.start_peer([self.game_info(), {'id': 0x19c, 'fields': entry, 'on': 0x8e},
                         {'id': 0x19d, 'fields': [], 'on': 0x8e}])
        code, lines = self.run_world(['send:0x90 observe.list', 'ui:0x%x observe.count' % UI_REFRESH_WAIT,
                                      '0 observe.game 0x77', '0 observe.game 0x78', '0 lang.text 2',
                                      'send:0x93 Quit'])
        self.assertEqual(code, DONE, self.stderr[-3000:])
        self.assertIn('cmd observe.count 1', lines)
        sent = [l for l in lines if l.startswith(('send 0x8e', 'send 0x8d', 'send 0x93'))]
        # A game not in the list is refused without a message.
        self.assertEqual([l.split()[1] for l in sent], ['0x8e', '0x8d', '0x93'])
        self.assertEqual(u32s(sent[1].split()[2])[0], 0x77)
        self.assertEqual(u32s(sent[2].split()[2])[0], 2)

    @unittest.skipUnless(os.path.exists(VYCMP), 'vycmp not built')
    def test_the_stored_chat_word_list_reaches_the_filter(self):
        # Six entries of section ChatFilter as the authentication server stores them: UTF-16 text
        # behind its mark, {size, CRC-32, the vycmp stream}.
        profile = ('\ufeff; ' + 'the words of the chat filter ' * 40 + '\r\n[ChatFilter]\r\n'
                   'zork = Censor, Word\r\nquux = Suppress\r\nblarg = Censor\r\nfrob = Censor, Word\r\n'
                   'xyzzy = Suppress, Word\r\nplugh = Hide\r\n').encode('utf-16-le')
        raw = os.path.join(self.dir.name, 'stored.txt')
        packed = os.path.join(self.dir.name, 'stored.cmp')
        with open(raw, 'wb') as f:
            f.write(profile)
        subprocess.run([VYCMP, raw, packed], check=True, capture_output=True)
        with open(packed, 'rb') as f:
            stream = f.read()
        self.assertLess(len(stream), len(profile))
        stored = len(profile).to_bytes(4, 'little') + zlib.crc32(profile).to_bytes(4, 'little') + stream

        self.start_peer([self.game_info()])
        world = self.start_world(['cm:%d chat.filter 1 zork' % CM_STORED_FILE, '0 chat.filter 2 zorkish',
                                  '0 chat.filter 3 aquuxb', '0 chat.filter 1 blargblarg', '0 chat.filter 1 xyzzyx',
                                  '0 chat.filter 1 plugh', '0 chat.filter 0 zork', '0 Quit'])
        self.command('wait-trace 1 game header ok')
        self.command('push-stored-file x %s' % stored.hex())
        code, lines = self.finish_world(world)
        self.assertEqual(code, DONE, self.stderr[-3000:])
        self.assertEqual([l for l in lines if l.startswith('cmd chat.')],
                         ['cmd chat.filter 0 ----', 'cmd chat.filter 0 zorkish', 'cmd chat.filter 1 ',
                          'cmd chat.filter 0 ----------', 'cmd chat.filter 0 xyzzyx', 'cmd chat.filter 0 plugh',
                          'cmd chat.filter 0 zork'])
        # The filter asked for the list only after the stored file arrived.
        self.assertTrue(any(l.startswith('cm %d ' % CM_STORED_FILE) or l == 'cm %d' % CM_STORED_FILE
                            for l in lines))
    def test_feat_and_tournament_commands(self):
        # Tournament 0x2a in phase 1, then the feat's entry and completion once it is asked for.
        tournament = [0x2a, 1, 500, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0, 1]
        self.start_peer([self.game_info(), {'id': 0x170, 'fields': tournament, 'at_ms': 0},
                         {'id': 0x191, 'fields': [7, 1, 2, 0, 9, 'Feat', [['Sub']]], 'on': 0x8c},
                         {'id': 0x192, 'fields': [7, 2], 'on': 0x8c}])
        code, lines = self.run_world(['ui:0x%x tournament.list' % UI_TOURNAMENT_STATS, '0 feat.request 7 2',
                                      'ui:0x%x feat.request 7 2' % UI_FEAT_UPDATE,
                                      'ui:0x%x Quit' % UI_FEAT_UPDATE])
        self.assertEqual(code, DONE, self.stderr[-3000:])
        self.assertIn('cmd tournament.list 1 42', lines)
        # The second request is answered from the completed group, not asked again.
        sent = [l for l in lines if l.startswith('send 0x8c')]
        self.assertEqual(len(sent), 1)
        self.assertEqual(u32s(sent[0].split()[2]), [7, 2])

    def test_a_friend_add_and_remove_reach_the_peer_and_come_back(self):
        self.start_peer([self.game_info()])
        code, lines = self.run_world(['0 friend.add pal 1', 'ui:0x%x friend.remove pal' % UI_FRIEND_ADDED,
                                      'ui:0x%x friend.remove pal' % UI_FRIEND_REMOVED, '0 Quit'])
        self.assertEqual(code, DONE, self.stderr[-3000:])
        self.assertEqual([l for l in lines if l.startswith('cmd ')],
                         ['cmd friend.add -', 'cmd friend.remove -', 'cmd friend.remove none', 'cmd Quit -'])
        # The add as category 1 with both names; the remove as category 0 of the entry.
        adds = [u32s(l.split()[2]) for l in self.peer_lines('auth 0x1a ')]
        self.assertEqual([a[1] for a in adds], [1])
        self.assertIn('pal'.encode('utf-16-le').hex(), self.peer_lines('auth 0x1a ')[0])
        self.assertEqual([u32s(l.split()[2])[1] for l in self.peer_lines('auth 0x0c ')], [0])
        # Back as client messages 38: the added friend, then the peer's listed entry (unknown
        # here, so ignored) and the removal.
        answers = [l.split()[2] for l in lines if l.startswith('cm %d ' % CM_FRIEND)]
        self.assertEqual([u32s(a)[:2] for a in answers], [[0, 1], [0, 0], [0, 0]])
        self.assertIn('pal'.encode('utf-16-le').hex(), answers[2][128:])
        ui = [l.split()[1] for l in lines if l.startswith('ui 0x1000008')]
        self.assertEqual(ui, ['0x%x' % UI_FRIEND_ADDED, '0x%x' % UI_FRIEND_REMOVED])

    def test_character_creation_from_its_start_to_playing_the_new_character(self):
        """The peer's charcreate scenario on the game connection: the creation start, a profession
        change answered for the player's agent, a dye answered in place, a taken name refused, then
        the character created and its play request sent."""
        agent = 1
        self.start_peer([self.game_info()], '--scenario', 'charcreate taken=Taken player=%d' % PLAYER)
        appearance = 0x00700001
        code, lines = self.run_world([
            'ui:0x%x char.profession 2 7' % UI_CHAR_CREATE_START,
            'ui:0x%x CharCliAgentGetControlled' % UI_AGENT_PROFESSIONS,
            '0 item.dye 2 5',
            'ui:0x%x MissionCliCreateCharacter Taken %d 0' % (UI_ITEM_CREATE_DONE, appearance),
            'ui:0x%x MissionCliCreateCharacter Bob %d 0' % (UI_CHAR_CREATE_FAILED, appearance),
            'ui:0x%x VcPlayCharacter Bob' % UI_CHAR_CREATE_DONE,
            'cm:%d Quit' % CM_PLAY])
        self.assertIn('cmd Quit -', lines, self.stderr[-3000:])
        # The answer names the agent the client controls, with the profession asked for.
        self.assertIn('cmd CharCliAgentGetControlled %d' % agent, lines)
        answers = [u32s(l.split()[2]) for l in lines if l.startswith('ui 0x%x ' % UI_AGENT_PROFESSIONS)]
        self.assertIn([agent, 7, 0], answers)
        # The torso (equipment slot 2) re-made in place: its item.
        self.assertIn('ui 0x%x %s' % (UI_ITEM_CREATE_DONE, (101).to_bytes(4, 'little').hex()), lines)
        self.assertIn('ui 0x%x %s' % (UI_CHAR_CREATE_FAILED, (29).to_bytes(4, 'little').hex()), lines)
        self.assertEqual(self.peer_lines('game 0x5f '), ['game 0x5f 0207'])
        self.assertEqual(self.peer_lines('game 0x83 '), ['game 0x83 0205'])
        creates = [l.split()[2] for l in self.peer_lines('game 0x8a ')]
        self.assertEqual(len(creates), 2)
        self.assertTrue(creates[0].startswith(string_hex('Taken')), creates[0])
        self.assertTrue(creates[1].startswith(string_hex('Bob') + appearance.to_bytes(4, 'little').hex()), creates[1])
        # The play request names the new character.
        plays = [l.split()[2] for l in self.peer_lines('auth 0x0a ')]
        self.assertEqual(len(plays), 2, 'the played character, then the new one')
        self.assertIn('Bob'.encode('utf-16-le').hex(), plays[1])


if __name__ == '__main__':
    unittest.main()

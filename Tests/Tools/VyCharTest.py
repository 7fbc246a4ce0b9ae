#!/usr/bin/python3
"""vychar: its tables against the peer's reading of the protocol document (two writers of the same
rows), and a character driven through the loopback peer on the minimal map.

Frames only ever take longer than asked: commands run from frame 60 on, well after the spawn
script's messages, and nothing here counts on how long a frame takes.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVER = os.path.join(ROOT, 'Tools', 'TestServer')
MAP_TOOL = os.path.join(ROOT, 'Tools', 'content', 'map.py')
EXPLORE_TOOL = os.path.join(ROOT, 'Tools', 'exploremap.py')
CINE_TOOL = os.path.join(ROOT, 'Tools', 'cinescript.py')
VYCHAR = os.environ.get('VY_CHAR_PATH', os.path.join(ROOT, 'build', 'debug', 'Tools', 'vychar'))
EMAIL = 'char@veyrmont.invalid'
INF = '0x7f800000'
TEN = '0x41200000'
FIVE = '0x40a00000'
PLAYER = 3
AGENT = 7


sys.path.insert(0, SERVER)
from vytestsrv import wire  # noqa: E402


def peer_env():
    return dict(os.environ, PYTHONPATH=SERVER)


def header_value(header, name):
    """An enumerator's value as the client's header states it."""
    with open(os.path.join(ROOT, header)) as f:
        return int(re.search(r'\b%s\s*=\s*(\w+)' % name, f.read()).group(1), 0)


def const_data(name):
    with open(os.path.join(ROOT, 'Tests', 'Data', 'Const', name)) as f:
        return json.load(f)


def script_lines(name):
    with open(os.path.join(HERE, name)) as f:
        return [json.loads(l) for l in f if l.strip()]


@unittest.skipUnless(os.path.exists(VYCHAR), 'vychar not built')
class TablesTest(unittest.TestCase):
    def test_vychar_and_the_peer_read_the_same_rows(self):
        run = subprocess.run([VYCHAR, '--tables'], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        rows = json.loads(subprocess.run([sys.executable, '-m', 'vytestsrv', 'tables', '--json'], env=peer_env(),
                                         check=True, capture_output=True, text=True).stdout)
        # Every client message has its row, and every module the client registers any message of
        # is there whole; the rows of modules not built yet are the peer's alone.
        self.assertEqual(wire.client_table_differences(run.stdout.splitlines(), rows), [])
        # The modules the program registers today, so that a module that drops out is not
        # taken for one not built yet.
        client = {(line.split()[1], int(line.split()[2], 16)) for line in run.stdout.splitlines()}
        modules = {r.get('module') for r in rows if r['listener'] == 'game' and (r['direction'], r['id']) in client}
        self.assertLessEqual({None, 'char', 'account', 'cinematic', 'mission', 'gadget'}, modules)


def create_player(agent, x, y):
    """A standing agent of a player class (definition 1, the character's)."""
    return {'id': 0x20, 'fields': [agent, 0x30000000 + PLAYER, 1, 1, x, y, 0, 1, 0, 1, 300, 1, TEN, 0, FIVE,
                                   0, 0, 0, 0, 0, 0, INF, INF, 0, 0, INF, INF, 0]}


@unittest.skipUnless(os.path.exists(VYCHAR), 'vychar not built')
class LoopbackTest(unittest.TestCase):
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
        maps = os.path.join(self.dir.name, 'maps')
        subprocess.run([sys.executable, MAP_TOOL, 'fixtures', maps], check=True, capture_output=True)
        self.map = os.path.join(maps, 'Minimal.bloat.map')
        self.peer = None

    def tearDown(self):
        if self.peer:
            self.peer.stdin.close()
            self.assertEqual(self.peer.wait(60), 0)
            self.peer.stdout.close()
        self.dir.cleanup()

    def write_lines(self, name, lines):
        path = os.path.join(self.dir.name, name)
        with open(path, 'w') as f:
            f.write(''.join(l + '\n' for l in lines))
        return path

    def start_peer(self, script):
        self.peer_trace = os.path.join(self.dir.name, 'peer.txt')
        self.peer = subprocess.Popen([sys.executable, '-m', 'vytestsrv', 'serve', '--state', self.state,
                                      '--trace', self.peer_trace, '--agent-script', script], env=peer_env(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ports = json.loads(self.peer.stdout.readline())

    def run_vychar(self, steps, frames):
        """Runs vychar against the peer; answers the run and the lines of its trace."""
        trace = os.path.join(self.dir.name, 'char.txt')
        run = subprocess.run([VYCHAR, '--map', self.map, '--trace', trace, '--do', steps, '--frames', str(frames),
                              '--frame-ms', '16', '-authsrv', '127.0.0.1:%d' % self.ports['auth'],
                              '-portal', '127.0.0.1:%d' % self.ports['portal'], '@' + self.response],
                             capture_output=True, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        with open(trace) as f:
            return run, f.read().splitlines()

    def peer_sent(self):
        """The client's game messages as the peer traced them: (id, field hex)."""
        with open(self.peer_trace) as f:
            return [tuple((l.split() + [''])[1:3]) for l in f.read().splitlines() if l.startswith('game 0x')]

    def test_commands_reach_the_peer(self):
        # Game information (player 3 in a game map), the clock, the player's agent; the bind answers
        # the client's first game message; the clock steps every 100 ms; each stop point the
        # client sends is answered with a zero clock step.
        spawn = self.write_lines('spawn.jsonl', [json.dumps(l) for l in [
            {'id': 0x198, 'fields': [PLAYER, 5, 1, 0, 0, 0], 'at_ms': 0},
            {'id': 0x1f, 'fields': [1000], 'at_ms': 0},
            {'id': 0x20, **create_player(AGENT, 100, 100), 'at_ms': 0},
            {'id': 0x1e, 'fields': [100], 'every_ms': 100, 'from_ms': 100, 'until_ms': 120000},
            {'id': 0x1e, 'fields': [0], 'on': 0x46},
            {'id': 0x22, 'fields': [AGENT, 3], 'on': 0x0a},
        ]])
        steps = self.write_lines('steps.do', [
            '# forward with strafe right, backward and right, nothing held',
            '60 CharCliMoveInDirection 1 0 1 1 1 1',
            '61 CharCliMoveInDirection 1 0 1 -1 1 1',
            '62 CharCliMoveInDirection 1 0 1 0 0 1',
            '70 CharCliSendStopPoint',
            '71 CharCliSendStopPoint',
            '80 CharCliSetRotation 0.5',
            '81 CharCliSetRotation 0.5',
            '82 CharCliSetRotation 2',
            '90 CharCliWalkToPoint 5000 0 0',
            '91 CharCliWalkToPoint 0 -4000 0',
            '92 CharCliMoveToPoint 5000 5000 0',
            '93 CharCliWalkToPoint 200 100 0',
            '100 CharCliHeroAdd 1',
            '110 CharCliTransact 1 0 2 11 12 0 0 0 0 -',
            '111 CharCliTransact 1 0 1 11 - 0 1 13 4',
        ])
        self.start_peer(spawn)
        _, lines = self.run_vychar(steps, 130)
        # The controlled character is set: the bind's two posts, the player id.
        self.assertIn('ui 0x10000013', lines)
        self.assertIn('ui 0x10000021 %x' % PLAYER, lines)
        self.assertEqual([l for l in lines if l.startswith('cmd ')], [
            'cmd CharCliMoveInDirection -', 'cmd CharCliMoveInDirection -', 'cmd CharCliMoveInDirection -',
            'cmd CharCliSendStopPoint -', 'cmd CharCliSendStopPoint -',
            'cmd CharCliSetRotation 1', 'cmd CharCliSetRotation 1', 'cmd CharCliSetRotation 0',
            'cmd CharCliWalkToPoint -', 'cmd CharCliWalkToPoint -', 'cmd CharCliMoveToPoint -',
            'cmd CharCliWalkToPoint -',
            'cmd CharCliHeroAdd 1',  # a game map: the map kind, nothing sent
            'cmd CharCliTransact 0', 'cmd CharCliTransact 0'])
        with open(self.peer_trace) as f:
            sent = [l.split()[1:] for l in f.read().splitlines() if l.startswith('game 0x')]
        ids = [s[0] for s in sent]
        moves = [s[1] for s in sent if s[0] == '0x3c']
        # float2 start, plane, float2 step, then the movement code.
        self.assertEqual([int.from_bytes(bytes.fromhex(m[-8:]), 'little') for m in moves], [3, 6, 1])
        self.assertEqual(ids.count('0x46'), 1)
        self.assertEqual([s[1] for s in sent if s[0] == '0x3f'], ['0000807f0000003f'])
        # Of the walks only the one inside the map rectangle (-3072 to 3072) is sent; no hero.
        self.assertEqual([s[1] for s in sent if s[0] == '0x3d'], ['00004843' '0000c842' '00000000'])
        for ident in ('0x47', '0x1d'):
            self.assertNotIn(ident, ids)
        # Full stacks go as 0x49 without quantities; receive quantities make it 0x4c.
        self.assertEqual([s[0] for s in sent if s[0] in ('0x49', '0x4c')], ['0x49', '0x4c'])
        transact = [s[1] for s in sent if s[0] == '0x4c'][0]
        self.assertEqual(transact, '01' '00000000' '0100' '0b000000' '0100' '01' '00000000' '0100' '0d000000'
                         '0100' '04')
        # The peer answered the one stop point.
        with open(self.peer_trace) as f:
            self.assertEqual(f.read().count('game-out 0x1e 00000000'), 1)

    def run_scripts(self, agent, scripts, steps, frames):
        """The game information, the clock and the player's agent bound at once, then the scripts."""
        lines = [
            {'id': 0x198, 'fields': [PLAYER, 5, 1, 0, 0, 0], 'at_ms': 0},
            {'id': 0x1f, 'fields': [1000], 'at_ms': 0},
            {'id': 0x20, **create_player(agent, 100, 100), 'at_ms': 0},
            {'id': 0x22, 'fields': [agent, 3], 'at_ms': 0},
            {'id': 0x1e, 'fields': [100], 'every_ms': 100, 'from_ms': 100, 'until_ms': 120000},
        ]
        for script in scripts:
            lines += script
        self.start_peer(self.write_lines('spawn.jsonl', [json.dumps(l) for l in lines]))
        run, trace = self.run_vychar(self.write_lines('steps.do', steps), frames)
        return [l.split(' ', 2)[2] for l in trace if l.startswith('cmd ')], trace

    def test_an_npc_and_its_health_reach_the_client(self):
        queries = ['CharCliAgentGetAllegiance 7', 'CharCliAgentGetAllegiance 8', 'CharCliAgentGetName 8',
                   'CharCliAgentGetName 9', 'CharCliAgentGetLevel 8', 'CharCliAgentGetLevel 9', 'Pools 8', 'Pools 9',
                   'CharCliGetStat 2', 'CharCliGetStat 9']
        answers, trace = self.run_scripts(AGENT, [script_lines('vychar-npc.jsonl'), script_lines('vychar-health.jsonl')],
                                          ['30 ' + q for q in queries], 40)
        answers = dict(zip(queries, answers))
        header = 'Client/Char/CharCli.h'
        self.assertEqual(int(answers['CharCliAgentGetAllegiance 7']), header_value(header, 'CHAR_ALLEGIANCE_ALLY'))
        # Another team token than the player's.
        self.assertEqual(int(answers['CharCliAgentGetAllegiance 8']), header_value(header, 'CHAR_ALLEGIANCE_ENEMY'))
        # The server's own name first, else the class's; the level event first, else the class's.
        self.assertEqual((answers['CharCliAgentGetName 8'], answers['CharCliAgentGetName 9']), ('Test Wolf', 'Wolf'))
        self.assertEqual((answers['CharCliAgentGetLevel 8'], answers['CharCliAgentGetLevel 9']), ('12', '15'))
        # Maxima 512 and 32, the limit at 0.75, halves and quarters regenerating at 1/64 and 1/8 of
        # the maximum a second from when they were set.
        pools = re.fullmatch(r'health (\S+)/512 \+8 limit 384 energy (\S+)/32 \+4 status 0', answers['Pools 8'])
        self.assertTrue(pools, answers['Pools 8'])
        self.assertTrue(256 <= float(pools.group(1)) <= 384, answers['Pools 8'])
        self.assertTrue(8 <= float(pools.group(2)) <= 32, answers['Pools 8'])
        self.assertTrue(answers['Pools 9'].endswith(' status 10'), answers['Pools 9'])
        # The first stats are taken silently; the second message announces the two that changed.
        changed = header_value('Client/Char/CharUiMsg.h', 'UI_MSG_CHAR_STAT_CHANGED')
        self.assertEqual([l for l in trace if l.startswith('ui 0x%x ' % changed)],
                         ['ui 0x%x 2' % changed, 'ui 0x%x 9' % changed])
        self.assertEqual((answers['CharCliGetStat 2'], answers['CharCliGetStat 9']), ('30', '100'))

    def test_a_skill_use_and_an_attribute_raise_are_answered(self):
        # Agent 10 holds skill 10 on hot key 0; its primary profession is the skill's, and the
        # attribute the peer answers for is one of that profession's.
        script = script_lines('vychar-skills.jsonl')
        skill = const_data('Skills.json')['skills'][10]
        self.assertNotIn(skill['type'], (0, 17))   # types that send nothing
        profession = [l for l in script if l['id'] == 0xb6][0]['fields'][1]
        attrib = [l for l in script if l['id'] == 0x3b and 'on' in l][0]['fields'][1]
        self.assertEqual(profession, skill['profession'])
        self.assertIn([profession, attrib], [a[:2] for a in const_data('Misc.json')['attribs']])
        agent = 10
        # The peer ends the 3 s recharge 3 s after the use: the last query is 220 frames (of at
        # least 16 ms) after it.
        answers, trace = self.run_scripts(agent, [script], [
            '60 CharCliSkillUse 10 0 0 0',
            '75 CharCliSkillGetRecharge 10 0',
            '76 CharCliSkillUse 10 0 0 0',
            '90 AttribRaise 10 %d' % attrib,
            '90 CharCliAttribGetPointsAvail 10',
            '90 CharCliAttribGet 10 %d' % attrib,
            '120 CharCliAttribGetPointsAvail 10',
            '120 CharCliAttribGet 10 %d' % attrib,
            '280 CharCliSkillGetRecharge 10 0',
        ], 290)
        self.assertEqual(answers[0], '0')
        self.assertTrue(0 < int(answers[1]) <= 3000, answers[1])
        self.assertNotEqual(answers[2], '0')   # refused while recharging
        # Raised at once (0 -> 1 costs 1), then as the peer acknowledged and set it.
        self.assertEqual(answers[3:], ['-', '29', '1 1', '30', '1 3', '0'])
        sent = self.peer_sent()
        use = '0x26' if skill['type'] == 14 else '0x45'
        self.assertEqual([f for i, f in sent if i in ('0x45', '0x26')], ['0a000000' '00000000' '00000000' '00'])
        self.assertEqual([i for i, f in sent if i in ('0x45', '0x26')], [use])
        self.assertEqual([f for i, f in sent if i == '0x0e'], ['0a000000' '00000000' '%02x000000' % attrib])
        slot = header_value('Client/Char/CharSkills.h', 'UI_MSG_SKILLBAR_SLOT_STATE')
        self.assertEqual([l for l in trace if l.startswith('ui 0x%x ' % slot)],
                         ['ui 0x%x a a 0 1' % slot, 'ui 0x%x a a 0 0' % slot])
        points = header_value('Client/Char/CharSkills.h', 'UI_MSG_ATTRIB_POINTS')
        self.assertEqual([l for l in trace if l.startswith('ui 0x%x ' % points)],
                         ['ui 0x%x a 1d' % points, 'ui 0x%x a 1e' % points])

    def test_the_account_messages_reach_the_account_client(self):
        # Features (one past the table, dropped), a timed effect that the peer ends 200 ms in, a
        # quiet unlock replaced by a rebuilt list whose later record of one index wins, an
        # account bit and a skill unlock.
        answers, trace = self.run_scripts(AGENT, [script_lines('vychar-account.jsonl')], [
            '30 AccountCliFeatureGetCount 40',
            '30 AccountCliFeatureGetRemaining 40',
            '30 AccountCliFeatureGetCount 200',
            '30 AccountCliUnlockGetWords 7',
            '30 AccountCliUnlockGetWords 20',
            '90 AccountCliEffectGetCurrent',
        ], 100)
        self.assertEqual(answers, ['5', '3', '0', '1 6', '0', '10'])
        header = 'Client/Char/CharUiMsg.h'
        ids = {header_value(header, n): n for n in (
            'UI_MSG_ACCOUNT_FEATURE_UPDATE', 'UI_MSG_ACCOUNT_EFFECT_STATUS', 'UI_MSG_UNLOCK_LIST_CHANGED',
            'UI_MSG_ACCOUNT_RECORD_ADDED', 'UI_MSG_SKILL_UNLOCK_SET', 'UI_MSG_ACCOUNT_EFFECT_ENDED')}
        seen = []
        for line in trace:
            parts = line.split()
            if parts[0] == 'ui' and int(parts[1], 16) in ids:
                seen.append([ids[int(parts[1], 16)]] + parts[2:])
        self.assertEqual(seen, [
            ['UI_MSG_ACCOUNT_FEATURE_UPDATE', '28', '5', '2'],
            ['UI_MSG_ACCOUNT_FEATURE_UPDATE', '3', '1', '1'],
            ['UI_MSG_ACCOUNT_EFFECT_STATUS'],
            ['UI_MSG_UNLOCK_LIST_CHANGED'],
            ['UI_MSG_ACCOUNT_RECORD_ADDED', '9', '1', '2', '3'],
            ['UI_MSG_SKILL_UNLOCK_SET', 'c'],
            ['UI_MSG_ACCOUNT_EFFECT_ENDED', '1'],
        ])

    def test_the_explored_map_is_built_as_the_tool_decodes_it(self):
        width, height, seed = 512, 256, 109
        out = subprocess.run([sys.executable, EXPLORE_TOOL, 'script', str(width), str(height), str(seed)],
                             check=True, capture_output=True, text=True).stdout
        script = [json.loads(l) for l in out.splitlines()]
        chunks = [l['fields'][0] for l in script if l['id'] == 0x89]
        marks = [l['fields'] for l in script if l['id'] == 0x8b]
        self.assertGreater(len(chunks), 1)
        answers, trace = self.run_scripts(AGENT, [script], ['30 MapBits'], 31)
        # The tool's own decoder over the chunks as sent, then each mark's 3 x 3 cells.
        data = b''.join(w.to_bytes(4, 'little') for c in chunks for w in c)[:script[0]['fields'][2]]
        sys.path.insert(0, os.path.dirname(EXPLORE_TOOL))
        try:
            import exploremap
        finally:
            sys.path.pop(0)
        words = exploremap.decode(data, width, height)
        for mx, my in marks:
            for y in range(max(my - 1, 0), min(my + 2, height)):
                for x in range(max(mx - 1, 0), min(mx + 2, width)):
                    words[(y * width + x) // 32] |= 1 << ((y * width + x) % 32)
        digest = hashlib.sha256(b''.join(w.to_bytes(4, 'little') for w in words)).hexdigest()
        self.assertEqual(answers, ['%d %d %s' % (width, height, digest)])
        changed = header_value('Client/Char/CharRecvUiMsg.h', 'UI_MSG_MAP_EXPLORED_CHANGED')
        self.assertEqual(trace.count('ui 0x%x' % changed), len(marks))

    def cinematic_peer(self, script):
        """The peer's script for a cinematic, as cinescript.py writes it."""
        path = self.write_lines('cine.json', [json.dumps(script)])
        lines = subprocess.run([sys.executable, CINE_TOOL, 'peer', path], check=True, capture_output=True,
                               text=True).stdout
        return self.write_lines('cine.jsonl', lines.splitlines())

    def ui_ids(self, lines):
        return [l.split()[1] for l in lines if l.startswith('ui 0x1000007')]

    def test_a_cinematic_plays_to_its_end(self):
        text = '\u05b1'  # a coded text of string 1201
        self.start_peer(self.cinematic_peer({
            'flag': 0, 'start_ms': 0, 'scenes': [1], 'end_after': 0.3,
            'tokens': [{'token': 1, 'agent': AGENT, 'name': text}],
            'statements': [{'kind': 'CameraAngle', 'scene': 1, 'time_ms': 0, 'args': [500, 45, 20, 0]},
                           {'kind': 'Text', 'scene': 1, 'time_ms': 100, 'args': [text, 2]},
                           {'kind': 'Fade', 'scene': 1, 'time_ms': 200, 'args': [300]}]}))
        steps = self.write_lines('steps.do', [])
        _, lines = self.run_vychar(steps, 120)
        # Started with a received script, its text and fade in time order, then the end.
        self.assertIn('ui 0x10000075 1', lines)
        self.assertEqual(self.ui_ids(lines), ['0x10000075', '0x10000076', '0x1000007c', '0x10000079'])
        fade = [l for l in lines if l.startswith('ui 0x1000007c')]
        self.assertEqual(fade, ['ui 0x1000007c 3e99999a ff000000 7'])
        self.assertNotIn('0x62', [s[0] for s in self.peer_sent()])

    def test_a_skip_is_answered_and_ends_the_cinematic(self):
        self.start_peer(self.cinematic_peer({
            'flag': 0, 'start_ms': 0, 'scenes': [1],
            'statements': [{'kind': 'Delay', 'scene': 1, 'time_ms': 600000, 'args': [5]}]}))
        steps = self.write_lines('steps.do', ['60 CinematicCliRequestSkip', '100 CinematicCliRequestSkip'])
        _, lines = self.run_vychar(steps, 120)
        self.assertEqual([l for l in lines if l.startswith('cmd ')],
                         ['cmd CinematicCliRequestSkip 0', 'cmd CinematicCliRequestSkip 0'])
        # One request while it played; the peer's 0xfd ended it before the second.
        self.assertEqual([s for s in self.peer_sent() if s[0] == '0x62'], [('0x62', '')])
        self.assertEqual(self.ui_ids(lines), ['0x10000075', '0x10000079'])
        self.assertLess(lines.index('ui 0x10000079'), lines.index('cmd CinematicCliRequestSkip 0', lines.index('cmd CinematicCliRequestSkip 0') + 1))

    def test_bad_do_lines_are_usage_errors(self):
        for line in ('x CharCliSendStopPoint', '1 NoSuchCommand', '1 CharCliSetRotation',
                     '1 CharCliSetRotation 0.5 1', '1 CharCliHeroAdd 0', '1 CharCliHeroAdd 38',
                     '1 CharCliSkillUse 7 8 0 0', '1 CharCliTransact 1 0 17', '100 CharCliSendStopPoint',
                     '1 AttribRaise 10 51', '1 CharCliSkillGetRecharge 10 8', '1 CharCliGetStat 15', '1 Pools'):
            steps = self.write_lines('bad.do', [line])
            run = subprocess.run([VYCHAR, '--do', steps], capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 2, line)
            self.assertIn('bad.do:1:', run.stderr, line)


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/python3
"""vyscene on short scenes: records reach the agent simulation through the game channel's
dispatch, agents of the test definition get views in the dump, api calls answer by name, and
broken scene lines or arguments are refused before anything runs; signed in to the loopback peer,
the game connection's records make views too, frame by frame in step with the peer's script, and
the peer's walk scenario shows its walkers' animations and its fight scenario the attacks, the death,
the projectile, the activation and the emote, and its gadget scenario the gadget views and texts,
with hostile gadget messages dropped while the run goes on; the sound output shows the footsteps a
walk plays."""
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
EMAIL = 'scene@veyrmont.invalid'
SCENE = os.environ.get('VY_SCENE_PATH', os.path.join(ROOT, 'build', 'debug', 'Tools', 'vyscene'))
INF = '0x7f800000'
TEN = '0x41200000'   # 10.0 as the bits of an int field
TEST_DEF = 8
KIND_GADGET = 512
KIND_CHAR = 219
LEVEL = '0x10000014'
STATUS_CHANGED = '0x10000009'
HIDDEN = 0x200
CONTROLLED_AGENT = '0x10000022'
# The scenario's agents and the character animations they show.
MONSTER, PLAYER_AGENT = 10, 11
STAND, WALK, RUN = 2, 17, 24
COMBAT, LEAD_IN, SWING, DYING, RISING, EMOTE = 3, 35, 41, 62, 34, 12
ACTIVATION_LEAD_IN, ACTIVATION = 37, 49   # a long activation against another agent
DEAD = 0x10
PLAYER_DIED, PLAYER_RESURRECTED, SKILL_WARMUP = '0x1000008b', '0x1000008c', '0x10000027'
DAMAGE_MONITOR = '0x1000000b'
GADGET_TEXT, GADGET_MESSAGE = '0x100000a4', '0x100000a2'
GADGET_OPEN, GADGET_UNTARGETABLE = 0x8000, 0x20000  # gadget view flags
# An eye and target far beyond the null map's views.
FAR = ['--eye', '100000,100000,-1500', '--target', '100000,100010,0']


def create(agent, x, y, definition=TEST_DEF, klass=KIND_GADGET):
    """A standing agent, as the server's 0x20 sends it."""
    return {'id': 0x20, 'fields': [agent, klass, definition, 1, x, y, 0, 1, 0, 1, 20, 1, TEN, 0, TEN, 0, 0,
                                   0, 0, 0, 0, INF, INF, 0, 0, INF, INF, 0]}


def at(ms, line):
    return dict(line, at_ms=ms)


def frame(number, line):
    return dict(line, frame=number)


def call(name, *args):
    return {'call': name, 'args': list(args)}


class VySceneTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write_scene(self, lines):
        with open(self.path('scene.jsonl'), 'w') as f:
            for line in lines:
                f.write((line if isinstance(line, str) else json.dumps(line)) + '\n')
        return self.path('scene.jsonl')

    def run_scene(self, lines, frames=4, frame_ms=50, extra=(), world=('--map', 'null')):
        args = [SCENE] + list(world) + ['--scene', self.write_scene(lines), '--frames', str(frames),
                '--frame-ms', str(frame_ms), '--dump', self.path('dump.jsonl'), '--ui', self.path('ui.jsonl'),
                '--sounds', self.path('sounds.jsonl')] + list(extra)
        env = dict(os.environ, VY_GFX='null', VY_GFX_LOG=self.path('gfx.log'), SDL_VIDEODRIVER='dummy')
        return subprocess.run(args, capture_output=True, text=True, timeout=240, env=env)

    def sign_in_args(self, script):
        """Starts the peer with the agent script (lines, or a file); the client arguments that sign
        in to it."""
        env = dict(os.environ, PYTHONPATH=SERVER)
        state = self.path('state')
        out = subprocess.run([sys.executable, '-m', 'vytestsrv', 'account', 'add', '--state', state, '--email', EMAIL],
                             env=env, check=True, capture_output=True, text=True).stdout
        password = out.strip().splitlines()[-1].split(' password: ', 1)[1]
        response = self.path('login.rsp')
        fd = os.open(response, os.O_WRONLY | os.O_CREAT, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write('-email %s\n-password %s\n' % (EMAIL, password))
        if not isinstance(script, str):
            with open(self.path('peer.jsonl'), 'w') as f:
                f.write(''.join(json.dumps(line) + '\n' for line in script))
            script = self.path('peer.jsonl')
        self.peer = subprocess.Popen([sys.executable, '-m', 'vytestsrv', 'serve', '--state', state, '--trace',
                                      self.path('peer.txt'), '--agent-script', script], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop_peer)
        ports = json.loads(self.peer.stdout.readline())
        return ['-authsrv', '127.0.0.1:%d' % ports['auth'], '-portal', '127.0.0.1:%d' % ports['portal'],
                '@' + response]

    def stop_peer(self):
        self.peer.stdin.close()
        self.assertEqual(self.peer.wait(60), 0)
        self.peer.stdout.close()

    def outputs(self, name):
        with open(self.path(name)) as f:
            return [json.loads(line) for line in f]

    def test_records_calls_and_the_dump(self):
        # The eye stays beyond the views' 5,000-unit visibility range: they are culled and collect
        # nothing, whatever their model.
        run = self.run_scene([
            at(0, {'id': 0x1f, 'fields': [1000]}),
            at(0, create(7, 1000, 2000)),
            at(0, create(9, 3000, 3000, definition=1)),   # a character: the character client makes its view
            at(0, call('AvSetControlledAgent', 7)),
            at(60, call('AvGetKind', 7)),
            at(60, call('AvGetPosition', 7)),
            at(60, call('AvGetKind', 9)),
            at(60, call('AvEnumAgents', '0xffffffff')),
            at(100, call('AvHideAll')),
            at(100, call('AvIsShown')),
            at(100, {'camera': [90000, 0, -1500, 90000, 10, 0]}),
            at(150, call('AvGetEyePoint')),
            at(150, call('AvShowAll')),
            at(150, call('AvIsShown')),
            at(160, call('AvSelectAgent', 9)),
            at(200, {'id': 0x21, 'fields': [7]}),
        ], frames=5, extra=FAR)
        self.assertEqual(run.returncode, 0, run.stderr)
        calls = run.stdout.splitlines()
        self.assertRegex(calls.pop(2), r'^call AvGetPosition -> 1000,2000,[-0-9.e]+$')
        self.assertEqual(calls, [
            'call AvSetControlledAgent -> -',
            'call AvGetKind -> %d' % KIND_GADGET,
            'call AvGetKind -> 219',
            'call AvEnumAgents -> 7',   # the mask's reject bits turn the living character away
            'call AvHideAll -> -',
            'call AvIsShown -> 0',
            'call AvGetEyePoint -> 90000,0,-1500',
            'call AvShowAll -> -',
            'call AvIsShown -> 1',
            'call AvSelectAgent -> -',
        ])
        dump = self.outputs('dump.jsonl')
        self.assertEqual([(d['target'], d['auto'], d['highlight']) for d in dump], [(0, 0, 0)] * 4 + [(9, 0, 0)])
        self.assertEqual([(d['frame'], d['clock']) for d in dump], [(0, 0), (1, 50), (2, 100), (3, 150), (4, 200)])
        self.assertEqual([d['shown'] for d in dump], [True, True, False, True, True])
        self.assertEqual([v['agent'] for v in dump.pop()['views']], [9])   # agent 7 was removed
        for d in dump:
            self.assertEqual([v['agent'] for v in d['views']], [7, 9])
            character = d['views'][1]
            self.assertEqual((character['kind'], character['class'], character['anim']), (219, KIND_GADGET, 2))
            view = d['views'][0]
            self.assertEqual(sorted(view), ['actions', 'agent', 'animFlags', 'flags', 'health', 'kind', 'models',
                                            'opacity', 'pos', 'queued'])
            self.assertEqual((view['actions'], view['queued'], view['animFlags'], view['health']), ([], 0, 0, 1))
            self.assertEqual((view['kind'], view['pos'][:2], view['models']), (KIND_GADGET, [1000, 2000], 0))
            self.assertEqual(bool(view['flags'] & HIDDEN), not d['shown'])
        self.assertEqual(self.outputs('sounds.jsonl')[-1], {'frame': 5, 'sound': 'SndStopAll(500)'})
        self.assertEqual([line for line in self.outputs('ui.jsonl') if line['msg'] == CONTROLLED_AGENT],
                         [{'frame': 0, 'msg': CONTROLLED_AGENT, 'param': 7}])

    def test_footprints_laid_are_counted_in_the_dump(self):
        # One grid triangle takes a footprint of 4 vertices; a step 2.9 units on lays none, one
        # 3 units from the last accepted lays the next; a prop's plane none.
        run = self.run_scene([
            at(0, call('AvFootprintAdd', 1010, 1040, 0, 0, 0, 1, 1, 0)),
            at(50, call('AvFootprintAdd', 1010, 1042.9, 0, 0, 0, 1, 1, 1)),
            at(100, call('AvFootprintAdd', 1010, 1043, 0, 0, 0, 1, 1, 1)),
            at(150, call('AvFootprintAdd', 1010, 1050, 0, 2, 0, 1, 1, 1)),
        ], frames=4)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual([d['footprints'] for d in self.outputs('dump.jsonl')], [4, 4, 8, 8])

    def test_character_operations_queue_on_the_view_and_keep_its_data(self):
        # Agent 5 is a character view, 6 an agent without one.
        run = self.run_scene([
            at(0, {'id': 0x1f, 'fields': [1000]}),
            at(0, create(5, 1000, 2000, klass=KIND_CHAR)),
            at(0, call('AvCharAttack', 5, 6, 0)),
            at(0, call('AvCharAttackImpact', 5)),
            at(0, call('AvShowCharDamage', 5, 6, -0.25, 30, 0)),
            at(0, call('AvCharLevelUp', 6, 12)),
            at(50, call('AvCharEmote', 5, '0xabc', 1, 2)),
            at(50, call('AvCharAttackImpact', 6)),
            at(100, call('AvSetCharStatus', 5, 16)),
            at(100, call('AvCharUpdateStatus', 6, 16)),
            at(100, call('AvShowCharDamage', 0, 6, -0.25, 30, 0)),
        ], frames=3, extra=FAR)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        self.assertTrue(all(line.endswith(' -> -') for line in run.stdout.splitlines()), run.stdout)
        views = [[(v['agent'], v['kind'], v['actions'], v['queued'], v['health']) for v in d['views']]
                 for d in self.outputs('dump.jsonl')]
        self.assertEqual(views, [[(5, KIND_CHAR, [3, 0], 2, 0.75)], [(5, KIND_CHAR, [3, 0, 5], 3, 0.75)],
                                 [(5, KIND_CHAR, [3, 0, 5], 3, 0)]])
        # Without a view: the level and a status bit the interface is told about.
        ui = [line for line in self.outputs('ui.jsonl') if line['msg'] in (LEVEL, STATUS_CHANGED)]
        self.assertEqual(ui, [{'frame': 0, 'msg': LEVEL, 'agentId': 6, 'value': 12},
                              {'frame': 2, 'msg': STATUS_CHANGED, 'agentId': 6, 'status': 16, 'changed': 16}])
        self.assertIn('damage for agent 0 ignored', run.stderr)

    def test_the_fixture_monster_class_and_player_appearance_make_character_views(self):
        sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
        import avfixtures
        run = self.run_scene([
            at(0, {'id': 0x1f, 'fields': [1000]}),
            at(0, {'id': 0x55, 'fields': [7] + list(avfixtures.MONSTER_CLASS_WORDS) +
                   [avfixtures.MONSTER_CLASS_WORD5, avfixtures.MONSTER_CLASS_LEVEL, 'Monster']}),
            at(0, {'id': 0x58, 'fields': [5, 11, avfixtures.PLAYER_APPEARANCE, 0, 0, 0, 'Player']}),
            at(0, create(10, 0, 0, definition=1, klass=0x20000007)),
            at(0, create(11, 100, 0, definition=1, klass=0x30000005)),
        ], frames=2, extra=['--eye', '50,-600,-300', '--target', '50,0,-60'])
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        for line in ('has no model file', 'Failed to find any composite assets', 'Substituting', 'cannot be combined'):
            self.assertNotIn(line, run.stderr)
        views = [[(v['agent'], v['class'], v['anim']) for v in d['views']] for d in self.outputs('dump.jsonl')]
        self.assertEqual(views, [[(10, 0x20000007, 2), (11, 0x30000005, 2)]] * 2)

    def test_the_own_characters_footsteps_reach_the_sound_output(self):
        # Player 5 is ours (0x198) and walks 150 units at 100 a second from frame 10 beside a
        # walking monster; both models have footstep sounds, but outside a game map only the own
        # character steps aloud. Its walk (0.8 s) puts foot 0 down 0.2 s in and foot 1 0.6 s in;
        # on the null map's terrain (tile type 1) profession 2 steps as footstep class 2, whose
        # keys are 0xD5197636 and 0xD51976C0, and the fixture names each sound by its key.
        sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
        import avfixtures
        walker = create(11, 0, 0, definition=1, klass=0x30000005)
        walker['fields'][10] = 100   # its maximum speed
        run = self.run_scene([
            at(0, {'id': 0x1f, 'fields': [1000]}),
            at(0, {'id': 0x198, 'fields': [5, 0, 0, 0, 0, 0]}),
            at(0, {'id': 0x55, 'fields': [7] + list(avfixtures.MONSTER_CLASS_WORDS) +
                   [avfixtures.MONSTER_CLASS_WORD5, avfixtures.MONSTER_CLASS_LEVEL, 'Monster']}),
            at(0, {'id': 0x58, 'fields': [5, 11, avfixtures.PLAYER_APPEARANCE, 0, 0, 0, 'Player']}),
            at(0, create(10, 300, 0, definition=1, klass=0x20000007)),
            at(0, walker),
            at(160, {'id': 0x29, 'fields': [10, 300, 150, 0, 0]}),
            at(160, {'id': 0x29, 'fields': [11, 0, 150, 0, 0]}),
        ] + [at(16 * f, {'id': 0x1e, 'fields': [16]}) for f in range(1, 130)], frames=130, frame_ms=16, extra=FAR)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        dump = self.outputs('dump.jsonl')
        walking = [d['frame'] for d in dump if {v['agent']: v for v in d['views']}[11]['anim'] == WALK]
        self.assertEqual(walking[0], 10)
        steps = []
        for line in self.outputs('sounds.jsonl'):
            play = re.fullmatch(r'SndPlay3d\((\w+), (0x\w+), (\S+) (\S+) (\S+), (\S+)\)', line['sound'])
            if play:
                steps.append((line['frame'], play.group(1), play.group(2), float(play.group(3)), float(play.group(4))))
        self.assertEqual([(f, name, flags) for f, name, flags, _, _ in steps],
                         [(23, 'd5197636', '0x41'), (48, 'd51976c0', '0x41'), (73, 'd5197636', '0x41'),
                          (98, 'd51976c0', '0x41')])
        self.assertTrue(all(frame in walking for frame, _, _, _, _ in steps))
        # At the walker's place: on its line, further on at every step.
        self.assertEqual({x for _, _, _, x, _ in steps}, {0})
        ys = [y for _, _, _, _, y in steps]
        self.assertEqual(ys, sorted(ys))
        self.assertTrue(0 < ys[0] and ys[-1] < 150, ys)

    def test_a_view_in_sight_collects_its_model_every_frame(self):
        # The fixture archive's box, handed over and given back every frame.
        run = self.run_scene([at(0, {'id': 0x1f, 'fields': [1000]}), at(0, create(7, 1000, 2000))], frames=3,
                             extra=['--eye', '1000,1500,-300', '--target', '1000,2000,0'])
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertEqual([[(v['agent'], v['models']) for v in d['views']] for d in self.outputs('dump.jsonl')],
                         [[(7, 1)]] * 3)
        # The device draws it each frame: the box's 8 vertices and 12 triangles.
        with open(self.path('gfx.log')) as f:
            draws = [l.split() for l in f if l.startswith('DrawIndexedPrimitive ')]
        self.assertEqual(sum(1 for d in draws if d[4] == '8' and d[6] == '12'), 3, draws)

    def test_shadows_follow_the_quality(self):
        # Two characters in sight without a controlled agent: the one nearer the origin gets the
        # one texture of quality 2 once its fade-out and fade-in are done; quality 0 keeps blobs.
        scene = [at(0, {'id': 0x1f, 'fields': [1000]}), at(0, create(5, 1000, 2000, definition=1, klass=0x20000001)),
                 at(0, create(6, 1200, 2000, definition=1, klass=0x20000001))]
        eye = ['--eye', '1000,1500,-300', '--target', '1000,2000,0', '--caps']
        for quality, last in (('2', [(5, 2), (6, 1)]), ('0', [(5, 1), (6, 1)])):
            run = self.run_scene(scene, frames=12, extra=eye + ['--quality', quality])
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            # The null device makes render-target textures.
            self.assertRegex(run.stdout, r'^caps 0x[0-9a-f]+\n')
            self.assertTrue(int(run.stdout.split()[1], 16) & 0x80000, run.stdout)
            shadows = [[(v['agent'], v['shadow']) for v in d['views']] for d in self.outputs('dump.jsonl')]
            # None before the first frame draws them, then blobs.
            self.assertEqual(shadows[0], [(5, 0), (6, 0)])
            self.assertEqual(shadows[1], [(5, 1), (6, 1)])
            self.assertEqual(shadows[-1], last)
        run = self.run_scene(scene, frames=1, extra=['--quality', '5'])
        self.assertEqual(run.returncode, 2)
        self.assertIn('--quality takes 0 to 4', run.stderr)

    def test_each_field_kind_unpacks_as_packed(self):
        # A record packed one byte off leaves the connection's parser misaligned: the next one
        # would be an unknown message and stop the run. Strings, arrays and repetitions here.
        run = self.run_scene([
            at(0, {'id': 0x31, 'fields': ['\u00c5sa \u2603 \U0001f600']}),
            at(0, {'id': 0xd7, 'fields': [[1, 2, '0xffffffff']]}),
            at(0, {'id': 0xd7, 'fields': [[]]}),
            at(0, {'id': 0x77, 'fields': [5, [[1, 2, 3, 4, 5], [6, 7, 8, 9, 10]]]}),
            at(0, {'id': 0x77, 'fields': [5, []]}),
            at(0, {'id': 0x1f, 'fields': [1000]}),
            at(0, create(7, 1000, 2000)),
            at(0, call('AvGetKind', 7)),
        ], frames=1, extra=FAR)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertEqual(run.stdout, 'call AvGetKind -> %d\n' % KIND_GADGET)

    def test_signed_in_the_game_connection_makes_views(self):
        # The peer's agents reach the views through the game connection at the frames its script
        # names, the scene's own through the local dispatch at its times; the frames go in step
        # with the peer on the scene's clock.
        client = self.sign_in_args([frame(0, {'id': 0x1f, 'fields': [1000]}), frame(0, create(7, 1000, 2000)),
                                    frame(12, create(9, 2000, 2000))])
        run = self.run_scene([at(0, create(8, 3000, 1000)), at(176, call('AvEnumAgents', KIND_GADGET)),
                              at(192, call('AvEnumAgents', KIND_GADGET))], frames=30, frame_ms=16, extra=FAR + client)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertEqual(run.stdout.splitlines(), ['call AvEnumAgents -> 7,8', 'call AvEnumAgents -> 7,8,9'])
        dump = self.outputs('dump.jsonl')
        self.assertEqual([(d['frame'], d['clock']) for d in dump], [(f, 16 * f) for f in range(30)])
        self.assertEqual([[v['agent'] for v in d['views']] for d in dump], [[7, 8]] * 12 + [[7, 8, 9]] * 18)
        # The peer gave each frame, ended by its ping, only once the answer to the frame before had
        # come (a last frame may be given while the run ends).
        with open(self.path('peer.txt')) as f:
            trace = f.read().splitlines()
        pings = [int.from_bytes(bytes.fromhex(l.split()[2]), 'little') for l in trace if l.startswith('game-out 0x0d ')]
        self.assertEqual(pings[:30], list(range(30)))
        turns = ''.join('P' if l.startswith('game-out 0x0d ') else 'A' for l in trace
                        if l.startswith('game-out 0x0d ') or l == 'game 0x09 28000000')
        self.assertEqual(turns[:60], 'PA' * 30)

    def test_signed_in_a_frame_out_of_step_ends_the_run(self):
        # A ping whose number is not the frame due is the peer's fault: the run ends before frame 0.
        client = self.sign_in_args([frame(0, {'id': 0x0d, 'fields': [5]})])
        run = self.run_scene([], frames=5, frame_ms=16, extra=FAR + client)
        self.assertEqual(run.returncode, 1, run.stderr[-3000:])
        self.assertIn('The peer gave frame 5 where frame 0 was due', run.stderr)
        self.assertEqual(self.outputs('dump.jsonl'), [])

    def test_a_monster_and_a_player_walk_in_the_peers_scenario(self):
        # Tests/Scenarios/av_walk.jsonl: a monster of the fixture archive's class and the player's
        # character in its appearance, the character bound and dressed; at frame 10 the monster
        # walks 150 units at 100 a second and the character runs 400 at 300.
        scenario = os.path.join(ROOT, 'Tests', 'Scenarios', 'av_walk.jsonl')
        sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
        import avfixtures
        with open(scenario) as f:
            lines = {int(line['id'], 0): line['fields'] for line in map(json.loads, f) if 'frame' in line}
        self.assertEqual([int(str(lines[0x55]['word%d' % i]), 0) for i in range(5)],
                         list(avfixtures.MONSTER_CLASS_WORDS))
        self.assertEqual(int(lines[0x58]['appearance'], 0), avfixtures.PLAYER_APPEARANCE)
        client = self.sign_in_args(scenario)
        run = self.run_scene([], frames=130, frame_ms=16, extra=FAR + client)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        for line in ('has no model file', 'Failed to find any composite assets', 'Substituting', 'cannot be combined'):
            self.assertNotIn(line, run.stderr)
        dump = self.outputs('dump.jsonl')
        self.assertEqual([d['frame'] for d in dump], list(range(130)))
        walks = {MONSTER: (0x20000005, [0, 0], [0, 150], WALK), PLAYER_AGENT: (0x30000003, [500, 0], [500, 400], RUN)}
        for agent, (klass, start, end, moving) in walks.items():
            with self.subTest(agent=agent):
                views = [{v['agent']: v for v in d['views']}[agent] for d in dump]
                self.assertEqual({(v['kind'], v['class']) for v in views}, {(KIND_CHAR, klass)})
                pos = [[round(p, 3) for p in v['pos'][:2]] for v in views]
                anims = [v['anim'] for v in views]
                # The frames whose position moved on: one run from the move's frame to arrival.
                steps = [f for f in range(1, len(pos)) if pos[f] != pos[f - 1]]
                self.assertTrue(steps, 'the agent never moved')
                self.assertEqual(steps, list(range(10, steps[-1] + 1)))
                self.assertEqual((pos[9], pos[steps[-1]], pos[-1]), (start, end, end))
                self.assertEqual(anims[:10], [STAND] * 10)
                self.assertEqual(set(anims[10:steps[-1] + 1]), {moving})
                self.assertEqual(set(anims[steps[-1] + 1:]), {STAND})

    def test_a_fight_in_the_peers_scenario(self):
        # Tests/Scenarios/av_fight.jsonl, on the walk scenario's monster (10) and the own, controlled
        # player character (11, 100 health), one second per attack: at frame 10 the monster
        # attacks, its impact and finish come at 30 and 40, then the damage (-0.25, skill 7); the character
        # dies at 60 and rises at 120, its health set back at 130; at 160 the monster throws a
        # projectile (0.5 s) and waits for it, the damage waiting with it; at 200 it activates
        # skill 1 for 2 s against the character, which emotes at 260.
        client = self.sign_in_args(os.path.join(ROOT, 'Tests', 'Scenarios', 'av_fight.jsonl'))
        run = self.run_scene([], frames=340, frame_ms=16, extra=FAR + client)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertNotIn('dropped', run.stderr)
        dump = self.outputs('dump.jsonl')
        self.assertEqual([d['frame'] for d in dump], list(range(340)))
        views = {agent: [{v['agent']: v for v in d['views']}[agent] for d in dump] for agent in (MONSTER, PLAYER_AGENT)}
        anims = {agent: [v['anim'] for v in vs] for agent, vs in views.items()}
        health = [v['health'] for v in views[PLAYER_AGENT]]

        def changes(values, start, end):
            return [(f, values[f]) for f in range(start, end) if values[f] != values[f - 1]]

        # The attack: the sequence lands its impact only half a second in, so the lead-in plays
        # until the swing starts 0.5 s after the attack; the target goes into combat at once.
        self.assertEqual(anims[MONSTER][:10], [STAND] * 10)
        self.assertEqual(changes(anims[MONSTER], 10, 60), [(10, LEAD_IN), (42, SWING)])
        self.assertEqual(changes(anims[PLAYER_AGENT], 10, 60), [(10, COMBAT)])
        # The character data takes the damage when it comes, the view shows it at the impact.
        self.assertEqual(changes(health, 1, 60), [(40, 0.75)])
        # Death: the dying animation the frame the status comes, the interface told then and
        # once it has played out; rising at the next status, health only from the stat message.
        self.assertEqual(changes(anims[PLAYER_AGENT], 60, 160), [(60, DYING), (120, RISING), (158, STAND)])
        self.assertEqual(changes(health, 60, 160), [(60, 0), (130, 1)])
        ui = [line for line in self.outputs('ui.jsonl')
              if line['msg'] in (STATUS_CHANGED, PLAYER_DIED, PLAYER_RESURRECTED, SKILL_WARMUP, DAMAGE_MONITOR)]
        self.assertEqual(ui, [
            {'frame': 43, 'msg': DAMAGE_MONITOR, 'points': 25, 'skillId': 7},
            {'frame': 60, 'msg': STATUS_CHANGED, 'agentId': PLAYER_AGENT, 'status': DEAD, 'changed': DEAD},
            {'frame': 110, 'msg': PLAYER_DIED},
            {'frame': 120, 'msg': PLAYER_RESURRECTED},
            {'frame': 120, 'msg': STATUS_CHANGED, 'agentId': PLAYER_AGENT, 'status': 0, 'changed': DEAD},
            {'frame': 193, 'msg': DAMAGE_MONITOR, 'points': 25, 'skillId': 0},
            {'frame': 200, 'msg': SKILL_WARMUP, 'agentId': MONSTER, 'skillId': 1, 'untilRelease': 2, 'total': 2},
        ])
        # The projectile: the thrower's wait holds the damage until it lands 0.5 s (31 frames)
        # after the launch; only then is it shown and does the target go into combat.
        self.assertEqual([v['actions'] for v in views[MONSTER][159:162]], [[], [12], []])
        self.assertEqual(changes(anims[PLAYER_AGENT], 160, 200), [(193, COMBAT)])
        # The activation of 2 s against another agent: its lead-in at once and, the sequence
        # having no release event, the activation itself 2 s (125 frames) later; the emote plays.
        self.assertEqual(changes(anims[MONSTER], 200, 340), [(200, ACTIVATION_LEAD_IN), (325, ACTIVATION)])
        self.assertEqual(anims[PLAYER_AGENT][259:261], [anims[PLAYER_AGENT][258], EMOTE])
        self.assertEqual(set(anims[PLAYER_AGENT][260:]), {EMOTE})

    def test_gadgets_in_the_peers_scenario(self):
        # Tests/Scenarios/av_gadget.jsonl: definition 1 (a gate, targetable) and 2 (a lamp, hidden
        # by 0x107); agent 20 a gate and 21 a lamp (0x20 with definition 2, the class word the
        # definition). The gate opens at 5, launches at 10 and throws a projectile at 12, the
        # joined text shows at 21 and nothing at 22, the map's prop changes at 25 and 26, mannequin
        # 1 is built, placed and cleared at 30 and 31, the gate closes and turns untargetable at 40
        # and goes at 50. The lamp has no view: its state and launch change no view.
        scenario = os.path.join(ROOT, 'Tests', 'Scenarios', 'av_gadget.jsonl')
        client = self.sign_in_args(scenario)
        run = self.run_scene([], frames=60, frame_ms=16, extra=FAR + client,
                             world=['--disk', os.path.join(ROOT, 'Tests', 'Data', 'Map', 'Gadget.bloat.map')])
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertNotIn('dropped', run.stderr)
        dump = self.outputs('dump.jsonl')
        self.assertEqual([d['frame'] for d in dump], list(range(60)))
        views = [[(v['agent'], v['kind']) for v in d['views']] for d in dump]
        self.assertEqual(views, [[(20, KIND_GADGET)]] * 50 + [[]] * 10)
        # The gate's view: open from frame 5 (the launch keeps it open), closed and untargetable
        # from 40.
        marks = [d['views'][0]['flags'] & (GADGET_OPEN | GADGET_UNTARGETABLE) for d in dump[:50]]
        self.assertEqual(marks, [0] * 5 + [GADGET_OPEN] * 35 + [GADGET_UNTARGETABLE] * 10)
        calls = [line.split('AgentView call: ', 1)[1] for line in run.stderr.splitlines()
                 if re.search(r'AgentView call: Av(\w*Gadget\w*|Mannequin\w*)\(', line)]
        self.assertEqual(calls, [
            'AvCreateGadgetView(20, 1)',
            'AvGadgetOpen(20, 0x1)',
            'AvGadgetLaunch(20)',
            'AvGadgetQueueProjectile(20, (500, 0, 0), 0.5, 0, 5)',
            'AvGadgetWaitProjectile(20, 5, 0)',
            'AvMannequinSet(1, 0x40200000, 2, [11, 12], [1, 2], [3, 4])',
            'AvMannequinSetPlace(1, [800, 0, 0], [0, 1])',
            'AvMannequinClear(1)',
            'AvGadgetClose(20, 0x20)',
            'AvGadgetSetUntargetable(20, 1)',
            'AvRemoveGadgetView(20)',
        ])
        self.assertIn('Gadget agent 21 has no view: untargetable ignored', run.stderr)
        # The map's one prop (id 1; a path map on layer 0, a sight box keyed 1). At 25 it plays
        # sequence 9 (the closed one, 0x36F05E31) with flag 1 (play bits 3), takes colour 5 (the
        # colour table's first entry; colour 0 after it only restores the blit textures), team 7,
        # and layer 0 closes: path blocked, sight state 1. At 26 the team goes and layers 0 and 1
        # open: the path frees (layer 1 has no map) and the sight state is 2.
        loaded = {'index': 0, 'id': 1, 'sequence': 0, 'sequenceFlags': 0, 'color': 0, 'variant': 0,
                  'pathLayers': 1, 'pathOpen': 1, 'sight': 0}
        at25 = dict(loaded, sequence=0x36F05E31, sequenceFlags=3, color=1, variant=7, pathOpen=0, sight=1)
        at26 = dict(at25, variant=0, pathOpen=1, sight=2)
        self.assertEqual([d['props'] for d in dump], [[loaded]] * 25 + [[at25]] + [[at26]] * 34)
        ui = [line for line in self.outputs('ui.jsonl') if line['msg'] in (GADGET_TEXT, GADGET_MESSAGE)]
        self.assertEqual(ui, [{'frame': 21, 'msg': GADGET_TEXT, 'one': 0, 'agent': 20, 'text': 'Well met, traveller.'},
                              {'frame': 22, 'msg': GADGET_TEXT, 'one': 0, 'agent': 20, 'text': None}])
        # The peer sent every gadget message of the script, in its order.
        with open(scenario) as f:
            sent = ['0x%x' % int(line['id'], 0) for line in map(json.loads, f)
                    if 0x106 <= int(line['id'], 0) <= 0x114]
        with open(self.path('peer.txt')) as f:
            traced = [l.split()[1] for l in f if re.match(r'game-out 0x1(0[6-9a-f]|1[0-4]) ', l)]
        self.assertEqual(traced, sent)

    def test_hostile_gadget_messages_are_dropped_and_the_client_stays_up(self):
        # Indexes past the definitions, a sequence past the table, agents past the simulation's ids,
        # a team the game does not hold, a text of 600 full chunks: logged, and the run goes on.
        chunk = 'x' * 121
        script = [frame(0, {'id': 0x1f, 'fields': [1000]}),
                  frame(0, {'id': 0x106, 'fields': [1, 0, 6, 100, 'Gate']}),
                  frame(0, {'id': 0x20, 'fields': create(20, 0, 0, definition=2, klass=1)['fields']}),
                  frame(1, {'id': 0x106, 'fields': [65536, 0, 6, 100, 'Far']}),
                  frame(1, {'id': 0x107, 'fields': ['0xffffffff']}),
                  frame(1, {'id': 0x10d, 'fields': [1, 26, 1]}),
                  frame(1, {'id': 0x114, 'fields': [70000, 1]}),
                  frame(1, {'id': 0x113, 'fields': [20, '0x1234']})]
        script += [frame(2, {'id': 0x10a, 'fields': [chunk]})] * 600
        script += [frame(3, {'id': 0x10b, 'fields': [20]}), frame(4, {'id': 0x114, 'fields': [20, 1]})]
        client = self.sign_in_args(script)
        run = self.run_scene([], frames=6, frame_ms=16, extra=FAR + client)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        for line in ('Game message 0x106 dropped: definition index out of range',
                     'Game message 0x107 dropped: definition index out of range',
                     'Game message 0x10d dropped: sequence index out of range',
                     'Game message 0x114 dropped: agent id out of range',
                     'Gadget team: unknown team token 0x1234 ignored'):
            self.assertIn(line, run.stderr)
        self.assertEqual(run.stderr.count('Gadget text over 65535 units'), 1)
        texts = [line['text'] for line in self.outputs('ui.jsonl') if line['msg'] == GADGET_TEXT]
        self.assertEqual(texts, ['x' * (65535 // 121 * 121)])
        self.assertIn('AgentView call: AvGadgetOpen(20, 0x1)', run.stderr)

    def test_bad_lines_and_arguments_are_refused_before_the_run(self):
        cases = [
            ('not json', '{"at_ms": 0, "call": ', 'a value is missing'),
            ('no time', {'call': 'AvIsShown'}, 'at_ms'),
            ('two kinds', {'at_ms': 0, 'call': 'AvIsShown', 'camera': [0, 0, 0, 1, 1, 1]}, 'one of id'),
            ('unknown key', at(0, dict(call('AvIsShown'), arg=[])), 'unknown key'),
            ('unknown id', at(0, {'id': 0x7fff, 'fields': []}), 'id: a message'),
            ('too few fields', at(0, {'id': 0x1f, 'fields': []}), 'too few values'),
            ('too many fields', at(0, {'id': 0x1f, 'fields': [1, 2]}), '1 values too many'),
            ('int too wide', at(0, dict(create(7, 0, 0), fields=[7, 0, 256] + [0] * 25)), 'does not fit 1'),
            ('negative int', at(0, {'id': 0x1f, 'fields': [-1]}), 'does not fit 4'),
            ('float as text', at(0, dict(create(7, 0, 0), fields=[7, 0, 8, 1, 'x'] + [0] * 23)), 'a float'),
            ('string too long', at(0, {'id': 0x31, 'fields': ['x' * 32]}), 'fewer than 32 units'),
            ('array too long', at(0, {'id': 0xd7, 'fields': [[1, 2, 3, 4, 5]]}), 'at most 4 elements'),
            ('array element too wide', at(0, {'id': 0xd7, 'fields': [[1 << 32]]}), 'does not fit 4'),
            ('group too long', at(0, {'id': 0x77, 'fields': [5, [[1, 2, 3, 4, 5, 6]]]}), 'too many values in a group'),
            ('too many groups', at(0, {'id': 0x77, 'fields': [5, [[1, 2, 3, 4, 5]] * 33]}), 'at most 32 groups'),
            ('unknown call', at(0, call('AvNoSuchEntry')), 'call: an entry'),
            ('argument count', at(0, call('AvGetKind')), 'takes 1 numbers'),
            ('id not a u32', at(0, call('AvGetKind', 1.5)), 'does not fit'),
            ('opacity not a byte', at(0, call('AvSetMaxOpacity', 7, 256)), 'does not fit'),
            ('camera on its target', at(0, {'camera': [1, 2, 3, 1, 2, 3]}), 'the eye is the target'),
        ]
        for name, line, text in cases:
            with self.subTest(name):
                run = self.run_scene([at(0, call('AvIsShown')), line])
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn('scene.jsonl:2: ', run.stderr)
                self.assertIn(text, run.stderr)
                self.assertEqual(run.stdout, '')
        for name, extra in [('no map', ['--map']), ('frames 0', ['--frames', '0']),
                            ('unknown option', ['--views', '1']), ('bad eye', ['--eye', '1,2'])]:
            with self.subTest(name):
                run = self.run_scene([], extra=extra)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn('usage: vyscene', run.stderr)

    def test_composite_data_from_a_file_in_place_of_the_archives(self):
        sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
        import compositedata
        data = compositedata.fixture()
        files = {'good': data, 'cut': data[:-1], 'type 20': compositedata.write([], [(20 << 22, {})])}
        for name, content in files.items():
            with open(self.path(name), 'wb') as f:
                f.write(content)
        alone = subprocess.run([SCENE, '--composite-data', self.path('good')], capture_output=True, text=True,
                               timeout=60)
        self.assertEqual((alone.returncode, alone.stdout), (0, 'composite data sets=3 entries=101\n'), alone.stderr)
        for name in ('cut', 'type 20'):
            with self.subTest(name):
                bad = subprocess.run([SCENE, '--composite-data', self.path(name)], capture_output=True, text=True,
                                     timeout=60)
                self.assertEqual((bad.returncode, bad.stdout), (1, ''))
                self.assertIn('Failed to parse composite data file (corrupt)', bad.stderr)
        # A scene loads the fixture archive's file as the client does; with a file, that file's
        # tables stand in for the archive's and the run goes on.
        self.assertIn('Composite data loaded: 3 sets, 106 entries', self.run_scene([], frames=1).stderr)
        run = self.run_scene([at(0, call('AvIsShown'))], frames=1, extra=['--composite-data', self.path('good')])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines()[0], 'composite data sets=3 entries=101')
        self.assertNotIn('Composite data loaded', run.stderr)
        self.assertEqual(self.run_scene([], extra=['--composite-data', self.path('cut')]).returncode, 1)


class VyScenePlayerTest(unittest.TestCase):
    """vyscene --player on an archive holding a composite data file whose every part is the scene
    runner's box model: the parts a player composite is given, with items instead of or over its
    body, and the empty model when no profession has assets."""
    BOX = 0x1F000
    # Appearance slots (shift, bits) of the packed word.
    SLOTS = {'face': (15, 5), 'profession': (20, 4), 'race': (30, 2), 'sex': (0, 1)}
    PROFESSION = 2
    BODY_TYPES = (3, 4, 5, 6)

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def appearance(self, **fields):
        word = 0
        for name, value in fields.items():
            shift, bits = self.SLOTS[name]
            word |= (value & ((1 << bits) - 1)) << shift
        return '%x' % word

    def archive(self, name, dressed):
        """Lists for the fixture's profession in every set when dressed; entries: skeleton, faces,
        hair, body parts, a chest that replaces body type 3's part and one drawn over it."""
        sys.path.insert(0, os.path.join(ROOT, 'Tools'))
        sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
        import ArchiveFixtures
        import avfixtures
        import compositedata as cd
        entries = [(0, [0] * cd.SLOTS)]
        lists = cd.empty_set()
        items = {}
        for part_type in (1, 10, 11, 12, 13) + self.BODY_TYPES + (15, 15):
            flags = cd.OVERLAY if part_type == 15 and 'chest' in items else 0
            entries.append((cd.word(self.PROFESSION, part_type, (0, 5), flags), {0: self.BOX, 5: self.BOX}))
            if part_type == 15:
                items['overlay' if flags else 'chest'] = len(entries) - 1
            elif dressed:
                lists[self.PROFESSION][part_type] = [len(entries) - 1]
        data = cd.write([lists] * 3, entries)
        a = ArchiveFixtures.Archive()
        a.add_file([self.BOX], [ArchiveFixtures.verbatim(0, b'packed'),
                                ArchiveFixtures.verbatim(avfixtures.LOADABLE_STREAM, avfixtures.box_model())], [16, 17])
        a.add_file([cd.FILE_ID], [ArchiveFixtures.verbatim(0, data)], [18])
        offset, size, _ = a.commit(generation=1)
        a.header(offset, size)
        path = os.path.join(self.dir.name, name)
        with open(path, 'wb') as f:
            f.write(bytes(a.image))
        return path, items

    def run_player(self, archive, value):
        env = dict(os.environ, VY_GFX='null', SDL_VIDEODRIVER='dummy')
        return subprocess.run([SCENE, '--archive', archive, '--player', value, '--frames', '3'],
                              capture_output=True, text=True, env=env, timeout=120)

    def test_parts_of_a_player_and_its_items(self):
        path, items = self.archive('dressed.dat', True)
        word = self.appearance(profession=self.PROFESSION, race=1, sex=1, face=3)
        cases = [
            ('bare', word, 6),
            ('a chest instead of a body part', '%s,%d' % (word, items['chest']), 6),
            ('a chest over it', '%s,%d' % (word, items['overlay']), 7),
            # Race 3 has no set of its own: drawn as race 0.
            ('race 3', self.appearance(profession=self.PROFESSION, race=3), 6),
        ]
        for name, value, parts in cases:
            with self.subTest(name):
                run = self.run_player(path, value)
                self.assertEqual(run.returncode, 0, run.stderr)
                # The box parts hold positions alone, which a combination leaves out: the
                # placeholder shows (the standard archive's figure below loads).
                self.assertEqual(run.stdout, 'player parts=%d empty=0 loaded=0\n' % parts)

    def test_the_standard_fixture_archive_dresses_a_player(self):
        # No --archive: the scene runner's own fixture archive, whose parts give both sexes a geometry.
        env = dict(os.environ, VY_GFX='null', SDL_VIDEODRIVER='dummy')
        for sex in (0, 1):
            with self.subTest(sex=sex):
                run = subprocess.run([SCENE, '--player', self.appearance(profession=self.PROFESSION, sex=sex),
                                      '--frames', '3'], capture_output=True, text=True, env=env, timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, 'player parts=6 empty=0 loaded=1\n')

    def test_no_assets_give_the_empty_model(self):
        path, _ = self.archive('bare.dat', False)
        run = self.run_player(path, self.appearance(profession=self.PROFESSION))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, 'player parts=0 empty=1 loaded=0\n')
        self.assertIn('Failed to find any composite assets', run.stderr)

    def test_bad_values_are_refused(self):
        path, _ = self.archive('dressed.dat', True)
        for value in ['', 'zz', '1,', '1,0', '1,65536', '1,x', '100000000', ','.join(['1'] + ['5'] * 17)]:
            with self.subTest(value):
                run = self.run_player(path, value)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn('--player takes', run.stderr)
        run = subprocess.run([SCENE, '--player', '1', '--map', 'null'], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 2)
        self.assertIn('--player runs alone', run.stderr)


if __name__ == '__main__':
    unittest.main()

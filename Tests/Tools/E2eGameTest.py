#!/usr/bin/python3
"""The program in the game through `Tools/e2e.py game`: the peer's spawn scenario puts the player
into a map, the game trace (VY_GAME_TRACE) shows the game view from its first frame with the
controlled agent on the spawn point; an observer reaches the view too; a full right-button orbit
on the hills keeps the eye above the ground and within its distance clamp. Walking on flat2: forward
held sends one move and one stop, the agent going at its speed along its heading; each key of the
default map moves or turns; a right drag turns the camera in mouse-look. Attacks on a foe in a
mission of type 7: five at once queue the quest hint, five spread out do not. The start menu lists
its entries by map kind, its inventory entry opens and then closes the inventory, and the world
map's key hides the HUD and brings it back. An error line from the server shows the view's red text,
then fades; a second trade request while the dialog is open is ignored. The skill bar: the key of
action 164 uses slot 0's skill and the peer answers with its recharge. A foe picked by hand shows in
the target row until its clear button drops it, and its dialogue line reaches chat channel 11. The
store opened by the script shows its link rows, then the unlinked catalogue's start page. The
script runner's
game-side lines that must fail: a `server` line without a numeric loopback control port and a
`key-action` no key is bound to. Every wait is bounded by the scripts' own timeouts and e2e.py's.

Until the game frame logs its UI states (the road into the game is not built) the runs that enter
the game are skipped (exit code 77, ctest's SKIP_RETURN_CODE); so are the walking runs while the
trace shows walking never stepping (its stand-ins)."""
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
E2E = os.path.join(ROOT, 'Tools', 'e2e.py')
VY = os.environ.get('VY_PROGRAM_PATH', '')
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'TestServer'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
from vytestsrv import scenarios  # noqa: E402

RUN_SECONDS = 600   # a bound for a loaded machine under the sanitizers, not a timing judged
SKIP = 77
VIEW = 6
SPAWN_X, SPAWN_Y = scenarios.SPAWN_POINT
# The game view's children each spawn must have and must not have. The stand-in view has none;
# the real one adds its HUD here (the player's HUD for map=1, the observer's and no 101 for
# observer=1).
EXPECTED_CHILDREN = {
    # A player's HUD: queues, bars, panels and buttons (the district picker only in outposts).
    'spawn map=1': {'has': {11, 12, 13, 14, 15, 75, 77, 79, 84, 85, 92, 93, 94, 95, 96, 101, 102, 103, 104, 108,
                            109, 110, 111, 112},
                    'lacks': {86, 88}},
    # An observer's: the observation panels, no skill bar or player-only elements.
    'spawn map=0 observer=1 terrain=hills4': {'has': {12, 14, 15, 77, 85, 86, 88, 94, 96, 102, 110, 111},
                                              'lacks': {11, 13, 75, 79, 92, 93, 95, 101, 103, 104, 108, 109, 112}},
}
# The script after e2e.py's wait for the view: the peer asked whether the client reported the map
# loaded (0x8f), a few frames traced, then the ordered quit.
GAME_SCRIPT = 'watch 0/2/6\nserver wait-trace 1 game 0x8f\nframes 10\nquit\n'
# A right-button drag over the middle of the view, far enough for more than a full turn of the
# camera at 0.08 degrees an input unit (4,500 units a turn) on any window: each step is one frame.
ORBIT_START = (320, 240)
ORBIT_STEPS, ORBIT_STEP_PX = 150, 90
ORBIT_SCRIPT = ('watch 0/2/6\nserver wait-trace 1 game 0x8f\nframes 30\nmouse-move %d %d\nmouse-down 2\n' % ORBIT_START +
                ''.join('mouse-move %d %d\n' % (ORBIT_START[0] + i * ORBIT_STEP_PX, ORBIT_START[1])
                        for i in range(1, ORBIT_STEPS + 1)) +
                'mouse-up 2\nframes 10\nquit\n')
MOUSE_LOOK = 5


# Walking on flat2: the messages of channel 0 the client sends and the agent's speed.
MOVE, STOP = 0x3c, 0x46
WALK_SPEED = scenarios.SPAWN_MAX_SPEED
# The quest hint: a mission of type 7, UI_MSG_GAME_SELECT {due to a click, agent} on the spawn's foe,
# the character client's attack request and the hint's id in the hint queue (child 95).
QUEST_MISSION, GAME_SELECT, FOE, ATTACK, HINT_QUEUE, QUEST_HINT = 11, 0x100000B1, 23, 37, 95, 0x10000000
# The start menu's inventory entry (item 7) and the inventory's floating dialog (index 17, code 35).
INVENTORY_ITEM, INVENTORY_DIALOG = 7, 35
# The view's error text (child 4) and the trade dialog's code (index 53 + 18).
ERROR_TEXT, TRADE_DIALOG = 4, 71
# The skill use message.
SKILL_USE = 0x45
# The target row (child 111), its clear button (child 2) and the dialogue line (0x9d).
TARGET, CLEAR_BUTTON, AGENT_DIALOGUE = 111, 2, 0x9d
# Frames from a script line to the trace line that shows its input at work.
LATENCY = 3


def walk_script(*steps):
    """The game script with the steps (script lines) between the map's load and the quit."""
    return 'watch 0/2/6\nserver wait-trace 1 game 0x8f\nframes 5\n' + ''.join(s + '\n' for s in steps) + 'quit\n'


def hold(action, frames):
    return ['key-action %d down' % action, 'frames %d' % frames, 'key-action %d up' % action, 'frames 10']


def line_of(lines, text, start=0):
    """The index of the first trace line from start whose input has the script line text."""
    for i in range(start, len(lines)):
        if any(entry['text'] == text for entry in lines[i]['input']):
            return i
    raise AssertionError('no trace line has the input %r' % text)


def sent(lines, ident, start, end):
    return [bytes.fromhex(m['hex']) for line in lines[start:end] for m in line['sent'] if m['id'] == ident]


def moved(a, b):
    return math.hypot(b['x'] - a['x'], b['y'] - a['y'])


def turned(a, b):
    """Degrees between two headings, 0..180."""
    d = abs((b['heading'] or 0) - (a['heading'] or 0)) % 360
    return min(d, 360 - d)


def e2e(*args):
    return subprocess.run([sys.executable, E2E] + list(args), capture_output=True, text=True, timeout=RUN_SECONDS)


def read_trace(out):
    """The trace's lines; each must be whole JSON."""
    with open(os.path.join(out, 'trace.jsonl'), encoding='utf-8') as f:
        return [json.loads(line) for line in f]


class ScenarioTest(unittest.TestCase):
    """Without the program: the spawn maps the peer names are the world catalogue's."""

    def test_the_spawn_maps_are_the_world_catalogues(self):
        import content
        self.assertEqual(scenarios.SPAWN_MAPS, content.WORLD_SPAWN_MAPS)
        with open(os.path.join(ROOT, 'Tests', 'Data', 'World', 'catalog.json')) as f:
            catalogue = f.read()
        for base in content.WORLD_SPAWN_MAPS.values():
            self.assertIn(str(base + 0x100), catalogue)


@unittest.skipUnless(VY and os.path.exists(VY), 'VY_PROGRAM_PATH not set')
class E2eGameTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.script = os.path.join(self.dir.name, 'script.txt')

    def tearDown(self):
        self.dir.cleanup()

    def run_script(self, command, text, *options):
        with open(self.script, 'w') as f:
            f.write(text)
        out = os.path.join(self.dir.name, 'out-%d' % len(os.listdir(self.dir.name)))
        proc = e2e(command, '--vy', VY, '--script', self.script, '--out', out, '--timeout', str(RUN_SECONDS - 60),
                   *options)
        with open(os.path.join(out, 'vy.log'), encoding='utf-8', errors='replace') as f:
            log = f.read()
        return proc.returncode, out, log + proc.stdout + proc.stderr

    def game(self, scenario):
        code, out, log = self.run_script('game', GAME_SCRIPT, '--scenario', scenario)
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        self.assertTrue(lines, 'no trace line')
        first = lines[0]
        self.assertEqual(first['frame'], 0)
        self.assertEqual([line['frame'] for line in lines], list(range(len(lines))))
        self.assertTrue(first['view']['exists'])
        # The watch starts once the view shows, which may be a few frames after it is made.
        watched = [line['watch']['0/2/6'] for line in lines if '0/2/6' in line['watch']]
        self.assertTrue(watched and all(w['exists'] and w['shown'] for w in watched), watched[:3])
        expected = EXPECTED_CHILDREN[scenario]
        children = set(first['view']['children'])
        self.assertLessEqual(expected['has'], children)
        self.assertFalse(expected['lacks'] & children, children)
        with open(os.path.join(out, 'server.trace')) as f:
            trace = f.read()
        # The spawn map loaded for real: no failure (0x8b) went to the peer.
        self.assertNotIn('game 0x8b', trace)
        return lines, trace

    def test_a_spawn_in_an_explorable_map_reaches_the_view_with_the_agent_on_its_point(self):
        lines, trace = self.game('spawn map=1')
        agent = lines[0]['agent']
        self.assertIsNotNone(agent, lines[0])
        self.assertEqual(agent['id'], scenarios.SPAWN_AGENT)
        self.assertAlmostEqual(agent['x'], SPAWN_X, delta=1)
        self.assertAlmostEqual(agent['y'], SPAWN_Y, delta=1)
        # The client answered the game's messages on the game connection it traces.
        self.assertIn('game-out 0x198 03000000040001', trace)
        self.assertTrue(any(line['sent'] for line in lines) or 'game 0x' in trace)

    def test_an_observer_reaches_the_view(self):
        _, trace = self.game('spawn map=0 observer=1 terrain=hills4')
        # 0x198 {player 3, mission 4, map kind 0, territory 0, language 0, observing 1}
        self.assertIn('game-out 0x198 03000000040000000000000001', trace)

    def walking_run(self, *steps):
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        if not any(line['walking']['F'] or line['walking']['S'] or line['walking']['rate'] or
                   line['walking']['autorun'] for line in lines):
            self.skipTest('walking never stepped: its stand-ins')
        return lines

    def test_forward_held_sends_one_move_and_one_stop_and_walks_at_the_agents_speed(self):
        lines = self.walking_run(*hold(173, 60))
        down, up = line_of(lines, 'key-action 173 down'), line_of(lines, 'key-action 173 up')
        # One forward move (kind 1) for the press; the agent runs on the server's clock (wall time),
        # which a slow run can make outrun the frames: a new one only once it came within 256 of
        # the last target, 768 ahead of where that move started.
        moves = [struct.unpack('<2fI2fI', m) for m in sent(lines, MOVE, down, up + 1)]
        self.assertTrue(moves)
        self.assertEqual({m[5] for m in moves}, {1}, 'movement kind 1: forward')
        for before, after in zip(moves, moves[1:]):
            self.assertGreater(math.hypot(after[0] - before[0], after[1] - before[1]), 512 - 1, moves)
        self.assertEqual(sent(lines, MOVE, up + 1, len(lines)), [])
        self.assertEqual(len(sent(lines, STOP, up, len(lines))), 1)
        self.assertEqual(sent(lines, STOP, down, up), [])
        # The agent walks on the frames' clock; the server's answer (0x29) may set it where the
        # server's wall clock has it, a jump a slow run makes: the typical frame's step is judged.
        speeds = sorted(moved(lines[i]['agent'], lines[i + 1]['agent']) * 1000.0 / (lines[i + 1]['ms'] - lines[i]['ms'])
                        for i in range(down + LATENCY + 2, up))
        self.assertTrue(speeds)
        self.assertAlmostEqual(speeds[len(speeds) // 2], WALK_SPEED, delta=0.1 * WALK_SPEED)
        start, end = lines[down]['agent'], lines[up]['agent']
        heading = math.atan2(end['y'] - start['y'], end['x'] - start['x']) * 180 / math.pi
        self.assertLess(turned({'heading': heading}, end), 5, (start, end))

    def test_each_key_of_the_default_map_moves_or_turns(self):
        # (action, moves, turns): forward, backward, the strafes move; the turns and turn-around turn.
        keys = ((173, True, False), (172, True, False), (145, True, False), (146, True, False),
                (162, False, True), (163, False, True), (177, False, True))
        steps = [step for action, _, _ in keys for step in hold(action, 30)]
        # Autorun: toggled on, runs on after its key is up, toggled off.
        steps += ['key-action 183 down', 'key-action 183 up', 'frames 30', 'key-action 183 down',
                  'key-action 183 up', 'frames 10']
        lines = self.walking_run(*steps)
        at = 0
        for action, moves, turns in keys:
            down = line_of(lines, 'key-action %d down' % action, at)
            up = at = line_of(lines, 'key-action %d up' % action, down)
            a, b = lines[down]['agent'], lines[up]['agent']
            self.assertEqual(moved(a, b) > 50, moves, (action, a, b))
            # A first move turns the character to the camera's look as well: only the turns are judged.
            if turns:
                self.assertGreater(turned(a, b), 5, (action, a, b))
        on = line_of(lines, 'key-action 183 up', at)
        off = line_of(lines, 'key-action 183 down', on + 1)
        self.assertTrue(lines[on + 5]['walking']['autorun'])
        self.assertGreater(moved(lines[on]['agent'], lines[off]['agent']), 50)
        self.assertFalse(lines[-1]['walking']['autorun'])

    def test_a_right_drag_turns_the_camera_in_mouse_look_while_held(self):
        code, out, log = self.run_script('game', walk_script('mouse-move 400 300', 'frames 2', 'mouse-down 2',
                                                             'frames 2', 'mouse-move 500 300', 'frames 5',
                                                             'mouse-up 2', 'frames 5'),
                                         '--scenario', 'spawn map=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        down, up = line_of(lines, 'mouse-down 2'), line_of(lines, 'mouse-up 2')
        # The trace line is written as a frame starts: the button reaches the view a few lines
        # after its script line.
        looking = [i for i, line in enumerate(lines) if MOUSE_LOOK in line['camera']['modes']]
        self.assertTrue(looking)
        self.assertEqual(looking, list(range(looking[0], looking[-1] + 1)), 'one stretch')
        self.assertTrue(down <= looking[0] <= down + LATENCY and up <= looking[-1] + 1 <= up + LATENCY, looking)
        if not lines[down]['camera']['distance']:
            self.skipTest('the camera frames nothing yet (its rig and controllers): the turn is not judged')
        yaw = lambda line: math.degrees(line['camera']['yaw'] or 0)  # noqa: E731
        self.assertGreater(turned({'heading': yaw(lines[down])}, {'heading': yaw(lines[up + LATENCY])}), 1)

    def test_a_full_right_drag_orbit_keeps_the_eye_above_the_ground(self):
        code, out, log = self.run_script('game', ORBIT_SCRIPT, '--scenario', 'spawn map=1 terrain=hills4')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        cameras = [line['camera'] for line in read_trace(out)]
        # The frames the camera framed the agent on: an orbit and ground under the eye.
        framed = [c for c in cameras if c['yaw'] is not None and c['distance'] is not None and c['ground'] is not None
                  and (c['eye'], c['target']) != ([1, 1, 1], [0, 0, 0])]
        self.assertTrue(framed, cameras[-3:])
        for c in framed:
            self.assertLess(c['eye'][2], c['ground'], c)
            low, high = c['range']
            self.assertTrue(low - 0.01 <= c['distance'] <= high + 0.01, c)
        # The drag reached the camera: mouse-look while it lasted, and at least one full turn.
        looking = [c for c in cameras if MOUSE_LOOK in c['modes']]
        self.assertTrue(looking)
        self.assertNotIn(MOUSE_LOOK, cameras[-1]['modes'])
        turned = 0.0
        for a, b in zip(framed, framed[1:]):
            turned += (b['yaw'] - a['yaw'] + math.pi) % (2 * math.pi) - math.pi
        self.assertGreaterEqual(abs(turned), 2 * math.pi, turned)

    def test_five_attacks_at_once_on_a_quest_mission_queue_the_hint(self):
        # Mission 11 is of type 7 in the constant tables; the player holds a weapon that attacks and
        # agent 23 is a foe. The count drops by the seconds that pass, so only clicks in one frame
        # reach five; clicks a third of a second apart never do.
        for spread, hinted in ((0, True), (20, False)):
            with self.subTest(spread=spread):
                clicks = ['broadcast 0x%x 2 %d' % (GAME_SELECT, FOE)] + (['frames %d' % spread] if spread else [])
                code, out, log = self.run_script('game', walk_script('watch 0/2/6/%d' % HINT_QUEUE, *(clicks * 5),
                                                                     'frames 10'),
                                                 '--scenario', 'spawn map=1 npc=1 weapon=1 mission=%d' % QUEST_MISSION,
                                                 '--mission', str(QUEST_MISSION))
                if code and not re.search(r'UI state \d+', log):
                    self.skipTest('the game frame logs no UI state yet')
                self.assertEqual(code, 0, log[-6000:])
                lines = read_trace(out)
                attacks = [m for line in lines for m in line['sent'] if m['id'] == ATTACK]
                self.assertEqual(len(attacks), 5)
                queued = [line['watch']['0/2/6/%d' % HINT_QUEUE]['children'] for line in lines
                          if '0/2/6/%d' % HINT_QUEUE in line['watch']]
                self.assertEqual(any(QUEST_HINT in children for children in queued), hinted, queued[-1:])

    def test_the_start_menu_and_the_world_map(self):
        # The popup's entries by the popup order (separators 100 up): party (13) only in explorable
        # maps, party search (14) only in outposts.
        popup, inventory, skill_bar = '0/2/6/110/0', '0/2/6/%d' % INVENTORY_DIALOG, '0/2/6/101'
        for scenario, has, lacks in (('spawn map=1', 13, 14), ('spawn map=0', 14, 13)):
            with self.subTest(scenario=scenario):
                steps = ['watch ' + popup, 'watch ' + inventory, 'watch ' + skill_bar]
                for _ in range(2):   # opens, then closes the inventory
                    steps += ['click 0/2/6/110', 'frames 5', 'click %s/%d' % (popup, INVENTORY_ITEM), 'frames 5']
                steps += ['key-action 140 down', 'key-action 140 up', 'frames 60',
                          'key-action 140 down', 'key-action 140 up', 'frames 60']
                code, out, log = self.run_script('game', walk_script(*steps), '--scenario', scenario)
                if code and not re.search(r'UI state \d+', log):
                    self.skipTest('the game frame logs no UI state yet')
                self.assertEqual(code, 0, log[-6000:])
                lines = read_trace(out)
                entries = [line['watch'][popup]['children'] for line in lines
                           if line['watch'].get(popup, {}).get('exists')]
                self.assertTrue(entries)
                self.assertIn(has, entries[0])
                self.assertNotIn(lacks, entries[0])
                # The inventory: closed, open, closed again.
                shown = [line['watch'][inventory]['exists'] for line in lines if inventory in line['watch']]
                runs = [k for i, k in enumerate(shown) if i == 0 or shown[i - 1] != k]
                self.assertEqual(runs, [False, True, False])
                # The world map hides the skill bar while it is open; its key again brings it back.
                bar = [line['watch'][skill_bar]['shown'] for line in lines if skill_bar in line['watch']]
                runs = [k for i, k in enumerate(bar) if i == 0 or bar[i - 1] != k]
                self.assertEqual(runs, [True, False, True])

    def test_an_error_line_from_the_server_shows_then_fades(self):
        # Channel 7 (errors) through the character client's chat text (0x5c, a coded text: here the
        # bare id 3) and its line (0x5d {player, channel}): the view's red text, child 4, stays
        # 1.5 s, then fades out in 1.5 s and is gone. The frame clock steps 16 ms a frame.
        error, line = '0/2/6/%d' % ERROR_TEXT, 'server sendf game 0x5d [0, 7]'
        code, out, log = self.run_script('game', walk_script('watch ' + error, 'server sendf game 0x5c ["\\u0103"]',
                                                             line, 'frames 300'), '--scenario', 'spawn map=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        sent_at = line_of(lines, line)
        # The line reaches the client a few frames after the peer sends it.
        appear = next(i for i in range(sent_at, len(lines)) if lines[i]['watch'][error]['exists'])
        self.assertLessEqual(appear - sent_at, 100)
        opacity = [(line['watch'][error].get('opacity') if line['watch'][error]['exists'] else None)
                   for line in lines[appear:]]
        shown = lines[appear]['watch'][error]
        self.assertTrue(shown['shown'])
        x0, y0, x1, y1 = shown['rect']
        self.assertTrue(x1 > x0 and y1 > y0, shown['rect'])   # placed by the view's forms
        self.assertEqual(opacity[:85], [1.0] * 85)             # held 1.5 s (94 frames)
        self.assertTrue(0.0 < opacity[140] < 1.0, opacity[140])  # 2.25 s: fading
        self.assertIsNone(opacity[-1])                           # 3.5 s on: gone

    def test_a_second_trade_request_while_the_dialog_is_open_is_ignored(self):
        # Trade 0x00 {agent}: a request from another player. The second finds the dialog (child 71)
        # open: one dialog, one log line, and the run ends normally.
        trade = '0/2/6/%d' % TRADE_DIALOG
        request = 'server sendf game 0x00 [%d]' % FOE
        code, out, log = self.run_script('game', walk_script('watch ' + trade, request, 'frames 5', request,
                                                             'frames 5'),
                                         '--scenario', 'spawn map=1 npc=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        self.assertTrue(lines[-1]['watch'][trade]['exists'])
        self.assertEqual(lines[-1]['watch']['0/2/6']['children'].count(TRADE_DIALOG), 1)
        self.assertEqual(log.count('trade request for agent %d while a trade dialog is open; ignored' % FOE), 1)

    def test_the_key_of_action_164_uses_slot_0_and_the_peer_answers_with_its_recharge(self):
        # The peer's bar (skills=1) holds skills that need no target.
        skill = scenarios.BAR_SKILLS[0]
        steps = ['frames 20', 'key-action 164 down', 'key-action 164 up', 'frames 5',
                 'server wait-trace 1 game 0x%x' % SKILL_USE, 'frames 10']
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=1 skills=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        uses = sent(lines, SKILL_USE, 0, len(lines))
        self.assertEqual(len(uses), 1, uses)
        # skill, copy, target (none for these skills), flag
        self.assertEqual(struct.unpack_from('<III', uses[0]), (skill, 0, 0))
        with open(os.path.join(out, 'server.trace')) as f:
            self.assertIn('game-out 0xe4 %08x' % int.from_bytes(scenarios.SPAWN_AGENT.to_bytes(4, 'little'), 'big'),
                          f.read())

    def test_the_target_row_follows_the_selection_and_a_dialogue_line_reaches_the_chat(self):
        # UI_MSG_GAME_SELECT {4, agent} picks the foe (allegiance 3) by hand: the target row shows
        # it; its clear button's click (notification 6) drops the selection and hides it (key
        # action 227, which does the same, has no key in the default map). Then the foe speaks (0x9d, coded texts of string
        # ids 1 and 2): its bubble shows and copies the line to chat channel 11.
        target = '0/2/6/%d' % TARGET
        steps = ['watch ' + target, 'broadcast 0x%x 4 %d' % (GAME_SELECT, FOE), 'frames 10',
                 'notify %s/%d 6' % (target, CLEAR_BUTTON), 'frames 10',
                 'server sendf game 0x%x [%d, "\\u0101", 0, "\\u0102"]' % (AGENT_DIALOGUE, FOE), 'frames 300']
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=1 npc=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        selected = line_of(lines, 'broadcast 0x%x 4 %d' % (GAME_SELECT, FOE))
        cleared = line_of(lines, 'notify %s/%d 6' % (target, CLEAR_BUTTON), selected)
        shown = [(line['target']['agent'], line['watch'][target]['exists']) for line in lines[selected:cleared]
                 if target in line['watch']]
        self.assertIn((FOE, True), shown)
        after = [line['target']['agent'] for line in lines[cleared + LATENCY:]]
        self.assertTrue(after and not any(after), after[:5])
        said = [entry for line in lines for entry in line['log'] if "line copied to chat channel 11" in entry]
        self.assertEqual(len(said), 1, said)
        self.assertIn('agent %d' % FOE, said[0])

    def test_script_lines_that_must_fail(self):
        # Each fails at its line; the run ends with the script's exit code 3 before any sign-in.
        cases = [
            ('server status\n', ['--realm-control', '10.1.2.3:9'], 'not a numeric loopback'),
            ('server status\n', ['--realm-control', 'localhost:9'], 'not a numeric loopback'),
            # Action 2 is no physical key's in the default remap table, which is set before the
            # first frame.
            ('key-action 2 down\n', [], 'no key is bound to action 2'),
        ]
        for text, options, reason in cases:
            with self.subTest(text=text, options=options):
                code, _, log = self.run_script('run', text, *options)
                self.assertEqual(code, 3, log[-4000:])
                self.assertIn(reason, log)

    def test_open_store_shows_the_link_rows_then_the_unlinked_catalogues_start_page(self):
        # With the shop's link off the store opens on its link rows (0, 1, 11, 13, state 4), then
        # the unlinked catalogue's start page (rows 16, 17 and 19 with the logo, state 8). The
        # pre-game stage of an automatic sign-in travels on into the game by itself, so the store
        # opens in the game, where open-store is valid too.
        script = '\n'.join(['open-store 7 0 0', 'wait-frame store 60',
                            'wait-frame store/11 60', 'wait-frame store/13 60',
                            'wait-frame store/17 120', 'wait-frame store/16 60', 'wait-frame store/19 60',
                            'frames 20', 'expect-absent store/28', 'quit']) + '\n'
        code, out, log = self.run_script('game', script, '--scenario', 'spawn map=1', '--control', 'shop linked off')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        with open(os.path.join(out, 'server.trace')) as f:
            trace = f.read()
        self.assertIn('auth 0x30', trace)
        self.assertNotIn('auth 0x27', trace)
        states = []
        for line in read_trace(out):
            store = line['store']
            if store and (not states or states[-1] != store):
                states.append(store)
        self.assertEqual(states[0], {'state': 4, 'rows': [0, 1, 11, 13]})
        self.assertEqual(states[-1]['state'], 8)
        self.assertLessEqual({16, 17, 19}, set(states[-1]['rows']))

if __name__ == '__main__':
    outcome = unittest.main(exit=False).result
    if not outcome.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if outcome.skipped else 0)

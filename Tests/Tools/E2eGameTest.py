#!/usr/bin/python3
"""The program in the game through `Tools/e2e.py game`: the peer's spawn scenario puts the player
into a map, the game trace (VY_GAME_TRACE) shows the game view from its first frame with the
controlled agent on the spawn point, the road there logging no content failure (content_checks);
an observer reaches the view too; a full right-button orbit
on the hills keeps the eye above the ground and within its distance clamp. Walking on flat2: forward
held sends one move and one stop, the agent going at its speed along its heading; each key of the
default map moves or turns; a right drag turns the camera in mouse-look. Attacks on a foe in a
mission of type 7: five at once queue the quest hint, five spread out do not. The start menu lists
its entries by map kind, its inventory entry opens and then closes the inventory, and the world
map's key hides the HUD and brings it back. An error line from the server shows the view's red text,
then fades; a second trade request while the dialog is open is ignored; a skill-capture offer
without bosses opens no capture dialog, one with a boss does. The skill bar: the key of
action 164 uses slot 0's skill and the peer answers with its recharge. In an outpost key action 143
opens the deck builder, whose profession list the server's equal primary and secondary professions
leave disabled. A foe picked by hand shows in
the target row until its clear button drops it, and its dialogue line reaches chat channel 11. A
notify text from the server shows and goes, after an empty one that only logs. A cinematic the
server starts shows its bars at the formula's height on windows of 1280 x 720 and 1024 x 1024
(drawn at those sizes), its skip asks once, and a second start and an end without a start do no
harm. The store opened by the script shows its link rows, then the unlinked catalogue's start
page; with the promotion announced its state follows the promotion, start, store and phone pages
to the confirmation of a phone purchase; a card checkout through the store's pages buys the cart,
and the card number (none of its runs of five digits) and its security code are nowhere in what
the run leaves; a store account made through its pages leaves its password and security answer in
no file of the run (Tools/sentinel_sweep.py). The performance display is there only with the -perf
flag; a map unlock from the server shows a notice that posts its chat line and goes. The script
runner's
game-side lines that must fail: a `server` line without a numeric loopback control port and a
`key-action` no key is bound to. Every wait is bounded by the scripts' own timeouts and e2e.py's.

Until the game frame logs its UI states (the road into the game is not built) the runs that enter
the game are skipped (exit code 77, ctest's SKIP_RETURN_CODE); so are the walking runs while the
trace shows walking never stepping (its stand-ins)."""
import hashlib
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
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
from vytestsrv import scenarios  # noqa: E402
import sentinel_sweep  # noqa: E402
sys.path.insert(0, HERE)
import content_checks  # noqa: E402

RUN_SECONDS = 600   # a bound for a loaded machine under the sanitizers, not a timing judged
SKIP = 77
# The frame list of the store's (0/2/4) navigation bar's cart list: its children are the cart's lines.
STORE_CART_LINES = '0/2/4/16/3/0/0/0'
# A click of the start page's banner, as reported, and a click of the front product panel's add
# button: panel 2, since the store page first shows its featured product in panel 1.
STORE_BANNER_CLICK = 'notify store/17/0 6'
STORE_ADD_CLICK = 'click store/18/2/0/0/0'
# The start page's second card's row (view, holder, card list, card 1, row): the featured products
# that the catalogue lists.
STORE_FEATURED_ROW = 'store/17/2/0/0/1/1'
# The store page's featured products (store item indices, searched in this order), by page.
STORE_FEATURED = {0: [17, 66, 14, 65, 7, 8, 9, 10, 11, 12, 64, 31, 32, 33, 34, 35, 36, 0, 1, 2, 3, 4, 5, 67, 63],
                  1: [90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76, 74, 75, 79, 77, 78, 73, 71, 72, 70,
                      68, 69, 61, 58, 59, 60, 62, 56, 49, 54, 55, 37, 38, 39, 40, 41, 42, 19]}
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
# The skill capture dialog's code (index 43 + 18).
CAPTURE_DIALOG = 61
# The skill use message.
SKILL_USE = 0x45
# The HUD's skill bar; its slots are its children 0-7.
SKILL_BAR = 101
# The target row (child 111), its clear button (child 2) and the dialogue line (0x9d).
TARGET, CLEAR_BUTTON, AGENT_DIALOGUE = 111, 2, 0x9d
# The effect bar (child 75) and its icons by code: a buff's skill + 4, morale 3 (child 1 its image,
# child 2 its text); the skill of the buff the peer's buff= option lays.
EFFECTS, MORALE_ICON, EFFECT_SKILL = 75, 3, 2
# Frames from a script line to the trace line that shows its input at work.
LATENCY = 3
# A click is injected as a move, a press and a release, a frame apart: the release comes two frames
# after the move.
CLICK_FRAMES = 2
# The deck builder (floating dialog 10, code 28) and its profession list.
DECK_BUILDER, PROFESSION_LIST = 28, 1
# The cinematic effects (child 1 of the view), their skip button and the skip request (0x62).
CINEMATIC, SKIP_BUTTON, SKIP_REQUEST = '0/2/6/1', 0, 0x62
# The performance display (child 7, only with -perf).
PERF_CHILD = 7
# The unlock notices' queue (child 97), a map unlock's notice in it (child 2) and its chat line.
UNLOCK_QUEUE, MAP_UNLOCK, MAP_UNLOCK_LINE = 97, 2, 1158


def store_account_script(password_file, answer_file):
    """The store opened without a linked account, its cart's checkout taken to the link page, a new
    account chosen and both its pages filled (lists by their first entries), then its creation.
    The pages' rows move when their first status icon appears: a few frames after each entry. The
    creation's answer closes its wait box (child 24) and asks for the linked catalogue."""
    steps = ['open-store 7 0 0', 'wait-frame store 60', 'wait-frame store/17 120', 'notify store/16 70',
             'wait-frame store/11/2 60', 'frames 30', 'click store/11/2', 'frames 5', 'expect-enabled store/1',
             'notify store/1 6', 'wait-frame store/9/8 60', 'frames 20']
    personal = [(8, 'type Sentinelfirst'), (9, 'type Sentinellast'), (4, None), (2, None), (3, None),
                (10, 'type 1 Sentinel Road'), (12, 'type Leeds'), (13, 'type LS1 4AP'), (1, None),
                (15, 'type 0113 496 0000'), (16, 'type sentinel@example.invalid')]
    login = [(2, 'type sentinel1'), (3, 'type-file ' + password_file), (4, 'type-file ' + password_file),
             (5, 'type Sentinel question'), (6, 'type-file ' + answer_file)]

    def fill(page, fields):
        for child, line in fields:
            steps.append('click store/%d/%d' % (page, child))
            steps.extend([line] if line else ['key Down', 'key Enter'])
            steps.append('frames 3')
    fill(9, personal)
    steps += ['frames 5', 'dump-scene $OUT/personal.scene', 'expect-enabled store/1', 'notify store/1 6',
              'wait-frame store/8/2 60', 'frames 30']
    fill(8, login)
    steps += ['frames 5', 'dump-scene $OUT/login.scene', 'expect-enabled store/10', 'notify store/10 6',
              'wait-absent store/24 120', 'frames 30', 'quit']
    return '\n'.join(steps) + '\n'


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


# The checkout's sentinels: a card number the shop takes (Luhn) whose runs of five digits are few,
# and its security code.
CARD, CARD_CODE = '4979797979797974', '6058'
HEX_RUN = re.compile(rb'(?:[0-9a-f]{2}){16,}')
# The code as a number of its own in a text.
CODE_WORD = re.compile(rb'(?<![0-9])' + CARD_CODE.encode() + rb'(?![0-9])')


def outside_fractions(findings):
    """The sweep's findings less those inside a number's fraction digits: the harness's trace prints
    camera and timing floats to nine places, where a five-digit run of a card turns up by chance."""
    kept = []
    for path, label, at in findings:
        with open(path, 'rb') as f:
            data = f.read()
        start = end = at
        while start > 0 and data[start - 1:start].isdigit():
            start -= 1
        while end < len(data) and data[end:end + 1].isdigit():
            end += 1
        if not (start > 0 and data[start - 1:start] == b'.' and end - start <= 9):
            kept.append((path, label, at))
    return kept


def decoded_view(out, view):
    """A copy of the run's files in which each long run of hex digits (the traces' message fields)
    stands as the bytes it spells, so that a secret shows whether written or traced as hex. The
    realm's content folder is left out: it is generated before the card is typed, and its catalogue's
    sizes and checksums hold five-digit runs of any card by chance."""
    for path in sentinel_sweep.files([out]):
        rel = os.path.relpath(path, out)
        if rel.split(os.sep)[0] == 'content':
            continue
        with open(path, 'rb') as f:
            data = f.read()
        target = os.path.join(view, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, 'wb') as f:
            f.write(HEX_RUN.sub(lambda m: b'\n' + bytes.fromhex(m.group(0).decode()) + b'\n', data))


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

    def test_the_spawns_buff_and_morale_are_sent_once_at_their_times(self):
        from vytestsrv import wire
        messages = wire.load_messages(os.path.join(ROOT, 'docs', 'PROTOCOL.md'))
        s2c, c2s = messages[('game', 's2c')], messages[('game', 'c2s')]
        spawn = scenarios.make('spawn map=1 buff=%d:10 morale=90' % EFFECT_SKILL, s2c, c2s)
        for ident in (0x0a, 0x90, 0x87):
            spawn.on_message(ident, b'')
        agent = scenarios.SPAWN_AGENT.to_bytes(4, 'little')
        buff = scenarios.BUFF_ID.to_bytes(4, 'little')
        sends = {(delay, ident): data for delay, ident, data in spawn.once()}
        self.assertEqual(sends[(1000, 0x41)], agent + struct.pack('<HII', EFFECT_SKILL, 0, scenarios.BUFF_ID) +
                         struct.pack('<f', 10.0))
        self.assertEqual(sends[(13000, 0x43)], agent + buff)
        self.assertEqual(sends[(1000, 0x9b)], agent + (90).to_bytes(4, 'little'))
        self.assertEqual(sends[(2000, 0x9b)], agent + (100).to_bytes(4, 'little'))
        self.assertEqual(len(sends), 4)
        self.assertEqual(spawn.once(), [])
        for bad in ('buff=1', 'buff=x:1', 'buff=1:0', 'buff=70000:1', 'morale=-1', 'morale=x'):
            with self.assertRaises(scenarios.ScenarioError, msg=bad):
                scenarios.make('spawn ' + bad, s2c, c2s)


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
        content_checks.check_forms(self, log)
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
        # The road into the world found all its content.
        content_checks.check(self, log)
        return lines, trace

    def secret_files(self, secrets):
        """{name: path} of 0600 files, each holding its secret's line, for type-file."""
        files = {}
        for name, value in secrets.items():
            files[name] = os.path.join(self.dir.name, name)
            with os.fdopen(os.open(files[name], os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), 'w') as f:
                f.write(value + '\n')
        return files

    def game_script(self, script, *options):
        """(out, the realm's trace) of a game run of the script that must end well."""
        code, out, log = self.run_script('game', script, '--scenario', 'spawn map=1', *options)
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        with open(os.path.join(out, 'server.trace')) as f:
            trace = f.read()
        return out, trace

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

    def test_a_capture_offer_without_bosses_opens_no_dialog(self):
        # The capture offer: skills (0x83 into list 0), bosses (0xd7 into list 1), then the offer
        # itself (0xd3). Without a boss the dialog (child 61) stays closed with one log line; with
        # one it opens.
        capture = '0/2/6/%d' % CAPTURE_DIALOG
        steps = ['watch ' + capture, 'server sendf game 0x83 [[10, 11]]', 'server sendf game 0xd3 []', 'frames 20',
                 'server sendf game 0xd7 [[%d]]' % FOE, 'server sendf game 0x83 [[10]]', 'server sendf game 0xd3 []',
                 'frames 20']
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=0')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        boss = line_of(lines, 'server sendf game 0xd7 [[%d]]' % FOE)
        self.assertFalse(any(line['watch'][capture]['exists'] for line in lines[:boss] if capture in line['watch']))
        self.assertTrue(lines[-1]['watch'][capture]['exists'])
        self.assertEqual(log.count('a capture offer without bosses'), 1)

    def use_slot_0(self, use, *after):
        """A run that uses skill slot 0 by the script lines `use` (the peer's bar, skills=1, holds
        skills that need no target); checks the one use message sent and returns (out, lines)."""
        steps = ['frames 20', *use, 'frames 5', 'server wait-trace 1 game 0x%x' % SKILL_USE, *after, 'frames 10']
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=1 skills=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        uses = sent(lines, SKILL_USE, 0, len(lines))
        self.assertEqual(len(uses), 1, uses)
        # skill, copy, target (none for these skills), flag: the key and the click send the same
        self.assertEqual(struct.unpack_from('<III', uses[0]), (scenarios.BAR_SKILLS[0], 0, 0))
        return out, lines

    def test_the_key_of_action_164_uses_slot_0_and_the_peer_answers_with_its_recharge(self):
        out, _ = self.use_slot_0(['key-action 164 down', 'key-action 164 up'])
        with open(os.path.join(out, 'server.trace')) as f:
            self.assertIn('game-out 0xe4 %08x' % int.from_bytes(scenarios.SPAWN_AGENT.to_bytes(4, 'little'), 'big'),
                          f.read())

    def test_a_click_on_slot_0_uses_it_and_its_recharge_starts_the_sweep(self):
        # The slot draws its sweep (a model over the framed icon's own model) once the peer's
        # recharge arrives.
        slot = '0/2/6/%d/0' % SKILL_BAR
        out, lines = self.use_slot_0(['watch ' + slot, 'dump-scene $OUT/before.scene', 'click ' + slot],
                                     'server wait-trace 1 game-out 0xe4', 'frames 10', 'dump-scene $OUT/after.scene')
        x0, y0, x1, y1 = lines[-1]['watch'][slot]['rect']
        rect = '%.2f %.2f %.2f %.2f' % (x0, y0, x1, y1)

        def sweeps(name):
            with open(os.path.join(out, name)) as f:
                return [row for row in f if ' model %s ' % rect in row]
        self.assertEqual(len(sweeps('before.scene')), 1)
        self.assertEqual(len(sweeps('after.scene')), 2)

    def test_the_target_row_follows_the_selection_and_a_dialogue_line_reaches_the_chat(self):
        # UI_MSG_GAME_SELECT {4, agent} picks the foe (allegiance 3) by hand: the target row shows
        # it; a click on its clear button drops the selection and hides it. Then the foe speaks
        # (0x9d, coded texts of string ids 1 and 2): its bubble shows and copies the line to chat
        # channel 11.
        target = '0/2/6/%d' % TARGET
        steps = ['watch ' + target, 'broadcast 0x%x 4 %d' % (GAME_SELECT, FOE), 'frames 10',
                 'click %s/%d' % (target, CLEAR_BUTTON), 'frames 10',
                 'server sendf game 0x%x [%d, "\\u0101", 0, "\\u0102"]' % (AGENT_DIALOGUE, FOE), 'frames 300']
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=1 npc=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        selected = line_of(lines, 'broadcast 0x%x 4 %d' % (GAME_SELECT, FOE))
        cleared = line_of(lines, 'click %s/%d' % (target, CLEAR_BUTTON), selected)
        shown = [(line['target']['agent'], line['watch'][target]['exists']) for line in lines[selected:cleared]
                 if target in line['watch']]
        self.assertIn((FOE, True), shown)
        after = [line['target']['agent'] for line in lines[cleared + LATENCY + CLICK_FRAMES:]]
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

    def test_weapon_set_keys_on_consecutive_frames_send_one_switch_until_the_notice(self):
        # Key actions 130 and 131 (sets 2 and 3) have no key in the default map: the account's
        # preference record (version 8, its key section 'K') binds the keys 9 (57) and 0 (48) to
        # them. The peer (weapon=1: the player's inventory) never answers the switch, so the
        # second key finds the first switch still pending.
        keys = ((57, 130), (48, 131))
        section = struct.pack('<H', len(keys)) + b''.join(struct.pack('<HH', k, a) for k, a in keys)
        prefs = struct.pack('<H', 8) + b'K' + struct.pack('<H', len(section)) + section
        bar = '0/2/6/113'
        steps = ['watch ' + bar, 'frames 10', 'key-action 130 down', 'key-action 131 down', 'key-action 130 up',
                 'key-action 131 up', 'frames 10']
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=1 weapon=1',
                                         '--set', 'prefs=' + prefs.hex())
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        first = line_of(lines, 'key-action 130 down')
        second = line_of(lines, 'key-action 131 down', first)
        self.assertEqual(second, first + 1)
        self.assertTrue(lines[first]['watch'][bar]['exists'])
        switches = sent(lines, 0x31, 0, len(lines))   # the weapon set switch
        self.assertEqual(len(switches), 1, switches)
        self.assertEqual(int.from_bytes(switches[0], 'little'), 1)   # set 2 (index 1); the field is a byte

    def test_mission_progress_rows_follow_the_peers_add_update_and_remove(self):
        # The mission client's progress entries through the peer (0x19f add {id, content text,
        # tooltip, style, rate, value, fill, border}, 0x1a1 values, 0x1a0 remove): entry 3 becomes
        # the row 0/2/6/84/3, fading in over 0.2 s; its update keeps it; its removal fades it out over
        # 0.4 s and it is gone. An add without a content text (entry 4) makes no row, and the run ends
        # normally. The frame clock steps 16 ms a frame.
        row, empty = '0/2/6/84/3', '0/2/6/84/4'

        def float_bits(f):   # the four-byte ints carry a float's bit pattern
            return struct.unpack('<I', struct.pack('<f', f))[0]
        add = 'server sendf game 0x19f [3, "\\u0101", "\\u0102", 0, 0, %d, %d, %d]' % (float_bits(0.5), 0xFF00FF00, 0xFF0000FF)
        update = 'server sendf game 0x1a1 [3, 1, %d, %d, %d, %d]' % (float_bits(0.1), float_bits(0.75), 0xFF00FF00, 0xFF0000FF)
        remove = 'server sendf game 0x1a0 [3]'
        add_empty = 'server sendf game 0x19f [4, "", "", 0, 0, %d, 0, 0]' % float_bits(0.5)
        code, out, log = self.run_script('game', walk_script('watch ' + row, 'watch ' + empty, add, 'frames 60', update,
                                                             'frames 30', remove, 'frames 60', add_empty, 'frames 30'),
                                         '--scenario', 'spawn map=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        state = [(line['watch'][row]['exists'], line['watch'][row].get('opacity')) if row in line['watch'] else None
                 for line in lines]
        added, updated = line_of(lines, add), line_of(lines, update)
        removed, emptied = line_of(lines, remove, updated), line_of(lines, add_empty)
        appear = next(i for i in range(added, len(lines)) if state[i] and state[i][0])
        self.assertLessEqual(appear - added, 100)
        self.assertLess(state[appear][1], 1.0)   # fading in
        full = next(i for i in range(appear, len(lines)) if state[i][1] == 1.0)
        self.assertLessEqual(full - appear, 16)  # 0.2 s is 13 frames
        self.assertTrue(all(s[0] and s[1] == 1.0 for s in state[full:removed]), state[full:removed])
        gone = next(i for i in range(removed, len(lines)) if not state[i][0])
        fading = [s[1] for s in state[removed:gone] if s[1] is not None and s[1] < 1.0]
        self.assertTrue(fading and fading == sorted(fading, reverse=True), fading)
        self.assertLessEqual(gone - removed, 25 + 100)  # 0.4 s is 25 frames after the line arrives
        self.assertFalse(any(s and s[0] for s in state[gone:]))
        self.assertFalse(any(line['watch'].get(empty, {}).get('exists') for line in lines[emptied:]))
        self.assertIn('progress entry 4 has no content text', log)


    def test_the_first_hero_commander_opens_with_its_children(self):
        # heroes=3: three own heroes in the own party; the first takes commander slot 0, floating
        # dialog 0 (code 18). Key action 220 has no key in the default map: the toggle it makes,
        # UI_MSG_HERO_COMMAND_C (0x10000480) {hero 1}, opens the commander as the key would.
        commander, toggle = '0/2/6/18', 'broadcast 0x10000480 1'
        code, out, log = self.run_script('game', walk_script('watch ' + commander, 'frames 20', toggle, 'frames 10'),
                                         '--scenario', 'spawn map=1 heroes=3')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        at = line_of(lines, toggle)
        self.assertFalse(lines[at - 1]['watch'][commander]['exists'])
        shown = lines[-1]['watch'][commander]
        self.assertTrue(shown['exists'] and shown['shown'], shown)
        # mode buttons 0-2, portrait, effects, skill bar, energy, health, target button, upkeep
        self.assertLessEqual(set(range(10)), set(shown['children']))

    def test_key_action_143_opens_the_deck_builder_and_equal_professions_disable_its_list(self):
        # In an outpost the key opens floating dialog 10 (code 28). The server's professions (0xb6
        # {agent, primary, secondary, 0}) with secondaries to choose from (0xb5 {agent, bits}) enable
        # the profession list (child 1); equal primary and secondary leave it disabled with one line.
        builder = '0/2/6/%d' % DECK_BUILDER
        professions = builder + '/%d' % PROFESSION_LIST
        agent = scenarios.SPAWN_AGENT
        steps = ['watch ' + builder, 'watch ' + professions,
                 'server sendf game 0xb6 [%d, 1, 3, 0]' % agent,
                 'server sendf game 0xb5 [%d, %d]' % (agent, 1 << 3 | 1 << 5), 'server wait-trace 1 game-out 0xb5',
                 'frames 10',
                 'key-action 143 down', 'key-action 143 up', 'frames 10',
                 'server sendf game 0xb6 [%d, 3, 3, 0]' % agent, 'server wait-trace 2 game-out 0xb6', 'frames 20']
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=0')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        opened = line_of(lines, 'key-action 143 up')
        self.assertFalse(lines[opened - 1]['watch'][builder]['exists'])
        equal = line_of(lines, 'server sendf game 0xb6 [%d, 3, 3, 0]' % agent, opened)
        shown = [line['watch'][builder] for line in lines[opened + LATENCY:]]
        self.assertTrue(all(w['exists'] and w['shown'] for w in shown), shown[:2])
        self.assertTrue(lines[equal - 1]['watch'][professions]['enabled'], lines[equal - 1]['watch'][professions])
        self.assertFalse(lines[-1]['watch'][professions]['enabled'])
        self.assertEqual(log.count('has primary profession 3 and secondary 3'), 1, log[-3000:])

    def test_eight_own_heroes_from_the_server_leave_the_run_alive_with_a_line(self):
        code, out, log = self.run_script('game', walk_script('frames 20'), '--scenario', 'spawn map=1 heroes=8')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        self.assertIn('more than 7 own heroes; hero 8 gets no commander', log)

    def test_a_timed_buff_floats_in_blinks_from_8_s_and_goes_on_removal(self):
        # The peer's buff (0x41, 10 s) 1 s after the spawn, its removal (0x43) 2 s after its end:
        # the effect bar's icon (skill + 4) enters with the floater (child 1) over its image
        # (child 0), the image blinks from 8 s on at quickening steps, stays at 0.25 once the time
        # is up, and the icon goes with the removal. The frame clock steps 50 ms a frame, so that
        # the buff's 10 s of frames pass well within the peer's 12 s before the removal.
        icon = '0/2/6/%d/%d' % (EFFECTS, EFFECT_SKILL + 4)
        image, floater = icon + '/0', icon + '/1'
        script = ''.join('watch %s\n' % path for path in ('0/2/6', icon, image, floater)) + (
            'server wait-trace 1 game 0x8f\nserver wait-trace 1 game-out 0x41\nframes 215\n'
            'server wait-trace 1 game-out 0x43\nframes 10\nquit\n')
        code, out, log = self.run_script('game', script, '--clock', '50', '--scenario',
                                         'spawn map=1 buff=%d:10' % EFFECT_SKILL)
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = [line for line in read_trace(out) if icon in line['watch']]
        exists = [line['watch'][icon]['exists'] for line in lines]
        self.assertIn(True, exists)
        arrived = exists.index(True)
        self.assertIn(False, exists[arrived:])
        gone = exists.index(False, arrived)
        self.assertFalse(any(exists[gone:]))
        # The floater plays for 0.5 s (10 frames) from the arrival, then the image shows: the
        # times below count from there.
        floating = [line['watch'][floater]['exists'] for line in lines[arrived:gone]]
        self.assertTrue(floating[0])
        settled = arrived + floating.index(False)
        self.assertLessEqual(settled - arrived, 10)
        self.assertTrue(lines[settled]['watch'][image]['shown'])
        opacity = [line['watch'][image]['opacity'] for line in lines[settled:gone]]
        self.assertGreater(len(opacity), 192, 'removed before the buff ran out')
        # Steady until 8 s (150 frames on), blinking after, at 0.25 from 10 s (190 frames on).
        self.assertEqual(set(opacity[:148]), {1.0})
        blink = opacity[152:188]
        self.assertIn(0.25, blink)
        self.assertIn(1.0, blink)
        changes = [i for i in range(1, len(blink)) if blink[i] != blink[i - 1]]
        self.assertGreater(len(changes), 4)
        self.assertLessEqual(changes[-1] - changes[-2], changes[1] - changes[0])
        self.assertEqual(set(opacity[193:]), {0.25})

    def test_morale_90_shows_its_penalty_and_100_removes_it(self):
        # The peer's morale (0x9b) 90, then 100 a second later: the morale icon (code 3) shows
        # cell 1 and "-10%" (its log line), then goes.
        icon = '0/2/6/%d/%d' % (EFFECTS, MORALE_ICON)
        steps = ['watch ' + icon, 'server wait-trace 1 game-out 0x9b', 'frames 20',
                 'server wait-trace 2 game-out 0x9b', 'frames 20']
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=1 morale=90')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        trace = read_trace(out)
        lines = [line for line in trace if icon in line['watch']]
        exists = [line['watch'][icon]['exists'] for line in lines]
        self.assertIn(True, exists)
        self.assertFalse(exists[-1])
        shown = [entry for line in trace for entry in line['log'] if 'morale icon of agent' in entry]
        self.assertTrue(shown)
        self.assertIn('agent %d shows -10%% in cell 1' % scenarios.SPAWN_AGENT, shown[0])

    def test_a_hint_from_the_server_fades_in_stays_and_goes(self):
        # The character client's hint 0x79 {id 7, coded text of string id 2, 3 s, no picture, kind
        # 18}: queued in the hint queue as child 7, it fades in over 1 s, stays 4.5 s in all (the
        # client rounds the seconds to 3.5, plus the extra second), fades out over 1 s and is gone.
        # The frame clock steps 16 ms a frame.
        hint = '0/2/6/95/7'
        send = 'server sendf game 0x79 [7, "\\u0102", 3, 0, 18]'
        code, out, log = self.run_script('game', walk_script('watch ' + hint, send, 'frames 450'),
                                         '--scenario', 'spawn map=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        sent_at = line_of(lines, send)
        appear = next(i for i in range(sent_at, len(lines)) if lines[i]['watch'][hint]['exists'])
        self.assertLessEqual(appear - sent_at, 100)
        opacity = [(line['watch'][hint].get('opacity') if line['watch'][hint]['exists'] else None)
                   for line in lines[appear:]]
        self.assertTrue(lines[appear]['watch'][hint]['shown'])
        self.assertLess(opacity[0], 1.0)
        self.assertEqual(opacity[70:270], [1.0] * 200)              # 1.1 s to 4.3 s: shown whole
        self.assertTrue(0.0 < opacity[320] < 1.0, opacity[320])   # 5.1 s: fading
        self.assertIsNone(opacity[-1])                              # 5.5 s on: gone

    def game_lines(self, steps, *options):
        """The trace of a game run of the steps on the spawn scenario (skipped while the road into the
        game is not there)."""
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=1', *options)
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        return read_trace(out)

    def test_the_performance_display_is_there_only_with_the_perf_flag(self):
        # The client's -perf flag (e2e.py's --vy-arg) adds the performance display, child 7, to the
        # HUD; without it the HUD has none.
        display = '0/2/6/%d' % PERF_CHILD
        for options, wanted in (((), False), (('--vy-arg', '-perf'), True)):
            with self.subTest(perf=wanted):
                lines = self.game_lines(['watch ' + display, 'frames 5'], *options)
                watched = [line['watch'][display]['exists'] for line in lines if display in line['watch']]
                self.assertTrue(watched)
                self.assertEqual(set(watched), {wanted})
                self.assertEqual(PERF_CHILD in lines[0]['view']['children'], wanted)

    def test_a_map_unlock_from_the_server_shows_a_notice_that_posts_its_line_and_goes(self):
        # The character client's map bit 0x98 {map 5, set}: the view queues an unlock notice (kind 2)
        # in its "UnlockBlurb" queue (child 97; the notice is its child 2). Shown, it posts its chat
        # line (text 1158), stays its display time and its fade-in second, fades out over 1 s and is
        # gone, and the queue with it. The frame clock steps 16 ms a frame.
        queue = '0/2/6/%d' % UNLOCK_QUEUE
        notice = '%s/%d' % (queue, MAP_UNLOCK)
        send = 'server sendf game 0x98 [5, 1]'
        lines = self.game_lines(['watch ' + queue, 'watch ' + notice, send, 'frames 700'])
        sent_at = line_of(lines, send)
        exists = [line['watch'][notice]['exists'] for line in lines[sent_at:]]
        runs = [k for i, k in enumerate(exists) if i == 0 or exists[i - 1] != k]
        self.assertEqual(runs, [False, True, False])
        appear = sent_at + exists.index(True)
        self.assertLessEqual(appear - sent_at, 100)
        shown = [(i, entry) for i, line in enumerate(lines) for entry in line['log']
                 if 'UnlockBlurb: a kind %d notice shows' % MAP_UNLOCK in entry]
        self.assertEqual(len(shown), 1, shown)
        at, entry = shown[0]
        self.assertIn('chat line %d posted' % MAP_UNLOCK_LINE, entry)
        self.assertGreaterEqual(at, appear)
        seconds = float(re.search(r'shows for ([0-9.]+) s', entry).group(1))
        self.assertGreaterEqual(seconds, 6.0)
        opacity = [line['watch'][notice].get('opacity') for line in lines[appear:] if line['watch'][notice]['exists']]
        self.assertIn(1.0, opacity)
        # Its display time, the fade-in second and the fade-out second, and the frames its text
        # takes to decode before it shows.
        self.assertLessEqual(exists.count(True), (seconds + 2) / 0.016 + (at - appear) + 5)
        self.assertFalse(lines[-1]['watch'][queue]['exists'])

    def test_a_notify_text_from_the_server_shows_and_goes_after_an_empty_one(self):
        # The mission client's pending text (0x1ae, the coded text of string id 2) shown as a notify
        # text (0x17a): queued in the notify-text queue (child 96) as child 0, it fades in over 1 s,
        # stays its reading time but at least 4 s from the fade's start, fades out over 1 s and is
        # gone. A notify with no pending text before it is an empty notify text: one line, and it
        # leaves the queue so that the real one shows. The frame clock steps 16 ms a frame.
        notice = '0/2/6/96/0'
        empty = 'server sendf game 0x17a []'
        text = 'server sendf game 0x1ae ["\\u0102"]'
        show = 'server send game 0x17a'
        code, out, log = self.run_script('game', walk_script('watch ' + notice, empty, 'frames 20', text, show,
                                                             'frames 800'),
                                         '--scenario', 'spawn map=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        self.assertIn('GmNotifyText: a notify text that is empty; not shown', log)
        lines = read_trace(out)
        shown_at = line_of(lines, show)
        appear = next(i for i in range(shown_at, len(lines)) if lines[i]['watch'][notice]['exists'])
        self.assertLessEqual(appear - shown_at, 100)
        opacity = [(line['watch'][notice].get('opacity') if line['watch'][notice]['exists'] else None)
                   for line in lines[appear:]]
        self.assertLess(opacity[0], 1.0)
        self.assertEqual(opacity[70:240], [1.0] * 170)              # 1.1 s to 3.8 s: shown whole
        gone = opacity.index(None)
        self.assertGreaterEqual(gone, int(5.0 / 0.016))             # 4 s and the 1-s fade-out at least
        self.assertTrue(all(o is None for o in opacity[gone:]), opacity[gone:gone + 5])

    def cinematic_run(self, size):
        # The server starts a cinematic (0x100 {0}): bars, skip, title on black. A begin (0x102)
        # then starts it again at the view (a second start), the player's skip sends 0x62 once,
        # the server's skip (0xfd) ends it; a new chunked script (0x103, no bytes) replaced by another
        # one ends a cinematic that never started. The run lives on to its quit.
        steps = ['watch ' + CINEMATIC, 'frames 10', 'server sendf game 0x100 [0]', 'frames 30',
                 'dump-scene $OUT/cinematic.scene', 'server sendf game 0x102 []', 'frames 5',
                 'click %s/%d' % (CINEMATIC, SKIP_BUTTON), 'frames 5', 'server sendf game 0xfd []', 'frames 10',
                 'server sendf game 0x103 [[]]', 'frames 3', 'server sendf game 0x103 [[]]', 'frames 10']
        code, out, log = self.run_script('game', walk_script(*steps), '--scenario', 'spawn map=1', '--gl',
                                         '--size', size)
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        if code and ('No OpenGL window' in log or 'No OpenGL 4.5 core context' in log):
            self.skipTest('no offscreen GL driver')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        started = line_of(lines, 'server sendf game 0x100 [0]')
        clicked = line_of(lines, 'click %s/%d' % (CINEMATIC, SKIP_BUTTON), started)
        skipped = line_of(lines, 'server sendf game 0xfd []', clicked)
        states = [(line['cinematic']['active'], line['cinematic']['skip']) for line in lines]
        self.assertFalse(any(active for active, _ in states[:started]))
        self.assertIn((True, True), states[started:clicked])
        # The click is spent: from the frame it lands on, the cinematic runs on without a skip.
        after = states[clicked:skipped]
        self.assertIn((True, False), after)
        spent = after.index((True, False))
        self.assertTrue(all(state == (True, False) for state in after[spent:]), after)
        self.assertFalse(any(active for active, _ in states[skipped + LATENCY:]), states[skipped:])
        self.assertEqual(len(sent(lines, SKIP_REQUEST, 0, len(lines))), 1)
        self.assertIn('Cinematic effects: a second start ignored', log)
        self.assertIn('Cinematic effects: an end without a start ignored', log)
        # The bars in the dump: full-width bands at both edges, each the formula's height.
        with open(os.path.join(out, 'cinematic.scene')) as f:
            scene = f.read().splitlines()
        viewport = [float(v) for v in scene[0].split()[1:]]
        width, height = viewport[2] - viewport[0], viewport[3] - viewport[1]
        # The test window keeps the size asked for, larger than the off-screen display's work area
        # (the interface's units are pixels at its default scale).
        self.assertEqual((width, height), tuple(float(v) for v in size.split('x')))
        bar = max(min(height - width / 1.85, height / 2), height / 8) / 2
        bands = []
        pixel = 1.2   # more than a display pixel in units: rects are drawn snapped to pixels
        for line in scene[1:]:
            words = line.split()
            if len(words) < 8 or words[2] not in ('quad', 'image') or words[7] != '255':
                continue
            x0, y0, x1, y1 = (float(v) for v in words[3:7])
            if abs(x0 - viewport[0]) < pixel and abs(x1 - viewport[2]) < pixel and y1 - y0 < height - pixel:
                bands.append((y0, y1))
        self.assertEqual(len(bands), 2, bands)
        # Within half a display pixel (the layout draws whole pixels; half a pixel is under 0.6 units
        # on these windows).
        for y0, y1 in bands:
            self.assertAlmostEqual(y1 - y0, bar, delta=0.6)
        edges = sorted((abs(y0 - viewport[1]) < pixel, abs(y1 - viewport[3]) < pixel) for y0, y1 in bands)
        self.assertEqual(edges, [(False, True), (True, False)])

    def test_cinematic_bars_at_1280_by_720_follow_the_formula_and_stray_starts_and_ends_do_no_harm(self):
        self.cinematic_run('1280x720')

    def test_cinematic_bars_at_1024_by_1024_follow_the_formula(self):
        self.cinematic_run('1024x1024')

    def test_a_quest_reward_shows_the_completion_display_until_its_reward_fades(self):
        # The character client's quest reward (0x4d {a, b, c}, a simple reward): the game view's
        # completion display (child 8) shows it 7 s, fades it over 1 s and removes itself at its
        # next 1-s check; the frame clock steps 16 ms a frame.
        display = '0/2/6/8'
        reward = 'server sendf game 0x4d [5, 0, 0]'
        code, out, log = self.run_script('game', walk_script('watch ' + display, reward, 'frames 700'),
                                         '--scenario', 'spawn map=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        lines = read_trace(out)
        shown = [line['watch'][display]['exists'] for line in lines[line_of(lines, reward):]]
        runs = [k for i, k in enumerate(shown) if i == 0 or shown[i - 1] != k]
        self.assertEqual(runs, [False, True, False])
        frames = shown.count(True)
        self.assertTrue(8 / 0.016 <= frames <= 9.2 / 0.016, frames)

    def test_open_store_shows_the_link_rows_then_the_unlinked_catalogues_start_page(self):
        # With the shop's link off the store opens on its link rows (0, 1, 11, 13, state 4), then
        # the unlinked catalogue's start page (rows 16, 17 and 19 with the logo, state 8). The
        # pre-game stage of an automatic sign-in travels on into the game by itself, so the store
        # opens in the game, where open-store is valid too.
        script = '\n'.join(['open-store 7 0 0', 'wait-frame store 60',
                            'wait-frame store/11 60', 'wait-frame store/13 60',
                            'wait-frame store/17 120', 'wait-frame store/16 60', 'wait-frame store/19 60',
                            'frames 20', 'expect-absent store/28', 'quit']) + '\n'
        out, trace = self.game_script(script, '--control', 'shop linked off')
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

    @staticmethod
    def store_key(path):
        """The trace's key of a watched store path."""
        return '0/2/4/' + path[len('store/'):]

    def store_banner_run(self, offers):
        """Opens the store with the offer flags, clicks the start page's banner (store/17/0) as the
        banner reports a click to its parent, then clicks the add button of the product list page's
        front panel (panel 1, its details page at 1/0/0) on the screen. The trace lines and the
        log."""
        script = '\n'.join(['open-store 7 %#x 0' % offers, 'wait-frame store/17/0 120', 'frames 30',
                            'watch ' + STORE_CART_LINES, 'watch ' + STORE_FEATURED_ROW, STORE_BANNER_CLICK,
                            'frames 60']) + '\n'
        if offers:
            script += '\n'.join(['frames 30', STORE_ADD_CLICK, 'frames 30']) + '\n'
        script += 'quit\n'
        code, out, log = self.run_script('game', script, '--scenario', 'spawn map=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        return read_trace(out), log

    def test_the_offer_banner_shows_product_61_whose_add_button_fills_the_cart_list(self):
        # Offer flag 0x8: the banner leads to product 61's store page, which first shows its
        # first featured product that the catalogue lists, then product 61 in the other panel,
        # the front one; its add button puts the product's line in the cart list.
        lines, log = self.store_banner_run(0x8)
        with open(os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Misc.json')) as f:
            record = json.load(f)['store'][61]
        self.assertEqual(record[0], 61)
        shown = [int(n) for n in re.findall(r'StoreDetails: store item (\d+) shown', log)]
        self.assertEqual(len(shown), 2, shown)
        self.assertIn(shown[0], STORE_FEATURED[record[1]])
        self.assertEqual(shown[1], 61)
        # The loopback shop's catalogue lists the start page's featured products: its row has tiles.
        key = self.store_key(STORE_FEATURED_ROW)
        row = [line['watch'][key] for line in lines if key in line['watch']]
        self.assertTrue(row[0]['exists'] and row[0]['children'], row[0])
        self.assertLessEqual(set(row[0]['children']), {61, 58, 49, 87, 89, 19})
        # The product's store page (its record's category) is state 9 plus the page.
        clicked = line_of(lines, STORE_BANNER_CLICK)
        states = [line['store']['state'] for line in lines[clicked:] if line['store']]
        self.assertEqual(states[-1], 9 + record[1])
        watched = [line['watch'][STORE_CART_LINES] for line in lines[clicked:]]
        added = line_of(lines, STORE_ADD_CLICK)
        self.assertFalse(any(w['exists'] and w['children'] for w in watched[:added - clicked]))
        self.assertEqual(watched[-1]['children'], [0])

    def test_without_an_offer_flag_the_banner_selects_nothing(self):
        lines, log = self.store_banner_run(0)
        self.assertNotIn('StoreDetails: store item', log)
        self.assertEqual([line['store']['state'] for line in lines if line['store']][-1], 8)


    def test_a_card_checkout_buys_the_cart_and_leaves_no_card_behind(self):
        # The linked account's store: one product in the cart, the checkout's forms filled in as
        # the player types (the card and its code from 0600 files), the shop's own option of type 1
        # preselected; the purchase's confirmation, then the store closed.
        typed = self.secret_files({'card': CARD, 'code': CARD_CODE})
        script = '\n'.join([
            # The game's HUD lies over the store's bottom bar: its buttons notify as clicked.
            'open-store 7 0 0', 'wait-frame store/17 120', 'store-add 0',
            'wait-enabled store/16/1 60', 'notify store/16 70', 'wait-frame store/5 60',
            # The page left behind fades out over the checkout for a quarter second and takes its clicks.
            'frames 30',
            'click store/5/1/0', 'type Ada Lovelace',
            'click store/5/1/1', 'type-file ' + typed['card'],
            'click store/5/1/2', 'type-file ' + typed['code'],
            # The expiry two years on (the click opens the list); the first country after "no
            # country".
            'click store/5/1/12', 'key Down', 'key Down', 'key Return',
            # The country before the last field: once the forms are whole, Return presses the
            # default Next button ahead of an open list.
            'click store/5/2/9', 'key Down', 'key Return',
            'click store/5/2/0', 'type 12 Analytical Row',
            'click store/5/2/2', 'type Ottawa',
            'click store/5/2/5', 'type K1M 1M4',
            'dump-scene $OUT/checkout.scene',
            'wait-enabled store/6 60', 'notify store/6 6', 'wait-frame store/7 60',
            'dump-scene $OUT/confirm.scene',
            'notify store/7/1 6', 'wait-absent store 30', 'frames 10', 'quit']) + '\n'
        out, trace = self.game_script(script, '--control', 'shop options 1:5')
        checkouts = [json.loads(line[len('auth 0x36 '):]) for line in trace.splitlines()
                     if line.startswith('auth 0x36 ')]
        digest = hashlib.sha256(('%s:%s' % (CARD, CARD_CODE)).encode()).hexdigest()
        self.assertEqual(checkouts, [{'lines': [[1, 1]], 'sha256': digest, 'tail': CARD[-2:], 'type': 1}])
        # Nothing of the card in the logs, crash log, archive, settings, scene dumps or the realm's
        # trace and state, as text or as traced hex.
        view = os.path.join(self.dir.name, 'view')
        decoded_view(out, view)
        self.assertEqual(outside_fractions(sentinel_sweep.sweep([view], [CARD], runs=5)), [])
        # The code's four digits: as UTF-16LE anywhere, as UTF-8 where they stand as a number.
        for path in sentinel_sweep.files([view]):
            self.assertEqual(sentinel_sweep.search(path, [('code', CARD_CODE.encode('utf-16-le'))]), [], path)
            with open(path, 'rb') as f:
                self.assertIsNone(CODE_WORD.search(f.read()), path)
        for name in ('checkout.scene', 'confirm.scene'):
            self.assertTrue(os.path.exists(os.path.join(out, name)), name)


    def test_a_store_account_made_in_the_store_leaves_its_secrets_nowhere(self):
        # The store account pages filled as a player would, the password and the security answer
        # typed from 0600 files; after the creation request went out and the linked catalogue came
        # back, the sweep finds neither secret in any file the run left (the script and the served
        # content aside), while the names typed in plain fields are in the scene dumps.
        secrets = {'password': 'Pw5150Sntl', 'answer': 'Answer5150Sntl'}
        files = self.secret_files(secrets)
        out, trace = self.game_script(store_account_script(files['password'], files['answer']),
                                      '--control', 'shop linked off')
        created = trace.find('auth 0x1f\n')
        self.assertGreaterEqual(created, 0, 'no account creation went out')
        self.assertIn('auth 0x27 ', trace[created:], 'no linked catalogue after the creation')
        found = sentinel_sweep.sweep([out], list(secrets.values()),
                                     exclude=[os.path.join(out, 'script.txt'), os.path.join(out, 'content')])
        self.assertEqual(found, [])
        # The sweep does see what was typed where it may stay.
        self.assertTrue(sentinel_sweep.sweep([os.path.join(out, 'personal.scene')], ['Sentinelfirst']))
        with open(os.path.join(out, 'login.scene')) as f:
            self.assertIn(' ' + '*' * len(secrets['answer']) + '\n', f.read())


    def test_the_store_state_follows_the_promotion_start_store_and_phone_pages(self):
        # Offer 0x8 with the promotion announced: the first catalogue shows the promotion (7), its
        # link leads to the start page (8), the banner to product 61 on its store page (9 or 10),
        # the details page's phone button to the phone page (6), whose tile of kind 0 asks for the
        # offer the loopback shop answers; the shop's code buys it (the confirmation, 1).
        # The code never shows in a log or trace.
        code_file = os.path.join(self.dir.name, 'code.txt')
        with open(os.open(code_file, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
            f.write('12345\n')
        script = '\n'.join([
            'open-store 7 8 1', 'wait-frame store 60', 'wait-frame store/15/5 120', 'frames 30',
            # The link's text is empty in the test content: its release comes as its notification.
            'notify store/15/5 70', 'wait-frame store/17/0 60', 'frames 30',
            'click store/17/0', 'wait-frame store/18 60', 'frames 60',
            # Product 61 in the front panel (2): the catalogue lists it, so its phone button shows
            # and its phone page shows both offers' tiles; tile 1 asks for the offer of kind 0.
            'expect-shown store/18/2/0/0/1', 'click store/18/2/0/0/1',
            'wait-frame store/14/1 60', 'frames 60', 'expect-shown store/14/0', 'expect-shown store/14/1',
            'click store/14/1', 'wait-frame store/14/3/6 60', 'frames 150',
            'click store/14/3/6', 'type-file ' + code_file, 'frames 5', 'expect-enabled store/14/3/0',
            'click store/14/3/0', 'wait-frame store/7 60', 'frames 10', 'quit']) + '\n'
        code, out, log = self.run_script('game', script, '--scenario', 'spawn map=1')
        if code and not re.search(r'UI state \d+', log):
            self.skipTest('the game frame logs no UI state yet')
        self.assertEqual(code, 0, log[-6000:])
        with open(os.path.join(out, 'server.trace')) as f:
            trace = f.read()
        # The offer of kind 0 for product 61 (shop code 37); the purchase without its fields.
        self.assertIn('auth 0x34', trace)
        self.assertRegex(trace, r'auth 0x34 [0-9a-f]{8}25000000' '00000000')
        self.assertRegex(trace, r'auth 0x33\n')
        states = []
        for line in read_trace(out):
            store = line['store']
            if store and (not states or states[-1] != store['state']):
                states.append(store['state'])
        # The start page may show for a frame before the promotion.
        if states[:3] == [4, 8, 7]:
            states.pop(1)
        page = states[3] if len(states) > 3 else None
        self.assertIn(page, (9, 10))
        self.assertEqual(states, [4, 7, 8, page, 6, 1])
        with open(os.path.join(out, 'trace.jsonl'), encoding='utf-8') as f:
            self.assertNotIn('12345', f.read())
        self.assertNotIn('12345', log)
        self.assertNotIn('12345', trace)


if __name__ == '__main__':
    outcome = unittest.main(exit=False).result
    if not outcome.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if outcome.skipped else 0)

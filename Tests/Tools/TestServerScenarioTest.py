#!/usr/bin/python3
"""The test server's named scenarios: parsing, what charcreate sends on connect and in answer to
the profession and create messages, and what spawn sends on the client's system report, encoded
from the protocol document's rows."""
import struct
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'TestServer'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))

from vytestsrv import manifest, scenarios, wire  # noqa: E402
import monsters  # noqa: E402
import scene  # noqa: E402


class Scenarios(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        messages = wire.load_messages(os.path.join(ROOT, 'docs', 'PROTOCOL.md'))
        cls.s2c, cls.c2s = messages[('game', 's2c')], messages[('game', 'c2s')]

    def make(self, spec):
        return scenarios.make(spec, self.s2c, self.c2s)

    def test_parsing(self):
        self.assertEqual(scenarios.parse('charcreate summary=64 taken=Bob'),
                         ('charcreate', {'summary': '64', 'taken': 'Bob'}))
        for bad in ('', 'nosuch', 'charcreate summary', 'charcreate colour=2', 'charcreate summary=1025',
                    'charcreate summary=x', 'charcreate player=0', 'charcreate player=x'):
            with self.assertRaises(scenarios.ScenarioError, msg=bad):
                self.make(bad)

    def test_connect_starts_creation_with_the_starting_items(self):
        bind, *sends = self.make('charcreate player=3').on_connect()
        self.assertEqual(bind[0], 0x58)
        self.assertEqual((bind[1][0:4], bind[1][4:8]), ((3).to_bytes(4, 'little'), (1).to_bytes(4, 'little')),
                         'player 3 controls the agent the profession answers name')
        self.assertEqual(wire.message_length(self.s2c[0x58], bind[1], 0), len(bind[1]))
        self.assertEqual(sends[0], (0x189, b''))
        self.assertEqual([i for i, _ in sends[1:3]], [0x143, 0x13e])
        self.assertEqual([i for i, _ in sends[3:]], [0x15d, 0x13d] * len(scenarios.STARTING_ITEMS))
        for ident, data in sends:
            self.assertEqual(wire.message_length(self.s2c[ident], data, 0), len(data), hex(ident))
        # Each item is of the type worn in the slot it is placed in (the item types' table).
        worn_in = {7: 2, 19: 3, 16: 4, 4: 5, 13: 6}
        for create, place in zip(sends[3::2], sends[4::2]):
            item, kind = int.from_bytes(create[1][0:4], 'little'), create[1][8]
            self.assertEqual(int.from_bytes(place[1][2:6], 'little'), item)
            self.assertEqual(worn_in.get(kind), place[1][8], 'item %d of type %d' % (item, kind))
        self.assertEqual(sorted(p[1][8] for p in sends[4::2]), [2, 3, 4, 5, 6])

    def test_create_replies(self):
        name = (3).to_bytes(2, 'little') + 'Bob'.encode('utf-16-le')
        request = name + bytes(8)
        self.assertEqual(wire.message_length(self.c2s[0x8a], request, 0), len(request))
        for summary in (0, 64, 65, 1024):
            [(ident, data)] = self.make('charcreate summary=%d' % summary).on_message(0x8a, request)
            self.assertEqual(ident, 0x187)
            self.assertEqual(data[16:24], name)
            self.assertEqual(wire.message_length(self.s2c[0x187], data, 0), len(data))
            self.assertTrue(data.endswith(bytes(n & 0xFF for n in range(1, summary + 1))))
            self.assertEqual(len(data) - summary, 28)  # key 16, name 2 + 6, value 2, count 2
        self.assertEqual(self.make('charcreate taken=Bob').on_message(0x8a, request),
                         [(0x18a, (29).to_bytes(4, 'little'))])
        self.assertEqual(self.make('charcreate taken=Al').on_message(0x8a, request)[0][0], 0x187)

    def test_dye_answers(self):
        u32 = lambda *words: b''.join(w.to_bytes(4, 'little') for w in words)
        inplace = self.make('charcreate')
        self.assertEqual(inplace.on_message(0x83, bytes([2, 5])), [(0x15c, u32(101, 101))])
        self.assertEqual(inplace.on_message(0x83, bytes([0, 5])), [], 'no item in that slot')
        replace = self.make('charcreate dye=replace')
        sends = replace.on_message(0x83, bytes([2, 5]))
        self.assertEqual([i for i, _ in sends], [0x15d, 0x13d, 0x15c])
        self.assertEqual((sends[0][1][8], sends[0][1][10]), (7, 5), 'the torso type, dyed')
        self.assertEqual(sends[2][1], u32(1000, 101))
        self.assertEqual(replace.on_message(0x83, bytes([2, 6]))[2][1], u32(1001, 1000))
        with self.assertRaises(scenarios.ScenarioError):
            self.make('charcreate dye=other')

    def test_profession_answer(self):
        [(ident, data)] = self.make('charcreate').on_message(0x5f, bytes([2, 7]))
        self.assertEqual(ident, 0xb6)
        self.assertEqual(data[0:4], (scenarios.PLAYER_AGENT).to_bytes(4, 'little'))
        self.assertEqual(data[4], 7)

    def test_spawn(self):
        for bad in ('spawn map=2', 'spawn observer=yes', 'spawn terrain=cliff', 'spawn speed=3'):
            with self.assertRaises(scenarios.ScenarioError, msg=bad):
                self.make(bad)
        u32 = lambda data, at: int.from_bytes(data[at:at + 4], 'little')  # noqa: E731
        for spec, kind, observing, map_file in (('spawn', 0, 0, 0x20030), ('spawn map=1 terrain=hills4', 1, 0, 0x20031),
                                                ('spawn observer=1', 0, 1, 0x20030)):
            spawn = self.make(spec)
            self.assertEqual(spawn.on_connect(), [])
            self.assertEqual(spawn.on_message(0x09, b''), [], 'only the system report spawns')
            # The game, then the map's manifest on the client's request, then the map and the agent
            # once its files are in.
            sends = spawn.on_message(0x0a, b'')
            self.assertEqual([i for i, _ in sends], [0x198, 0xf1, 0x58, 0xae])
            self.assertEqual(spawn.periodic(), [], 'no clock before the agent')
            files = spawn.on_message(0x90, b'\0\0')
            self.assertEqual([i for i, _ in files[:4]] + [i for i, _ in files[-1:]], [0x197, 0x195, 0x197, 0x195, 0x196])
            # The file phase's pieces (each a u16 length and its bytes): the map and its textures.
            pieces = b''.join(data[2:2 + struct.unpack_from('<H', data)[0]] for _, data in files[3:-1])
            self.assertEqual(pieces, manifest.encode([map_file, *scenarios.SPAWN_TEXTURES]))
            self.assertEqual(files[-1][1], struct.pack('<BHI', 0, 4, 7), 'kind, mission, version')
            sends += files + spawn.on_message(0x87, b'')
            self.assertEqual([i for i, _ in sends[4 + len(files):]], [0x194, 0x1f, 0x20, 0x22])
            for ident, data in sends:
                self.assertEqual(wire.message_length(self.s2c[ident], data, 0), len(data), hex(ident))
            fields = dict(sends)
            info = fields[0x198]
            self.assertEqual((u32(info, 0), info[4], info[6], info[12]), (3, 4, kind, observing), spec)
            self.assertEqual((u32(fields[0x58], 0), u32(fields[0x58], 4)), (3, scenarios.SPAWN_AGENT))
            self.assertEqual(u32(fields[0x194], 0), map_file)
            create = fields[0x20]
            self.assertEqual(u32(create, 0), scenarios.SPAWN_AGENT)
            self.assertEqual(struct.unpack_from('<2f', create, 10), scenarios.SPAWN_POINT)
            # agent, class, definition, flags, position, plane, direction, facing mode: the max speed.
            self.assertEqual(struct.unpack_from('<f', create, 4 + 4 + 1 + 1 + 8 + 2 + 8 + 1)[0], 288.0)
            self.assertEqual(fields[0x22], struct.pack('<II', scenarios.SPAWN_AGENT, 3))
            self.assertEqual(spawn.periodic(), [(100, 0x1e, struct.pack('<I', 100))])
            self.assertEqual(spawn.periodic(), [], 'handed over once')
            for ident in (0x0a, 0x90, 0x87):
                self.assertEqual(spawn.on_message(ident, b''), [], 'once a connection')

    def spawned(self, spec):
        spawn = self.make(spec)
        for ident in (0x0a, 0x90, 0x87):
            spawn.on_message(ident, b'')
        return spawn

    def test_movement_answers(self):
        agent = scenarios.SPAWN_AGENT
        self.assertEqual(self.make('spawn').on_message(0x3c, struct.pack('<2fI2fI', 1, 2, 0, 3, 4, 1)), [],
                         'no agent to move before the spawn')
        spawn = self.spawned('spawn map=1')
        move = struct.pack('<2fI2fI', 100.0, -200.0, 0, 768.0, 0.0, 1)
        self.assertEqual(wire.message_length(self.c2s[0x3c], move, 0), len(move))
        stop = struct.pack('<2fI', 150.0, -200.0, 0)
        rotate = struct.pack('<ff', 1.5, -0.5)
        cases = ((0x3c, move, 0x29, struct.pack('<I2fHH', agent, 868.0, -200.0, 0, 0)),
                 (0x46, stop, 0x28, struct.pack('<I', agent)),
                 (0x3f, rotate, 0x2e, struct.pack('<I', agent) + rotate))
        for ident, request, answer, data in cases:
            self.assertEqual(spawn.on_message(ident, request), [(answer, data)], hex(ident))
            self.assertEqual(wire.message_length(self.s2c[answer], data, 0), len(data), hex(answer))
            self.assertEqual(spawn.on_message(ident, request[:-1]), [], 'a short request')
        # Every request is answered, not once a connection.
        self.assertEqual(len(spawn.on_message(0x3c, move)), 1)
        huge = struct.pack('<2fI2fI', 3e38, 0, 0, 3e38, 0, 1)
        self.assertEqual(spawn.on_message(0x3c, huge), [], 'a target beyond the floats')

    def test_spawn_npcs(self):
        with self.assertRaises(scenarios.ScenarioError):
            self.make('spawn npc=2')
        spawn = self.make('spawn map=1 npc=1')
        spawn.on_message(0x0a, b'')
        spawn.on_message(0x90, b'')
        sends = spawn.on_message(0x87, b'')
        for ident, data in sends:
            self.assertEqual(wire.message_length(self.s2c[ident], data, 0), len(data), hex(ident))
        creates = [data for ident, data in sends if ident == 0x20]
        u32 = lambda data, at: int.from_bytes(data[at:at + 4], 'little')  # noqa: E731
        # agent, class, definition, flags, position, plane, direction, facing, max and move speed,
        # radius, then the team token.
        token_at = 4 + 4 + 1 + 1 + 8 + 2 + 8 + 1 + 4 + 4 + 4
        agents = {u32(c, 0): (u32(c, 4), c[8], u32(c, token_at), struct.unpack_from('<2f', c, 10)) for c in creates}
        self.assertEqual(sorted(agents), [scenarios.SPAWN_AGENT, 21, 22, 23, 24, 25, 26])
        tokens = {agents[a][2] for a in (21, 22, 23, 24)}
        self.assertEqual(tokens, {scenarios.SPAWN_TEAM, 0x616E696D, 2, 0x6E6F6E63})
        self.assertEqual(agents[21][0] >> 28, 3, 'the ally is a player')
        self.assertEqual((agents[25][1], agents[26][1]), (4, 2), 'an item and a gadget')
        self.assertIn(0x15d, [i for i, _ in sends])
        sx, sy = scenarios.SPAWN_POINT
        for agent, (_, _, _, (x, y)) in agents.items():
            self.assertLessEqual(abs(x - sx) + abs(y - sy), 400.0, 'agent %d near the player' % agent)
        # Each monster's class record comes before its agent: {class, words 0-4, word 5, level, the
        # name as a unit count and its units}, as the realm's content gives it, naming a model the
        # content serves.
        order = [(ident, u32(data, 0)) for ident, data in sends if ident in (0x55, 0x20)]
        classes = {}
        for ident, data in sends:
            if ident == 0x55:
                words = struct.unpack_from('<6I2B', data)
                units = struct.unpack_from('<H', data, 26)[0]
                classes[words[0]] = list(words) + [data[28:28 + 2 * units].decode('utf-16-le')]
        self.assertEqual(classes, monsters.CLASSES)
        models = monsters.model_files()
        for agent in (22, 23, 24):
            index = agents[agent][0] - 0x20000000
            self.assertLess(order.index((0x55, index)), order.index((0x20, agent)), 'class %d first' % index)
            self.assertIn(classes[index][1], models)
        self.assertEqual(agents[21][0] >> 28, 3, 'the ally, a player, has no class record')
        self.assertEqual(len(classes), 3)
        # The gadget's definition 0 comes before its agent and names a model the content serves.
        defs = [(at, data) for at, (ident, data) in enumerate(sends) if ident == 0x106]
        self.assertEqual(len(defs), 1)
        self.assertEqual(struct.unpack_from('<3I', defs[0][1]), (0, scene.GADGET_MODEL, 4))
        self.assertIn(scene.GADGET_MODEL, scene.files())
        self.assertLess(defs[0][0], [u32(data, 0) if ident == 0x20 else 0 for ident, data in sends].index(26))

    def test_spawn_mission_and_weapon(self):
        for bad in ('spawn mission=877', 'spawn mission=-1', 'spawn mission=x', 'spawn weapon=2'):
            with self.assertRaises(scenarios.ScenarioError, msg=bad):
                self.make(bad)
        spawn = self.make('spawn map=1 mission=11 weapon=1')
        info = dict(spawn.on_message(0x0a, b''))[0x198]
        self.assertEqual(struct.unpack_from('<H', info, 4)[0], 11)
        spawn.on_message(0x90, b'')
        sends = spawn.on_message(0x87, b'')
        for ident, data in sends:
            self.assertEqual(wire.message_length(self.s2c[ident], data, 0), len(data), hex(ident))
        item = dict(sends)[0x15d]
        # item, file, type, material, dye, formula, formula byte, then the flags
        self.assertEqual(struct.unpack_from('<I', item, 4 + 4 + 1 + 1 + 2 + 2 + 1)[0], 0x2000000)
        self.assertEqual(dict(sends)[0x13d][-1], scenarios.WEAPON_SLOT)

    def test_spawn_skills(self):
        with self.assertRaises(scenarios.ScenarioError):
            self.make('spawn skills=2')
        spawn = self.make('spawn map=1 skills=1')
        for ident in (0x0a, 0x90):
            spawn.on_message(ident, b'')
        # No use is answered before the player is in.
        use = struct.pack('<IIIB', scenarios.BAR_SKILLS[2], 0, 0, 0)
        self.assertEqual(wire.message_length(self.c2s[0x45], use, 0), len(use))
        self.assertEqual(spawn.on_message(0x45, use), [])
        sends = dict(spawn.on_message(0x87, b''))
        bar = sends[0xd9]
        self.assertEqual(wire.message_length(self.s2c[0xd9], bar, 0), len(bar))
        # agent, the skills' count and body, the copies' count and body, replace
        self.assertEqual(struct.unpack_from('<IH8I', bar, 0)[2:], scenarios.BAR_SKILLS)
        answers = spawn.on_message(0x45, use)
        self.assertEqual([i for i, _ in answers], [0xe1, 0xe4])
        for ident, data in answers:
            self.assertEqual(wire.message_length(self.s2c[ident], data, 0), len(data), hex(ident))
        recharge = answers[1][1]
        self.assertEqual(struct.unpack_from('<I', recharge, len(recharge) - 4)[0], scenarios.SKILL_RECHARGE_SECONDS)
        # A skill not on the bar, another copy or a short message: no answer.
        for fields in (struct.pack('<IIIB', 1, 0, 0, 0), struct.pack('<IIIB', scenarios.BAR_SKILLS[0], 1, 0, 0), b'\x02'):
            self.assertEqual(spawn.on_message(0x45, fields), [])

    def test_spawn_clock(self):
        # The clock steps run on the wall clock unless the script sends them itself.
        with self.assertRaises(scenarios.ScenarioError):
            self.make('spawn clock=frames')
        for spec, ticks in (('spawn map=1', 1), ('spawn map=1 clock=wall', 1), ('spawn map=1 clock=script', 0)):
            spawn = self.make(spec)
            for ident in (0x0a, 0x90, 0x87):
                spawn.on_message(ident, b'')
            self.assertEqual(len(spawn.periodic()), ticks, spec)


if __name__ == '__main__':
    unittest.main()

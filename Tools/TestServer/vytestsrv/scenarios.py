"""Named scenarios of the game listener: `serve --scenario "NAME KEY=VALUE..."` runs one on each
game connection once it is ready. A scenario answers client messages by their fields, which a
script of fixed lines cannot; its messages are encoded from the protocol document's rows.

charcreate: character creation on a preview character.
  On connect: the player (`player`, default 1, the id the game information gives) bound to its
  preview agent (0x58), the creation start (0x189), then the player's inventory, its equipment
  bag and the starting items placed in it (0x143, 0x13e, 0x15d, 0x13d). An item's model is the
  file of base id 0x1000 + item; a file listener serving them can keep them back with its `hold`
  knob until the test releases them.
  0x5f (profession change {chapter, profession}): the player's professions (0xb6).
  0x83 (dye {equipment slot, colour}): 0x15c for the item in that slot, re-created in place
  {item, item}; with `dye=replace` a new item takes the slot first (0x15d, 0x13d), then
  0x15c {new item, old item}. A slot without an item gets no answer.
  0x8a (create {name, appearance}): the created character (0x187) with `summary` bytes
  (default 16, up to 1024), or error 0x18a {29} when the name is the one `taken` gives.

spawn: the player put into a map, as a game server does. Keys: `map=0|1` (the map kind of 0x198:
  0 an outpost, 1 an explorable mission), `observer=0|1` (0x198's observing flag),
  `terrain=flat2|hills4` (which of the world catalogue's spawn maps 0x194 loads), `clock=wall|script`
  (wall, the default: the clock steps below; script: none, the script sends them with `sendf game
  0x1e [ms]`, so the agents run on its frames alone). On the client's
  system report (0x0a): the game information 0x198 {player 3, mission 4}, the team token 0xf1,
  the player's agent bind 0x58 and own name 0xae. On its manifest request (0x90): the map's
  manifest, the spawn map and its tile textures (0x197, 0x195, 0x196). Once it has the files (0x87): the map load
  0x194 at the spawn point, the agent clock 0x1f, the player's agent 0x20 (agent 11, max speed
  288) on a walkable point of the map, its bind as the controlled character 0x22 {agent, 3},
  then the clock step 0x1e {100} every 100 ms for as long as the connection lasts. Each step
  once a connection. With `npc=1` the spawn also places, around the player, characters of
  allegiance 1 (a second player of the player's team), 2 (the "anim" team), 3 (a foe's team) and
  6 (the non-combatants' team), the last three monsters whose classes' records (0x55, models of
  the realm's content) come first, an item (0x15d, then its agent) and a gadget (its definition
  0x106, then its agent). With `weapon=1` the player's inventory, its equipment bag and a weapon
  that attacks in slot 0 (0x143, 0x13e, 0x15d, 0x13d). With `skills=1` the player's skill bar of eight skills that need no target (0xd9), and a
  skill use (0x45 {skill, copy, target, flag}) of a skill on the bar is answered with the end of
  its pending use 0xe1 {agent, skill, copy} and its recharge 0xe4 {agent, skill, copy, 10 s}.
  With `heroes=N` (0..8) N own heroes 1..N in the player's party: each hero's record (0x72) and
  activation on its agent 31.. (0x71), the agents beside the player (0x20), then the own party
  built with the player and the heroes (0x1d1, 0x1ca, 0x1c1 each, 0x1d2) and named own (0x1b1).
  With `buff=SKILL:SECONDS` a timed buff of that skill (0x41 {agent, skill, key 0, buff, seconds})
  on the player 1 s after the spawn, removed (0x43 {agent, buff}) 2 s after it ends. With
  `morale=V` the player's morale 0x9b {agent, V} 1 s after the spawn and back to 100 a second later.
  `mission=N` (default 4) is the mission 0x198 and the manifest name.
  Once the player's agent is in, the movement requests are answered as a game server does:
  0x3c (move {position, plane, step, kind}) with 0x29 {agent, position + step, plane, plane},
  0x46 (stop at {position, plane}) with 0x28 {agent}, 0x3f (rotate {angle, rate}) with 0x2e
  {agent, angle, rate}.
"""
import math
import struct

from vytestsrv import agents, manifest

PLAYER_AGENT = 1
INVENTORY = 1
EQUIP_BAG = 1
BAG_TYPE_EQUIP = 2
EQUIP_SLOTS = 9
# The starting items: (item id, equipment slot, item type), one per equipment slot the dye page
# shows, each of the armour type that is worn in that slot.
STARTING_ITEMS = ((101, 2, 7), (102, 3, 19), (103, 4, 16), (104, 5, 4), (105, 6, 13))
ERROR_NAME_TAKEN = 29
SUMMARY_MAX = 1024


class ScenarioError(Exception):
    pass


def parse(spec):
    """(name, {key: value}) of a scenario argument."""
    words = spec.split()
    if not words:
        raise ScenarioError('a scenario needs a name')
    params = {}
    for word in words[1:]:
        key, sep, value = word.partition('=')
        if not sep or not key:
            raise ScenarioError('%r: KEY=VALUE' % word)
        params[key] = value
    if words[0] not in SCENARIOS:
        raise ScenarioError('no scenario named %r' % words[0])
    return words[0], params


class CharCreate:
    """Sends through send(ident, field bytes); formats are the s2c rows."""

    def __init__(self, params, s2c, c2s):
        unknown = sorted(set(params) - {'summary', 'taken', 'dye', 'player'})
        if unknown:
            raise ScenarioError('charcreate: no parameter %s' % unknown[0])
        try:
            self.summary = int(params.get('summary', '16'))
        except ValueError:
            raise ScenarioError('charcreate: summary is a byte count')
        if not 0 <= self.summary <= SUMMARY_MAX:
            raise ScenarioError('charcreate: summary of 0 to %d bytes' % SUMMARY_MAX)
        try:
            self.player = int(params.get('player', '1'))
        except ValueError:
            raise ScenarioError('charcreate: player is a number')
        if not 0 < self.player < 0x10000000:
            raise ScenarioError('charcreate: player of 1 to 0x0fffffff')
        self.taken = params.get('taken')
        self.replace = params.get('dye', 'inplace') == 'replace'
        if params.get('dye', 'inplace') not in ('inplace', 'replace'):
            raise ScenarioError('charcreate: dye=inplace or dye=replace')
        self.slots = {slot: item for item, slot, _ in STARTING_ITEMS}
        self.types = {slot: kind for _, slot, kind in STARTING_ITEMS}
        self.next_item = 1000
        self.s2c, self.c2s = s2c, c2s

    def encode(self, ident, values):
        return ident, agents.encode(self.s2c[ident], values)

    def on_connect(self):
        # The player's preview character is its controlled agent: the profession answers name it.
        out = [self.encode(0x58, [self.player, PLAYER_AGENT, 0, 0, 0, 0, '']),
               self.encode(0x189, []),
               self.encode(0x143, [INVENTORY, 0]),
               self.encode(0x13e, [INVENTORY, BAG_TYPE_EQUIP, 0, EQUIP_BAG, EQUIP_SLOTS, 0])]
        for item, slot, kind in STARTING_ITEMS:
            out.append(self.encode(0x15d, [item, 0x1000 + item, kind, 0, 0, 0, 0, 0, 0]))
            out.append(self.encode(0x13d, [INVENTORY, item, EQUIP_BAG, slot]))
        return out

    def on_message(self, ident, fields):
        if ident == 0x5f and len(fields) >= 2:
            return [self.encode(0xb6, [PLAYER_AGENT, fields[1], 0, 0])]
        if ident == 0x83 and len(fields) >= 2:
            old = self.slots.get(fields[0])
            if old is None:
                return []
            if not self.replace:
                return [self.encode(0x15c, [old, old])]
            new, self.next_item = self.next_item, self.next_item + 1
            self.slots[fields[0]] = new
            return [self.encode(0x15d, [new, 0x1000 + new, self.types[fields[0]], 0, fields[1], 0, 0, 0, 0]),
                    self.encode(0x13d, [INVENTORY, new, EQUIP_BAG, fields[0]]),
                    self.encode(0x15c, [new, old])]
        if ident == 0x8a and len(fields) >= 2:
            # A string travels as its unit count, then the units.
            units = int.from_bytes(fields[0:2], 'little')
            name = fields[2:2 + 2 * units].decode('utf-16-le', 'replace')
            if self.taken is not None and name == self.taken:
                return [self.encode(0x18a, [ERROR_NAME_TAKEN])]
            data = [n & 0xFF for n in range(1, self.summary + 1)]
            return [self.encode(0x187, ['00' * 16, name, 0, data])]
        return []


# The spawn: player, mission, agent and where it stands (the spawn maps' path covers the square
# of +-2000 around the origin on both terrains).
SPAWN_PLAYER, SPAWN_MISSION, SPAWN_AGENT = 3, 4, 11
SPAWN_POINT = (100.0, -200.0)
SPAWN_MAX_SPEED = 288.0
SPAWN_TICK_MS = 100
SPAWN_NAME = 'Spawn Walker'
# The world catalogue's spawn maps by terrain: their base ids (Tools/content/content.py's
# WORLD_SPAWN_MAPS, which a test keeps equal).
SPAWN_MAPS = {'flat2': 0x20030, 'hills4': 0x20031}
# Their tile textures (Tools/content/content.py's spawn_map_textures), in the map's manifest too.
SPAWN_TEXTURES = (0x1234, 0x1235, 0x1236)
SYSTEM_REPORT = 0x0a
MANIFEST_REQUEST, FILES_READY = 0x90, 0x87
MANIFEST_KIND, MANIFEST_VERSION = 0, 7
SPAWN_TEAM = 1
INF = 0x7f800000
MOVE, ROTATE, STOP = 0x3c, 0x3f, 0x46
# The npc=1 agents: (agent, class, allegiance's team token, offset from the spawn point). The
# client tells allegiance by team token: the player's own (a player: 1), "anim" (2), a foreign one
# (3) and the non-combatants' (6).
NPC_CHARACTERS = ((21, 0x30000000 + 5, SPAWN_TEAM, (300.0, 0.0)),
                  (22, 0x20000002, 0x616E696D, (0.0, 300.0)),
                  (23, 0x20000003, 2, (250.0, -150.0)),
                  (24, 0x20000006, 0x6E6F6E63, (0.0, -300.0)))
# Their monster classes' records (0x55 {class, words 0-4, word 5, level, coded name}): word 0 the
# model file, word 2 the model value (the scale in percent in its top byte, no hue shift), the
# name a coded text of one string id. Tools/content/monsters.py's CLASSES, which a test keeps equal.
MONSTER_CLASSES = (
    (2, 0x20040, 0, 55 << 24, 0, 0, 0, 6, '\u8101\u39fd'),
    (3, 0x20041, 0, 80 << 24, 0, 0, 0, 10, '\u8101\u39fe'),
    (6, 0x20042, 0, 60 << 24, 0, 0, 0, 2, '\u8101\u39ff'),
)
NPC_ITEM, NPC_ITEM_AGENT, NPC_ITEM_TYPE = 201, 25, 7
NPC_GADGET_AGENT = 26
# The gadget's definition 0x106 {index, model file, flags, scale percent, name}: definition 0, a
# targetable (flag 4) chest of the realm's content (Tools/content/scene.py's GADGET_MODEL), no name.
NPC_GADGET_DEF = [0, 0x20061, 4, 100, '']
# weapon=1: a weapon that attacks (item flag 0x2000000) in the player's weapon slot (0).
WEAPON_ITEM, WEAPON_TYPE, WEAPON_FLAGS, WEAPON_SLOT = 301, 2, 0x2000000, 0
# skills=1: eight skills of types the client sends a use for, needing no target (placeholder
# constants of Tools/MakeConst.py), and the recharge every use starts.
BAR_SKILLS = (2, 7, 13, 37, 124, 129, 140, 150)
SKILL_USE = 0x45
SKILL_RECHARGE_SECONDS = 10
# buff=SKILL:SECONDS and morale=V: when their messages go (ms after the spawn) and the buff's id.
BUFF_ID, BUFF_AT_MS, BUFF_GONE_AFTER_MS = 7001, 1000, 2000
MORALE_AT_MS, MORALE_BACK_MS, MORALE_NEUTRAL = 1000, 1000, 100
MISSIONS = 877
# heroes=N: hero h (1..N) is agent HERO_AGENT_BASE + h, in the own party PARTY_ID.
HEROES_MAX, HERO_AGENT_BASE, HERO_CLASS, HERO_LEVEL, PARTY_ID = 8, 30, 0x20000001, 20, 1
AGENT_DEF_CHAR, AGENT_DEF_GADGET, AGENT_DEF_ITEM = 1, 2, 4


class Spawn:
    """Sends through send(ident, field bytes); formats are the s2c rows. periodic() hands the
    messages repeated while the connection lasts to the server once, after the spawn."""

    def __init__(self, params, s2c, c2s):
        unknown = sorted(set(params) - {'map', 'observer', 'terrain', 'npc', 'clock', 'mission', 'weapon',
                                          'skills', 'heroes', 'buff', 'morale'})
        if unknown:
            raise ScenarioError('spawn: no parameter %s' % unknown[0])
        self.map_kind = self._flag(params, 'map')
        self.observer = self._flag(params, 'observer')
        self.npc = self._flag(params, 'npc')
        self.weapon = self._flag(params, 'weapon')
        self.skills = self._flag(params, 'skills')
        heroes = params.get('heroes', '0')
        if not heroes.isdigit() or int(heroes) > HEROES_MAX:
            raise ScenarioError('spawn: heroes=0..%d' % HEROES_MAX)
        self.heroes = int(heroes)
        self.buff = self._buff(params.get('buff'))
        morale = params.get('morale')
        if morale is not None and not (morale.isdigit() and int(morale) < 0x100000000):
            raise ScenarioError('spawn: morale=V, a number')
        self.morale = None if morale is None else int(morale)
        self.delayed = []
        mission = params.get('mission', str(SPAWN_MISSION))
        if not mission.isdigit() or int(mission) >= MISSIONS:
            raise ScenarioError('spawn: mission=0..%d' % (MISSIONS - 1))
        self.mission = int(mission)
        self.wall_clock = params.get('clock', 'wall') == 'wall'
        if params.get('clock', 'wall') not in ('wall', 'script'):
            raise ScenarioError('spawn: clock=wall|script')
        terrain = params.get('terrain', 'flat2')
        if terrain not in SPAWN_MAPS:
            raise ScenarioError('spawn: terrain=%s' % '|'.join(sorted(SPAWN_MAPS)))
        self.map_file = SPAWN_MAPS[terrain]
        self.s2c, self.c2s = s2c, c2s
        self.done = set()  # the client messages answered already
        self.ticks = []

    @staticmethod
    def _flag(params, key):
        value = params.get(key, '0')
        if value not in ('0', '1'):
            raise ScenarioError('spawn: %s=0 or %s=1' % (key, key))
        return int(value)

    @staticmethod
    def _buff(value):
        """(skill, seconds) of buff=SKILL:SECONDS, None without."""
        if value is None:
            return None
        skill, sep, seconds = value.partition(':')
        try:
            pair = int(skill), float(seconds)
        except ValueError:
            pair = None
        if not sep or pair is None or not 0 <= pair[0] < 0x10000 or not 0 < pair[1] < 1e6:
            raise ScenarioError('spawn: buff=SKILL:SECONDS')
        return pair

    def encode(self, ident, values):
        return ident, agents.encode(self.s2c[ident], values)

    def on_connect(self):
        return []

    def once(self):
        """[(delay ms, id, field bytes)] not yet handed over; each is sent once after its delay."""
        delayed, self.delayed = self.delayed, []
        return delayed

    def schedule_effects(self):
        """The buff and morale messages of the spawn's options, timed from now."""
        f32 = lambda v: '0x%08x' % struct.unpack('<I', struct.pack('<f', v))[0]  # noqa: E731
        if self.buff:
            skill, seconds = self.buff
            gone = BUFF_AT_MS + int(seconds * 1000) + BUFF_GONE_AFTER_MS
            self.delayed += [(BUFF_AT_MS,) + self.encode(0x41, [SPAWN_AGENT, skill, 0, BUFF_ID, f32(seconds)]),
                             (gone,) + self.encode(0x43, [SPAWN_AGENT, BUFF_ID])]
        if self.morale is not None:
            self.delayed += [(MORALE_AT_MS,) + self.encode(0x9b, [SPAWN_AGENT, self.morale]),
                             (MORALE_AT_MS + MORALE_BACK_MS,) + self.encode(0x9b, [SPAWN_AGENT, MORALE_NEUTRAL])]

    def on_message(self, ident, fields):
        if FILES_READY in self.done and ident in (MOVE, ROTATE, STOP):
            return self.answer_movement(ident, fields)
        if FILES_READY in self.done and ident == SKILL_USE and self.skills:
            return self.answer_skill_use(fields)
        if ident in self.done or ident not in (SYSTEM_REPORT, MANIFEST_REQUEST, FILES_READY):
            return []
        self.done.add(ident)
        if ident == SYSTEM_REPORT:
            return [self.encode(0x198, [SPAWN_PLAYER, self.mission, self.map_kind, 0, 0, self.observer]),
                    self.encode(0xf1, [SPAWN_TEAM]),
                    self.encode(0x58, [SPAWN_PLAYER, SPAWN_AGENT, 0, 0, 0, 0, SPAWN_NAME]),
                    self.encode(0xae, [SPAWN_NAME])]
        if ident == MANIFEST_REQUEST:
            return [self.encode(i, values) for i, values in
                    manifest.messages(MANIFEST_KIND, self.mission, MANIFEST_VERSION,
                                                  [self.map_file, *SPAWN_TEXTURES])]
        x, y = SPAWN_POINT
        if self.wall_clock:
            self.ticks = [(SPAWN_TICK_MS,) + self.encode(0x1e, [SPAWN_TICK_MS])]
        out = [self.encode(0x194, [self.map_file, x, y, 0, 0, 0, '00' * 8]),
               self.encode(0x1f, [1000]),
               self.create(SPAWN_AGENT, 0x30000000 + SPAWN_PLAYER, AGENT_DEF_CHAR, x, y, SPAWN_TEAM),
               self.encode(0x22, [SPAWN_AGENT, 3])]
        if self.npc:
            out += [self.encode(0x55, list(record)) for record in MONSTER_CLASSES]
            for agent, klass, team, (dx, dy) in NPC_CHARACTERS:
                out.append(self.create(agent, klass, AGENT_DEF_CHAR, x + dx, y + dy, team))
            out.append(self.encode(0x15d, [NPC_ITEM, 0x1000 + NPC_ITEM, NPC_ITEM_TYPE, 0, 0, 0, 0, 0, 0]))
            out.append(self.create(NPC_ITEM_AGENT, NPC_ITEM, AGENT_DEF_ITEM, x + 200.0, y + 200.0, 0))
            out.append(self.encode(0x106, NPC_GADGET_DEF))
            out.append(self.create(NPC_GADGET_AGENT, 0, AGENT_DEF_GADGET, x - 200.0, y - 200.0, 0))
        if self.weapon:
            out += [self.encode(0x143, [INVENTORY, 0]),
                    self.encode(0x13e, [INVENTORY, BAG_TYPE_EQUIP, 0, EQUIP_BAG, EQUIP_SLOTS, 0]),
                    self.encode(0x15d, [WEAPON_ITEM, 0x1000 + WEAPON_ITEM, WEAPON_TYPE, 0, 0, 0, 0, WEAPON_FLAGS, 0]),
                    self.encode(0x13d, [INVENTORY, WEAPON_ITEM, EQUIP_BAG, WEAPON_SLOT])]
        if self.skills:
            out.append(self.encode(0xd9, [SPAWN_AGENT, list(BAR_SKILLS), [0] * len(BAR_SKILLS), 1]))
        if self.heroes:
            out += self.hero_party(x, y)
        self.schedule_effects()
        return out

    def hero_party(self, x, y):
        """The own heroes' records, activations and agents, then the own party holding them."""
        out = []
        heroes = range(1, self.heroes + 1)
        for hero in heroes:
            agent = HERO_AGENT_BASE + hero
            out += [self.encode(0x72, [hero, HERO_LEVEL, 0, 0, 0, 0, 0, 0]),
                    self.create(agent, HERO_CLASS, AGENT_DEF_CHAR, x - 60.0 * hero, y, SPAWN_TEAM),
                    self.encode(0x71, [hero, agent, 0, 1])]
        out += [self.encode(0x1d1, [PARTY_ID]), self.encode(0x1ca, [PARTY_ID, SPAWN_PLAYER, 0])]
        out += [self.encode(0x1c1, [PARTY_ID, SPAWN_PLAYER, HERO_AGENT_BASE + hero, hero, HERO_LEVEL])
                for hero in heroes]
        return out + [self.encode(0x1d2, [PARTY_ID]), self.encode(0x1b1, [PARTY_ID, SPAWN_PLAYER])]

    def answer_skill_use(self, fields):
        """A use of a skill on the bar: its pending use ends and its recharge starts."""
        if len(fields) < 8:
            return []
        skill, copy = struct.unpack_from('<II', fields)
        if skill not in BAR_SKILLS or copy:
            return []
        return [self.encode(0xe1, [SPAWN_AGENT, skill, copy]),
                self.encode(0xe4, [SPAWN_AGENT, skill, copy, SKILL_RECHARGE_SECONDS])]

    def create(self, agent, klass, definition, x, y, team):
        """0x20 for an agent standing at (x, y) facing +x; the player's speed for characters."""
        f32 = lambda v: '0x%08x' % struct.unpack('<I', struct.pack('<f', v))[0]  # noqa: E731
        return self.encode(0x20, [agent, klass, definition, 1, x, y, 0, 1.0, 0.0, 1, SPAWN_MAX_SPEED, 1.0,
                                  f32(10.0), team, f32(5.0), 0, 0, 0, 0, 0.0, 0.0, '0x%08x' % INF,
                                  '0x%08x' % INF, 0, 0, '0x%08x' % INF, '0x%08x' % INF, 0])

    def answer_movement(self, ident, fields):
        """What a game server answers to the player's movement requests; short ones get nothing."""
        if ident == MOVE and len(fields) >= 24:
            x, y, plane, dx, dy, _kind = struct.unpack_from('<2fI2fI', fields)
            tx, ty = x + dx, y + dy
            if not all(math.isfinite(v) and abs(v) < 3.4e38 for v in (tx, ty)):
                return []
            return [self.encode(0x29, [SPAWN_AGENT, tx, ty, plane & 0xFFFF, plane & 0xFFFF])]
        if ident == STOP and len(fields) >= 12:
            return [self.encode(0x28, [SPAWN_AGENT])]
        if ident == ROTATE and len(fields) >= 8:
            angle, rate = struct.unpack_from('<II', fields)
            return [self.encode(0x2e, [SPAWN_AGENT, angle, rate])]
        return []

    def periodic(self):
        """[(period ms, id, field bytes)] not yet handed over; each is handed over once."""
        ticks, self.ticks = self.ticks, []
        return ticks


SCENARIOS = {'charcreate': CharCreate, 'spawn': Spawn}


def make(spec, s2c, c2s):
    name, params = parse(spec)
    return SCENARIOS[name](params, s2c, c2s)

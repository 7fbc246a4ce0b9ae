#!/usr/bin/python3
"""The composite data file (archive file 13290), written and read from the format's description
alone, for fixtures, the demo content and tests. Standard library only.

Layout, little-endian, no header, no padding:
  u8 set count N
  N x 11 professions x 20 part types id lists, set by set, profession by profession, type by
  type: u16 count, then count u16 composite ids
  entries until fewer than 4 bytes remain: u32 word, then one u32 file id for each set bit of
  word & 0x7FF, lowest bit first; 1 to 3 bytes after the last entry are ignored
Entry word: bits 0-10 file slots, 11 tinted second texture, 14 overlay, 17 development only,
18-21 profession (0..10), 22-31 part type (0..19). A file id never has bit 31 set. Entries are
numbered from 0 in file order (id 0 is never used).

Usage: compositedata.py fixture OUT [MODEL_ID]   the small set of the demo content and fixtures
       compositedata.py dump FILE                its sets, lists and entries as text
"""
import random
import struct
import sys

FILE_ID = 13290
PROFESSIONS = 11
TYPES = 20
SLOTS = 11
FILE_BITS = 0x7FF
TINT_SECOND = 0x800
OVERLAY = 0x4000
DEV = 0x20000
RESERVED = 0x80000000
# Part types the fixture gives every profession: skeleton, bare body, faces, hair.
FIXTURE_TYPES = (1, 3, 4, 5, 6, 10, 11, 12, 13)
FIXTURE_SETS = 3
# The scene runner's test model (avfixtures.py), used unchanged by every fixture part.
FIXTURE_MODEL_ID = 0x1F000
# Professions whose interface characters the fixture dresses: an interface skeleton (part type 2)
# and one item part of each starter kind. Their ids follow the parts of every profession, so they
# stay put whatever else a fixture adds (Tools/MakeConst.py's starter tables name them).
STARTER_PROFESSIONS = (1, 7)
STARTER_SKELETON_TYPE = 2
# Chest, legs, arms, feet: starter kinds 0..3.
STARTER_ITEM_TYPES = (15, 14, 16, 18)


class Refused(ValueError):
    """The file does not read; the message says why."""


def word(profession, part_type, slots=(), flags=0):
    w = flags | (profession << 18) | (part_type << 22)
    for slot in slots:
        w |= 1 << slot
    return w


def empty_set():
    return [[[] for _ in range(TYPES)] for _ in range(PROFESSIONS)]


def write(sets, entries, tail=b''):
    """sets: per set [profession][type] -> list of ids; entries: [(word, files)] where files maps
    slot -> file id (a list of 11 with 0 for none also serves). Words are written as given, so
    hostile files can be made; tail: bytes appended after the last entry."""
    out = bytearray(struct.pack('<B', len(sets)))
    for lists in sets:
        for profession in range(PROFESSIONS):
            for part_type in range(TYPES):
                ids = lists[profession][part_type]
                out += struct.pack('<H%dH' % len(ids), len(ids), *ids)
    for w, files in entries:
        out += struct.pack('<I', w)
        for slot in range(SLOTS):
            if w >> slot & 1:
                out += struct.pack('<I', files[slot])
    return bytes(out) + tail


def read(data):
    """-> (sets, entries) as write takes them (files: a list of 11); raises Refused."""
    if len(data) < 1:
        raise Refused('no set count')
    pos = 1
    sets = []
    for _ in range(data[0]):
        lists = empty_set()
        for profession in range(PROFESSIONS):
            for part_type in range(TYPES):
                if len(data) - pos < 2:
                    raise Refused('list count past the end')
                (count,) = struct.unpack_from('<H', data, pos)
                pos += 2
                if len(data) - pos < 2 * count:
                    raise Refused('list past the end')
                lists[profession][part_type] = list(struct.unpack_from('<%dH' % count, data, pos))
                pos += 2 * count
        sets.append(lists)
    entries = []
    while len(data) - pos >= 4:
        (w,) = struct.unpack_from('<I', data, pos)
        pos += 4
        if (w >> 18) & 0xF >= PROFESSIONS:
            raise Refused('profession above 10')
        if w >> 22 >= TYPES:
            raise Refused('part type above 19')
        files = [0] * SLOTS
        for slot in range(SLOTS):
            if not w >> slot & 1:
                continue
            if len(data) - pos < 4:
                raise Refused('file id past the end')
            (file_id,) = struct.unpack_from('<I', data, pos)
            pos += 4
            if file_id & RESERVED:
                raise Refused('reserved bit in a file id')
            files[slot] = file_id
        entries.append((w, files))
    return sets, entries


def random_data(seed, max_sets=4, max_entries=300):
    """A valid file's content: every list names existing ids other than 0, about half the lists
    empty; words with random slots, flag bits and the uninterpreted bits 12, 13, 15 and 16."""
    rng = random.Random(seed)
    entry_count = rng.randint(2, max_entries)
    entries = [(0, [0] * SLOTS)]
    for _ in range(entry_count - 1):
        slots = [s for s in range(SLOTS) if rng.random() < 0.4]
        flags = 0
        for bit in (11, 12, 13, 14, 15, 16, 17):
            if rng.random() < 0.2:
                flags |= 1 << bit
        w = word(rng.randrange(PROFESSIONS), rng.randrange(TYPES), slots, flags)
        files = [rng.randrange(1, RESERVED) if w >> s & 1 else 0 for s in range(SLOTS)]
        entries.append((w, files))
    sets = []
    for _ in range(rng.randint(0, max_sets)):
        lists = empty_set()
        for profession in range(PROFESSIONS):
            for part_type in range(TYPES):
                if rng.random() < 0.5:
                    lists[profession][part_type] = [rng.randrange(1, entry_count)
                                                    for _ in range(rng.randint(1, 6))]
        sets.append(lists)
    return sets, entries


def fixture_entries(model_id=FIXTURE_MODEL_ID, player=None, files=None):
    """-> (lists, entries) of the fixture set: three campaign sets in which every profession 1..10
    has one part of each FIXTURE_TYPES, each model_id as the geometry of both sexes (slots 0 and 5,
    which player composites read) and as the complete model (slot 10). Entry 0 is the unused first
    entry. The STARTER_PROFESSIONS follow: each an interface skeleton (listed) and its starter
    items (in no list, for SetItem; starter_items names them).

    player: None, or {'profession': p, 'parts': {type: [files, ...]}, 'items': [(type, files)]}
    with files mapping slot -> file id. The profession's lists of those types name these entries
    instead: the first takes the place of the model_id entry, the others follow those entries in
    type order, then the items (in no list, for SetItem).
    files: None, or {type: file id} in place of model_id for the part types of every other
    profession."""
    entries = [(0, [0] * SLOTS)]
    lists = empty_set()
    extra = []

    def whole(profession, part_type):
        f = model_id if player and profession == player['profession'] else (files or {}).get(part_type, model_id)
        return {0: f, 5: f, 10: f}

    for profession in range(1, PROFESSIONS):
        players = player and profession == player['profession']
        for part_type in FIXTURE_TYPES:
            lists[profession][part_type] = [len(entries)]
            slots = whole(profession, part_type)
            if players and part_type in player['parts']:
                first, *more = player['parts'][part_type]
                slots = first
                extra += [(profession, part_type, f) for f in more]
            entries.append((word(profession, part_type, slots.keys()), slots))
    for profession in STARTER_PROFESSIONS:
        # The interface skeleton is the profession's own skeleton.
        lists[profession][STARTER_SKELETON_TYPE] = [len(entries)]
        slots = whole(profession, 1)
        entries.append((word(profession, STARTER_SKELETON_TYPE, slots.keys()), slots))
        for part_type in STARTER_ITEM_TYPES:
            slots = whole(profession, part_type)
            entries.append((word(profession, part_type, slots.keys()), slots))
    for profession, part_type, slots in sorted(extra, key=lambda e: e[1]):
        lists[profession][part_type].append(len(entries))
        entries.append((word(profession, part_type, slots.keys()), slots))
    for part_type, slots in (player or {}).get('items', ()):
        entries.append((word(player['profession'], part_type, slots.keys()), slots))
    return lists, entries


def starter_items():
    """-> {profession: [composite id of starter kind 0, 1, 2, 3]} of the fixture set."""
    first = 1 + (PROFESSIONS - 1) * len(FIXTURE_TYPES)
    per = 1 + len(STARTER_ITEM_TYPES)
    return {p: [first + n * per + 1 + k for k in range(len(STARTER_ITEM_TYPES))]
            for n, p in enumerate(STARTER_PROFESSIONS)}


def fixture(model_id=FIXTURE_MODEL_ID, player=None, files=None):
    """The fixture set's file (see fixture_entries)."""
    lists, entries = fixture_entries(model_id, player, files)
    return write([lists] * FIXTURE_SETS, entries)


# Starter item type -> the bare-body part type of its component (chest, legs, arms, feet).
STARTER_ITEM_BODY = {15: 3, 14: 4, 16: 5, 18: 6}


def served_entries(parts, item_model=0):
    """-> (lists, entries) of the realm's file: parts {profession: {type: [slots, ...]}} (slots
    {slot: file id}) for every profession 0..10, each type's first entry at the place the fixture
    set gives it (professions 1..10 in FIXTURE_TYPES, then the starter professions' interface
    skeleton and items, whose ids Tools/MakeConst.py's starter tables name), then the further
    entries of those lists, then every other list (profession 0's, the other interface
    skeletons) in profession and type order. A starter item wears its component's bare-body
    geometry, with item_model (when given) as its complete model (slot 10)."""
    entries = [(0, [0] * SLOTS)]
    lists = empty_set()

    def add(profession, part_type, slots):
        lists[profession][part_type].append(len(entries))
        entries.append((word(profession, part_type, slots.keys()), dict(slots)))

    placed = set()
    for profession in range(1, PROFESSIONS):
        for part_type in FIXTURE_TYPES:
            add(profession, part_type, parts[profession][part_type][0])
            placed.add((profession, part_type))
    for profession in STARTER_PROFESSIONS:
        add(profession, STARTER_SKELETON_TYPE, parts[profession][STARTER_SKELETON_TYPE][0])
        placed.add((profession, STARTER_SKELETON_TYPE))
        for part_type in STARTER_ITEM_TYPES:
            body = parts[profession][STARTER_ITEM_BODY[part_type]][0]
            slots = {s: f for s, f in body.items() if s in (0, 5)}
            if item_model:
                slots[10] = item_model
            entries.append((word(profession, part_type, slots.keys()), slots))
    for profession, part_type in sorted(placed):
        for slots in parts[profession][part_type][1:]:
            add(profession, part_type, slots)
    for profession in sorted(parts):
        for part_type in sorted(parts[profession]):
            if (profession, part_type) not in placed:
                for slots in parts[profession][part_type]:
                    add(profession, part_type, slots)
    return lists, entries


def served(parts, item_model=0):
    """The realm's file (see served_entries), the same lists in each of the FIXTURE_SETS sets."""
    lists, entries = served_entries(parts, item_model)
    return write([lists] * FIXTURE_SETS, entries)


def dump(data):
    sets, entries = read(data)
    lines = ['sets %d entries %d' % (len(sets), len(entries))]
    for s, lists in enumerate(sets):
        for profession in range(PROFESSIONS):
            for part_type in range(TYPES):
                if lists[profession][part_type]:
                    lines.append('list %d %d %d: %s' % (s, profession, part_type,
                                                        ' '.join(map(str, lists[profession][part_type]))))
    for n, (w, files) in enumerate(entries):
        lines.append('entry %d %#010x profession %d type %d files %s' % (
            n, w, (w >> 18) & 0xF, w >> 22, ' '.join('%d:%#x' % (s, f) for s, f in enumerate(files) if f)))
    return '\n'.join(lines) + '\n'


def main(argv):
    if len(argv) in (2, 3) and argv[0] == 'fixture':
        data = fixture(int(argv[2], 0) if len(argv) == 3 else FIXTURE_MODEL_ID)
        with open(argv[1], 'wb') as f:
            f.write(data)
        return 0
    if len(argv) == 2 and argv[0] == 'dump':
        with open(argv[1], 'rb') as f:
            data = f.read()
        try:
            sys.stdout.write(dump(data))
        except Refused as e:
            print('refused: %s' % e, file=sys.stderr)
            return 1
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

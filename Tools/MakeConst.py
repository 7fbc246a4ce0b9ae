#!/usr/bin/python3
"""Writes the content of the constant tables: Client/Const/*Data.inc (included by the module's
sources) and the same data as JSON under Tests/Data/Const/ for tests and later tools.

The values are placeholder data, made deterministically (fixed seed). They keep every count,
range and invariant the tables promise: ids equal indexes, the "none" values, sealed-deck pools
of their sizes (disjoint within a profession, single-slot pools of single-slot skills), one
primary attribute per profession, ascending world lists and manifests, tile lists sized by their
grids, distinct string-file ids, the store's language variants, layouts, product art and
product rule table (fix_store), skill types, flags and attack fields that have a type line
(fix_skill_texts), the skill images' requirement columns that agree with an attack's fields
(skill_requirements), completable maps' mission modes, a font file for every character range
of every font record, and alternate-content effect files that differ from the normal ones.
Values the client's logic decides by are written by hand in the module, not here. Where no
description of a record places a field the client reads (the skill records' find-by-keys flag and
key bytes), this generator chooses its place and says so where it writes it.

Usage: /usr/bin/python3 Tools/MakeConst.py [repo root]
"""

import json
import os
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
OUT_INC = os.path.join(ROOT, 'Client', 'Const')
OUT_JSON = os.path.join(ROOT, 'Tests', 'Data', 'Const')

STRINGS = 100298
# String ids the client encodes by itself (a yes button, a creation step, the tome's captions).
CLIENT_NAMED_STRINGS = {25, 346, 58764, 58899}
SKILLS = 3434
EFFECTS = 2077
MISSIONS = 877
AURAS = 44
CHAR_ATTRIBS = 51
CHAR_TITLES = 48
PATH_UNIT_RANGE = 65280
# Key codes (by position, US layout) bound to key actions over the generated default key map:
# W/S and Up/Down forward/backward, A/D and Left/Right turn, Q/E strafe, R autorun, X turn around,
# Space interact, 1-8 the skill keys, Tab the next target, M the world map.
PLAYABLE_KEYS = {
    87: 173, 31: 173, 83: 172, 28: 172,
    65: 162, 29: 162, 68: 163, 30: 163,
    81: 145, 69: 146, 82: 183, 88: 177,
    21: 128, 22: 149, 77: 140,
    **{49 + i: 164 + i for i in range(8)},
}


class Lcg:
    """A small deterministic generator, so the output never depends on Python's own."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state

    def below(self, n):
        return (self.next() >> 4) % n

    def range(self, lo, hi):
        """In [lo, hi]."""
        return lo + self.below(hi - lo + 1)

    def shuffle(self, items):
        for i in range(len(items) - 1, 0, -1):
            j = self.below(i + 1)
            items[i], items[j] = items[j], items[i]


rng = Lcg(0x5EED)


def text():
    return rng.range(1, STRINGS - 1)


def file_id():
    return rng.range(1, 400000)


def fixture_starters():
    """-> [items, parallel values], each [chapter][profession][kind] of 5 x 11 x 6."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'content'))
    import compositedata
    items = [[[0] * 6 for _ in range(11)] for _ in range(5)]
    parallel = [[[0] * 6 for _ in range(11)] for _ in range(5)]
    for profession, ids in compositedata.starter_items().items():
        for chapter in range(5):
            for kind, item in enumerate(ids):
                items[chapter][profession][kind] = item
                parallel[chapter][profession][kind] = 1
    return [items, parallel]


# ---- C++ output ----------------------------------------------------------------------------------

class Raw(str):
    """Written as it stands."""


class Wide(str):
    """A char16_t string literal."""


class Path16:
    """An archive pseudo-path (two units) naming a file id."""

    def __init__(self, file_id):
        self.file_id = file_id


def c_value(v):
    if v is None:
        return 'nullptr'
    if isinstance(v, Raw):
        return str(v)
    if isinstance(v, Path16):
        units = ((v.file_id - 1) % PATH_UNIT_RANGE + 0x100, (v.file_id - 1) // PATH_UNIT_RANGE + 0x100)
        return 'u"' + ''.join('\\x%04x' % u for u in units) + '"'
    if isinstance(v, Wide):
        return 'u' + json.dumps(str(v))
    if isinstance(v, str):
        # UTF-8 bytes, escaped octally so no following character extends an escape.
        out = []
        for b in v.encode('utf-8'):
            if 32 <= b < 127 and chr(b) not in '"\\?':
                out.append(chr(b))
            else:
                out.append('\\%03o' % b)
        return '"' + ''.join(out) + '"'
    if isinstance(v, float):
        return repr(v) + 'f'
    if isinstance(v, bool):
        return 'TRUE' if v else 'FALSE'
    if isinstance(v, int):
        return str(v) + ('u' if v >= 0 else '')
    if isinstance(v, (list, tuple)):
        return '{' + ', '.join(c_value(x) for x in v) + '}'
    raise TypeError(v)


def c_array(name, ctype, rows, per_line=1):
    lines = ['static constexpr %s %s[%d] = {' % (ctype, name, len(rows))]
    for i in range(0, len(rows), per_line):
        lines.append('    ' + ', '.join(c_value(r) for r in rows[i:i + per_line]) + ',')
    lines.append('};')
    return '\n'.join(lines) + '\n'


def json_value(v):
    if isinstance(v, Path16):
        return {'fileId': v.file_id}
    if isinstance(v, (list, tuple)):
        return [json_value(x) for x in v]
    if isinstance(v, dict):
        return {k: json_value(x) for k, x in v.items()}
    return v


def write_inc(name, parts):
    path = os.path.join(OUT_INC, name)
    with open(path, 'w') as f:
        f.write('// Written by Tools/MakeConst.py: placeholder content; do not edit.\n')
        f.write('// clang-format off\n')
        for p in parts:
            f.write(p)


def write_json(name, data):
    os.makedirs(OUT_JSON, exist_ok=True)
    with open(os.path.join(OUT_JSON, name), 'w') as f:
        json.dump(json_value(data), f, separators=(',', ':'), sort_keys=True)
        f.write('\n')


# ---- texts ---------------------------------------------------------------------------------------

LANGUAGES = 18
TEXT_FILES = 99
# The font slots' character ranges {first, one past the last}, as Client/Const/ConstText.cpp has them.
FONT_CHAR_RANGES = [[0x21, 0x7F], [0xA1, 0xFF], [0x100, 0x180], [0x391, 0x460], [0x2010, 0x266B],
                    [0x3000, 0x3020], [0x3041, 0x3100], [0x3105, 0x312A], [0x3131, 0x318F],
                    [0xAC00, 0xD7A4], [0x4E00, 0x9FA6], [0xF900, 0xFA6B], [0xFF01, 0xFFE7]]
FONT_RANGES = len(FONT_CHAR_RANGES)
FONT_FILE_FIRST = 400001
TEXTEMB_ENGLISH = [
    "Veyrmont is currently installed at this location:",
    "What would you like to do?",
    "Internet Cafe Setup",
    "> Run Veyrmont from its current location",
    "> Reinstall Veyrmont to its current location",
    "> Uninstall Veyrmont",
    "> Patch Veyrmont",
    "Repairing data archive...",
    "Unable To Connect\n\nVeyrmont cannot reach the Marrowin network. Please check your Internet "
    "connection, or try again in a few minutes.",
    "Unable To Install\n\nThe installer could not write to the chosen directory. Please check that "
    "you have administrative access, permission to write there and enough free space.",
    "Unable To Open Archive File\n\nThe archive file \"%S\" could not be opened. Please make sure it "
    "is accessible, writable and not in use by another program.",
    "Already Running\n\nAnother copy of Veyrmont is running, or you do not have the rights needed "
    "to detect one.",
    "Change...",
    "OK",
    "Connecting to Marrowin",
    "Connecting to Marrowin...",
    "Downloading...",
    "Downloading %u.%uMB (%uKB/sec)",
    "Downloading %uKB (%uKB/sec)",
    "Decompressing",
    "Loading",
    "Download failed!",
    "%u file remaining",
    "%u files remaining",
    "Installing data archive...",
    "Please insert disc %u.",
    "Disable virus scanner if you experience installation issues.",
    "Veyrmont",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "Programs/Marrowin/Veyrmont",
    "Veyrmont Web Site",
    "Veyrmont Support Web Site",
    "https://www.veyrmont.invalid/",
    "https://support.veyrmont.invalid/",
    "The chosen disk does not have enough free space.\n\nRequired:  %u MB\nAvailable: %u MB\n\n"
    "Please choose another location or free some space.",
    "Uninstall Successful",
    "&Send report to Marrowin",
    "Don't send",
    "Veyrmont has encountered a problem and needs to close. An error report was created that will "
    "help us fix the problem.",
    "The report holds only information about the program and your computer's configuration; it "
    "is used for nothing but fixing the problem.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Marrowin. Your help is appreciated!",
    "An error prevented your email from being sent to Marrowin!",
    "Cancel send:%u",
    "Sho&w details >>",
    "Veyrmont",
    "Yes",
    "No",
    "OK",
    "Do you want to continue?",
    "Warning: your video card is an unsupported device. Veyrmont may not run correctly.",
    "An unrecoverable error in the graphics driver has occurred and Veyrmont must close. Please see "
    "the support web page for help.",
    "Unable to initialize 3D output.\n\nPlease install the latest DirectX and an updated video "
    "driver. See the support web page for help.",
    "Unable to initialize 3D output.\n\nVeyrmont will revert to your previous video settings. See "
    "the support web page for help.",
    "Gathering adapter settings",
    "Detecting network connections",
    "Discovering external address",
    "Checking server connectivity",
    "Tracing network routes",
    "Running DirectX diagnostic",
    "Testing",
    "Complete",
    "&Cancel",
    "Canceling",
    "&View results",
]
assert len(TEXTEMB_ENGLISH) == 72
# Placeholder translations: the English text tagged with its language.
VARIANT_TAGS = ['', 'ko', 'fr', 'de', 'it', 'es', 'zh-TW', 'zh-CN', 'ja', 'pl', 'ru']


def gen_text():
    # String files: distinct file ids, one pseudo-path each.
    ids = list(range(1000, 1000 + LANGUAGES * TEXT_FILES * 3))
    rng.shuffle(ids)
    file_ids = [[ids[l * TEXT_FILES + i] for i in range(TEXT_FILES)] for l in range(LANGUAGES)]
    secure = [0] * ((STRINGS + 31) // 32)
    # The client names these itself (buttons, captions, step names): they are never secure.
    secure_ids = sorted({rng.below(STRINGS) for _ in range(300)} - CLIENT_NAMED_STRINGS)
    for s in secure_ids:
        secure[s // 32] |= 1 << (s % 32)
    emb = []
    for i, en in enumerate(TEXTEMB_ENGLISH):
        emb.append([i] + [[en] + ['[%s] %s' % (t, en) for t in VARIANT_TAGS[1:]]])
    # The font table's shape is the frame framework's: languages 0, 1, 6, 7 and 8, text scale steps
    # 0 to 2, font indexes 0 to 7, each record {language, step, font index, flags, extents, a file
    # for every one of the 13 character ranges}; the heights of language 0 by step, one or two
    # pixels wider, the other languages square. Fonts of one height share their range files
    # (Tools/content/fonts.py makes them); their ids lie above every id file_id() draws.
    heights = [[12, 12, 12, 14, 16, 16, 24, 52], [14, 14, 14, 16, 18, 18, 28, 60], [16, 16, 16, 18, 21, 21, 33, 70]]
    by_height = sorted({h for row in heights for h in row})
    fonts = []
    font_json = []
    for i in range(120):
        # Drawn as before, so later tables keep their values.
        [file_id() if rng.below(3) else None for _ in range(FONT_RANGES)]
        rng.below(4), rng.range(4, 64), rng.range(4, 64)
        language, step, font = [0, 1, 6, 7, 8][i // 24], i // 8 % 3, i % 8
        height = heights[step][font]
        if language:
            width = height
        elif (step, font) == (2, 7):
            width = 64
        else:
            width = height + 1 + font % 2
        flags = 1 if (language, font) == (1, 2) else 0
        ids = [FONT_FILE_FIRST + by_height.index(height) * FONT_RANGES + r for r in range(FONT_RANGES)]
        fonts.append([language, step, font, flags, width, height, [Path16(x) for x in ids]])
        font_json.append({'language': language, 'step': step, 'font': font, 'flags': flags,
                          'cell': [width, height], 'files': ids})
    write_inc('ConstTextData.inc', [
        c_array('s_fileId', 'const char16_t *', [[Path16(x) for x in row] for row in file_ids]).replace(
            'static constexpr const char16_t * s_fileId[18]', 'static constexpr const char16_t *s_fileId[18][99]'),
        c_array('s_secureBitmap', 'u32', secure, 8),
        c_array('s_txtEmb', 'TxtEmbConst', emb),
        c_array('s_font', 'FontConst', fonts),
    ])
    write_json('Text.json', {'fileIds': file_ids, 'secureIds': secure_ids,
                             'txtEmb': [e[1] for e in emb], 'fonts': font_json,
                             'fontRanges': FONT_CHAR_RANGES})


# ---- skills and the sealed deck ------------------------------------------------------------------

SEALED = {  # profession: normal, one-of A, one-of B, fixed, single-slot, normal count, single count
    1: (102, 0, 0, 1, 36, 17, 3),
    2: (102, 0, 0, 2, 35, 19, 4),
    3: (104, 0, 0, 1, 35, 16, 4),
    4: (100, 5, 0, 1, 34, 20, 5),
    5: (101, 0, 0, 1, 32, 20, 5),
    6: (107, 0, 0, 1, 35, 20, 5),
    7: (69, 9, 5, 1, 24, 17, 3),
    8: (65, 19, 0, 1, 25, 16, 4),
    9: (68, 0, 0, 1, 15, 17, 3),
    10: (67, 0, 0, 1, 15, 17, 3),
}
PROF_BLOCK = 300  # skills 10 + (p - 1) * 300 ... belong to profession p

# The skill texts' tables: which flag bits (elite 0x4, touch 0x2, half range 0x8) a skill type
# never takes; a record that combined them would stop the client (its type line asserts them).
SKILL_NEVER_ELITE = {1, 2, 13, 23, 29}
SKILL_TOUCH_HALF_VARIANTS = {4, 5, 7, 10}   # touch or half range, never both
SKILL_TOUCH_ONLY = {6}
SKILL_ATTACK = 14
SKILL_GLOBAL = 22
ATTACK_COMPATS = [1, 2, 16, 32, 64, 70, 128, 185, 255]   # combo state 0
ATTACK_COMBO_COMPATS = [8, 185]                          # combo states 1..3
ATTACK_HALF_COMPAT, ATTACK_TOUCH_COMPAT = 2, 64
# The skill images' requirement columns for skills that are no attacks: a few need weapons (the two
# weapon groups 0xB9 and 0x46, a mask of bit 0x4 alone, each single bit) or combos of the target (every
# bit of the five, alone and together).
SKILL_WEAPON_MASKS = [0x4, 0x46, 0xB9, 0x1, 0x2, 0x8, 0x10, 0x20, 0x40, 0x80]
SKILL_REQUIRED_COMBOS = [0x1, 0x2, 0x4, 0x8, 0x10, 0x3, 0x6, 0x18, 0x1F]


def fix_skill_texts(fx, row, profession):
    """Every type 1..29 with a type line for its flags: elites never of the types that forbid
    them, global skills only where a line names them, attack skills of a compatibility and combo
    state the attack table holds; a few touch and half-range variants where a type has them.
    Drawn from its own stream fx, so every other generated value stays as it was."""
    flags, title = row[4], row[9]
    t = row[3] or fx.range(1, 29)
    while ((flags & 0x4) and t in SKILL_NEVER_ELITE) or \
            (t == SKILL_GLOBAL and profession not in (2, 8) and title != 40):
        t = fx.range(1, 29)
    variant = fx.below(8)
    if t == SKILL_ATTACK:
        pick = fx.below(12)
        if pick < len(ATTACK_COMPATS):
            compat, combo = ATTACK_COMPATS[pick], 0
        else:
            compat, combo = ATTACK_COMBO_COMPATS[fx.below(2)], pick - len(ATTACK_COMPATS) + 1
        row[6] = compat
        row[11][0] = combo
        if combo == 0 and compat == ATTACK_HALF_COMPAT and variant == 0:
            flags |= 0x8
        elif combo == 0 and compat == ATTACK_TOUCH_COMPAT and variant == 0:
            flags |= 0x2
    elif t in SKILL_TOUCH_HALF_VARIANTS:
        flags |= {0: 0x2, 1: 0x8}.get(variant, 0)
    elif t in SKILL_TOUCH_ONLY and variant == 0:
        flags |= 0x2
    row[3], row[4] = t, flags


def skill_requirements(cr, row):
    """The combo the skill provides, the combos and weapons it needs (the skill images' columns).
    An attack provides its combo state and needs the weapons of its attack compatibility, so the
    icon and the attack's text agree; a few other skills need weapons or combos. Drawn from its own
    stream cr, one draw a skill."""
    v = cr.next() >> 8
    required = SKILL_REQUIRED_COMBOS[(v >> 4) % len(SKILL_REQUIRED_COMBOS)] if v % 12 == 0 and row[0] else 0
    if row[3] == SKILL_ATTACK:
        return [row[11][0], required, row[6]]
    weapon = SKILL_WEAPON_MASKS[(v >> 10) % len(SKILL_WEAPON_MASKS)] if (v >> 16) % 14 == 0 and row[0] else 0
    return [0, required, weapon]


def gen_skills():
    prof = [0] * SKILLS
    for p in range(1, 11):
        for s in range(10 + (p - 1) * PROF_BLOCK, 10 + p * PROF_BLOCK):
            prof[s] = p
    sealed = {}
    flags = [0] * SKILLS
    for p, (n_norm, n_a, n_b, n_fixed, n_single, c_norm, c_single) in SEALED.items():
        block = list(range(10 + (p - 1) * PROF_BLOCK, 10 + p * PROF_BLOCK))
        rng.shuffle(block)
        take = lambda n: [block.pop() for _ in range(n)]
        single = sorted(take(n_single))
        for s in single:
            flags[s] |= 0x4
        normal = take(n_norm)
        one_a = take(n_a)
        one_b = take(n_b)
        fixed = [SKILLS] if p in (3, 8) else take(n_fixed)
        sealed[p] = {'normal': normal, 'oneOfA': one_a, 'oneOfB': one_b, 'fixed': fixed,
                     'single': single, 'normalCount': c_norm, 'singleCount': c_single}
        # A few single-slot skills outside the pool, as the game has.
        for s in block[:5]:
            flags[s] |= 0x4
    rows = []
    out_json = []
    anim_rng = Lcg(0xA417)
    fix_rng = Lcg(0x7E47)
    find_rng = Lcg(0xF1D5)
    req_rng = Lcg(0xC0B5)
    for i in range(SKILLS):
        f = flags[i]
        r = rng.below(100)
        if r < 5:
            f |= 0x10
        elif r < 10:
            f |= 0x80000
        if rng.below(20) == 0:
            f |= 0x800000
        if rng.below(40) == 0:
            f |= 0x1
        related = SKILLS
        if rng.below(50) == 0 and i:
            f |= 0x400000
            related = rng.range(1, SKILLS - 1)
        attribute = rng.below(45) if rng.below(4) else CHAR_ATTRIBS
        title = CHAR_TITLES if rng.below(10) else rng.below(CHAR_TITLES)
        if i == 0:
            f, attribute, title = 0, CHAR_ATTRIBS, CHAR_TITLES
        s0 = rng.below(50)
        s15 = s0 + rng.below(100)
        row = [i, 1, rng.below(6), rng.below(30), f, [rng.below(100) for _ in range(4)], rng.below(100),
               prof[i], attribute, title, related, [rng.below(10) for _ in range(4)],
               [5, 10, 15, 20, 99][rng.below(5)], rng.below(19), rng.below(101), rng.below(251),
               float(rng.below(8)) / 4, float(rng.below(8)) / 2, [s0, s15],
               rng.below(60) if rng.below(10) else 0x7FFFFFFF, 0, 0, rng.below(8),
               [rng.below(50), rng.below(200)], [rng.below(30), rng.below(90)], 0.0, 0.0,
               [EFFECTS if rng.below(4) else rng.below(EFFECTS) for _ in range(6)],
               file_id(), 0 if rng.below(20) else file_id(), text(), text(), text()]
        # The agent views' columns come from their own stream, so that adding them left every
        # earlier value as it was: the skill's two animation sequence hashes and its weapon byte.
        row += [[anim_rng.next() | 0x10000000 for _ in range(2)], 0 if anim_rng.below(4) else anim_rng.range(1, 21)]
        # The find-by-keys columns: no description of the record places the flag byte and the two
        # key bytes the character client's query compares, so these placeholder bytes stand after
        # the agent views' columns, from a stream of their own: flag 1 marks a findable skill (a
        # few carry 2, which the query must pass over), keys 0..3 and 0..7. Skill 0, the empty
        # skill, is never findable.
        # One draw's high bits each: the generator's low bits repeat too soon for three draws.
        v = find_rng.next() >> 12
        row += [[0, 1, 0, 2][v & 3] if i else 0, [(v >> 2) & 3, (v >> 4) & 7]]
        fix_skill_texts(fix_rng, row, prof[i])
        f = row[4]
        find_flag, find_keys = row[-2], row[-1]
        # The skill images' columns: no description of the record places them either, so they stand
        # last, after the find-by-keys bytes.
        provided, required, weapon = skill_requirements(req_rng, row)
        row += [provided, required, weapon]
        rows.append(row)
        out_json.append({'id': i, 'type': row[3], 'flags': f, 'profession': prof[i], 'attribute': attribute,
                         'title': title, 'related': related, 'attackCompat': row[6], 'combo': row[11][0],
                         # byte 51 of the record: 1 when a skill template may name the skill
                         'template': row[11][3],
                         'findFlag': find_flag, 'findKeys': find_keys,
                         'comboProvided': provided, 'comboRequired': required, 'weaponMask': weapon})
    # A few skills carry the second map-limited flag (0x2000000), from a stream of their own.
    mark_rng = Lcg(0x2B0D)
    for i in range(1, SKILLS):
        if mark_rng.below(150) == 0 and not rows[i][4] & (0x80000 | 0x400000):
            rows[i][4] |= 0x2000000
            out_json[i]['flags'] = rows[i][4]
    # The skill a PvP variant stands for names that variant back as its counterpart (the lists of
    # PvP maps show the variant in its place); the first variant wins, and a skill that is itself a
    # variant keeps its own link. Drawn after every row, so no earlier value moves.
    for v, row in enumerate(rows):
        if not row[4] & 0x400000:
            continue
        base = rows[row[10]]
        if not base[4] & 0x400000 and base[10] == SKILLS:
            base[10] = v
            out_json[row[10]]['related'] = v
    parts = [c_array('s_skill', 'SkillConst', rows)]
    pools = [[None, 0] * 5]
    for p in range(1, 11):
        row = []
        for k, key in (('Normal', 'normal'), ('OneOfA', 'oneOfA'), ('OneOfB', 'oneOfB'),
                       ('Fixed', 'fixed'), ('Single', 'single')):
            if sealed[p][key]:
                parts.append(c_array('s_sealed%s%d' % (k, p), 'u32', sealed[p][key], 16))
                row += [Raw('s_sealed%s%d' % (k, p)), len(sealed[p][key])]
            else:
                row += [None, 0]
        pools.append(row)
    parts.append(c_array('s_sealedPools', 'SealedDeckPools', pools))
    write_inc('ConstSkillData.inc', parts)
    write_json('Skills.json', {'skills': out_json,
                               'sealedDeck': {str(p): v for p, v in sealed.items()}})


# ---- maps, worlds, capes and manifests -----------------------------------------------------------

WORLD_LIST_COUNTS = [362, 15, 168, 183, 123, 24]
# chunk, parchment and satellite grids {columns, rows} of worlds 0..6; 7 and 8 repeat 0 and 3.
GRIDS = [((32, 16), (8, 4), (4, 2)), ((8, 4), (2, 1), (2, 1)), ((16, 12), (4, 3), (2, 2)),
         ((8, 4), (4, 2), (2, 1)), ((16, 12), (4, 3), (2, 2)), ((8, 4), (4, 2), (2, 1)),
         ((16, 8), (4, 2), (4, 2))]
MANIFEST_COUNTS = [4704, 3659, 109]
FORM_FILE_ID = 96337  # the interface's form file (Client/Main/UiFrameStart.cpp)
COMPOSITE_DATA_FILE_ID = 13290  # the composite data file (Client/Composite/Data), read at the first event
# The sound categories and environments, read when the sound engine starts (Client/Main/Program.cpp),
# and the pre-game scene's ambience and music (Client/Ui/UiPregame.cpp).
SOUND_FILE_IDS = (0x2AC57, 0x2AC58, 96693, 134812)
# The agreement texts, read from the archive as the agreement dialog opens (Client/Ui/Account/ActDlgEula.cpp).
AGREEMENT_FILE_IDS = (381417, 381418, 381419, 381420)


# The character cards' background regions (word 2 of a map's record): the tables hold a map of
# each.
CARD_REGIONS = 27
NO_LOCATION_MAP = 876


def gen_missions():
    labels = [w for w, n in enumerate(WORLD_LIST_COUNTS) for _ in range(n)] + [9, 9]
    rng.shuffle(labels)
    rows = []
    for i in range(MISSIONS):
        party = rng.range(1, 12)
        rows.append([rng.below(6), labels[i], rng.below(28), rng.below(21), rng.below(2) << 18,
                     file_id() if rng.below(4) else 0, rng.range(1, 8), party, 1 if i != 100 else 2,
                     party, rng.range(1, 18) if rng.below(20) == 0 else 0, [0, 1, 4][rng.below(3)],
                     [1, 20][rng.below(2)], [10, 15, 20][rng.below(3)], rng.below(1000),
                     MISSIONS if rng.below(3) else rng.below(MISSIONS), rng.below(8000), rng.below(8000),
                     [0, 0, rng.below(100), rng.below(100)], [0, 0, rng.below(100), rng.below(100)],
                     file_id() if rng.below(4) else 0, rng.below(26), rng.below(12), text(), text()])
    # The last map is one never kept as a character's location (flag 0x400). Set after the draws
    # so that every other value stays as it was.
    rows[NO_LOCATION_MAP][4] |= 0x400
    # A map that can be completed (kinds 5 and 6) has a mission mode (its world-list word) of 0, 2,
    # 4, 5 or 6, the only ones the mission state knows; the others become kind 20.
    for r in rows:
        if r[3] in (5, 6) and r[1] not in (0, 2, 4, 5, 6):
            r[3] = 20
    assert {r[2] for r in rows} >= set(range(CARD_REGIONS)), 'a map of every card region'
    lists = [[i for i in range(MISSIONS) if labels[i] == w] for w in range(6)]
    worlds_of_chapter = [[0, 7], [0, 1], [2], [3, 4, 8], [5], [6]]
    chapters = [[[rng.below(MISSIONS) if rng.below(4) else MISSIONS for _ in range(3)],
                 len(w), Raw('s_chapterWorlds%d' % c)] for c, w in enumerate(worlds_of_chapter)]
    worlds = []
    for w in range(9):
        g = GRIDS[[0, 1, 2, 3, 4, 5, 6, 0, 3][w]]
        worlds.append([[0, 0, 1, 3, 3, 4, 5, 0, 3][w], g[0][0], g[0][1], g[1][0], g[1][1], 512,
                       g[2][0], g[2][1], rng.below(1000), rng.below(1000), g[0][0] * 512, g[0][1] * 512])
    tiles = {}
    parts = [c_array('s_missionClientData', 'MissionClientData', rows)]
    for c, w in enumerate(worlds_of_chapter):
        parts.append(c_array('s_chapterWorlds%d' % c, 'u32', w, 8))
    parts.append(c_array('s_missionChapterData', 'MissionChapterData', chapters))
    for w, l in enumerate(lists):
        parts.append(c_array('s_worldList%d' % w, 'u32', l, 16))
    parts.append(c_array('s_worldMissions', 'WorldMissions',
                         [[len(l), Raw('s_worldList%d' % w)] for w, l in enumerate(lists)]))
    parts.append(c_array('s_worldData', 'WorldConst', worlds))
    for layer_i, layer in enumerate(('Chunk', 'Parchment', 'Satellite')):
        recs = []
        tiles[layer] = []
        for w in range(7):
            cx, cy = GRIDS[w][layer_i]
            files = [file_id() if rng.below(8) else None for _ in range(cx * cy)]
            tiles[layer].append(files)
            parts.append(c_array('s_%sFiles%d' % (layer.lower(), w), 'const char16_t *',
                                 [Path16(f) if f else None for f in files], 8))
            recs.append([cx * cy, Raw('s_%sFiles%d' % (layer.lower(), w))])
        parts.append(c_array('s_%sFiles' % layer.lower(), 'WorldTileFiles', recs))
    emblems = [file_id() for _ in range(174)]
    backgrounds = [[file_id(), file_id()] for _ in range(9)]
    patterns = [file_id() for _ in range(32)]
    parts += [c_array('s_capeEmblem', 'u32', emblems, 8), c_array('s_capeBackground', 'CapeBackground', backgrounds),
              c_array('s_capePattern', 'u32', patterns, 8)]
    manifests = []
    for m, n in enumerate(MANIFEST_COUNTS):
        ids = set()
        while len(ids) < n:
            ids.add(rng.range(1, 400000))
        # The update step fetches manifest 0 before the first event reads the composite data,
        # the interface reads the form file and the sound engine its categories and environments,
        # and the agreement dialog its texts: each takes the place of the largest id, so the count
        # stays.
        for needed in (FORM_FILE_ID, COMPOSITE_DATA_FILE_ID) + SOUND_FILE_IDS + AGREEMENT_FILE_IDS:
            if m == 0 and needed not in ids:
                ids.discard(max(ids))
                ids.add(needed)
        manifests.append(sorted(ids))
        parts.append(c_array('s_manifest%d' % m, 'u32', manifests[m], 12))
    write_inc('ConstMissionData.inc', parts)
    write_json('Missions.json', {
        'worldList': [r[1] for r in rows], 'worldMissions': lists, 'worlds': worlds,
        'tiles': tiles, 'capeEmblems': emblems, 'capeBackgrounds': backgrounds,
        'capePatterns': patterns, 'manifests': manifests})


# ---- the store ------------------------------------------------------------------------------------

# The shop code of each store item index (the store's cart keeps the same table by hand).
STORE_SHOP_CODES = ([1] * 6 + [15] + [2] * 6 + [16, 13, 17, 23, 21, 32] + list(range(3, 13)) + [14, 22] +
                    [18] * 6 + [19] * 6 + [20] * 6 + list(range(24, 31)) + [33, 35, 38, 39, 36, 37, 41] +
                    [40] + list(range(42, 49)) + [50, 49] + list(range(51, 58)) +
                    [59, 61, 62, 64, 58, 60, 63, 65, 66, 67] + [68, 69, 70, 71, 72, 73, 75, 74, 76, 77])
# Store items shown with the skill-unlock layout (kind 3); no other item uses it.
STORE_SKILL_LAYOUT = (27, 28, 29, 49, 50, 51, 52, 53)
# The account feature of each store item that has one in the product rule table.
STORE_FEATURES = {
    19: 1, 27: 15, 28: 17, 29: 18, 49: 28, 50: 29, 51: 30, 52: 31, 53: 32, 54: 88, 55: 33, 57: 87, 58: 91,
    59: 92, 60: 89, 61: 90, 62: 93, 68: 98, 69: 99, 70: 101, 71: 102, 72: 103, 73: 104, 74: 105, 75: 106,
    76: 107, 77: 108, 78: 109, 79: 110, 80: 112, 81: 114, 82: 115, 83: 117, 87: 118, 88: 119, 89: 120,
    90: 121, 91: 122, 92: 123, 93: 124, 94: 125, 95: 126, 96: 129, 97: 130, 98: 131, 99: 132}
# Items bought once (single features, parts and bundles): at most one unit.
STORE_SINGLE_ITEMS = (27, 28, 29, 49, 50, 51, 52, 53, 54, 55) + tuple(range(68, 84)) + (89,) + tuple(range(90, 100))
# Stackable items and their unit limits.
STORE_ITEM_LIMITS = {19: 26, 87: 8}
STORE_RULE_ROWS = 89
# Product art: pictures (256 x 256) and item images (128 x 128) the content builder makes with
# Tools/ArtGen.py; ids above every random file id.
STORE_PICTURES = list(range(410001, 410013))
STORE_ITEM_IMAGES = list(range(410101, 410105))
STORE_ART = [[i, 256, 256] for i in STORE_PICTURES] + [[i, 128, 128] for i in STORE_ITEM_IMAGES]


def fix_store(store):
    """Makes the drawn store records keep what the store relies on, and draws the product rule
    table. Has its own generator, so the tables drawn after the store keep their values.
    - products sharing a shop code are language variants: the same record but for the index and
      variants 1, 2, ... in index order; a product with a code of its own has variant 0 (every
      language);
    - both categories 0 and 1 are used; layout kind 3 belongs to STORE_SKILL_LAYOUT alone;
    - the file ids name product art of STORE_ART (pictures first, the item image last);
    - single items allow one unit, stackable items their limit.
    The rule table has one row per product but for eleven plain ones: {group bits 1, 2 or 4
    (placeholder: no source gives them), three placeholder words, account feature, item index}.
    Returns the rule rows."""
    srng = Lcg(0x570E)
    for rec in store:
        i = rec[0]
        rec[7] = 3 if i in STORE_SKILL_LAYOUT else rec[7] % 3
        pics = [STORE_PICTURES[srng.below(len(STORE_PICTURES))] for _ in range(3)]
        rec[9], rec[11] = pics[0], pics[2]
        rec[10] = pics[1] if rec[10] else 0
        rec[12] = STORE_ITEM_IMAGES[srng.below(len(STORE_ITEM_IMAGES))] if rec[12] or rec[7] == 3 else 0
        if i in STORE_SINGLE_ITEMS:
            rec[2] = 1
        rec[2] = STORE_ITEM_LIMITS.get(i, rec[2])
        rec[4] = 0
    first = {}
    for i, code in enumerate(STORE_SHOP_CODES):
        if code not in first:
            first[code] = i
            continue
        head = store[first[code]]
        head[4] = 1
        variant = i - first[code] + 1
        store[i] = [i] + [json.loads(json.dumps(v)) for v in head[1:4]] + [variant] + head[5:]
    assert {rec[1] for rec in store} == {0, 1}
    special = set(STORE_FEATURES) | set(range(7, 19)) | set(range(31, 37)) | set(range(63, 68)) | {56, 57}
    plain = [i for i in range(100) if i not in special]
    srng.shuffle(plain)
    no_row = set(plain[:100 - STORE_RULE_ROWS])
    rules = []
    for i in range(100):
        if i in no_row:
            continue
        bits = 0 if i in (63, 67) or srng.below(4) else [1, 2, 4][srng.below(3)]
        rules.append([bits, srng.below(4), srng.below(4), srng.below(4), STORE_FEATURES.get(i, 0), i])
    assert len(rules) == STORE_RULE_ROWS
    return rules


# ---- the smaller tables of texts and items -------------------------------------------------------

def gen_misc():
    store = []
    for i in range(100):
        store.append([i, rng.below(2), [1, 4, 8, 26, 250][rng.below(5)], [0, 0],
                      [0, 0, 1, 2, 3, 4, 5, 6][rng.below(8)], text(), text(), rng.below(4), text(),
                      file_id(), 0 if rng.below(2) else file_id(), file_id(), 0 if rng.below(2) else file_id()])
    store_rules = fix_store(store)
    heroes = [[0, 3000, 0, STRINGS, STRINGS, STRINGS]]
    for i in range(1, 38):
        heroes.append([i, [3000, 3000, 3000, 6000, 7777, 10000, 999999][rng.below(7)], file_id(),
                       text(), text(), text()])
    attribs = []
    for i in range(CHAR_ATTRIBS):
        p = i % 10 + 1 if i < 40 else 11
        attribs.append([p, i, text(), text(), 1 if i < 10 else 0])
    titles = [[i, text()] for i in range(CHAR_TITLES)]
    glow = [[i, rng.below(256), rng.below(256), rng.below(256), 0] for i in range(11)]
    npc_bang = [[i, [file_id() for _ in range(3)]] for i in range(8)]
    effects = [[i, file_id(), rng.below(100), rng.below(100)] for i in range(EFFECTS)]
    # The alternate-content column: the model file a territory with alternate content shows
    # instead (0 none, then the normal file stands), from a stream of its own so that every value
    # drawn after it keeps its data. About one effect in six has one, never its normal file.
    alt_rng = Lcg(0xA17C)
    for effect in effects:
        alt = alt_rng.range(1, 400000) if alt_rng.below(6) == 0 else 0
        effect.append(alt + 1 if alt == effect[1] else alt)
    auras = [[i, file_id(), rng.below(100)] for i in range(AURAS)]
    # The agreement texts: version 24 everywhere, French, German and Spanish files of their own and
    # English for every other language. The draws stay so that the tables after it keep their data.
    eula_files = {2: 381418, 3: 381419, 5: 381420}
    eula = []
    for t in range(7):
        for _ in range(rng.range(1, 11)):
            file_id()
        eula.append([t, 24, [Path16(eula_files.get(k, 381417)) for k in range(11)]])
    credits = [[c, [text() for _ in range(4)]] for c in range(6) for _ in range(rng.range(2, 6))]
    feats = [[i, rng.below(10), text(), rng.below(10)] for i in range(13)]
    streaks = [[rng.range(1, 64), float(rng.below(16)) / 4, file_id(), rng.below(256),
                rng.range(-100, 100), rng.range(-100, 100), rng.below(256)] for _ in range(22)]
    # Class 0 is empty and every used class emits 128 segments; the draws stay, so the values
    # after these keep theirs.
    streaks[0] = [0, 0.0, 0, 0, 0, 0, 0]
    for streak in streaks[1:]:
        streak[0] = 128
    music = [[rng.below(6), rng.below(10)] for _ in range(23)]
    starters = [[[[file_id() for _ in range(6)] for _ in range(11)] for _ in range(5)] for _ in range(2)]
    # The draws stay so that the tables after these keep their data; the starter outfits are the
    # composite data fixture's items (an id outside the composite data is refused at every dressing),
    # with parallel value 1, and no item for any other profession or kind.
    starters = fixture_starters()
    tables = [
        c_array('s_store', 'StoreConst', store),
        c_array('s_storeRule', 'StoreRuleConst', [[r[0], r[1:4], r[4], r[5]] for r in store_rules]),
        c_array('s_heroClientData', 'HeroConst', heroes),
        c_array('s_attrib', 'AttribConst', attribs),
        c_array('s_titleClientData', 'TitleConst', titles),
        c_array('s_glow', 'GlowConst', glow),
        c_array('s_npcBang', 'NpcBangConst', npc_bang),
        c_array('s_effect', 'EffectConst', effects),
        c_array('s_aura', 'AuraConst', auras),
        c_array('s_eula', 'EulaConst', eula),
        c_array('s_credits', 'CreditsConst', credits),
        c_array('s_featData', 'FeatConst', feats),
        c_array('s_streakClass', 'StreakClassConst', streaks),
        c_array('s_musicMode', 'MusicModeConst', music),
        c_array('s_itemPvp', 'ItemPvpConst', [[[text() for _ in range(9)]] for _ in range(340)]),
        c_array('s_itemPvpUnlock', 'ItemPvpUnlockConst', [[[text() for _ in range(10)]] for _ in range(390)]),
        c_array('s_itemBook', 'ItemBookConst', [[[text() for _ in range(7)]] for _ in range(33)]),
        c_array('s_itemElement', 'ItemElementConst', [[[text() for _ in range(3)]] for _ in range(41)]),
        c_array('s_itemFormula', 'ItemFormulaConst', [[[text() for _ in range(5)]] for _ in range(1498)]),
        c_array('s_itemStarter', 'u32', starters[0]).replace('s_itemStarter[5]', 's_itemStarter[5][11][6]'),
        c_array('s_itemStarter2', 'u32', starters[1]).replace('s_itemStarter2[5]', 's_itemStarter2[5][11][6]'),
    ]
    # Text-id tables: name -> count.
    text_tables = {
        's_itemAttributeText': 559, 's_itemColorValue': 14, 's_itemDescriptionText': 356,
        's_chapterNameText': 6, 's_chapterText2': 6, 's_chapterText3': 6, 's_charCondition': 9,
        's_charDamage': 14, 's_charDamage2': 14, 's_charFaction': 4, 's_charKind': 12,
        's_charKindSlaying': 12, 's_charMissionMedal': 4, 's_charProfession': 11,
        's_charProfessionText2': 11, 's_charProfessionAbbrev': 11, 's_categoryName': 10,
        's_observeType': 24, 's_observeTypeHigh': 3, 's_ticketName': 32, 's_guildService': 15,
        's_monthStr': 13, 's_monthStr2': 13, 's_dayStr': 7, 's_unitStrs': 7, 's_keyLowText': 117,
        's_countryText': 196, 's_stateText': 61,
    }
    text_json = {}
    for name, n in text_tables.items():
        vals = [text() for _ in range(n)]
        text_json[name] = vals
        tables.append(c_array(name, 'u32', vals, 10))
    prof_chapter = [0, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3]
    tables.append(c_array('s_profChapter', 'u32', prof_chapter, 11))
    key_info = [[text(), text()] for _ in range(170)]
    tables.append(c_array('s_keyInfo', 'KeyInfo', key_info))
    # A key is bound to itself or to an action (128-297), never to another key: a letter bound to
    # Enter would submit a form while a password is typed. The draw for a key is kept so that the
    # tables after this one stay as they were.
    def binding(key):
        if rng.below(3):
            rng.below(117)
            return key
        return rng.range(128, 297)
    remap = [binding(key) for key in range(117)]
    # Still placeholder bindings, but a character can walk with them: the movement keys, the
    # skill keys, interact, the next target and the world map stand where players expect them.
    for key, action in PLAYABLE_KEYS.items():
        remap[key] = action
    tables.append(c_array('s_keyDefaultRemap', 'u32', remap, 12))
    promotions = [[text(), 78 + i, text()] for i in range(10)]
    tables.append(c_array('s_promotion', 'PromotionConst', promotions))
    route = {
        'ConstStoreData.inc': ['s_store', 's_storeRule'],
        'ConstCharData.inc': ['s_heroClientData', 's_attrib', 's_titleClientData', 's_chapterNameText',
                              's_chapterText2', 's_chapterText3', 's_charCondition', 's_charDamage',
                              's_charDamage2', 's_charFaction', 's_charKind', 's_charKindSlaying',
                              's_charMissionMedal', 's_charProfession', 's_charProfessionText2',
                              's_charProfessionAbbrev', 's_countryText', 's_stateText', 's_profChapter'],
        'ConstItemData.inc': ['s_itemPvp', 's_itemPvpUnlock', 's_itemBook', 's_itemElement', 's_itemFormula',
                              's_itemStarter', 's_itemStarter2', 's_itemAttributeText', 's_itemColorValue',
                              's_itemDescriptionText'],
        'ConstKeyData.inc': ['s_keyInfo', 's_keyDefaultRemap', 's_keyLowText'],
        'ConstTimeData.inc': ['s_monthStr', 's_monthStr2', 's_dayStr', 's_unitStrs'],
    }
    files = {k: [] for k in route}
    files['ConstMiscData.inc'] = []
    for t in tables:
        name = t.split('[')[0].split()[-1]
        dest = next((k for k, names in route.items() if name in names), 'ConstMiscData.inc')
        files[dest].append(t)
    for k, parts in files.items():
        write_inc(k, parts)
    write_json('Misc.json', {'store': store, 'storeRules': store_rules, 'storeArt': STORE_ART, 'heroes': heroes, 'attribs': attribs, 'texts': text_json,
                             'keyInfo': key_info, 'keyDefaultRemap': remap, 'promotions': promotions})


# ---- colours, costumes and composite rectangles ---------------------------------------------------

# The races that have figures (the composite's asset races).
FIGURE_RACES = 3
FIGURE_CHOICES = 12


def figure_colours(name, entries, info):
    """Placeholder data, in place after the draws (which stay, so every later table keeps its
    values): the entries become colour adjustments a figure's skin or hair reads as such (bytes
    brightness + 128, contrast x 64, hue x 128 / pi, saturation x 64, value x 128 of the base
    tone), and every profession of the figure races, profession 0 among them, gets choices."""
    n = len(entries[0])
    for sex in range(2):
        for i in range(n):
            k = i + 7 * sex
            if name == 'Skin':
                # Light to dark, a little warmer or cooler.
                entries[sex][i] = [128 + (k * 5) % 21 - 10, 64, ((k * 3) % 9 - 4) & 0xFF, 56 + (k * 11) % 17,
                                   150 - (k * 37) % 90]
            else:
                # Black, browns, reds and blondes, greys, now and then a dyed colour.
                hue = (k * 29) % 256 if k % 7 == 3 else ((k * 5) % 13 - 6) & 0xFF
                entries[sex][i] = [128, 64 + (k * 3) % 12, hue, 16 + (k * 23) % 80, 40 + (k * 53) % 170]
    for race in range(FIGURE_RACES):
        for p in range(11):
            if info[race][p][1] == 0:
                info[race][p] = [(7 * race + 13 * p) % (n - FIGURE_CHOICES), FIGURE_CHOICES]


def gen_colors():
    dyes = [[[rng.below(256) for _ in range(5)] for _ in range(14)] for _ in range(50)]
    parts = [c_array('s_itemColor', 'u8', dyes).replace('s_itemColor[50]', 's_itemColor[50][14][5]')]
    # Name texts of the indexed colours 1..7 (entry 0 is no colour).
    parts.append(c_array('s_indexedText', 'u32', [STRINGS] + [text() for _ in range(7)], 8))
    data = {'dyes': dyes}
    for name, n in (('Hair', 243), ('Skin', 161)):
        entries = [[[rng.below(256) for _ in range(5)] for _ in range(n)] for _ in range(2)]
        info = []
        for race in range(4):
            row = []
            for p in range(11):
                count = 0 if (p == 0 or rng.below(5) == 0) else rng.range(1, 24)
                first = rng.below(n - count + 1)
                row.append([first, count])
            info.append(row)
        flags = [rng.below(16) for _ in range(n)]
        figure_colours(name, entries, info)
        parts += [c_array('s_color%s' % name, 'u8', entries).replace('s_color%s[2]' % name, 's_color%s[2][%d][5]' % (name, n)),
                  c_array('s_color%sInfo' % name, 'ColorInfo', info).replace('s_color%sInfo[4]' % name, 's_color%sInfo[4][11]' % name),
                  c_array('s_color%sFlags' % name, 'u32', flags, 16)]
        data[name.lower()] = {'entries': entries, 'info': info, 'flags': flags}
    bodies = [[AURAS if rng.below(3) else rng.below(AURAS), [[rng.range(1, 30000) for _ in range(4)] for _ in range(10)]]
              for _ in range(23)]
    hats = [[AURAS if rng.below(3) else rng.below(AURAS), [rng.range(1, 30000) for _ in range(10)]] for _ in range(59)]
    write_inc('ConstColorData.inc', parts)
    parts = [c_array('s_costumeBody', 'CostumeBodyConst', bodies), c_array('s_costumeHat', 'CostumeHatConst', hats)]
    data['costumeBodies'] = bodies
    data['costumeHats'] = hats
    # Composite rectangles: per profession, sex and blit texture a list and nine offsets.
    rects = []
    offsets = []
    nested = [[[] for _ in range(2)] for _ in range(11)]
    dims = [(512, 256), (512, 512), (256, 128), (0, 0), (0, 0), (0, 0)]
    for p in range(11):
        for sex in range(2):
            for b in range(6):
                counts = [rng.below(4) if dims[b][0] else 0 for _ in range(8)]
                off = [0]
                for c in counts:
                    off.append(off[-1] + c)
                offsets.append([len(rects) + o for o in off])
                nested[p][sex].append(offsets[-1])
                w, h = dims[b]
                for _ in range(off[-1]):
                    l, t = rng.below(w // 2), rng.below(h // 2)
                    r, b = l + rng.range(1, w // 2), t + rng.range(1, h // 2)
                    # Blits into the DXT blit textures write whole 4 x 4 blocks, at full and at
                    # half size: every side on a multiple of 8.
                    rects.append([l // 8 * 8, t // 8 * 8, min(w, -(-r // 8) * 8), min(h, -(-b // 8) * 8)])
    parts += [c_array('s_blitRect', 'BlitRect', rects or [[0, 0, 0, 0]]),
              c_array('s_blitOffsets', 'u32', nested).replace('s_blitOffsets[11]', 's_blitOffsets[11][2][6][9]')]
    data['blitRects'] = rects
    data['blitOffsets'] = offsets
    write_inc('ConstCostumeData.inc', parts)
    write_json('Colors.json', data)


def main():
    gen_text()
    gen_skills()
    gen_missions()
    gen_misc()
    gen_colors()


if __name__ == '__main__':
    main()

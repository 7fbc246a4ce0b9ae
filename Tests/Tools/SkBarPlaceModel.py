#!/usr/bin/python3
"""A model of placing a skill from a list onto a skill-bar slot, written from the skill bar's
written rules alone: the counterpart variant and the fixed replacement, the copies the character
owns (one in a map that grants every skill), moving copy 0 when every owned copy is on the bar, and
otherwise emptying the conflicting slots (the same skill unless it may stand twice, a second elite
skill, a third limited skill counted from slot 7 down, the two exclusive titles) before putting the
lowest free copy. Skills' flags, titles and counterparts come from Tests/Data/Const/Skills.json.

    SkBarPlaceModel.py --write      rewrites Tests/Data/GmSkBar/Placement.json

Each case: the bar before ([skill, copy] a slot), the copies owned, whether the map grants every
skill, the dropped skill and the slot; the bar after and the skills whose removal is announced.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SKILLS_JSON = os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Skills.json')
OUT = os.path.join(ROOT, 'Tests', 'Data', 'GmSkBar', 'Placement.json')

SKILLS = 3434
HOTKEYS = 8
ELITE = 0x4
TWICE = 0x10
LIMITED = 0x80000
VARIANT = 0x400000


def load_skills():
    with open(SKILLS_JSON) as f:
        return {s['id']: s for s in json.load(f)['skills']}


def conflicts(skills, skill, replace_slot, bar):
    """Slots to empty before skill goes into replace_slot: bar is the eight skill ids."""
    placed = skills[skill]
    marked = set()
    limited_seen = 0
    for i in range(HOTKEYS - 1, -1, -1):
        other = skills[bar[i]]
        if bar[i] == skill and not placed['flags'] & TWICE:
            marked.add(i)
        elif i != replace_slot and placed['flags'] & other['flags'] & ELITE:
            marked.add(i)
        elif i != replace_slot and placed['flags'] & other['flags'] & LIMITED:
            limited_seen += 1
            if limited_seen >= 3:
                marked.add(i)
        elif {placed['title'], other['title']} == {5, 6}:
            marked.add(i)
    return sorted(marked)


def place(skills, bar, owned, all_skills_map, source, hot_key):
    """bar: [[skill, copy]] * 8; owned: {skill: copies}. Returns (new bar, announced removals)."""
    bar = [list(slot) for slot in bar]
    skill = source
    record = skills[source]
    if record['related'] != SKILLS and record['flags'] & VARIANT:
        skill = record['related']
    if skill == 3068:
        skill = 411
    copies = 1 if all_skills_map else owned.get(skill, 0)
    if not copies:
        return bar, []
    in_use = set()
    copy_zero_slot = HOTKEYS
    for i in range(HOTKEYS - 1, -1, -1):
        if bar[i][0] == skill:
            in_use.add(bar[i][1])
            if bar[i][1] == 0:
                copy_zero_slot = i
    free = 0
    while free in in_use:
        free += 1
    if free >= copies:
        assert copy_zero_slot != HOTKEYS
        bar[copy_zero_slot] = [0, 0]
        bar[hot_key] = [skill, 0]
        return bar, []
    announced = []
    for i in conflicts(skills, skill, hot_key, [s for s, _ in bar]):
        removed = bar[i][0]
        bar[i] = [0, 0]
        if skills[removed]['flags'] & LIMITED:
            announced.append(removed)
    bar[hot_key] = [skill, free]
    return bar, announced


def plain(skills, flags=0, count=1, exclude=()):
    """Skills of profession 1 that carry exactly the given flag bits of interest and no title."""
    mask = ELITE | TWICE | LIMITED | VARIANT
    out = [s['id'] for s in skills.values()
           if s['id'] and s['profession'] == 1 and s['flags'] & mask == flags and s['title'] == 48
           and s['id'] not in exclude]
    return sorted(out)[:count]


def cases(skills):
    a, b, c = plain(skills, count=3)
    twice, = plain(skills, TWICE)
    e1, e2 = plain(skills, ELITE, 2)
    l1, l2, l3, l4 = plain(skills, LIMITED, 4)
    t5 = min(s['id'] for s in skills.values() if s['title'] == 5 and not s['flags'] & (ELITE | LIMITED | VARIANT))
    t6 = min(s['id'] for s in skills.values() if s['title'] == 6 and not s['flags'] & (ELITE | LIMITED | VARIANT))
    variant = min(s['id'] for s in skills.values() if s['flags'] & VARIANT and s['related'] != SKILLS
                  and not skills[s['related']]['flags'] & (ELITE | LIMITED | VARIANT)
                  and skills[s['related']]['title'] == 48)
    empty = [[0, 0]] * HOTKEYS

    def bar(**slots):
        out = [list(x) for x in empty]
        for key, value in slots.items():
            out[int(key[1:])] = list(value)
        return out

    rows = [
        ('into an empty bar', empty, {a: 1}, False, a, 2),
        ('not owned: nothing', empty, {}, False, a, 2),
        ('a map granting every skill', empty, {}, True, a, 4),
        ('the only copy moves from slot 5', bar(s5=[a, 0]), {a: 1}, False, a, 0),
        ('a second copy is added', bar(s1=[twice, 0]), {twice: 2}, False, twice, 3),
        ('a third drop of two copies moves copy 0', bar(s1=[twice, 0], s3=[twice, 1]), {twice: 2}, False, twice, 6),
        ('the lowest free copy', bar(s0=[twice, 1], s6=[twice, 2]), {twice: 3}, False, twice, 4),
        ('a second copy of a skill that may not stand twice', bar(s2=[a, 0]), {a: 2}, False, a, 7),
        ('a second elite skill empties the first', bar(s4=[e1, 0], s1=[b, 0]), {e2: 1}, False, e2, 0),
        ('an elite skill over the elite one', bar(s4=[e1, 0]), {e2: 1}, False, e2, 4),
        ('a third limited skill is announced', bar(s7=[l1, 0], s5=[l2, 0], s2=[l3, 0]), {l4: 1}, False, l4, 0),
        ('two limited skills stay', bar(s7=[l1, 0], s5=[l2, 0]), {l3: 1}, False, l3, 0),
        ('exclusive titles', bar(s3=[t5, 0], s6=[c, 0]), {t6: 1}, False, t6, 1),
        ('a counterpart variant places its skill', bar(s0=[b, 0]), {skills[variant]['related']: 1}, False, variant, 2),
        ('the fixed replacement', empty, {411: 1}, False, 3068, 5),
        ('replacing a skill in the slot', bar(s2=[b, 0], s3=[c, 0]), {a: 1}, False, a, 2),
    ]
    out = []
    for name, before, owned, all_skills, source, hot_key in rows:
        after, announced = place(skills, before, owned, all_skills, source, hot_key)
        out.append({'name': name, 'bar': before, 'owned': [[k, v] for k, v in sorted(owned.items())],
                    'allSkillsMap': all_skills, 'source': source, 'hotKey': hot_key,
                    'after': after, 'announced': announced})
    return out


def dump(rows):
    lines = ['[']
    for i, row in enumerate(rows):
        lines.append('  ' + json.dumps(row, sort_keys=True) + (',' if i + 1 < len(rows) else ''))
    lines.append(']')
    return '\n'.join(lines) + '\n'


def main(argv):
    if argv != ['--write']:
        sys.stderr.write(__doc__)
        return 2
    with open(OUT, 'w') as f:
        f.write(dump(cases(load_skills())))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

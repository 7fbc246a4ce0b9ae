#!/usr/bin/python3
"""The start menu's rules, written from the item flags' definitions alone, as a reference for the
client's answers.

  StartMenuRules.py ITEMS.json OURS.json

ITEMS.json is the transcription of the items (Tests/Data/GmView/StartMenuItems.json); OURS.json is
what the client wrote: its item table, its popup order and, for a grid of game states, whether
each item is shown, available and enabled. Prints "ok", or one line a difference, and exits 1 then.
A grid that misses a state of the full grid (every map kind x observer x mission flags 0x40000
and 0x80000 x mission type 4 x chapter five x party x score entries) is a difference too.
"""

import itertools
import json
import sys

MAPS = ('outpost', 'explorable', 'other')

# Visibility rules.
PRIVILEGED_ONLY = 0x1
PRIVILEGED_OR_GM = 0x2
EXPLORABLE_ONLY = 0x10
OUTPOSTS_ONLY = 0x200
OBSERVERS_ONLY = 0x100
NOT_FOR_OBSERVERS = 0x80
# Availability rules.
ONLY_EXPLORABLE_40000 = 0x800
NOT_OUTSIDE_OUTPOSTS = 0x400
NOT_WHILE_OBSERVING = 0x40
NOT_MISSION_TYPE_4 = 0x4
NOT_FLAG_80000 = 0x1000
EXPLORABLE_40000_OR_SCORES = 0x2000
NOT_EXPLORABLE_CHAPTER_FIVE = 0x8

PARTY_SEARCH = 14
SHOWN_DIFFERENCES = 12


def shown(flags, s):
    if flags & PRIVILEGED_ONLY and not s['privileged']:
        return False
    if flags & PRIVILEGED_OR_GM and not (s['privileged'] or s['gameMaster']):
        return False
    if flags & EXPLORABLE_ONLY and s['map'] != 'explorable':
        return False
    if flags & OUTPOSTS_ONLY and s['map'] != 'outpost':
        return False
    if flags & OBSERVERS_ONLY and not s['observer']:
        return False
    if flags & NOT_FOR_OBSERVERS and s['observer']:
        return False
    return True


def available(flags, s):
    explorable_40000 = s['map'] == 'explorable' and s['missionFlags'] & 0x40000 != 0
    if flags & ONLY_EXPLORABLE_40000 and not explorable_40000:
        return False
    if flags & NOT_OUTSIDE_OUTPOSTS and s['map'] != 'outpost':
        return False
    if flags & NOT_WHILE_OBSERVING and s['observer']:
        return False
    if flags & NOT_MISSION_TYPE_4 and s['missionType'] == 4:
        return False
    if flags & NOT_FLAG_80000 and s['missionFlags'] & 0x80000:
        return False
    if flags & EXPLORABLE_40000_OR_SCORES and not (explorable_40000 or s['scores']):
        return False
    if flags & NOT_EXPLORABLE_CHAPTER_FIVE and s['map'] == 'explorable' and s['chapterFive']:
        return False
    return True


def enabled(item, flags, s):
    return shown(flags, s) and available(flags, s) and (item != PARTY_SEARCH or s['party'])


def grid():
    """Every state the comparison must cover, as a key."""
    for parts in itertools.product(MAPS, (0, 1), (0, 0x40000, 0x80000, 0xC0000), (0, 4), (0, 1), (0, 1), (0, 1)):
        yield parts


def key(s):
    return (s['map'], s['observer'], s['missionFlags'], s['missionType'], s['chapterFive'], s['party'], s['scores'])


def compare(items_path, ours_path):
    with open(items_path) as f:
        items = json.load(f)
    with open(ours_path) as f:
        ours = json.load(f)
    out = []
    want = items['items']
    if len(ours['items']) != len(want):
        out.append('items: %d, want %d' % (len(ours['items']), len(want)))
    for w, o in zip(want, ours['items']):
        for field in ('text', 'textChapterFive', 'key', 'pref', 'activation', 'dialog'):
            if o[field] != w[field]:
                out.append('item %d %s: %r, want %r' % (w['item'], field, o[field], w[field]))
        if o['flags'] != int(w['flags'], 16):
            out.append('item %d flags: %#x, want %s' % (w['item'], o['flags'], w['flags']))
    popup = [17 if p == 'separator' else p for p in items['popup']]
    if ours['popup'] != popup:
        out.append('popup: %r, want %r' % (ours['popup'], popup))
    seen = set()
    for s in ours['grid']:
        s.setdefault('privileged', 0)
        s.setdefault('gameMaster', 0)
        seen.add(key(s))
        for w, answer in zip(want, s['answers']):
            flags = int(w['flags'], 16)
            expect = [int(shown(flags, s)), int(available(flags, s)), int(enabled(w['item'], flags, s))]
            if answer != expect:
                out.append('item %d in %r: shown, available, enabled %r, want %r' % (w['item'], key(s), answer, expect))
    missing = [k for k in grid() if k not in seen]
    if missing:
        out.append('%d states of the grid missing, first %r' % (len(missing), missing[0]))
    if len(out) > SHOWN_DIFFERENCES:
        out = out[:SHOWN_DIFFERENCES] + ['... and %d more' % (len(out) - SHOWN_DIFFERENCES)]
    return out


def main():
    differences = compare(sys.argv[1], sys.argv[2])
    for line in differences:
        print(line)
    if not differences:
        print('ok')
    return 1 if differences else 0


if __name__ == '__main__':
    sys.exit(main())

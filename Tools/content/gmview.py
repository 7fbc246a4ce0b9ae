#!/usr/bin/python3
"""The game view's content: English placeholder strings of the HUD titles and of the chat lines the
view posts when it is created, the two hover cursors (32 x 32 art: the arrow with an ally's or a
foe's badge) and the two sounds of entering and leaving the game view (short fixture sounds).
Placeholder data, drawn deterministically by hudart.py and taken from Tests/Data/Sound.

    gmview.py OUT_FOLDER     writes <id>.tga of the cursors and <id>.mp3 of the sounds

STRINGS joins the English string files; files() -> {file id: bytes} is what the content builder
stores.
"""
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, os.path.join(TOOLS, 'content'))
import hudart  # noqa: E402

CURSOR_ALLY = 9075
CURSOR_FOE = 9077
SOUND_ENTER = 265625
SOUND_LEAVE = 265626
SOUNDS = {SOUND_ENTER: 'intensity22.mp3', SOUND_LEAVE: 'crc22.mp3'}

STRINGS = {
    # The start menu's entries.
    843: 'All bags',
    844: 'Attributes',
    846: 'Options',
    847: 'Friends',
    848: 'Guild',
    849: 'Inventory',
    850: 'World map',
    851: 'Map',
    852: 'Observe',
    853: 'Leave observation',
    854: 'Interface',
    855: 'Party',
    856: 'Quest log',
    1151: 'Scores',
    35893: 'Skills',
    47732: 'Party search',
    69098: 'Help',
    78943: 'Skills and heroes',
    # The HUD elements' titles (the customisation page lists them by these).
    731: 'Dialogue',
    732: 'Second dialogue',
    733: 'Announcements',
    734: 'Bundle',
    735: 'Compass',
    736: 'District',
    737: 'Effects',
    738: 'Energy',
    739: 'Experience',
    740: 'Health',
    741: 'Hints',
    742: 'Mission progress',
    743: 'Automatic observation',
    744: 'Observed parties',
    745: 'Skill bar',
    746: 'Skill monitor',
    747: 'Skill warm-up',
    748: 'Maintained effects',
    749: 'Menu',
    750: 'Target',
    752: 'Weapon sets',
    845: 'Chat',
    1094: 'Trade',
    39368: 'Trade button',
    51742: 'Damage monitor',
    51771: 'Notices',
    57883: 'Download status',
    59866: 'Mission status',
    78872: 'Clock',
    # Chat lines of the view's creation: the guild's texts, a hero's warnings.
    32921: 'Guild announcement: %str1%',
    32922: 'Guild notice: %str1%',
    32923: 'Guild message of the day: %str1%',
    1643: '%str1%: %str2%',
    56560: 'has no skills. Press %str1% to choose them.',
    56561: 'has no weapon. Press %str1% to equip one.',
    82876: '%str1%',
    82779: 'This hero fights in this mission with its own rules.',
}


def files():
    out = {CURSOR_ALLY: hudart.make(CURSOR_ALLY), CURSOR_FOE: hudart.make(CURSOR_FOE)}
    for file_id, name in SOUNDS.items():
        with open(os.path.join(ROOT, 'Tests', 'Data', 'Sound', name), 'rb') as f:
            out[file_id] = f.read()
    return out


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[0], exist_ok=True)
    for file_id, data in sorted(files().items()):
        ext = 'mp3' if file_id in SOUNDS else 'tga'
        with open(os.path.join(argv[0], '%d.%s' % (file_id, ext)), 'wb') as out:
            out.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

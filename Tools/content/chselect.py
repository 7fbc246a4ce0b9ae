"""The character selection screen's placeholder content: English strings for its buttons, lists
and slot counter, and the band art along its edge (uiart.py's painter). Made deterministically;
placeholder data.

files() -> {file id: bytes} is what the content builder (content.demo_catalog) serves; STRINGS
go into the English string files beside the login screen's.
"""
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
import uiart  # noqa: E402

# The band across the screen (256 x 64).
BAND_ART = 164426

STRINGS = {
    # The buttons.
    450: 'Log Out',
    451: 'Play',
    447: 'Create',
    448: 'Delete',
    449: 'Account',
    87533: 'Rename',
    # The slot counter: the slot total, then the characters.
    41843: 'Characters: %num2% of %num1%',
    # The online-status list.
    71968: 'Away',
    71969: 'Do Not Disturb',
    71970: 'Offline',
    71971: 'Online',
    # The sort list and its label.
    33901: 'By Slot',
    33903: 'By Name',
    34767: 'By Kind',
    36213: 'Sort',
    # The error boxes over the selection: their button and the general text of an error.
    23: 'OK',
    1272: 'That did not work. Please try again later.',
}


def files():
    return {BAND_ART: uiart.band(256, 64)}


def table():
    """STRINGS as a table of Tools/MakeStringFile.py (one UTF-16 record a line)."""
    return ''.join('%d\tutf16\t%s\n' % (sid, text) for sid, text in sorted(STRINGS.items()))


def main(argv):
    if len(argv) != 2 or argv[0] != 'table':
        sys.stderr.write('usage: chselect.py table OUT\n')
        return 2
    with open(argv[1], 'w', encoding='utf-8') as out:
        out.write(table())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

"""English placeholder strings of the map labels: the line under a map's name that says what kind
of place it is, the guild hall's and the alliance's lines. Placeholder data.

STRINGS goes into the English string files beside the login screen's.
"""
import sys

STRINGS = {
    # Kinds of place, by the map's kind.
    819: 'Outpost',
    23682: 'Mission Outpost',
    23681: 'Explorable Area',
    31435: 'Arena',
    818: 'Town',
    1213: 'Challenge Area',
    820: 'Harbour',
    32240: 'Locked Mission',
    31434: 'Competitive Area',
    32241: 'Tournament Hall',
    71287: 'Dungeon',
    77605: 'Festival Grounds',
    # A guild's name and tag (the hall's guild, the alliance holding a map).
    510: '%str1% [%str2%]',
    # The kind of place, then the alliance that holds it.
    33061: '%str1% - held by %str2%',
}


def table():
    """STRINGS as a table of Tools/MakeStringFile.py (one UTF-16 record a line)."""
    return ''.join('%d\tutf16\t%s\n' % (sid, text) for sid, text in sorted(STRINGS.items()))


def main(argv):
    if len(argv) != 2 or argv[0] != 'table':
        sys.stderr.write('usage: gmlabel.py table OUT\n')
        return 2
    with open(argv[1], 'w', encoding='utf-8') as out:
        out.write(table())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

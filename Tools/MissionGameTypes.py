#!/usr/bin/python3
"""The game type of every mission type code below 32 in modes 0, 1 and 2, from the game-type rows
as written down for travel, in lookup order. Column 1 serves
mode 0 (outposts), column 0 every other mode; the first row that matches wins, 17 when none does.
Usage: MissionGameTypes.py OUT
"""
import sys

# "type code -> game type" in row order, per mode column.
OUTPOST_ROWS = '1->5, 0->5, 6->5, 7->5, 15->5, 19->15, 13->0, 5->3, 8->3, 9->3, 10->3, 11->3, 13->3, 4->2, 12->7'
GAME_ROWS = '20->16, 16->6, 1->6, 0->6, 6->6, 7->6, 5->4, 8->4, 9->4, 11->4, 2->1, 14->1, 18->1, 3->10, 12->8'


def parse(column, text):
    return [(column,) + tuple(int(n) for n in pair.split('->')) for pair in text.split(', ')]


ROWS = parse(1, OUTPOST_ROWS) + parse(0, GAME_ROWS)
NONE = 17


def game_type(type_code, mode):
    column = 1 if mode == 0 else 0
    for row_column, row_type, result in ROWS:
        if row_column == column and row_type == type_code:
            return result
    return NONE


def main():
    assert len(ROWS) == 30
    with open(sys.argv[1], 'w') as out:
        for type_code in range(32):
            for mode in range(3):
                out.write('%d %d %d\n' % (type_code, mode, game_type(type_code, mode)))


if __name__ == '__main__':
    main()

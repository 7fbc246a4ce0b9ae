#!/usr/bin/python3
"""English placeholder strings of the name entry and of the character delete and rename dialogs,
and the rule marks' art: four 32 x 32 cells on 64 x 64 (cell 1 passed, 3 failed). Placeholder
data, made deterministically by Tools/ArtGen.py's painters.

    chdialogs.py OUT_FOLDER     writes <id>.tga of the art

STRINGS joins the English string files; files() -> {file id: bytes} is the art the content
builder stores.
"""
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
import ArtGen  # noqa: E402
import uiart  # noqa: E402

MARK_ART = 157942

STRINGS = {
    # The name entry: modes, status, explanations.
    1165: 'Name mode',
    1166: 'Simplified Chinese',
    1167: 'Traditional Chinese',
    1168: 'English',
    1169: 'Japanese',
    1170: 'Korean',
    1171: '%num1% more characters fit.',
    1172: 'No more characters fit.',
    1173: 'The name is too short.',
    1175: 'Traditional Chinese names use Chinese characters.',
    1176: 'English names are two or more words of letters.',
    1177: 'Japanese names use kana or kanji.',
    1178: 'Korean names use Hangul.',
    # The rule lines: failed, then passed.
    1179: 'At least %num1% characters.',
    1180: 'At least %num1% characters: done.',
    1181: 'At most %num1% characters.',
    1182: 'At most %num1% characters: done.',
    1185: 'Contains a Traditional Chinese character.',
    1186: 'Contains a Traditional Chinese character: done.',
    1187: 'Contains a Japanese character.',
    1188: 'Contains a Japanese character: done.',
    1189: 'Contains a Hangul character.',
    1190: 'Contains a Hangul character: done.',
    1191: 'At least two words.',
    1192: 'At least two words: done.',
    1193: 'Only Simplified Chinese characters, no digits.',
    1194: 'Only Simplified Chinese characters, no digits: done.',
    1195: 'Only Traditional Chinese characters, no digits.',
    1196: 'Only Traditional Chinese characters, no digits: done.',
    1197: 'Only letters in their places, no digits.',
    1198: 'Only letters in their places, no digits: done.',
    1199: 'Only Japanese characters, no digits.',
    1200: 'Only Japanese characters, no digits: done.',
    1201: 'Only Hangul, no digits.',
    1202: 'Only Hangul, no digits: done.',
    1203: 'Only letters, no digits.',
    1204: 'Only letters, no digits: done.',
    1205: 'No spaces.',
    1206: 'No spaces: done.',
    18430: 'Contains a Simplified Chinese character.',
    18431: 'Contains a Simplified Chinese character: done.',
    # The delete and rename dialogs.
    25: 'Yes',
    26: 'No',
    444: 'Cancel',
    445: 'Rename',
    446: 'Choose a new name for %str1%.',
    448: 'Delete',
    469: 'To delete %str1% for good, type the name below.',
    87530: 'Rename %str1% (renames used: %num1%).',
    87531: 'Type the current name again:',
    87532: 'The new name:',
    87735: 'The current name does not match yet.',
    87736: 'The current name matches.',
    87755: 'Rename this character now? This cannot be undone.',
    # Refused renames, quoting the new name.
    1273: 'The name %str1% is already taken.',
    1274: 'The name %str1% is not allowed.',
    1275: 'The name %str1% does not follow the naming rules.',
    88054: 'The name %str1% cannot be taken with a paid rename.',
    87738: 'No paid rename is left for %str1%.',
}


def files():
    return {MARK_ART: uiart.marks(64, 64)}


def main(argv):
    return ArtGen.content_main(argv, __doc__, files)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

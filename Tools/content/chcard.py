#!/usr/bin/python3
"""The character selection cards' placeholder content: a background for each region of the card
table (a horizon with an emblem of its own shape and colour), the empty card, the unknown place,
the band under the cards and the info panel's backdrop; English placeholder strings for the info
panel. Placeholder data, made deterministically by uiart.py's painters.

    chcard.py OUT_FOLDER     writes <id>.tga for every file below

files() -> {file id: bytes} is what the content builder stores under those ids; STRINGS joins the
English string files (misc_json: the constant tables' Misc.json, for chapter and profession names).
Text 3 (no profession) is left out: the login screen shows the same id, and it has its own wording.
"""
import json
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
import ArtGen  # noqa: E402
import uiart  # noqa: E402

# The card background of regions 0 to 26 (Client/Ui/Char/UiChCard.cpp keeps the same table).
REGION_ART = [164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,
              164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,
              283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400]
EMPTY_CARD_ART = 164398
UNKNOWN_PLACE_ART = 164404
BAND_ART = 200570
INFO_BACKDROP_ART = 296984

# (file id, width, height, painter) of the art that is not a region background: the empty card
# invites a new character.
OTHER_ART = [(EMPTY_CARD_ART, 128, 128, uiart.picture(None, 'plus', 'panel_dark')), (BAND_ART, 512, 256, uiart.band),
             (INFO_BACKDROP_ART, 128, 128, uiart.nine('panel_dark'))]

STRINGS = {
    8: '%str1%',
    10: '',
    11: '',
    455: 'Location: %str1%',
    456: 'Roleplaying character',
    457: 'PvP character',
    458: 'Level %num1%',
    459: 'Character',
    460: 'This character must be updated before it can be shown.',
    511: 'Guild Hall',
    767: '%str1%/%str2%',
}


def backgrounds():
    """Every distinct region art with its own emblem, in table order."""
    ids = sorted(set(REGION_ART) | {UNKNOWN_PLACE_ART}, key=lambda i: (REGION_ART + [i]).index(i))
    return {art_id: uiart.region_picture(n)(128, 128) for n, art_id in enumerate(ids)}


def files():
    out = backgrounds()
    out.update({art_id: paint(w, h) for art_id, w, h, paint in OTHER_ART})
    return out


def strings(misc_json=os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Misc.json')):
    """STRINGS with the chapter texts and profession names of the constant tables."""
    with open(misc_json) as f:
        texts = json.load(f)['texts']
    out = {sid: 'Campaign %d' % chapter for chapter, sid in enumerate(texts['s_chapterText2'])}
    out.update({sid: 'Profession %d' % p for p, sid in enumerate(texts['s_charProfession'])})
    out.update(STRINGS)
    return out


def main(argv):
    return ArtGen.content_main(argv, __doc__, files)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

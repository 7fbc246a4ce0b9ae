#!/usr/bin/python3
"""The character selection cards' placeholder content: a background for each region of the card
table (each its own colour, labelled with its id), the empty card, the unknown place, the band
under the cards and the info panel's backdrop; English placeholder strings for the info panel.
Placeholder data, made deterministically.

    chcard.py OUT_FOLDER     writes <id>.tga for every file below

files() -> {file id: bytes} is what the content builder stores under those ids; STRINGS joins the
English string files (misc_json: the constant tables' Misc.json, for chapter and profession names).
Text 3 (no profession) is left out: the login screen shows the same id, and it has its own wording.
"""
import colorsys
import json
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
import ArtGen  # noqa: E402

# The card background of regions 0 to 26 (Client/Ui/Char/UiChCard.cpp keeps the same table).
REGION_ART = [164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,
              164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,
              283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400]
EMPTY_CARD_ART = 164398
UNKNOWN_PLACE_ART = 164404
BAND_ART = 200570
INFO_BACKDROP_ART = 296984

# (file id, width, height) of the art that is not a region background.
OTHER_ART = [(EMPTY_CARD_ART, 128, 128), (BAND_ART, 512, 256), (INFO_BACKDROP_ART, 128, 128)]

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
    """Every distinct region art with its own hue, in table order."""
    ids = sorted(set(REGION_ART) | {UNKNOWN_PLACE_ART}, key=lambda i: (REGION_ART + [i]).index(i))
    out = {}
    for n, art_id in enumerate(ids):
        r, g, b = colorsys.hsv_to_rgb(n / len(ids), 0.7, 0.85)
        canvas = ArtGen.Canvas(128, 128)
        canvas.fill(0, 0, 128, 128, (int(r * 255), int(g * 255), int(b * 255)))
        text = str(art_id)
        scale = ArtGen.label_scale(128, 128, len(text))
        canvas.number(text, scale, scale, scale)
        out[art_id] = canvas.tga()
    return out


def files():
    out = backgrounds()
    out.update({art_id: ArtGen.make(art_id, w, h, '') for art_id, w, h in OTHER_ART})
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

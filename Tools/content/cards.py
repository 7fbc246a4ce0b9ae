#!/usr/bin/python3
"""The card carousels' placeholder art: the pictures of the roleplay or PvP page and of the
chapter, profession and sex pages, the frame model's glow layer and the selection border, at the
sizes the carousel maps them. Placeholder data, made deterministically by Tools/ArtGen.py.

    cards.py OUT_FOLDER     writes <id>.tga for every file below

files() -> {file id: bytes} is what the content builder stores under those ids.
"""
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
import ArtGen  # noqa: E402
import uiart  # noqa: E402

PREPARE_ART = [164471, 164473]  # roleplay, PvP
CHAPTER_ART = [410201, 410202, 410203]
PROFESSION_ART = list(range(410211, 410221))  # professions 1 to 10
SEX_ART = [410231, 410232]
GLOW_ART = 164307
BORDER_ART = 164397

# (file id, width, height, painter). Profession cards are tall: the carousel shows the left
# 0.898 by the top 0.877 of a 128 x 256 picture, so their title sits in the upper part.
ART = ([(PREPARE_ART[0], 128, 128, uiart.picture('Roleplay', 'star')),
        (PREPARE_ART[1], 128, 128, uiart.picture('PvP', 'cross'))] +
       [(art, 128, 128, uiart.picture('Campaign %d' % (i + 1), ArtGen.SHAPES[i])) for i, art in enumerate(CHAPTER_ART)] +
       [(art, 128, 256, uiart.card('Profession %d' % (i + 1), ArtGen.SHAPES[i])) for i, art in enumerate(PROFESSION_ART)] +
       [(SEX_ART[0], 128, 256, uiart.card('Male', 'arrow_up')), (SEX_ART[1], 128, 256, uiart.card('Female', 'circle'))] +
       [(GLOW_ART, 32, 32, lambda w, h: ArtGen.glow(w, h)), (BORDER_ART, 64, 16, uiart.card_border)])


def files():
    return {art_id: paint(w, h) for art_id, w, h, paint in ART}


def main(argv):
    return ArtGen.content_main(argv, __doc__, files)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

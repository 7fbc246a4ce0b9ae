#!/usr/bin/python3
"""The appearance and body pages' placeholder art: the picker cells' frame, the body-scale page's
band, the slider's track and its marker, at the sizes the pages map them. Placeholder data, made
deterministically by Tools/ArtGen.py.

    appearance.py OUT_FOLDER     writes <id>.tga for every file below

files() -> {file id: bytes} is what the content builder stores under those ids.
"""
import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
import ArtGen  # noqa: E402
import uiart  # noqa: E402

CELL_FRAME_ART = 192420
BODY_BAND_ART = 192421
TRACK_ART = 192422
MARKER_ART = 192423

# (file id, width, height, painter). The cell frame is drawn in thirds: a frame around a clear face.
ART = [(CELL_FRAME_ART, 64, 64, uiart.nine('clear', 'frame_light')), (BODY_BAND_ART, 128, 64, uiart.band),
       (TRACK_ART, 64, 16, uiart.nine('edit', 'frame', False)), (MARKER_ART, 32, 32, uiart.knob(True))]


def files():
    return {art_id: paint(w, h) for art_id, w, h, paint in ART}


def main(argv):
    return ArtGen.content_main(argv, __doc__, files)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

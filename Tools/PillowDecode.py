#!/usr/bin/python3
"""Decodes an image file with Pillow and writes its pixels as RGBA bytes, rows from the top:
the tests' independent reader of the files our writers make.

    /usr/bin/python3 Tools/PillowDecode.py <image> <out.rgba>
"""

import sys

from PIL import Image

im = Image.open(sys.argv[1])
im.load()
with open(sys.argv[2], "wb") as f:
    f.write(im.convert("RGBA").tobytes())

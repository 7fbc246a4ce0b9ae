#!/usr/bin/python3
"""Makes the download windows' embedded pictures: placeholder art with the product's name in the
interface's palette (palette.py), BC1 blocks, each stream through vycmp, written as a C++ include.

  dnpictures.py VYCMP OUT.inc
"""
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dxt  # noqa: E402
from palette import PALETTE  # noqa: E402
import freetype  # noqa: E402
from PIL import Image, ImageDraw, ImageFont  # noqa: E402

NAME = "Veyrmont"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def grey(v, a=255):
    return (a << 24) | (v << 16) | (v << 8) | v


def rgb(r, g, b, a=255):
    return (a << 24) | (r << 16) | (g << 8) | b


def text_mask(w, h, text, font_path, size):
    """Coverage of the text centred in a w x h picture, 0..255 per pixel."""
    # A missing glyph would be drawn as the font's empty box, not fail.
    face = freetype.Face(font_path)
    missing = "".join(c for c in text if not face.get_char_index(ord(c)))
    if missing:
        raise SystemExit("dnpictures: %s has no glyph for %r" % (font_path, missing))
    font = ImageFont.truetype(font_path, size)
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).text((w / 2, h / 2), text, font=font, fill=255, anchor="mm")
    return mask.load()


def rgb_of(name):
    return PALETTE[name][:3]


def logo(w, h, font_path, size):
    cx, cy = w / 2, h / 2
    text = text_mask(w, h, NAME, font_path, size)
    def art(x, y):
        t = y / h
        r, g, b = (int(a + (c - a) * t) for a, c in zip(rgb_of('backdrop'), rgb_of('button')))
        d = math.hypot((x - cx) / (h * 0.9), (y - cy) / (h * 0.45))
        if 0.55 < d < 0.7:
            return rgb_of('frame_light')
        if d < 0.55 and abs(y - cy) < h * 0.05:
            return rgb_of('frame')
        return (r, g, b)
    def px(x, y):
        # Light lettering over the art, a dark edge where it is partly covered.
        c, a = art(x, y), text[x, y] / 255
        edge = max(text[i, j] for i in (max(x - 1, 0), min(x + 1, w - 1))
                   for j in (max(y - 1, 0), min(y + 1, h - 1))) / 255
        c = [v * (1 - 0.8 * edge) for v in c]
        return rgb(*(int(v * (1 - a) + t * a + 0.5) for v, t in zip(c, rgb_of('text'))))
    return px


def logo_small(w, h):
    return logo(w, h, FONT, 40)


def logo_full(w, h):
    return logo(w, h, FONT, 72)


def banner(w, h):
    return lambda x, y: grey(255 - int(60 * abs(y - h / 2) / (h / 2)))


def icon(w, h):
    def px(x, y):
        if 2 <= x < 14 and 3 <= y < 13:
            return rgb(*rgb_of('frame_light')) if y > 4 else rgb(*rgb_of('frame'))
        return 0
    return px


def emblem(w, h):
    # Greys between 0x40 and 0x6A so that the highlight sweep shows over it.
    def px(x, y):
        d = math.hypot(x - w / 2 + 0.5, y - h / 2 + 0.5)
        if d > 30:
            return 0
        return grey(0x40 + int(0x2A * (1 - d / 30)))
    return px


PICTURES = [
    ("kLogo", 460, 136, logo_small), ("kLogoFull", 512, 360, logo_full), ("kBanner", 512, 84, banner),
    ("kIcon", 16, 16, icon), ("kEmblem", 80, 64, emblem),
]


def blocks(w, h, fn):
    out = bytearray()
    for by in range(0, h, 4):
        for bx in range(0, w, 4):
            pixels = [fn(bx + i % 4, by + i // 4) for i in range(16)]
            words = dxt.encode(pixels, 1, 0)
            out += words[0].to_bytes(4, "little") + words[1].to_bytes(4, "little")
    return bytes(out)


def main(argv):
    vycmp, out_path = argv[1], argv[2]
    lines = ["// Made by Tools/content/dnpictures.py; do not edit.", ""]
    with tempfile.TemporaryDirectory() as tmp:
        for name, w, h, fn in PICTURES:
            raw = blocks(w, h, fn(w, h))
            src, dst = os.path.join(tmp, name), os.path.join(tmp, name + ".cmp")
            with open(src, "wb") as f:
                f.write(raw)
            subprocess.run([vycmp, src, dst], check=True, stdout=subprocess.DEVNULL)
            with open(dst, "rb") as f:
                data = f.read()
            lines.append("const u8 %sData[] = {" % name)
            for i in range(0, len(data), 24):
                lines.append("    " + ", ".join("%d" % b for b in data[i:i + 24]) + ",")
            lines.append("};")
            lines.append("const DnPictureData %s = {%d, %d, %d, %sData, %d};" % (name, w, h, len(data), name, len(raw)))
            lines.append("")
    with open(out_path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv)

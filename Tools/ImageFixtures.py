#!/usr/bin/python3
"""Makes the image-file fixtures under Tests/Data/Img/Files and, beside each, Pillow's decode of
it as the reference the tests compare with.

Files Pillow writes come from Pillow; formats or variants it can't write (run-length BMP, 5-6-5
and alpha bit fields, DCX, PSD, block-compressed DDS, mip chains) are put together here from the
formats' published layouts, and still decoded by Pillow. Every run gives the same bytes.

    /usr/bin/python3 Tools/ImageFixtures.py [out-folder]

Writes <name>.<ext>, <name>.rgba (Pillow's pixels: width x height RGBA bytes, rows from the
top) and manifest.txt, one line a fixture: "<file> <rgba> <width> <height> <compare>", where
compare says which bits of a pixel are stored and compared: rgb, rgba, byte (one channel),
565, dxt5 (interpolated entries may round either way: each channel within 1), dxt1 (the
same, colour only where the reference is opaque).
"""

import io
import os
import random
import struct
import sys

from PIL import Image

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "Tests", "Data", "Img", "Files")


def pattern(w, h, seed):
    """Smooth bands plus noise: long runs and short ones, so run-length coders see both."""
    rnd = random.Random(seed)
    px = []
    for y in range(h):
        for x in range(w):
            if (x // 4 + y // 3) % 3 == 0:
                px.append(((x * 16) & 255, (y * 32) & 255, 128, 255))
            else:
                px.append((rnd.randrange(256), rnd.randrange(256), rnd.randrange(256),
                           rnd.randrange(256)))
    return px


def rgba_image(w, h, seed, alpha=True):
    im = Image.new("RGBA", (w, h))
    im.putdata([p if alpha else p[:3] + (255,) for p in pattern(w, h, seed)])
    return im


def palette_image(w, h, seed):
    rnd = random.Random(seed)
    im = Image.new("P", (w, h))
    pal = []
    for i in range(256):
        pal += [rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)]
    im.putpalette(pal)
    im.putdata([((x // 3) * 7 + y) % 256 if (x + y) % 5 else rnd.randrange(256)
                for y in range(h) for x in range(w)])
    return im


def grey_image(w, h, seed):
    return rgba_image(w, h, seed).convert("L")


manifest = []


def save(name, data, compare, reference=None):
    """reference: the bytes Pillow decodes, when not the file itself."""
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        f.write(data)
    im = Image.open(io.BytesIO(reference or data))
    im.load()
    rgba = im.convert("RGBA")
    base = os.path.splitext(name)[0] + ".rgba"
    with open(os.path.join(OUT, base), "wb") as f:
        f.write(rgba.tobytes())
    manifest.append(f"{name} {base} {im.size[0]} {im.size[1]} {compare}")


def pillow(im, fmt, **kw):
    b = io.BytesIO()
    im.save(b, fmt, **kw)
    return b.getvalue()


# BMP --------------------------------------------------------------------------------------------

def bmp_file(w, h, bits, rows, compression=0, masks=None, palette=None, info=40):
    """rows: the pixel data as stored (bottom row first, padded)."""
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) if palette else b""
    extra = b""
    if masks:
        extra = b"".join(struct.pack("<I", m) for m in masks)
    info_bytes = info
    header_extra = b""
    if info > 40:
        # Masks live inside the longer header; the rest (colour space ...) is zero.
        header_extra = (extra + b"\0" * 16)[:info - 40]
        header_extra += b"\0" * (info - 40 - len(header_extra))
        extra = b""
    off = 14 + info_bytes + len(extra) + len(pal)
    ih = struct.pack("<IiiHHIIiiII", info_bytes, w, h, 1, bits, compression, len(rows), 0, 0,
                     len(palette) if palette else 0, 0)
    fh = struct.pack("<2sIHHI", b"BM", off + len(rows), 0, 0, off)
    return fh + ih + header_extra + extra + pal + rows


def bmp_rle8(im):
    w, h = im.size
    idx = list(im.getdata())
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row = idx[y * w:(y + 1) * w]
        x = 0
        while x < w:
            n = 1
            while x + n < w and n < 255 and row[x + n] == row[x]:
                n += 1
            if n >= 3:
                out += bytes((n, row[x]))
                x += n
            else:
                lit = []
                while x < w and len(lit) < 200:
                    n = 1
                    while x + n < w and row[x + n] == row[x]:
                        n += 1
                    if n >= 3:
                        break
                    lit.append(row[x])
                    x += 1
                if len(lit) < 3:
                    for v in lit:
                        out += bytes((1, v))
                else:
                    out += bytes((0, len(lit))) + bytes(lit) + (b"\0" if len(lit) & 1 else b"")
        out += b"\0\0"
    out[-1] = 1  # the last end of line becomes the end of the bitmap
    pal = im.getpalette()[:768]
    return bmp_file(w, h, 8, bytes(out), 1,
                    palette=[tuple(pal[3 * i:3 * i + 3]) for i in range(256)])


def bmp_565(w, h, seed):
    px = pattern(w, h, seed)
    stride = (w * 2 + 3) & ~3
    rows = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b, _ = px[y * w + x]
            row += struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
        rows += row + b"\0" * (stride - len(row))
    return bmp_file(w, h, 16, bytes(rows), 3, masks=(0xF800, 0x7E0, 0x1F, 0), info=124)


def bmp_argb(w, h, seed):
    px = pattern(w, h, seed)
    rows = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b, a = px[y * w + x]
            rows += bytes((b, g, r, a))
    return bmp_file(w, h, 32, bytes(rows), 3,
                    masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), info=124)


# PCX / DCX --------------------------------------------------------------------------------------

def pcx_p8(im):
    """A one-plane paletted PCX page with bytes per line equal to the width."""
    w, h = im.size
    hdr = struct.pack("<BBBBHHHHHH48sBBHH58s", 10, 5, 1, 8, 0, 0, w - 1, h - 1, 72, 72,
                      b"\0" * 48, 0, 1, w, 1, b"\0" * 58)
    data = bytearray()
    idx = im.tobytes()
    for y in range(h):
        row = idx[y * w:(y + 1) * w]
        x = 0
        while x < w:
            n = 1
            while x + n < w and n < 63 and row[x + n] == row[x]:
                n += 1
            if n > 1 or row[x] >= 0xC0:
                data.append(0xC0 | n)
            data.append(row[x])
            x += n
    return hdr + bytes(data) + b"\x0c" + bytes(im.getpalette()[:768])


def dcx(pages):
    table = struct.pack("<I", 0x3ADE68B1)
    offset = 4 + 4 * (len(pages) + 1)
    offs = []
    for p in pages:
        offs.append(offset)
        offset += len(p)
    table += b"".join(struct.pack("<I", o) for o in offs) + struct.pack("<I", 0)
    return table + b"".join(pages)


# PSD --------------------------------------------------------------------------------------------

def packbits(row):
    out = bytearray()
    i = 0
    while i < len(row):
        n = 1
        while i + n < len(row) and n < 128 and row[i + n] == row[i]:
            n += 1
        if n >= 2:
            out += bytes((257 - n, row[i]))
            i += n
        else:
            j = i
            while j < len(row) and j - i < 128 and not (j + 1 < len(row) and row[j + 1] == row[j]):
                j += 1
            if j == i:
                j = i + 1
            out += bytes((j - i - 1,)) + bytes(row[i:j])
            i = j
    return bytes(out)


def psd(w, h, mode, planes, rle, color_data=b""):
    head = struct.pack(">4sH6sHIIHH", b"8BPS", 1, b"\0" * 6, len(planes), h, w, 8, mode)
    head += struct.pack(">I", len(color_data)) + color_data
    head += struct.pack(">I", 0) + struct.pack(">I", 0)
    if not rle:
        return head + struct.pack(">H", 0) + b"".join(planes)
    rows = [packbits(p[y * w:(y + 1) * w]) for p in planes for y in range(h)]
    return (head + struct.pack(">H", 1) + b"".join(struct.pack(">H", len(r)) for r in rows)
            + b"".join(rows))


def psd_from(im, rle):
    w, h = im.size
    if im.mode == "P":
        pal = im.getpalette()[:768]
        table = bytes(pal[0::3]) + bytes(pal[1::3]) + bytes(pal[2::3])
        return psd(w, h, 2, [im.tobytes()], rle, table)
    if im.mode == "L":
        return psd(w, h, 1, [im.tobytes()], rle)
    return psd(w, h, 3, [b.tobytes() for b in im.split()], rle)


# DDS --------------------------------------------------------------------------------------------

def dds(w, h, levels, pf_flags, fourcc, bits, masks, data, caps2=0):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | (0x20000 if levels > 1 else 0)
    hdr = struct.pack("<4sIIIIIII", b"DDS ", 124, flags, h, w, 0, 0, levels if levels > 1 else 0)
    hdr += b"\0" * 44
    hdr += struct.pack("<II4sIIIII", 32, pf_flags, fourcc, bits, *masks)
    hdr += struct.pack("<IIIII", 0x1000 | (0x400008 if levels > 1 else 0), caps2, 0, 0, 0)
    return hdr + data


def dds_dxt(w, h, code, block_bytes, seed):
    rnd = random.Random(seed)
    data = bytearray()
    lw, lh, levels = w, h, 0
    while True:
        blocks = max(1, (lw + 3) // 4) * max(1, (lh + 3) // 4)
        for _ in range(blocks):
            block = bytearray(rnd.randrange(256) for _ in range(block_bytes))
            if block_bytes == 16:
                # Colour parts of the alpha formats are read in four-colour mode by every
                # decoder only when colour0 > colour1.
                c0, c1 = struct.unpack_from("<HH", block, 8)
                if c0 < c1:
                    c0, c1 = c1, c0
                if c0 == c1:
                    c0, c1 = 0xFFFF, 0
                struct.pack_into("<HH", block, 8, c0, c1)
            data += block
        levels += 1
        if lw == 1 and lh == 1:
            break
        lw, lh = max(1, lw // 2), max(1, lh // 2)
    return dds(w, h, levels, 0x4, code, 0, (0, 0, 0, 0), bytes(data))


def dds_rgb24(w, h, seed):
    px = pattern(w, h, seed)
    data = b"".join(bytes((b, g, r)) for r, g, b, _ in px)
    return dds(w, h, 1, 0x40, b"\0\0\0\0", 24, (0xFF0000, 0xFF00, 0xFF, 0), data)


# TGA --------------------------------------------------------------------------------------------

def tga_mapped(im, rle):
    return pillow(im, "TGA", compression="tga_rle" if rle else None)


def main():
    os.makedirs(OUT, exist_ok=True)
    rgb = rgba_image(38, 23, 1, alpha=False).convert("RGB")
    rgba = rgba_image(29, 17, 2)
    pal = palette_image(42, 19, 3)  # PCX lines are as long as the width: even widths
    grey = grey_image(34, 21, 4)

    save("Bmp8.bmp", pillow(pal, "BMP"), "rgb")
    save("Bmp24.bmp", pillow(rgb, "BMP"), "rgb")
    save("Bmp32Pillow.bmp", pillow(rgba, "BMP"), "rgb")
    save("BmpRle8.bmp", bmp_rle8(palette_image(45, 13, 5)), "rgb")
    save("Bmp565.bmp", bmp_565(27, 15, 6), "565")
    save("BmpArgb.bmp", bmp_argb(19, 11, 7), "rgba")

    save("Pcx8.pcx", pillow(pal, "PCX"), "rgb")
    save("Pcx24.pcx", pillow(rgb, "PCX"), "rgb")
    save("PcxGrey.pcx", pillow(grey, "PCX"), "rgb")  # Pillow writes a grey palette
    chain = [palette_image(16, 16, 8)]
    while chain[-1].size != (1, 1):
        w, h = chain[-1].size
        small = chain[-1].resize((max(1, w // 2), max(1, h // 2)), Image.NEAREST)
        small.putpalette(chain[0].getpalette())
        chain.append(small)
    pages = [pcx_p8(c) for c in chain]
    # Pillow's container reader overruns on these pages; its decode of page 0 alone is the
    # reference for level 0.
    save("Mips.dcx", dcx(pages), "rgb", reference=pages[0])

    save("PsdRle.psd", psd_from(rgb, True), "rgb")
    save("PsdRaw.psd", psd_from(rgb, False), "rgb")
    save("PsdRgba.psd", psd_from(rgba, True), "rgba")
    save("PsdIndexed.psd", psd_from(pal, False), "rgb")
    save("PsdGrey.psd", psd_from(grey, True), "byte")

    save("TgaRaw.tga", pillow(rgb, "TGA"), "rgb")
    save("TgaRle.tga", pillow(rgb, "TGA", compression="tga_rle"), "rgb")
    save("TgaMapped.tga", tga_mapped(pal, True), "rgb")
    save("TgaRgba.tga", pillow(rgba, "TGA", compression="tga_rle"), "rgba")
    save("TgaGrey.tga", pillow(grey, "TGA"), "byte")
    # Pillow writes the footer when an id or a compression is given.
    save("TgaFooter.tga", pillow(rgba, "TGA", id_section=b"fixture"), "rgba")

    save("Dxt1.dds", dds_dxt(20, 12, b"DXT1", 8, 9), "dxt1")
    save("Dxt5.dds", dds_dxt(16, 16, b"DXT5", 16, 10), "dxt5")
    save("Rgb24.dds", dds_rgb24(13, 9, 11), "rgb")
    save("ArgbPillow.dds", pillow(rgba, "DDS"), "rgba")

    with open(os.path.join(OUT, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    texture_fixtures(os.path.join(OUT, "..", "Tex"))


def dds_cube(w, code, block_bytes, pf_flags, bits, masks, seed):
    """A cube map of six faces, one level each, in face order +x -x +y -y +z -z."""
    rnd = random.Random(seed)
    face_bytes = block_bytes * ((w + 3) // 4) ** 2 if block_bytes else w * w * 4
    data = bytes(rnd.randrange(256) for _ in range(6 * face_bytes))
    hdr = dds(w, w, 1, pf_flags, code, bits, masks, data, caps2=0x200 | 0xFC00)
    # caps: complex surface and texture
    return hdr[:108] + struct.pack("<I", 0x1008) + hdr[112:]


def texture_fixtures(out):
    """Files the texture loader reads: each as Pillow decodes it (RGBA bytes beside it)."""
    os.makedirs(out, exist_ok=True)

    def put(name, data, reference=True):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        if reference:
            im = Image.open(io.BytesIO(data))
            im.load()
            base = os.path.splitext(name)[0] + ".rgba"
            with open(os.path.join(out, base), "wb") as f:
                f.write(im.convert("RGBA").tobytes())

    put("Argb8x4.tga", pillow(rgba_image(8, 4, 20), "TGA"))
    put("Argb64x32.tga", pillow(rgba_image(64, 32, 21), "TGA", compression="tga_rle"))
    put("Rgb16x8.tga", pillow(rgba_image(16, 8, 22, alpha=False).convert("RGB"), "TGA"))
    put("Small2x2.tga", pillow(rgba_image(2, 2, 23), "TGA"))
    put("Odd6x6.tga", pillow(rgba_image(6, 6, 24), "TGA"))
    put("Garbage.bin", bytes(random.Random(25).randrange(256) for _ in range(300)), False)
    put("CubeDxt1.dds", dds_cube(4, b"DXT1", 8, 0x4, 0, (0, 0, 0, 0), 26), False)
    put("CubeArgb.dds", dds_cube(4, b"\0\0\0\0", 0, 0x41, 32,
                                 (0xFF0000, 0xFF00, 0xFF, 0xFF000000), 27), False)


main()

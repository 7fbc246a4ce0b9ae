"""The realm's font range files: every file the font table (Tests/Data/Const/Text.json "fonts",
written by Tools/MakeConst.py) names, for every language column, as glyph records (Tools/Glyphs.py)
of DejaVu Sans rendered at a size that fits each font's cell. Placeholder data: the fonts of the
table are placeholders, and characters DejaVu lacks (the CJK, kana and Hangul ranges) get a small
hollow box each, so every range holds a record for each of its characters.

One file serves every font that names it; it is made for the smallest cell among them. The
output is deterministic for one FreeType version; it is kept in the user's cache
($XDG_CACHE_HOME/veyrmont-content) under a digest of everything it is made from.

    fonts.py list        one line per file: base id, range, cell, pixel size, glyphs DejaVu has
"""
import ctypes
import functools
import hashlib
import json
import os
import struct
import sys

import freetype
import numpy as np

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
import Glyphs  # noqa: E402

DEJAVU = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
TEXT_JSON = os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Text.json')
MAX_SIDE = 128
# The size is fitted to the printable ASCII characters: the others are cut at the cell's edges.
FIT_FIRST, FIT_TERM = 0x21, 0x7F

_LEVEL_OF = np.array([Glyphs.LEVELS.index(Glyphs.quantise(v)) for v in range(256)], dtype=np.uint8)


def table(text_json=TEXT_JSON):
    """-> {base id: (first, term, (cell width, cell height))}, the cell the smallest of the fonts
    naming the file."""
    with open(text_json) as f:
        data = json.load(f)
    ranges = data['fontRanges']
    out = {}
    for font in data['fonts']:
        for slot, file_id in enumerate(font['files']):
            if file_id is None:
                continue
            first, term = ranges[slot]
            w, h = font['cell']
            if file_id in out:
                f0, t0, (w0, h0) = out[file_id]
                if (f0, t0) != (first, term):
                    raise ValueError('file %d serves two ranges' % file_id)
                w, h = min(w, w0), min(h, h0)
            out[file_id] = (first, term, (w, h))
    return out


def _render(face, ch):
    """(top, width, height, level indexes as a 2-D array) of ch, from the pen origin, unclipped."""
    face.load_char(ch, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_NORMAL)
    slot = face.glyph
    bm = slot.bitmap
    if bm.rows == 0 or bm.width == 0:
        return 0, np.zeros((1, 1), dtype=np.uint8)
    raw = ctypes.string_at(bm._FT_Bitmap.buffer, bm.rows * bm.pitch)
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(bm.rows, bm.pitch)[:, :bm.width]
    left = max(slot.bitmap_left, 0)
    levels = np.zeros((bm.rows, left + bm.width), dtype=np.uint8)
    levels[:, left:] = _LEVEL_OF[rows]
    return (face.size.ascender >> 6) - slot.bitmap_top, levels


def _fits(face, cell):
    for c in range(FIT_FIRST, FIT_TERM):
        top, img = _render(face, chr(c))
        if top < 0 or top + img.shape[0] > cell[1] or img.shape[1] > cell[0]:
            return False
    return True


def pixel_size(face, cell):
    """The largest pixel size at which the printable ASCII characters fit the cell."""
    for px in range(cell[1], 3, -1):
        face.set_pixel_sizes(0, px)
        if _fits(face, cell):
            return px
    return 4


def _clip(top, img, cell):
    """Rows outside the cell and columns past its width go."""
    if top < 0:
        img, top = img[-top:], 0
    img = img[:max(0, min(cell[1] - top, MAX_SIDE)), :min(cell[0], MAX_SIDE)]
    if img.size == 0 or not img.any():
        return 0, np.zeros((1, 1), dtype=np.uint8)
    return top, img


def _short(n):
    return [n] if n < 8 else [(n & 7) | 8, n >> 3]


def encode(top, img):
    """The glyph record of a 2-D array of level indexes: Glyphs.encode's bytes, made run by run
    with numpy (a run length is nibbles of 15 and a last one; a level 1-14 run is one nibble per
    pixel; in multi-level mode a 0 or 15 run starts with its level)."""
    height, width = img.shape
    flat = img.reshape(-1)
    starts = np.concatenate(([0], np.flatnonzero(flat[1:] != flat[:-1]) + 1))
    counts = np.diff(np.concatenate((starts, [flat.size])))
    values = flat[starts]
    edge = (values == 0) | (values == 15)
    two_level = bool(edge.all())
    coded = edge if not two_level else np.ones(values.size, dtype=bool)
    run_nibbles = np.where(counts < 16, 1, 2 + (counts - 16) // 15)
    last = np.where(counts < 16, counts - 1, (counts - 16) % 15)
    prefix = coded.astype(np.int64) if not two_level else np.zeros(values.size, dtype=np.int64)
    lengths = prefix + np.where(coded, run_nibbles, counts)
    ends = np.cumsum(lengths)
    nib = np.repeat(values.astype(np.uint8), lengths)
    within = np.arange(nib.size) - np.repeat(ends - lengths, lengths)
    nib[np.repeat(coded, lengths) & (within >= np.repeat(prefix, lengths))] = 15
    nib[(ends - 1)[coded]] = last[coded]
    head = _short(top) + _short(width - 1) + _short(height - 1) + [int(values[0]) if two_level else 1]
    nib = np.concatenate((np.array(head, dtype=np.uint8), nib))
    if nib.size % 2:
        nib = np.append(nib, np.uint8(0))
    return (nib[0::2] | (nib[1::2] << 4)).tobytes()


def missing_box(face, cell):
    """The record of a character the font lacks: a small solid block standing on the baseline
    (one run, so the large ranges stay small)."""
    w, h = max(2, cell[1] // 5), max(3, cell[1] // 3)
    top = max(0, min((face.size.ascender >> 6) - h, cell[1] - h))
    return encode(top, np.full((h, w), 15, dtype=np.uint8))


def render_range(face, first, term, cell):
    """-> (range file bytes, glyphs the font has), face already at its size."""
    box = None
    out = []
    have = 0
    for c in range(first, term):
        if face.get_char_index(c):
            out.append(encode(*_clip(*_render(face, chr(c)), cell)))
            have += 1
        else:
            box = box or missing_box(face, cell)
            out.append(box)
    return b''.join(out), have


def _key(text_json):
    h = hashlib.sha256(('%d.%d.%d' % freetype.version()).encode())
    for path in (os.path.abspath(__file__), Glyphs.__file__, DEJAVU, text_json):
        with open(path, 'rb') as f:
            h.update(f.read())
    return h.hexdigest()[:32]


def _cache_path(key):
    base = os.environ.get('XDG_CACHE_HOME') or os.path.join(os.path.expanduser('~'), '.cache')
    return os.path.join(base, 'veyrmont-content', 'fonts-%s.bin' % key)


def _load_cache(path):
    """-> {base id: bytes} or None: records of u32 id, u32 length and the bytes."""
    try:
        with open(path, 'rb') as f:
            blob = f.read()
    except OSError:
        return None
    out, pos = {}, 0
    while pos + 8 <= len(blob):
        file_id, size = struct.unpack_from('<II', blob, pos)
        pos += 8
        if pos + size > len(blob):
            return None
        out[file_id] = blob[pos:pos + size]
        pos += size
    return out if pos == len(blob) else None


def _save_cache(path, files):
    try:
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        temp = '%s.%d.part' % (path, os.getpid())
        with open(os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 'wb') as f:
            for file_id, data in sorted(files.items()):
                f.write(struct.pack('<II', file_id, len(data)) + data)
        os.replace(temp, path)
    except OSError:
        pass  # a cache that cannot be written costs only time


def make(text_json=TEXT_JSON):
    """-> ({base id: range file}, {base id: (first, term, cell, pixel size, glyphs DejaVu has)})."""
    face = freetype.Face(DEJAVU)
    sizes = {}
    out, info = {}, {}
    for file_id, (first, term, cell) in sorted(table(text_json).items()):
        if cell not in sizes:
            sizes[cell] = pixel_size(face, cell)
        face.set_pixel_sizes(0, sizes[cell])
        data, have = render_range(face, first, term, cell)
        out[file_id] = data
        info[file_id] = (first, term, cell, sizes[cell], have)
    return out, info


@functools.lru_cache(maxsize=4)
def _files(text_json):
    # Rendering takes seconds; the result is kept in the user's cache under a digest of its inputs.
    path = _cache_path(_key(text_json))
    cached = _load_cache(path)
    if cached is not None and set(cached) == set(table(text_json)):
        return cached
    out = make(text_json)[0]
    _save_cache(path, out)
    return out


def files(text_json=TEXT_JSON):
    """{base id: range file} of every font range file the font table names."""
    return dict(_files(os.path.abspath(text_json)))


def main(argv):
    if argv == ['list']:
        _, info = make()
        for file_id, (first, term, cell, px, have) in sorted(info.items()):
            print('%d %#x-%#x %dx%d %dpx %d/%d' % (file_id, first, term, cell[0], cell[1], px, have, term - first))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

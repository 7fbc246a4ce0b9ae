#!/usr/bin/python3
"""Model effect table files ("MMET"), written from the format's description alone. Standard
library only.

Every table is reached through a self-relative offset (target = position of the offset field +
its value); arrays are laid out after the 76-byte header in the order below, each on a 4-byte
boundary.

    table(effects, materials, constants, textures, colors, vectors, by_id) -> bytes

effects: [{'key': u32, 'flags': u32, 'layers': [(op, tex_type, tex_index, layer_flags, array)],
           'entries': [{'material': id or path, 'textures': [(tex_type, tex_index)],
                        'params': [(name_index, kind, value)]}]}]
  (one entry per compiled material key, in the order of `materials`);
materials: compiled material keys (archive file ids, or art-root-relative paths);
constants: shader constant names; textures: file ids or paths; colors: ARGB words;
vectors: 4-float parameter vectors.

Run as a program it writes the fixtures (good tables of both keyings and hostile ones) into the
folder given; the name says whether a reader must take it ("ok-") or refuse it ("bad-"):

    /usr/bin/python3 Tools/content/mmet.py Fuzz/corpus/ModelEffects
"""
import os
import struct
import sys

HEADER_BYTES = 76


def _u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


class _Block:
    def __init__(self):
        self.b = bytearray(HEADER_BYTES)

    def put(self, at, value):
        struct.pack_into('<I', self.b, at, value & 0xFFFFFFFF)

    def link(self, field, target):
        struct.pack_into('<i', self.b, field, target - field)

    def place(self, data):
        while len(self.b) % 4:
            self.b.append(0)
        at = len(self.b)
        self.b += data
        return at

    def reserve(self, n):
        return self.place(bytes(n))

    def words(self, values):
        return self.place(b''.join(_u32(v) for v in values))

    def wide(self, text, terminated=True):
        return self.place(text.encode('utf-16-le') + (b'\0\0' if terminated else b''))

    def narrow(self, text):
        return self.place(text.encode('ascii') + b'\0')

    def name_list(self, names, wide=True):
        """An array of self-relative offsets, one per string."""
        at = self.reserve(4 * len(names))
        for i, name in enumerate(names):
            target = self.wide(name) if wide else self.narrow(name)
            self.link(at + 4 * i, target)
        return at


def table(effects=(), materials=(), constants=(), textures=(), colors=(), vectors=(), by_id=True,
          version=1, last_text_unterminated=False):
    b = _Block()
    b.b[0:4] = b'MMET'
    b.put(4, version)
    b.put(12, 1 if by_id else 0)
    b.put(16, len(effects))
    b.put(32, len(materials))
    b.put(52, len(textures))
    b.put(60, len(colors))
    b.link(20, b.words([e['key'] for e in effects]))
    records = b.reserve(4 * len(effects))
    b.link(28, records)
    for i, e in enumerate(effects):
        layers = e.get('layers', ())
        rec = b.reserve(28)
        b.link(records + 4 * i, rec)
        b.put(rec, e.get('flags', 0))
        b.put(rec + 4, e.get('layer_count', len(layers)))
        for column in range(5):
            b.link(rec + 8 + 4 * column, b.words([layer[column] for layer in layers]))
    if by_id:
        b.link(36, b.words(materials))
    else:
        b.link(36, b.name_list(materials))
    lists = b.reserve(4 * len(effects))
    b.link(40, lists)
    for i, e in enumerate(effects):
        entries = e.get('entries', ())
        base = b.reserve(32 * len(entries))
        b.link(lists + 4 * i, base)
        for k, entry in enumerate(entries):
            at = base + 32 * k
            material = entry.get('material', 0 if by_id else '')
            if by_id:
                b.put(at, material)
            else:
                b.link(at, b.wide(material))
            tex = entry.get('textures', ())
            params = entry.get('params', ())
            b.put(at + 4, len(tex))
            b.link(at + 8, b.words([t for t, _ in tex]))
            b.link(at + 12, b.words([i for _, i in tex]))
            b.put(at + 16, len(params))
            for column in range(3):
                b.link(at + 20 + 4 * column, b.words([p[column] for p in params]))
    b.link(48, b.name_list(constants, wide=False))
    b.link(64, b.words(colors))
    b.link(72, b.place(b''.join(struct.pack('<4f', *v) for v in vectors)))
    if by_id:
        b.link(56, b.words(textures))
    else:
        at = b.reserve(4 * len(textures))
        b.link(56, at)
        for i, path in enumerate(textures):
            last = last_text_unterminated and i == len(textures) - 1
            b.link(at + 4 * i, b.wide(path, terminated=not last))
    return bytes(b.b)



def _retarget(data, field, target):
    out = bytearray(data)
    struct.pack_into('<i', out, field, target - field)
    return bytes(out)


def _effect(key, layers=((1, 0, 0, 0x000A, 0),), entries=None, flags=0):
    return {'key': key, 'flags': flags, 'layers': list(layers),
            'entries': entries if entries is not None else []}


def fixtures():
    """(name, bytes) pairs."""
    by_id = table(
        effects=[_effect(3, entries=[{'material': 0x1234, 'textures': [(1, 0), (2, 0)],
                                      'params': [(0, 3, 0), (1, 4, 1)]}]),
                 _effect(0x0305, layers=[(1, 0, 0, 0x000A, 0), (4, 1, 0, 0, 1), (0, 2, 0, 0, -1)],
                         entries=[{'material': 0}], flags=3)],
        materials=[0x1001], constants=['fxTint', 'fxGlow'], textures=[0x2001],
        colors=[0xFF102030], vectors=[(1.0, 0.5, 0.25, 1.0)])
    by_path = table(
        effects=[_effect(7, entries=[{'material': 'fx\\glow.mat', 'textures': [(1, 0)],
                                      'params': [(0, 3, 0)]},
                                     {'material': ''}])],
        materials=['chars\\cape.mat', 'chars\\hood.mat'], constants=['fxTint'],
        textures=['fx\\glow.tex'], colors=[0xFFFFFFFF], vectors=[(0.0, 0.0, 0.0, 1.0)],
        by_id=False)
    simple = table(effects=[_effect(3)], colors=[0xFF00FF00])
    out = [('ok-ids.mmet', by_id), ('ok-paths.mmet', by_path), ('ok-empty.mmet', table())]
    out.append(('bad-twelve.mmet', by_id[:12]))
    out.append(('bad-version.mmet', table(effects=[_effect(3)], colors=[1], version=2)))
    out.append(('bad-past-end.mmet', _retarget(simple, 20, len(simple) + 64)))
    out.append(('bad-negative.mmet', _retarget(simple, 20, -256)))
    out.append(('bad-into-header.mmet', _retarget(simple, 20, 8)))
    out.append(('bad-tex-type-3.mmet', table(effects=[_effect(3, layers=[(1, 3, 0, 0, 0)])],
                                             colors=[1])))
    out.append(('bad-tex-index-99.mmet', table(effects=[_effect(3, layers=[(1, 1, 99, 0, 0)])],
                                               textures=[0x2001])))
    many = [dict(_effect(3), layer_count=100000)]
    out.append(('bad-layers-100000.mmet', table(effects=many, colors=[1])))
    out.append(('bad-unterminated.mmet', table(effects=[_effect(3, layers=[(1, 1, 0, 0, 0)])],
                                               textures=['fx\\glow.tex'], by_id=False,
                                               last_text_unterminated=True)))
    out.append(('bad-unsorted.mmet', table(effects=[_effect(5), _effect(3)], colors=[1])))
    return out


def main(argv):
    if len(argv) != 2:
        sys.stderr.write('usage: mmet.py FOLDER\n')
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, data in fixtures():
        with open(os.path.join(argv[1], name), 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""The card carousel's shared frame model: a bevelled card frame cut into four corner pieces, one
transform group each, joined by strips that stretch when the groups move apart.

  CardFrameGen.py OUT.cpp

This is placeholder geometry, made deterministically: what is known of the frame is its counts
(49, 49, 43 and 43 vertices in groups 0 to 3, 338 triangles), its ranges (group 0 x from -0.1946
to -0.0913 and y from 0.0912 to 0.1942, z in [-0.0191, 0.0160], u and v in [0.0005, 0.9995]),
three rows of its vertex table and its first three triangles. The generator builds a frame that
keeps all of them and asserts that it does.

Groups: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right. Each piece is an L-shaped band
along the outer corner, ACROSS rows deep from the outer edge inwards; the top pieces have 7
samples along the L, the bottom ones 6 and one back vertex more.
"""

import sys

OUTER_X, OUTER_Y = 0.1946, 0.1942
INNER_END_X, INNER_END_Y = 0.0913, 0.0912
# The bottom pieces' inner ends (towards each other) as the known rows give them.
BOTTOM_END_X = {2: -0.09128, 3: 0.09122}
# Rows across the band: inset from the outer edge, depth, authored profile normal {inward, z}.
ACROSS = [
    (0.0, 0.0160, (0.90, 0.20)),
    (0.00092, -0.00021, (0.28629, -0.95814)),
    (0.0060, -0.0120, (0.50, -0.85)),
    (0.0120, -0.0191, (0.0, -1.0)),
    (0.0180, -0.0150, (-0.40, -0.90)),
    (0.0240, -0.0080, (-0.60, -0.80)),
    (0.0300, 0.0020, (-0.95, -0.10)),
]
ROWS = len(ACROSS)
U_SCALE = 0.4995 / OUTER_X
V_SCALE = 0.4995 / OUTER_Y


def along_samples(count, end_x, end_y):
    """Points of the outer L from the horizontal arm's inner end, through the corner, to the
    vertical arm's inner end, for a piece at the (+, +) corner; the corner is one of them."""
    before = count // 2  # samples on the horizontal arm before the corner
    after = count - before - 1
    pts = []
    for k in range(before):
        pts.append((end_x + (OUTER_X - end_x) * k / before, OUTER_Y, 'h'))
    pts.append((OUTER_X, OUTER_Y, 'c'))
    for k in range(1, after + 1):
        pts.append((OUTER_X, OUTER_Y - (OUTER_Y - end_y) * k / after, 'v'))
    return pts


def piece(group):
    """{(column, row): vertex} of a piece; column 0 is the end on the horizontal arm."""
    sx = -1.0 if group in (0, 2) else 1.0
    sy = 1.0 if group in (0, 1) else -1.0
    top = group in (0, 1)
    count = 7 if top else 6
    end_x = INNER_END_X if top else abs(BOTTOM_END_X[group])
    verts = {}
    for col, (x, y, kind) in enumerate(along_samples(count, end_x, INNER_END_Y)):
        for row, (inset, z, (n_in, n_z)) in enumerate(ACROSS):
            # Inward of the outer edge: -y on the horizontal arm, -x on the vertical one, both at
            # the corner (the corner's normal is therefore not of unit length).
            ix, iy = {'h': (0.0, -1.0), 'v': (-1.0, 0.0), 'c': (-1.0, -1.0)}[kind]
            px, py = x + ix * inset, y + iy * inset
            if kind == 'h' and col == 0:
                px = x
            pos = (sx * px, sy * py, z)
            normal = (sx * ix * n_in, sy * iy * n_in, n_z)
            verts[(col, row)] = [pos, group, normal, None]
    return verts, count


def uv_of(pos):
    u = 0.5 + pos[0] * U_SCALE
    v = 0.5 - pos[1] * V_SCALE
    return (min(max(u, 0.0005), 0.9995), min(max(v, 0.0005), 0.9995))


def build():
    pieces = {g: piece(g) for g in range(4)}
    keys = []  # vertex keys (group, col, row) or (group, 'back')
    data = {}
    for g in range(4):
        verts, _ = pieces[g]
        for (col, row), v in sorted(verts.items()):
            keys.append((g, col, row))
            data[(g, col, row)] = v
        if g >= 2:
            sx = -1.0 if g == 2 else 1.0
            key = (g, 'back')
            keys.append(key)
            data[key] = [(sx * 0.15, -0.15, 0.0160), g, (0.0, 0.0, 1.0), None]
    for key, v in data.items():
        v[3] = uv_of(v[0])

    tris = []

    def quad(a, b, c, d):
        tris.append((c, d, b))
        tris.append((b, a, c))

    # Pieces: quads between neighbouring columns and rows.
    for g in range(4):
        _, count = pieces[g]
        for col in range(count - 1):
            for row in range(ROWS - 1):
                quad((g, col, row), (g, col + 1, row), (g, col, row + 1), (g, col + 1, row + 1))
    # Strips between the pieces' ends: top (0-1) and bottom (2-3) join the horizontal arms'
    # ends (column 0), left (0-2) and right (1-3) the vertical arms' ends (last column).
    last = {g: pieces[g][1] - 1 for g in range(4)}
    for row in range(ROWS - 1):
        quad((0, 0, row), (1, 0, row), (0, 0, row + 1), (1, 0, row + 1))
        quad((3, 0, row), (2, 0, row), (3, 0, row + 1), (2, 0, row + 1))
        quad((0, last[0], row), (2, last[2], row), (0, last[0], row + 1), (2, last[2], row + 1))
        quad((1, last[1], row), (3, last[3], row), (1, last[1], row + 1), (3, last[3], row + 1))
    # The bottom strip's back face, split along the other diagonal.
    for row in range(ROWS - 1):
        a, b, c, d = (3, 0, row), (2, 0, row), (3, 0, row + 1), (2, 0, row + 1)
        tris.append((a, b, d))
        tris.append((a, d, c))
    # Back fans of the bottom pieces: the outer row and the inner row's two ends.
    for g in (2, 3):
        chain = [(g, 0, ROWS - 1)] + [(g, col, 0) for col in range(pieces[g][1])] + [(g, last[g], ROWS - 1)]
        for k in range(len(chain) - 1):
            tris.append(((g, 'back'), chain[k + 1], chain[k]))

    # Vertex order: the known rows at their places, the rest in generation order.
    fixed = {0: (3, 0, 1), 1: (2, 0, 1), 8: (3, 0, 2), 9: (2, 0, 2), 20: (2, 1, 1), 183: (1, last[1], 1)}
    rest = [k for k in keys if k not in fixed.values()]
    order = [None] * len(keys)
    for index, key in fixed.items():
        order[index] = key
    it = iter(rest)
    for i in range(len(order)):
        if order[i] is None:
            order[i] = next(it)
    index_of = {key: i for i, key in enumerate(order)}

    # The known rows as given.
    data[order[0]][0] = (0.09122, -0.19328, -0.00021)
    data[order[0]][2] = (0.0, 0.28629, -0.95814)
    data[order[0]][3] = (0.68758, 0.10297)
    data[order[1]][0] = (-0.09128, -0.19328, -0.00021)
    data[order[1]][2] = (0.0, 0.28629, -0.95814)
    data[order[1]][3] = (0.31226, 0.10297)
    data[order[183]][0] = (0.18690, 0.19104, 0.00094)
    data[order[183]][2] = (0.42781, 0.0, 0.90387)
    data[order[183]][3] = (0.86029, 0.89017)

    indexed = [tuple(index_of[k] for k in t) for t in tris]
    # The known first triangles, rotated as given, in front.
    first = [(8, 9, 1), (1, 0, 8), (1, 9, 20)]
    for want in reversed(first):
        rotations = {want, (want[1], want[2], want[0]), (want[2], want[0], want[1])}
        found = [t for t in indexed if t in rotations]
        assert len(found) == 1, (want, found)
        indexed.remove(found[0])
        indexed.insert(0, want)
    return [data[k] for k in order], indexed


def check(verts, tris):
    assert len(verts) == 184 and len(tris) == 338
    counts = [sum(1 for v in verts if v[1] == g) for g in range(4)]
    assert counts == [49, 49, 43, 43], counts
    g0 = [v[0] for v in verts if v[1] == 0]
    assert round(min(p[0] for p in g0), 4) == -0.1946 and round(max(p[0] for p in g0), 4) == -0.0913
    assert round(min(p[1] for p in g0), 4) == 0.0912 and round(max(p[1] for p in g0), 4) == 0.1942
    zs = [v[0][2] for v in verts]
    assert round(min(zs), 4) == -0.0191 and round(max(zs), 4) == 0.0160
    uvs = [c for v in verts for c in v[3]]
    assert round(min(uvs), 4) == 0.0005 and round(max(uvs), 4) == 0.9995
    assert all(0 <= i < 184 for t in tris for i in t)
    assert len(set(tuple(sorted(t)) for t in tris)) == len(tris)


def f(x):
    text = '%.5f' % x
    if text in ('0.00000', '-0.00000'):
        return '0.0f'
    text = text.rstrip('0')
    return (text + '0' if text.endswith('.') else text) + 'f'


def write(path, verts, tris):
    lines = [
        '// Generated by Tools/CardFrameGen.py; do not edit. Placeholder geometry: a bevelled card frame',
        '// that keeps the counts, ranges and known rows of the carousel\'s frame model.',
        '#include "Client/Ui/UiCardFrameData.h"',
        '',
        'const UiCardFrameVertex g_uiCardFrameVertices[UI_CARD_FRAME_VERTICES] = {',
    ]
    for pos, group, normal, uv in verts:
        lines.append('    {%s, %s, %s, %du, %s, %s, %s, %s, %s},' % (
            f(pos[0]), f(pos[1]), f(pos[2]), group, f(normal[0]), f(normal[1]), f(normal[2]), f(uv[0]), f(uv[1])))
    lines.append('};')
    lines.append('')
    lines.append('const u16 g_uiCardFrameIndices[UI_CARD_FRAME_INDICES] = {')
    for k in range(0, len(tris), 6):
        lines.append('    ' + ' '.join('%d, %d, %d,' % t for t in tris[k:k + 6]))
    lines.append('};')
    with open(path, 'w') as out:
        out.write('\n'.join(lines) + '\n')


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    verts, tris = build()
    check(verts, tris)
    write(argv[0], verts, tris)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

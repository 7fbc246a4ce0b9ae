#!/usr/bin/python3
"""Draws a frame scene dump (VY_UI_SCENE_DUMP) the way the content layers describe their models,
for comparing with what a graphics device drew.

  UiSceneRef.py DUMP OUT.png [WxH]      (default 1024x768; one UI unit a pixel)

Pixel centres lie on whole units, as the device places them. Flat quads (color=) are blended over
what is below by their alpha; nine-slices sample their art file bilinearly at the texture
coordinates the cuts give, half a texel inside the art's edges;
outlines are drawn as the device draws their edge triangles (see outline()), stippled every 32
units. Text lines, and any model the dump does not describe fully, are left out: their rects,
two pixels wider at each end, are written to OUT.png.skip, one "x0 y0 x1 y1" line each in image
pixels (top row 0), for a comparison to leave alone.
"""

import sys

from PIL import Image


def parse(line):
    words = line.split()
    if words[0] == 'viewport':
        return {'kind': 'viewport', 'rect': [float(v) for v in words[1:5]]}
    model = {'frame': int(words[0]), 'layer': int(words[1]), 'kind': words[2],
             'rect': [float(v) for v in words[3:7]], 'alpha': int(words[7]), 'keys': {}}
    for word in words[8:]:
        if '=' in word:
            key, value = word.split('=', 1)
            model['keys'][key] = value
        else:
            break
    return model


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0)] * width for _ in range(height)]

    def rows(self, y0, y1):
        """Pixel rows whose centres lie in (y0, y1] of the upward UI axis: row r, top row 0, has its
        centre at height - r."""
        return range(max(0, self.height - int(round(y1))), min(self.height, self.height - int(round(y0))))

    def columns(self, x0, x1):
        return range(max(0, int(round(x0))), min(self.width, int(round(x1))))

    def blend(self, x, y, rgb, alpha):
        if alpha >= 255:
            self.pixels[y][x] = rgb
            return
        below = self.pixels[y][x]
        self.pixels[y][x] = tuple(int(s * alpha / 255 + d * (255 - alpha) / 255 + 0.5) for s, d in zip(rgb, below))


def argb(text):
    value = int(text, 16)
    return (value >> 16 & 255, value >> 8 & 255, value & 255), value >> 24


def quad(canvas, model):
    rgb, alpha = argb(model['keys']['color'])
    alpha = alpha * model['alpha'] // 255
    x0, y0, x1, y1 = model['rect']
    for y in canvas.rows(y0, y1):
        for x in canvas.columns(x0, x1):
            canvas.blend(x, y, rgb, alpha)


def axis_cuts(lo, hi, first, last, size):
    """Positions and texture coordinates of the four cuts of one axis."""
    if hi - lo < first + last:
        middle = lo + (hi - lo) * first / (first + last)
        inner = [(middle, (middle - lo) / size), (middle, 1 - (hi - middle) / size)]
    else:
        inner = [(lo + first, first / size * (1 - 1 / size) + 0.5 / size),
                 (hi - last, (1 - last / size) * (1 - 1 / size) + 0.5 / size)]
    return [(lo, 0.5 / size)] + inner + [(hi, 1 - 0.5 / size)]


def coordinate(cuts, position):
    for (a, ta), (b, tb) in zip(cuts, cuts[1:]):
        if a <= position <= b and b > a:
            return ta + (tb - ta) * (position - a) / (b - a)
    return cuts[-1][1]


def sample(art, u, v):
    """Bilinear, clamped at the edges."""
    w, h = art.size
    tx, ty = u * w - 0.5, v * h - 0.5
    x0, y0 = int(tx // 1), int(ty // 1)
    fx, fy = tx - x0, ty - y0
    out = [0.0, 0.0, 0.0, 0.0]
    for dx, dy, weight in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy),
                           (1, 1, fx * fy)):
        px = art.getpixel((min(max(x0 + dx, 0), w - 1), min(max(y0 + dy, 0), h - 1)))
        for i in range(4):
            out[i] += px[i] * weight
    return tuple(int(c + 0.5) for c in out)


def nine(canvas, model):
    art = Image.open(model['keys']['file']).convert('RGBA')
    w, h = art.size
    left, bottom, right, top = (float(v) for v in model['keys']['corners'].split(','))
    x0, y0, x1, y1 = model['rect']
    xs = axis_cuts(x0, x1, left, right, w)
    # v runs down from the top edge: the art's first row is at y1.
    ys = axis_cuts(-y1, -y0, top, bottom, h)
    # Pixel centres lie on whole units, as the device places them: column x at x, row y at height - y.
    for y in canvas.rows(y0, y1):
        v = coordinate(ys, -(canvas.height - y))
        for x in canvas.columns(x0, x1):
            r, g, b, a = sample(art, coordinate(xs, x), v)
            canvas.blend(x, y, (r, g, b), a * model['alpha'] // 255)


def stipple(pattern, t):
    """Share of the set texels a bilinear sample of the 32-texel pattern row takes at t texels
    from the edge's first corner (the row repeats)."""
    tx = t - 0.5
    i = int(tx // 1)
    f = tx - i
    return (1 - f) * (pattern >> (i % 32) & 1) + f * (pattern >> ((i + 1) % 32) & 1)


def outline(canvas, model):
    """Each edge is the side of a triangle whose other corners coincide, so the device draws it as
    a line twice, once each way; a line covers the pixel centres from its first end to just
    before its last. The texels hold the colour or nothing, so a sample is the colour and alpha
    scaled by the stipple's share, blended over what is below."""
    rgb, alpha = argb(model['keys']['color'])
    alpha = alpha * model['alpha'] / 255 / 255
    pattern = int(model['keys']['pattern'], 16)
    x0, y0, x1, y1 = (int(round(v)) for v in model['rect'])
    h = canvas.height
    # (first corner, second corner) in image pixels; u counts UI units from the first corner
    edges = [((x0, h - y0), (x1, h - y0)), ((x0, h - y1), (x1, h - y1)),
             ((x0, h - y0), (x0, h - y1)), ((x1, h - y0), (x1, h - y1))]
    for first, second in edges:
        length = abs(second[0] - first[0]) + abs(second[1] - first[1])
        step = ((second[0] > first[0]) - (second[0] < first[0]), (second[1] > first[1]) - (second[1] < first[1]))
        for start, sign in ((0, 1), (length, -1)):
            for k in range(length):
                t = start + sign * k
                x, y = first[0] + step[0] * t, first[1] + step[1] * t
                if not (0 <= x < canvas.width and 0 <= y < canvas.height):
                    continue
                share = stipple(pattern, t)
                a = alpha * share
                below = canvas.pixels[y][x]
                canvas.pixels[y][x] = tuple(int(c * share * a + d * (1 - a) + 0.5) for c, d in zip(rgb, below))


def render(lines, width, height):
    canvas = Canvas(width, height)
    skipped = []
    for line in lines:
        if not line.strip():
            continue
        model = parse(line)
        kind = model['kind']
        if kind == 'viewport':
            continue
        if model['keys'].get('hidden'):
            continue
        if kind == 'quad' and 'color' in model['keys']:
            quad(canvas, model)
        elif kind == 'nine':
            nine(canvas, model)
        elif kind == 'outline':
            outline(canvas, model)
        else:
            skipped.append(model['rect'])
    image = Image.new('RGB', (width, height))
    image.putdata([p for row in canvas.pixels for p in row])
    # Glyph images may reach a little past the pen's advance at either end of a line.
    return image, [(max(0, int(x0) - 2), height - int(y1), min(width, int(x1 + 0.999) + 2), height - int(y0))
                   for x0, y0, x1, y1 in skipped]


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    width, height = (int(v) for v in (argv[2] if len(argv) == 3 else '1024x768').lower().split('x'))
    with open(argv[0]) as f:
        image, skipped = render(f.read().splitlines(), width, height)
    image.save(argv[1])
    with open(argv[1] + '.skip', 'w') as f:
        for rect in skipped:
            f.write('%d %d %d %d\n' % rect)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

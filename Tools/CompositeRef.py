#!/usr/bin/python3
"""Reference composition of composite blit textures, for the compositing tests.

Reads a job (JSON) naming destination images and blit steps, paints them with Pillow and writes
each destination as raw RGBA bytes. A step copies a source texture into the regions of one
component of a blit texture, as the client paints a part:

- B, the bounding rectangle of the step's regions (smallest x0 and y0, largest x1 and y1), both
  divided by the resolution's divisor; the source's (0, 0) lies at B's corner.
- Without a colour the source is put into each region (blended by its alpha when "blend" is set,
  else copied with its alpha).
- With a colour and no mask, a tinted copy of the source is put there the same way.
- With a colour and a mask, the untinted source is put there first, then the tinted source whose
  alpha is the mask's alpha is blended over it, the destination keeping its alpha.

The tint is brightness b, contrast c, saturation s and value v on 8-bit channels: first
x = c (x - 128) + 128 + 256 b per channel, then with m the mean of the three channels
x = v m + s (x - m). Hue rotation is not modelled: steps must give hue 0.

Usage: CompositeRef.py JOB.json  (file names in the job are relative to the job's folder)
"""
import json
import os
import sys

import numpy as np
from PIL import Image


def load(folder, name, w, h):
    with open(os.path.join(folder, name), 'rb') as f:
        data = f.read()
    if len(data) != w * h * 4:
        sys.exit(f'{name}: {len(data)} bytes, {w} x {h} RGBA expected')
    return Image.frombytes('RGBA', (w, h), data)


def tint(image, color):
    b, c, hue, s, v = color
    if hue != 0:
        sys.exit('hue rotation is not modelled')
    px = np.asarray(image).astype(np.float64)
    rgb = c * (px[..., :3] - 128) + 128 + 256 * b
    m = rgb.mean(axis=2, keepdims=True)
    rgb = v * m + s * (rgb - m)
    px[..., :3] = np.clip(np.floor(rgb), 0, 255)
    return Image.fromarray(px.astype(np.uint8), 'RGBA')


def with_alpha(image, mask):
    out = image.copy()
    out.putalpha(mask.getchannel('A').crop((0, 0) + image.size))
    return out


def put(dest, piece, at, blend, keep_alpha=False):
    if not blend:
        dest.paste(piece, at)
        return
    region = dest.crop(at + (at[0] + piece.width, at[1] + piece.height))
    alpha = region.getchannel('A')
    under = region.copy()
    under.putalpha(255)
    over = Image.alpha_composite(under, piece)
    if keep_alpha:
        over.putalpha(alpha)
    else:
        over.putalpha(Image.fromarray(np.maximum(np.asarray(alpha), np.asarray(piece.getchannel('A')))))
    dest.paste(over, at)


def run(job_path):
    folder = os.path.dirname(os.path.abspath(job_path))
    with open(job_path) as f:
        job = json.load(f)
    dests = [Image.new('RGBA', (d['w'], d['h']), (0, 0, 0, 0)) for d in job['dests']]
    for step in job['steps']:
        dest = dests[step['dest']]
        d = step.get('divisor', 1)
        regions = step['regions']
        bx = min(r[0] for r in regions) // d
        by = min(r[1] for r in regions) // d
        source = load(folder, step['source'], step['sw'], step['sh'])
        mask = load(folder, step['mask'], step['mw'], step['mh']) if step.get('mask') else None
        color = step.get('color')
        tinted = None
        if color:
            tinted = tint(with_alpha(source, mask) if mask else source, color)
        for r in regions:
            x0, y0, x1, y1 = (v // d for v in r)
            box = (x0 - bx, y0 - by, x1 - bx, y1 - by)
            if tinted is None:
                put(dest, source.crop(box), (x0, y0), step['blend'])
            elif mask is None:
                put(dest, tinted.crop(box), (x0, y0), step['blend'])
            else:
                put(dest, source.crop(box), (x0, y0), step['blend'])
                put(dest, tinted.crop(box), (x0, y0), True, keep_alpha=True)
    for d, image in zip(job['dests'], dests):
        with open(os.path.join(folder, d['name']), 'wb') as f:
            f.write(image.tobytes())


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    run(sys.argv[1])

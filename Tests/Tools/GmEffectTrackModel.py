#!/usr/bin/python3
"""A model of the effect floater's keyframe tracks, written from the floater's written rules alone:
a track's keys carry gaps from the previous key, summed to times from the start; the value at t
comes from the first key later than t and the one before it, eased by the later key's ease (1
linear, 2 cubic, 3 cube root, anything else holds the earlier value); at or past the last key the
last value stands. The animation lasts as long as its longest track, and a frame step never runs
the clock past that end.

    GmEffectTrackModel.py --write      rewrites Tests/Data/GmEffect/Tracks.json

Each case: the three tracks as the create record gives them ([gap, ease, value] or [gap, ease, x,
y]), the frame steps in seconds, and after each step the clock and the three values. Numbers are
strings of single-precision results ("%.6f").
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.join(ROOT, 'Tests', 'Data', 'GmEffect', 'Tracks.json')


def f32(x):
    """x rounded to single precision, as the floater computes."""
    return struct.unpack('<f', struct.pack('<f', x))[0]


def ease(kind, f):
    if kind == 1:
        return f
    if kind == 2:
        return f32(f32(f * f) * f)
    if kind == 3:
        return f32(f ** (1.0 / 3.0))
    return 0.0


def to_times(keys):
    """Gaps summed to times from the start."""
    out, t = [], 0.0
    for k in keys:
        t = f32(t + f32(k[0]))
        out.append([t] + list(k[1:]))
    return out


def evaluate(keys, t):
    """The value (a list of components) of a track with times from the start at t."""
    later = next((i for i, k in enumerate(keys) if k[0] > t), None)
    if later is None:
        return list(keys[-1][2:])
    if later == 0:
        return list(keys[0][2:])
    a, b = keys[later - 1], keys[later]
    f = f32(f32(t - a[0]) / f32(b[0] - a[0]))
    e = ease(b[1], f)
    return [f32(av + f32(e * f32(bv - av))) for av, bv in zip(a[2:], b[2:])]


def run(case):
    tracks = [to_times(case[n]) for n in ('opacity', 'position', 'size')]
    duration = max(t[-1][0] for t in tracks)
    elapsed, steps, notified = 0.0, [], 0
    for dt in case['steps']:
        if elapsed >= duration:
            steps.append(None)
            continue
        elapsed = min(f32(elapsed + f32(dt)), duration)
        if elapsed >= duration:
            notified += 1
        opacity = evaluate(tracks[0], elapsed)[0]
        position = evaluate(tracks[1], elapsed)
        size = evaluate(tracks[2], elapsed)[0]
        steps.append({'elapsed': '%.6f' % elapsed, 'opacity': '%.6f' % opacity,
                      'x': '%.6f' % position[0], 'y': '%.6f' % position[1], 'size': '%.6f' % size})
    return {'duration': '%.6f' % duration, 'notified': notified, 'after': steps}


ICON_OPACITY = [[0, 0, 0], [0.2, 3, 1]]
ICON_POSITION = [[0, 0, 0.5, 0.5]]


def icon_size(peak):
    return [[0, 0, 0.25], [0.2, 3, peak], [0.3, 2, 1.0]]


CASES = [
    {'name': 'icon appearance on a HUD bar', 'opacity': ICON_OPACITY, 'position': ICON_POSITION,
     'size': icon_size(1.6), 'steps': [0.05] * 8 + [0.1, 0.1, 0.1]},
    {'name': 'icon appearance elsewhere', 'opacity': ICON_OPACITY, 'position': ICON_POSITION,
     'size': icon_size(4.0), 'steps': [0.016] * 40},
    {'name': 'one step past the end', 'opacity': ICON_OPACITY, 'position': ICON_POSITION,
     'size': icon_size(1.6), 'steps': [0.1, 2.0, 0.1]},
    {'name': 'ease 0 holds then jumps', 'opacity': [[0, 1, 0], [1, 0, 10], [1, 1, 20]],
     'position': [[0, 0, 0, 0], [0.5, 0, 1, 2], [0.5, 1, 3, 6]], 'size': [[0, 0, 1]],
     'steps': [0.25, 0.25, 0.25, 0.24, 0.01, 0.5, 0.5]},
    {'name': 'linear position, longest track', 'opacity': [[0, 0, 1]],
     'position': [[0, 0, -1, 1], [0.4, 1, 1, -1], [0.4, 2, 0, 0]], 'size': [[0, 0, 2], [0.3, 2, 0.5]],
     'steps': [0.1] * 9},
]


def build():
    return {'cases': [dict(c, expect=run(c), steps=['%.6f' % s for s in c['steps']],
                           opacity=[['%.6f' % v if i != 1 else v for i, v in enumerate(k)] for k in c['opacity']],
                           position=[['%.6f' % v if i != 1 else v for i, v in enumerate(k)] for k in c['position']],
                           size=[['%.6f' % v if i != 1 else v for i, v in enumerate(k)] for k in c['size']])
                      for c in CASES]}


def text():
    return json.dumps(build(), indent=1, sort_keys=True) + '\n'


if __name__ == '__main__':
    if sys.argv[1:] == ['--write']:
        os.makedirs(os.path.dirname(OUT), exist_ok=True)
        with open(OUT, 'w') as f:
            f.write(text())
    else:
        sys.stdout.write(text())

#!/usr/bin/python3
"""Reference of a swing's timeline, written from its description alone: from the attack's duration D,
the times of the swing sequence's events 1, 19 and 21, the sequence's length, the pending flag and
the main-hand class, where the impact falls, whether the swing is played faster (stretched) or
started later (delayed), and the moments (trigger kinds and delays) it schedules. Arithmetic is
single precision, one rounding per operation.

`avtrig.py cases` writes the case file the C++ tests replay, one line per case:
  timeline D T1 T19 T21 LENGTH PENDING CLASS STRETCHED RATIO DELAY TOTAL IMPACT STREAK N KIND DELAY ...
(inf for an event the sequence lacks).
"""
import math
import random
import struct
import sys

INF = float("inf")
SWING_SOUND, IMPACT, RELEASE, ATTACH_HELD, FINISH = 18, 8, 6, 2, 7


def f32(x):
    if math.isinf(x):
        return x
    return struct.unpack("<f", struct.pack("<f", x))[0]


def timeline(d, t1, t19, t21, length, pending, weapon_class):
    """Returns (stretched, ratio, delay, total, impact, streak, [(kind, delay), ...])."""
    if math.isinf(t1):
        t1 = f32(0.001)
    streak = weapon_class in (5, 28)
    t19 = t19 if weapon_class == 5 else INF
    impact = f32(d * f32(0.4 if pending else 0.5))
    if math.isinf(t21) and pending:
        t21 = f32(impact + f32(f32(0.3) * d))
    ratio = delay = 0.0
    if f32(t1 + f32(0.05)) >= impact:
        stretched = True
        ratio = f32(impact / t1)
        total = f32(length * ratio)
        t19 = f32(t19 * ratio)
        t21 = f32(t21 * ratio)
    else:
        stretched = False
        delay = f32(impact - t1)
        total = d
        t19 = f32(t19 + delay)
        t21 = f32(t21 + delay)
    moments = [(SWING_SOUND, f32(impact - f32(0.1))), (IMPACT, f32(impact - f32(0.05))), (RELEASE, impact)]
    if not math.isinf(t19):
        moments.append((ATTACH_HELD, t19))
    if not math.isinf(t21):
        moments.append((SWING_SOUND, max(f32(t21 - f32(0.05)), 0.0)))
        moments.append((FINISH, t21))
    return stretched, ratio, delay, total, impact, streak, moments


def num(x):
    return "inf" if math.isinf(x) else "%.9g" % x


def cases():
    rng = random.Random(117)
    out = []
    # The described cases first: a 1 s swing with event 1 at 0.6 s and at 0.3 s, pending without 21.
    fixed = [(1.0, 0.6, INF, INF, 1.0, 0, 0), (1.0, 0.3, INF, INF, 1.0, 0, 0),
             (1.0, 0.6, INF, INF, 1.2, 1, 0), (1.0, 0.1, INF, INF, 1.0, 1, 0),
             (1.0, INF, INF, INF, 1.0, 0, 5), (0.05, INF, 0.2, 0.3, 1.0, 0, 5)]
    for d, t1, t19, t21, length, pending, cls in fixed:
        out.append((f32(d), f32(t1), f32(t19), f32(t21), f32(length), pending, cls))
    for _ in range(300):
        d = f32(rng.uniform(0.05, 3.0))
        length = f32(rng.uniform(0.2, 2.5))
        t1 = INF if rng.random() < 0.15 else f32(rng.uniform(0.0, length))
        t19 = INF if rng.random() < 0.4 else f32(rng.uniform(0.0, length))
        t21 = INF if rng.random() < 0.5 else f32(rng.uniform(0.0, length))
        pending = rng.randrange(2)
        cls = rng.choice([0, 2, 5, 5, 28, 46])
        out.append((d, t1, t19, t21, length, pending, cls))
    lines = []
    for d, t1, t19, t21, length, pending, cls in out:
        stretched, ratio, delay, total, impact, streak, moments = timeline(d, t1, t19, t21, length, pending, cls)
        words = ["timeline", num(d), num(t1), num(t19), num(t21), num(length), str(pending), str(cls),
                 str(int(stretched)), num(ratio), num(delay), num(total), num(impact), str(int(streak)),
                 str(len(moments))]
        for kind, at in moments:
            words += [str(kind), num(at)]
        lines.append(" ".join(words))
    return lines


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "cases":
        print("\n".join(cases()))
    else:
        print(__doc__)

#!/usr/bin/python3
"""Reference of a skill activation's timing, written from its description alone: from the activation
time a, the skill's type and flags, whether it targets another character, and the time t of event 1
and the length of the activation animation's sequence, which animation and lead-in play, whether the
lead-in plays first and for how long, how fast the activation animation runs, when the skill is
released and the two times of the warm-up message. Arithmetic is single precision, one rounding per
operation.

`avact.py cases` writes the case file the C++ tests replay, one line per case:
  activation A TYPE FLAGS OTHER T1 LENGTH QUICK ANIMATION LEADIN WITHLEADIN LEADDELAY DURATION RELEASE W0 W1
(inf for a sequence without event 1, or for an unbounded duration).
"""
import math
import random
import struct
import sys

INF = float("inf")


def f32(x):
    if math.isinf(x) or math.isnan(x):
        return x
    return struct.unpack("<f", struct.pack("<f", x))[0]


QUICK = f32(0.1)


def animations(flags, skill_type, a, other):
    """(activation animation, lead-in animation)."""
    if flags & 0x100:
        return (46, 38) if skill_type == 22 else (47, 39)
    if a <= f32(0.667):
        anim = 52
    elif a <= f32(1.5):
        anim = 51 if other else 50
    else:
        anim = 49 if other else 48
    return anim, (37 if other else 36)


def activation(a, skill_type, flags, other, t1, length):
    """(quick, animation, lead_in, with_lead_in, lead_delay, duration, release, w0, w1)."""
    if a < QUICK:
        return True, 0, 0, False, 0.0, 0.0, a, a, a
    anim, lead_in = animations(flags, skill_type, a, other)
    t = 0.0 if math.isinf(t1) else t1
    lead = f32(a - t)
    if lead > QUICK:
        with_lead_in, lead_delay, duration = True, lead, INF
    else:
        with_lead_in, lead_delay = False, 0.0
        product = f32(length * a)
        duration = INF if t == 0 else f32(product / t)
    return False, anim, lead_in, with_lead_in, lead_delay, duration, a, f32(lead + t), a


def num(x):
    return "inf" if math.isinf(x) else "%.9g" % x


def cases():
    rng = random.Random(122)
    out = []
    # The described cases first: 0.05 s; 2.0 s against another with event 1 at 0.5 s; the
    # boundaries of the animation steps, a lead of exactly 0.1 s, a sequence without event 1 and
    # both animation sets of flag 0x100.
    fixed = [(0.05, 5, 0, 0, 0.5, 1.0), (2.0, 5, 0, 1, 0.5, 1.0), (2.0, 5, 0, 0, 0.5, 1.0),
             (0.667, 5, 0, 1, 0.6, 1.0), (1.5, 5, 0, 1, 1.4, 2.0), (1.5, 5, 0, 0, 1.4, 2.0),
             (0.6, 5, 0, 0, 0.5, 1.0), (1.0, 5, 0, 1, INF, 1.0), (0.1, 5, 0, 0, INF, 1.0),
             (1.0, 22, 0x100, 1, 0.8, 1.0), (1.0, 5, 0x100, 0, 0.95, 1.0), (0.1, 5, 0, 0, 0.0, 1.0)]
    for a, skill_type, flags, other, t1, length in fixed:
        out.append((f32(a), skill_type, flags, other, f32(t1), f32(length)))
    for _ in range(300):
        a = f32(rng.choice([rng.uniform(0.0, 0.2), rng.uniform(0.0, 4.0)]))
        length = f32(rng.uniform(0.2, 2.5))
        t1 = INF if rng.random() < 0.15 else f32(rng.uniform(0.0, length))
        skill_type = rng.choice([5, 14, 22, 27])
        flags = rng.choice([0, 0, 0, 0x100])
        other = rng.randrange(2)
        out.append((a, skill_type, flags, other, t1, length))
    lines = []
    for a, skill_type, flags, other, t1, length in out:
        quick, anim, lead_in, with_lead_in, lead_delay, duration, release, w0, w1 = activation(
            a, skill_type, flags, other, t1, length)
        lines.append(" ".join(["activation", num(a), str(skill_type), str(flags), str(other), num(t1), num(length),
                               str(int(quick)), str(anim), str(lead_in), str(int(with_lead_in)), num(lead_delay),
                               num(duration), num(release), num(w0), num(w1)]))
    return lines


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "cases":
        print("\n".join(cases()))
    else:
        print(__doc__)

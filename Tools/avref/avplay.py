#!/usr/bin/python3
"""Reference of a character's movement animation, written from its description alone: the
direction sector of a velocity against the facing, and the movement table that the speed, the
status, the combat stance and being a player choose. Arithmetic is single precision, one rounding
per operation, as the client computes it.

`avplay.py cases` writes the case file the C++ tests replay, one line per case:
  move VX VY FX FY AVFLAGS STATUS COMBAT PLAYER SECTOR ANIM
(SECTOR -1 when the character does not move; ANIM 63 for none).
"""
import math
import random
import struct
import sys

TURN_POSITIVE = 0x2000
TURN_NEGATIVE = 0x4000
SPECIAL_MOVE = 0x8

TABLES = {
    "special": [29, 29, 29, 20, 18, 19, 29, 29],
    "sprint": [30, 30, 26, 20, 18, 19, 25, 30],
    "run_combat": [21, 23, 26, 20, 18, 19, 25, 22],
    "run": [24, 28, 26, 20, 18, 19, 25, 27],
    "walk": [17, 17, 17, 20, 18, 19, 17, 17],
}


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


AHEAD = f32(0.92388)
SIDE = f32(0.382683)


def sector(vx, vy, fx, fy):
    length = f32(math.sqrt(f32(f32(vx * vx) + f32(vy * vy))))
    nx, ny = f32(vx / length), f32(vy / length)
    dot = f32(f32(nx * fx) + f32(ny * fy))
    side = f32(f32(ny * fx) - f32(nx * fy)) >= 0
    if dot > AHEAD:
        return 0
    if dot < -AHEAD:
        return 4
    if dot > SIDE:
        return 7 if side else 1
    if dot > -SIDE:
        return 6 if side else 2
    return 5 if side else 3


def movement(vx, vy, fx, fy, av_flags, status, combat, player):
    """(sector or -1, animation or 63)."""
    speed_sq = f32(f32(vx * vx) + f32(vy * vy))
    if speed_sq == 0:
        if av_flags & TURN_POSITIVE:
            return -1, 31
        if av_flags & TURN_NEGATIVE:
            return -1, 32
        return -1, 63
    if status & SPECIAL_MOVE:
        table = "special"
    elif player and speed_sq >= 99225:
        table = "sprint"
    elif speed_sq >= 22500:
        table = "run_combat" if combat else "run"
    else:
        table = "walk"
    s = sector(vx, vy, fx, fy)
    return s, TABLES[table][s]


def cases():
    fixed = [
        # straight ahead and straight to one side, walking and running
        (0, 100, 0, 1, 0, 0, 0, 0),
        (100, 0, 0, 1, 0, 0, 0, 0),
        (400, 0, 0, 1, 0, 0, 0, 0),
        # the run and sprint thresholds, exactly and just below
        (0, 150, 0, 1, 0, 0, 0, 0),
        (0, 149.99, 0, 1, 0, 0, 0, 0),
        (0, 315, 0, 1, 0, 0, 0, 1),
        (0, 314.99, 0, 1, 0, 0, 0, 1),
        (0, 400, 0, 1, 0, 0, 0, 0),
        (0, 400, 0, 1, 0, 0, 1, 0),
        (0, 400, 0, 1, 0, SPECIAL_MOVE, 1, 1),
        # standing: turning either way, both flags, none
        (0, 0, 0, 1, TURN_POSITIVE, 0, 0, 0),
        (0, 0, 0, 1, TURN_NEGATIVE, 0, 0, 0),
        (0, 0, 0, 1, TURN_POSITIVE | TURN_NEGATIVE, 0, 0, 0),
        (0, 0, 0, 1, 0, SPECIAL_MOVE, 1, 1),
    ]
    # every sector border approached from both sides
    for degrees in (22.5, 67.5, 112.5, 157.5):
        for delta in (-0.01, 0.01):
            for sign in (1, -1):
                a = math.radians(sign * (degrees + delta))
                fixed.append((200 * math.sin(a), 200 * math.cos(a), 0, 1, 0, 0, 0, 0))
    rng = random.Random(117)
    for _ in range(400):
        speed = rng.choice([rng.uniform(0, 600), 150, 315, 0])
        a = rng.uniform(-math.pi, math.pi)
        h = rng.uniform(-math.pi, math.pi)
        fixed.append((speed * math.cos(a), speed * math.sin(a), math.cos(h), math.sin(h),
                      rng.choice([0, TURN_POSITIVE, TURN_NEGATIVE]), rng.choice([0, 0, 0, SPECIAL_MOVE, 0x1000]),
                      rng.randrange(2), rng.randrange(2)))
    return [tuple(f32(v) for v in c[:4]) + tuple(c[4:]) for c in fixed]


def lines():
    out = []
    for vx, vy, fx, fy, av, status, combat, player in cases():
        s, anim = movement(vx, vy, fx, fy, av, status, combat, player)
        out.append("move %r %r %r %r %d %d %d %d %d %d\n" % (vx, vy, fx, fy, av, status, combat, player, s, anim))
    return "".join(out)


def main(argv):
    if len(argv) == 2 and argv[1] == "cases":
        sys.stdout.write(lines())
        return 0
    sys.stderr.write("usage: avplay.py cases\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

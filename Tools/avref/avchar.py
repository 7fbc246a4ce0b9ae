#!/usr/bin/python3
"""Reference of the character view's plain rules, written from their description alone: the kind
test, the overhead bar's vertices and the name colour without team colours.

`avchar.py cases` writes the case file the C++ tests replay:
  kind CLASSFLAGS VIEWFLAGS STATUS ALLEGIANCE PLAYER CONTROLLED MASK MATCH WEIGHT
      WEIGHT is -1 when the test leaves the weight untouched;
  bar FRACTION EMPHASIS then 16 vertices of 7 numbers (0, x, y, u0, v0, u1, v1);
  color DEAD ALLEGIANCE PLAYER OWN MAPKIND MAPFLAGS LINKED ALTERNATE ARGB.
"""
import random
import struct
import sys

OUTPOST, GAME, NO_MAP = 0, 1, 2
KIND_CHAR = 219
ACCEPT = {1: 0x1, 2: 0x2, 3: 0x8, 4: 0x10, 5: 0x40, 6: 0x80}


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def kind(class_flags, view_flags, status, allegiance, player, controlled, mask):
    """(match, weight); weight None when untouched."""
    if class_flags & 0x10000:
        return False, None
    weight = None
    any_allegiance = ((mask & 0x100) and player) or ((mask & 0x20) and (class_flags & 0x10)) or \
        ((mask & 0x4) and (view_flags & 0x2))
    if not any_allegiance:
        weight = 0.0
        if not (mask & KIND_CHAR) or not (mask & ACCEPT.get(allegiance, 0)):
            return False, weight
    weight = 0.0
    if view_flags & 0x8:
        if not (class_flags & 0x8):
            return False, weight
        if mask & 0x1F800 and 1 <= allegiance <= 6 and mask & (0x800 << (allegiance - 1)):
            return False, weight
        if mask & 0x20000 and status & 0x4:
            return False, weight
        if mask & 0x4000000:
            weight = 1.0
    elif mask & 0xFC0000 and 1 <= allegiance <= 6 and mask & (0x40000 << (allegiance - 1)):
        return False, weight
    if mask & 0x2000000 and controlled:
        return False, weight
    if mask & 0x8000000 and allegiance == 6:
        weight = 1.0
    return True, weight


def bar(p, emphasis):
    """The 16 vertices (0, x, y, u0, v0, u1, v1) of the bar at fraction p, in float arithmetic."""
    p = f32(p)
    c = f32(1.0 / 63.0) if p >= f32(2.0 * f32(1.0 / 63.0)) else f32(p / 2)
    quads = [(0.0, c, 0.0, 2), (c, f32(f32(p - c) - c), c, 2), (f32(p - c), c, f32(1 - c), 2),
             (p, f32(1 - p), p, 3)]
    out = []
    for start, width, first_start, row in quads:
        x0 = f32(f32(27 * start) - 13.5)
        x1 = f32(f32(27 * f32(start + width)) - 13.5)
        du = f32(f32(width * 252) / 256)
        u0 = f32(f32(f32(first_start * 252) + 2) / 256)
        u1 = f32(f32(f32(start * 252) + 2) / 256)
        v0 = f32(f32(row * 32 + 2) / 128)
        v1 = f32(f32(emphasis * 32 + 2) / 128)
        dv = 0.21875
        out += [(0, x0, -1.5, u0, v0, u1, v1),
                (0, x1, -1.5, f32(u0 + du), v0, f32(u1 + du), v1),
                (0, x0, 1.5, u0, f32(v0 + dv), u1, f32(v1 + dv)),
                (0, x1, 1.5, f32(u0 + du), f32(v0 + dv), f32(u1 + du), f32(v1 + dv))]
    return out


def color(dead, allegiance, player, own, map_kind, linked):
    """The name colour of a character without team colour."""
    if dead:
        c = 0xFFA0A0A0
    else:
        c = {3: 0xFFFF0000, 6: 0xFFA0FF00}.get(allegiance, 0xFF00FF00)
    if player and map_kind == OUTPOST:
        if own:
            c = 0xFF40FF40
        elif linked > 1:
            c = 0xFF6060FF
        else:
            c = 0xFF9BBEFF
    return c


def lines(seed=108):
    rng = random.Random(seed)
    out = []
    bits = [1 << b for b in range(28)]
    for _ in range(600):
        class_flags = rng.choice([0, 0x8, 0x10, 0x18, 0x8, 0x18, 0x8, 0x10000])
        view_flags = rng.choice([0, 0x2, 0x8, 0xA])
        status = rng.choice([0, 0x4])
        allegiance = rng.randint(1, 6)
        player = rng.choice([0, 0, 7])
        controlled = rng.randint(0, 1)
        mask = 0
        for _ in range(rng.randint(0, 4)):
            mask |= rng.choice(bits)
        if rng.random() < 0.7:
            mask |= ACCEPT[allegiance]
        match, weight = kind(class_flags, view_flags, status, allegiance, player, controlled, mask)
        out.append("kind %d %d %d %d %d %d %d %d %s" % (class_flags, view_flags, status, allegiance, player,
                                                         controlled, mask, int(match),
                                                         "-1" if weight is None else "%g" % weight))
    for p in [1.0, 0.0, 0.5, 2.0 / 63.0, 0.03, 0.01, 0.995, 0.25]:
        for emphasis in (0, 1):
            words = ["%.9g" % v for vertex in bar(p, emphasis) for v in vertex]
            out.append("bar %.9g %d %s" % (p, emphasis, " ".join(words)))
    for _ in range(80):
        dead = rng.randint(0, 1)
        allegiance = rng.randint(1, 6)
        player = rng.choice([0, 5])
        own = rng.randint(0, 1) if player else 0
        map_kind = rng.choice([OUTPOST, GAME, NO_MAP])
        map_flags = rng.choice([0, 0x40000])
        linked = rng.randint(0, 3)
        alternate = rng.randint(0, 1)
        out.append("color %d %d %d %d %d %d %d %d %d" % (dead, allegiance, player, own, map_kind, map_flags, linked,
                                                           alternate, color(dead, allegiance, player, own, map_kind,
                                                                            linked)))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) == 2 and argv[1] == "cases":
        sys.stdout.write(lines())
        return 0
    sys.stderr.write("usage: avchar.py cases\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

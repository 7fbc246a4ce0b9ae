#!/usr/bin/python3
"""Reference of the agent views' projectile arcs and trigger queue, written from their descriptions
alone: the arc that leaves a launch point, clears the terrain profile between the ends and lands in
the flight time; and the order in which timed triggers fire (earliest first, equal times in creation
order), kept with the standard heap module. `avproj.py cases` writes the case file the C++ tests
replay, one case a line."""
import heapq
import math
import random
import struct
import sys


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def solve(start, end, duration, profile):
    """Returns (ok, vx, vy, vz, g, near) where near says a clearance test was too close to call
    between float and double arithmetic."""
    pts = [(math.hypot(x - start[0], y - start[1]), z - start[2]) for x, y, z in profile]
    last_d, last_h = pts[-1]
    last_h = min(last_h, end[2] - start[2])
    s = last_d / duration
    if s == 0:
        return False, 0, 0, 0, 0, False
    g = 720.0
    vz = last_h / duration - duration * 720.0
    near = False
    if duration > 0.25:
        for d, h in pts[1:-1]:
            tp = d / s
            z = (g * tp + vz) * tp
            if abs(z - h) < 0.05:
                near = True
            a = d * duration * (d - duration * s)
            if z > h and a != 0:
                g = min(((h * s * duration - last_h * d) * s) / a, 7200.0)
                if abs(g - 7200.0) < 1:
                    near = True
                vz = last_h / duration - g * duration
    angle = math.atan2(end[1] - start[1], end[0] - start[0])
    vx, vy = math.cos(angle) * s, math.sin(angle) * s
    if abs(abs(vz) - 5000) < 1:
        near = True
    ok = (vx != 0 or vy != 0) and abs(g) <= 7200 and abs(vz) <= 5000
    return ok, vx, vy, vz, g, near


def proj_cases(rng, count):
    out = []
    while len(out) < count:
        start = [f32(rng.uniform(-2000, 2000)), f32(rng.uniform(-2000, 2000)), f32(rng.uniform(-300, 300))]
        length = rng.uniform(20, 4900)
        angle = rng.uniform(-math.pi, math.pi)
        end = [f32(start[0] + length * math.cos(angle)), f32(start[1] + length * math.sin(angle)),
               f32(start[2] + rng.uniform(-400, 400))]
        duration = f32(rng.choice([0.1, 0.25, 0.4, 0.8, 1.5, 3.0]) * rng.uniform(0.8, 1.2))
        n = rng.randint(2, 12)
        profile = []
        ground = start[2] + rng.uniform(0, 50)
        for i in range(n):
            k = i / (n - 1)
            x = f32(start[0] + (end[0] - start[0]) * k) if i < n - 1 else end[0]
            y = f32(start[1] + (end[1] - start[1]) * k) if i < n - 1 else end[1]
            bump = rng.choice([0, 0, 0, -rng.uniform(0, 600)])
            z = f32(ground + (end[2] - ground) * k + bump + rng.uniform(-20, 20))
            profile.append([x, y, z])
        ok, vx, vy, vz, g, near = solve(start, end, duration, profile)
        if near:
            continue
        out.append((start, end, duration, profile, ok, vx, vy, vz, g))
    return out


def trigger_cases(rng, count):
    out = []
    for _ in range(count):
        clock = 0.0
        heap = []
        live = set()
        next_id = 1
        ops = []
        for _ in range(rng.randint(20, 200)):
            r = rng.random()
            if r < 0.5:
                delay = f32(rng.choice([0.0, rng.uniform(0, 3), rng.uniform(0, 0.05), 1.0]))
                heapq.heappush(heap, (clock + delay, next_id))
                live.add(next_id)
                ops.append("c %s" % num(delay))
                next_id += 1
            elif r < 0.65 and live:
                ordered = sorted(live)
                index = rng.randrange(len(ordered))
                live.discard(ordered[index])
                ops.append("x %d" % index)
            else:
                elapsed = f32(rng.choice([0.0, rng.uniform(0, 0.1), rng.uniform(0, 1)]))
                clock += elapsed
                fired = []
                while heap and heap[0][0] <= clock:
                    _, tid = heapq.heappop(heap)
                    if tid in live:
                        live.discard(tid)
                        fired.append(tid)
                ops.append(" ".join(["u", num(elapsed), str(len(fired))] + [str(t) for t in fired]))
        out.append(ops)
    return out


def num(v):
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, int):
        return str(v)
    return "%.9g" % v


def lines(seed=11):
    rng = random.Random(seed)
    out = []
    for start, end, duration, profile, ok, vx, vy, vz, g in proj_cases(rng, 200):
        words = ["proj"] + [num(v) for v in start + end + [duration]] + [str(len(profile))]
        for p in profile:
            words += [num(v) for v in p]
        words += [num(ok)] + [num(v) for v in (vx, vy, vz, g)]
        out.append(" ".join(words))
    for ops in trigger_cases(rng, 40):
        out.append("trig " + " ; ".join(ops))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) == 2 and argv[1] == "cases":
        sys.stdout.write(lines())
        return 0
    sys.stderr.write("usage: avproj.py cases\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""Reference of the two automatic-target picks, written from their description alone, in numpy
float32 (one rounding per operation):

- the facing pick: candidates within 1,250 horizontal units of the focus point, scored by nearness
  and by how well they lie along the horizontal viewing direction; the current automatic target is
  favoured by up to 10 % while the hysteresis time (0 to 0.2 s) runs; a candidate at the focus
  point has no direction and is never chosen; 0 when nothing scores above 0;
- the nearest pick: the candidate with the smallest squared 3D distance to the focus point, at most
  40,000 (200 units); the first in enumeration order on a tie; 0 when none.

The client takes the square root by a table (within about 0.4 %), so the facing pick is kept only
for scenes whose winner stays the winner for any distance within 0.5 % of the true one.

`avselect.py bench FILE REPEATS` is the benchmark's peer: FILE holds "LX LY FOCUSX FOCUSY" and then
"X Y" per candidate; it scores every candidate at once (vectorised float32, exact square root, no
hysteresis) REPEATS times and prints "PICK NS_PER_PICK" (1-based pick, 0 none).

`avselect.py cases` writes the case file the C++ tests replay, one line per scene:
  scene LX LY FOCUSX FOCUSY FOCUSZ FADE AUTO N X Y Z ... FACING NEAREST
(the look-at point (LX, LY, 0) seen from the origin; AUTO is the 1-based index of the current
automatic target, 0 none; candidates are agents 1..N in enumeration order).
"""
import random
import sys

import numpy as np

F = np.float32
SQRT_TOLERANCE = 0.005
FACING_MAX_SQ = F(1562500.0)
NEAREST_MAX_SQ = F(40000.0)
NEAR = F(168.0)
FAR = F(12499.9970703125)
BONUS = F(0.10000002)
FADE = F(0.2)


def view_direction(lx, ly):
    lx, ly = F(lx), F(ly)
    length = np.sqrt(F(lx * lx + ly * ly))
    return F(lx / length), F(ly / length)


def facing_score(dx, dy, d, fx, fy):
    near = max(F(0), F(F(NEAR - d) / NEAR))
    far = max(F(0), F(F(FAR - d) / FAR))
    c = F(F(F(dx / d) * fx) + F(F(dy / d) * fy))
    facing = F(0)
    if c > F(0.5):
        t = F(F(2) * F(c - F(0.5)))
        facing = F(F(t * t) * t)
    inverse = F(F(1) - near)
    head = F(F(0.2) * F(F(1) - F(inverse * inverse)))
    return F(F(F(head + near) + F(F(far - near) * facing)) / F(1.2))


def facing_scores(scene, scale=1.0):
    """Score per candidate (None when skipped), with every distance multiplied by scale."""
    fx, fy = view_direction(scene["lx"], scene["ly"])
    px, py = F(scene["focus"][0]), F(scene["focus"][1])
    out = []
    for x, y, _ in scene["agents"]:
        dx, dy = F(F(x) - px), F(F(y) - py)
        d2 = F(F(dx * dx) + F(dy * dy))
        if d2 > FACING_MAX_SQ or d2 == 0:
            out.append(None)
            continue
        d = F(np.sqrt(d2) * F(scale))
        out.append(facing_score(dx, dy, d, fx, fy))
    return out


def pick(scores, auto, fade):
    """The sequential pick with the hysteresis bar; auto is 1-based (0 none)."""
    k = F(F(1) + F(BONUS * F(F(fade) / FADE))) if fade > 0 else F(1)
    best, best_score = 0, F(0)
    for i, score in enumerate(scores, 1):
        if score is None:
            continue
        bar = best_score
        if i == auto:
            bar = F(bar / k)
        elif best == auto:
            bar = F(bar * k)
        if score > bar:
            best, best_score = i, score
    return best


def facing_pick(scene):
    return pick(facing_scores(scene), scene["auto"], scene["fade"])


def facing_is_robust(scene):
    """The winner beats every other candidate for any square root within the tolerance."""
    k = 1.0 + 0.1 * (scene["fade"] / 0.2) if scene["fade"] > 0 else 1.0
    lows, highs = [], []
    runs = [facing_scores(scene, s) for s in (1 - SQRT_TOLERANCE, 1.0, 1 + SQRT_TOLERANCE)]
    for i in range(len(scene["agents"])):
        values = [float(r[i]) for r in runs if r[i] is not None]
        weight = k if i + 1 == scene["auto"] else 1.0
        lows.append(min(values) * weight if values else None)
        highs.append(max(values) * weight if values else None)
    winner = facing_pick(scene)
    slack = 1e-5
    if winner == 0:
        return all(h is None or h <= 0 for h in highs)
    if lows[winner - 1] <= slack:
        return False
    return all(h is None or h + slack < lows[winner - 1] for i, h in enumerate(highs) if i != winner - 1)


def nearest_pick(scene):
    px, py, pz = (F(v) for v in scene["focus"])
    best, best_sq = 0, F(np.inf)
    for i, (x, y, z) in enumerate(scene["agents"], 1):
        dx, dy, dz = F(F(x) - px), F(F(y) - py), F(F(z) - pz)
        d2 = F(F(F(dx * dx) + F(dy * dy)) + F(dz * dz))
        if d2 <= NEAREST_MAX_SQ and d2 < best_sq:
            best, best_sq = i, d2
    return best


def f32(x):
    return float(F(x))


def num(x):
    return "%.9g" % x


def random_scene(rng):
    focus = (f32(rng.uniform(-1000, 1000)), f32(rng.uniform(-1000, 1000)), f32(rng.uniform(-50, 50)))
    angle = rng.uniform(0, 6.283185307179586)
    agents = []
    for _ in range(rng.randint(1, 12)):
        r = rng.uniform(0, 260) if rng.random() < 0.35 else rng.uniform(0, 1400)
        a = rng.uniform(0, 6.283185307179586)
        agents.append((f32(focus[0] + r * np.cos(a)), f32(focus[1] + r * np.sin(a)),
                       f32(focus[2] + rng.uniform(-60, 60))))
    fade, auto = 0.0, 0
    if rng.random() < 0.5:
        auto = rng.randint(1, len(agents))
        fade = f32(rng.uniform(0.0, 0.2))
    return {"lx": f32(100 * np.cos(angle)), "ly": f32(100 * np.sin(angle)), "focus": focus,
            "fade": fade, "auto": auto, "agents": agents}


def cases(count=500):
    rng = random.Random(123)
    lines = []
    while len(lines) < count:
        scene = random_scene(rng)
        if not facing_is_robust(scene):
            continue
        words = ["scene", num(scene["lx"]), num(scene["ly"])] + [num(v) for v in scene["focus"]]
        words += [num(scene["fade"]), str(scene["auto"]), str(len(scene["agents"]))]
        for agent in scene["agents"]:
            words += [num(v) for v in agent]
        words += [str(facing_pick(scene)), str(nearest_pick(scene))]
        lines.append(" ".join(words))
    return lines


def facing_pick_vectorised(xs, ys, fx, fy, px, py):
    """The facing pick over arrays at once (no hysteresis); 1-based, 0 none."""
    dx, dy = xs - px, ys - py
    d2 = dx * dx + dy * dy
    valid = (d2 <= FACING_MAX_SQ) & (d2 > 0)
    d = np.sqrt(np.where(valid, d2, F(1)))
    near = np.maximum(F(0), (NEAR - d) / NEAR)
    far = np.maximum(F(0), (FAR - d) / FAR)
    c = (dx / d) * fx + (dy / d) * fy
    t = F(2) * (c - F(0.5))
    facing = np.where(c > F(0.5), t * t * t, F(0))
    inverse = F(1) - near
    score = (F(0.2) * (F(1) - inverse * inverse) + near + (far - near) * facing) / F(1.2)
    score = np.where(valid, score, F(0))
    best = int(np.argmax(score))
    return best + 1 if score[best] > 0 else 0


def bench(path, repeats):
    import time
    with open(path) as f:
        head = f.readline().split()
        rows = np.loadtxt(f, dtype=np.float32, ndmin=2)
    fx, fy = view_direction(float(head[0]), float(head[1]))
    px, py = F(head[2]), F(head[3])
    xs, ys = np.ascontiguousarray(rows[:, 0]), np.ascontiguousarray(rows[:, 1])
    best = facing_pick_vectorised(xs, ys, fx, fy, px, py)
    start = time.perf_counter_ns()
    for _ in range(repeats):
        facing_pick_vectorised(xs, ys, fx, fy, px, py)
    print(best, (time.perf_counter_ns() - start) / repeats)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "cases":
        print("\n".join(cases()))
    elif len(sys.argv) > 3 and sys.argv[1] == "bench":
        bench(sys.argv[2], int(sys.argv[3]))
    else:
        print(__doc__)

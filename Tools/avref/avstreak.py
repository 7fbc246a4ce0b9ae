#!/usr/bin/python3
"""Reference of a streak's emission and fade, written from its description alone: per frame every
segment's alphas fall by the rounded fade, segments whose new edge is clear free their slot, and
the segments due by then are blended between the previous, current and sampled trail points and
written as six vertices per slot. Arithmetic is single precision, one rounding per operation;
rounding to an integer is to nearest, ties to even.

`avstreak.py cases` writes the case file the C++ tests replay:
  case SEGMENTS FADETIME ALPHA DURATION AX AY AZ BX BY BZ   (the class and the points at creation)
  step ELAPSED GONE AX AY AZ BX BY BZ DEAD SLOTS COUNT        (a frame and the state after it)
  v X Y Z ALPHA U V ...                                       (the 6 x SLOTS vertices after it)
"""
import math
import random
import struct
import sys


def f32(x):
    if math.isinf(x) or math.isnan(x):
        return x
    return struct.unpack("<f", struct.pack("<f", x))[0]


TENTH = f32(0.1)


def spline(t, a, b, c):
    k = f32(f32(f32(f32(0.75) * t) * t) - f32(f32(f32(f32(0.25) * t) * t) * t))
    wb = f32(1.0 - f32(2.0 * k))
    wa = f32(k - f32(t / 2.0))
    wc = f32(k + f32(t / 2.0))
    return [f32(f32(f32(wb * b[i]) + f32(wa * a[i])) + f32(wc * c[i])) for i in range(3)]


class Streak:
    def __init__(self, segments, fade_time, alpha, duration, points):
        self.age = 0.0
        self.segments = segments
        self.alpha = alpha
        self.create_rate = f32(segments / duration)
        self.fade_rate = f32(alpha / fade_time) if fade_time > 0 else f32(1e6)
        self.prev = [list(points[0]), list(points[1])]
        self.cur = [list(points[0]), list(points[1])]
        self.last = -1
        self.count = 0
        self.vertices = []  # [x, y, z, alpha, u, v] each

    def fill(self, points, f, previous, slot):
        if previous >= 0:
            p = self.vertices[previous * 6:previous * 6 + 6]
            old_a, old_b, alpha_a, alpha_b = p[2][:3], p[5][:3], p[2][3], p[5][3]
        else:
            old_a, old_b, alpha_a, alpha_b = self.cur[0], self.cur[1], self.alpha, self.alpha
        new_a, new_b, na, nb = points[0], points[1], self.alpha, self.alpha
        if f != 1.0:
            new_a = spline(f, self.prev[0], self.cur[0], points[0])
            new_b = spline(f, self.prev[1], self.cur[1], points[1])
            na = round(f32(f32(f * float(self.alpha - alpha_a)) + alpha_a))
            nb = round(f32(f32(f * float(self.alpha - alpha_b)) + alpha_b))
        u = f32(TENTH * self.count)
        u1 = f32(u + TENTH)
        v0 = list(old_b) + [alpha_b, u, 0.0]
        v2 = list(new_a) + [na, u1, 1.0]
        self.vertices[slot * 6:slot * 6 + 6] = [v0, list(old_a) + [alpha_a, u, 1.0], v2, list(v0), list(v2),
                                                 list(new_b) + [nb, u1, 0.0]]

    def step(self, elapsed, points):
        dead = True
        free = []
        slots = len(self.vertices) // 6
        if slots:
            fade = round(min(f32(elapsed * self.fade_rate), 255.0))
            for v in self.vertices:
                v[3] = v[3] - fade if v[3] > fade else 0
            for i in range(slots):
                if self.vertices[i * 6 + 2][3] == 0 and self.vertices[i * 6 + 5][3] == 0:
                    free.append(i)
                    if i == self.last:
                        self.last = -1
                else:
                    dead = False
        if self.count == 0:
            dead = False
        self.age = f32(self.age + elapsed)
        target = math.floor(min(f32(self.create_rate * self.age), float(self.segments)))
        if self.count < target:
            if points is None:
                # Gone: no more segments, but those still showing fade out first.
                dead = not any(self.vertices[i * 6 + 2][3] or self.vertices[i * 6 + 5][3] for i in range(slots))
            else:
                dead = False
                n = target - self.count
                step = f32(1.0 / n)
                for k in range(1, n + 1):
                    if free:
                        slot = free.pop()
                    else:
                        slot = len(self.vertices) // 6
                        self.vertices.extend([[0.0] * 6 for _ in range(6)])
                    self.fill(points, f32(k * step), self.last, slot)
                    self.count += 1
                    self.last = slot
                self.prev = self.cur
                self.cur = [list(points[0]), list(points[1])]
        return dead


def g(x):
    return "%.9g" % x


def run(out, segments, fade_time, alpha, duration, start, frames):
    s = Streak(segments, fade_time, alpha, duration, start)
    out.append("case %d %s %d %s %s" % (segments, g(fade_time), alpha, g(duration),
                                         " ".join(g(c) for p in start for c in p)))
    for elapsed, points in frames:
        dead = s.step(elapsed, points)
        shown = points if points is not None else [[0.0] * 3, [0.0] * 3]
        out.append("step %s %d %s %d %d %d" % (g(elapsed), points is None, " ".join(g(c) for p in shown for c in p),
                                              dead, len(s.vertices) // 6, s.count))
        out.append("v" + "".join(" %s %s %s %d %s %s" % (g(v[0]), g(v[1]), g(v[2]), v[3], g(v[4]), g(v[5]))
                                 for v in s.vertices))
        if dead:
            break


def cases():
    out = []
    rng = random.Random(126)
    f = f32
    # A blade swinging round an arc, emitting over the duration and fading after it.
    for n in range(16):
        segments = rng.choice([1, 3, 7, 17, 32])
        fade_time = f(rng.choice([0.0, 0.25, 0.5, 1.0, 3.75]))
        alpha = rng.randrange(1, 256)
        duration = f(rng.choice([0.1, 0.3, 0.5, 1.0, 2.5]))
        angle = 0.0
        start = [[f(10.0), f(0.0), f(-40.0)], [f(50.0), f(0.0), f(-40.0)]]
        frames = []
        gone_at = rng.randrange(2, 12) if n % 4 == 3 else None
        for i in range(80):
            elapsed = f(rng.choice([0.0, 0.004, 0.016, 0.033, 0.05, 0.1, 0.25, 0.5]))
            angle += elapsed * 4
            c, s = math.cos(angle), math.sin(angle)
            pts = [[f(10 * c), f(10 * s), f(-40.0 + i * 0.1)], [f(50 * c), f(50 * s), f(-40.0)]]
            frames.append((elapsed, None if gone_at is not None and i >= gone_at else pts))
        run(out, segments, fade_time, alpha, duration, start, frames)
    # Fade rounding: alpha 10 over 1 s loses 0 a frame below 0.05 s (0.4 rounds down), 1 at 0.05 s
    # (0.5 ties to even: 0), 1 at 0.06 s.
    for elapsed in (0.04, 0.05, 0.06, 0.15):
        pts = [[f(0.0), f(0.0), f(0.0)], [f(0.0), f(0.0), f(10.0)]]
        run(out, 2, f(1.0), 10, f(0.5), pts, [(f(0.5), pts)] + [(f(elapsed), pts)] * 30)
    return out


def main(argv):
    if len(argv) > 1 and argv[1] == "cases":
        sys.stdout.write("\n".join(cases()) + "\n")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

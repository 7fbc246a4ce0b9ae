#!/usr/bin/python3
"""A reference model of the camera rig's per-frame step, in single precision, for the rig's tests.

  CamRigRef.py SCENARIO OUT

SCENARIO is text, one command a line, numbers as decimal floats:
  terrain BASE TILTX AMPLITUDE WAVELENGTH CELLS WALL WALLX WALLY0 WALLY1 WALLTOP MAPLOADED
  rig FLAGS PITCHMODE TARGETPITCH TARGETDISTANCE MINDISTANCE MAXDISTANCE TARGETHEIGHTOFFSET
  turnYaw DELTA IMMEDIATE | turnPitch DELTA IMMEDIATE | zoom DELTA IMMEDIATE | yawFromDir X Y
  persist | flags VALUE | pitchMode VALUE | heightOffset VALUE
  frame DT RATE PIVOTX PIVOTY PIVOTZ DIRX DIRY FOV
Commands before a frame line apply before that frame's update. OUT gets one line a frame: the
smoothed eye, mirrored eye and target (x y z each) and the field of view.

The terrain, its profile line and the wall are those of the tests' world double: altitude =
base + tiltX x + amplitude sin(x / wavelength) cos(y / wavelength); the map square is +-48 cells;
the profile has n = max(1, ceil(length / 48)) equal steps, n + 1 samples, none when an end lies
outside the square; the wall is the plane x = wallX between wallY0 and wallY1, from wallTop down.

With collision on, the model asserts that every eye it makes stays at least CLEARANCE units above
the ground under it, so the terrain lift (a sphere of radius 50) never has anything to do.

Every value is a numpy float32 and every step rounds as single precision does; sines, cosines,
arc tangents and powers are taken in double and rounded. The terrain profile's square roots use
the table approximation (256 entries: the exponent's low bit and the top 7 mantissa bits).
"""

import math
import struct
import sys

import numpy as np

np.seterr(all='ignore')
F = np.float32

PI = F(3.14159265358979)
TWO_PI = F(6.28318530717959)
THREE_PI = F(9.42477796076938)
HALF_PI = F(1.57079632679490)
INF = F(np.inf)
ZERO, ONE, TWO, FOUR = F(0), F(1), F(2), F(4)

NO_COLLISION, GROUND_CLEARANCE, NO_TERRAIN, PERSIST = 0x4, 0x8, 0x10, 0x20
CLEARANCE = F(100)


def bits(v):
    return struct.unpack('<I', struct.pack('<f', float(v)))[0]


def from_bits(b):
    return F(struct.unpack('<f', struct.pack('<I', b & 0xFFFFFFFF))[0])


def _sqrt_table():
    table = []
    for i in range(256):
        top = float(from_bits((0x40 << 24) | (i << 16) | 0xFFFF))
        table.append((bits(F(math.sqrt(top))) - ((0x40 + 63) << 23)) & 0xFFFFFFFF)
    assert table[0] == 0x35B99D and table[128] == 0x807FC0
    return table


SQRT_TABLE = _sqrt_table()


def fast_sqrt(v):
    if not v > ZERO:
        return ZERO
    b = bits(v)
    return from_bits(SQRT_TABLE[(b >> 16) & 0xFF] + (((b >> 24) + 63) << 23))


def cos(x):
    return F(math.cos(float(x)))


def sin(x):
    return F(math.sin(float(x)))


def tan(x):
    return F(math.tan(float(x)))


def atan(x):
    return F(math.atan(float(x)))


def atan2(y, x):
    return F(math.atan2(float(y), float(x)))


def pow_(x, y):
    return F(math.pow(float(x), float(y))) if x >= ZERO else F(np.nan)


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def finite(*vs):
    return all(np.isfinite(v) for v in vs)


class World:
    def __init__(self, base, tilt_x, amplitude, wavelength, cells, wall, wall_x, wall_y0, wall_y1, wall_top, loaded):
        self.base, self.tilt_x, self.amplitude, self.wavelength = base, tilt_x, amplitude, wavelength
        self.half = F(96) * F(cells) / TWO
        self.wall = wall != ZERO
        self.wall_x, self.wall_y0, self.wall_y1, self.wall_top = wall_x, wall_y0, wall_y1, wall_top
        self.loaded = loaded != ZERO

    def altitude(self, x, y):
        z = self.base + self.tilt_x * x
        if self.amplitude != ZERO:
            z = z + self.amplitude * sin(x / self.wavelength) * cos(y / self.wavelength)
        return z

    def inside(self, x, y):
        return -self.half <= x <= self.half and -self.half <= y <= self.half

    def terrain_line(self, fx, fy, tx, ty):
        if not self.inside(fx, fy) or not self.inside(tx, ty):
            return []
        dx, dy = tx - fx, ty - fy
        n = max(1, int(math.ceil(float(np.sqrt(dx * dx + dy * dy) / F(48)))))
        out = []
        for i in range(n + 1):
            t = F(i) / F(n)
            x, y = fx + dx * t, fy + dy * t
            out.append([x, y, self.altitude(x, y)])
        return out

    def line_of_sight(self, a, b):
        """The fraction before the wall, or None."""
        if not self.wall or a[0] == b[0]:
            return None
        t = (self.wall_x - a[0]) / (b[0] - a[0])
        if not (ZERO <= t <= ONE):
            return None
        y = a[1] + (b[1] - a[1]) * t
        z = a[2] + (b[2] - a[2]) * t
        if y < self.wall_y0 or y > self.wall_y1 or z < self.wall_top:
            return None
        return t


def wrap(a):
    if a > THREE_PI or a < -THREE_PI:
        a = F(math.fmod(float(a), float(TWO_PI)))
    if a > PI:
        a = a - TWO_PI
    elif a < -PI:
        a = a + TWO_PI
    return a


def turn_towards(frm, to, s):
    a, b = wrap(frm), wrap(to)
    if a - b > PI:
        b = b + TWO_PI
    elif b - a > PI:
        a = a + TWO_PI
    return a + (b - a) * s


class Smoother:
    def __init__(self):
        self.current = [INF, INF, INF]
        self.goal = [INF, INF, INF]

    def update(self, dt, rate, goal):
        # Speed limit +inf and snap on: the rig's only use here.
        jump = [goal[k] - self.goal[k] for k in range(3)]
        jump_sq = jump[0] * jump[0] + jump[1] * jump[1] + jump[2] * jump[2]
        if jump_sq >= F(250000) or not finite(*self.current):
            self.current, self.goal = list(goal), list(goal)
            return
        self.goal = list(goal)
        t = clamp(rate * dt, ZERO, ONE)
        self.current = [self.current[k] + (goal[k] - self.current[k]) * t for k in range(3)]


class Rig:
    def __init__(self, world, fov):
        self.world = world
        self.pitch_mode = 1
        self.pitch_far, self.pitch_near = F(0.5235988), F(-0.3926991)
        self.curve_far, self.curve_near = F(900), F(25)
        self.yaw, self.pitch, self.distance, self.height_offset = INF, ZERO, F(400), ZERO
        self.flags = 0
        self.persistent_angle, self.persistent_pitch, self.persistent_distance = INF, F(0.224), F(400)
        self.rate = F(6)
        self.target_yaw, self.target_pitch, self.target_distance = INF, F(0.224), F(400)
        self.max_distance, self.min_distance = F(900), F(25)
        self.target_height_offset = ZERO
        self.eye, self.mirror, self.target = Smoother(), Smoother(), Smoother()
        self.fov = self.target_fov = fov

    # ---- operations ----
    def unwrap_yaw(self):
        if not finite(self.yaw, self.target_yaw):
            return
        if self.target_yaw - self.yaw > PI:
            self.yaw = self.yaw + TWO_PI
        elif self.yaw - self.target_yaw > PI:
            self.yaw = self.yaw - TWO_PI

    def turn_yaw(self, delta, immediate):
        if np.isfinite(self.target_yaw):
            self.target_yaw = wrap(self.target_yaw + delta)
        if self.flags & PERSIST:
            self.persistent_angle = self.target_yaw
        if immediate:
            self.yaw = self.target_yaw
        else:
            self.unwrap_yaw()

    def turn_pitch(self, delta, immediate):
        self.pitch_mode = 1
        self.target_pitch = clamp(self.target_pitch + delta, F(-0.9424779), F(0.9424779))
        if self.flags & PERSIST:
            self.persistent_pitch = self.target_pitch
        if immediate:
            self.pitch = self.target_pitch

    def zoom(self, delta, immediate):
        self.target_distance = clamp(self.target_distance + delta, self.min_distance, self.max_distance)
        if self.flags & PERSIST:
            self.persistent_distance = self.target_distance
        if immediate:
            self.distance = self.target_distance

    def yaw_from_dir(self, x, y):
        self.target_yaw = atan2(y, x)
        if self.flags & PERSIST:
            self.persistent_angle = self.target_yaw
        self.unwrap_yaw()

    def use_persistent(self):
        self.flags |= PERSIST
        self.target_yaw = self.persistent_angle
        self.target_distance = self.persistent_distance
        self.unwrap_yaw()

    # ---- the pitch curve and the terrain ----
    def pitch_curve(self, x):
        base = x + ONE - self.curve_near
        a = pow_(base, F(0.35)) if base > ONE else ONE
        b = pow_(self.curve_far + ONE - self.curve_near, F(0.35))
        t = ZERO if a <= ONE else ONE if a >= b else (a - ONE) / (b - ONE)
        return self.pitch_near + (self.pitch_far - self.pitch_near) * t

    def limit_pitch(self, d, pitch, distance, pivot):
        if (d[0] == ZERO and d[1] == ZERO) or self.flags & NO_TERRAIN or not self.world.loaded:
            return pitch
        slope0 = -tan(pitch)
        if distance == ZERO:
            return pitch
        line = self.world.terrain_line(pivot[0], pivot[1], pivot[0] - distance * d[0], pivot[1] - distance * d[1])
        if len(line) < 2:
            return pitch
        prof = []
        for x, y, z in line:
            dx, dy = x - pivot[0], y - pivot[1]
            h = fast_sqrt(dx * dx + dy * dy)
            prof.append((h, z - F(40) * h / distance - pivot[2]))
        dsq = distance * distance
        outside = lambda h, z: h * h + z * z >= dsq
        slope = slope0
        i = 1
        while i < len(prof):
            h, z = prof[i]
            if outside(h, min(z, slope * h)):
                break
            if h >= F(25):
                slope = min(slope, z / h)
            i += 1
        if i < len(prof) and prof[i][1] < slope * prof[i][0]:
            ch, cz = prof[i]
            j = i - 1
            while j > 0 and prof[j][0] == ch:
                j -= 1
            ph, pz = prof[j]
            if ph > ch:
                return pitch
            if ph < ch:
                l = (cz - pz) / (ch - ph)
                m = pz - l * ph
                meet = ch if slope == l else m / (slope - l)
                if not outside(meet, slope * meet):
                    qa, qb, qc = l * l + ONE, TWO * m * l, m * m - dsq
                    h2 = (fast_sqrt(qb * qb - FOUR * qa * qc) - qb) / (TWO * qa)
                    crossing = (h2 * l + m) / h2
                    if h2 > ZERO and np.isfinite(crossing):
                        slope = crossing
        return pitch if slope == slope0 else -atan(slope)

    # ---- the per-frame step ----
    def update(self, dt, rate, pivot, d, fov):
        if self.target_yaw == INF:
            self.target_yaw = atan2(d[1], d[0])
        if self.yaw == INF:
            self.yaw = self.target_yaw
        if self.persistent_angle == INF:
            self.persistent_angle = self.target_yaw
        if rate == F(6):
            self.rate = self.rate + (F(6) - self.rate) * clamp(dt, ZERO, ONE)
        else:
            self.rate = rate
        s = clamp(self.rate * dt, ZERO, ONE)
        self.target_distance = clamp(self.target_distance, self.min_distance, self.max_distance)
        if self.pitch_mode == 0:
            self.target_pitch = self.pitch_curve(self.target_distance)
        self.yaw = turn_towards(self.yaw, self.target_yaw, s)
        self.pitch = turn_towards(self.pitch, self.target_pitch, s)
        self.distance = self.distance + (self.target_distance - self.distance) * s
        self.height_offset = self.height_offset + (self.target_height_offset - self.height_offset) * s
        if self.pitch_mode == 1 and self.pitch < ZERO:
            depth = max(cos(self.pitch + HALF_PI), F(0.001))
            self.distance = max(self.min_distance, min(self.distance, F(60) / depth))

        pivot = list(pivot)
        pivot[2] = min(pivot[2] + self.height_offset, F(-20))
        c, sn = cos(self.yaw), sin(self.yaw)
        pe = pm = self.pitch
        if not self.flags & (GROUND_CLEARANCE | NO_TERRAIN):
            pe = self.limit_pitch((c, sn), self.pitch, self.distance, pivot)
            pm = self.limit_pitch((-c, -sn), self.pitch, self.distance, pivot)
        dist = self.distance
        eye = [pivot[0] - dist * (c * cos(pe)), pivot[1] - dist * (sn * cos(pe)), pivot[2] - dist * sin(pe)]
        mirror = [pivot[0] - dist * (-c * cos(pm)), pivot[1] - dist * (-sn * cos(pm)), pivot[2] - dist * sin(pm)]
        if self.flags & GROUND_CLEARANCE and not self.flags & NO_TERRAIN and self.world.loaded:
            eye[2] = min(eye[2], self.world.altitude(eye[0], eye[1]) - F(100))
            mirror[2] = min(mirror[2], self.world.altitude(mirror[0], mirror[1]) - F(100))
        shift = ZERO
        if eye[2] > F(-20):
            shift = min(shift, F(-20) - eye[2])
        if mirror[2] > F(-20):
            shift = min(shift, F(-20) - mirror[2])
        eye[2], mirror[2], pivot[2] = eye[2] + shift, mirror[2] + shift, pivot[2] + shift
        if not self.flags & NO_COLLISION and self.distance > F(55) and self.world.loaded:
            t = self.world.line_of_sight(pivot, eye)
            if t is not None:
                eye = [pivot[k] + (eye[k] - pivot[k]) * t for k in range(3)]
            ground = self.world.altitude(eye[0], eye[1])
            assert eye[2] <= ground - CLEARANCE, 'the eye came within %g of the ground' % CLEARANCE
        self.eye.update(dt, F(10), eye)
        self.mirror.update(dt, F(10), mirror)
        self.target.update(dt, F(10), pivot)
        self.target_fov = fov
        self.fov = self.fov + (self.target_fov - self.fov) * clamp(dt * F(10), ZERO, ONE)


def main():
    scenario, out_path = sys.argv[1], sys.argv[2]
    rig = None
    lines = []
    for raw in open(scenario):
        words = raw.split()
        if not words:
            continue
        cmd, args = words[0], [F(float(w)) for w in words[1:]]
        if cmd == 'terrain':
            rig = Rig(World(*args), F(1.3089970))
        elif cmd == 'rig':
            rig.flags = int(args[0])
            rig.pitch_mode = int(args[1])
            rig.target_pitch, rig.target_distance = args[2], args[3]
            rig.min_distance, rig.max_distance, rig.target_height_offset = args[4], args[5], args[6]
        elif cmd == 'turnYaw':
            rig.turn_yaw(args[0], args[1] != ZERO)
        elif cmd == 'turnPitch':
            rig.turn_pitch(args[0], args[1] != ZERO)
        elif cmd == 'zoom':
            rig.zoom(args[0], args[1] != ZERO)
        elif cmd == 'yawFromDir':
            rig.yaw_from_dir(args[0], args[1])
        elif cmd == 'persist':
            rig.use_persistent()
        elif cmd == 'flags':
            rig.flags = int(args[0])
        elif cmd == 'pitchMode':
            rig.pitch_mode = int(args[0])
        elif cmd == 'heightOffset':
            rig.target_height_offset = args[0]
        elif cmd == 'frame':
            rig.update(args[0], args[1], args[2:5], args[5:7], args[7])
            values = rig.eye.current + rig.mirror.current + rig.target.current + [rig.fov]
            assert all(type(v) is F for v in values), 'a value left single precision'
            lines.append(' '.join('%.9g' % float(v) for v in values))
        else:
            raise SystemExit('unknown command ' + cmd)
    with open(out_path, 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()

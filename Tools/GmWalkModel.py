#!/usr/bin/python3
"""A model of walking: the movement keys, the mouse on the ground and the gamepad stick turned into
the character client's movement calls, written from the description of walking alone so that the
client's walking can be compared with it.

Usage: GmWalkModel.py SCRIPT.jsonl [OUT]

The script is one JSON object a line. Every line may carry "t", the millisecond clock from then on;
due tap timers fire before the line's operation. Operations ("op"):

  init        player, doubleTap, pos [x, y, plane], dir [x, y], look [x, y, z]   binds the player
  down / up   key                       a key action pressed or released (held keys are tracked)
  update      dt                        the per-frame step
  frames      n, step, vel [x, y]       n steps, each step ms later, the agent moving by vel a second
  pos / dir / look                      the agent's point, its movement direction, the camera's look
  still, frozen, freeLook   v           the agent stands still; the character is frozen; free look
  stick       v [x, y]
  mousedown   buttons, force            mousehold, mouseup, mousemove p, click p, screen p
  ray         origin [x, y], plane, miss   rays hit at origin + 1000 p (miss 1: nothing)
  starts      points [[x, y], ...]      the mission start points of type 1
  world p [x, y, plane], start index, stop, autorunoff, reset, doubletap v, shutdown

Each call walking makes is written as one line: its kind, the time and its arguments.
"""

import json
import math
import sys

INF = float('inf')
KEYSTATES = 7
AUTORUN, FORWARD, BACKWARD, STRAFE_NEG, STRAFE_POS, TURN_POS, TURN_NEG = range(7)
KEY_OF_ACTION = {145: STRAFE_NEG, 146: STRAFE_POS, 162: TURN_POS, 163: TURN_NEG, 172: BACKWARD,
                 173: FORWARD, 177: None, 183: None}
OPT_DOUBLE_TAP, OPT_DISENGAGED = 1, 2
MODE_STICK, MODE_KEYS, MODE_MOUSE = 3, 4, 6


def fmt(v):
    return '%.6f' % v


class World:
    """What walking asks of the character client, the camera, the map, the keys and the clock."""

    def __init__(self, out):
        self.out = out
        self.now = 0
        self.agent = 0
        self.pos = [0.0, 0.0, 0]
        self.dir = [1.0, 0.0]
        self.look = [1.0, 0.0, 0.0]
        self.still = True
        self.frozen = False
        self.free_look = False
        self.held = set()
        self.timers = []        # [due, sequence, index]
        self.sequence = 0
        self.ray_origin = [0.0, 0.0]
        self.ray_plane = 0
        self.ray_miss = False
        self.starts = []

    def log(self, kind, *args):
        self.out.append(' '.join([kind, 't=%d' % self.now] + list(args)))

    def move(self, d, distance, f, s, send):
        self.log('move', 'f=%d' % f, 's=%d' % s, 'send=%d' % (1 if send else 0), 'dist=' + fmt(distance),
                 'dir=%s,%s' % (fmt(d[0]), fmt(d[1])))

    def point_call(self, kind, p):
        self.log(kind, 'p=%s,%s,%d' % (fmt(p[0]), fmt(p[1]), p[2]))

    def stop(self):
        self.log('stop')

    def rotation(self, rate):
        self.log('rot', 'rate=' + fmt(rate))

    def face(self, d):
        self.dir = [d[0], d[1]]
        self.log('face', 'dir=%s,%s' % (fmt(d[0]), fmt(d[1])))

    def cam_mode(self, mode, on):
        self.log('cam', 'mode=%d' % mode, 'on=%d' % (1 if on else 0))

    def note_key(self):
        self.log('notekey')

    def ray(self, p):
        if self.ray_miss:
            return None
        return [self.ray_origin[0] + 1000 * p[0], self.ray_origin[1] + 1000 * p[1], self.ray_plane]

    def timer_add(self, seconds, index):
        self.sequence += 1
        self.timers.append([self.now + int(seconds * 1000), self.sequence, index])

    def timer_remove(self, index):
        for i, timer in enumerate(sorted(self.timers, key=lambda x: (x[0], x[1]))):
            if timer[2] == index:
                self.timers.remove(timer)
                return

    def due_timers(self):
        due = sorted([x for x in self.timers if x[0] - self.now <= 0], key=lambda x: (x[0], x[1]))
        for timer in due:
            if timer in self.timers:
                self.timers.remove(timer)
                yield timer[2]


def normalized(v):
    length = math.sqrt(v[0] * v[0] + v[1] * v[1])
    if not (length > 0) or not math.isfinite(length):
        return None
    return [v[0] / length, v[1] / length]


def since(now, then):
    d = (now - then) & 0xFFFFFFFF
    return d - 0x100000000 if d >= 0x80000000 else d


class Walk:
    def __init__(self, world):
        self.w = world
        self.player = 0
        self.options = 0
        self.buttons = 0
        self.keys = [False] * KEYSTATES
        self.tap = [False] * KEYSTATES
        self.turn_around = False
        self.turn_around_time = 0
        self.mouse_point = [0.0, 0.0]
        self.mouse_walk_time = 0
        self.steering = False
        self.stick = [0.0, 0.0]
        self.stick_active = False
        self.stick_time = 0
        self.last = [INF, INF, 0]
        self.last_send = 0
        self.prev_f = 0
        self.prev_s = 0
        self.prev_turn = 0.0
        self.turn_time = 0.0
        self.rotation = 0.0
        self.key_moving = False

    def stamp(self):
        return self.w.now if self.w.now else 1

    def disengaged(self):
        return bool(self.options & OPT_DISENGAGED)

    # ---- the character client's calls ----
    def camera_direction(self):
        return normalized(self.w.look)

    def turn_to_camera(self):
        d = self.camera_direction()
        if d:
            self.w.face(d)

    def send_move(self, pos, direction, distance, f, s, send):
        d = normalized(direction)
        if d is None:
            return False
        target = [pos[0] + d[0] * distance, pos[1] + d[1] * distance]
        if target[0] == self.last[0] and target[1] == self.last[1] and self.last[2] == -1:
            return False
        if send:
            self.last = [target[0], target[1], -1]
        self.w.move(d, distance, f, s, send)
        return bool(send)

    def do_stop(self):
        self.last = [INF, INF, 0]
        self.w.stop()

    def move_to_point(self, p):
        if p[0] == self.last[0] and p[1] == self.last[1] and p[2] == self.last[2]:
            return
        self.last = [p[0], p[1], p[2]]
        self.w.point_call('walkto', p)

    def set_rotation(self, rate):
        rate = max(-1.0, min(1.0, rate))
        if rate == self.rotation:
            return False
        self.rotation = rate
        self.w.rotation(rate)
        return True

    # ---- taps ----
    def clear_tap(self, i):
        if self.tap[i]:
            self.tap[i] = False
            self.w.timer_remove(i)

    def arm_tap(self, i):
        self.tap[i] = True
        self.w.timer_add(0.2, i)

    def on_tap_timer(self, i):
        assert i < KEYSTATES, 'evt.code < KEYSTATES'
        if self.options & OPT_DOUBLE_TAP:
            self.tap[i] = False

    def turn_around_request(self):
        self.clear_tap(BACKWARD)
        if self.buttons:
            return
        self.turn_around = True
        self.turn_around_time = self.stamp()

    # ---- lifecycle ----
    def reset(self):
        for i in range(KEYSTATES):
            self.clear_tap(i)
        self.keys = [False] * KEYSTATES
        self.turn_around = False
        self.turn_around_time = 0
        if self.key_moving:
            self.key_moving = False
            self.w.cam_mode(MODE_KEYS, False)
        self.mouse_point = [0.0, 0.0]
        self.buttons = 0
        self.mouse_walk_time = 0
        if self.steering:
            self.steering = False
            self.w.cam_mode(MODE_MOUSE, False)
        self.stick = [0.0, 0.0]
        self.stick_time = 0
        if self.stick_active:
            self.stick_active = False
            self.w.cam_mode(MODE_STICK, False)

    def set_player(self, player):
        self.reset()
        self.player = player

    def shutdown(self):
        # Unbound and options cleared; the next player starts from nothing.
        self.reset()
        self.__init__(self.w)

    def set_double_tap(self, on):
        for i in range(KEYSTATES):
            self.clear_tap(i)
        self.options = (self.options | OPT_DOUBLE_TAP) if on else (self.options & ~OPT_DOUBLE_TAP)

    # ---- keys ----
    def key_down(self, key):
        if key not in KEY_OF_ACTION:
            return
        k = self.keys
        double_tap = bool(self.options & OPT_DOUBLE_TAP)
        if key == 145:
            k[STRAFE_NEG], k[STRAFE_POS] = True, False
        elif key == 146:
            k[STRAFE_POS], k[STRAFE_NEG] = True, False
        elif key == 162:
            k[TURN_POS], k[TURN_NEG] = True, False
        elif key == 163:
            k[TURN_NEG], k[TURN_POS] = True, False
        elif key == 172:
            if double_tap:
                if self.tap[BACKWARD]:
                    self.turn_around_request()
                else:
                    self.arm_tap(BACKWARD)
            k[BACKWARD], k[AUTORUN], k[FORWARD] = True, False, False
        elif key == 173:
            if double_tap and self.tap[FORWARD]:
                self.clear_tap(FORWARD)
                k[AUTORUN], k[FORWARD] = True, False
            else:
                if double_tap:
                    self.arm_tap(FORWARD)
                k[FORWARD], k[AUTORUN] = True, False
            k[BACKWARD] = False
        elif key == 177:
            self.turn_around_request()
        elif key == 183:
            k[AUTORUN] = not k[AUTORUN]
            k[FORWARD] = k[BACKWARD] = False
        self.options &= ~OPT_DISENGAGED

    def key_up(self, key):
        k, held = self.keys, self.w.held
        pairs = {145: (STRAFE_NEG, STRAFE_POS, 146), 146: (STRAFE_POS, STRAFE_NEG, 145),
                 162: (TURN_POS, TURN_NEG, 163), 163: (TURN_NEG, TURN_POS, 162),
                 172: (BACKWARD, FORWARD, 173), 173: (FORWARD, BACKWARD, 172)}
        if key in pairs:
            released, other, other_key = pairs[key]
            k[released] = False
            k[other] = other_key in held

    # ---- the step ----
    def update(self, elapsed):
        if not self.player or not self.w.agent:
            return
        w = self.w
        pos = list(w.pos)
        d = list(w.dir)
        now = w.now
        if self.buttons == 1 and self.mouse_walk_time:
            passed = since(now, self.mouse_walk_time)
            if passed >= 750 or (self.steering and passed >= 100):
                if not self.disengaged():
                    hit = w.ray(self.mouse_point)
                    if hit:
                        self.send_move(pos, [hit[0] - pos[0], hit[1] - pos[1]], 768, 1, 0, True)
                if not self.steering:
                    self.steering = True
                    w.cam_mode(MODE_MOUSE, True)
                self.mouse_walk_time = self.stamp()
            return
        if self.turn_around:
            self.turn_around = False
            self.set_rotation(0)
            look = self.camera_direction()
            if look:
                back = [-look[0], -look[1]]
                self.send_move(pos, back, 2.0, 1, 0, True)
                w.face(back)
            return
        stick_zero = self.stick[0] == 0 and self.stick[1] == 0
        if self.stick_active or not stick_zero:
            if not stick_zero and (not self.stick_time or since(now, self.stick_time) >= 16) and not self.disengaged():
                angle = math.atan2(self.stick[1], self.stick[0]) - math.pi / 2 + math.atan2(w.look[1], w.look[0])
                self.send_move(pos, [math.cos(angle), math.sin(angle)], 768, 1, 0, True)
                self.stick_time = self.stamp()
            if not self.stick_active:
                w.cam_mode(MODE_STICK, True)
                self.stick_active = True
            elif stick_zero:
                self.turn_to_camera()
                w.cam_mode(MODE_STICK, False)
                self.do_stop()
                self.stick_active = False
                self.stick_time = 0
            return
        self.keyboard(pos, d, elapsed, now)

    def keyboard(self, pos, d, elapsed, now):
        w, k = self.w, self.keys
        f = (1 if (k[AUTORUN] or k[FORWARD] or (self.buttons & 5) == 5) else 0) - (1 if k[BACKWARD] else 0)
        s = int(k[STRAFE_POS]) - int(k[STRAFE_NEG])
        t = int(k[TURN_POS]) - int(k[TURN_NEG])
        if (self.buttons & 4) and not w.free_look:
            s = max(-1, min(1, s + int(k[TURN_NEG]) - int(k[TURN_POS])))
            t = 0
        moving = f != 0 or s != 0
        if not moving and t and not (w.still and not w.frozen):
            t = 0
        # Idle, unless the camera's key mode is still on (held after a turn-around): it must go off.
        if not moving and not t and not self.prev_f and not self.prev_s and self.prev_turn == 0 \
                and not self.key_moving:
            return
        if t and self.prev_turn == 0:
            w.note_key()
        if moving and not self.key_moving and not self.disengaged() and not w.free_look:
            look = self.camera_direction()
            if look:
                w.face(look)
                d = look
        rate = float(t)
        if not t:
            self.turn_time = 0.0
        elif moving:
            held = self.turn_time
            rate *= 0.425 if held < 0.5 else 0.565 if held < 0.75 else 0.752 if held < 1.0 else 1.0
            self.turn_time += elapsed
        else:
            self.turn_time = INF
        if not self.disengaged() and rate != 0:
            angle = math.atan2(d[1], d[0]) + elapsed * rate * 2.0943952
            d = [math.cos(angle), math.sin(angle)]
            w.face(d)
        side = [d[1], -d[0]]
        if f and s:
            weight = 2.0 * f if f > 0 else float(f)
            m = normalized([weight * d[0] + s * side[0], weight * d[1] + s * side[1]]) or [0.0, 0.0]
        else:
            m = [f * d[0] + s * side[0], f * d[1] + s * side[1]]
        if not self.disengaged():
            rotation_changed = self.set_rotation(rate)
            resend, diff2 = False, 0.0
            if f != self.prev_f or s != self.prev_s or (rate == 0 and self.prev_turn != 0):
                resend = True
            elif moving:
                resend, diff2 = self.check_target(pos, m, now, rotation_changed)
            sent = False
            if resend:
                if moving:
                    sent = self.send_move(pos, m, 768, f, s, True)
                else:
                    self.do_stop()
                    sent = True
            elif moving and self.last[2] == -1 and since(now, self.last_send) >= 50 and diff2 >= 0.0003:
                self.send_move(pos, m, 768, f, s, False)
            if sent or rotation_changed:
                self.last_send = now
        self.prev_f, self.prev_s, self.prev_turn = f, s, rate
        cam_moving = bool(f or s or rate != 0)
        if self.turn_around_time:
            if since(now, self.turn_around_time) < 500:
                cam_moving = True
            else:
                self.turn_around_time = 0
        if cam_moving != self.key_moving:
            self.key_moving = cam_moving
            w.cam_mode(MODE_KEYS, cam_moving)

    def check_target(self, pos, m, now, rotation_changed):
        if rotation_changed:
            return True, 0.0
        if not math.isfinite(self.last[0]) or not math.isfinite(self.last[1]):
            return True, 0.0
        dx, dy = self.last[0] - pos[0], self.last[1] - pos[1]
        distance2 = dx * dx + dy * dy
        if distance2 < 65536:
            return True, 0.0
        length = math.sqrt(distance2)
        diff2 = (dx / length - m[0]) ** 2 + (dy / length - m[1]) ** 2
        passed = since(now, self.last_send)
        if passed < 500:
            return passed > 249 and diff2 >= 0.268, diff2
        return diff2 >= 0.0003, diff2

    # ---- stick and mouse ----
    def set_stick(self, v):
        ok = all(math.isfinite(x) for x in v)
        self.stick = [v[0], v[1]] if ok else [0.0, 0.0]
        self.options &= ~OPT_DISENGAGED

    def mouse_down(self, buttons, force):
        self.buttons = (self.buttons & 1) | (buttons & 6)
        if force:
            self.options &= ~OPT_DISENGAGED
        if (self.buttons & 6) and self.steering and (not self.disengaged() or force):
            self.turn_to_camera()
            self.steering = False
            self.w.cam_mode(MODE_MOUSE, False)
            self.do_stop()

    def mouse_hold(self):
        if not self.player:
            return
        self.options &= ~OPT_DISENGAGED
        self.buttons |= 1
        self.mouse_point = [0.0, 0.0]
        self.mouse_walk_time = 0
        self.turn_around = False
        self.keys[AUTORUN] = False

    def mouse_up(self):
        self.buttons &= ~1
        self.mouse_point = [0.0, 0.0]
        self.mouse_walk_time = 0
        if not self.steering:
            return
        if not self.disengaged():
            self.turn_to_camera()
            self.steering = False
            self.w.cam_mode(MODE_MOUSE, False)
            self.do_stop()
        else:
            self.steering = False
            self.w.cam_mode(MODE_MOUSE, False)

    def mouse_move(self, p):
        if (p[0] - self.mouse_point[0]) ** 2 + (p[1] - self.mouse_point[1]) ** 2 < 0.001:
            return
        self.mouse_point = [p[0], p[1]]
        if not (self.buttons & 1):
            return
        if not self.mouse_walk_time:
            self.mouse_walk_time = self.stamp()
        self.options &= ~OPT_DISENGAGED
        self.keys[AUTORUN] = False

    def click_ground(self, p):
        if not self.player:
            return
        self.options |= OPT_DISENGAGED
        self.keys[AUTORUN] = False
        self.update(0.0)
        self.options &= ~OPT_DISENGAGED
        self.buttons |= 1
        self.mouse_point = [p[0], p[1]]
        self.mouse_walk_time = self.stamp()
        self.turn_around = False
        hit = self.w.ray(p)
        if hit:
            self.w.point_call('cursor', hit)
            self.move_to_point(hit)

    def move_to_screen_point(self, p):
        hit = self.w.ray(p)
        if hit:
            self.w.point_call('moveto', hit)

    def move_to_mission_start(self, index):
        if index < len(self.w.starts):
            x, y = self.w.starts[index]
            self.w.point_call('moveto', [x, y, 0])

    def move_to_world_point(self, p):
        self.options |= OPT_DISENGAGED
        self.keys[AUTORUN] = False
        self.update(0.0)
        self.move_to_point(p)

    def stop_command(self):
        self.options |= OPT_DISENGAGED
        self.keys[AUTORUN] = False
        self.update(0.0)


def run(lines):
    out = []
    world = World(out)
    walk = Walk(world)
    for line in lines:
        line = line.strip()
        if not line:
            continue
        e = json.loads(line)
        if 't' in e:
            world.now = e['t'] & 0xFFFFFFFF
        for index in world.due_timers():
            walk.on_tap_timer(index)
        op = e['op']
        if op == 'init':
            world.agent = 1
            world.pos = list(e.get('pos', [0, 0, 0]))
            world.dir = list(e.get('dir', [1, 0]))
            world.look = list(e.get('look', [1, 0, 0]))
            walk.set_player(e.get('player', 1))
            walk.set_double_tap(e.get('doubleTap', 1))
        elif op == 'down':
            world.held.add(e['key'])
            walk.key_down(e['key'])
        elif op == 'up':
            world.held.discard(e['key'])
            walk.key_up(e['key'])
        elif op == 'update':
            walk.update(e['dt'])
        elif op == 'frames':
            vel = e.get('vel', [0, 0])
            for _ in range(e['n']):
                world.now = (world.now + e['step']) & 0xFFFFFFFF
                world.pos[0] += vel[0] * e['step'] / 1000.0
                world.pos[1] += vel[1] * e['step'] / 1000.0
                for index in world.due_timers():
                    walk.on_tap_timer(index)
                walk.update(e['step'] / 1000.0)
        elif op == 'pos':
            world.pos = list(e['pos'])
        elif op == 'dir':
            world.dir = list(e['dir'])
        elif op == 'look':
            world.look = list(e['look'])
        elif op == 'still':
            world.still = bool(e['v'])
        elif op == 'frozen':
            world.frozen = bool(e['v'])
        elif op == 'freeLook':
            world.free_look = bool(e['v'])
        elif op == 'stick':
            walk.set_stick(e['v'])
        elif op == 'mousedown':
            walk.mouse_down(e['buttons'], e.get('force', 0))
        elif op == 'mousehold':
            walk.mouse_hold()
        elif op == 'mouseup':
            walk.mouse_up()
        elif op == 'mousemove':
            walk.mouse_move(e['p'])
        elif op == 'click':
            walk.click_ground(e['p'])
        elif op == 'screen':
            walk.move_to_screen_point(e['p'])
        elif op == 'ray':
            world.ray_origin = list(e.get('origin', [0, 0]))
            world.ray_plane = e.get('plane', 0)
            world.ray_miss = bool(e.get('miss', 0))
        elif op == 'starts':
            world.starts = [list(p) for p in e['points']]
        elif op == 'world':
            walk.move_to_world_point(e['p'])
        elif op == 'start':
            walk.move_to_mission_start(e['index'])
        elif op == 'stop':
            walk.stop_command()
        elif op == 'autorunoff':
            walk.keys[AUTORUN] = False
        elif op == 'reset':
            walk.reset()
        elif op == 'doubletap':
            walk.set_double_tap(e['v'])
        elif op == 'shutdown':
            walk.shutdown()
        else:
            raise ValueError('unknown operation %r' % op)
    return out


def main():
    with open(sys.argv[1]) as f:
        out = run(f.readlines())
    text = ''.join(line + '\n' for line in out)
    if len(sys.argv) > 2:
        with open(sys.argv[2], 'w') as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == '__main__':
    main()

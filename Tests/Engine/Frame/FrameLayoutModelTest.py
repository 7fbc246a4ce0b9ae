#!/usr/bin/python3
"""An independent model of frame placement: the placement table, extent changes, anchored rects,
the margins algebra and the anchored child layout, compared with the C++ frame system through
its layout driver on 5,000 random cases."""

import os
import random
import subprocess
import sys

LEFT, BOTTOM, RIGHT, TOP = 2, 4, 8, 0x10

# margins flags
M_BOTTOM, M_CENTER, M_LEFT, M_RIGHT, M_TOP = 1, 2, 4, 8, 0x10
M_FILL_H, M_FILL_V, M_CONSUME_H, M_CONSUME_V = 0x20, 0x40, 0x80, 0x100

# anchored layout flags
ABOVE, RIGHT_OF, LEFT_OF, BELOW, BAND, GAP = 1, 2, 4, 8, 0x10, 0x20
L_BOTTOM, CENTER_ON, L_LEFT, L_RIGHT, L_TOP, WHOLE = 0x40, 0x80, 0x100, 0x200, 0x400, 0x800
FILL_W, FILL_H, SKIP_H, SKIP_W = 0x10000, 0x20000, 0x40000, 0x80000
MATCH_SIB, MAX_SIB, MIN_SIB, MAX_SIZE, MIN_SIZE, OFFSET, SKIP_HIDDEN = (
    0x100000, 0x200000, 0x400000, 0x800000, 0x1000000, 0x2000000, 0x4000000)
PREVIOUS = 0xFFFFFFFF
UNBOUNDED = 100000.0


# ---- placements -------------------------------------------------------------------------------

def axis_rect(flags, lo, hi, a, b, extent):
    if flags & lo and flags & hi:
        x0, x1 = a, max(extent - b, a)
    elif flags & lo:
        x0, x1 = a, b
    elif flags & hi:
        x0, x1 = extent - a, extent - b
    else:
        x0, x1 = extent / 2 - a, extent / 2 + b
    return min(x0, x1), x1


def placement_rect(flags, l, b, r, t, pw, ph):
    x0, x1 = axis_rect(flags, LEFT, RIGHT, l, r, pw)
    y0, y1 = axis_rect(flags, BOTTOM, TOP, b, t, ph)
    return x0, y0, x1, y1


def laid_out_rect(flags, l, b, r, t, pw, ph):
    """The child's rect after a pass; it measures as nothing, so a zero extent stays zero."""
    x0, y0, x1, y1 = placement_rect(flags, l, b, r, t, pw, ph)
    w, h = x1 - x0, y1 - y0
    x, y = x0, y0
    if flags & 1:  # a form placement without a form control sits at the corner
        x = y = 0
    elif flags & TOP and y1 == y0:
        y = y0 - h
    return [x, y, x + w, y + h]


def set_extent(flags, lo, hi, size, a, b):
    if size < 0:
        size = 1
    if flags & lo and flags & hi:
        return a, b
    if flags & lo:
        return a, a + size
    if flags & hi:
        return b + size, b
    c = (b - a) / 2
    return size / 2 - c, size / 2 + c


def set_size(flags, l, b, r, t, w, h):
    l, r = set_extent(flags, LEFT, RIGHT, w, l, r)
    b, t = set_extent(flags, BOTTOM, TOP, h, b, t)
    return [l, b, r, t]


def anchored(x, y, w, h, flags, pw, ph):
    def axis(lo, hi, pos, size, extent):
        if flags & lo and flags & hi:
            return pos, extent - pos - size
        if flags & lo:
            return pos, pos + size
        if flags & hi:
            return extent - pos, extent - pos - size
        return extent / 2 - pos, pos + size - extent / 2
    l, r = axis(LEFT, RIGHT, x, w, pw)
    b, t = axis(BOTTOM, TOP, y, h, ph)
    return [l, b, r, t]


# ---- margins ------------------------------------------------------------------------------------

def reserve(amount, flags, m):
    x0, y0, x1, y1 = m
    if flags & M_BOTTOM:
        y0 = min(y0 + amount, y1)
    if flags & M_LEFT:
        x0 = min(x0 + amount, x1)
    if flags & M_RIGHT:
        x1 = max(x1 - amount, x0)
    if flags & M_TOP:
        y1 = max(y1 - amount, y0)
    return [x0, y0, x1, y1]


def margins_calc(flags, mask, pw, ph, m, pref):
    mw, mh = m[2] - m[0], m[3] - m[1]
    measured = (0.0, 0.0)
    if not ((flags & M_FILL_H or mask & 1) and (flags & M_FILL_V or mask & 8)):
        maxw = pw if mask & 1 else mw
        maxh = ph if mask & 8 else mh
        # the frame's measure: no limit at or below 0, its preferred size within that
        maxw = UNBOUNDED if maxw <= 0 else maxw
        maxh = UNBOUNDED if maxh <= 0 else maxh
        measured = (min(pref[0], max(maxw, 0)), min(pref[1], max(maxh, 0)))

    def extent(fill, free, given, meas, exact, most, least):
        if fill:
            return free
        if mask & exact:
            return given
        if mask & most:
            return min(given, meas)
        if mask & least:
            return max(given, meas)
        return meas
    w = extent(flags & M_FILL_H, mw, pw, measured[0], 1, 2, 4)
    h = extent(flags & M_FILL_V, mh, ph, measured[1], 8, 0x10, 0x20)
    if flags & (M_LEFT | M_FILL_H):
        x = m[0]
    elif flags & M_RIGHT:
        x = m[2] - w
    else:
        x = m[0] + (mw - w) / 2
    if flags & (M_BOTTOM | M_FILL_V):
        y = m[1]
    elif flags & M_TOP:
        y = m[3] - h
    else:
        y = m[1] + (mh - h) / 2
    m = list(m)
    if flags & M_CONSUME_H:
        if flags & M_FILL_H:
            m[0] = m[2] = (m[0] + m[2]) / 2
        elif flags & (M_LEFT | M_RIGHT):
            m = reserve(w, flags & (M_LEFT | M_RIGHT), m)
    if flags & M_CONSUME_V:
        if flags & M_FILL_V:
            m[1] = m[3] = (m[1] + m[3]) / 2
        elif flags & (M_BOTTOM | M_TOP):
            m = reserve(h, flags & (M_BOTTOM | M_TOP), m)
    return m, [x, y, w, h]


def margins_case(flags, mask, pw, ph, m, pref, occ):
    placed, res = margins_calc(flags, mask, pw, ph, m, pref)
    measured, mres = margins_calc(flags, mask, pw, ph, m, pref)
    ox = occ[0] + mres[2] if flags & M_CONSUME_H else max(occ[0], mres[2])
    oy = occ[1] + mres[3] if flags & M_CONSUME_V else max(occ[1], mres[3])
    return placed + res + measured + [ox, oy]


def reserve_case(amount, flags, m, occ):
    n = reserve(amount, flags, m)
    return n + [occ[0] + (m[2] - n[2]) + (n[0] - m[0]), occ[1] + (m[3] - n[3]) + (n[1] - m[1])]


# ---- anchored layout ------------------------------------------------------------------------------

def cell_of(flags):
    row = 0 if flags & L_BOTTOM else 2 if flags & L_TOP else 1
    col = 1 if flags & L_LEFT else 2 if flags & L_RIGHT else 0
    return row * 3 + col


class State:
    def __init__(self, W, H):
        self.W, self.H = W, H
        ys, xs = (0, H / 2, H), (W / 2, 0, W)
        self.cells = [[xs[i % 3], ys[i // 3], xs[i % 3], ys[i // 3]] for i in range(9)]
        self.placed = []  # (group flags, child id, rect)

    def width(self, c):
        x0, _, x1, _ = self.cells[c]
        if c % 3 == 0:
            return 2 * max(self.W / 2 - x0, x1 - self.W / 2)
        return x1 - x0

    def height(self, c):
        _, y0, _, y1 = self.cells[c]
        if c // 3 == 1:
            return 2 * max(self.H / 2 - y0, y1 - self.H / 2)
        return y1 - y0

    def band(self, c):
        row, col = c // 3, c % 3
        column = [self.cells[r * 3 + col] for r in range(3)]
        line = [self.cells[row * 3 + k] for k in range(3)]
        x0 = 0 if col == 1 else min(q[0] for q in column)
        x1 = self.W if col == 2 else max(q[2] for q in column)
        y0 = 0 if row == 0 else min(q[1] for q in line)
        y1 = self.H if row == 2 else max(q[3] for q in line)
        return [x0, y0, x1, y1]

    def sibling(self, key, before):
        if key == PREVIOUS:
            return before - 1
        for i in range(before - 1, -1, -1):
            if self.placed[i][1] == key:
                return i
        return -1


class Child:
    def __init__(self, pref, hidden, top):
        self.pref, self.hidden, self.top = pref, hidden, top
        self.placement = None


def arrange(anchor, st, children, apply):
    code, f, key = anchor["code"], anchor["flags"], anchor["sibling"]
    child = children.get(code)
    anchor["index"] = -1
    if not apply and child and child.top:
        return
    W, H = st.W, st.H
    off = (0.0, 0.0)  # the anchors' size pairs are zero
    # the line height of text style 0 where asked for: the default font's 14 pixels, no fonts in the driver
    gap = 14.0 if f & GAP else 0.0
    si = st.sibling(key, len(st.placed))
    S = list(st.placed[si][2]) if si >= 0 else [0.0, 0.0, 0.0, 0.0]
    g = st.placed[si][0] if si >= 0 else 0
    if f & BAND and si >= 0:
        b = st.band(cell_of(g))
        if f & RIGHT_OF:
            S[2] = b[2]
        if f & LEFT_OF:
            S[0] = b[0]
        if f & ABOVE:
            S[3] = b[3]
        if f & BELOW:
            S[1] = b[1]
    sw, sh = S[2] - S[0], S[3] - S[1]
    w = h = 0.0
    if child and (not child.hidden or not f & SKIP_HIDDEN):
        if child.top:
            aw = ah = 1.0
        elif f & WHOLE:
            aw, ah = W, H
        else:
            cx, cy = (S[0] + S[2]) / 2, (S[1] + S[3]) / 2
            if f & RIGHT_OF:
                aw = W - S[2] - off[0] - gap
            elif f & LEFT_OF:
                aw = off[0] + S[0] - gap
            elif f & L_LEFT:
                aw = W - S[0] - off[0]
            elif f & CENTER_ON:
                aw = 2 * min(off[0] + cx, W - cx - off[0])
            elif f & L_RIGHT:
                aw = off[0] + S[2]
            else:
                aw = W
            if f & ABOVE:
                ah = H - S[3] - off[1] - gap
            elif f & BELOW:
                ah = off[1] + S[1] - gap
            elif f & L_BOTTOM:
                ah = H - S[1] - off[1]
            elif f & CENTER_ON:
                ah = 2 * min(off[1] + cy, H - cy - off[1])
            elif f & L_TOP:
                ah = off[1] + S[3]
            else:
                ah = H
        aw, ah = min(aw, W), min(ah, H)
        if apply and f & FILL_W:
            w = aw
        if apply and f & FILL_H:
            h = ah
        horiz, vert = f & (RIGHT_OF | LEFT_OF), f & (ABOVE | BELOW)
        if f & MAX_SIB:
            if horiz:
                ah = min(ah, sh)
            if vert:
                aw = min(aw, sw)

        def minimums(x, y):
            if f & MIN_SIZE:
                x, y = max(x, 0.0), max(y, 0.0)
            if f & MIN_SIB:
                if horiz:
                    y = max(y, sh)
                if vert:
                    x = max(x, sw)
            return x, y
        aw, ah = minimums(aw, ah)
        if f & MATCH_SIB:
            if horiz:
                h = sh
            if vert:
                w = sw
        if w == 0 or h == 0:
            mx, my = (w if w else aw), (h if h else ah)
            mx = UNBOUNDED if mx <= 0 else mx
            my = UNBOUNDED if my <= 0 else my
            mw, mh = min(child.pref[0], max(mx, 0.0)), min(child.pref[1], max(my, 0.0))
            if w == 0:
                w = mw
            if h == 0:
                h = mh
        w, h = minimums(w, h)
        if not apply and f & SKIP_W:
            w = 0.0
        if not apply and f & SKIP_H:
            h = 0.0
        w, h = max(w, 0.0), max(h, 0.0)
    if f & WHOLE:
        x = 0 if f & L_LEFT else W - w if f & L_RIGHT else (W - w) / 2
        y = 0 if f & L_BOTTOM else H - h if f & L_TOP else (H - h) / 2
    else:
        if f & RIGHT_OF:
            x = gap + S[2]
        elif f & LEFT_OF:
            x = S[0] - w - gap
        elif f & L_LEFT:
            x = S[0]
        elif f & CENTER_ON:
            x = (S[0] + S[2]) / 2 - w / 2
        elif f & L_RIGHT:
            x = S[2] - w
        else:
            x = 0 if g & L_LEFT else W - w if g & L_RIGHT else (W - w) / 2
        if f & ABOVE:
            y = gap + S[3]
        elif f & BELOW:
            y = S[1] - h - gap
        elif f & L_BOTTOM:
            y = S[1]
        elif f & CENTER_ON:
            y = (S[1] + S[3]) / 2 - h / 2
        elif f & L_TOP:
            y = S[3] - h
        else:
            y = 0 if g & L_BOTTOM else H - h if g & L_TOP else (H - h) / 2
    x += off[0]
    y += off[1]
    if not (child and child.top):
        x = max(0, min(x, W - w))
        y = max(0, min(y, H - h))
    group = f if f & WHOLE else g
    c = st.cells[cell_of(group)]
    st.cells[cell_of(group)] = [min(c[0], x), min(c[1], y), max(c[2], x + w), max(c[3], y + h)]
    anchor["index"] = len(st.placed)
    st.placed.append((group, code, [x, y, x + w, y + h]))
    if apply and child:
        child.placement = [x, y, w, h]


def line_size(centre, a, b, gap):
    if centre <= 0:
        return a + b + (gap if a > 0 and b > 0 else 0)
    n = 1 + (a > 0) + (b > 0)
    return centre + 2 * max(a, b) + (n - 1) * gap


def layout_measure(anchors, children):
    if not anchors:
        return [0.0, 0.0]
    st = State(UNBOUNDED, UNBOUNDED)
    for a in anchors:
        arrange(a, st, children, False)
    gap = 14.0
    w = max(line_size(st.width(r * 3), st.width(r * 3 + 1), st.width(r * 3 + 2), gap) for r in range(3))
    h = max(line_size(st.height(3 + c), st.height(c), st.height(6 + c), gap) for c in range(3))
    for a in anchors:
        f = a["flags"]
        if not f & WHOLE or not f & (RIGHT_OF | LEFT_OF | ABOVE | BELOW) or a["index"] < 0:
            continue
        si = st.sibling(a["sibling"], a["index"])
        if si < 0:
            continue
        s, t = cell_of(st.placed[si][0]), cell_of(st.placed[a["index"]][0])

        def need(ws, wt, t_centre, s_centre):
            if t_centre:
                return (gap + ws) * 2 + wt
            if s_centre:
                return ws + (wt + gap) * 2
            return gap + wt + ws
        if f & (RIGHT_OF | LEFT_OF):
            w = max(w, need(st.width(s), st.width(t), t % 3 == 0, s % 3 == 0))
        if f & (ABOVE | BELOW):
            h = max(h, need(st.height(s), st.height(t), t // 3 == 1, s // 3 == 1))
    return [w, h]


def layout_case(W, H, specs):
    children, anchors, order = {}, [], []
    for i, (code, flags, key, pref, hidden, top) in enumerate(specs):
        if code not in children:
            children[code] = Child(pref, hidden, top)
        anchors.append({"code": code, "flags": flags | (WHOLE if i == 0 else 0), "sibling": key})
        order.append(code)
    st = State(W, H)
    for a in anchors:
        arrange(a, st, children, True)
    out = []
    for code in order:
        out += children[code].placement or [0.0, 0.0, 0.0, 0.0]
    return out + layout_measure(anchors, children)


# ---- random cases ---------------------------------------------------------------------------------

def rnd(r, lo, hi):
    return r.randint(lo * 4, hi * 4) / 4


def make_cases(r, count):
    cases = []
    side_flags = [0, ABOVE, RIGHT_OF, LEFT_OF, BELOW, RIGHT_OF | ABOVE, LEFT_OF | BELOW]
    for _ in range(count):
        kind = r.choice("PPWWAAMMRLLLL")
        if kind in "PW":
            flags = r.randrange(0, 0x20)
            vals = [rnd(r, -50, 200) for _ in range(4)]
            a, b = (rnd(r, 1, 500), rnd(r, 1, 400)) if kind == "P" else (rnd(r, -20, 300), rnd(r, -20, 300))
            line = [kind, flags] + vals + [a, b]
            want = laid_out_rect(flags, *vals, a, b) if kind == "P" else set_size(flags, *vals, a, b)
        elif kind == "A":
            x, y, w, h = rnd(r, -50, 300), rnd(r, -50, 300), rnd(r, 0, 200), rnd(r, 0, 200)
            flags, pw, ph = r.randrange(0, 0x20) & ~1, rnd(r, 1, 500), rnd(r, 1, 400)
            line = [kind, x, y, w, h, flags, pw, ph]
            want = anchored(x, y, w, h, flags, pw, ph)
        elif kind == "M":
            hflag = r.choice([M_LEFT, M_RIGHT, M_CENTER, M_FILL_H, M_LEFT | M_FILL_H])
            vflag = r.choice([M_BOTTOM, M_TOP, M_CENTER, M_FILL_V, M_TOP | M_FILL_V])
            flags = hflag | vflag | r.choice([0, M_CONSUME_H, M_CONSUME_V, M_CONSUME_H | M_CONSUME_V])
            mask = r.randrange(0, 0x40)
            pw, ph = rnd(r, 0, 150), rnd(r, 0, 150)
            x0, y0 = rnd(r, 0, 100), rnd(r, 0, 100)
            m = [x0, y0, x0 + rnd(r, 0, 300), y0 + rnd(r, 0, 300)]
            pref, occ = (rnd(r, 0, 200), rnd(r, 0, 200)), (rnd(r, 0, 50), rnd(r, 0, 50))
            line = [kind, flags, mask, pw, ph] + m + list(pref) + list(occ)
            want = margins_case(flags, mask, pw, ph, m, pref, occ)
        elif kind == "R":
            amount, flags = rnd(r, -20, 200), r.randrange(1, 0x20) & 0x1d or M_LEFT
            x0, y0 = rnd(r, 0, 100), rnd(r, 0, 100)
            m = [x0, y0, x0 + rnd(r, 0, 300), y0 + rnd(r, 0, 300)]
            occ = [rnd(r, 0, 50), rnd(r, 0, 50)]
            line = [kind, amount, flags] + m + occ
            want = reserve_case(amount, flags, m, occ)
        else:
            W, H = rnd(r, 50, 900), rnd(r, 50, 700)
            n = r.randint(1, 6)
            specs = []
            for i in range(n):
                code = r.randint(1, 5)
                flags = r.choice(side_flags)
                flags |= r.choice([0, 0, L_BOTTOM, L_TOP]) | r.choice([0, 0, L_LEFT, L_RIGHT])
                flags |= r.choice([0, 0, 0, WHOLE, CENTER_ON, BAND, BAND | GAP])
                for bit in (FILL_W, FILL_H, SKIP_W, SKIP_H, MATCH_SIB, MAX_SIB, MIN_SIB, MAX_SIZE, MIN_SIZE,
                            SKIP_HIDDEN):
                    if r.random() < 0.1:
                        flags |= bit
                key = PREVIOUS if r.random() < 0.6 else r.randint(1, 5)
                pref = (rnd(r, 0, 300), rnd(r, 0, 200))
                specs.append((code, flags, key, pref, int(r.random() < 0.15), int(r.random() < 0.1)))
            # a code keeps the first child made for it
            first = {}
            for s in specs:
                first.setdefault(s[0], s)
            specs = [(c, f, k) + first[c][3:] for (c, f, k, *_rest) in specs]
            line = [kind, W, H, n]
            for (code, flags, key, pref, hidden, top) in specs:
                line += [code, flags, key, pref[0], pref[1], hidden, top]
            want = layout_case(W, H, specs)
        cases.append((" ".join(str(v) for v in line), want))
    return cases


def parse(text):
    return [float(v) for v in text.replace("|", " ").split()]


def main():
    driver = os.environ.get("VY_LAYOUT_DRIVER_PATH")
    if not driver:
        print("VY_LAYOUT_DRIVER_PATH is not set")
        return 1
    r = random.Random(5511)
    cases = make_cases(r, 5000)
    result = subprocess.run([driver], input="\n".join(c for c, _ in cases) + "\n", capture_output=True,
                            text=True, timeout=280)
    if result.returncode != 0:
        print(result.stderr[-4000:])
        return 1
    lines = result.stdout.splitlines()
    if len(lines) != len(cases):
        print("driver answered %d of %d cases" % (len(lines), len(cases)))
        return 1
    failures = 0
    for (case, want), line in zip(cases, lines):
        got = parse(line)
        ok = len(got) == len(want) and all(abs(g - w) <= 1e-4 * max(1.0, abs(w)) for g, w in zip(got, want))
        if not ok:
            failures += 1
            if failures <= 10:
                print("case:  %s\nmodel: %s\nC++:   %s" % (case, " ".join("%g" % v for v in want), line))
    print("%d of %d cases differ" % (failures, len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

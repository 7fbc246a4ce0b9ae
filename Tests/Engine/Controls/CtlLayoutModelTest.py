#!/usr/bin/python3
"""An independent model of the row and column layout's arrange and measure, compared with the
C++ layout through its driver on 1,000 random valid layouts with random leaf sizes. The margins
calls come from the frame placement model (FrameLayoutModelTest.py)."""

import importlib.util
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("placement", os.path.join(HERE, "..", "Frame", "FrameLayoutModelTest.py"))
placement = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(placement)

BOTTOM, CENTER, LEFT, RIGHT, TOP = 1, 2, 4, 8, 0x10
FILL_H, FILL_V, CONSUME_H, CONSUME_V = 0x20, 0x40, 0x80, 0x100
HMASK, VMASK = 0x2e, 0x53
COLUMN, CONTROL, SPACE, ROW = 0, 1, 2, 3
MAXD, MIND, FIXED, KEEP = 1, 2, 4, 8
BIG = 100000.0
INF = float("inf")

H_PLACE = [LEFT, CENTER, RIGHT, FILL_H]
V_PLACE = [TOP, CENTER, BOTTOM, FILL_V]


def margin_flags(h, v, consume):
    f = H_PLACE[h] | V_PLACE[v]
    if consume:
        if h != 1:
            f |= CONSUME_H
        if v != 1:
            f |= CONSUME_V
    return f


class Node:
    def __init__(self, kind, flags):
        self.kind, self.flags = kind, flags
        self.value = 0
        self.dims = [INF, INF]
        self.dflags = 0
        self.m = [0.0, 0.0, 0.0, 0.0]

    def set_dims(self, d, t):
        d = list(d)
        if t == 0:
            d = [BIG if c == 0 else c for c in d]
        self.dims = d
        self.dflags = (self.dflags & KEEP) | [MAXD, MIND, FIXED][t]


class Layout:
    def __init__(self, leaves):
        self.leaves = leaves   # code -> [pw, ph, hidden]
        self.nodes = []
        self.placed = {}       # code -> [x0, y0, x1, y1]

    def visible(self, n):
        if n.kind != CONTROL:
            return True
        leaf = self.leaves.get(n.value)
        return leaf is not None and (not leaf[2] or bool(n.dflags & KEEP))

    def measure_leaf(self, code, mx, my):
        pw, ph, _ = self.leaves[code]
        mx = BIG if mx <= 0 else mx
        my = BIG if my <= 0 else my
        return [min(pw, mx), min(ph, my)]

    @staticmethod
    def effective(flags):
        if not flags & CONSUME_H:
            flags &= ~HMASK
        if not flags & CONSUME_V:
            flags &= ~VMASK
        return flags

    def measure(self, i, maxd, cmask):
        n = self.nodes[i]
        hs, vs = n.m[0] + n.m[2], n.m[1] + n.m[3]
        lx, ly = maxd
        if n.dflags & MAXD:
            lx, ly = min(lx, n.dims[0]), min(ly, n.dims[1])
        skip = False
        if n.dflags & FIXED:
            if n.dims[0] and n.dims[1]:
                skip = True
            elif n.dims[0]:
                lx = n.dims[0]
            elif n.dims[1]:
                ly = n.dims[1]
        lx, ly = max(lx - hs, 0.0), max(ly - vs, 0.0)
        out = [0.0, 0.0]
        vis = self.visible(n)
        sized = True
        if n.kind == CONTROL:
            if not skip:
                if vis:
                    out = self.measure_leaf(n.value, lx, ly)
                else:
                    sized = False
        elif n.kind == SPACE:
            assert not skip
            e = self.effective(n.flags & ~((CONSUME_H | CONSUME_V) & ~cmask))
            if e & (LEFT | RIGHT):
                out[0] = n.value
            elif e & (BOTTOM | TOP):
                out[1] = n.value
        else:
            row = n.kind == ROW
            child = CONSUME_H if row else CONSUME_V
            i += 1
            while self.nodes[i] is not None:
                mem = self.nodes[i]
                sz, i = self.measure(i, (lx, ly), child)
                sz = [min(sz[0], lx), min(sz[1], ly)]
                i += 1
                if skip:
                    continue
                cons = mem.flags & (CONSUME_H | CONSUME_V)
                if row:
                    if cons:
                        out[0] += sz[0]
                        lx -= sz[0]
                    out[1] = max(out[1], sz[1])
                else:
                    out[0] = max(out[0], sz[0])
                    if cons:
                        out[1] += sz[1]
                        ly -= sz[1]
        if sized and vis:
            if n.dflags & FIXED:
                out = [n.dims[k] if n.dims[k] else out[k] for k in (0, 1)]
            elif n.dflags & MIND:
                out = [max(out[k], n.dims[k]) if n.dims[k] else out[k] for k in (0, 1)]
            out = [out[0] + hs, out[1] + vs]
        if lx == 0:
            out[0] = maxd[0]
        if ly == 0:
            out[1] = maxd[1]
        return out, i

    def arrange(self, i, margins, cmask):
        n = self.nodes[i]
        local = list(margins)
        hs, vs = n.m[0] + n.m[2], n.m[1] + n.m[3]
        avail = [local[2] - local[0], local[3] - local[1]]
        if n.dflags & MAXD:
            avail = [min(avail[0], n.dims[0]), min(avail[1], n.dims[1])]
        f = n.flags
        if f & ~(CONSUME_H | CONSUME_V) == CENTER:
            f = CENTER
        else:
            f &= ~((CONSUME_H | CONSUME_V) & ~cmask)
        res = placement.reserve
        vis = self.visible(n)
        if vis:
            if f & LEFT:
                local = res(n.m[0], LEFT, local)
            elif f & RIGHT:
                local = res(n.m[2], RIGHT, local)
            elif f & (CENTER | FILL_H):
                local = res(n.m[2], RIGHT, res(n.m[0], LEFT, local))
            if f & BOTTOM:
                local = res(n.m[1], BOTTOM, local)
            elif f & TOP:
                local = res(n.m[3], TOP, local)
            elif f & (CENTER | FILL_V):
                local = res(n.m[3], TOP, res(n.m[1], BOTTOM, local))
        inner = f
        if n.kind in (ROW, COLUMN):
            child = CONSUME_H if n.kind == ROW else CONSUME_V
            size, _ = self.measure(i, avail, child)
            cw, ch = max(size[0] - hs, 0.0), max(size[1] - vs, 0.0)
            g = list(local)
            if f & BOTTOM:
                g[3] = g[1] + ch
            elif f & TOP:
                g[1] = g[3] - ch
            elif f & VMASK == CENTER:
                mid = (local[1] + local[3]) / 2
                g[1], g[3] = mid - ch / 2, mid + ch / 2
            if f & LEFT:
                g[2] = g[0] + cw
            elif f & RIGHT:
                g[0] = g[2] - cw
            elif f & CENTER and not f & FILL_H:
                mid = (local[0] + local[2]) / 2
                g[0], g[2] = mid - cw / 2, mid + cw / 2
            i += 1
            while self.nodes[i] is not None:
                g, i = self.arrange(i, g, child)
                i += 1
            if f & CONSUME_V:
                if f & (BOTTOM | TOP):
                    local = res(ch, f & (BOTTOM | TOP), local)
            elif f & CONSUME_H:
                if f & (LEFT | RIGHT):
                    local = res(cw, f & (LEFT | RIGHT), local)
        elif n.kind == CONTROL:
            if not vis:
                return list(margins), i
            mask, pw, ph = 0, 0.0, 0.0
            if n.dims[0]:
                if n.dflags & FIXED and not f & FILL_H:
                    mask, pw = mask | 1, n.dims[0]
                elif n.dflags & MIND:
                    mask, pw = mask | 4, n.dims[0]
                else:
                    mask, pw = mask | 2, max(n.dims[0] - hs, 0.0)
            if n.dims[1]:
                if n.dflags & FIXED and not f & FILL_V:
                    mask, ph = mask | 8, n.dims[1]
                elif n.dflags & MIND:
                    mask, ph = mask | 0x20, n.dims[1]
                else:
                    mask, ph = mask | 0x10, max(n.dims[1] - vs, 0.0)
            pref = self.leaves[n.value][:2]
            local, (x, y, w, h) = placement.margins_calc(f, mask, pw, ph, local, pref)
            self.placed[n.value] = [x, y, x + w, y + h]
        else:
            inner = self.effective(f)
            local = res(n.value, inner, local)
        if vis:
            if inner & CONSUME_H:
                if inner & LEFT:
                    local = res(n.m[2], LEFT, local)
                elif inner & RIGHT:
                    local = res(n.m[0], RIGHT, local)
            elif hs:
                local[0], local[2] = margins[0], margins[2]
            if inner & CONSUME_V:
                if inner & BOTTOM:
                    local = res(n.m[3], BOTTOM, local)
                elif inner & TOP:
                    local = res(n.m[1], TOP, local)
            elif vs:
                local[1], local[3] = margins[1], margins[3]
        return local, i


# ---- random layouts --------------------------------------------------------------------------------

def rnd(r, lo, hi):
    return r.randint(lo * 4, hi * 4) / 4


def node_words(r, kind, code=None):
    """A group or control with random placement, dims, margins and keep space; the words for the
    driver and the configured node."""
    h, v, consume = r.randrange(4), r.randrange(4), r.randrange(2)
    flags = margin_flags(h, v, consume)
    t = r.choice([0, 0, 1, 2])
    dims = [r.choice([0, 0, rnd(r, 1, 120)]), r.choice([0, 0, rnd(r, 1, 120)])]
    if t == 2 and r.random() < 0.3:
        dims = [rnd(r, 1, 80), rnd(r, 1, 80)]
    m = [r.choice([0, 0, rnd(r, 0, 8)]) for _ in range(4)]
    keep = int(r.random() < 0.2)
    n = Node(kind, flags)
    n.set_dims(dims, t)
    n.m = m
    n.dflags = (n.dflags & ~KEEP) | (KEEP if keep else 0)
    head = {COLUMN: "C", ROW: "R", CONTROL: "K %d" % (code or 0)}[kind]
    words = "%s %d %d %d %d %g %g %g %g %g %g %d" % (head, h, v, consume, t, dims[0], dims[1], *m, keep)
    return words, n


def space_words(r, parent_kind):
    # a space needs an edge on its parent's axis
    size = rnd(r, 0, 20)
    if parent_kind == COLUMN:
        h, v = r.randrange(4), r.choice([0, 2])
    else:
        h, v = r.choice([0, 2]), r.randrange(3)
    h = min(h, 2)
    n = Node(SPACE, 0)
    f = margin_flags(h, v, True)
    if f & (LEFT | RIGHT):
        f |= CONSUME_H
    if f & (BOTTOM | TOP):
        f |= CONSUME_V
    n.flags = f
    n.value = size
    return "S %g %d %d" % (size, h, v), n


def make_case(r):
    leaf_count = r.randint(1, 6)
    leaves = {}
    words = []
    for code in range(1, leaf_count + 1):
        pw, ph, hidden = rnd(r, 0, 150), rnd(r, 0, 100), int(r.random() < 0.15)
        leaves[code] = [pw, ph, hidden]
        words.append("%d %g %g %d" % (code, pw, ph, hidden))
    layout = Layout(leaves)
    ops = []

    def group(kind, depth):
        w, n = node_words(r, kind)
        ops.append(w)
        layout.nodes.append(n)
        for _ in range(r.randint(0, 4)):
            pick = r.random()
            if pick < 0.2 and depth < 3:
                group(r.choice([ROW, COLUMN]), depth + 1)
            elif pick < 0.35:
                sw, sn = space_words(r, kind)
                ops.append(sw)
                layout.nodes.append(sn)
            else:
                # a code past the leaves names no frame
                code = r.randint(1, leaf_count + 1)
                cw, cn = node_words(r, CONTROL, code)
                cn.value = code
                ops.append(cw)
                layout.nodes.append(cn)
        ops.append("E")
        layout.nodes.append(None)

    group(r.choice([ROW, COLUMN]), 0)
    W, H = rnd(r, 20, 600), rnd(r, 20, 400)
    maxd = (r.choice([0, rnd(r, 10, 500)]), r.choice([0, rnd(r, 10, 400)]))
    line = "%g %g %g %g %d %s %s" % (W, H, maxd[0], maxd[1], leaf_count, " ".join(words), " ".join(ops))
    md = (BIG if maxd[0] == 0 else maxd[0], BIG if maxd[1] == 0 else maxd[1])
    size, _ = layout.measure(0, md, CONSUME_V)
    layout.arrange(0, [0.0, 0.0, W, H], CONSUME_V)
    want = size[:]
    for code in range(1, leaf_count + 1):
        want += layout.placed.get(code, [0.0, 0.0, 0.0, 0.0])
    return line, want


def main():
    driver = os.environ.get("VY_CTL_LAYOUT_DRIVER_PATH")
    if not driver:
        print("VY_CTL_LAYOUT_DRIVER_PATH is not set")
        return 1
    r = random.Random(1304)
    cases = [make_case(r) for _ in range(1000)]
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
        got = [float(v) for v in line.replace("|", " ").split()]
        ok = len(got) == len(want) and all(abs(g - w) <= 1e-3 * max(1.0, abs(w)) for g, w in zip(got, want))
        if not ok:
            failures += 1
            if failures <= 10:
                print("case:  %s\nmodel: %s\nC++:   %s" % (case, " ".join("%g" % v for v in want), line))
    print("%d of %d cases differ" % (failures, len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

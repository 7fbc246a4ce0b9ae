#!/usr/bin/python3
"""An independent model of the frame tree (ids, child codes, sibling and depth orders, layers,
popups and their activation) replayed against the C++ frame system through its driver program:
10,000 random operations, the state compared after every one."""

import os
import random
import subprocess
import sys

TOPLEVEL = 0x20
TIP, DRAG = 0xFFFFFFFF, 0xFFFFFFFE


class Frame:
    def __init__(self, fid, parent, code, styles):
        self.id, self.parent, self.code, self.styles = fid, parent, code, styles
        self.layer = 0
        self.siblings = []  # children in sibling order
        self.depth = []  # children in depth order
        self.created = False


class Model:
    def __init__(self):
        self.table = [None]  # slot 0 is never a frame
        self.free, self.pending = [], []
        self.frames = {}
        self.popups = []  # back to front
        self.log = []
        self.root = self.create(None, 0, 0)
        self.root.created = True

    # ---- ids
    def alloc(self, frame):
        if self.free:
            fid = self.free.pop()
            self.table[fid] = frame
        else:
            fid = len(self.table)
            self.table.append(frame)
        return fid

    def flush(self):
        for fid in self.pending:
            self.table[fid] = None
            self.free.append(fid)
        self.pending = []

    # ---- messages
    def send_activate(self, frame, value):
        if frame.created and frame.id in self.frames:
            self.log.append((frame.id, value))

    def is_tip(self, f):
        return f.parent is self.root and f.code == TIP

    def is_drag(self, f):
        return f.parent is self.root and f.code == DRAG

    def activate_node(self, n):
        if self.is_tip(n):
            self.popups.remove(n)
            self.popups.append(n)
        elif not self.is_drag(n):
            for other in reversed(self.popups):
                if other is n or self.is_tip(other) or self.is_drag(other):
                    continue
                self.popups.remove(n)
                self.popups.insert(self.popups.index(other) + 1, n)
                self.send_activate(n, 1)
                return
        else:
            # behind the tip frames in front, else in front of everything
            self.popups.remove(n)
            at = len(self.popups)
            while at > 0 and self.is_tip(self.popups[at - 1]):
                at -= 1
            self.popups.insert(at, n)
        self.send_activate(n, 1)

    # ---- operations
    def create(self, parent, styles, code):
        f = Frame(0, parent, code, styles)
        f.id = self.alloc(f)
        self.frames[f.id] = f
        if parent is not None:
            parent.siblings.append(f)
            self.insert_depth(f)
        if styles & TOPLEVEL:
            if self.popups:
                self.send_activate(self.popups[-1], 0)
            self.popups.append(f)
            self.activate_node(f)
        f.created = True
        return f

    def insert_depth(self, f):
        lst = f.parent.depth
        for i, other in enumerate(lst):
            if other.layer > f.layer:
                lst.insert(i, f)
                return
        lst.append(f)

    def destroy(self, f):
        while f.siblings:
            self.destroy(f.siblings[-1])
        if f.styles & TOPLEVEL:
            if self.popups[-1] is f:
                self.send_activate(f, 0)
                i = self.popups.index(f)
                if i > 0:
                    self.activate_node(self.popups[i - 1])
            self.popups.remove(f)
        f.parent.siblings.remove(f)
        f.parent.depth.remove(f)
        del self.frames[f.id]
        self.table[f.id] = -1
        self.pending.append(f.id)

    def set_layer(self, f, layer):
        if f.layer == layer:
            return
        f.layer = layer
        f.parent.depth.remove(f)
        self.insert_depth(f)

    def set_sibling_order(self, f, where, sibling):
        lst = f.parent.siblings
        if where not in (0, 1) or sibling is f:
            return
        lst.remove(f)
        if where == 0:
            lst.insert(0 if sibling is None else lst.index(sibling) + 1, f)
        else:
            lst.insert(len(lst) if sibling is None else lst.index(sibling), f)

    def activate(self, f):
        while not (f.styles & TOPLEVEL) and f.parent is not None:
            f = f.parent
        if self.popups:
            self.send_activate(self.popups[-1], 0)
        if f.styles & TOPLEVEL:
            self.activate_node(f)

    # ---- the state the driver prints
    def dump(self):
        out = []
        for fid in sorted(self.frames):
            f = self.frames[fid]
            codes = []
            for code in range(4):
                found = [c for c in f.siblings if c.code == code]
                # the first one entered: the oldest of them
                found.sort(key=lambda c: c.serial)
                codes.append(found[0].id if found else 0)
            out.append("F %d D%s S%s C %s" % (
                fid, "".join(" %d" % c.id for c in f.depth), "".join(" %d" % c.id for c in f.siblings),
                " ".join(str(c) for c in codes)))
        return out


def main():
    driver = os.environ.get("VY_FRAME_DRIVER_PATH")
    if not driver:
        print("VY_FRAME_DRIVER_PATH is not set")
        return 1
    rng = random.Random(54)
    model = Model()
    serial = [0]
    original_create = model.create

    def create(parent, styles, code):
        f = original_create(parent, styles, code)
        serial[0] += 1
        f.serial = serial[0]
        return f

    model.root.serial = 0
    model.create = create
    commands, expected = [], []
    for step in range(10000):
        live = [model.frames[k] for k in sorted(model.frames)]
        nonroot = [f for f in live if f is not model.root]
        choice = rng.random()
        model.log = []
        if choice < 0.35 or not nonroot:
            parent = rng.choice(live) if rng.random() < 0.7 else model.root
            styles = TOPLEVEL if rng.random() < 0.25 else 0
            code = rng.choice([0, 1, 2, 3, 7])
            if parent is model.root and styles and rng.random() < 0.1:
                code = rng.choice([TIP, DRAG])
            f = model.create(parent, styles, code)
            commands.append("c %d %d %d" % (0 if parent is model.root else parent.id, styles, code))
            head = ["= %d" % f.id]
        elif choice < 0.55:
            f = rng.choice(nonroot)
            model.destroy(f)
            commands.append("d %d" % f.id)
            head = []
        elif choice < 0.68:
            f = rng.choice(nonroot)
            layer = rng.randint(-1, 2)
            model.set_layer(f, layer)
            commands.append("l %d %d" % (f.id, layer & 0xFFFFFFFF))
            head = []
        elif choice < 0.8:
            f = rng.choice(nonroot)
            where = rng.choice([0, 1, 1, 0, 2])
            sibs = f.parent.siblings
            sibling = rng.choice(sibs) if rng.random() < 0.7 else None
            model.set_sibling_order(f, where, sibling)
            commands.append("s %d %d %d" % (f.id, where, sibling.id if sibling else 0))
            head = []
        elif choice < 0.95:
            f = rng.choice(nonroot)
            model.activate(f)
            commands.append("a %d" % f.id)
            head = []
        else:
            model.flush()
            commands.append("t")
            head = []
        # The driver prints the activations heard during the call before the new id.
        expected.append(["A %d %d" % a for a in model.log] + head + model.dump() + ["."])

    result = subprocess.run([driver], input="\n".join(commands) + "\n", capture_output=True, text=True,
                            timeout=240)
    if result.returncode != 0:
        print("driver failed:", result.returncode, result.stderr[-2000:])
        return 1
    lines = result.stdout.split("\n")
    at = 0
    for step, block in enumerate(expected):
        got = lines[at:at + len(block)]
        if got != block:
            print("step %d (%s) differs" % (step, commands[step]))
            print("expected:\n  " + "\n  ".join(block[:40]))
            print("got:\n  " + "\n  ".join(got[:40]))
            return 1
        at += len(block)
    print("%d operations agree" % len(expected))
    return 0


if __name__ == "__main__":
    sys.exit(main())

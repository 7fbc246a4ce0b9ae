#!/usr/bin/python3
"""An independent model of the frame queues: which queued window is shown (active) across every
queue of the program, written from the queues' rules alone.

  framequeue.py OUT SEED STEPS PRIORITY...   one queue per priority, made in the order given,
                                             then STEPS seeded random steps written to OUT
                                             (- for stdout), one line each:
                                             "OP W|ACTIVE|SHOWN|QUEUED72"

OP is one of
  q Q   queue a new window W (numbered from 1) in queue Q (0-based, creation order)
  d W   dequeue W through its queue's message      c W   W notifies 6 (close)
  l W   W notifies 7 (leave the queue)             h W   W notifies 8 (hide)
  r W   W notifies 9 (queue again)                 z W   W will answer 0 to the next hide request
  x W   W is destroyed
ACTIVE is the active window (0: none), SHOWN the shown windows ascending, comma-separated, and
QUEUED72 how many times a shown window was told that another joined its queue.
"""
import random
import sys


class Model:
    def __init__(self, priorities):
        self.prio = list(priorities)
        # Queue order: descending priority, a new queue after those of equal or higher priority.
        self.order = []
        for q, p in enumerate(priorities):
            at = 0
            while at < len(self.order) and self.prio[self.order[at]] >= p:
                at += 1
            self.order.insert(at, q)
        self.children = [[] for _ in priorities]  # child order of live windows
        self.queue_of = {}
        self.seq = {}       # window -> sequence number, None when not queued
        self.shown = set()
        self.answer0 = set()
        self.active = 0
        self.counter = 0
        self.next_window = 1
        self.told72 = 0

    def next_seq(self):
        self.counter = 0 if self.counter + 1 == 0xFFFFFFFF else self.counter + 1
        return self.counter

    def live(self):
        return sorted(self.queue_of)

    def to_end(self, w):
        kids = self.children[self.queue_of[w]]
        kids.remove(w)
        kids.append(w)

    def activate(self, w):
        self.active = w
        self.shown.add(w)

    def choose_next(self):
        best, prev = 0, None
        for q in self.order:
            if best and prev is not None and self.prio[q] != self.prio[prev]:
                break
            prev = q
            cand = next((w for w in self.children[q] if self.seq[w] is not None), 0)
            if cand and (not best or self.seq[cand] < self.seq[best]):
                best = cand
        if best:
            self.activate(best)

    def enqueue(self, q):
        w = self.next_window
        self.next_window += 1
        self.children[q].append(w)
        self.queue_of[w] = q
        self.seq[w] = self.next_seq()
        if not self.active:
            self.activate(w)
        elif self.queue_of[self.active] == q:
            self.told72 += 1
        return w

    def destroy(self, w):
        self.children[self.queue_of[w]].remove(w)
        del self.queue_of[w]
        del self.seq[w]
        self.shown.discard(w)
        self.answer0.discard(w)
        if w == self.active:
            self.active = 0
            self.choose_next()

    def take_out(self, w):
        self.seq[w] = None
        self.to_end(w)

    def dequeue(self, w):
        if w not in self.shown:
            self.destroy(w)
            return
        if self.seq[w] is None:
            return
        hide = w not in self.answer0
        self.answer0.discard(w)
        self.take_out(w)
        if hide:
            self.shown.discard(w)
        if w == self.active:
            self.active = 0
            self.choose_next()

    def hide(self, w):
        self.shown.discard(w)
        if w == self.active:
            self.active = 0
            self.choose_next()

    def requeue(self, w):
        if w == self.active:
            return
        self.seq[w] = self.next_seq()
        self.to_end(w)
        if not self.active:
            self.choose_next()

    def step(self, op, arg):
        if op == "q":
            self.enqueue(arg)
        elif op in "dc":
            self.dequeue(arg)
        elif op == "l":
            self.take_out(arg)
        elif op == "h":
            self.hide(arg)
        elif op == "r":
            self.requeue(arg)
        elif op == "z":
            self.answer0.add(arg)
        elif op == "x":
            self.destroy(arg)
        else:
            raise ValueError(op)

    def state(self):
        return "%d|%s|%d" % (self.active, ",".join(str(w) for w in sorted(self.shown)), self.told72)


def main():
    out = sys.stdout if sys.argv[1] == "-" else open(sys.argv[1], "w")
    seed, steps = int(sys.argv[2]), int(sys.argv[3])
    model = Model([int(p) for p in sys.argv[4:]])
    rng = random.Random(seed)
    for _ in range(steps):
        live = model.live()
        if not live or rng.random() < 0.3:
            op, arg = "q", rng.randrange(len(model.prio))
        else:
            op, arg = rng.choice("dclhrzxz"), rng.choice(live)
        model.step(op, arg)
        out.write("%s %d|%s\n" % (op, arg, model.state()))


if __name__ == "__main__":
    main()

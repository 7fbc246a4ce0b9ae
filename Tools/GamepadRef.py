#!/usr/bin/python3
"""Scores the gamepad's directional moves with exact square roots, as an independent reference for
the frame system's search (which scales by a fast reciprocal square root).

Input: a file of layouts, each

    L <from id> <dx> <dy> <the C++ choice, 0 for none>
    F <id> <parent id, 0 for the root> <gamepad flags> <hidden 0/1> <x0> <y0> <x1> <y1> <a> <b>
    ...                                        (every frame of the tree, parents before children,
    E                                           siblings in sibling order)

after a first line "S <screen width> <screen height> <relative error of the fast root>".

Output (to the second argument, else standard output): "<n> passed, <n> failed, <n> skipped" and a
line for each layout where the choices differ. Layouts whose two best scores lie within the fast
root's error of each other are skipped: either choice is right.
"""

import math
import sys

ENABLE_FOCUS = 8


class Frame:
    def __init__(self, fid, parent, flags, hidden, rect, a, b):
        self.id, self.parent, self.flags, self.hidden = fid, parent, flags, hidden
        self.rect, self.a, self.b = rect, a, b
        self.children = []

    def focusable(self):
        return bool(self.flags & ENABLE_FOCUS)

    def visible(self):
        f = self
        while f is not None:
            if f.hidden:
                return False
            f = f.parent
        return True

    def anchor(self):
        x0, y0, x1, y1 = self.rect
        if self.a >= 0 or self.b >= 0:
            return (x0 + self.a, y0 + self.b)
        return ((x0 + x1) / 2, (y0 + y1) / 2)


def round_half_up(v):
    return math.floor(v + 0.5)


def search(container, origin, exclude, direction, width, height, scores):
    """Appends (score, frame) for every candidate in search order."""
    for child in container.children:
        if child is exclude or not child.visible():
            continue
        if not child.focusable():
            search(child, origin, exclude, direction, width, height, scores)
            continue
        ax, ay = child.anchor()
        vx, vy = ax - origin[0], ay - origin[1]
        length = math.hypot(vx, vy)
        if length == 0:
            continue
        d = (vx * direction[0] + vy * direction[1]) / length
        if d > 0:
            scores.append((d + (1 - abs(vx) / width) + (1 - abs(vy) / height), child))


def choose(frames, root, start, direction, width, height):
    """The chosen frame (or None) and the scores of every candidate."""
    if start is root or start.parent is None:
        return None, []
    container = start.parent
    while container is not None and container is not root and not container.focusable():
        container = container.parent
    if container is None:
        return None, []
    scores = []
    search(container, start.anchor(), start, direction, width, height, scores)
    best, best_score = None, -1.0
    for score, frame in scores:
        if score > best_score:
            best, best_score = frame, score
    return best, scores


def run(lines, tolerance):
    passed = failed = skipped = 0
    report = []
    width = height = 0
    frames, layout = {}, None
    for line in lines:
        words = line.split()
        if not words:
            continue
        if words[0] == 'S':
            width, height = round_half_up(float(words[1])), round_half_up(float(words[2]))
            error = float(words[3])
        elif words[0] == 'L':
            layout = (int(words[1]), float(words[2]), float(words[3]), int(words[4]))
            frames = {}
            root = None
        elif words[0] == 'F':
            fid, parent = int(words[1]), int(words[2])
            rect = tuple(float(w) for w in words[5:9])
            frame = Frame(fid, frames.get(parent), int(words[3]), words[4] == '1', rect,
                          float(words[9]), float(words[10]))
            if parent == 0:
                root = frame
            else:
                frames[parent].children.append(frame)
            frames[fid] = frame
        elif words[0] == 'E':
            start, dx, dy, theirs = layout
            best, scores = choose(frames, root, frames[start], (dx, dy), width, height)
            ranked = sorted((s for s, _ in scores), reverse=True)
            # The fast root scales each direction term by at most 1 +- error.
            if len(ranked) > 1 and ranked[0] - ranked[1] <= 2 * error + tolerance:
                skipped += 1
                continue
            ours = best.id if best else 0
            if ours == theirs:
                passed += 1
            else:
                failed += 1
                report.append('layout from %d (%g, %g): reference %d, C++ %d' % (start, dx, dy, ours, theirs))
    return passed, failed, skipped, report


def main():
    with open(sys.argv[1]) as f:
        passed, failed, skipped, report = run(f.read().splitlines(), 1e-5)
    text = '%d passed, %d failed, %d skipped\n' % (passed, failed, skipped) + ''.join(r + '\n' for r in report)
    if len(sys.argv) > 2:
        with open(sys.argv[2], 'w') as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())

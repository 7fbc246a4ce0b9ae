# The wizard page chain written from its description alone, independent of the C++ class.
# A walk is one line: "count initial op op ...", where an op is
#   sK  set the current page's next link to K (K may be -1)
#   n   next          b   back          gK  go to K (detour)          tK  set the state to K
# Its trace is one token per op, "result:current:next:prev" (result '-' where the op has none),
# then one "next,prev" token per page read through set-state at the end.
#   UiInterfaceStateModel.py OUT IN          traces of IN's walks, one a line: walk|trace
#   UiInterfaceStateModel.py OUT SEED N      N seeded ops of legal random walks: walk|trace
import random
import sys


class Chain:
    def __init__(self, count, initial):
        assert 0 <= initial < count
        self.cur = initial
        self.next = [-1] * count
        self.prev = [-1] * count

    def valid(self, s):
        return 0 <= s < len(self.next)

    def op(self, token):
        kind, arg = token[0], int(token[1:]) if len(token) > 1 else None
        result = "-"
        if kind == "s":
            assert arg != self.cur
            self.next[self.cur] = arg
        elif kind == "n":
            n = self.next[self.cur]
            assert self.valid(n) and n != self.cur
            self.prev[n] = self.cur
            self.cur = result = n
        elif kind == "b":
            p = self.prev[self.cur]
            assert self.valid(p)
            self.cur = result = p
        elif kind == "g":
            if arg == self.cur:
                result = 0
            else:
                p = self.prev[self.cur]
                assert self.valid(arg) and arg != p
                if self.valid(p):
                    self.next[p] = arg
                self.prev[arg] = p
                self.cur, result = arg, 1
        elif kind == "t":
            assert self.valid(arg)
            self.cur = arg
        return "%s:%d:%d:%d" % (result, self.cur, self.next[self.cur], self.prev[self.cur])

    def links(self):
        return ["%d,%d" % (self.next[s], self.prev[s]) for s in range(len(self.next))]


def trace(walk):
    words = walk.split()
    chain = Chain(int(words[0]), int(words[1]))
    return " ".join([chain.op(t) for t in words[2:]] + chain.links())


def legal_ops(chain):
    """Every op that keeps to the callers' rules from the chain's present state."""
    count, cur = len(chain.next), chain.cur
    ops = ["s-1"] + ["s%d" % k for k in range(count) if k != cur]
    if chain.valid(chain.next[cur]):
        ops += ["n"] * 4  # a wizard mostly moves forward
    if chain.valid(chain.prev[cur]):
        ops += ["b"] * 2
    ops += ["g%d" % k for k in range(count) if k != chain.prev[cur]]
    ops += ["t%d" % k for k in range(count)]
    return ops


def random_walks(seed, total):
    rng = random.Random(seed)
    walks = []
    while total > 0:
        count = rng.randint(1, 8)
        walk = [str(count), str(rng.randrange(count))]
        chain = Chain(count, int(walk[1]))
        for _ in range(min(total, rng.randint(20, 120))):
            token = rng.choice(legal_ops(chain))
            chain.op(token)
            walk.append(token)
            total -= 1
        walks.append(" ".join(walk))
    return walks


if __name__ == "__main__":
    out = sys.argv[1]
    if len(sys.argv) == 3:
        with open(sys.argv[2]) as f:
            walks = [line.strip() for line in f if line.strip()]
    else:
        walks = random_walks(int(sys.argv[2]), int(sys.argv[3]))
    with open(out, "w") as f:
        for walk in walks:
            f.write("%s|%s\n" % (walk, trace(walk)))

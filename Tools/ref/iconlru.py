#!/usr/bin/python3
"""An independent model of the icon caches: a least-recently-used cache of a fixed capacity over
an OrderedDict, fed seeded random key streams.

  iconlru.py OUT SEED CAPACITY LOOKUPS KEYS   LOOKUPS keys drawn from 1..KEYS (a third of them
                                              from the ten most recent keys, so that hits mix with
                                              misses), one line each written to OUT (- for
                                              stdout): "KEY LOADED COUNT", LOADED 1 when the key
                                              had to be loaded, COUNT the entries held after it
"""
import collections
import random
import sys


def main():
    out = sys.stdout if sys.argv[1] == "-" else open(sys.argv[1], "w")
    seed, capacity, lookups, keys = (int(a) for a in sys.argv[2:6])
    rng = random.Random(seed)
    cache = collections.OrderedDict()
    recent = collections.deque(maxlen=10)
    for _ in range(lookups):
        key = rng.choice(recent) if recent and rng.random() < 1 / 3 else rng.randint(1, keys)
        recent.append(key)
        loaded = key not in cache
        if loaded:
            if len(cache) == capacity:
                cache.popitem(last=False)
            cache[key] = True
        else:
            cache.move_to_end(key)
        out.write("%d %d %d\n" % (key, loaded, len(cache)))


if __name__ == "__main__":
    main()

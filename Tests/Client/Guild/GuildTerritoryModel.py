# Model of a territory batch, written from its description: the records sorted ascending by map
# key (equal keys in any order) and a search that finds the first record of a key by lower bound.
# Writes random batches, one a line:
#   keys as sent|keys sorted|query:index of the first record with that key, or -1
import bisect
import random
import sys

rng = random.Random(126)
lines = []
for case in range(200):
    span = rng.choice([4, 50, 1 << 16, 1 << 32])  # small spans give many equal keys
    keys = [rng.randrange(span) for _ in range(rng.choice([1, 2, 3, rng.randint(4, 300)]))]
    ordered = sorted(keys)
    queries = [rng.choice(keys) for _ in range(5)] if keys else []
    queries += [rng.randrange(span) for _ in range(5)] + [0, span - 1]
    found = []
    for q in queries:
        i = bisect.bisect_left(ordered, q)
        found.append("%d:%d" % (q, i if i < len(ordered) and ordered[i] == q else -1))
    lines.append("|".join([" ".join(map(str, keys)), " ".join(map(str, ordered)), " ".join(found)]))

with open(sys.argv[1], "w") as out:
    out.write("\n".join(lines) + "\n")

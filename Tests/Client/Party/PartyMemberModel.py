# Model of a party's combined member list, written from the party records' description: each
# player followed by the heroes it owns (in hero order), then the henchmen, then the minions; a
# hero whose owner is not a player of the party is left out. Each agent and each player is indexed
# by id, ascending. Writes random parties with the expected lists, one party a line:
#   players|heroes agent:owner|henchmen|minions|members kind:id|by-agent key:pos|by-player key:pos
import random
import sys

rng = random.Random(125)
lines = []
for case in range(300):
    players = rng.sample(range(1, 5000), rng.randint(0, 8))
    agents = iter(rng.sample(range(1, 100000), 64))
    owners = players + rng.sample(range(5000, 6000), 2)  # some heroes of absent players
    heroes = [(next(agents), rng.choice(owners)) for _ in range(rng.randint(0, 8))] if owners else []
    henchmen = [next(agents) for _ in range(rng.randint(0, 7))]
    minions = [next(agents) for _ in range(rng.randint(0, 6))]

    members = []
    for p in players:
        members.append((0, p))
        members += [(1, a) for a, o in heroes if o == p]
    members += [(1, a) for a in henchmen] + [(1, a) for a in minions]
    by_agent = sorted((m[1], i) for i, m in enumerate(members) if m[0] == 1)
    by_player = sorted((m[1], i) for i, m in enumerate(members) if m[0] == 0)

    def join(items):
        return " ".join(items)

    lines.append("|".join([
        join(str(p) for p in players),
        join("%d:%d" % h for h in heroes),
        join(str(a) for a in henchmen),
        join(str(a) for a in minions),
        join("%d:%d" % m for m in members),
        join("%d:%d" % k for k in by_agent),
        join("%d:%d" % k for k in by_player),
    ]))

with open(sys.argv[1], "w") as out:
    out.write("\n".join(lines) + "\n")

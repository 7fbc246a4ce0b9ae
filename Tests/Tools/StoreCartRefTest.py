#!/usr/bin/python3
"""The store's shopping cart against its independent model (Tools/ref/storecart.py): 2,000 random
operation sequences with random account features, territories, languages and offer flags; after
every step the broadcasts, lines, counts, campaign choice, discount, and the availability,
remaining units and offers of all 100 products agree. The driver (VY_STORE_CART_DRIVER_PATH) runs
the client's cart."""
import json
import os
import random
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "ref"))
import storecart  # noqa: E402

SEQUENCES = 2000
OFFER_BITS = [0x4, 0x8, 0x10, 0x800, 0x1000, 0x2000]
# Features the rules read, with the largest count worth drawing.
FEATURES = {1: 30, 87: 1, 89: 4, 90: 4, 91: 4, 92: 4, 93: 4, 118: 9, 119: 3, 120: 1}
FEATURES.update({f: 1 for f in [15, 17, 18, 27, 28, 29, 30, 31, 32, 33, 88, 98, 99, 101, 102, 103, 104, 105, 106,
                                107, 108, 109, 110, 112, 114, 115, 117, 121, 122, 123, 124, 125, 126, 129, 130,
                                131, 132]})
# Products the rules single out, drawn more often than the rest.
RULED = sorted(set(storecart.CAMPAIGNS + storecart.DEPENDENTS + [i for g in storecart.GROUPS.values() for i in g] +
                   list(range(49, 100))))


def sequence(rng, model):
    """Yields (command, apply) pairs: the driver's command and the model's step."""
    offers = sum(b for b in OFFER_BITS if rng.random() < 0.3)
    discount = rng.randrange(4)
    model.features = {}
    yield "reset %d %d" % (offers, discount), lambda: model.reset(offers, discount)
    territory, language = rng.choice([1, 2, 2, 2]), rng.randrange(8)

    def account(t, lang):
        model.territory, model.language = t, lang
    yield "account %d %d" % (territory, language), lambda: account(territory, language)
    for f in rng.sample(sorted(FEATURES), rng.randrange(8)):
        n = rng.randint(1, FEATURES[f])
        yield "feature %d %d" % (f, n), lambda f=f, n=n: model.features.__setitem__(f, n)
    for _ in range(rng.randint(3, 16)):
        lines = [line[0] for line in model.lines]
        r = rng.random()
        if r < 0.45 or not lines:
            # Mostly what the pages would offer; sometimes anything.
            pool = RULED if rng.random() < 0.7 else range(100)
            offered = [i for i in pool if model.availability(i) == 0]
            i = rng.choice(offered) if offered and rng.random() < 0.8 else rng.choice(list(pool))
            yield "add %d" % i, lambda i=i: model.add(i)
        elif r < 0.65:
            i = rng.choice(lines)
            yield "remove %d" % i, lambda i=i: model.remove(i)
        elif r < 0.85:
            i, n = rng.choice(lines), rng.choice([0, 1, 2, 3, 7, 26, 100, 128, 999])
            yield "count %d %d" % (i, n), lambda i=i, n=n: model.set_count(i, n)
        elif r < 0.9:
            yield "clear", model.clear
        elif r < 0.95:
            t, lang = rng.choice([1, 2]), rng.randrange(8)
            yield "account %d %d" % (t, lang), lambda t=t, lang=lang: account(t, lang)
            yield "resolve", model.resolve_language
        else:
            amount = rng.choice([0.0, -1.0, 4.5])
            yield "purchase %g" % amount, lambda a=amount: model.note_purchase(a)


class StoreCartModel(unittest.TestCase):
    def test_random_sequences_agree_after_every_step(self):
        driver = os.environ.get("VY_STORE_CART_DRIVER_PATH")
        if not driver:
            self.skipTest("VY_STORE_CART_DRIVER_PATH is not set")
        catalogue = storecart.Catalogue.load(os.path.join(ROOT, "Tests", "Data", "Const", "Misc.json"))
        model = storecart.Cart(catalogue)
        rng = random.Random(165)
        commands, expected, where = [], [], []
        for s in range(SEQUENCES):
            for command, step in sequence(rng, model):
                model.events = []
                step()
                state = model.state()
                state["events"] = [list(e) for e in model.events]
                commands.append(command)
                expected.append(state)
                where.append(s)
        run = subprocess.run([driver], input="\n".join(commands) + "\n", capture_output=True, text=True,
                             check=True)
        got = run.stdout.splitlines()
        self.assertEqual(len(got), len(commands))
        for n, (line, want) in enumerate(zip(got, expected)):
            ours = json.loads(line)
            if ours != want:
                first = where.index(where[n])
                history = "\n".join(commands[first:n + 1])
                diff = {k: (ours[k], want[k]) for k in want if ours[k] != want[k]}
                self.fail("sequence %d, after:\n%s\nours, model: %s" % (where[n], history, diff))


if __name__ == "__main__":
    unittest.main()

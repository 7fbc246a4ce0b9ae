#!/usr/bin/python3
"""Reference of the character animation data, written from its description alone: the sequence id
of a family in a variant letter, the 12 variants with their fallback lists, the 63 animations, the
sequence fallbacks, and the choice of a model's sequence for every (variant, animation) pair.

`avanim.py cases` writes the case file the C++ tests replay over models made from it:
  rows: the 63 animations' eight columns; variants: each letter (as its code) and its 8 fallbacks;
  switch C: for current animation C (0-63) the set and clear words of every new animation;
  model K COLLECT: a fixture model, followed by
    seqs ID:COUNT ...   its sequence runs, ascending (COUNT equal ids in a row);
    points ID ...       its action point ids in file order;
    select R ...        for pair index variant + 12 x animation, the run found (-1 none);
    family V F I ...    FindFamily for variant V: family F gives first index I (-1 none);
    specials ID ...     the special sequence ids the model lists (collect 1 only);
    haspoint ID B ...   probes of the action point ids.
"""
import random
import sys

LETTERS = "abcdefghijlmnopqrstuwxy"
NONE = 0xFFFFFFFF

# variant: letter, fallback variants (the first is the variant itself)
VARIANTS = [
    ("u", [0, 1, 9, 5, 3, 4, 8, 7]),
    ("s", [1, 9, 5, 0, 3, 4, 8, 7]),
    ("w", [2, 1, 9, 5, 0, 3, 4, 7]),
    ("h", [3, 4, 2, 1, 9, 0, 8, 7]),
    ("b", [4, 1, 2, 9, 0, 3, 8, 7]),
    ("t", [5, 1, 7, 8, 0, 4, 3, 9]),
    ("p", [6, 3, 4, 0, 1, 8, 7, 9]),
    ("r", [7, 1, 2, 8, 9, 0, 4, 3]),
    ("c", [8, 7, 1, 2, 9, 0, 3, 4]),
    ("d", [9, 1, 2, 5, 0, 3, 8, 4]),
    ("y", [10, 3, 8, 2, 1, 0, 7, 9]),
    ("a", [11, 5, 1, 8, 2, 7, 3, 9]),
]

# family, second, priority, selection flags, A, B, C, play flags
ANIMS = [
    (0x33E48DF5, NONE, 0, 0, 0, 0, 0, 0),
    (0x33E48D3C, NONE, 0, 0, 0, 0, 0, 0),
    (0x33E46F23, NONE, 0, 0, 0, 0, 0, 0),
    (0x3712868A, NONE, 1, 0, 0, 0, 32, 0),
    (0x372F7BDC, NONE, 16, 0, 0, 0, 0, 4),
    (0x370D234D, 0x33E3FEA7, 16, 0, 0, 0, 0, 4),
    (0x33E46E31, NONE, 16, 0, 0, 0, 0, 4),
    (0x37128598, NONE, 17, 0, 0, 0, 32, 4),
    (0x31B7057B, NONE, 24, 0, 0, 0, 0, 4),
    (0x372F7CCE, NONE, 24, 0, 0, 0, 0, 4),
    (0x300025FB, NONE, 24, 0, 0, 0, 0, 4),
    (0x370D243F, NONE, 24, 0, 0, 0, 0, 4),
    (0xFFFFFFFD, NONE, 32, 0, 2, 0, 0, 4),
    (0xFFFFFFFD, NONE, 32, 0, 2, 0, 0, 0),
    (0x3001CE8E, NONE, 48, 0, 0, 0, 0, 4),
    (0x30022D0D, NONE, 48, 0, 0, 0, 0, 4),
    (0x33BBD495, NONE, 48, 0, 0, 0, 0, 4),
    (0x365BE353, NONE, 64, 0, 8, 0, 0, 0),
    (0x337428C9, NONE, 64, 0, 8, 0, 0, 0),
    (0x3712C1C2, NONE, 64, 0, 8, 0, 0, 0),
    (0x372C6088, NONE, 64, 0, 8, 0, 0, 0),
    (0x365BD0E4, NONE, 64, 0, 8, 0, 0, 0),
    (0x37136D6F, NONE, 64, 0, 8, 0, 0, 0),
    (0x372D0C35, NONE, 64, 0, 8, 0, 0, 0),
    (0x365BEA51, NONE, 64, 0, 8, 0, 0, 0),
    (0x304ED229, NONE, 64, 0, 8, 0, 0, 0),
    (0x304FEF53, NONE, 64, 0, 8, 0, 0, 0),
    (0x371386DC, NONE, 64, 0, 8, 0, 0, 0),
    (0x372D25A2, NONE, 64, 0, 8, 0, 0, 0),
    (0x35A3BF31, 0x00000000, 64, 0, 8, 0, 0, 0),
    (0x365BF223, 0x37316AC3, 64, 0, 8, 0, 0, 0),
    (0x36FF1A97, NONE, 64, 0, 8, 0, 0, 0),
    (0x304FEF10, NONE, 64, 0, 8, 0, 0, 0),
    (0x35B1C59C, NONE, 80, 0, 0, 0, 0, 4),
    (0x33D7112B, 0x300F0B66, 80, 0, 1024, 0, 0, 4),
    (0x3712868A, NONE, 272, 0, 0, 32, 0, 0),
    (0x30321B82, NONE, 272, 0, 1, 0, 0, 0),
    (0x3158BD67, NONE, 272, 0, 1, 0, 0, 0),
    (0x36557AF2, NONE, 272, 0, 1, 0, 0, 0),
    (0x3719E6E0, NONE, 272, 0, 1, 0, 0, 0),
    (0x305EA15B, NONE, 272, 0, 0, 0, 0, 0),
    (0x337C96C1, NONE, 288, 0, 0, 32, 0, 4),
    (0x3001DCFE, NONE, 288, 0, 0, 32, 0, 4),
    (0x3011E7B1, NONE, 288, 0, 0, 32, 0, 4),
    (0x34D2901F, NONE, 288, 1, 0, 32, 0, 4),
    (0xFFFFFFFC, NONE, 288, 0, 0, 0, 0, 4),
    (0x34249693, NONE, 288, 0, 1, 0, 0, 4),
    (0x35621277, NONE, 288, 0, 1, 0, 0, 4),
    (0x30398267, NONE, 288, 0, 1, 0, 0, 4),
    (0x3160244C, NONE, 288, 0, 1, 0, 0, 4),
    (0x305009BE, NONE, 288, 0, 1, 0, 0, 4),
    (0x3176ABA3, NONE, 288, 0, 1, 0, 0, 4),
    (0x37306E37, 0x30500FF1, 288, 0, 1, 0, 0, 4),
    (0x338019B5, NONE, 384, 0, 0, 0, 0, 4),
    (0x36738A6D, NONE, 384, 0, 0, 0, 0, 4),
    (0x338019B5, 0x36D2D133, 512, 0, 1040, 0, 0, 4),
    (0x3001EFF5, NONE, 513, 0, 1040, 0, 0, 4),
    (0x33E47BF0, NONE, 512, 0, 1040, 0, 0, 0),
    (0x33D7112B, 0x300F0B66, 513, 0, 1040, 0, 0, 4),
    (0xFFFFFFFE, NONE, 768, 0, 0, 0, 0, 4),
    (0xFFFFFFFE, NONE, 768, 0, 0, 0, 0, 0),
    (0x30213BC4, NONE, 1280, 0, 0, 0, 0, 7),
    (0x30213BC4, NONE, 1280, 0, 1024, 0, 0, 4),
]

# sequence: (first fallback, second fallback); None is no fallback.
SEQ_FALLBACKS = {
    0x337C96C1: (0x3712868A, None), 0x34D2901F: (0x337C96C1, 0x3712868A),
    0x30213BC4: (0x3001EFF5, None), 0x3001DCFE: (0x337C96C1, 0x3712868A),
    0x33E47BF0: (None, None), 0x3001EFF5: (0x338019B5, None),
    0x37128598: (0x3712868A, 0x33E46F23), 0x33E46E31: (0x33E46F23, None),
    0x370D234D: (0x33E48D3C, None), 0x372F7BDC: (0x33E48DF5, None),
    0x30022D0D: (0x3001CE8E, None), 0x3001CE8E: (0x3001EFF5, None),
    0x3011E7B1: (0x337C96C1, None), 0x35B1C59C: (0x33E46F23, None),
    0x365BD0E4: (0x365BEA51, 0x365BE353), 0x37136D6F: (0x371386DC, 0x365BEA51),
    0x372D0C35: (0x372D25A2, 0x365BEA51), 0x35A3BF31: (0x365BE353, 0x365BEA51),
    0x365BEA51: (0x37316AC3, 0x365BE353), 0x371386DC: (0x365BEA51, 0x365BE353),
    0x372D25A2: (0x365BEA51, 0x365BE353), 0x304ED229: (0x365BEA51, 0x365BE353),
    0x304FEF53: (0x365BEA51, 0x365BE353), 0x37316AC3: (0x365BEA51, 0x365BE353),
    0x300025FB: (0x33E46F23, None), 0x33E48D3C: (0x33E46F23, None),
    0x305EA15B: (0x30321B82, 0x3158BD67), 0x34249693: (0x35731EB7, 0x305009BE),
    0x30398267: (0x305009BE, 0x337C96C1), 0x3160244C: (0x30398267, 0x305009BE),
    0x305009BE: (0x3176ABA3, 0x337C96C1), 0x3176ABA3: (0x305009BE, 0x337C96C1),
    0x3869A0D8: (0x3712868A, None), 0x37306E37: (0x305009BE, 0x337C96C1),
    0x30500FF1: (0x37306E37, 0x337C96C1), 0x35621277: (0x35731EB7, 0x305009BE),
    0x30321B82: (0x3158BD67, 0x3712868A), 0x3158BD67: (0x30321B82, 0x3712868A),
    0x36557AF2: (0x30321B82, 0x3158BD67), 0x3719E6E0: (0x30321B82, 0x33E46F23),
    0x300F0B66: (0x3712868A, None), 0x3712868A: (0x33E46F23, None),
    0x33D7112B: (0x300F0B66, 0x3712868A), 0x33E46F23: (0x3712868A, None),
    0x370D243F: (0x33D7112B, None), 0x372F7CCE: (0x370D243F, None),
    0x338019B5: (None, None), 0x36FF1A97: (0x304FEF10, 0x33E46F23),
    0x304FEF10: (0x36FF1A97, 0x33E46F23), 0x33E48DF5: (0x33E48D3C, 0x33E46F23),
    0x36738A6D: (0x338019B5, None), 0x31B7057B: (0x300025FB, 0x33E46F23),
    0x33BBD495: (0x300F0B66, 0x305009BE), 0x337428C9: (0x365BE353, None),
    0x3712C1C2: (0x365BE353, None), 0x372C6088: (0x365BE353, None),
    0x365BE353: (0x365BEA51, 0x337428C9),
}

SPECIALS = [0x3036F616, 0x313AC9D1, 0x358F8A7B, 0x48A1B171, 0x5E4178FF, 0xBEC590C6]


def seq_id(family, letter):
    return (23 * family + LETTERS.index(letter) - 0x20000000) % 2 ** 32


def fallback_family(family, attempt):
    if attempt == 0:
        return family
    entry = SEQ_FALLBACKS.get(family)
    return entry[attempt - 1] if entry else None


class Model:
    def __init__(self, ids, points, collect):
        self.runs = []  # [id, first index, count]
        for index, sid in enumerate(ids):
            if self.runs and self.runs[-1][0] == sid:
                self.runs[-1][2] += 1
            else:
                self.runs.append([sid, index, 1])
        self.run_of = {run[0]: i for i, run in enumerate(self.runs)}
        self.points = sorted(points)
        self.specials = [r[0] for r in self.runs
                         if collect and (r[0] - 0x30000000) % 2 ** 32 % 23 == 4 and r[0] in SPECIALS]

    def find(self, base, variant):
        return self.run_of.get(seq_id(base, VARIANTS[variant][0]))

    def select(self, variant, anim):
        """The run index the pair resolves to, or None."""
        family, second, _, sel = ANIMS[anim][:4]
        order = VARIANTS[variant][1]
        for fam in (family, second):
            if fam == NONE:
                continue
            for attempt in range(3):
                base = fallback_family(fam, attempt)
                if base is None:
                    continue
                tried = order[:1] if attempt == 0 and sel & 1 else order
                for v in tried:
                    run = self.find(base, v)
                    if run is not None:
                        return run
                if len(tried) == 8:
                    for v in range(12):
                        if v not in order:
                            run = self.find(base, v)
                            if run is not None:
                                return run
        return None

    def find_family(self, variant, family):
        order = VARIANTS[variant][1]
        for v in (order[0], order[1], order[2], 0):
            run = self.find(family, v)
            if run is not None:
                return self.runs[run][1]
        return None


def switch_flags(current, new):
    _, _, _, _, a, b, c, _ = ANIMS[new]
    clear = 0 if c & 0x20 else 0x20
    if current != 63:
        clear |= ANIMS[current][4]
    return a | b, clear


def families():
    out = set()
    for row in ANIMS:
        out.update(f for f in row[:2] if f != NONE)
    for seq, (first, second) in SEQ_FALLBACKS.items():
        out.add(seq)
        out.update(f for f in (first, second) if f is not None)
    return sorted(out)


def fixture_models(rng):
    """Random subsets of the families' sequences in the variant letters (now and then another
    letter), runs of one to three, filler ids, specials and action points."""
    pool = families()
    out = []
    for k, density in enumerate([0.02, 0.05, 0.1, 0.2, 0.35, 0.6, 0.1, 0.3]):
        ids = set()
        for family in pool:
            for letter in LETTERS:
                variant_letter = any(letter == v[0] for v in VARIANTS)
                if rng.random() < (density if variant_letter else density / 8):
                    ids.add(seq_id(family, letter))
        # Fillers spread the runs so that found runs sit past the first 256.
        ids.update(rng.randrange(2 ** 32) for _ in range(rng.choice([0, 50, 400])))
        if k % 2:
            ids.update(rng.sample(SPECIALS, rng.randint(1, 6)))
            ids.update(s + 23 for s in rng.sample(SPECIALS, 2))  # same remainder, not special
        seqs = []
        for sid in sorted(ids):
            seqs += [sid] * rng.choice([1, 1, 1, 2, 3])
        points = rng.sample(range(1, 5000), rng.randint(0, 12))
        out.append((seqs, points, k % 4 != 3))
    return out


def lines(seed=109):
    rng = random.Random(seed)
    out = []
    for row in ANIMS:
        out.append("row " + " ".join(str(v) for v in row))
    for letter, order in VARIANTS:
        out.append("variant %d %s" % (ord(letter), " ".join(str(v) for v in order)))
    for current in range(64):
        out.append("switch %d %s" % (current, " ".join("%d %d" % switch_flags(current, new) for new in range(63))))
    pool = families()
    for k, (seqs, points, collect) in enumerate(fixture_models(rng)):
        model = Model(seqs, points, collect)
        out.append("model %d %d" % (k, int(collect)))
        out.append("seqs " + " ".join("%d:%d" % (r[0], r[2]) for r in model.runs))
        out.append("points " + " ".join(str(p) for p in points))
        answers = []
        for anim in range(63):
            for variant in range(12):
                run = model.select(variant, anim)
                answers.append(-1 if run is None else run)
        out.append("select " + " ".join(str(a) for a in answers))
        for variant in range(12):
            words = []
            for family in rng.sample(pool, 8):
                first = model.find_family(variant, family)
                words.append("%d %d" % (family, -1 if first is None else first))
            out.append("family %d %s" % (variant, " ".join(words)))
        out.append("specials " + " ".join(str(s) for s in model.specials))
        probes = points[:4] + [rng.randrange(1, 5000) for _ in range(4)]
        out.append("haspoint " + " ".join("%d %d" % (p, int(p in points)) for p in probes))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) == 2 and argv[1] == "cases":
        sys.stdout.write(lines())
        return 0
    sys.stderr.write("usage: avanim.py cases\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

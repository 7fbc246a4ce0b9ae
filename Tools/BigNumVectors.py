#!/usr/bin/python3
"""Writes the big-number test vectors: products, squares, quotients and remainders, modular
powers, shifts and comparisons, with reference results from Python's own integers (pow, divmod).

Usage: /usr/bin/python3 Tools/BigNumVectors.py > Tests/Data/Crypt/BigNumVectors.txt

Each line is an operation name and its operands and results in hexadecimal:
    mul a b a*b             sqr a a*a
    div n d n//d n%d        pow b e m pow(b,e,m)
    shl a s a<<s            shr a s a>>s
    cmp a b sign(a-b)
The output is deterministic (fixed seed).
"""

import random
import sys

rng = random.Random(0x5EED)
WORD = 1 << 32
TOP = WORD - 1


def hx(v):
    return format(v, "x")


def words(n):
    """A random number of exactly n 32-bit words (0 for n == 0)."""
    if n == 0:
        return 0
    v = rng.getrandbits(32 * n)
    return v | (rng.randrange(1, WORD) << (32 * (n - 1)))


def edgy(n):
    """A number of n words built from the values division and carries stumble on."""
    if n == 0:
        return 0
    picks = [0, 1, TOP, TOP - 1, 0x80000000, 0x7FFFFFFF]
    ws = [rng.choice(picks) if rng.random() < 0.7 else rng.getrandbits(32) for _ in range(n)]
    if ws[-1] == 0:
        ws[-1] = rng.choice([1, TOP, 0x80000000])
    return sum(w << (32 * k) for k, w in enumerate(ws))


def size(small=10, big=40):
    return rng.randrange(0, small + 1) if rng.random() < 0.9 else rng.randrange(small, big + 1)


def number():
    n = size()
    return edgy(n) if rng.random() < 0.3 else words(n)


def top_word(n, top):
    """n words with the given top word."""
    return (top << (32 * (n - 1))) | rng.getrandbits(32 * (n - 1))


out = []


def mul(a, b):
    out.append(f"mul {hx(a)} {hx(b)} {hx(a * b)}")


def sqr(a):
    out.append(f"sqr {hx(a)} {hx(a * a)}")


def div(n, d):
    q, r = divmod(n, d)
    out.append(f"div {hx(n)} {hx(d)} {hx(q)} {hx(r)}")


def pw(b, e, m):
    out.append(f"pow {hx(b)} {hx(e)} {hx(m)} {hx(pow(b, e, m))}")


def shifts(a, s):
    out.append(f"shl {hx(a)} {s} {hx(a << s)}")
    out.append(f"shr {hx(a)} {s} {hx(a >> s)}")


def cmp(a, b):
    out.append(f"cmp {hx(a)} {hx(b)} {(a > b) - (a < b)}")


for _ in range(500):
    mul(number(), number())
for _ in range(250):
    sqr(number())
mul(WORD ** 40 - 1, WORD ** 40 - 1)
sqr(WORD ** 64 - 1)

for _ in range(500):
    d = number() or 1
    kind = rng.randrange(6)
    if kind == 0:
        n = number()
    elif kind == 1:  # a few digits of quotient, remainder just below the denominator
        n = d * words(rng.randrange(1, 4)) + d - 1
    elif kind == 2:  # numerator below the denominator, same word count
        n = rng.randrange(0, d)
    elif kind == 3:
        n = d * rng.randrange(1, 3)
    else:
        n = d * number() + rng.randrange(0, d)
    div(n, d)
# Denominators whose top word is 0xFFFFFFFF (estimate divides by 2^32) or exactly 2^31.
for _ in range(200):
    dn = rng.randrange(1, 20)
    d = top_word(dn, rng.choice([TOP, TOP, 0x80000000, 1]))
    if rng.random() < 0.3:
        d = WORD ** dn - 1 if rng.random() < 0.5 else WORD ** (dn - 1) * TOP
    n = rng.choice([edgy, words])(dn + rng.randrange(0, 12))
    div(n, d)
div(1 << 64, (1 << 32) + 1)
# Large enough that the division's scratch words no longer fit on the stack.
div(words(1100), words(40))

# Modular powers: small and key-sized moduli, bases above the modulus, even moduli, edge exponents.
for _ in range(220):
    mn = rng.choice([1, 1, 2, 3, 4, 8, 16, 16, 17, 32, 33])
    m = words(mn) if rng.random() < 0.8 else edgy(mn)
    if m == 0:
        m = 3
    b = rng.choice([words(mn), words(mn + rng.randrange(1, 6)), rng.randrange(0, m), m, m + 1, 0, 1])
    e = rng.choice([words(rng.randrange(1, mn + 2)), 0, 1, 2, 3, 65537, edgy(rng.randrange(1, 4))])
    pw(b, e, m)
for bits in (512, 1024, 2048):
    for _ in range(6):
        m = words(bits // 32) | 1
        pw(words(bits // 32 + rng.choice([0, 0, 1])), rng.choice([65537, words(bits // 32)]), m)
pw(3, 200, 1000)
pw(5, 0, 1)
pw(5, 3, 1)
pw(0, 0, 7)

for _ in range(300):
    shifts(number(), rng.randrange(0, 32))

for _ in range(250):
    a = number()
    b = rng.choice([number(), a, a + 1, max(a - 1, 0), a ^ (1 << rng.randrange(0, a.bit_length() + 1))])
    cmp(a, b)

sys.stdout.write("\n".join(out) + "\n")

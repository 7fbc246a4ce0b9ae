#!/usr/bin/python3
"""Makes the test-only server key: g, a 512-bit safe prime p, a secret s and S = g^s mod p.

Writes keys/testkey.json and prints the 136-byte key blob (version 1, g, p, S; little-endian)
in hex, the client's default KeyBlob setting. Test use only: the secret is committed.
Python 3 standard library only.

`genkeys.py store` instead makes keys/store-test-rsa.pem, the test-only RSA-2048 key whose public
half is the client's default StoreKey setting (with the openssl tool), and prints its modulus.
"""
import json
import os
import secrets
import struct
import subprocess
import sys

SMALL_PRIMES = [p for p in range(3, 2000) if all(p % d for d in range(2, int(p ** 0.5) + 1))]


def is_probable_prime(n, rounds=40):
    if n < 2:
        return False
    for p in SMALL_PRIMES:
        if n % p == 0:
            return n == p
    d, r = n - 1, 0
    while d % 2 == 0:
        d //= 2
        r += 1
    for _ in range(rounds):
        a = secrets.randbelow(n - 3) + 2
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def safe_prime(bits):
    while True:
        q = secrets.randbits(bits - 1) | (1 << (bits - 2)) | 1
        # p = 2q + 1 must avoid small factors too: q mod f != (f - 1) / 2.
        if any(q % f == 0 or q % f == (f - 1) // 2 for f in SMALL_PRIMES):
            continue
        if not is_probable_prime(q, 2):
            continue
        p = 2 * q + 1
        if is_probable_prime(p) and is_probable_prime(q):
            return p


def key_blob(g, p, S):
    return struct.pack('<II', 1, g) + p.to_bytes(64, 'little') + S.to_bytes(64, 'little')


def store_key():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'keys', 'store-test-rsa.pem')
    subprocess.run(['openssl', 'genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048',
                    '-out', out], check=True)
    modulus = subprocess.run(['openssl', 'rsa', '-in', out, '-noout', '-modulus'], check=True,
                             capture_output=True, text=True).stdout.strip()
    print(modulus.partition('=')[2])
    return 0


def main():
    if sys.argv[1:] == ['store']:
        return store_key()
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'keys', 'testkey.json')
    p = safe_prime(512)
    g = 2
    s = secrets.randbelow(p - 3) + 2
    S = pow(g, s, p)
    blob = key_blob(g, p, S)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, 'w') as f:
        json.dump({'g': g, 'p': '%x' % p, 's': '%x' % s, 'S': '%x' % S, 'blob': blob.hex()}, f,
                  indent=1)
        f.write('\n')
    print(blob.hex())
    return 0


if __name__ == '__main__':
    sys.exit(main())

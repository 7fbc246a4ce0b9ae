// The RC4 stream cipher. Enciphering and deciphering are the same operation; the key stream
// continues across calls.
#pragma once

#include "Base/Os/OsTypes.h"

struct Rc4State {
    u32 i;  // used modulo 256
    u32 j;
    u8 s[256];
};

// Key schedule over bytes key bytes (at least one).
void Rc4Init(Rc4State *state, unsigned bytes, const void *data);
// out = in XOR the next bytes of the key stream; out may be in.
void Rc4Process(Rc4State *state, void *out, const void *in, unsigned bytes);

// Key derivation of the program's own: folds key material of any length into a 20-byte RC4
// key. Output byte k starts as data[k mod bytes]; every further byte data[k], k >= 20, is XORed
// into byte k mod 20. The 20 bytes, read as five little-endian words w[0..4], then pass once
// through a mixing step in the manner of a few SHA-1 steps, each word updated once, in order:
//     w[k] += Rol(w[(k + 4) % 5], 5) + Choose(Rol(w[(k + 1) % 5], 30), w[(k + 2) % 5],
//             w[(k + 3) % 5]) + RC4_DERIVE_MIX[k]
// with Choose(x, y, z) = (x AND y) OR (NOT x AND z). Every enciphered text file of the program is
// made with these constants: they must never change.
constexpr unsigned RC4_DERIVED_KEY_BYTES = 20;
constexpr u32 RC4_DERIVE_MIX[5] = {0x6C1F3A95, 0x2B7E9D04, 0xD35A71C8, 0x8E04B6F2, 0x47C9E25B};

void Rc4DeriveKey(unsigned bytes, const void *data, u8 out[RC4_DERIVED_KEY_BYTES]);
// The mixing step alone, in place over 20 bytes (five little-endian words).
void Rc4MixKey(u8 key[RC4_DERIVED_KEY_BYTES]);

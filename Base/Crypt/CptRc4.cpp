/*
 * Implements RC4 and the key derivation that goes with it. Rc4Init shuffles a table of 256 bytes
 * under the key, and Rc4Process keeps swapping entries of that table while it draws key-stream
 * bytes, so a state must be initialised once and then used in stream order.
 */
#include "Base/Crypt/CptRc4.h"

#include <string.h>

#include <bit>

#include "Base/Os/ByteOrder.h"

void Rc4Init(Rc4State *state, unsigned bytes, const void *data) {
    ASSERT(bytes);
    ASSERT(data);
    const u8 *k = (const u8 *)data;
    for (unsigned n = 0; n < 256; ++n)
        state->s[n] = (u8)n;
    u8 j = 0;
    for (unsigned n = 0, kn = 0; n < 256; ++n) {
        u8 t = state->s[n];
        j = (u8)(j + t + k[kn]);
        state->s[n] = state->s[j];
        state->s[j] = t;
        // Short keys repeat over the 256 steps; key bytes beyond the first 256 have no effect.
        if (++kn == bytes)
            kn = 0;
    }
    state->i = 0;
    state->j = 0;
}

void Rc4Process(Rc4State *state, void *out, const void *in, unsigned bytes) {
    ASSERT(out || !bytes);
    ASSERT(in || !bytes);
    u8 *s = state->s;
    u8 i = (u8)state->i, j = (u8)state->j;
    const u8 *src = (const u8 *)in;
    u8 *dst = (u8 *)out;
    for (unsigned n = 0; n < bytes; ++n) {
        i = (u8)(i + 1);
        u8 si = s[i];
        j = (u8)(j + si);
        u8 sj = s[j];
        s[i] = sj;
        s[j] = si;
        // The sum is cut to 8 bits to stay inside the table.
        dst[n] = src[n] ^ s[(u8)(si + sj)];
    }
    state->i = i;
    state->j = j;
}

void Rc4DeriveKey(unsigned bytes, const void *data, u8 out[RC4_DERIVED_KEY_BYTES]) {
    ASSERT(bytes);
    ASSERT(data);
    const u8 *src = (const u8 *)data;
    for (unsigned k = 0; k < RC4_DERIVED_KEY_BYTES; ++k)
        out[k] = src[k % bytes];
    for (unsigned k = RC4_DERIVED_KEY_BYTES; k < bytes; ++k)
        out[k % RC4_DERIVED_KEY_BYTES] ^= src[k];

    Rc4MixKey(out);
}

void Rc4MixKey(u8 key[RC4_DERIVED_KEY_BYTES]) {
    u32 w[5];
    for (unsigned k = 0; k < 5; ++k)
        w[k] = LoadU32Le(key + 4 * k);
    // Updating in place makes the order matter: w[1] already mixes in the new w[0].
    for (unsigned k = 0; k < 5; ++k) {
        u32 x = std::rotl(w[(k + 1) % 5], 30), y = w[(k + 2) % 5], z = w[(k + 3) % 5];
        w[k] += std::rotl(w[(k + 4) % 5], 5) + ((x & y) | (~x & z)) + RC4_DERIVE_MIX[k];
    }
    for (unsigned k = 0; k < 5; ++k)
        StoreU32Le(key + 4 * k, w[k]);
    explicit_bzero(w, sizeof(w));
}

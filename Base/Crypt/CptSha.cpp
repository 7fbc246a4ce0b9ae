// SHA-1 and SHA-256 (the Secure Hash Standard), portable C++.
#include "Base/Crypt/CptSha.h"

#include <string.h>

#include <bit>

#include "Base/Os/ByteOrder.h"

using std::rotl;
using std::rotr;

/****************************************************************************
*
*   SHA-1
*
***/

static const u32 SHA1_INIT[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Compresses count whole blocks into state.
static void Sha1Blocks(u32 state[5], const u8 *data, size_t count) {
    // A count of zero compresses nothing and leaves data unread, which the update functions rely
    // on when less than a whole block remains.
    for (; count--; data += SHA_BLOCK_BYTES) {
        u32 w[16];
        for (unsigned t = 0; t < 16; ++t)
            w[t] = LoadU32Be(data + 4 * t);
        u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

// The 80-word schedule lives in a ring of 16 words. Adding 13, 8 and 2 modulo 16 reaches the words
// 3, 8 and 14 back, and slot t itself still holds the word 16 back. For t = 16 it reads slots 13,
// 8, 2 and 0, then overwrites slot 0. Each t must therefore be expanded exactly once, in rising
// order.
#define SHA1_W(t) (w[(t) & 15] = rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// Only e and b change. The sum must come first, because f is computed from b before its rotation.
// wt may be SHA1_W, which writes the ring, so it appears just once.
#define SHA1_STEP(f, k, a, b, c, d, e, wt)        \
    do {                                          \
        e += rotl(a, 5) + (f) + (k) + (wt);        \
        b = rotl(b, 30);                           \
    } while (0)
// F1 takes the bit of c where b is set and the bit of d elsewhere; F3 is the majority of the three
// bits.
#define F1(b, c, d) (d ^ (b & (c ^ d)))
#define F2(b, c, d) (b ^ c ^ d)
#define F3(b, c, d) ((b & c) | (d & (b | c)))
// Instead of moving five values after each step, the arguments shift by one place. After five
// steps each name has its first role again, so these groups can follow one another.
#define ROUND5(F, K, t, WT)                                  \
    SHA1_STEP(F(b, c, d), K, a, b, c, d, e, WT(t));          \
    SHA1_STEP(F(a, b, c), K, e, a, b, c, d, WT((t) + 1));    \
    SHA1_STEP(F(e, a, b), K, d, e, a, b, c, WT((t) + 2));    \
    SHA1_STEP(F(d, e, a), K, c, d, e, a, b, WT((t) + 3));    \
    SHA1_STEP(F(c, d, e), K, b, c, d, e, a, WT((t) + 4))
#define WLOAD(t) w[t]

        ROUND5(F1, 0x5A827999, 0, WLOAD);
        ROUND5(F1, 0x5A827999, 5, WLOAD);
        ROUND5(F1, 0x5A827999, 10, WLOAD);
        // Step 15 still uses a loaded word while steps 16 to 19 need expanded ones, so this group
        // is written out rather than made with ROUND5.
        SHA1_STEP(F1(b, c, d), 0x5A827999, a, b, c, d, e, w[15]);
        SHA1_STEP(F1(a, b, c), 0x5A827999, e, a, b, c, d, SHA1_W(16));
        SHA1_STEP(F1(e, a, b), 0x5A827999, d, e, a, b, c, SHA1_W(17));
        SHA1_STEP(F1(d, e, a), 0x5A827999, c, d, e, a, b, SHA1_W(18));
        SHA1_STEP(F1(c, d, e), 0x5A827999, b, c, d, e, a, SHA1_W(19));
        ROUND5(F2, 0x6ED9EBA1, 20, SHA1_W);
        ROUND5(F2, 0x6ED9EBA1, 25, SHA1_W);
        ROUND5(F2, 0x6ED9EBA1, 30, SHA1_W);
        ROUND5(F2, 0x6ED9EBA1, 35, SHA1_W);
        ROUND5(F3, 0x8F1BBCDC, 40, SHA1_W);
        ROUND5(F3, 0x8F1BBCDC, 45, SHA1_W);
        ROUND5(F3, 0x8F1BBCDC, 50, SHA1_W);
        ROUND5(F3, 0x8F1BBCDC, 55, SHA1_W);
        ROUND5(F2, 0xCA62C1D6, 60, SHA1_W);
        ROUND5(F2, 0xCA62C1D6, 65, SHA1_W);
        ROUND5(F2, 0xCA62C1D6, 70, SHA1_W);
        ROUND5(F2, 0xCA62C1D6, 75, SHA1_W);

#undef WLOAD
#undef ROUND5
#undef F1
#undef F2
#undef F3
#undef SHA1_STEP
#undef SHA1_W

        // The block's result is added to the state it started from, so the next block chains on
        // both.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

// The digest buffer holds the state words least significant byte first, which is also the
// digest's final byte order.
static void Sha1LoadState(u32 state[5], const void *digest) {
    for (unsigned k = 0; k < 5; ++k)
        state[k] = LoadU32Le((const u8 *)digest + 4 * k);
}
static void Sha1StoreState(void *digest, const u32 state[5]) {
    for (unsigned k = 0; k < 5; ++k)
        StoreU32Le((u8 *)digest + 4 * k, state[k]);
}

// The running hash is kept in digest, not in the context, so the same untouched buffer must go to
// each later ShsUpdate and to ShsFinal.
void ShsInit(ShsInfo *shsInfo, void *digest) {
    ASSERT(shsInfo);
    ASSERT(digest);
    shsInfo->countLo = 0;
    shsInfo->countHi = 0;
    Sha1StoreState(digest, SHA1_INIT);
}

void ShsUpdate(ShsInfo *shsInfo, void *digest, const void *buffer, unsigned bytes) {
    ASSERT(shsInfo);
    ASSERT(digest);
    ASSERT(buffer || !bytes);
    // Leaving here keeps the NULL buffer allowed with zero bytes away from memcpy.
    if (!bytes)
        return;

    // The number of waiting bytes is not stored but derived from the bit count, so it must be read
    // before the count grows. After 70 bytes the count is 560 bits; 560 >> 3 is 70, and 70 & 63
    // gives 6 waiting bytes.
    unsigned fill = (shsInfo->countLo >> 3) & (SHA_BLOCK_BYTES - 1);
    // Widening bytes before the shift keeps the top bits of large sizes, and the 64-bit sum
    // carries from countLo into countHi.
    u64 bits = ((u64)shsInfo->countHi << 32 | shsInfo->countLo) + ((u64)bytes << 3);
    shsInfo->countLo = (u32)bits;
    shsInfo->countHi = (u32)(bits >> 32);

    u32 state[5];
    Sha1LoadState(state, digest);
    const u8 *src = (const u8 *)buffer;
    if (fill) {
        unsigned take = SHA_BLOCK_BYTES - fill;
        // Strictly less: input that exactly fills the block is compressed now, so at most 63 bytes
        // ever wait. The early return needs no store, since no block has changed the state.
        if (bytes < take) {
            memcpy(shsInfo->data + fill, src, bytes);
            return;
        }
        memcpy(shsInfo->data + fill, src, take);
        Sha1Blocks(state, shsInfo->data, 1);
        src += take;
        bytes -= take;
    }
    // Whole blocks are compressed straight from the caller's buffer. With nothing waiting, 200
    // bytes give 3 blocks (192 bytes) and leave 8 for the context.
    Sha1Blocks(state, src, bytes / SHA_BLOCK_BYTES);
    src += bytes & ~(SHA_BLOCK_BYTES - 1);
    memcpy(shsInfo->data, src, bytes & (SHA_BLOCK_BYTES - 1));
    Sha1StoreState(digest, state);
}

void ShsFinal(ShsInfo *shsInfo, void *digest) {
    ASSERT(shsInfo);
    ASSERT(digest);
    u32 state[5];
    Sha1LoadState(state, digest);
    unsigned fill = (shsInfo->countLo >> 3) & (SHA_BLOCK_BYTES - 1);
    // At most 63 bytes are waiting, so the marker byte always fits.
    shsInfo->data[fill++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte message makes fill 56 and ends in one block; a
    // 56-byte message makes it 57, so this block is zero-filled and the length goes into another.
    if (fill > SHA_BLOCK_BYTES - 8) {
        memset(shsInfo->data + fill, 0, SHA_BLOCK_BYTES - fill);
        Sha1Blocks(state, shsInfo->data, 1);
        fill = 0;
    }
    memset(shsInfo->data + fill, 0, SHA_BLOCK_BYTES - 8 - fill);
    // The count covers the message alone, because the padding is written directly and not through
    // ShsUpdate.
    StoreU32Be(shsInfo->data + 56, shsInfo->countHi);
    StoreU32Be(shsInfo->data + 60, shsInfo->countLo);
    Sha1Blocks(state, shsInfo->data, 1);
    Sha1StoreState(digest, state);
    // A plain memset could be optimized away here, as the context is not read again. Call ShsInit
    // before reusing it.
    explicit_bzero(shsInfo, sizeof(*shsInfo));
}

/****************************************************************************
*
*   SHA-256
*
***/

static const u32 SHA256_INIT[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                   0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Indexed by step number, so the order of the entries matters.
static const u32 SHA256_K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

static void Sha256Blocks(u32 state[8], const u8 *data, size_t count) {
    for (; count--; data += SHA_BLOCK_BYTES) {
        u32 w[16];
        for (unsigned t = 0; t < 16; ++t)
            w[t] = LoadU32Be(data + 4 * t);
        u32 a = state[0], b = state[1], c = state[2], d = state[3];
        u32 e = state[4], f = state[5], g = state[6], h = state[7];

#define S0(x) (rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22))
#define S1(x) (rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25))
// Unlike S0 and S1, the last term of s0 and s1 is a shift that drops bits, not a rotation.
#define s0(x) (rotr(x, 7) ^ rotr(x, 18) ^ ((x) >> 3))
#define s1(x) (rotr(x, 17) ^ rotr(x, 19) ^ ((x) >> 10))
#define CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
// The slot still holds the word 16 back, so += supplies that term. For t = 16 it adds to slot 0
// from slots 14, 9 and 1, the words 2, 7 and 15 back. As with SHA1_W, expand each t once and in
// order.
#define EXPAND(t) \
    (w[(t) & 15] += s1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + s0(w[((t) + 1) & 15]))
// Only d and h are written, and t1 is taken first because it needs the old h. Shifting the
// arguments replaces moving the values; eight steps bring the names back.
#define STEP(a, b, c, d, e, f, g, h, t, wt)                   \
    do {                                                      \
        u32 t1 = h + S1(e) + CH(e, f, g) + SHA256_K[t] + (wt); \
        d += t1;                                              \
        h = t1 + S0(a) + MAJ(a, b, c);                        \
    } while (0)
#define ROUND8(t, WT)                                   \
    STEP(a, b, c, d, e, f, g, h, (t), WT(t));           \
    STEP(h, a, b, c, d, e, f, g, (t) + 1, WT((t) + 1)); \
    STEP(g, h, a, b, c, d, e, f, (t) + 2, WT((t) + 2)); \
    STEP(f, g, h, a, b, c, d, e, (t) + 3, WT((t) + 3)); \
    STEP(e, f, g, h, a, b, c, d, (t) + 4, WT((t) + 4)); \
    STEP(d, e, f, g, h, a, b, c, (t) + 5, WT((t) + 5)); \
    STEP(c, d, e, f, g, h, a, b, (t) + 6, WT((t) + 6)); \
    STEP(b, c, d, e, f, g, h, a, (t) + 7, WT((t) + 7))
#define WLOAD(t) w[t]

        ROUND8(0, WLOAD);
        ROUND8(8, WLOAD);
        // Each pass renews all 16 ring slots: three passes cover steps 16 to 63.
        for (unsigned t = 16; t < 64; t += 16) {
            ROUND8(t, EXPAND);
            ROUND8(t + 8, EXPAND);
        }

#undef WLOAD
#undef ROUND8
#undef STEP
#undef EXPAND
#undef MAJ
#undef CH
#undef s1
#undef s0
#undef S1
#undef S0

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

void Sha256Init(Sha256Info *info) {
    ASSERT(info);
    info->bitLength = 0;
    info->fill = 0;
    memcpy(info->state, SHA256_INIT, sizeof(info->state));
}

void Sha256Update(Sha256Info *info, const void *buffer, unsigned bytes) {
    ASSERT(info);
    ASSERT(buffer || !bytes);
    const u8 *src = (const u8 *)buffer;
    info->bitLength += (u64)bytes << 3;
    // Between calls fill stays within 0 to 63; a block that becomes full is compressed at once.
    if (info->fill) {
        unsigned take = SHA_BLOCK_BYTES - info->fill;
        if (bytes < take) {
            memcpy(info->block + info->fill, src, bytes);
            info->fill += bytes;
            return;
        }
        memcpy(info->block + info->fill, src, take);
        Sha256Blocks(info->state, info->block, 1);
        src += take;
        bytes -= take;
    }
    Sha256Blocks(info->state, src, bytes / SHA_BLOCK_BYTES);
    src += bytes & ~(SHA_BLOCK_BYTES - 1);
    // This also clears the old fill after a waiting block was completed above.
    info->fill = bytes & (SHA_BLOCK_BYTES - 1);
    if (info->fill)
        memcpy(info->block, src, info->fill);
}

void Sha256Final(Sha256Info *info, void *digest) {
    ASSERT(info);
    ASSERT(digest);
    unsigned fill = info->fill;
    info->block[fill++] = 0x80;
    // Same limit as in ShsFinal: up to 55 waiting bytes leave room for the marker and the length,
    // while 56 to 63 need a second block.
    if (fill > SHA_BLOCK_BYTES - 8) {
        memset(info->block + fill, 0, SHA_BLOCK_BYTES - fill);
        Sha256Blocks(info->state, info->block, 1);
        fill = 0;
    }
    memset(info->block + fill, 0, SHA_BLOCK_BYTES - 8 - fill);
    StoreU32Be(info->block + 56, (u32)(info->bitLength >> 32));
    StoreU32Be(info->block + 60, (u32)info->bitLength);
    Sha256Blocks(info->state, info->block, 1);
    // The words come from the context itself, so they must be written out before the wipe.
    for (unsigned k = 0; k < 8; ++k)
        StoreU32Be((u8 *)digest + 4 * k, info->state[k]);
    explicit_bzero(info, sizeof(*info));
}

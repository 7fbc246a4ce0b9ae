#include "Base/Rtl/Crc.h"

#include <immintrin.h>

#include "Base/Os/ByteOrder.h"

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes, so one round folds
// eight bytes with eight independent lookups.
struct CrcTables {
    u32 t[8][256];
};

static constexpr CrcTables MakeTables() {
    CrcTables tables{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
        tables.t[0][i] = c;
    }
    for (u32 i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            tables.t[k][i] = (tables.t[k - 1][i] >> 8) ^ tables.t[0][tables.t[k - 1][i] & 0xFF];
    return tables;
}

static constexpr CrcTables s_crc = MakeTables();

// c is the inverted register.
static u32 CrcTable(u32 c, const u8 *p, size_t bytes) {
    for (; bytes >= 8; bytes -= 8, p += 8) {
        u32 lo = LoadU32Le(p) ^ c;
        u32 hi = LoadU32Le(p + 4);
        c = s_crc.t[7][lo & 0xFF] ^ s_crc.t[6][(lo >> 8) & 0xFF] ^ s_crc.t[5][(lo >> 16) & 0xFF] ^
            s_crc.t[4][lo >> 24] ^ s_crc.t[3][hi & 0xFF] ^ s_crc.t[2][(hi >> 8) & 0xFF] ^
            s_crc.t[1][(hi >> 16) & 0xFF] ^ s_crc.t[0][hi >> 24];
    }
    for (; bytes; --bytes, ++p)
        c = (c >> 8) ^ s_crc.t[0][(c ^ *p) & 0xFF];
    return c;
}

// Carry-less multiplication, where the processor has it, folds 64 bytes per round; the table
// finishes the last 16-byte remainder and the tail.
//
// A 16-byte block loaded little-endian holds the message bit k as the coefficient of x^(127 - k):
// its low half H is the high-order part, A = H x^64 + G. Moving A forward by D bits is
// H (x^(64 + D) mod P) + G (x^D mod P). The product of two such reflected 64-bit values comes out
// multiplied by x, so the constants are x^(63 + D) and x^(D - 1) mod P, with x^e at bit 63 - e.
static constexpr u64 CrcFoldConst(unsigned power) {
    u64 r = 1;
    for (unsigned i = 0; i < power; ++i) {
        r <<= 1;
        if (r & (1ull << 32))
            r ^= 0x104C11DB7ull;
    }
    u64 reflected = 0;
    for (unsigned e = 0; e < 32; ++e)
        if (r & (1ull << e))
            reflected |= 1ull << (63 - e);
    return reflected;
}

static constexpr u64 CRC_K511 = CrcFoldConst(511), CRC_K575 = CrcFoldConst(575);
static constexpr u64 CRC_K127 = CrcFoldConst(127), CRC_K191 = CrcFoldConst(191);

__attribute__((target("pclmul"))) static inline __m128i CrcFold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// bytes >= 64.
__attribute__((target("pclmul"))) static u32 CrcClmul(u32 c, const u8 *p, size_t bytes) {
    const __m128i k512 = _mm_set_epi64x((long long)CRC_K511, (long long)CRC_K575);
    const __m128i k128 = _mm_set_epi64x((long long)CRC_K127, (long long)CRC_K191);
    auto load = [](const u8 *q) { return _mm_loadu_si128((const __m128i *)q); };

    // The inverted register enters as the first four message bytes' complement.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128((int)c));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    bytes -= 64;
    for (; bytes >= 64; bytes -= 64, p += 64) {
        x0 = _mm_xor_si128(CrcFold(x0, k512), load(p));
        x1 = _mm_xor_si128(CrcFold(x1, k512), load(p + 16));
        x2 = _mm_xor_si128(CrcFold(x2, k512), load(p + 32));
        x3 = _mm_xor_si128(CrcFold(x3, k512), load(p + 48));
    }
    __m128i x = _mm_xor_si128(CrcFold(x0, k128), x1);
    x = _mm_xor_si128(CrcFold(x, k128), x2);
    x = _mm_xor_si128(CrcFold(x, k128), x3);
    for (; bytes >= 16; bytes -= 16, p += 16)
        x = _mm_xor_si128(CrcFold(x, k128), load(p));

    // The folded block is now the message so far (mod P); the table reduces it from a zero register.
    alignas(16) u8 block[16];
    _mm_store_si128((__m128i *)block, x);
    return CrcTable(CrcTable(0, block, 16), p, bytes);
}

static bool CrcHasClmul() {
    static const bool s_has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0;
    }();
    return s_has;
}

u32 CrcCompute(u32 crc, const void *data, unsigned bytes) {
    ASSERT(data || !bytes);
    const u8 *p = (const u8 *)data;
    if (bytes >= 64 && CrcHasClmul())
        return ~CrcClmul(~crc, p, bytes);
    return ~CrcTable(~crc, p, bytes);
}

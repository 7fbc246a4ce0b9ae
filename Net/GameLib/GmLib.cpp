/*
 * Provides independent helpers with no shared mutable state: two SHA-1 digests, random bytes, and
 * lookups in constant territory and language tables. Both digests lay out their input as
 * little-endian bytes, so the result does not depend on the host's byte order, and wipe that copy
 * afterwards.
 */
#include "Net/GameLib/GmLib.h"

#include <errno.h>
#include <string.h>
#include <sys/random.h>

#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Str.h"

// Territories with equal numbers are compatible: 1 and 4 share group 0, while 5 and 6 each stand
// alone.
static const unsigned s_territoryGroup[GM_TERRITORIES] = {0, 0, 0, 0, 0, 6, 7};
static const LANGUAGE s_districtLanguages[] = {
    LANGUAGE_ENGLISH, LANGUAGE_FRENCH, LANGUAGE_GERMAN, LANGUAGE_ITALIAN,
    LANGUAGE_SPANISH, LANGUAGE_POLISH, LANGUAGE_RUSSIAN,
};
static const LANGUAGE s_defaultLanguages[] = {LANGUAGE_ENGLISH};
constexpr unsigned TERRITORY_MULTILINGUAL = 2;

// Appends units as little-endian bytes.
static unsigned PutUnits(u8 *dst, const char16_t *src, unsigned chars) {
    for (unsigned i = 0; i < chars; ++i)
        StoreU16Le(dst + 2 * i, src[i]);
    return 2 * chars;
}

void GmPasswordDigest(const char16_t *email, const char16_t *password, u8 digest[20]) {
    ASSERT(email && password && digest);
    char16_t lowered[GM_EMAIL_MAX_CHARS + 1];
    StrCopy(lowered, email, arrsize(lowered));
    StrLower(lowered, arrsize(lowered));
    // Holds both parts at their limits, 326 bytes; the clamp on passwordChars keeps the writes
    // inside it.
    u8 bytes[2 * (GM_PASSWORD_MAX_CHARS + GM_EMAIL_MAX_CHARS)];
    unsigned passwordChars = StrLen(password);
    if (passwordChars > GM_PASSWORD_MAX_CHARS)
        passwordChars = GM_PASSWORD_MAX_CHARS;
    unsigned n = PutUnits(bytes, password, passwordChars);
    // No separator goes between the parts: "ab" with "C@d" hashes the 10 bytes 61 00 62 00 63 00
    // 40 00 64 00.
    n += PutUnits(bytes + n, lowered, StrLen(lowered));
    CryptHashBuffer(CPT_ALG_SHA1, digest, n, bytes);
    // Unlike a plain memset of a dying array, this call is not optimised away.
    explicit_bzero(bytes, sizeof(bytes));
    explicit_bzero(lowered, sizeof(lowered));
}

void GmSeedDigest(u32 seedA, u32 seedB, const u8 value[20], u8 digest[20]) {
    u8 bytes[8 + GM_DIGEST_BYTES];
    StoreU32Le(bytes, seedA);
    StoreU32Le(bytes + 4, seedB);
    memcpy(bytes + 8, value, GM_DIGEST_BYTES);
    CryptHashBuffer(CPT_ALG_SHA1, digest, sizeof(bytes), bytes);
    explicit_bzero(bytes, sizeof(bytes));
}

void GmRandomBytes(unsigned bytes, u8 *buffer) {
    ASSERT(bytes);
    ASSERT(buffer);
    u8 chunk[256];
    for (unsigned done = 0; done < bytes;) {
        size_t want = bytes - done < sizeof(chunk) ? bytes - done : sizeof(chunk);
        // May deliver less than asked, so done advances by got; 600 bytes take at least three
        // rounds (256, 256, 88).
        ssize_t got = getrandom(chunk, want, 0);
        if (got < 0) {
            // Only EINTR can happen with these arguments on a kernel that has the call.
            ASSERT(errno == EINTR);
            continue;
        }
        // The old content is part of the result, so the caller must have initialised the buffer.
        for (ssize_t i = 0; i < got; ++i)
            buffer[done + i] ^= chunk[i];
        done += (unsigned)got;
    }
    explicit_bzero(chunk, sizeof(chunk));
}

void GmRandomU32(u32 *value) {
    u8 bytes[4];
    // The old value is mixed in too, so *value must be set before the call.
    StoreU32Le(bytes, *value);
    GmRandomBytes(sizeof(bytes), bytes);
    *value = LoadU32Le(bytes);
}

BOOL GmTerritoryIsCompatible(unsigned territory, int other) {
    if (territory >= GM_TERRITORIES)
        return FALSE;
    // Must precede the range check, which would reject -2. It names the territories outside group
    // 0 directly, so a change to s_territoryGroup has to be matched here.
    if (other == GM_TERRITORY_ANY)
        return territory != 5 && territory != 6;
    if (other < 0 || other >= (int)GM_TERRITORIES)
        return FALSE;
    return s_territoryGroup[territory] == s_territoryGroup[other];
}

LANGUAGE GmGetDistrictLanguage(unsigned territory, LANGUAGE language) {
    // Elsewhere the requested language is ignored and the answer is English.
    if (territory == TERRITORY_MULTILINGUAL) {
        for (LANGUAGE l : s_districtLanguages) {
            if (l == language)
                return language;
        }
    }
    return LANGUAGE_ENGLISH;
}

const LANGUAGE *GmGetDistrictLanguages(unsigned territory, unsigned *count) {
    ASSERT(count);
    // The arrays are static, so the caller must not free them. The list is the one
    // GmGetDistrictLanguage accepts from, which keeps the two in agreement.
    if (territory == TERRITORY_MULTILINGUAL) {
        *count = arrsize(s_districtLanguages);
        return s_districtLanguages;
    }
    *count = arrsize(s_defaultLanguages);
    return s_defaultLanguages;
}

// Small shared functions of the game library: the digest that stands for a password in account
// requests, the seed digest, random bytes for key material, and which territories and languages
// share game districts.
#pragma once

#include "Base/Lang/LangApi.h"
#include "Base/Os/OsTypes.h"

constexpr unsigned GM_DIGEST_BYTES = 20;
constexpr unsigned GM_PASSWORD_MAX_CHARS = 100;
constexpr unsigned GM_EMAIL_MAX_CHARS = 63;
constexpr unsigned GM_TERRITORIES = 7;
// GmTerritoryIsCompatible's "any territory".
constexpr int GM_TERRITORY_ANY = -2;

// SHA-1 over the password's first 100 units, then the lowered e-mail's first 63, as
// little-endian UTF-16 without terminators.
void GmPasswordDigest(const char16_t *email, const char16_t *password, u8 digest[20]);
// SHA-1 over seedA, seedB (little-endian) and value.
void GmSeedDigest(u32 seedA, u32 seedB, const u8 value[20], u8 digest[20]);

// XORs bytes from the system's random source over the buffer (bytes >= 1). Any thread.
void GmRandomBytes(unsigned bytes, u8 *buffer);
void GmRandomU32(u32 *value);

BOOL GmTerritoryIsCompatible(unsigned territory, int other);
LANGUAGE GmGetDistrictLanguage(unsigned territory, LANGUAGE language);
const LANGUAGE *GmGetDistrictLanguages(unsigned territory, unsigned *count);

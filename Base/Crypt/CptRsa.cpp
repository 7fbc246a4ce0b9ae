/*
 * Checks an RSA-2048 signature over SHA-256 with a public modulus given as hex text. The modulus
 * is parsed and the signature raised to the public exponent; the result is compared with a
 * complete encoded message built here from the data's digest. A failed check is logged and returns
 * FALSE, so no padding has to be parsed from the signature's side.
 */
#include "Base/Crypt/CptRsa.h"

#include <string.h>

#include <algorithm>

#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

// DER header of DigestInfo { sha256, NULL } followed by the 32-byte digest.
static const u8 SHA256_DIGEST_INFO[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

static inline bool IsBlank(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

BOOL CryptParseRsaModulus(const char16_t *text, u8 modulus[RSA_MODULUS_BYTES]) {
    while (IsBlank(*text))
        ++text;
    static const char16_t PREFIX[] = u"Modulus=";
    unsigned matched = 0;
    // The prefix is optional and skipped only when matched in full; after a partial match text
    // stays put and the hex scan starts at the same place.
    while (PREFIX[matched] && text[matched] == PREFIX[matched])
        ++matched;
    if (!PREFIX[matched])
        text += matched;
    const char16_t *end = text;
    while (StrHexValue(*end) >= 0)
        ++end;
    const char16_t *rest = end;
    while (IsBlank(*rest))
        ++rest;
    // Only blanks may follow the digits, and at least one digit is needed.
    if (*rest || end == text)
        return FALSE;
    // Leading zeros do not count towards the length, so 514 digits starting with 00 are cut to the
    // 512 required.
    while (end - text > 1 && *text == u'0')
        ++text;
    if (end - text != 2 * RSA_MODULUS_BYTES)
        return FALSE;
    for (unsigned k = 0; k < RSA_MODULUS_BYTES; ++k)
        modulus[k] = (u8)(StrHexValue(text[2 * k]) << 4 | StrHexValue(text[2 * k + 1]));
    // Requires a full-length, odd modulus. The output has been filled even when this returns
    // FALSE.
    return (modulus[0] & 0x80) && (modulus[RSA_MODULUS_BYTES - 1] & 1);
}

// A number from big-endian bytes.
static void SetBigEndian(CBigNum *num, const u8 *bytes, unsigned count) {
    u8 le[RSA_MODULUS_BYTES];
    ASSERT(count <= sizeof(le));
    // SetBytes takes the least significant byte first, hence the reversed copy.
    std::reverse_copy(bytes, bytes + count, le);
    num->SetBytes(count, le);
}

BOOL CryptVerifyRsaSha256(const char16_t *modulusHex, const void *data, unsigned bytes,
                          const void *sig, unsigned sigBytes) {
    if (!modulusHex || !*modulusHex) {
        LogMsg(LOG_TYPE_ERROR, "Signature check refused: no public key is configured");
        return FALSE;
    }
    u8 modulusBytes[RSA_MODULUS_BYTES];
    if (!CryptParseRsaModulus(modulusHex, modulusBytes)) {
        LogMsg(LOG_TYPE_ERROR,
               "Signature check refused: the public key is not an RSA-2048 modulus in hex");
        return FALSE;
    }
    if (!sig || sigBytes != RSA_MODULUS_BYTES) {
        LogMsg(LOG_TYPE_ERROR, "Signature check failed: signature of %u bytes, expected %u",
               sig ? sigBytes : 0, RSA_MODULUS_BYTES);
        return FALSE;
    }

    CBigNum modulus, signature, exponent(RSA_PUBLIC_EXPONENT), message;
    SetBigEndian(&modulus, modulusBytes, RSA_MODULUS_BYTES);
    SetBigEndian(&signature, (const u8 *)sig, sigBytes);
    // A signature of s + modulus would give the same power as s, so only the reduced form is
    // accepted.
    if (signature.Compare(&modulus) >= 0) {
        LogMsg(LOG_TYPE_ERROR, "Signature check failed: signature out of range");
        return FALSE;
    }
    message.PowMod(&signature, &exponent, &modulus);

    // Encoded message: 00 01 FF..FF 00 DigestInfo digest, compared whole.
    u8 expected[RSA_MODULUS_BYTES];
    // Laid out from the end: in 256 bytes the digest starts at 224, its 19-byte header at 205 and
    // the zero separator at 204, leaving 202 bytes of FF from offset 2.
    u8 *digest = expected + RSA_MODULUS_BYTES - SHA256_DIGEST_BYTES;
    u8 *info = digest - sizeof(SHA256_DIGEST_INFO);
    expected[0] = 0x00;
    expected[1] = 0x01;
    memset(expected + 2, 0xFF, (size_t)(info - 1 - (expected + 2)));
    info[-1] = 0x00;
    memcpy(info, SHA256_DIGEST_INFO, sizeof(SHA256_DIGEST_INFO));
    Sha256Info sha;
    Sha256Init(&sha);
    Sha256Update(&sha, data, bytes);
    Sha256Final(&sha, digest);

    unsigned wordBytes;
    const u8 *le = (const u8 *)message.GetBytes(&wordBytes);
    u8 actual[RSA_MODULUS_BYTES] = {};
    // The number is trimmed and may have fewer words than the modulus; the zeroed array supplies
    // the missing leading bytes.
    for (unsigned k = 0; k < wordBytes && k < RSA_MODULUS_BYTES; ++k)
        actual[RSA_MODULUS_BYTES - 1 - k] = le[k];
    if (memcmp(actual, expected, RSA_MODULUS_BYTES)) {
        LogMsg(LOG_TYPE_ERROR, "Signature check failed: the signature does not match the data");
        return FALSE;
    }
    return TRUE;
}

// Signature check for downloaded program updates: RSA-2048, PKCS#1 v1.5 over SHA-256, with the
// public exponent 65537.
#pragma once

#include "Base/Os/OsTypes.h"

// The only public exponent accepted.
constexpr u32 RSA_PUBLIC_EXPONENT = 65537;
constexpr unsigned RSA_MODULUS_BYTES = 256;

// The modulus as big-endian bytes from hexadecimal digits, optionally after "Modulus=", as the
// key tool prints them; FALSE unless it is an odd 2,048-bit number.
BOOL CryptParseRsaModulus(const char16_t *text, u8 modulus[RSA_MODULUS_BYTES]);

// TRUE when sig (sigBytes bytes, big-endian as the signing tool writes it) is a valid signature of
// data under the key whose modulus is modulusHex: hexadecimal digits, optionally after
// "Modulus=", as the key tool prints them. A NULL or empty key means no key is configured: the
// check refuses.
BOOL CryptVerifyRsaSha256(const char16_t *modulusHex, const void *data, unsigned bytes,
                          const void *sig, unsigned sigBytes);

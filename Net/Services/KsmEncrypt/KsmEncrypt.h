// Encryption of payment-card fields for the store's checkout: RSAES-OAEP with SHA-1 and MGF1-SHA-1
// and an empty label, under the store's RSA-2048 public key (the setting StoreKey: the modulus in
// hex as the key tool prints it, public exponent 65537).
#pragma once

#include "Base/Os/OsTypes.h"

#define KSM_SETTING_STORE_KEY u"StoreKey"

constexpr unsigned KSM_HASH_BYTES = 20;
constexpr unsigned KSM_OUT_BYTES = 256;
// The longest message the padding leaves room for.
constexpr unsigned KSM_MAX_SRC_BYTES = KSM_OUT_BYTES - 2 * KSM_HASH_BYTES - 2;

// Encrypts the UTF-8 of "first:second" into dst (256 bytes, most significant first) and returns
// the length written. The text must fit the padding and dst the result (assertions: callers'
// fields are far shorter). 0, logged, when the StoreKey setting holds no usable key.
unsigned KsmEncrypt(unsigned dstBytes, u8 *dst, const char16_t *first, const char16_t *second);

// MGF1 with SHA-1: XORs the mask made from seed over data.
void KsmMaskXor(const u8 *seed, unsigned seedBytes, u8 *data, unsigned dataBytes);

// The built-in public key (a test key: the servers' own replaces it through the setting).
const char16_t *KsmGetDefaultKey();

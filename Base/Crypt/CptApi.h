// Message digests and the RC4 stream cipher behind one small api.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"

template <class T>
class TArray;

enum : unsigned {
    CPT_ALG_SHA1   = 0,  // 20-byte digest, each state word least significant byte first
    CPT_ALG_SHA256 = 1,  // 32-byte standard digest
    CPT_ALG_RC4    = 2,  // keys (create, derive)
};

// The digest of the concatenation of count buffers.
void CryptHash(unsigned algorithm, void *digest, unsigned count, const unsigned sizes[],
               const void *datas[]);
void CryptHashBuffer(unsigned algorithm, void *digest, unsigned bytes, const void *data);

// RC4 keys. The key stream continues across CryptKeyProcess calls for the life of the key; one
// key must not be processed from two threads at once. Release a key with HandleClose.
DECLARE_HANDLE(HCryptKey);
constexpr u32 CRYPT_KEY_ACCESS = HandleKey("cryp");

// Only CPT_ALG_RC4; the key must be non-empty.
HCryptKey CryptKeyCreate(unsigned algorithm, unsigned bytes, const u8 *data);
// out = exactly bytes bytes: data XOR the key's next key-stream bytes (enciphers and deciphers).
void CryptKeyProcess(HCryptKey key, TArray<u8> *out, unsigned bytes, const void *data);
// Only CPT_ALG_RC4: out = the 20-byte key derived from bytes (non-zero) bytes of key material.
// The second argument is unused (callers pass 0).
void CryptKeyDerive(unsigned algorithm, u32 unused, unsigned bytes, const void *data,
                    TArray<u8> *out);

// Message digests and the RC4 stream cipher behind one small api.
#pragma once

#include "Base/Os/OsTypes.h"

enum : unsigned {
    CPT_ALG_SHA1   = 0,  // 20-byte digest, each state word least significant byte first
    CPT_ALG_SHA256 = 1,  // 32-byte standard digest
    CPT_ALG_RC4    = 2,  // keys (create, derive)
};

// The digest of the concatenation of count buffers.
void CryptHash(unsigned algorithm, void *digest, unsigned count, const unsigned sizes[],
               const void *datas[]);
void CryptHashBuffer(unsigned algorithm, void *digest, unsigned bytes, const void *data);

// The program's byte hash, over the one fixed table that the compressor and the start-up random
// seed also use.
#pragma once

#include "Base/Rtl/HashRand.h"

constexpr u32 MEM_HASH_SEED = 0x325D1EAE;

// Continues a hash over more bytes (start with MEM_HASH_SEED).
inline u32 MemHashContinue(u32 hash, const void *data, unsigned bytes) {
    const u8 *p = (const u8 *)data;
    for (unsigned i = 0; i < bytes; ++i)
        hash += g_hashRandTable[hash >> 24] ^ g_hashRandTable[p[i]] ^ (hash >> 6);
    return hash;
}

inline u32 MemHash(const void *data, unsigned bytes) {
    return MemHashContinue(MEM_HASH_SEED, data, bytes);
}

inline void MemHash(u32 *outHash, const void *data, unsigned bytes) {
    *outHash = MemHash(data, bytes);
}

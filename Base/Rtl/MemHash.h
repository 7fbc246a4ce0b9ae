// The program's byte hash and its fixed table. Hash tables, the compressor's match search and the
// start-up random seed all use this one table, so it is shared rather than copied.
#pragma once

#include "Base/Os/OsTypes.h"

constexpr u32 MEM_HASH_SEED = 0x325D1EAE;

// 256 fixed pseudo-random words. Only in-memory hashing depends on them, never a stored format.
extern const u32 g_memHashTable[256];

// Continues a hash over more bytes (start with MEM_HASH_SEED).
inline u32 MemHashContinue(u32 hash, const void *data, unsigned bytes) {
    const u8 *p = (const u8 *)data;
    for (unsigned i = 0; i < bytes; ++i)
        hash += g_memHashTable[hash >> 24] ^ g_memHashTable[p[i]] ^ (hash >> 6);
    return hash;
}

inline u32 MemHash(const void *data, unsigned bytes) {
    return MemHashContinue(MEM_HASH_SEED, data, bytes);
}

inline void MemHash(u32 *outHash, const void *data, unsigned bytes) {
    *outHash = MemHash(data, bytes);
}

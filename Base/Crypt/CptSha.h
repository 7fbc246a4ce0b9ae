// SHA-1 and SHA-256 over data given in pieces. The SHA-1 digest is the program's own byte order:
// the five state words H0..H4 each stored least significant byte first (every 4-byte group
// reversed compared with the usual digest). SHA-256 digests are the standard bytes.
#pragma once

#include "Base/Os/OsTypes.h"

constexpr unsigned SHA1_DIGEST_BYTES = 20;
constexpr unsigned SHA256_DIGEST_BYTES = 32;
constexpr unsigned SHA_BLOCK_BYTES = 64;

// SHA-1 context. While hashing, the caller's digest buffer holds the five state words.
struct ShsInfo {
    u32 countLo;  // message length in bits, low word first
    u32 countHi;
    u8 data[SHA_BLOCK_BYTES];
};

void ShsInit(ShsInfo *shsInfo, void *digest);
void ShsUpdate(ShsInfo *shsInfo, void *digest, const void *buffer, unsigned bytes);
// Pads, writes the digest and wipes the context (it may have held a password).
void ShsFinal(ShsInfo *shsInfo, void *digest);

struct Sha256Info {
    u64 bitLength;
    unsigned fill;  // bytes waiting in block
    u32 state[8];
    u8 block[SHA_BLOCK_BYTES];
};

void Sha256Init(Sha256Info *info);
void Sha256Update(Sha256Info *info, const void *buffer, unsigned bytes);
// Pads, writes the 32-byte digest and wipes the context.
void Sha256Final(Sha256Info *info, void *digest);

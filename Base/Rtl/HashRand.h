// The program's fixed table of 256 pseudo-random 32-bit constants. One table serves every user:
// the byte hash of the hash tables, the compressor's rolling hash and the start-up random seed.
// Its values only steer in-memory hashing and the match search; no stored format depends on them.
#pragma once

#include "Base/Os/OsTypes.h"

extern const u32 g_hashRandTable[256];

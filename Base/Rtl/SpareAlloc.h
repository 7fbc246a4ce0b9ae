// A pool of fixed-size blocks. Freed blocks are kept for reuse; memory goes back to the heap only
// when the pool is destroyed.
#pragma once

#include "Base/Os/OsTypes.h"

class CSpareAlloc {
public:
    constexpr CSpareAlloc() = default;
    CSpareAlloc(const CSpareAlloc &) = delete;
    CSpareAlloc &operator=(const CSpareAlloc &) = delete;
    ~CSpareAlloc() { Destroy(nullptr); }

    // blockSize must be the same on every call for one pool. tag names the pool's owner in the
    // out-of-memory report.
    void *Alloc(unsigned blockSize, const char *tag);
    void Free(void *block);
    // Frees every chunk; every block handed out is gone.
    void Destroy(const char *tag);

private:
    void *m_freeList = nullptr;   // blocks chained through their first word
    void *m_chunkList = nullptr;  // chunks chained through their first word
    unsigned m_growCount = 0;     // blocks in the last chunk
};

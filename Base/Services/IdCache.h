// A set of non-zero 32-bit ids with fast membership tests: open addressing with linear probing
// over a power-of-two number of slots, 0 marking an empty slot. The set grows itself so that at
// most two thirds of the slots are in use.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

class CIdCache {
public:
    // Room for capacity ids without growing; only while the set is empty.
    void Init(unsigned capacity);
    // TRUE when added; FALSE when already present or 0, which is never a member.
    BOOL Add(u32 id);
    // Adds every non-zero id; duplicates are ignored.
    void AddArray(unsigned count, const u32 *ids);
    BOOL Contains(u32 id) const;
    // Empties the set, keeping its slots.
    void Clear();
    unsigned Count() const { return m_count; }

private:
    // The slot holding id, else the empty slot where the probe for it ends.
    unsigned Probe(u32 id) const;
    // Stores a non-zero id that fits without growing; FALSE when 0 or present.
    BOOL Store(u32 id);
    // Slots for total ids, refilled with the current ids and extra.
    void Rebuild(unsigned total, unsigned extraCount, const u32 *extra);

    unsigned m_count = 0;
    unsigned m_mask = 0;
    TArray<u32> m_slots;
};

/*
 * Keeps the ids in a table whose index is masked with the slot count less one, so the count must
 * be a power of two. An id starts at its low bits and moves on by one slot past others; since ids
 * leave only together in Clear, the first empty slot proves an id absent. Additions check the load
 * first and rebuild into a larger table when it would be too high.
 */
#include "Base/Services/IdCache.h"

// The smallest power of two at or above 2 x count.
static unsigned SlotsFor(unsigned count) {
    ASSERT(count < 0x40000000u);
    unsigned slots = 1;
    while (slots < 2 * count)
        slots <<= 1;
    return slots;
}

// The load stays under two thirds.
static BOOL Fits(unsigned count, unsigned slots) {
    // Five ids in eight slots fit, as 15 < 16; a sixth makes 18 and brings 16 slots.
    return (u64)count * 3 < (u64)slots * 2;
}

void CIdCache::Init(unsigned capacity) {
    if (m_count)
        return;
    unsigned slots = SlotsFor(capacity);
    m_slots.SetCount(slots);
    m_slots.Zero(0, slots);
    m_mask = slots - 1;
}

unsigned CIdCache::Probe(u32 id) const {
    const u32 *slots = m_slots.Ptr();
    unsigned index = id & m_mask;
    // The load bound keeps an empty slot in every table, so the probe ends.
    while (slots[index] && slots[index] != id)
        index = (index + 1) & m_mask;
    return index;
}

BOOL CIdCache::Store(u32 id) {
    if (!id)
        return FALSE;
    unsigned index = Probe(id);
    if (m_slots[index])
        return FALSE;
    m_slots[index] = id;
    ++m_count;
    return TRUE;
}

BOOL CIdCache::Add(u32 id) {
    if (!id)
        return FALSE;
    // An empty set may have no slots at all, so Probe runs only when the count is not 0.
    if (m_count && m_slots[Probe(id)] == id)
        return FALSE;
    if (!Fits(m_count + 1, m_slots.Count())) {
        Rebuild(m_count + 1, 1, &id);
        return TRUE;
    }
    return Store(id);
}

void CIdCache::AddArray(unsigned count, const u32 *ids) {
    ASSERT(ids || !count);
    if (!Fits(m_count + count, m_slots.Count())) {
        Rebuild(m_count + count, count, ids);
        return;
    }
    for (unsigned i = 0; i < count; ++i)
        Store(ids[i]);
}

void CIdCache::Rebuild(unsigned total, unsigned extraCount, const u32 *extra) {
    // The ids are gathered first because resizing and zeroing overwrite the table.
    TArray<u32> ids;
    ids.SetCount(m_count + extraCount, 0);
    for (u32 id : m_slots)
        if (id)
            ids.Add(id);
    ids.AddN(extra, extraCount);
    unsigned slots = SlotsFor(total);
    m_slots.SetCount(slots);
    m_slots.Zero(0, slots);
    m_mask = slots - 1;
    m_count = 0;
    for (u32 id : ids)
        Store(id);
}

BOOL CIdCache::Contains(u32 id) const {
    if (!m_count || !id)
        return FALSE;
    return m_slots[Probe(id)] == id;
}

void CIdCache::Clear() {
    m_slots.Zero(0, m_slots.Count());
    m_count = 0;
}

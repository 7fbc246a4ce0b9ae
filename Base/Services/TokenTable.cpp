/*
 * Builds two open-addressed tables from the same definitions, one probed by name hash and one by
 * the low bits of the id. Both lookups by text share one probe loop and differ only in the
 * comparison they pass to it. Init must run before either of them.
 */
#include "Base/Services/TokenTable.h"

#include "Base/Rtl/Str.h"

void CTokenTable::Init(unsigned count, const TokenDef *defs) {
    ASSERT(count);
    ASSERT(count < 0x40000000u);
    // The smallest power of two that is at least twice count, so 5 names get 16 slots and a mask
    // of 15. At least half the slots stay empty, which is what ends every probe loop.
    unsigned slots = 1;
    while (slots < 2 * count)
        slots <<= 1;
    m_mask = slots - 1;
    m_nameSlots.SetCount(slots);
    m_nameSlots.Zero(0, slots);
    m_idSlots.SetCount(slots);
    m_idSlots.Zero(0, slots);

    m_hashLength = STR_NO_LIMIT;
    for (unsigned i = 0; i < count; ++i) {
        unsigned length = StrLen(defs[i].name);
        if (length < m_hashLength)
            m_hashLength = length;
    }
    ASSERT(m_hashLength);

    // Names with equal hashes are probed in definition order. With "go" defined before "gold",
    // only "go" is hashed and MatchPrefix on "golden" stops at "go"; a longer keyword must come
    // first to win.
    for (unsigned i = 0; i < count; ++i) {
        u32 hash = StrHashI(defs[i].name, m_hashLength);
        unsigned index = hash & m_mask;
        while (m_nameSlots[index].name)
            index = (index + 1) & m_mask;
        m_nameSlots[index] = {defs[i].name, defs[i].id, hash, StrLen(defs[i].name)};

        index = defs[i].id & m_mask;
        while (m_idSlots[index].name)
            index = (index + 1) & m_mask;
        m_idSlots[index] = {defs[i].name, defs[i].id};
    }
}

template <class Match>
const CTokenTable::NameSlot *CTokenTable::Lookup(const char16_t *text, Match match) const {
    ASSERT(m_hashLength);
    // A shorter text stops the hash at its terminator; the comparison then fails on it.
    u32 hash = StrHashI(text, m_hashLength);
    for (unsigned index = hash & m_mask; m_nameSlots[index].name; index = (index + 1) & m_mask) {
        const NameSlot &slot = m_nameSlots[index];
        if (slot.hash == hash && match(slot))
            return &slot;
    }
    return nullptr;
}

BOOL CTokenTable::MatchPrefix(const char16_t **cursor, unsigned *id) const {
    ASSERT(cursor && *cursor && id);
    const char16_t *text = *cursor;
    // Compares only the keyword's own length, so whatever follows it in the text is ignored.
    const NameSlot *slot =
        Lookup(text, [text](const NameSlot &s) { return !StrCmpI(text, s.name, s.length); });
    if (!slot) {
        *id = 0xFFFFFFFFu;
        return FALSE;
    }
    *id = slot->id;
    *cursor = text + slot->length;
    return TRUE;
}

BOOL CTokenTable::Find(const char16_t *text, unsigned *id) const {
    ASSERT(text && id);
    const NameSlot *slot = Lookup(text, [text](const NameSlot &s) { return !StrCmpI(text, s.name); });
    *id = slot ? slot->id : 0xFFFFFFFFu;
    return slot != nullptr;
}

const char16_t *CTokenTable::GetName(unsigned id) const {
    // Before Init there are no slots to probe.
    if (!m_hashLength)
        return nullptr;
    for (unsigned index = id & m_mask; m_idSlots[index].name; index = (index + 1) & m_mask)
        if (m_idSlots[index].id == id)
            return m_idSlots[index].name;
    return nullptr;
}

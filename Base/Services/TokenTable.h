// Case-insensitive keyword lookup, of a whole text or of a keyword at the start of a longer
// text. Only the shortest keyword's length is hashed, so a text can be probed before its end is
// known; the first match in probe order wins, which is not necessarily the longest keyword.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

struct TokenDef {
    const char16_t *name;  // kept by the table: the caller keeps it alive
    u32 id;
};

class CTokenTable {
public:
    // count definitions, none empty.
    void Init(unsigned count, const TokenDef *defs);
    // A keyword at the start of *cursor: advances *cursor past it. Else *id = 0xFFFFFFFF, FALSE.
    BOOL MatchPrefix(const char16_t **cursor, unsigned *id) const;
    // The keyword equal to the whole text. Else *id = 0xFFFFFFFF, FALSE.
    BOOL Find(const char16_t *text, unsigned *id) const;
    // The name of the keyword defined with id (the first so defined), NULL when there is none.
    const char16_t *GetName(unsigned id) const;

private:
    struct NameSlot {
        const char16_t *name;  // NULL: empty
        u32 id;
        u32 hash;
        u32 length;
    };
    template <class Match>
    const NameSlot *Lookup(const char16_t *text, Match match) const;

    struct IdSlot {
        const char16_t *name;  // NULL: empty
        u32 id;
    };

    TArray<NameSlot> m_nameSlots;
    TArray<IdSlot> m_idSlots;
    unsigned m_hashLength = 0;
    unsigned m_mask = 0;
};

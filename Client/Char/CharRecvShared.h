// Helpers shared by the handlers of the quest, text and merchant messages.
#pragma once

#include <initializer_list>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharLimits.h"
#include "Client/Char/CharMsg.h"
#include "Client/World/World.h"
#include "Engine/Text/TextCoded.h"

// Replaces a heap text with a copy of text; an empty text is stored as none.
inline void CharRecvTextReplace(char16_t **slot, const char16_t *text) {
    FREE(*slot);
    *slot = text && *text ? StrDup(text) : nullptr;
}

// Sets or clears a bit of a bit set held as words, growing it (zeroed) to reach the bit.
inline void CharRecvBitWrite(TArray<u32> *words, unsigned bit, bool set) {
    unsigned word = bit / 32;
    if (word >= words->Count()) {
        if (!set)
            return;
        unsigned old = words->Count();
        words->SetCount(word + 1);
        words->Zero(old, word + 1 - old);
    }
    if (set)
        (*words)[word] |= 1u << (bit % 32);
    else
        (*words)[word] &= ~(1u << (bit % 32));
}

// A bit set replaced by the array that follows countField.
inline void CharRecvBitsLoad(TArray<u32> *words, const CharMsgReader &r, unsigned countField) {
    unsigned n = r.Count(countField);
    words->SetCount(n);
    for (unsigned i = 0; i < n; ++i)
        (*words)[i] = r.Element(countField, i);
}

// FALSE, with the drop line, when a list holding had entries cannot take adds more.
inline BOOL CharRecvListRoom(const CharMsgReader &r, unsigned had, unsigned adds) {
    if ((u64)had + adds <= CHAR_LIST_LIMIT)
        return TRUE;
    WorldDrop(r.Id(), "list full");
    return FALSE;
}

// FALSE, with the drop line, when a text the interface takes as coded text is not; an empty text
// stands for none and passes.
inline BOOL CharRecvCodedTexts(const CharMsgReader &r, std::initializer_list<const char16_t *> texts) {
    for (const char16_t *text : texts)
        if (text && *text && !TextValidateCoded(text)) {
            WorldDrop(r.Id(), "text is not coded text");
            return FALSE;
        }
    return TRUE;
}

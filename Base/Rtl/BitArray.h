// A growable bit set over 32-bit words: bit i is bit (i mod 32) of word i / 32. Trailing zero words
// are trimmed after every change that can clear the top word, so equal sets have equal sizes.
#pragma once

#include "Base/Rtl/Array.h"

class CBitArray {
public:
    BOOL BitTest(unsigned bit) const {
        unsigned word = bit / 32;
        return word < m_words.Count() && ((m_words.Ptr()[word] >> (bit % 32)) & 1);
    }
    // Sets a bit, growing as needed; returns the word that holds it.
    u32 Set(unsigned bit);
    void ClearBit(unsigned bit);
    // Writes count (<= 32) bits of value starting at bit first.
    void SetBits(unsigned first, unsigned count, u32 value);
    // Loads the set from raw bytes (little-endian words).
    void SetBytes(const void *data, unsigned bytes);
    void Or(const CBitArray &other);
    // The first set (clear) bit at or after word `word`, counting only the bits of firstMask in that
    // word; -1 when the stored words hold none. Bits past the stored words are never reported clear.
    int FindNextSet(unsigned word, u32 firstMask) const;
    int FindNextClear(unsigned word, u32 firstMask) const;
    // Keeps the first count words, less any trailing zero words.
    void Trim(unsigned count);
    void Clear() { m_words.Free(); }

    unsigned Count() const { return m_words.Count(); }
    unsigned Bytes() const { return m_words.Bytes(); }
    const u32 *Ptr() const { return m_words.Ptr(); }
    bool operator==(const CBitArray &other) const { return m_words == other.m_words; }

private:
    void GrowZeroed(unsigned words);

    TArray<u32> m_words;
};
VY_RELOCATABLE(CBitArray);

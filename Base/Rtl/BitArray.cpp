/*
 * Stores a set of bits in an array of 32-bit words that grows when a bit past its end is written.
 * Operations that can leave a zero word at the top finish with Trim, since equality compares the
 * word arrays directly. Both searches share one scan, which inverts the words to look for clear
 * bits.
 */
#include "Base/Rtl/BitArray.h"

#include "Base/Os/ByteOrder.h"

void CBitArray::GrowZeroed(unsigned words) {
    unsigned old = m_words.Count();
    // Without this return a smaller request would shrink the array and make words - old wrap
    // around.
    if (words <= old)
        return;
    m_words.SetCount(words);
    m_words.Zero(old, words - old);
}

u32 CBitArray::Set(unsigned bit) {
    unsigned word = bit / 32;
    GrowZeroed(word + 1);
    // No trim is needed, as the word now holds a set bit.
    return m_words[word] |= 1u << (bit % 32);
}

void CBitArray::ClearBit(unsigned bit) {
    unsigned word = bit / 32;
    if (word >= m_words.Count())
        return;
    m_words[word] &= ~(1u << (bit % 32));
    if (word == m_words.Count() - 1 && !m_words[word])
        Trim(m_words.Count());
}

void CBitArray::SetBits(unsigned first, unsigned count, u32 value) {
    ASSERT((count == 8 * sizeof(value)) || !(value >> count));
    if (!count)
        return;
    unsigned word = first / 32;
    unsigned shift = first % 32;
    unsigned last = (first + count - 1) / 32;
    GrowZeroed(last + 1);
    // Shifting a 32-bit value by 32 is undefined, hence the separate case.
    u32 mask = count == 32 ? 0xFFFFFFFF : (1u << count) - 1;
    m_words[word] = (m_words[word] & ~(mask << shift)) | (value << shift);
    if (last != word) {
        // The bits that did not fit the first word.
        unsigned spill = 32 - shift;
        // With first = 28, count = 8 and value 0xAB, word 0 takes 0xB in its top four bits; spill
        // is 4, so word 1 takes 0xA.
        m_words[last] = (m_words[last] & ~(mask >> spill)) | (value >> spill);
    }
    if (last == m_words.Count() - 1)
        Trim(m_words.Count());
}

void CBitArray::SetBytes(const void *data, unsigned bytes) {
    unsigned words = (bytes + 3) / 4;
    m_words.SetCount(words);
    ASSERT(Bytes() >= bytes);
    const u8 *src = (const u8 *)data;
    for (unsigned i = 0; i < words; ++i) {
        u8 b[4] = {};
        // Six bytes make two words, the second with two bytes read and two left zero.
        unsigned n = bytes - i * 4 < 4 ? bytes - i * 4 : 4;
        for (unsigned k = 0; k < n; ++k)
            b[k] = src[i * 4 + k];
        m_words[i] = LoadU32Le(b);
    }
    Trim(words);
}

void CBitArray::Or(const CBitArray &other) {
    GrowZeroed(other.m_words.Count());
    for (unsigned i = other.m_words.Count(); i-- > 0;)
        m_words[i] |= other.m_words[i];
    Trim(m_words.Count());
}

static int FindNext(const TArray<u32> &words, unsigned word, u32 firstMask, u32 invert) {
    for (unsigned w = word; w < words.Count(); ++w) {
        // The mask applies to the starting word only.
        u32 bits = (words.Ptr()[w] ^ invert) & (w == word ? firstMask : 0xFFFFFFFF);
        if (bits)
            return (int)(w * 32 + (unsigned)__builtin_ctz(bits));
    }
    return -1;
}

int CBitArray::FindNextSet(unsigned word, u32 firstMask) const {
    return FindNext(m_words, word, firstMask, 0);
}

int CBitArray::FindNextClear(unsigned word, u32 firstMask) const {
    return FindNext(m_words, word, firstMask, 0xFFFFFFFF);
}

void CBitArray::Trim(unsigned count) {
    ASSERT(count <= m_words.Count());
    while (count && !m_words[count - 1])
        --count;
    m_words.SetCountFewer(count);
}

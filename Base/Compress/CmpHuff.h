// Huffman codes of the compressed stream: built per block from symbol frequencies, written at
// the block's head in a serialised form, and decoded with a 256-entry table plus a short list of
// long-code ranges.
//
// Code assignment (writer and reader): lengths 1..31 are walked in order with a running value
// that starts at 1; the symbols of a length, in ascending order, take the running value and it
// drops by 1; after each length it becomes 2 x value + 1. A table with one symbol gives it the
// empty code (length 0).
#pragma once

#include "Base/Compress/CmpIo.h"

// The largest alphabet of the stream (literal/length symbols with delta matches).
constexpr unsigned CMP_HUFF_MAX_SYMBOLS = 314;
constexpr unsigned CMP_HUFF_MAX_BITS = 31;

struct CHuffCode {
    u32 bitCount;
    u32 value;
};

class CHuffEncoder {
public:
    // Computes code lengths (at most 31 bits) and codes from freq[0..symbolCount); writes the
    // serialised table when a writer is given.
    void Build(unsigned symbolCount, const unsigned freq[], CCmpBitWriter *writer);

    void WriteSymbol(CCmpBitWriter *writer, unsigned symbol) const {
        unsigned index = symbol;
        ASSERT(index < m_count);
        writer->Write(m_codes[index].value, m_codes[index].bitCount);
    }

    // Symbols in the table: the last occurring one + 1.
    unsigned Count() const { return m_count; }
    // A symbol's code; symbols that do not occur have bitCount 0 (as has a table's only symbol).
    const CHuffCode &Code(unsigned symbol) const {
        ASSERT(symbol < m_count);
        return m_codes[symbol];
    }

private:
    unsigned m_count = 0;
    CHuffCode m_codes[CMP_HUFF_MAX_SYMBOLS];
};

class CHuffDecoder {
public:
    // Reads a serialised table. FALSE when it names more than maxSymbols symbols (no writer
    // does). Any other damage (a group running past symbol 0, an over-subscribed code) leaves an
    // empty table whose every lookup gives symbol 0 with no bits, as a damaged stream is left to
    // the caller's checksum.
    BOOL Read(CCmpBitReader *reader, unsigned maxSymbols);

    // Builds the decoding tables from code lengths (0: absent). FALSE, leaving an empty table,
    // for an over-subscribed code.
    constexpr bool Build(const u8 lengths[], unsigned count);

    // Decodes the next symbol. FALSE for a bit pattern that no long code covers.
    BOOL Decode(CCmpBitReader *reader, unsigned *symbol) const {
        Entry entry = m_primary[reader->m_rackData0 >> 24];
        if (entry.length >= 0) {
            *symbol = entry.symbol;
            reader->Consume((unsigned)entry.length);
            return TRUE;
        }
        return DecodeLong(reader, symbol);
    }

private:
    struct Entry {
        u16 symbol = 0;
        i8 length = 0;  // -1: the 8-bit prefix of a longer code
    };
    struct LongEntry {
        u32 threshold = 0;  // smallest code of the length, moved to the top of a word
        u16 firstIndex = 0;
        u16 lastIndex = 0;  // in m_longSymbols, of the length's highest symbol
        u32 length = 0;
    };

    constexpr void Clear();
    BOOL DecodeLong(CCmpBitReader *reader, unsigned *symbol) const;

    Entry m_primary[256] = {};
    LongEntry m_long[CMP_HUFF_MAX_BITS - 8] = {};
    unsigned m_longCount = 0;
    u16 m_longSymbols[CMP_HUFF_MAX_SYMBOLS] = {};
};

// The fixed code of the serialised tables' values v = 32 x r + L (r + 1 symbols of length L):
// code lengths 3 to 16, assigned like every other code.
struct CHuffLengthCode {
    static u32 Length(unsigned v);
    static u32 Code(unsigned v);
};

constexpr void CHuffDecoder::Clear() {
    for (Entry &entry : m_primary)
        entry = Entry{};
    m_longCount = 0;
}

constexpr bool CHuffDecoder::Build(const u8 lengths[], unsigned count) {
    ASSERT(count <= CMP_HUFF_MAX_SYMBOLS);
    Clear();

    // Symbols in code order: by length, then ascending.
    unsigned lengthCount[CMP_HUFF_MAX_BITS + 1] = {};
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        ASSERT(lengths[symbol] <= CMP_HUFF_MAX_BITS);
        ++lengthCount[lengths[symbol]];
    }
    unsigned start[CMP_HUFF_MAX_BITS + 2] = {};
    for (unsigned len = 1; len <= CMP_HUFF_MAX_BITS; ++len)
        start[len + 1] = start[len] + lengthCount[len];
    u16 ordered[CMP_HUFF_MAX_SYMBOLS] = {};
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        if (lengths[symbol])
            ordered[start[lengths[symbol]]++] = (u16)symbol;
    }

    i64 code = 1;
    unsigned processed = 0;
    unsigned listCount = 0;
    for (unsigned len = 1; len <= CMP_HUFF_MAX_BITS; ++len) {
        for (unsigned i = 0; i < lengthCount[len]; ++i, --code) {
            if (code < 0) {
                // Over-subscribed: more codes than the code space holds.
                Clear();
                return false;
            }
            u16 symbol = ordered[processed++];
            if (len <= 8) {
                unsigned hashSlot = (unsigned)code << (8 - len);
                for (unsigned fill = 0; fill < (1u << (8 - len)); ++fill)
                    m_primary[hashSlot + fill] = Entry{symbol, (i8)len};
            } else {
                m_primary[(unsigned)(code >> (len - 8))] = Entry{0, -1};
                m_longSymbols[listCount++] = symbol;
            }
        }
        if (len > 8 && lengthCount[len]) {
            LongEntry &entry = m_long[m_longCount++];
            entry.threshold = (u32)((u64)(code + 1) << (32 - len));
            entry.firstIndex = (u16)(listCount - lengthCount[len]);
            entry.lastIndex = (u16)(listCount - 1);
            entry.length = len;
        }
        code = 2 * code + 1;
    }
    return true;
}

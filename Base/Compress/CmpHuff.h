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
    CHuffDecoder() = default;
    // Fully cleared, for tables built at compile time.
    struct CClearedTag {};
    constexpr explicit CHuffDecoder(CClearedTag)
        : m_primary{}, m_long{}, m_longCount(0), m_longSymbols{} {}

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
        u32 rack = reader->RackData0();
        u32 entry = m_primary[rack >> (32 - PRIMARY_BITS)].packed;
        unsigned length = entry & 0xFF;
        if (length != Entry::LONG) {
            *symbol = entry >> 8;
        } else {
            length = DecodeLong(rack, symbol);
            if (!length)
                return FALSE;
        }
        reader->Consume(length);
        return TRUE;
    }

    // Decodes a symbol of at most PRIMARY_BITS bits from the top of bits (which must hold that
    // many valid bits): its length, or 0 when the symbol needs the full Decode.
    unsigned DecodeShort(u32 bits, unsigned *symbol) const {
        u32 entry = m_primary[bits >> (32 - PRIMARY_BITS)].packed;
        *symbol = entry >> 8;
        unsigned length = entry & 0xFF;
        return length == Entry::LONG || !length ? 0 : length;
    }

    // The primary entry for the top of bits. A literal (symbol below 256) whose code takes at
    // most SHORT_BITS bits gives (literal << 8) | its length; every other entry is
    // NOT_SHORT_LITERAL or more and takes Decode.
    static constexpr unsigned SHORT_BITS = 10;
    static constexpr u32 NOT_SHORT_LITERAL = 256u << 8;
    u32 PeekLiteral(u64 bits) const { return m_primary[bits >> (64 - SHORT_BITS)].packed; }

private:
    // The primary table is indexed by the next bits of the stream. Codes up to that long decode
    // with one lookup; longer ones, and patterns no short code covers inside an 8-bit prefix of
    // a code longer than 8 bits, search the long-code ranges.
    static constexpr unsigned PRIMARY_BITS = SHORT_BITS;
    static constexpr unsigned HASH_SIZE = 1u << PRIMARY_BITS;

    // The symbol above a length byte, in one word for one load.
    struct Entry {
        static constexpr u32 LONG = 0xFF;      // search the long codes
        static constexpr u32 UNFILLED = 0xFE;  // while building
        // Above every literal, so a long entry is never taken for one.
        static constexpr u32 LONG_SYMBOL = 0xFFFF;
        Entry() = default;
        constexpr Entry(u32 symbol, u32 length) : packed((symbol << 8) | length) {}
        u32 packed;
    };
    struct LongEntry {
        u32 threshold = 0;  // smallest code of the length, moved to the top of a word
        u16 firstIndex = 0;
        u16 lastIndex = 0;  // in m_longSymbols, of the length's highest symbol
        u32 length = 0;
    };

    constexpr void Clear();
    // The length of the long code at the top of rack (its symbol in *symbol), or 0 for none.
    unsigned DecodeLong(u32 rack, unsigned *symbol) const;

    // Left uninitialised until a table is read (every table is read before use): decoders are
    // made per call, and clearing them would cost more than small streams take to expand.
    Entry m_primary[HASH_SIZE];
    LongEntry m_long[CMP_HUFF_MAX_BITS - 8];
    unsigned m_longCount = 0;
    u16 m_longSymbols[CMP_HUFF_MAX_SYMBOLS];
};

// The fixed code of the serialised tables' values v = 32 x r + L (r + 1 symbols of length L):
// code lengths 3 to 16, assigned like every other code.
struct CHuffLengthCode {
    static u32 Length(unsigned v);
    static u32 Code(unsigned v);
};

constexpr void CHuffDecoder::Clear() {
    for (Entry &entry : m_primary)
        entry = Entry{0, 0};
    m_longCount = 0;
}

constexpr bool CHuffDecoder::Build(const u8 lengths[], unsigned count) {
    ASSERT(count <= CMP_HUFF_MAX_SYMBOLS);
    m_longCount = 0;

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

    // Primary entries no code fills stay {0, 0}, except inside the 8-bit prefix of a code
    // longer than 8 bits, which search the long codes.
    for (Entry &entry : m_primary)
        entry = Entry{0, Entry::UNFILLED};
    bool longPrefix[256] = {};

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
            if (len <= PRIMARY_BITS) {
                unsigned hashSlot = (unsigned)code << (PRIMARY_BITS - len);
                ASSERT(hashSlot < HASH_SIZE);
                for (unsigned fill = 0; fill < (1u << (PRIMARY_BITS - len)); ++fill)
                    m_primary[hashSlot + fill] = Entry{symbol, len};
            }
            if (len > 8) {
                longPrefix[(unsigned)(code >> (len - 8))] = true;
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
    for (unsigned slot = 0; slot < HASH_SIZE; ++slot) {
        if (m_primary[slot].packed == Entry::UNFILLED)
            m_primary[slot] = longPrefix[slot >> (PRIMARY_BITS - 8)]
                                  ? Entry{Entry::LONG_SYMBOL, Entry::LONG}
                                  : Entry{0, 0};
    }
    return true;
}

// Huffman codes of the compressed stream: built per block from symbol frequencies, written at
// the block's head in a serialised form, and decoded with a table indexed by the next bits of
// the stream plus a short list of long-code ranges.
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

// The code lengths of one serialised table, as read from the stream.
struct CHuffLengths {
    unsigned count = 0;  // symbols in the table
    // When no symbol has a code, every lookup gives this symbol with no bits: the table's only
    // symbol, or 0 for an empty or damaged table.
    bool coded = false;
    unsigned zeroSymbol = 0;
    u8 lengths[CMP_HUFF_MAX_SYMBOLS];  // 0: the symbol does not occur
    unsigned lengthCount[CMP_HUFF_MAX_BITS + 1];  // symbols of each length
};

// Reads a serialised table's code lengths. FALSE when it names more than maxSymbols symbols
// (no writer does). A group running past symbol 0 gives an empty table, as a damaged stream is
// left to the caller's checksum.
BOOL CHuffReadLengths(CCmpBitReader *reader, unsigned maxSymbols, CHuffLengths *table);

// The codes longer than 8 bits: one range per length that occurs, searched on the top 32 bits
// of the stream.
class CHuffLongCodes {
public:
    // Left uninitialised until a table is built: decoders are made per call, and clearing them
    // would cost more than small streams take to expand.
    CHuffLongCodes() = default;

    // The length of the long code at the top of rack (its symbol in *symbol), or 0 when no
    // long code covers it (only an incomplete code from a damaged stream leaves such gaps).
    unsigned Decode(u32 rack, unsigned *symbol) const {
        for (unsigned i = 0; i < m_count; ++i) {
            const Range &range = m_ranges[i];
            if (range.threshold > rack)
                continue;
            u32 offset = (rack - range.threshold) >> (32 - range.length);
            if (offset > (u32)(range.lastIndex - range.firstIndex))
                return 0;
            *symbol = m_symbols[range.lastIndex - offset];
            return range.length;
        }
        return 0;
    }

    constexpr void Clear() { m_count = 0; }
    // Adds the codes of the next length, from 9 up: their symbols ascending, the smallest code.
    constexpr void Add(unsigned length, u32 smallestCode, const u16 symbols[], unsigned count) {
        unsigned first = m_count ? m_ranges[m_count - 1].lastIndex + 1u : 0u;
        for (unsigned i = 0; i < count; ++i)
            m_symbols[first + i] = symbols[i];
        Range &range = m_ranges[m_count++];
        range.threshold = (u32)((u64)smallestCode << (32 - length));
        range.firstIndex = (u16)first;
        range.lastIndex = (u16)(first + count - 1);
        range.length = length;
    }

private:
    struct Range {
        u32 threshold;  // smallest code of the length, moved to the top of a word
        u16 firstIndex;
        u16 lastIndex;  // in m_symbols, of the length's highest symbol
        u32 length;
    };
    Range m_ranges[CMP_HUFF_MAX_BITS - 8];
    unsigned m_count;
    u16 m_symbols[CMP_HUFF_MAX_SYMBOLS];
};

// Builds a decoding table of 2^bits entries (bits 8..16) indexed by the next bits of the
// stream from code lengths (0: absent). The slots a code of at most `bits` bits covers are
// filled by fill(slots, count, symbol, length), in the order of the bits that follow the code;
// the slots inside the 8-bit prefix of a longer code hold longEntry (the caller searches
// longCodes), and slots no code reaches (an incomplete code) hold noneEntry, as does every slot
// of an over-subscribed code, for which the result is FALSE and no long codes remain.
// lengthCount holds the number of symbols of each length.
template <class FFill>
constexpr bool CHuffBuildTable(const u8 lengths[], const unsigned lengthCount[], unsigned count,
                               unsigned bits, u32 table[], CHuffLongCodes *longCodes,
                               u32 longEntry, u32 noneEntry, FFill &&fill) {
    ASSERT(count <= CMP_HUFF_MAX_SYMBOLS);
    ASSERT(bits >= 8 && bits <= 16);
    const unsigned slots = 1u << bits;
    longCodes->Clear();

    // Symbols in code order: by length, then ascending.
    unsigned start[CMP_HUFF_MAX_BITS + 2] = {};
    for (unsigned len = 1; len <= CMP_HUFF_MAX_BITS; ++len)
        start[len + 1] = start[len] + lengthCount[len];
    u16 ordered[CMP_HUFF_MAX_SYMBOLS] = {};
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        if (lengths[symbol])
            ordered[start[lengths[symbol]]++] = (u16)symbol;
    }

    // The code space holds every code: the last code of each length is still at least 0.
    i64 code = 1;
    for (unsigned len = 1; len <= CMP_HUFF_MAX_BITS; ++len) {
        code -= lengthCount[len];
        if (code < -1) {
            for (unsigned slot = 0; slot < slots; ++slot)
                table[slot] = noneEntry;
            return false;
        }
        code = 2 * code + 1;
    }

    // Long codes: their ranges, and the 8-bit prefixes they start with.
    bool longPrefix[256] = {};
    code = 1;
    unsigned symbolIndex = 0;
    for (unsigned len = 1; len <= CMP_HUFF_MAX_BITS; ++len) {
        if (len > 8 && lengthCount[len]) {
            for (unsigned i = 0; i < lengthCount[len]; ++i)
                longPrefix[(unsigned)((code - i) >> (len - 8))] = true;
            longCodes->Add(len, (u32)(code + 1 - lengthCount[len]), ordered + symbolIndex,
                           lengthCount[len]);
        }
        code -= lengthCount[len];
        symbolIndex += lengthCount[len];
        code = 2 * code + 1;
    }

    // Codes fall through the code space in code order, so the codes that fit fill the slots
    // from the top down without a gap; the slots below them lie under long codes, or no code
    // reaches them.
    code = 1;
    symbolIndex = 0;
    unsigned filledFrom = slots;
    for (unsigned len = 1; len <= bits; ++len) {
        for (unsigned i = 0; i < lengthCount[len]; ++i, --code) {
            unsigned symbol = ordered[symbolIndex++];
            unsigned hashSlot = (unsigned)code << (bits - len);
            ASSERT(hashSlot < slots);
            fill(table + hashSlot, 1u << (bits - len), symbol, len);
            filledFrom = hashSlot;
        }
        code = 2 * code + 1;
    }
    for (unsigned slot = 0; slot < filledFrom; ++slot)
        table[slot] = longPrefix[slot >> (bits - 8)] ? longEntry : noneEntry;
    return true;
}

template <class FFill>
constexpr bool CHuffBuildTable(const u8 lengths[], unsigned count, unsigned bits, u32 table[],
                               CHuffLongCodes *longCodes, u32 longEntry, u32 noneEntry,
                               FFill &&fill) {
    unsigned lengthCount[CMP_HUFF_MAX_BITS + 1] = {};
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        ASSERT(lengths[symbol] <= CMP_HUFF_MAX_BITS);
        ++lengthCount[lengths[symbol]];
    }
    return CHuffBuildTable(lengths, lengthCount, count, bits, table, longCodes, longEntry,
                           noneEntry, fill);
}

// Builds a table from lengths read from the stream: a table without codes is filled as if its
// zero symbol had a code of no bits.
template <class FFill>
constexpr void CHuffBuildTable(const CHuffLengths &lengths, unsigned bits, u32 table[],
                               CHuffLongCodes *longCodes, u32 longEntry, u32 noneEntry,
                               FFill &&fill) {
    if (lengths.coded) {
        CHuffBuildTable(lengths.lengths, lengths.lengthCount, lengths.count, bits, table,
                        longCodes, longEntry, noneEntry, fill);
        return;
    }
    longCodes->Clear();
    fill(table, 1u << bits, lengths.zeroSymbol, 0);
}

// A fill for CHuffBuildTable that gives every slot of a code entry(symbol, length).
template <class FEntry>
constexpr auto CHuffFillSame(FEntry entry) {
    return [entry](u32 *slots, unsigned count, unsigned symbol, unsigned length) {
        const u32 value = entry(symbol, length);
        for (unsigned i = 0; i < count; ++i)
            slots[i] = value;
    };
}

// A decoding table of symbols: one lookup for codes of up to PRIMARY_BITS bits, a search of
// the long-code ranges beyond.
class CHuffDecoder {
public:
    CHuffDecoder() = default;
    // Fully cleared, for tables built at compile time.
    struct CClearedTag {};
    constexpr explicit CHuffDecoder(CClearedTag) : m_primary{}, m_long{} {}

    // Reads a serialised table. FALSE when it names more than maxSymbols symbols (no writer
    // does). Any other damage (a group running past symbol 0, an over-subscribed code) leaves an
    // empty table whose every lookup gives symbol 0 with no bits, as a damaged stream is left to
    // the caller's checksum.
    BOOL Read(CCmpBitReader *reader, unsigned maxSymbols);

    // Builds the decoding tables from code lengths (0: absent). FALSE, leaving an empty table,
    // for an over-subscribed code.
    constexpr bool Build(const u8 lengths[], unsigned count) {
        return CHuffBuildTable(lengths, count, PRIMARY_BITS, m_primary, &m_long, LONG,
                               MakeEntry(0, 0), CHuffFillSame([](unsigned symbol, unsigned length) { return MakeEntry(symbol, length); }));
    }
    void Build(const CHuffLengths &lengths) {
        CHuffBuildTable(lengths, PRIMARY_BITS, m_primary, &m_long, LONG, MakeEntry(0, 0),
                        CHuffFillSame([](unsigned symbol, unsigned length) { return MakeEntry(symbol, length); }));
    }

    // Decodes the next symbol. FALSE for a bit pattern that no long code covers.
    BOOL Decode(CCmpBitReader *reader, unsigned *symbol) const {
        u32 rack = reader->RackData0();
        u32 entry = m_primary[rack >> (32 - PRIMARY_BITS)];
        unsigned length = entry & 0xFF;
        if (entry != LONG) {
            *symbol = entry >> 8;
        } else {
            length = m_long.Decode(rack, symbol);
            if (!length)
                return FALSE;
        }
        reader->Consume(length);
        return TRUE;
    }

private:
    static constexpr unsigned PRIMARY_BITS = 10;
    // Entries: the symbol above its code length.
    static constexpr u32 LONG = 0xFF;
    static constexpr u32 MakeEntry(unsigned symbol, unsigned length) {
        return (symbol << 8) | length;
    }

    // Left uninitialised until a table is read (every table is read before use): decoders are
    // made per call, and clearing them would cost more than small streams take to expand.
    u32 m_primary[1u << PRIMARY_BITS];
    CHuffLongCodes m_long;
};

// The fixed code of the serialised tables' values v = 32 x r + L (r + 1 symbols of length L):
// code lengths 3 to 16, assigned like every other code.
struct CHuffLengthCode {
    static u32 Length(unsigned v);
    static u32 Code(unsigned v);
};

#include "Base/Compress/CmpHuff.h"

#include <algorithm>

namespace {

// Tree depths are counted up to here before the lengths are limited to 31.
constexpr unsigned MAX_POSSIBLE_BITS = 48;

// Lengths of the fixed code of serialised-table values v = 32 x r + L, for L = 0..15 by r.
// L = 16..31 take 16 bits, except (r 0, L 16) and (r 0, L 17), which take 15.
constexpr u8 s_lengthCodeRows[8][16] = {
    {4, 10, 10, 7, 6, 6, 5, 4, 3, 3, 3, 4, 4, 7, 11, 15},
    {6, 16, 13, 9, 8, 7, 7, 7, 6, 5, 5, 6, 6, 10, 13, 16},
    {6, 16, 16, 10, 10, 10, 9, 8, 7, 7, 6, 8, 8, 11, 14, 16},
    {9, 16, 16, 9, 11, 10, 10, 9, 9, 8, 8, 11, 11, 14, 16, 16},
    {10, 16, 16, 12, 11, 11, 12, 10, 9, 9, 10, 11, 13, 15, 16, 16},
    {9, 16, 16, 16, 11, 11, 12, 12, 10, 10, 11, 15, 15, 16, 16, 16},
    {10, 16, 16, 16, 13, 16, 14, 12, 11, 10, 12, 16, 15, 16, 16, 16},
    {5, 16, 16, 16, 13, 11, 13, 12, 9, 10, 15, 16, 14, 16, 16, 16},
};

struct CLengthCodeTables {
    u8 length[256] = {};
    u16 code[256] = {};
};

constexpr CLengthCodeTables MakeLengthCodeTables() {
    CLengthCodeTables tables;
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = v >> 5, len = v & 31;
        tables.length[v] = len < 16 ? s_lengthCodeRows[r][len] : (r == 0 && len < 18) ? 15 : 16;
    }
    u32 code = 1;
    for (unsigned len = 1; len <= 16; ++len) {
        for (unsigned v = 0; v < 256; ++v) {
            if (tables.length[v] == len)
                tables.code[v] = (u16)code--;
        }
        code = 2 * code + 1;
    }
    return tables;
}

constexpr CLengthCodeTables s_lengthCode = MakeLengthCodeTables();

constexpr CHuffDecoder MakeLengthCodeDecoder() {
    CHuffDecoder decoder{CHuffDecoder::CClearedTag{}};
    bool complete = decoder.Build(s_lengthCode.length, 256);
    ASSERT(complete);
    return decoder;
}

constexpr CHuffDecoder s_lengthCodeDecoder = MakeLengthCodeDecoder();

struct CNode {
    u64 weight;
    int child[2];  // -1 for a leaf
};

// Counts the leaves under node per depth.
void CountDepths(const CNode *nodes, int node, unsigned bitCount, unsigned groupCount[]) {
    if (nodes[node].child[0] < 0) {
        ASSERT(bitCount < MAX_POSSIBLE_BITS);
        ++groupCount[bitCount];
        return;
    }
    CountDepths(nodes, nodes[node].child[0], bitCount + 1, groupCount);
    CountDepths(nodes, nodes[node].child[1], bitCount + 1, groupCount);
}

}  // namespace

u32 CHuffLengthCode::Length(unsigned v) {
    ASSERT(v < 256);
    return s_lengthCode.length[v];
}

u32 CHuffLengthCode::Code(unsigned v) {
    ASSERT(v < 256);
    return s_lengthCode.code[v];
}

void CHuffEncoder::Build(unsigned symbolCount, const unsigned freq[], CCmpBitWriter *writer) {
    ASSERT(symbolCount <= CMP_HUFF_MAX_SYMBOLS);
    unsigned count = symbolCount;
    while (count && !freq[count - 1])
        --count;
    m_count = count;

    // Most frequent first, ties by ascending symbol.
    u16 sorted[CMP_HUFF_MAX_SYMBOLS];
    unsigned occurring = 0;
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        if (freq[symbol])
            sorted[occurring++] = (u16)symbol;
    }
    std::sort(sorted, sorted + occurring, [freq](u16 a, u16 b) {
        return freq[a] != freq[b] ? freq[a] > freq[b] : a < b;
    });

    unsigned groupCount[MAX_POSSIBLE_BITS + 1] = {};
    if (occurring < 2) {
        groupCount[0] = occurring;
    } else {
        // Two queues in one array: leaves join in rising frequency, and the two oldest nodes
        // not yet combined are always the two lightest.
        CNode nodes[2 * CMP_HUFF_MAX_SYMBOLS - 1];
        const unsigned total = 2 * occurring - 1;
        int nextLeaf = (int)occurring - 1;
        unsigned nodeCount = 0;
        unsigned combined = 0;
        while (nodeCount < total) {
            unsigned uncombined = nodeCount - combined;
            if (nextLeaf >= 0 &&
                (uncombined < 2 ||
                 nodes[combined].weight + nodes[combined + 1].weight >= freq[sorted[nextLeaf]])) {
                nodes[nodeCount++] = CNode{freq[sorted[nextLeaf--]], {-1, -1}};
            } else {
                nodes[nodeCount++] = CNode{nodes[combined].weight + nodes[combined + 1].weight,
                                           {(int)combined, (int)combined + 1}};
                combined += 2;
            }
        }
        CountDepths(nodes, (int)total - 1, 0, groupCount);

        // Limit to 31 bits: a pair at the deepest length becomes one leaf a level up plus the
        // other moved below the deepest shorter leaf, which itself goes one level down.
        for (unsigned len = MAX_POSSIBLE_BITS; len > CMP_HUFF_MAX_BITS; --len) {
            while (groupCount[len] > 0) {
                unsigned j = len - 2;
                while (j > 0 && !groupCount[j])
                    --j;
                groupCount[len] -= 2;
                groupCount[len - 1] += 1;
                groupCount[j + 1] += 2;
                groupCount[j] -= 1;
            }
        }
        ASSERT(!groupCount[0]);
    }

    // Lengths by rank: the most frequent symbols take the shortest codes.
    u8 lengths[CMP_HUFF_MAX_SYMBOLS] = {};
    const unsigned totalSymbolCount = count;
    unsigned rank = 0;
    for (unsigned len = 1; len <= CMP_HUFF_MAX_BITS; ++len) {
        for (unsigned i = 0; i < groupCount[len]; ++i) {
            unsigned symbol = sorted[rank++];
            ASSERT(symbol < totalSymbolCount);
            lengths[symbol] = (u8)len;
        }
    }
    ASSERT(rank == occurring || occurring < 2);

    // Codes by length, symbols ascending within a length.
    for (unsigned symbol = 0; symbol < count; ++symbol)
        m_codes[symbol] = CHuffCode{0, 0};
    u32 value = 1;
    for (unsigned len = 1; len <= CMP_HUFF_MAX_BITS; ++len) {
        for (unsigned symbol = 0; symbol < count; ++symbol) {
            if (lengths[symbol] == len)
                m_codes[symbol] = CHuffCode{len, value--};
        }
        value = 2 * value + 1;
    }
    for (unsigned symbol = 0; symbol < count; ++symbol)
        ASSERT(m_codes[symbol].bitCount < 8 * sizeof(m_codes[symbol].value));

    if (!writer)
        return;
    // The symbol count, then runs of up to 8 equal lengths from the last symbol down.
    ASSERT(count <= 0xFFFF);
    writer->Write(count, 16);
    unsigned processed = 0;
    int symbol = (int)count - 1;
    while (symbol >= 0) {
        unsigned bitCount = lengths[symbol];
        unsigned run = 1;
        while (symbol - (int)run >= 0 && lengths[symbol - run] == bitCount && run < 8)
            ++run;
        unsigned count = run - 1;
        ASSERT(count <= 7);
        ASSERT(bitCount <= 0x1f);
        unsigned v = 32 * count + bitCount;
        writer->Write(s_lengthCode.code[v], s_lengthCode.length[v]);
        symbol -= (int)run;
        processed += run;
    }
    ASSERT(processed <= symbolCount);
}

BOOL CHuffReadLengths(CCmpBitReader *reader, unsigned maxSymbols, CHuffLengths *table) {
    ASSERT(maxSymbols <= CMP_HUFF_MAX_SYMBOLS);
    unsigned count = reader->Read(16);
    if (count > maxSymbols)
        return FALSE;

    table->count = count;
    table->coded = false;
    table->zeroSymbol = 0;
    for (unsigned &n : table->lengthCount)
        n = 0;
    int symbol = (int)count - 1;
    while (symbol >= 0) {
        unsigned v = 0;
        // The fixed code is complete: every bit pattern decodes.
        BOOL decoded = s_lengthCodeDecoder.Decode(reader, &v);
        ASSERT(decoded);
        unsigned run = (v >> 5) + 1;
        unsigned len = v & 31;
        if ((int)run > symbol + 1) {
            // Damaged: an empty table.
            table->count = 0;
            table->coded = false;
            return TRUE;
        }
        for (unsigned i = 0; i < run; ++i)
            table->lengths[symbol - i] = (u8)len;
        table->lengthCount[len] += run;
        table->coded |= len != 0;
        symbol -= (int)run;
    }
    // A table with one symbol gives it the empty code; an empty table stays empty.
    if (!table->coded && count)
        table->zeroSymbol = count - 1;
    return TRUE;
}

BOOL CHuffDecoder::Read(CCmpBitReader *reader, unsigned maxSymbols) {
    CHuffLengths lengths;
    if (!CHuffReadLengths(reader, maxSymbols, &lengths))
        return FALSE;
    Build(lengths);
    return TRUE;
}

// Height decoding: per chunk a header, a canonical Huffman table and 64 blocks of 4 x 4
// coefficients of a two-level integer Haar step.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/TerrainCodec.h"

namespace {

enum : unsigned {
    HUFF_SYMBOLS     = 1024,
    HUFF_MAX_LEN     = 18,
    HUFF_FIRST_BITS  = 8,
    HUFF_ESCAPE      = 1023,
    HUFF_SYMBOL_BITS = 10,
    CHUNK            = 32,
    BLOCK            = 4,
};

// Most significant bit first; zeros past the end. Whole-stream bit position in place of the
// window and reserve words: the bits left and the window count follow from it.
class TrnBitStore {
public:
    TrnBitStore(const u8 *data, const u8 *end) : m_data(data), m_bits((u64)(end - data) * 8) {}

    // The position may run past the end, so the subtraction is guarded against wrapping.
    u64 BitsLeft() const { return m_pos < m_bits ? m_bits - m_pos : 0; }
    u32 WindowCount() const { return (u32)(BitsLeft() < 32 ? BitsLeft() : 32); }
    u32 Peek(unsigned bitCount) const {
        ASSERT(bitCount);
        // Keeps the mask shift below 32, where it would be undefined.
        ASSERT(bitCount < 8 * sizeof(u32));
        // The 40 bits from the current byte on hold any field of up to 32 bits.
        u64 w = 0;
        u64 byte = m_pos >> 3;
        for (unsigned i = 0; i < 5; ++i, ++byte)
            w = w << 8 | (byte < m_bits / 8 ? m_data[byte] : 0);
        // At bit 13 with bitCount 8, the word starts at byte 1, the field 5 bits in, so the shift
        // is 40 - 5 - 8 = 27.
        return (u32)(w >> (40 - (m_pos & 7) - bitCount)) & ((1u << bitCount) - 1);
    }
    // Unbounded on purpose of the zero padding: reading on past the end yields zeros, and callers
    // test WindowCount to notice it.
    void Skip(unsigned bitCount) { m_pos += bitCount; }
    u32 Read(unsigned bitCount) {
        u32 v = Peek(bitCount);
        Skip(bitCount);
        return v;
    }
    void Align() {
        if (WindowCount())
            m_pos = (m_pos + 7) & ~(u64)7;
    }
    // Rounds a partly read byte up and stops at the stream length, so a cursor moved by it stays
    // within the data.
    u64 BytesConsumed() const {
        u64 bytes = (m_pos + 7) / 8;
        return bytes < m_bits / 8 ? bytes : m_bits / 8;
    }

private:
    const u8 *m_data;
    u64 m_bits;
    u64 m_pos = 0;
};

// A length of 0 means that no code of 8 bits or fewer starts with these bits.
struct HuffEntry {
    u16 symbol;
    u8 length;
};

// Read must succeed before Decode is used. Codes up to 8 bits resolve with one lookup in m_first;
// longer ones are matched length by length against the first and last code of each.
class TrnHuffman {
public:
    // Reads and builds the table; FALSE (logged) for a table the decoder cannot use.
    BOOL Read(TrnBitStore *bits) {
        unsigned width = bits->Read(8) + 1;
        // Peek takes at most 31 bits, and the stored byte could ask for 256.
        if (width >= 32) {
            LogMsg(LOG_TYPE_ERROR, "Terrain: height table count width %u too large", width);
            return FALSE;
        }
        // Each code of length len takes 2^(18 - len) of the 2^18 code space. One code of length 1
        // and two of length 2 fill it: 131072 + 2 * 65536 = 262144.
        u64 total = 0, kraft = 0;
        for (unsigned len = 1; len <= HUFF_MAX_LEN; ++len) {
            m_counts[len] = bits->Read(width);
            total += m_counts[len];
            kraft += (u64)m_counts[len] << (HUFF_MAX_LEN - len);
        }
        if (!bits->WindowCount()) {
            LogMsg(LOG_TYPE_ERROR, "Terrain: height data end before a code table");
            return FALSE;
        }
        // The limit on total also keeps the symbol loop within m_symbols.
        if (total > HUFF_SYMBOLS || kraft > (1u << HUFF_MAX_LEN)) {
            LogMsg(LOG_TYPE_ERROR, "Terrain: height code table is not a prefix code");
            return FALSE;
        }
        m_symbolCount = (unsigned)total;
        bool seen[HUFF_SYMBOLS] = {};
        for (unsigned i = 0; i < m_symbolCount; ++i) {
            u32 symbol = bits->Read(HUFF_SYMBOL_BITS);
            // Ten bits give at most 1023, so the index stays inside seen.
            if (seen[symbol]) {
                LogMsg(LOG_TYPE_ERROR, "Terrain: height code table repeats symbol %u", symbol);
                return FALSE;
            }
            seen[symbol] = true;
            m_symbols[i] = (u16)symbol;
        }
        Build();
        return TRUE;
    }

    // Takes one symbol off the stream, consuming just the bits of its code even though 8 are
    // peeked.
    u32 Decode(TrnBitStore *bits) const {
        const HuffEntry &entry = m_first[bits->Peek(HUFF_FIRST_BITS)];
        if (entry.length) {
            bits->Skip(entry.length);
            return entry.symbol;
        }
        u32 v = bits->Read(HUFF_FIRST_BITS);
        for (unsigned len = HUFF_FIRST_BITS + 1; len <= HUFF_MAX_LEN; ++len) {
            v = v * 2 + bits->Read(1);
            // A prefix code never lands below the first code of a length it reaches.
            if (m_lastCode[len] != -1 && (i32)v <= m_lastCode[len] && (i32)v >= m_firstCode[len])
                return m_symbols[m_firstIndex[len] + v - (u32)m_firstCode[len]];
        }
        // Reached only when the table leaves code space unassigned and the bits fall there; 18
        // bits are consumed by then.
        return 0;
    }

private:
    // Assigns canonical codes: consecutive within a length, then doubled for the next. Counts of
    // one at length 1 and two at length 2 give 0, 10 and 11.
    void Build() {
        memset(m_first, 0, sizeof(m_first));
        u32 code = 0;
        unsigned index = 0;
        for (unsigned len = 1; len <= HUFF_MAX_LEN; ++len) {
            // Marks a length without codes; its first code and index may be left over from an
            // earlier table and must not be read.
            m_lastCode[len] = -1;
            if (m_counts[len]) {
                m_firstIndex[len] = index;
                m_firstCode[len] = (i32)code;
                m_lastCode[len] = (i32)(code + m_counts[len] - 1);
            }
            for (u32 i = 0; i < m_counts[len]; ++i, ++code, ++index) {
                if (len > HUFF_FIRST_BITS)
                    continue;
                // A short code owns every 8-bit pattern it begins: code 101 (5) of length 3 fills
                // entries 160 to 191.
                unsigned span = 1u << (HUFF_FIRST_BITS - len);
                for (unsigned e = 0; e < span; ++e)
                    m_first[code * span + e] = {m_symbols[index], (u8)len};
            }
            code *= 2;
        }
    }

    u32 m_counts[HUFF_MAX_LEN + 1] = {};
    u16 m_symbols[HUFF_SYMBOLS] = {};
    unsigned m_symbolCount = 0;
    HuffEntry m_first[1u << HUFF_FIRST_BITS] = {};
    u32 m_firstIndex[HUFF_MAX_LEN + 1] = {};
    i32 m_firstCode[HUFF_MAX_LEN + 1] = {};
    i32 m_lastCode[HUFF_MAX_LEN + 1] = {};
};

i32 ReadSigned16(TrnBitStore *bits) {
    // The narrowing casts restore the sign: 0xFFFF becomes -1.
    return (i32)(i16)(u16)bits->Read(16);
}

// (a, b, c, d) -> (a - b - c, a - b + c, a + b - d, a + b + d)
void InverseStep(i32 *v, unsigned stride) {
    // All four are read first because the results overwrite them. (10, 3, 1, 2) becomes (6, 8, 11,
    // 15): pairs centred on a - b = 7 and a + b = 13.
    i32 a = v[0], b = v[stride], c = v[2 * stride], d = v[3 * stride];
    v[0] = a - b - c;
    v[stride] = a - b + c;
    v[2 * stride] = a + b - d;
    v[3 * stride] = a + b + d;
}

// The header gives a base and a width for each block's first coefficient and for escaped ones; the
// code table follows on a byte boundary.
BOOL DecodeChunk(TrnBitStore *bits, float *chunk) {
    i32 dcBase = ReadSigned16(bits);
    unsigned dcWidth = bits->Read(4) + 1;
    i32 escBase = ReadSigned16(bits);
    unsigned escWidth = bits->Read(4) + 1;
    bits->Align();
    // Large and rebuilt per chunk: keep it off the stack.
    static thread_local TrnHuffman s_huff;
    if (!s_huff.Read(bits))
        return FALSE;
    for (unsigned by = 0; by < CHUNK / BLOCK; ++by) {
        for (unsigned bx = 0; bx < CHUNK / BLOCK; ++bx) {
            i32 k[16];
            if (!bits->WindowCount()) {
                LogMsg(LOG_TYPE_ERROR, "Terrain: height data end before a block");
                return FALSE;
            }
            // 16-bit fields need width 16; Read takes at most 31 bits.
            k[0] = dcBase + (i32)bits->Read(dcWidth);
            for (unsigned i = 1; i < 16; ++i) {
                if (!bits->WindowCount()) {
                    LogMsg(LOG_TYPE_ERROR, "Terrain: height data end inside a block");
                    return FALSE;
                }
                // Symbols 0 to 1022 stand for -512 to 510; values outside that range go through
                // the escape.
                u32 s = s_huff.Decode(bits);
                k[i] = s == HUFF_ESCAPE ? escBase + (i32)bits->Read(escWidth) : (i32)s - 512;
            }
            // Columns are undone first with stride 4, then rows with stride 1.
            for (unsigned j = 0; j < BLOCK; ++j)
                InverseStep(k + j, BLOCK);
            for (unsigned i = 0; i < BLOCK; ++i)
                InverseStep(k + BLOCK * i, 1);
            for (unsigned i = 0; i < BLOCK; ++i)
                for (unsigned j = 0; j < BLOCK; ++j)
                    chunk[(BLOCK * by + i) * CHUNK + BLOCK * bx + j] = (float)k[BLOCK * i + j];
        }
    }
    // The next chunk's header starts on a whole byte.
    bits->Align();
    return TRUE;
}

}  // namespace

// Appends the decoded chunks to out, each as 32 rows of 32. On failure out returns to its old
// count and the cursor does not move.
BOOL TerrainHeightDecode(const Coord2u *dims, const u8 **cursor, const u8 *end,
                         TArray<float> *out) {
    ASSERT(dims->x % CHUNK == 0);
    ASSERT(dims->y % CHUNK == 0);
    ASSERT(*cursor <= end);
    TrnBitStore bits(*cursor, end);
    unsigned start = out->Count();
    u32 chunks = (dims->x / CHUNK) * (dims->y / CHUNK);
    // Room for all chunks is made up front, since DecodeChunk writes through a raw pointer.
    out->SetCount(start + dims->x * dims->y);
    for (u32 c = 0; c < chunks; ++c) {
        if (!DecodeChunk(&bits, out->Ptr() + start + c * CHUNK * CHUNK)) {
            out->SetCount(start);
            return FALSE;
        }
    }
    bits.Align();
    *cursor += bits.BytesConsumed();
    return TRUE;
}

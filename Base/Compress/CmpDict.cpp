#include "Base/Compress/CmpDict.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "Base/Compress/CmpHuff.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/HashRand.h"

namespace {

// Matches the writer codes, and the stream header fields it always writes.
constexpr unsigned MIN_LENGTH = 3;
constexpr unsigned MAX_LENGTH = 258;
constexpr unsigned MIN_DELTA_LENGTH = 6;
constexpr unsigned MAX_DELTA_LENGTH = 261;
// Delta sources this close to the previous one continue from the old data.
constexpr unsigned DELTA_NEAR = MIN_DELTA_LENGTH + 255;

constexpr unsigned WINDOW_SIZE = 32768;
constexpr unsigned WINDOW_MASK = WINDOW_SIZE - 1;
constexpr unsigned HASH3_MASK = 0x7FFF;
constexpr unsigned HASH6_SIZE = 1u << 18;
constexpr unsigned HASH6_MASK = HASH6_SIZE - 1;
// An empty window slot lies out of reach of every position.
constexpr int WINDOW_EMPTY = -(int)WINDOW_SIZE - 1;

constexpr unsigned LIT_LEN_SYMBOLS = 285;
constexpr unsigned LIT_LEN_DELTA_SYMBOLS = 314;
constexpr unsigned DIST_WINDOW_SYMBOLS = 32;
constexpr unsigned DIST_WINDOW_USED = 30;  // 30 and 31 never occur
constexpr unsigned DIST_DELTA_SYMBOLS = 124;
constexpr unsigned LENGTH_CODES = 29;

constexpr unsigned BLOCK_TOKENS = 65536;
constexpr unsigned BLOCK_STEP = 4096;
constexpr unsigned FLUSH_MATCHES = 5120;

// Length codes: offset = length - minimum; code c covers s_baseLength[c] plus its extra bits.
constexpr u8 s_extraBitsLength[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr u8 s_baseLength[LENGTH_CODES] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,
                                           12, 14, 16, 20, 24, 28, 32,  40,  48,  56,
                                           64, 80, 96, 112, 128, 160, 192, 224, 255};

struct CCodeLengthTable {
    u8 code[256] = {};
};
constexpr CCodeLengthTable MakeCodeLength() {
    CCodeLengthTable table;
    for (unsigned c = 0; c + 1 < LENGTH_CODES; ++c) {
        for (unsigned offset = s_baseLength[c]; offset < s_baseLength[c] + (1u << s_extraBitsLength[c]);
             ++offset)
            table.code[offset] = (u8)c;
    }
    table.code[255] = LENGTH_CODES - 1;  // 255 always takes the last code
    return table;
}
constexpr CCodeLengthTable s_codeLengthTable = MakeCodeLength();
constexpr const u8 (&s_codeLength)[256] = s_codeLengthTable.code;

// Distance codes: v < 4 is its own code; otherwise 2h + (bit h - 1 of v) for the highest set
// bit h, carrying h - 1 extra bits.
inline unsigned DistCode(u32 v) {
    if (v < 4)
        return v;
    unsigned h = 31 - (unsigned)__builtin_clz(v);
    return 2 * h + ((v >> (h - 1)) & 1);
}
constexpr u32 DistBase(unsigned m) {
    return m < 4 ? m : (2u + (m & 1)) << (m / 2 - 1);
}
constexpr unsigned DistExtra(unsigned m) {
    return m < 4 ? 0 : m / 2 - 1;
}

struct CDistTables {
    u8 extraWindow[DIST_WINDOW_SYMBOLS] = {};
    u32 baseWindow[DIST_WINDOW_SYMBOLS] = {};
    u8 extraDelta[DIST_DELTA_SYMBOLS] = {};
    u32 baseDelta[DIST_DELTA_SYMBOLS] = {};
};
constexpr CDistTables MakeDistTables() {
    CDistTables tables;
    for (unsigned m = 0; m < DIST_WINDOW_SYMBOLS; ++m) {
        tables.extraWindow[m] = (u8)DistExtra(m);
        tables.baseWindow[m] = DistBase(m);
    }
    // Delta symbol G: magnitude code G / 2, negative (or zero) when G is odd.
    for (unsigned g = 0; g < DIST_DELTA_SYMBOLS; ++g) {
        tables.extraDelta[g] = (u8)DistExtra(g / 2);
        tables.baseDelta[g] = DistBase(g / 2);
    }
    return tables;
}
constexpr CDistTables s_dist = MakeDistTables();
constexpr const u8 (&s_extraBitsDistance)[DIST_WINDOW_SYMBOLS] = s_dist.extraWindow;
constexpr const u8 (&s_extraBitsDistanceDelta)[DIST_DELTA_SYMBOLS] = s_dist.extraDelta;

inline unsigned DeltaCode(int difference) {
    if (difference <= 0)
        return 2 * DistCode((u32)-(i64)difference) + 1;
    return 2 * DistCode((u32)difference);
}

//============================================================================
// Rolling hash: slot j AND 7 of the ring holds P[j], the sum of T over bytes 0..j-1. For the
// position about to be entered the ring holds P[p .. p + 7].
class CHashRing {
public:
    void Init(const u8 *data, unsigned bytes) {
        m_data = data;
        m_bytes = bytes;
        m_offset = 0;
        memset(m_sum, 0, sizeof(m_sum));
        for (unsigned j = 1; j <= 7 && j <= bytes; ++j)
            m_sum[j] = m_sum[j - 1] + g_hashRandTable[data[j - 1]];
    }
    unsigned Hash3() const { return (m_sum[(m_offset + 3) & 7] - m_sum[m_offset & 7]) & HASH3_MASK; }
    unsigned Hash6() const { return (m_sum[(m_offset + 6) & 7] - m_sum[m_offset & 7]) & HASH6_MASK; }
    // Positions entered so far.
    unsigned Offset() const { return m_offset; }
    void Enter(unsigned offset) {
        ASSERT(offset == m_offset);
        ++m_offset;
        if (offset + 7 < m_bytes)
            m_sum[offset & 7] = m_sum[(offset + 7) & 7] + g_hashRandTable[m_data[offset + 7]];
    }

private:
    const u8 *m_data;
    unsigned m_bytes;
    unsigned m_offset;
    u32 m_sum[8];
};

inline u32 Load32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}
inline u16 Load16(const u8 *p) {
    u16 v;
    memcpy(&v, p, 2);
    return v;
}

// Count of equal bytes at a and b, from start up to limit.
inline unsigned MatchExtend(const u8 *a, const u8 *b, unsigned start, unsigned limit) {
    unsigned len = start;
    while (len + 8 <= limit) {
        u64 x, y;
        memcpy(&x, a + len, 8);
        memcpy(&y, b + len, 8);
        if (x != y)
            return len + ((unsigned)__builtin_ctzll(x ^ y) >> 3);
        len += 8;
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

struct CMatch {
    unsigned length;  // 0: none
    unsigned where;   // window: distance - 1; old data: the old position
};

//============================================================================
class CDictEncoder {
public:
    // An encoder's tables start empty and every run leaves them empty again.
    void InitEmpty();
    void Destroy();
    void Run(CCmpBitWriter *writer, const u8 *source, unsigned sourceBytes, const u8 *oldSource,
             unsigned oldSourceBytes);

private:
    CMatch SearchWindow(unsigned p, unsigned hash) const;
    CMatch SearchOld(unsigned p, unsigned hash) const;
    void Enter(unsigned p);
    void AddLiteral(unsigned byte);
    void AddWindow(unsigned spanLength, unsigned distValue);
    void AddDelta(unsigned spanLength, int difference);
    void TokenAdded();
    void Flush();

    CCmpBitWriter *m_writer;
    const u8 *m_source;
    unsigned m_sourceBytes;
    const u8 *m_old;
    unsigned m_oldBytes;
    BOOL m_delta;

    CHashRing m_ring;
    int m_head[WINDOW_SIZE];
    int m_prev[WINDOW_SIZE];
    int *m_oldHead;  // HASH6_SIZE entries, -1 empty; made by the first delta run
    int *m_oldPrev;  // one per old byte

    // The block being built.
    unsigned m_tokenCount;
    unsigned m_windowCount;
    unsigned m_deltaCount;
    unsigned m_mark;
    u16 m_tokens[BLOCK_TOKENS];
    u16 m_windowDist[BLOCK_TOKENS];
    int m_deltaDiff[BLOCK_TOKENS];
    unsigned m_litLenFreq[LIT_LEN_DELTA_SYMBOLS];
    unsigned m_distWindowFreq[DIST_WINDOW_SYMBOLS];
    unsigned m_distDeltaFreq[DIST_DELTA_SYMBOLS];
    CHuffEncoder m_huff[3];
};

CMatch CDictEncoder::SearchWindow(unsigned p, unsigned hash) const {
    const u8 *src = m_source;
    const unsigned n = m_sourceBytes;
    CMatch result = {0, 0};
    unsigned best = MIN_LENGTH - 1;
    if (p + best >= n)
        return result;
    const unsigned limit = n - p < MAX_LENGTH ? n - p : MAX_LENGTH;
    const u8 *here = src + p;
    int candidate = m_head[hash];
    for (unsigned k = 1;; ++k) {
        if ((u32)((int)p - candidate) > WINDOW_SIZE)
            break;
        if (!(k & 63) && (best > 9 || k == 256))
            break;
        if (p + best >= n)
            break;
        const u8 *there = src + candidate;
        if (candidate + best < n && there[best] == here[best] && there[0] == here[0] &&
            there[1] == here[1] && there[2] == here[2]) {
            unsigned length = MatchExtend(there, here, MIN_LENGTH, limit);
            if (length > best) {
                best = length;
                result = CMatch{length, p - (unsigned)candidate - 1};
                if (length == MAX_LENGTH)
                    break;
            }
        }
        candidate = m_prev[candidate & WINDOW_MASK];
    }
    return result;
}

CMatch CDictEncoder::SearchOld(unsigned p, unsigned hash) const {
    const unsigned n = m_sourceBytes;
    CMatch result = {0, 0};
    unsigned best = MIN_DELTA_LENGTH - 1;
    const u8 *here = m_source + p;
    unsigned k = 0;
    for (int t = m_oldHead[hash]; t != -1; t = m_oldPrev[t]) {
        ++k;
        if (!(k & 63) && (best > 12 || k == 256))
            break;
        if (p + best >= n)
            break;
        const unsigned old = (unsigned)t;
        if (old + best >= m_oldBytes || old + best >= n)
            continue;
        const u8 *there = m_old + old;
        if (there[best] != here[best] || Load32(there) != Load32(here) ||
            Load16(there + 4) != Load16(here + 4))
            continue;
        unsigned limit = m_oldBytes - old;
        if (n - p < limit)
            limit = n - p;
        if (limit > MAX_DELTA_LENGTH)
            limit = MAX_DELTA_LENGTH;
        unsigned length = MatchExtend(there, here, MIN_DELTA_LENGTH, limit);
        if (length > best) {
            best = length;
            result = CMatch{length, old};
            if (length == MAX_DELTA_LENGTH)
                break;
        }
    }
    return result;
}

void CDictEncoder::Enter(unsigned p) {
    if (p + 3 < m_sourceBytes) {
        unsigned hash = m_ring.Hash3();
        m_prev[p & WINDOW_MASK] = m_head[hash];
        m_head[hash] = (int)p;
    }
    m_ring.Enter(p);
}

void CDictEncoder::AddLiteral(unsigned byte) {
    m_tokens[m_tokenCount++] = (u16)byte;
    ++m_litLenFreq[byte];
    TokenAdded();
}

void CDictEncoder::AddWindow(unsigned spanLength, unsigned distValue) {
    ASSERT(spanLength >= MIN_LENGTH);
    unsigned length = spanLength - MIN_LENGTH;
    ASSERT(length < arrsize(s_codeLength));
    m_tokens[m_tokenCount++] = (u16)(256 + length);
    m_windowDist[m_windowCount++] = (u16)distValue;
    unsigned litLenCode = 256 + s_codeLength[length];
    unsigned distCode = DistCode(distValue);
    ASSERT(litLenCode < arrsize(m_litLenFreq));
    ASSERT(distCode < arrsize(m_distWindowFreq));
    ++m_litLenFreq[litLenCode];
    ++m_distWindowFreq[distCode];
    TokenAdded();
}

void CDictEncoder::AddDelta(unsigned spanLength, int difference) {
    ASSERT(spanLength >= MIN_DELTA_LENGTH);
    unsigned length = spanLength - MIN_DELTA_LENGTH;
    ASSERT(length < arrsize(s_codeLength));
    m_tokens[m_tokenCount++] = (u16)(512 + length);
    m_deltaDiff[m_deltaCount++] = difference;
    unsigned litLenCode = LIT_LEN_SYMBOLS + s_codeLength[length];
    unsigned distCode = DeltaCode(difference);
    ASSERT(litLenCode < arrsize(m_litLenFreq));
    ASSERT(distCode < arrsize(m_distDeltaFreq));
    ++m_litLenFreq[litLenCode];
    ++m_distDeltaFreq[distCode];
    TokenAdded();
}

void CDictEncoder::TokenAdded() {
    if (m_tokenCount % BLOCK_STEP)
        return;
    if (m_tokenCount == BLOCK_TOKENS) {
        Flush();
        return;
    }
    // Many matches, or a burst of them since the last step: start fresh tables.
    unsigned s = m_windowCount + m_deltaCount;
    if ((int)(2 * s) - (int)m_mark >= (int)FLUSH_MATCHES)
        Flush();
    else
        m_mark = s;
}

void CDictEncoder::Flush() {
    if (!m_tokenCount)
        return;
    CCmpBitWriter *writer = m_writer;
    m_huff[0].Build(m_delta ? LIT_LEN_DELTA_SYMBOLS : LIT_LEN_SYMBOLS, m_litLenFreq, writer);
    m_huff[1].Build(DIST_WINDOW_SYMBOLS, m_distWindowFreq, writer);
    if (m_delta)
        m_huff[2].Build(DIST_DELTA_SYMBOLS, m_distDeltaFreq, writer);
    unsigned totalCode = ((m_tokenCount + BLOCK_STEP - 1) >> 12) - 1;
    ASSERT(totalCode < 0x10);
    writer->Write(totalCode, 4);

    unsigned windowIndex = 0, deltaIndex = 0;
    for (unsigned i = 0; i < m_tokenCount; ++i) {
        unsigned token = m_tokens[i];
        if (token < 256) {
            m_huff[0].WriteSymbol(writer, token);
        } else if (token < 512) {
            unsigned length = token - 256;
            unsigned code = s_codeLength[length];
            m_huff[0].WriteSymbol(writer, 256 + code);
            writer->Write(length - s_baseLength[code], s_extraBitsLength[code]);
            unsigned v = m_windowDist[windowIndex++];
            unsigned distCode = DistCode(v);
            m_huff[1].WriteSymbol(writer, distCode);
            writer->Write(v - DistBase(distCode), s_extraBitsDistance[distCode]);
        } else {
            unsigned length = token - 512;
            unsigned code = s_codeLength[length];
            m_huff[0].WriteSymbol(writer, LIT_LEN_SYMBOLS + code);
            writer->Write(length - s_baseLength[code], s_extraBitsLength[code]);
            int difference = m_deltaDiff[deltaIndex++];
            unsigned distCode = DeltaCode(difference);
            u32 magnitude = difference < 0 ? (u32)-(i64)difference : (u32)difference;
            m_huff[2].WriteSymbol(writer, distCode);
            writer->Write(magnitude - DistBase(distCode / 2), s_extraBitsDistanceDelta[distCode]);
        }
    }

    m_tokenCount = m_windowCount = m_deltaCount = m_mark = 0;
    memset(m_litLenFreq, 0, sizeof(m_litLenFreq));
    memset(m_distWindowFreq, 0, sizeof(m_distWindowFreq));
    memset(m_distDeltaFreq, 0, sizeof(m_distDeltaFreq));
}

void CDictEncoder::InitEmpty() {
    for (int &slot : m_head)
        slot = WINDOW_EMPTY;
    m_oldHead = NULL;
}

void CDictEncoder::Destroy() {
    FREE(m_oldHead);
}

void CDictEncoder::Run(CCmpBitWriter *writer, const u8 *source, unsigned sourceBytes,
                       const u8 *oldSource, unsigned oldSourceBytes) {
    m_writer = writer;
    m_source = source;
    m_sourceBytes = sourceBytes;
    m_old = oldSource;
    m_oldBytes = oldSourceBytes;
    m_delta = oldSource != NULL;
    m_tokenCount = m_windowCount = m_deltaCount = m_mark = 0;
    memset(m_litLenFreq, 0, sizeof(m_litLenFreq));
    memset(m_distWindowFreq, 0, sizeof(m_distWindowFreq));
    memset(m_distDeltaFreq, 0, sizeof(m_distDeltaFreq));

    writer->Write(MIN_LENGTH - 1, 4);
    m_oldPrev = NULL;
    if (m_delta) {
        writer->Write(MIN_DELTA_LENGTH - 1, 4);
        if (!m_oldHead) {
            m_oldHead = (int *)ALLOC(HASH6_SIZE * sizeof(int));
            memset(m_oldHead, 0xFF, HASH6_SIZE * sizeof(int));
        }
        m_oldPrev = (int *)ALLOC(ARRAY_BYTES(oldSourceBytes ? oldSourceBytes : 1, sizeof(int)));
        // Old positions with six bytes after them, but the last such one.
        CHashRing oldRing;
        oldRing.Init(oldSource, oldSourceBytes);
        for (unsigned t = 0; t + 7 <= oldSourceBytes; ++t) {
            unsigned hash = oldRing.Hash6();
            m_oldPrev[t] = m_oldHead[hash];
            m_oldHead[hash] = (int)t;
            oldRing.Enter(t);
        }
    }

    m_ring.Init(source, sourceBytes);
    const unsigned n = sourceBytes;
    // The pending match was found at the previous position and is not written yet. The
    // expected old position mirrors the reader's.
    CMatch pending = {0, 0};
    BOOL pendingDelta = FALSE;
    int pendingDifference = 0;
    i64 pendingExpected = 0;
    i64 expected = 0;
    i64 previousSource = 0;
    unsigned p = 0;
    while (p < n) {
        CMatch oldMatch = {0, 0};
        if (m_delta)
            oldMatch = SearchOld(p, m_ring.Hash6());
        CMatch match = SearchWindow(p, m_ring.Hash3());
        unsigned spanLength = match.length;
        ASSERT(!spanLength || (spanLength >= MIN_LENGTH));
        unsigned newLength = oldMatch.length > match.length ? oldMatch.length : match.length;

        if (pending.length && pending.length >= newLength) {
            if (pendingDelta) {
                AddDelta(pending.length, pendingDifference);
                previousSource = pending.where;
            } else {
                AddWindow(pending.length, pending.where);
            }
            expected = pendingExpected;
            for (unsigned q = p; q + 1 < p + pending.length; ++q)
                Enter(q);
            p += pending.length - 1;
            pending.length = 0;
            continue;
        }

        if (pending.length)
            AddLiteral(m_source[p - 1]);
        else if (!newLength)
            AddLiteral(m_source[p]);
        Enter(p);
        if (oldMatch.length > match.length) {
            pending = oldMatch;
            pendingDelta = TRUE;
            i64 t = oldMatch.where;
            pendingDifference = (int)(t - expected);
            i64 jump = t - previousSource;
            pendingExpected = (jump <= DELTA_NEAR && jump >= -(i64)DELTA_NEAR)
                                  ? t + oldMatch.length
                                  : expected + oldMatch.length;
        } else {
            pending = match;
            pendingDelta = FALSE;
            pendingExpected = expected + match.length;
        }
        ++expected;
        ++p;

        // Nothing more can be stored: the caller will keep the source as it is.
        if (writer->Overflowed())
            break;
    }
    if (!writer->Overflowed())
        Flush();

    // Empty the heads this run filled, by walking the same hashes again: far less work than
    // refilling whole tables when the source is small.
    const unsigned entered = m_ring.Offset();
    if (entered >= WINDOW_SIZE) {
        for (int &slot : m_head)
            slot = WINDOW_EMPTY;
    } else {
        CHashRing ring;
        ring.Init(source, sourceBytes);
        for (unsigned q = 0; q < entered; ++q) {
            if (q + 3 < sourceBytes)
                m_head[ring.Hash3()] = WINDOW_EMPTY;
            ring.Enter(q);
        }
    }
    if (m_delta) {
        CHashRing oldRing;
        oldRing.Init(oldSource, oldSourceBytes);
        for (unsigned t = 0; t + 7 <= oldSourceBytes; ++t) {
            m_oldHead[oldRing.Hash6()] = -1;
            oldRing.Enter(t);
        }
    }
    FREE(m_oldPrev);
}

// One encoder is kept between calls: its tables take over two megabytes, and allocating and
// filling them cost far more than compressing a small source. A call that finds it taken (by
// another thread) makes its own.
std::atomic<CDictEncoder *> s_spareEncoder{nullptr};

CDictEncoder *TakeEncoder() {
    if (CDictEncoder *encoder = s_spareEncoder.exchange(nullptr, std::memory_order_acquire))
        return encoder;
    CDictEncoder *encoder = (CDictEncoder *)ALLOC(sizeof(CDictEncoder));
    encoder->InitEmpty();
    return encoder;
}

void ReturnEncoder(CDictEncoder *encoder) {
    CDictEncoder *none = nullptr;
    if (!s_spareEncoder.compare_exchange_strong(none, encoder, std::memory_order_release,
                                                std::memory_order_relaxed)) {
        encoder->Destroy();
        FREE(encoder);
    }
}

//============================================================================
// Decoding
//
// The literal/length and window-distance codes are decoded with wide tables whose entries
// carry what a token needs. A literal/length entry holds a literal's byte, or a window match's
// whole length when its extra bits lie inside the table's index, and often the distance code
// behind it too, so that most tokens take one lookup. The fast loop runs while the input holds
// whole words for a refill and the output has room for two literals; the rest, and every rare
// case (delta matches, codes longer than a table's index, damaged tables), goes through a
// token decoder that checks everything as it reads.

constexpr unsigned LIT_BITS = 11;
constexpr unsigned DIST_BITS = 8;

// Bits 0-5 of every entry hold the bits a fast decode drops.
constexpr u32 ENTRY_BITS = 63;
// Literal/length entries:
// - a literal: ENTRY_LITERAL and the byte in bits 8-15;
// - a window match: the length in bits 8-16. With ENTRY_DIST the distance symbol is in bits
//   18-22 and the drop covers the whole token. Without, bits 18-22 mask the extra bits of the
//   length that lie beyond the index, which the drop covers, and that are added to bits 8-16
//   (none, mostly);
// - otherwise ENTRY_SLOW, with the symbol in bits 8-16 and its code length as the drop, or
//   ENTRY_LONG.
constexpr u32 ENTRY_LITERAL = 0x80;
constexpr u32 ENTRY_SLOW = 0x40;
constexpr u32 ENTRY_LONG = ENTRY_SLOW | ENTRY_BITS;
constexpr u32 ENTRY_DIST = 1u << 17;
// Window-distance entries: the symbol in bits 8-12 and its code length in bits 16-20; the drop
// covers the extra bits too. ENTRY_SLOW for symbols 30 and 31, or ENTRY_LONG.

// Base and extra-bit mask of each window-distance symbol: the value is the base plus the last
// bits dropped, masked.
struct CDistInfo {
    u32 info[DIST_WINDOW_USED] = {};
};
constexpr CDistInfo MakeDistInfo() {
    CDistInfo table;
    for (unsigned m = 0; m < DIST_WINDOW_USED; ++m)
        table.info[m] = DistBase(m) | (((1u << DistExtra(m)) - 1) << 16);
    return table;
}
constexpr CDistInfo s_distInfo = MakeDistInfo();

// The distance value of an entry whose last drop is its extra bits, taken from the bits before
// the drop.
inline u32 DistValue(u64 bits, u32 entry, unsigned symbol) {
    const u32 info = s_distInfo.info[symbol];
    return (info & 0xFFFF) + ((u32)std::rotl(bits, (int)(entry & ENTRY_BITS)) & (info >> 16));
}

struct CBlockTables {
    u32 litLen[1u << LIT_BITS];
    u32 dist[1u << DIST_BITS];
    CHuffLongCodes litLenLong;
    CHuffLongCodes distLong;
    CHuffDecoder distDelta;
};

// Gives count slots (a power of two) one value, four at a time where they can.
inline void FillSlots(u32 *slots, unsigned count, u32 value) {
    if (count < 4) {
        for (unsigned i = 0; i < count; ++i)
            slots[i] = value;
        return;
    }
    for (unsigned i = 0; i < count; i += 4) {
        slots[i] = value;
        slots[i + 1] = value;
        slots[i + 2] = value;
        slots[i + 3] = value;
    }
}

// Fills the slots of a window-distance code.
void FillDist(u32 *slots, unsigned count, unsigned symbol, unsigned length) {
    u32 value = ENTRY_SLOW | (symbol << 8) | length;
    if (symbol < DIST_WINDOW_USED)
        value = (length << 16) | (symbol << 8) | (length + s_extraBitsDistance[symbol]);
    FillSlots(slots, count, value);
}

// Fills the slots of literal/length codes; the distance table is built already.
class CLitLenFill {
public:
    CLitLenFill(const CBlockTables &tables, unsigned minLength)
        : m_dist(tables.dist), m_minLength(minLength) {}

    // The slots of a code of `length` bits: slot k has the bits after the code in k.
    void operator()(u32 *slots, unsigned count, unsigned symbol, unsigned length) {
        if (symbol < 256) {
            FillSlots(slots, count, ENTRY_LITERAL | (symbol << 8) | length);
            return;
        }
        if (symbol >= LIT_LEN_SYMBOLS) {
            FillSlots(slots, count, ENTRY_SLOW | (symbol << 8) | length);
            return;
        }
        const unsigned code = symbol - 256;
        const unsigned base = m_minLength + s_baseLength[code];
        const unsigned extra = s_extraBitsLength[code];
        const unsigned rest = LIT_BITS - length;
        if (extra > rest) {
            // The extra bits run past the index.
            FillSlots(slots, count, (((1u << extra) - 1) << 18) | (base << 8) | (length + extra));
            return;
        }
        // The extra bits, then what the rest of the index holds of the distance code: no more
        // than the distance index, as longer distance codes are never taken in.
        const unsigned follow = rest - extra;
        const unsigned width = follow < DIST_BITS ? follow : DIST_BITS;
        const u32 *parts = DistParts(width);
        for (unsigned k = 0; k < count; k += 1u << follow) {
            const u32 entry = ((base + (k >> follow)) << 8) | (length + extra);
            for (unsigned after = 0; after < (1u << follow); ++after)
                slots[k + after] = entry + parts[after >> (follow - width)];
        }
    }

private:
    // For the distance codes that fit in `width` bits (at most the distance index), what they
    // add to a length entry: their drop, ENTRY_DIST and the symbol; 0 for the rest.
    const u32 *DistParts(unsigned width) {
        u32 *parts = m_parts + (1u << width) - 1;
        if (m_built & (1u << width))
            return parts;
        m_built |= 1u << width;
        for (unsigned after = 0; after < (1u << width); ++after) {
            const u32 dist = m_dist[after << (DIST_BITS - width)];
            parts[after] = !(dist & ENTRY_SLOW) && (dist >> 16) <= width
                               ? (dist & ENTRY_BITS) | ENTRY_DIST | ((dist & 0x1F00) << 10)
                               : 0;
        }
        return parts;
    }

    const u32 *m_dist;
    unsigned m_minLength;
    unsigned m_built = 0;
    // The parts for `width` bits start at 2^width - 1.
    u32 m_parts[(2u << DIST_BITS) - 1];
};

struct CDecodeState {
    u8 *output;
    unsigned outputBytes;
    const u8 *old;
    unsigned oldBytes;
    unsigned minLength;
    unsigned minDeltaLength;
    // The expected old position, less the output position: literals and window matches move
    // it along with the output.
    i64 expectedAhead;
    i64 previousSource;
};

// Copies a window match when the output has room for the match plus 16 bytes: whole 16- or
// 8-byte words are copied, and the spill past the match's end is overwritten by the bytes that
// follow. A word never reads bytes it has not yet written: a distance below 8 copies from a
// whole number of periods back, at least 8 bytes, once the first such period is in place.
inline void CopyMatchFast(u8 *out, unsigned distance, unsigned length) {
    const u8 *from = out - distance;
    if (distance >= 16) {
        memcpy(out, from, 16);
        for (unsigned i = 16; i < length; i += 16)
            memcpy(out + i, from + i, 16);
        return;
    }
    if (distance >= 8) {
        memcpy(out, from, 8);
        memcpy(out + 8, from + 8, 8);
        for (unsigned i = 16; i < length; i += 8)
            memcpy(out + i, from + i, 8);
        return;
    }
    if (distance == 1) {
        const u64 pattern = 0x0101010101010101ull * *from;
        for (unsigned i = 0; i < length; i += 8)
            memcpy(out + i, &pattern, 8);
        return;
    }
    const unsigned step = (8 + distance - 1) / distance * distance;
    unsigned i = 0;
    for (; i < step && i < length; ++i)
        out[i] = from[i];
    for (; i < length; i += 8)
        memcpy(out + i, out + i - step, 8);
}

// Copies a checked window match, with words when the output has room for their spill.
inline void CopyMatch(u8 *out, const u8 *outputEnd, unsigned distance, unsigned length) {
    if ((size_t)(outputEnd - out) - length >= 16) {
        CopyMatchFast(out, distance, length);
        return;
    }
    const u8 *from = out - distance;
    for (unsigned i = 0; i < length; ++i)
        out[i] = from[i];
}

// The window distance value after a length, decoding any entry: a code longer than the
// table's index, a symbol that never occurs.
BOOL DecodeDistSlow(CCmpBitReader *reader, const CBlockTables &tables, u32 *v) {
    reader->Refill();
    const u32 entry = tables.dist[reader->Bits() >> (64 - DIST_BITS)];
    unsigned symbol = (entry >> 8) & 0x1F;
    unsigned length = (entry & ENTRY_SLOW) ? entry & ENTRY_BITS : (entry >> 16) & 0x1F;
    if (entry == ENTRY_LONG) {
        length = tables.distLong.Decode(reader->RackData0(), &symbol);
        if (!length)
            return FALSE;
    }
    if (symbol >= DIST_WINDOW_USED)
        return FALSE;
    reader->Consume(length);
    *v = s_dist.baseWindow[symbol] + reader->Read(s_extraBitsDistance[symbol]);
    return TRUE;
}

// Decodes one token at *pos, checking every length, distance and old-data range against the
// buffers. FALSE for corrupt data.
BOOL DecodeTokenSlow(CCmpBitReader *reader, const CBlockTables &tables, CDecodeState *st,
                     unsigned *pos) {
    reader->Refill();
    u32 entry = tables.litLen[reader->Bits() >> (64 - LIT_BITS)];
    u8 *const output = st->output;
    const unsigned room = st->outputBytes - *pos;
    if (entry & ENTRY_LITERAL) {
        reader->Consume(entry & 63);
        output[(*pos)++] = (u8)(entry >> 8);
        return TRUE;
    }
    unsigned length;
    unsigned symbol = 256;  // a window match, unless the symbol below says otherwise
    u32 v;
    bool haveDistance = false;
    if (!(entry & ENTRY_SLOW)) {
        // The entry holds the length, and maybe the distance.
        length = (entry >> 8) & 0x1FF;
        if (entry & ENTRY_DIST) {
            v = DistValue(reader->Bits(), entry, (entry >> 18) & 0x1F);
            haveDistance = true;
        } else {
            length += (u32)std::rotl(reader->Bits(), (int)(entry & ENTRY_BITS)) & (entry >> 18);
        }
        reader->Consume(entry & ENTRY_BITS);
    } else {
        symbol = (entry >> 8) & 0x1FF;
        unsigned codeLength = entry & ENTRY_BITS;
        if (entry == ENTRY_LONG) {
            codeLength = tables.litLenLong.Decode(reader->RackData0(), &symbol);
            if (!codeLength)
                return FALSE;
        }
        reader->Consume(codeLength);
        if (symbol < 256) {
            output[(*pos)++] = (u8)symbol;
            return TRUE;
        }
        // The table holds no symbol beyond the method's alphabet.
        unsigned code = symbol - (symbol < LIT_LEN_SYMBOLS ? 256 : LIT_LEN_SYMBOLS);
        ASSERT(code < LENGTH_CODES);
        length = (symbol < LIT_LEN_SYMBOLS ? st->minLength : st->minDeltaLength) +
                 s_baseLength[code] + reader->Read(s_extraBitsLength[code]);
    }

    if (symbol < LIT_LEN_SYMBOLS) {
        if (!haveDistance && !DecodeDistSlow(reader, tables, &v))
            return FALSE;
        if (length > room || v >= *pos)
            return FALSE;
        CopyMatch(output + *pos, output + st->outputBytes, v + 1, length);
        *pos += length;
        return TRUE;
    }

    // A delta match.
    unsigned distCode;
    if (!tables.distDelta.Decode(reader, &distCode))
        return FALSE;
    i64 magnitude = s_dist.baseDelta[distCode] + reader->Read(s_extraBitsDistanceDelta[distCode]);
    i64 expected = *pos + st->expectedAhead;
    i64 source = expected + ((distCode & 1) ? -magnitude : magnitude);
    if (length > room || source < 0 || source + length > st->oldBytes)
        return FALSE;
    const i64 deltaNear = (i64)st->minDeltaLength + 255;
    i64 jump = source - st->previousSource;
    if (jump <= deltaNear && jump >= -deltaNear)
        st->expectedAhead = source - *pos;
    st->previousSource = source;
    memcpy(output + *pos, st->old + source, length);
    *pos += length;
    return TRUE;
}

// Decodes up to tokenCount tokens of a block, stopping when the output is full. FALSE for
// corrupt data. Works on a copy of the reader, which the output's bytes cannot alias, and
// stores it back at the end.
BOOL DecodeTokens(CCmpBitReader *readerInOut, const CBlockTables &tables, CDecodeState *st,
                  unsigned *posInOut, unsigned tokenCount) {
    CCmpBitReader reader = *readerInOut;
    u8 *const output = st->output;
    u8 *const outputEnd = output + st->outputBytes;
    u8 *out = output + *posInOut;
    unsigned tokens = tokenCount;

    // Two tokens at least, room for two literals, and input for two refills of whole words.
    // Each pass starts with its literal/length entry looked up, at least 32 valid bits, and a
    // refill that leaves at least 32 bits to drop: two literals, a length and distance in one
    // entry (at most 24 bits), or a length entry (at most 16) followed by another refill and a
    // distance entry (at most 21). The next entry is looked up as soon as the token's bits are
    // dropped.
    u32 entry = tables.litLen[reader.Bits() >> (64 - LIT_BITS)];
    while (tokens >= 2 && outputEnd - out >= 2 && reader.CanRefillFast(2)) {
        reader.RefillFast();
        if (entry & ENTRY_LITERAL) {
            *out++ = (u8)(entry >> 8);
            reader.Drop(entry & ENTRY_BITS);
            --tokens;
            entry = tables.litLen[reader.Bits() >> (64 - LIT_BITS)];
            if (entry & ENTRY_LITERAL) {
                *out++ = (u8)(entry >> 8);
                reader.Drop(entry & ENTRY_BITS);
                --tokens;
                entry = tables.litLen[reader.Bits() >> (64 - LIT_BITS)];
            }
            continue;
        }
        --tokens;
        if (entry & ENTRY_SLOW) {
            // The slow decoders get a copy, so that this loop's reader stays in registers.
            CCmpBitReader slow = reader;
            unsigned pos = (unsigned)(out - output);
            if (!DecodeTokenSlow(&slow, tables, st, &pos))
                return FALSE;
            reader = slow;
            out = output + pos;
            entry = tables.litLen[reader.Bits() >> (64 - LIT_BITS)];
            continue;
        }

        unsigned length = (entry >> 8) & 0x1FF;
        u64 bits = reader.Bits();
        u32 v;
        if (entry & ENTRY_DIST) {
            v = DistValue(bits, entry, (entry >> 18) & 0x1F);
            reader.Drop(entry & ENTRY_BITS);
        } else {
            length += (u32)std::rotl(bits, (int)(entry & ENTRY_BITS)) & (entry >> 18);
            reader.Drop(entry & ENTRY_BITS);
            entry = tables.dist[reader.Bits() >> (64 - DIST_BITS)];
            reader.RefillFast();
            bits = reader.Bits();
            if (!(entry & ENTRY_SLOW)) {
                v = DistValue(bits, entry, (entry >> 8) & 0x1F);
                reader.Drop(entry & ENTRY_BITS);
            } else {
                CCmpBitReader slow = reader;
                if (!DecodeDistSlow(&slow, tables, &v))
                    return FALSE;
                reader = slow;
            }
        }
        entry = tables.litLen[reader.Bits() >> (64 - LIT_BITS)];
        if (length > (size_t)(outputEnd - out) || v >= (size_t)(out - output))
            return FALSE;
        CopyMatch(out, outputEnd, v + 1, length);
        out += length;
    }

    CCmpBitReader slow = reader;
    unsigned pos = (unsigned)(out - output);
    for (; tokens && pos < st->outputBytes; --tokens) {
        if (!DecodeTokenSlow(&slow, tables, st, &pos))
            return FALSE;
    }
    *posInOut = pos;
    *readerInOut = slow;
    return TRUE;
}

// Reads a block's tables. FALSE for a table that names more symbols than its alphabet.
BOOL ReadBlockTables(CCmpBitReader *reader, BOOL delta, unsigned minLength, CBlockTables *tables) {
    // Literal/length entries take in the distance codes: that table is built first.
    CHuffLengths litLen, dist;
    if (!CHuffReadLengths(reader, delta ? LIT_LEN_DELTA_SYMBOLS : LIT_LEN_SYMBOLS, &litLen) ||
        !CHuffReadLengths(reader, DIST_WINDOW_SYMBOLS, &dist))
        return FALSE;
    CHuffBuildTable(dist, DIST_BITS, tables->dist, &tables->distLong, ENTRY_LONG, ENTRY_SLOW,
                    FillDist);
    CLitLenFill fill(*tables, minLength);
    CHuffBuildTable(litLen, LIT_BITS, tables->litLen, &tables->litLenLong, ENTRY_LONG,
                    ENTRY_LITERAL, fill);
    return !delta || tables->distDelta.Read(reader, DIST_DELTA_SYMBOLS);
}

}  // namespace

void CmpDictEncode(CCmpBitWriter *writer, const u8 *source, unsigned sourceBytes) {
    CDictEncoder *encoder = TakeEncoder();
    encoder->Run(writer, source, sourceBytes, NULL, 0);
    ReturnEncoder(encoder);
}

void CmpDictEncodeDelta(CCmpBitWriter *writer, const u8 *source, unsigned sourceBytes,
                        const u8 *oldSource, unsigned oldSourceBytes) {
    ASSERT(oldSource);
    CDictEncoder *encoder = TakeEncoder();
    encoder->Run(writer, source, sourceBytes, oldSource, oldSourceBytes);
    ReturnEncoder(encoder);
}

BOOL CmpDictDecode(CCmpBitReader *reader, unsigned method, u8 *output, unsigned outputBytes,
                   const u8 *oldSource, unsigned oldSourceBytes) {
    ASSERT(method == CMP_METHOD_WINDOW || method == CMP_METHOD_DELTA);
    const BOOL delta = method == CMP_METHOD_DELTA;
    CDecodeState state = {};
    state.output = output;
    state.outputBytes = outputBytes;
    state.old = oldSource;
    state.oldBytes = oldSourceBytes;
    state.minLength = reader->Read(4) + 1;
    state.minDeltaLength = delta ? reader->Read(4) + 1 : 0;

    CBlockTables tables;
    unsigned pos = 0;
    while (pos < outputBytes) {
        if (!ReadBlockTables(reader, delta, state.minLength, &tables))
            return FALSE;
        unsigned tokenCount = (reader->Read(4) + 1) * BLOCK_STEP;
        if (!DecodeTokens(reader, tables, &state, &pos, tokenCount))
            return FALSE;
    }
    return TRUE;
}

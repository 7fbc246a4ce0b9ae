// Bit writer and bit reader of the compressed stream. The stream is a sequence of little-endian
// 32-bit words; bits fill each word from bit 31 down, and every field is written most significant
// bit first, straddling two words when it must.
#pragma once

#include "Base/Os/ByteOrder.h"
#include "Base/Os/OsTypes.h"

class CCmpBitWriter {
public:
    // room: the bytes it may fill; only whole words are stored.
    CCmpBitWriter(void *data, unsigned room)
        : m_start((u8 *)data), m_next((u8 *)data), m_end((u8 *)data + (room & ~3u)) {}

    // Writes the low bitCount bits of value (bitCount 0..31). Once the room is used up, words
    // are dropped but fields are still accepted.
    void Write(u32 value, unsigned bitCount) {
        ASSERT(bitCount < 8 * sizeof(value));
        // (1 << 31) - 1 would overflow an int, so the check is done in unsigned arithmetic.
        if (value & ~((1u << bitCount) - 1))
            FATAL("!(value & ~((1 << bitCount) - 1))");
        if (!bitCount)
            return;
        if (bitCount < m_bitsFree) {
            m_bitsFree -= bitCount;
            m_word |= value << m_bitsFree;
            return;
        }
        unsigned rest = bitCount - m_bitsFree;
        // The field's top bits complete the current word, its low bits start the next one.
        m_word |= value >> rest;
        StoreWord();
        m_bitsFree = 32 - rest;
        m_word = rest ? value << m_bitsFree : 0;
    }

    // Stores the partly filled word, if any bits are in it and room is left.
    void FlushPartial() {
        if (m_bitsFree < 32) {
            StoreWord();
            m_bitsFree = 32;
            m_word = 0;
        }
    }

    // Bytes stored so far.
    unsigned BytesStored() const { return (unsigned)(m_next - m_start); }
    // TRUE once a word had to be dropped for lack of room.
    BOOL Overflowed() const { return m_overflow; }

private:
    void StoreWord() {
        if (m_next < m_end) {
            StoreU32Le(m_next, m_word);
            m_next += 4;
        } else {
            m_overflow = TRUE;
        }
    }

    u8 *m_start;
    u8 *m_next;
    u8 *m_end;
    unsigned m_bitsFree = 32;
    u32 m_word = 0;
    BOOL m_overflow = FALSE;
};

class CCmpBitReader {
public:
    // One to three trailing bytes are ignored; past the end the reader supplies zero bits.
    CCmpBitReader(const void *data, unsigned bytes)
        : m_data((const u8 *)data), m_bytes(bytes & ~3u) {
        Refill();
    }

    // The next 32 bits of the stream, left-aligned: decoders peek at them.
    u32 RackData0() const { return (u32)(m_bits >> 32); }

    // Drops the next bitCount bits (0..32).
    void Consume(unsigned bitCount) {
        Drop(bitCount);
        if (m_bitsLeft < 32)
            Refill();
    }

    // Reads a field of bitCount bits (0..31).
    u32 Read(unsigned bitCount) {
        u32 value = (u32)((m_bits >> 32) >> (32 - bitCount));
        Consume(bitCount);
        return value;
    }

    // For decoders that keep a copy of the reader in registers. After a refill every bit of
    // Bits() is valid, and at least 32 bits can be dropped before the next refill; between
    // refills the bits that were not dropped stay valid.
    u64 Bits() const { return m_bits; }
    void Drop(unsigned bitCount) {
        m_bits <<= bitCount;
        m_bitsLeft -= (int)bitCount;
    }
    // TRUE while refills can load whole words without looking for the end of the input.
    BOOL CanRefillFast(unsigned refills) const {
        return m_next + 4 * refills + 4 <= m_bytes;
    }
    void RefillFast() {
        Merge(((u64)LoadU32Le(m_data + m_next) << 32) | LoadU32Le(m_data + m_next + 4));
    }
    void Refill() {
        u64 next = 0;
        if (m_next < m_bytes)
            next = (u64)LoadU32Le(m_data + m_next) << 32;
        if (m_next + 4 < m_bytes)
            next |= LoadU32Le(m_data + m_next + 4);
        Merge(next);
    }

private:
    // next: the 64 stream bits from m_next on. The bits below the valid ones are zeros or
    // stream bits that an earlier merge put there, so or-ing the same stream bits in again
    // leaves them right, and every bit of m_bits is valid afterwards. Whole words are counted
    // in until at least 32 bits lie before m_next.
    void Merge(u64 next) {
        m_bits |= next >> m_bitsLeft;
        // Below 32 bits left one word is counted in; from 32 on, none.
        m_next += ((unsigned)m_bitsLeft >> 3 & 4) ^ 4;
        m_bitsLeft |= 32;
    }

    const u8 *m_data;
    size_t m_bytes;
    // Offset of the next word not yet counted in; past the end only zero bits are merged.
    size_t m_next = 0;
    // The next stream bits, left-aligned.
    u64 m_bits = 0;
    // The bits of m_bits that lie before m_next: 32..63 after a refill, never below 0.
    int m_bitsLeft = 0;
};

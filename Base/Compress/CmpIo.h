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
        : m_next((const u8 *)data), m_end((const u8 *)data + (bytes & ~3u)) {
        m_rack = (u64)LoadWord() << 32;
        m_rack |= LoadWord();
    }

    // The next 32 bits of the stream, left-aligned: decoders peek at them.
    u32 RackData0() const { return (u32)(m_rack >> 32); }
    // The next bits of the stream, left-aligned: at least the top 33 are valid, so a decoder
    // may take several short codes from one peek.
    u64 Rack() const { return m_rack; }

    // Drops the next bitCount bits (0..32).
    void Consume(unsigned bitCount) {
        m_rack <<= bitCount;
        m_rackBits1 -= (int)bitCount;
        if (m_rackBits1 <= 0) {
            // The second word ran short: the next input word goes right after the valid bits.
            m_rack |= (u64)LoadWord() << -m_rackBits1;
            m_rackBits1 += 32;
        }
    }

    // Reads a field of bitCount bits (0..31).
    u32 Read(unsigned bitCount) {
        u32 value = (u32)((m_rack >> 32) >> (32 - bitCount));
        Consume(bitCount);
        return value;
    }

private:
    u32 LoadWord() {
        if (m_next >= m_end)
            return 0;
        u32 word = LoadU32Le(m_next);
        m_next += 4;
        return word;
    }

    const u8 *m_next;
    const u8 *m_end;
    // Two rack words: the next 32 bits on top, then m_rackBits1 (1..32) more valid bits.
    u64 m_rack;
    int m_rackBits1 = 32;
};

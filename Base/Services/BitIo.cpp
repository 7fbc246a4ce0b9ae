/*
 * Both classes keep pending bits in a 64-bit rack whose bit 0 comes first in the stream. The
 * reader adds bytes above the held bits and takes fields from the bottom; the writer adds fields
 * on top and moves full bytes to the array. Call Init first, and Flush after the last Write.
 */
#include "Base/Services/BitIo.h"

#include "Base/Rtl/Math.h"

void CBitReader::Init(const u8 *data, unsigned bytes) {
    ASSERT(data || !bytes);
    overrun = FALSE;
    m_rackBitCount = 0;
    m_rackData = 0;
    m_cur = data;
    m_start = data;
    m_end = data + bytes;
}

u32 CBitReader::Read(unsigned bitCount) {
    ASSERT(bitCount <= 32);
    if (!m_rackBitCount && m_cur == m_end) {
        if (bitCount)
            overrun = TRUE;
        return 0;
    }
    while (m_rackBitCount < bitCount) {
        if (m_cur == m_end) {
            // The missing high bits are the zeros above the rack.
            overrun = TRUE;
            // Counts the missing bits as present, so the subtraction below ends at 0.
            m_rackBitCount = bitCount;
            break;
        }
        ASSERT(m_rackBitCount + 8 <= 8 * sizeof(m_rackData));
        m_rackData |= (u64)*m_cur++ << m_rackBitCount;
        m_rackBitCount += 8;
    }
    u32 value = (u32)(m_rackData & MathBitMaskCreate(bitCount));
    m_rackData >>= bitCount;
    m_rackBitCount -= bitCount;
    return value;
}

void CBitWriter::Init(TArray<u8> *target) {
    m_rackBitCount = 0;
    m_rackData = 0;
    m_targetArray = target;
}

void CBitWriter::Write(unsigned bitCount, u32 value) {
    ASSERT(bitCount <= 32);
    ASSERT(!(value & ~MathBitMaskCreate(bitCount)));
    ASSERT(m_targetArray);
    ASSERT(m_rackBitCount + bitCount <= 8 * sizeof(m_rackData));
    // Write(3, 5) then Write(6, 33) makes 5 + (33 << 3) = 0x10D: byte 0x0D goes out and one bit
    // stays.
    m_rackData |= (u64)value << m_rackBitCount;
    m_rackBitCount += bitCount;
    while (m_rackBitCount >= 8) {
        m_targetArray->Add((u8)m_rackData);
        m_rackData >>= 8;
        m_rackBitCount -= 8;
    }
}

void CBitWriter::Flush() {
    ASSERT(m_targetArray);
    ASSERT(m_rackBitCount < 8);
    if (m_rackBitCount)
        m_targetArray->Add((u8)m_rackData);
    m_rackData = 0;
    m_rackBitCount = 0;
}

// Bit fields packed least significant bit first into byte arrays: a field may straddle bytes, and
// the bits of each byte are used from bit 0 up.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

class CBitReader {
public:
    void Init(const u8 *data, unsigned bytes);
    void Init(const TArray<u8> &data) { Init(data.Ptr(), data.Count()); }
    // The next bitCount bits (0 to 32). Bits missing at the end of the input read as 0 and set
    // overrun; reading 0 bits never does.
    u32 Read(unsigned bitCount);
    // TRUE when every bit of the input has been read, padding included.
    BOOL IsDone() const { return !m_rackBitCount && m_cur == m_end; }
    unsigned GetBytesRead() const { return (unsigned)(m_cur - m_start); }

    // Set by a read past the end; check it once after decoding.
    BOOL overrun = FALSE;

private:
    unsigned m_rackBitCount = 0;
    u64 m_rackData = 0;
    const u8 *m_cur = nullptr;
    const u8 *m_start = nullptr;
    const u8 *m_end = nullptr;
};

class CBitWriter {
public:
    void Init(TArray<u8> *target);
    // Appends the low bitCount bits of value (0 to 32 bits; value must fit in them).
    void Write(unsigned bitCount, u32 value);
    // Appends the last partial byte, zero above its bits.
    void Flush();

private:
    unsigned m_rackBitCount = 0;
    u64 m_rackData = 0;
    TArray<u8> *m_targetArray = nullptr;
};

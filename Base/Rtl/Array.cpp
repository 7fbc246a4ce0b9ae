/*
 * Chooses array capacities and moves the untyped buffers behind them. Relocate asks Realloc for a
 * block, and when that differs from the old one, copies the kept elements across and frees the old
 * block.
 */
#include "Base/Rtl/Array.h"

unsigned CArrayBase::CalcAlloc(unsigned required, unsigned curAlloc, unsigned *growStep) {
    if (!curAlloc)
        return required;
    u64 step = *growStep;
    u64 twice = 2 * (u64)curAlloc;
    if (required >= (twice > step ? twice : step))
        return required;
    if (required < step)
        return (unsigned)(twice > required ? twice : required);
    // With step 64 and room for 100, a request for 170 passes 164 and is rounded up to 192.
    if (curAlloc + step <= required) {
        u64 rounded = (required + step - 1) / step * step;
        return rounded > 0xFFFFFFFF ? 0xFFFFFFFF : (unsigned)rounded;
    }
    // Large arrays grow by whole steps; the step doubles once an array spans 16 of them.
    if (required >= 16 * step)
        *growStep = (unsigned)(step *= 2);
    u64 alloc = curAlloc + step;
    return alloc > 0xFFFFFFFF ? 0xFFFFFFFF : (unsigned)alloc;
}

void *CArrayBase::Realloc(void *data, size_t bytes) {
    if (!bytes)
        return nullptr;
    if (data) {
        if (void *p = MemRealloc(data, bytes, MEM_FLAG_IN_PLACE, __FILE__, __LINE__))
            return p;
    }
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}

void CArrayBase::Relocate(unsigned alloc, unsigned elemBytes) {
    void *data = Realloc(m_data, ARRAY_BYTES(alloc, elemBytes));
    // An unchanged pointer means the block was resized in place, so there is nothing to copy or
    // free.
    if (data != m_data) {
        unsigned keep = m_count < alloc ? m_count : alloc;
        if (data && keep)
            ArrayCopyBytes(data, m_data, (size_t)keep * elemBytes);
        FREE(m_data);
        m_data = data;
    }
    m_alloc = alloc;
    if (m_count > alloc)
        m_count = alloc;
}

// Inside the controls library: the edit box's text buffer and the rules that filter its text.
// Kept apart from the frame procedure so that the rules read as one piece.
#pragma once

#include <string.h>

#include <algorithm>

#include "Base/Os/OsTypes.h"

namespace CtlEditDetail {

// A growable UTF-16 array, always terminated. Storage it leaves (grown out of, shortened, freed)
// is wiped first: it may hold a password.
class Buffer {
public:
    static constexpr u32 kGrowStep = 128;
    using FreeHook = void (*)(const char16_t *buffer, u32 units);

    Buffer() {
        Reserve(1);
        m_data[0] = 0;
        m_count = 1;
    }
    ~Buffer() { Release(m_data, m_capacity); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    // Units with the terminator.
    u32 Count() const { return m_count; }
    u32 Length() const { return m_count - 1; }
    const char16_t *Ptr() const { return m_data; }
    char16_t operator[](u32 i) const { return m_data[i]; }
    void Set(u32 i, char16_t ch) { m_data[i] = ch; }

    void Assign(const char16_t *text, u32 length) {
        Truncate(0);
        Insert(0, text, length);
    }
    void Insert(u32 at, const char16_t *text, u32 length) {
        Reserve(m_count + length);
        memmove(m_data + at + length, m_data + at, (m_count - at) * sizeof(char16_t));
        memcpy(m_data + at, text, length * sizeof(char16_t));
        m_count += length;
    }
    void Remove(u32 at, u32 length) {
        memmove(m_data + at, m_data + at + length, (m_count - at - length) * sizeof(char16_t));
        m_count -= length;
        explicit_bzero(m_data + m_count, length * sizeof(char16_t));
    }
    void Truncate(u32 length) {
        if (length < Length())
            Remove(length, Length() - length);
    }

    static void SetFreeHook(FreeHook hook) { s_freeHook = hook; }

private:
    void Reserve(u32 units) {
        if (units <= m_capacity)
            return;
        const u32 capacity = (units + kGrowStep - 1) / kGrowStep * kGrowStep;
        auto *data = new char16_t[capacity];
        if (m_data)
            memcpy(data, m_data, m_count * sizeof(char16_t));
        Release(m_data, m_capacity);
        m_data = data;
        m_capacity = capacity;
    }
    static void Release(char16_t *data, u32 capacity) {
        if (!data)
            return;
        explicit_bzero(data, capacity * sizeof(char16_t));
        if (s_freeHook)
            s_freeHook(data, capacity);
        delete[] data;
    }

    char16_t *m_data = nullptr;
    u32 m_count = 0;
    u32 m_capacity = 0;
    static inline FreeHook s_freeHook = nullptr;
};

inline bool IsWhite(char16_t ch) {
    return (ch >= 9 && ch <= 13) || ch == 32;
}

}  // namespace CtlEditDetail

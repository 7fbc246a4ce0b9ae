// A growable circular queue of trivially copyable elements over one heap buffer.
#pragma once

#include <string.h>

#include <type_traits>

#include "Base/Os/Mem.h"

template <class T>
class TFifo {
    static_assert(std::is_trivially_copyable_v<T>, "TFifo moves its elements as raw bytes");

public:
    constexpr TFifo() = default;
    TFifo(const TFifo &) = delete;
    TFifo &operator=(const TFifo &) = delete;
    ~TFifo() { FREE(m_data); }

    // The grow step for large queues (0: doubling, then steps of 64 from 64 elements on).
    void SetGrowStep(unsigned growStep) { m_growStep = growStep; }

    void Push(const T &item) {
        if (m_count == m_alloc) {
            T copy = item;  // item may sit in the buffer that moves
            Grow(m_count + 1);
            PushRaw(copy);
        } else {
            PushRaw(item);
        }
    }
    T Pop() {
        ASSERT(m_count);
        T item = m_data[m_head];
        m_head = m_head + 1 == m_alloc ? 0 : m_head + 1;
        --m_count;
        return item;
    }
    T &Head() {
        ASSERT(m_count);
        return m_data[m_head];
    }
    unsigned Count() const { return m_count; }
    unsigned Alloc() const { return m_alloc; }
    void Free() {
        FREE(m_data);
        m_data = nullptr;
        m_alloc = m_count = m_head = m_tail = 0;
    }

    // The allocation for r elements with c allocated and grow step *d.
    static unsigned CalcAlloc(unsigned r, unsigned c, unsigned *d) {
        if (!c || r >= (2 * c > *d ? 2 * c : *d))
            return r;
        if (r >= 64 || *d) {
            if (!*d)
                *d = 64;
            if (c + *d < r)
                return (r + *d - 1) / *d * *d;
            return c + *d;
        }
        return 2 * c;
    }

private:
    void PushRaw(const T &item) {
        m_data[m_tail] = item;
        m_tail = m_tail + 1 == m_alloc ? 0 : m_tail + 1;
        ++m_count;
    }
    void Grow(unsigned required) {
        unsigned oldAlloc = m_alloc;
        unsigned alloc = CalcAlloc(required, oldAlloc, &m_growStep);
        size_t bytes = ARRAY_BYTES(alloc, sizeof(T));
        T *data = m_data ? (T *)MemRealloc(m_data, bytes, MEM_FLAG_IN_PLACE, __FILE__, __LINE__) : nullptr;
        if (data) {
            // Grown in place: the wrapped-around part moves to the new end.
            unsigned wrapped = m_count && m_head + m_count > oldAlloc ? oldAlloc - m_head : 0;
            if (wrapped) {
                unsigned head = alloc - wrapped;
                memmove((void *)(data + head), (const void *)(data + m_head), (size_t)wrapped * sizeof(T));
                m_head = head;
            }
        } else {
            data = (T *)MemAlloc(bytes, 0, __FILE__, __LINE__);
            // Copied in queue order.
            unsigned first = m_count < oldAlloc - m_head ? m_count : oldAlloc - m_head;
            if (first)
                memcpy((void *)data, (const void *)(m_data + m_head), (size_t)first * sizeof(T));
            if (m_count > first)
                memcpy((void *)(data + first), (const void *)m_data, (size_t)(m_count - first) * sizeof(T));
            FREE(m_data);
            m_head = 0;
        }
        m_data = data;
        m_alloc = alloc;
        m_tail = (m_head + m_count) % alloc;
    }

    T *m_data = nullptr;
    unsigned m_alloc = 0;
    unsigned m_count = 0;
    unsigned m_head = 0;  // position of the first element
    unsigned m_tail = 0;  // position after the last element
    unsigned m_growStep = 0;
};

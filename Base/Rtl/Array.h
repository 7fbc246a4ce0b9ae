// Growable arrays (TArray), a fixed-size heap array (TFArray) and a plain heap buffer (TBuffer).
//
// TArray moves its elements as raw bytes when it grows, inserts or deletes. That is only sound for
// types that may be relocated by memcpy: trivially copyable types, and types that declare it with
// VY_RELOCATABLE(Type) after their definition (they own memory but nothing points into them).
// A type holding a list link or a list terminator points at itself and must never be declared so;
// keep such records in a TFArray, which never moves them.
#pragma once

#include <string.h>

#include <new>
#include <type_traits>

#include "Base/Os/Mem.h"

template <class T>
struct TIsRelocatable : std::bool_constant<std::is_trivially_copyable_v<T>> {};

#define VY_RELOCATABLE(...) \
    template <>             \
    struct TIsRelocatable<__VA_ARGS__> : std::true_type {}

// Copies count elements between buffers that must not overlap.
inline void ArrayCopyBytes(void *destPtr, const void *sourcePtr, size_t bytes) {
    const u8 *dest = (const u8 *)destPtr;
    const u8 *source = (const u8 *)sourcePtr;
    size_t count = bytes;
    ASSERT((dest + count <= source) || (source + count <= dest));
    if (count)
        memcpy(destPtr, sourcePtr, count);
}

// The untyped state and the growth policy shared by every element type.
class CArrayBase {
public:
    // New allocation, in elements, for `required` elements; may double *growStep.
    static unsigned CalcAlloc(unsigned required, unsigned curAlloc, unsigned *growStep);
    // A buffer of `bytes` bytes: data itself when it can grow in place, else a new block (the caller
    // copies the contents and frees data). NULL for 0 bytes.
    static void *Realloc(void *data, size_t bytes);

    unsigned Count() const { return m_count; }
    unsigned Alloc() const { return m_alloc; }
    unsigned GrowStep() const { return m_growStep; }
    void SetGrowStep(unsigned growStep) {
        ASSERT(growStep);
        m_growStep = growStep;
    }

protected:
    constexpr explicit CArrayBase(unsigned growStep)
        : m_data(nullptr), m_alloc(0), m_count(0), m_growStep(growStep) {}

    // Reallocates to exactly `alloc` elements, keeping min(m_count, alloc) of them.
    void Relocate(unsigned alloc, unsigned elemBytes);
    // Grows by the growth policy so that `required` elements fit.
    void Grow(unsigned required, unsigned elemBytes) {
        if (required > m_alloc)
            Relocate(CalcAlloc(required, m_alloc, &m_growStep), elemBytes);
    }
    void FreeBuffer() {
        FREE(m_data);
        m_data = nullptr;
        m_alloc = 0;
        m_count = 0;
    }

    void *m_data;
    unsigned m_alloc;
    unsigned m_count;
    unsigned m_growStep;
};

template <class T>
class TArray : public CArrayBase {
    static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;
    static constexpr bool kDestroy = !std::is_trivially_destructible_v<T>;

public:
    constexpr TArray() : CArrayBase(sizeof(T) >= 256 ? 1 : (unsigned)(256 / sizeof(T))) {}
    TArray(const TArray &src) : CArrayBase(src.m_growStep) {
        if (src.m_count) {
            Relocate(src.m_count, sizeof(T));
            CopyConstruct(Ptr(), src.Ptr(), src.m_count);
            m_count = src.m_count;
        }
    }
    TArray(TArray &&src) noexcept : CArrayBase(src.m_growStep) { Take(src); }
    TArray &operator=(const TArray &src) {
        if (this != &src)
            Assign(src.Ptr(), src.m_count);
        return *this;
    }
    TArray &operator=(TArray &&src) noexcept {
        if (this != &src) {
            Free();
            m_growStep = src.m_growStep;
            Take(src);
        }
        return *this;
    }
    ~TArray() {
        static_assert(TIsRelocatable<T>::value,
                      "TArray moves elements as raw bytes: use a trivially copyable type, declare it "
                      "VY_RELOCATABLE, or keep it in a TFArray");
        Free();
    }

    T *Ptr() { return (T *)m_data; }
    const T *Ptr() const { return (const T *)m_data; }
    T *Term() { return Ptr() + m_count; }
    const T *Term() const { return Ptr() + m_count; }
    T *begin() { return Ptr(); }
    T *end() { return Term(); }
    const T *begin() const { return Ptr(); }
    const T *end() const { return Term(); }
    unsigned Bytes() const { return m_count * (unsigned)sizeof(T); }

    T *Ptr(unsigned index) {
        ASSERT(index < m_count);
        return Ptr() + index;
    }
    const T *Ptr(unsigned index) const {
        ASSERT(index < m_count);
        return Ptr() + index;
    }
    T &operator[](unsigned index) { return *Ptr(index); }
    const T &operator[](unsigned index) const { return *Ptr(index); }
    T &At(unsigned index) { return *Ptr(index); }
    const T &At(unsigned index) const { return *Ptr(index); }
    T &Top() {
        ASSERT(m_count);
        return Ptr()[m_count - 1];
    }
    const T &Top() const {
        ASSERT(m_count);
        return Ptr()[m_count - 1];
    }

    // Makes room for at least `reserve` elements, then sets the count. New elements are left
    // uninitialised (types with a destructor are value-initialised, so they can be destroyed).
    void SetCount(unsigned reserve, unsigned count) {
        if (reserve < count)
            reserve = count;
        GrowTo(reserve);
        if (count < m_count)
            SetCountFewer(count);
        else
            Construct(m_count, count);
        m_count = count;
    }
    void SetCount(unsigned count) { SetCount(count, count); }
    void SetCountFewer(unsigned count) {
        ASSERT(count <= this->m_count);
        Destroy(count, m_count);
        m_count = count;
    }
    // Exactly `alloc` elements of room (no growth policy), then `count` elements.
    void SetAlloc(unsigned alloc, unsigned count) {
        if (count < m_count)
            SetCountFewer(count);
        if (alloc != m_alloc) {
            CheckRelocatable();
            if (alloc < m_count)
                SetCountFewer(alloc);
            Relocate(alloc, sizeof(T));
        }
        if (count > m_count) {
            unsigned first = m_count;
            m_count = count;
            ASSERT(m_alloc >= m_count);
            Construct(first, count);
        }
    }

    // Appends a copy of item; returns its index.
    unsigned Add(const T &item) {
        unsigned index = m_count;
        if (index == m_alloc && IsInside(&item)) {
            T copy(item);
            GrowTo(index + 1);
            new (Ptr() + index) T(copy);
        } else {
            GrowTo(index + 1);
            new (Ptr() + index) T(item);
        }
        m_count = index + 1;
        return index;
    }
    // Appends a copy of item; returns the stored element.
    // Add first: the array may move as it grows.
    T &Push(const T &item) {
        const unsigned index = Add(item);
        return Ptr()[index];
    }
    // Appends n elements; returns the old count.
    unsigned AddN(const T *data, unsigned n) {
        unsigned oldCount = m_count;
        if (!n)
            return oldCount;
        size_t offset = 0;
        bool inside = IsInside(data);
        if (inside)
            offset = (size_t)(data - Ptr());
        GrowTo(oldCount + n);
        if (inside)
            data = Ptr() + offset;
        if constexpr (kTrivial) {
            ArrayCopyBytes(Ptr() + oldCount, data, (size_t)n * sizeof(T));
        } else {
            CopyConstruct(Ptr() + oldCount, data, n);
        }
        m_count = oldCount + n;
        return oldCount;
    }
    unsigned Append(const T *src, unsigned n) { return AddN(src, n); }
    unsigned AddArray(const TArray &other) { return AddN(other.Ptr(), other.m_count); }

    // Stores item at index (0..Count()), moving the tail up one place.
    void Insert(const T &item, unsigned index) {
        ASSERT(index <= this->m_count);
        T copy(item);
        unsigned count = m_count - index;
        GrowTo(m_count + 1);
        ++m_count;
        MoveBytes(index + 1, index, count);
        new (Ptr() + index) T(copy);
    }
    // Moves count elements within the array (the ranges may overlap).
    void Move(unsigned destIndex, unsigned sourceIndex, unsigned count) {
        static_assert(kTrivial, "Move overwrites elements as raw bytes");
        MoveBytes(destIndex, sourceIndex, count);
    }
    // Removes the element at index, keeping the order of the rest.
    void Delete(unsigned index) {
        ASSERT(index < this->m_count);
        Destroy(index, index + 1);
        MoveBytes(index, index + 1, m_count - index - 1);
        --m_count;
    }
    // Removes the element at index by moving the last element into its place.
    void DeleteUnordered(unsigned index) {
        ASSERT(index < this->m_count);
        Destroy(index, index + 1);
        if (index != m_count - 1)
            memcpy((void *)(Ptr() + index), (const void *)(Ptr() + m_count - 1), sizeof(T));
        --m_count;
    }
    // Removes and returns the last element.
    T Pop() {
        ASSERT(this->m_count);
        T *last = Ptr() + m_count - 1;
        T value(static_cast<T &&>(*last));
        Destroy(m_count - 1, m_count);
        --m_count;
        return value;
    }
    void Zero(unsigned index, unsigned count) {
        static_assert(kTrivial, "Zero overwrites elements as raw bytes");
        ASSERT(index + count <= m_count);
        if (count)
            memset((void *)(Ptr() + index), 0, (size_t)count * sizeof(T));
    }
    // Replaces the contents with n elements copied from src.
    void Assign(const T *src, unsigned n) {
        if (IsInside(src) && n) {
            TArray copy;
            copy.m_growStep = m_growStep;
            copy.AddN(src, n);
            *this = static_cast<TArray &&>(copy);
            return;
        }
        SetCountFewer(0);
        GrowTo(n);
        AddN(src, n);
    }

    // For arrays sorted ascending by an unsigned key in their first word (plain 32-bit values or
    // {key, value} pairs): the element whose key equals key, or NULL; *index receives the lower
    // bound (where key would be inserted).
    const T *BinarySearch(unsigned key, unsigned *index) const {
        static_assert(kTrivial && (sizeof(T) == 4 || sizeof(T) == 8), "keyed by a leading u32");
        unsigned lo = 0;
        unsigned hi = m_count;
        while (lo < hi) {
            unsigned mid = lo + (hi - lo) / 2;
            if (KeyAt(mid) < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (index)
            *index = lo;
        return (lo < m_count && KeyAt(lo) == key) ? Ptr() + lo : nullptr;
    }
    T *BinarySearch(unsigned key, unsigned *index) {
        return const_cast<T *>(static_cast<const TArray *>(this)->BinarySearch(key, index));
    }

    // Frees the buffer; the grow step stays.
    void Free() {
        Destroy(0, m_count);
        FreeBuffer();
    }

    bool operator==(const TArray &other) const {
        if (m_count != other.m_count)
            return false;
        for (unsigned i = 0; i < m_count; ++i)
            if (!(Ptr()[i] == other.Ptr()[i]))
                return false;
        return true;
    }

private:
    static void CheckRelocatable() {
        static_assert(TIsRelocatable<T>::value,
                      "TArray moves elements as raw bytes: use a trivially copyable type, declare it "
                      "VY_RELOCATABLE, or keep it in a TFArray");
    }
    void GrowTo(unsigned required) {
        CheckRelocatable();
        Grow(required, sizeof(T));
    }
    bool IsInside(const T *p) const {
        return (uintptr_t)p >= (uintptr_t)m_data && (uintptr_t)p < (uintptr_t)(Ptr() + m_count);
    }
    void MoveBytes(unsigned destIndex, unsigned sourceIndex, unsigned count) {
        ASSERT(destIndex + count <= this->m_count);
        ASSERT(sourceIndex + count <= this->m_count);
        unsigned distance = destIndex > sourceIndex ? destIndex - sourceIndex : sourceIndex - destIndex;
        unsigned overlap = distance < count ? count - distance : 0;
        ASSERT(overlap <= count);
        if (count && destIndex != sourceIndex)
            memmove((void *)(Ptr() + destIndex), (const void *)(Ptr() + sourceIndex),
                    (size_t)count * sizeof(T));
    }
    void Construct(unsigned first, unsigned last) {
        if constexpr (kDestroy) {
            for (unsigned i = first; i < last; ++i)
                new (Ptr() + i) T();
        }
    }
    void Destroy(unsigned first, unsigned last) {
        if constexpr (kDestroy) {
            for (unsigned i = first; i < last; ++i)
                Ptr()[i].~T();
        }
    }
    static void CopyConstruct(T *dest, const T *src, unsigned n) {
        if constexpr (kTrivial) {
            ArrayCopyBytes(dest, src, (size_t)n * sizeof(T));
        } else {
            for (unsigned i = 0; i < n; ++i)
                new (dest + i) T(src[i]);
        }
    }
    unsigned KeyAt(unsigned index) const {
        unsigned key;
        memcpy(&key, Ptr() + index, sizeof(key));
        return key;
    }
    void Take(TArray &src) {
        m_data = src.m_data;
        m_alloc = src.m_alloc;
        m_count = src.m_count;
        src.m_data = nullptr;
        src.m_alloc = 0;
        src.m_count = 0;
    }
};

// An array is relocatable whatever its elements: nothing points into the array record itself.
template <class T>
struct TIsRelocatable<TArray<T>> : std::true_type {};

// The element view shared by the fixed array and the heap buffer.
template <class T>
class THeapSpan {
public:
    unsigned Count() const { return m_count; }
    unsigned Bytes() const { return m_count * (unsigned)sizeof(T); }
    T *Ptr() { return m_data; }
    const T *Ptr() const { return m_data; }
    T &operator[](unsigned index) {
        ASSERT(index < m_count);
        return m_data[index];
    }
    const T &operator[](unsigned index) const {
        ASSERT(index < m_count);
        return m_data[index];
    }
    T *begin() { return m_data; }
    T *end() { return m_data + m_count; }
    const T *begin() const { return m_data; }
    const T *end() const { return m_data + m_count; }

protected:
    constexpr THeapSpan() = default;
    THeapSpan(const THeapSpan &) = delete;
    THeapSpan &operator=(const THeapSpan &) = delete;

    T *m_data = nullptr;
    unsigned m_count = 0;
};

// Allocated once for a fixed number of elements, which are constructed in place and never moved, so
// any type may live here (records holding list links included).
template <class T>
class TFArray : public THeapSpan<T> {
public:
    TFArray() = default;
    explicit TFArray(unsigned count) { SetCount(count); }
    ~TFArray() { Free(); }

    // Replaces the contents with count default-initialised elements.
    void SetCount(unsigned count) {
        Free();
        if (!count)
            return;
        this->m_data = (T *)MemAlloc(ARRAY_BYTES(count, sizeof(T)), 0, __FILE__, __LINE__);
        for (unsigned i = 0; i < count; ++i)
            new (this->m_data + i) T;
        this->m_count = count;
    }
    void Free() {
        for (unsigned i = this->m_count; i-- > 0;)
            this->m_data[i].~T();
        FREE(this->m_data);
        this->m_data = nullptr;
        this->m_count = 0;
    }
};

// A plain heap buffer of trivially copyable elements, resized with MemRealloc (contents kept up to
// the smaller size, new elements uninitialised).
template <class T>
class TBuffer : public THeapSpan<T> {
    static_assert(std::is_trivially_copyable_v<T>, "TBuffer moves its contents as raw bytes");

public:
    constexpr TBuffer() = default;
    explicit TBuffer(unsigned count) { SetCount(count); }
    ~TBuffer() { FREE(this->m_data); }

    void SetCount(unsigned count) {
        if (!count) {
            Free();
            return;
        }
        this->m_data = (T *)MemRealloc(this->m_data, ARRAY_BYTES(count, sizeof(T)), 0, __FILE__, __LINE__);
        this->m_count = count;
    }
    void Free() {
        FREE(this->m_data);
        this->m_data = nullptr;
        this->m_count = 0;
    }
};

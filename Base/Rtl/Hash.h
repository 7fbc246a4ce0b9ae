// Intrusive hash tables: every node is in the table's full list (insertion order) and in one slot
// list (slot = hash & mask). Nodes embed a THashLink and derive from their key type K, which gives
// `unsigned GetHash() const` and `bool operator==(const K &) const`.
#pragma once

#include <stddef.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Str.h"

template <class T>
struct THashLink {
    unsigned hash = 0;
    TLink<T> m_linkToFull;
    TLink<T> m_linkToSlot;
};

// Key adaptor for a plain value stored at the start of the node.
template <class V>
class THashKeyVal {
public:
    THashKeyVal() : m_value() {}
    explicit THashKeyVal(const V &value) : m_value(value) {}

    static unsigned Hash(const V &value) { return MemHash(&value, (unsigned)sizeof(V)); }
    unsigned GetHash() const { return Hash(m_value); }
    bool operator==(const THashKeyVal &other) const { return m_value == other.m_value; }

    const V &GetValue() const { return m_value; }
    void SetValue(const V &value) { m_value = value; }

protected:
    V m_value;
};

// Key adaptor for a name the node points to (the node keeps the text alive), compared exactly or
// with ASCII letters folded.
template <class Char, bool kFoldCase>
class THashKeyName {
public:
    THashKeyName() : m_name(nullptr) {}
    explicit THashKeyName(const Char *name) : m_name(name) {}

    unsigned GetHash() const {
        if constexpr (kFoldCase)
            return StrHashI(m_name);
        else
            return StrHash(m_name);
    }
    bool operator==(const THashKeyName &other) const {
        if constexpr (kFoldCase)
            return !StrCmpI(m_name, other.m_name);
        else
            return !StrCmp(m_name, other.m_name);
    }

    const Char *GetName() const { return m_name; }
    void SetName(const Char *name) { m_name = name; }

protected:
    const Char *m_name;
};

template <class Char = char16_t>
using THashKeyStr = THashKeyName<Char, false>;
using THashKeyStrI = THashKeyName<char16_t, true>;

constexpr unsigned HASH_DEFAULT_SLOTS = 8;
constexpr unsigned HASH_DEFAULT_MAX_SLOTS = 1024;

template <class T, class K>
class THashTable {
public:
    constexpr THashTable() = default;
    // Fixes the offset of the nodes' THashLink; slots are made on first use.
    constexpr explicit THashTable(int hashLinkOffset)
        : m_fullList(hashLinkOffset + (int)offsetof(THashLink<T>, m_linkToFull)),
          m_linkOffset(hashLinkOffset) {}
    THashTable(const THashTable &) = delete;
    THashTable &operator=(const THashTable &) = delete;
    // Unlinks every node; nodes are not freed.
    ~THashTable() {
        m_slotListArray.Free();
        m_fullList.UnlinkAll();
    }

    void SetLinkOffset(int hashLinkOffset) {
        ASSERT(!m_fullList.Head());
        ASSERT(!m_slotListArray.Count());
        ASSERT(!m_slotMask);
        m_linkOffset = hashLinkOffset;
        m_fullList.SetLinkOffset(hashLinkOffset + (int)offsetof(THashLink<T>, m_linkToFull));
        SetSlotCount(HASH_DEFAULT_SLOTS);
    }

    // A power of two, at least 2. The nodes are re-linked into the new slots in insertion order.
    void SetSlotCount(unsigned count) {
        ASSERT(!(count & (count - 1)));
        ASSERT(count >= 2);
        if (count == m_slotListArray.Count())
            return;
        m_slotListArray.SetCount(count);
        int slotOffset = m_linkOffset == LINK_OFFSET_UNINIT
                             ? LINK_OFFSET_UNINIT
                             : m_linkOffset + (int)offsetof(THashLink<T>, m_linkToSlot);
        for (TList<T> &slot : m_slotListArray)
            slot.SetLinkOffset(slotOffset);
        m_slotMask = count - 1;
        for (T *node = m_fullList.Head(); node; node = m_fullList.Next(node))
            m_slotListArray[HashLink(node)->hash & m_slotMask].InsertTail(node);
    }
    unsigned GetSlotCount() const { return m_slotListArray.Count(); }
    // The ceiling for automatic doubling.
    void SetMaxSlots(unsigned maxSlots) { m_maxSlots = maxSlots; }

    // Appends node (moving it when it is already in a table) under hash. A slot that already holds
    // 4 nodes doubles the slot count first, up to the ceiling. Duplicate keys are allowed.
    void Add(T *node, unsigned hash) {
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        if (!m_slotListArray.Count())
            SetSlotCount(HASH_DEFAULT_SLOTS);
        HashLink(node)->hash = hash;
        unsigned count = m_slotListArray.Count();
        if (2 * count <= m_maxSlots && SlotHolds(m_slotListArray[hash & m_slotMask], 4))
            SetSlotCount(2 * count);
        m_fullList.InsertTail(node);
        m_slotListArray[hash & m_slotMask].InsertTail(node);
    }
    void Remove(T *node) {
        THashLink<T> *link = HashLink(node);
        link->m_linkToFull.Unlink();
        link->m_linkToSlot.Unlink();
    }

    // The earliest added node equal to key, or NULL.
    T *Find(const K &key) const {
        unsigned hash = key.GetHash();
        return FindMatch(hash, [&](const T *node) { return static_cast<const K &>(*node) == key; });
    }
    // The earliest added node with this hash for which match(node) holds, or NULL.
    template <class Match>
    T *FindMatch(unsigned hash, Match match) const {
        if (!m_slotListArray.Count())
            return nullptr;
        const TList<T> &slot = m_slotListArray[hash & m_slotMask];
        for (T *node = slot.Head(); node; node = slot.Next(node))
            if (HashLink(node)->hash == hash && match((const T *)node))
                return node;
        return nullptr;
    }
    // For nodes whose one-word key is its own hash.
    T *FindDword(unsigned key) const {
        return FindMatch(key, [](const T *) { return true; });
    }

    // Insertion order (or recently used order, see MoveToTail).
    T *Head() const { return m_fullList.Head(); }
    T *Tail() const { return m_fullList.Tail(); }
    T *Next(const T *node) const { return m_fullList.Next(node); }
    T *Prev(const T *node) const { return m_fullList.Prev(node); }
    // Moves a node of the table to the end of the iteration order.
    void MoveToTail(T *node) {
        THashLink<T> &link = *HashLink(node);
        ASSERT(link.m_linkToFull.IsLinked());
        m_fullList.InsertTail(node);
    }
    unsigned GetHash(const T *node) const { return HashLink(node)->hash; }
    BOOL IsLinked(const T *node) const { return HashLink(node)->m_linkToFull.IsLinked(); }

private:
    THashLink<T> *HashLink(const T *node) const {
        return (THashLink<T> *)((unsigned_ptr)node + (unsigned_ptr)(intptr_t)m_linkOffset);
    }
    static BOOL SlotHolds(const TList<T> &slot, unsigned count) {
        T *node = slot.Head();
        for (; node && count; --count)
            node = slot.Next(node);
        return !count;
    }

    TList<T> m_fullList;
    int m_linkOffset = LINK_OFFSET_UNINIT;
    TFArray<TList<T>> m_slotListArray;
    unsigned m_slotMask = 0;
    unsigned m_maxSlots = HASH_DEFAULT_MAX_SLOTS;
};

// A table with its link offset fixed by the node type: THashTableDecl<Node, Key, LINK_OFFSET(Node, link)>.
template <class T, class K, int kHashLinkOffset>
class THashTableDecl : public THashTable<T, K> {
public:
    constexpr THashTableDecl() : THashTable<T, K>(kHashLinkOffset) {}
};

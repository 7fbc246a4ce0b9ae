// Binary-heap priority queues of intrusive nodes. Each node embeds a TPriQLink holding its queue,
// its heap position and its priority; the queue's Order decides which priority is nearer the top.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

// Removal through a node's link when the node is destroyed while queued.
class IPriQ {
public:
    virtual void RemoveIndex(unsigned index) = 0;

protected:
    ~IPriQ() = default;
};

template <class P = unsigned>
class TPriQLink {
public:
    TPriQLink() : queue(nullptr), index(0), priority() {}
    // A copy keeps the priority but is not queued.
    TPriQLink(const TPriQLink &other) : queue(nullptr), index(0), priority(other.priority) {}
    TPriQLink &operator=(const TPriQLink &other) {
        priority = other.priority;
        return *this;
    }
    // A node destroyed while queued leaves its queue.
    ~TPriQLink() {
        if (queue)
            queue->RemoveIndex(index);
    }

    BOOL IsLinked() const { return queue != nullptr; }
    const P &GetPriority() const { return priority; }
    // Only while not queued: the heap would not notice the change.
    void SetPriority(const P &value) { priority = value; }
    unsigned GetIndex() const { return index; }

    IPriQ *queue;    // NULL while not queued
    unsigned index;  // heap position
    P priority;
};

// Orders: Above(a, b) is TRUE when priority a belongs strictly above priority b.
template <class P = unsigned>
struct TPriQHighestFirst {
    using Priority = P;
    static bool Above(const P &a, const P &b) { return b < a; }
};
template <class P>
struct TPriQLowestFirst {
    using Priority = P;
    static bool Above(const P &a, const P &b) { return a < b; }
};
// Due times on the wrapping millisecond clock, earliest first.
struct CPriQEarliestFirst {
    using Priority = u32;
    static bool Above(u32 a, u32 b) { return (int)(a - b) < 0; }
};

template <class T, class Order = TPriQHighestFirst<unsigned>>
class TPriQ : private IPriQ, private TArray<T *> {
    using P = typename Order::Priority;
    using Heap = TArray<T *>;

public:
    using Link = TPriQLink<P>;

    constexpr TPriQ() : m_linkOffset(LINK_OFFSET_UNINIT) {}
    constexpr explicit TPriQ(int linkOffset) : m_linkOffset(linkOffset) {}
    TPriQ(const TPriQ &) = delete;
    TPriQ &operator=(const TPriQ &) = delete;
    ~TPriQ() { Clear(); }

    void SetLinkOffset(int linkOffset) {
        ASSERT(m_linkOffset == LINK_OFFSET_UNINIT);
        m_linkOffset = linkOffset;
    }

    using Heap::Count;
    // The top node, NULL when empty.
    T *Head() const { return this->m_count ? this->Ptr()[0] : nullptr; }
    // The node at a heap position.
    T *Get(unsigned index) const { return (*this)[index]; }
    Link *GetLink(const T *node) const {
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        return (Link *)((unsigned_ptr)node + (unsigned_ptr)(intptr_t)m_linkOffset);
    }

    void Add(T *node) {
        Link *priority = GetLink(node);
        ASSERT(!priority->IsLinked());
        unsigned index = this->m_count;
        this->SetCount(index + 1);
        SiftUp(index, node);
    }

    // Removes and returns the node at a heap position (0 is the top; a queued node's own position
    // is its link's index).
    T *Remove(unsigned index) {
        ASSERT(this->m_count);
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        T *node = (*this)[index];
        UnlinkAt(index);
        T *last = this->Pop();
        if (index == this->m_count)
            return node;
        if (SiftUp(index, last) == index)
            SiftDown(index, last);
        return node;
    }

    // Empties the queue without touching the nodes beyond their links.
    void Clear() {
        for (unsigned i = 0; i < this->m_count; ++i)
            UnlinkAt(i);
        this->Free();
    }
    // Deletes every node, top first.
    void DeleteAll() {
        while (this->m_count)
            delete Remove(0);
        this->Free();
    }

private:
    void RemoveIndex(unsigned index) override { Remove(index); }

    void LinkAt(unsigned index) {
        Link *link = GetLink(this->Ptr()[index]);
        link->queue = this;
        link->index = index;
    }
    void UnlinkAt(unsigned index) {
        Link *link = GetLink(this->Ptr()[index]);
        link->queue = nullptr;
        link->index = 0;
    }
    const P &PriorityAt(unsigned index) const { return GetLink(this->Ptr()[index])->priority; }

    // Places node at index or above; returns where it went. Equal priorities never pass upward.
    unsigned SiftUp(unsigned index, T *node) {
        const P &priority = GetLink(node)->priority;
        while (index) {
            unsigned parent = (index - 1) / 2;
            if (!Order::Above(priority, PriorityAt(parent)))
                break;
            this->Ptr()[index] = this->Ptr()[parent];
            LinkAt(index);
            index = parent;
        }
        this->Ptr()[index] = node;
        LinkAt(index);
        return index;
    }
    // Moves node down from index; a child moves up unless it is strictly below the node, and the
    // right child is taken only when strictly above the left.
    void SiftDown(unsigned index, T *node) {
        const P &priority = GetLink(node)->priority;
        unsigned count = this->m_count;
        for (;;) {
            unsigned child = 2 * index + 1;
            if (child >= count)
                break;
            if (child + 1 < count && Order::Above(PriorityAt(child + 1), PriorityAt(child)))
                ++child;
            if (Order::Above(priority, PriorityAt(child)))
                break;
            this->Ptr()[index] = this->Ptr()[child];
            LinkAt(index);
            index = child;
        }
        this->Ptr()[index] = node;
        LinkAt(index);
    }

    int m_linkOffset;
};

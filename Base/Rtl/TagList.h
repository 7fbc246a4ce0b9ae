// A doubly linked list of small value nodes taken from the list's own pool of chunks.
#pragma once

#include <type_traits>

#include "Base/Os/Mem.h"

// Nodes live in chunks that are linked through a pointer at their start and freed only by the
// destructor. An insertion takes a node off m_free and links it into the list at m_head; Erase
// puts it back on m_free for a later insertion. Nodes never move, so an iterator stays usable
// until its own node is erased.
template <class T>
class TTagList {
    // Values are assigned into raw chunk memory and dropped without a destructor call, which only
    // plain data allows.
    static_assert(std::is_trivially_copyable_v<T>, "tag list values are plain data");

    struct Node {
        T value;
        Node *next;
        Node *prev;
    };

public:
    class Iterator {
    public:
        Iterator() = default;
        explicit operator bool() const { return m_ptr != nullptr; }
        T &operator*() const { return m_ptr->value; }
        T *operator->() const { return &m_ptr->value; }
        Iterator &operator++() {
            m_ptr = m_ptr->next;
            return *this;
        }

    private:
        friend class TTagList;
        explicit Iterator(Node *node) : m_ptr(node) {}
        Node *m_ptr = nullptr;
    };

    constexpr TTagList() = default;
    TTagList(const TTagList &) = delete;
    TTagList &operator=(const TTagList &) = delete;
    // The owner erases every node first.
    ~TTagList() {
        ASSERT(!m_head);
        while (void *chunk = m_chunks) {
            // The link sits inside the chunk, so it is read before the chunk is freed.
            m_chunks = *(void **)chunk;
            MemFree(chunk);
        }
    }

    Iterator Head() const { return Iterator(m_head); }
    BOOL Empty() const { return !m_head; }

    Iterator AddHead(const T &value) {
        Node *node = NewNode(value);
        node->prev = nullptr;
        node->next = m_head;
        if (m_head)
            m_head->prev = node;
        m_head = node;
        return Iterator(node);
    }
    Iterator InsertAfter(Iterator at, const T &value) {
        ASSERT(at.m_ptr);
        Node *node = NewNode(value);
        node->prev = at.m_ptr;
        node->next = at.m_ptr->next;
        if (node->next)
            node->next->prev = node;
        at.m_ptr->next = node;
        return Iterator(node);
    }
    // Removes the node and advances the iterator to the next one.
    void Erase(Iterator &iterator) {
        ASSERT(iterator.m_ptr);
        Node *node = iterator.m_ptr;
        // Must come before next is reused as the free list link below.
        iterator.m_ptr = node->next;
        if (node->prev)
            node->prev->next = node->next;
        else
            m_head = node->next;
        if (node->next)
            node->next->prev = node->prev;
        node->next = m_free;
        m_free = node;
    }

private:
    static constexpr unsigned kHeader = sizeof(void *);
    // At least one node per chunk, however large T is. With a 24-byte Node and 8-byte pointers
    // this gives 248 / 24 = 10 nodes, and successive chunks hold 10, 20, 40 and so on up to 1280,
    // then 1365.
    static constexpr unsigned kFirstNodes = (256 - kHeader) / sizeof(Node) ? (256 - kHeader) / sizeof(Node) : 1;
    static constexpr unsigned kMaxNodes = (32768 - kHeader) / sizeof(Node) ? (32768 - kHeader) / sizeof(Node) : 1;

    Node *NewNode(const T &value) {
        if (!m_free) {
            // Chunk sizes double from about 256 bytes to about 32 KB.
            unsigned n = m_chunkNodes ? m_chunkNodes * 2 : kFirstNodes;
            if (n > kMaxNodes)
                n = kMaxNodes;
            m_chunkNodes = n;
            u8 *chunk = (u8 *)MemAlloc(kHeader + (size_t)n * sizeof(Node), 0, __FILE__, __LINE__);
            *(void **)chunk = m_chunks;
            m_chunks = chunk;
            Node *nodes = (Node *)(chunk + kHeader);
            // Runs backwards so that m_free ends at nodes[0] and a new chunk is handed out in
            // address order.
            for (unsigned i = n; i-- > 0;) {
                nodes[i].next = m_free;
                m_free = &nodes[i];
            }
        }
        // The node leaves with old next and prev links; the caller sets both.
        Node *node = m_free;
        m_free = node->next;
        node->value = value;
        return node;
    }

    Node *m_head = nullptr;
    Node *m_free = nullptr;
    void *m_chunks = nullptr;
    unsigned m_chunkNodes = 0;
};

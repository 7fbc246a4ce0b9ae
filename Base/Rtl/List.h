// Intrusive doubly linked lists. Each node embeds a TLink; a list is a ring through its terminator.
//
// A link holds the previous link and the next node's address. Where the next node is the list's
// terminator, the pointer names a pseudo-node (terminator address minus the link offset) with bit
// 0 set. From that, a link can find its own offset from the ring alone, so a node unlinks itself
// without knowing its list (its destructor does so).
//
// Lists are usable from static storage before any constructor runs: a zero terminator is an
// empty list, set up on first insertion.
#pragma once

#include <new>

#include "Base/Os/Mem.h"

typedef uintptr_t unsigned_ptr;

constexpr int LINK_OFFSET_UNINIT = (int)0xDDDDDDDD;

enum : unsigned {
    LIST_LINK_AFTER  = 1,
    LIST_LINK_BEFORE = 2,
};

// Byte offset of a link member inside its node, also for node types that are not standard-layout
// (a virtual destructor is common among nodes).
#define LINK_OFFSET(Type, member)                                     \
    ([]() constexpr {                                                 \
        _Pragma("GCC diagnostic push")                                \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")      \
        return (int)offsetof(Type, member);                           \
        _Pragma("GCC diagnostic pop")                                 \
    }())

// TRUE when a next-node pointer names a terminator.
inline BOOL TermCheck(const void *ptr) {
    return (BOOL)((unsigned_ptr)ptr & 1);
}

class CBaseLink {
public:
    CBaseLink() { InitUnlinked(); }
    // A copy starts unlinked; assigning leaves a link's own membership alone.
    CBaseLink(const CBaseLink &) { InitUnlinked(); }
    CBaseLink &operator=(const CBaseLink &) { return *this; }
    ~CBaseLink() { Unlink(); }

    BOOL IsLinked() const { return m_prevLink != this; }

    // This link's offset inside its node, read from the ring.
    int CalcLinkOffset() const {
        return (int)((unsigned_ptr)this - ((unsigned_ptr)m_prevLink->m_nextNode & ~(unsigned_ptr)1));
    }

    // The neighbouring nodes, NULL at the list's ends. The previous node is named by the next
    // pointer of the previous link's own predecessor.
    void *PrevNode() const {
        void *node = m_prevLink->m_prevLink->m_nextNode;
        return TermCheck(node) ? nullptr : node;
    }
    void *NextNode() const { return TermCheck(m_nextNode) ? nullptr : m_nextNode; }

    // Joins the neighbours and leaves this link pointing to itself.
    void Unlink() {
        CBaseLink *next = NextLink(CalcLinkOffset());
        next->m_prevLink = m_prevLink;
        m_prevLink->m_nextNode = m_nextNode;
        InitUnlinked();
    }

protected:
    friend class CBaseList;
    struct ZeroInit {};
    constexpr explicit CBaseLink(ZeroInit) : m_prevLink(nullptr), m_nextNode(nullptr) {}

    void InitUnlinked() {
        m_prevLink = this;
        m_nextNode = (void *)((unsigned_ptr)this | 1);
    }
    // The link of the next node (or the terminator), given the ring's link offset.
    CBaseLink *NextLink(int linkOffset) const {
        return (CBaseLink *)(((unsigned_ptr)m_nextNode & ~(unsigned_ptr)1) + (unsigned_ptr)(intptr_t)linkOffset);
    }

    // Inserts node (whose link is nodeLink) after or before this link.
    void LinkAfter(void *node, CBaseLink *nodeLink, int linkOffset) {
        ASSERT(!((unsigned_ptr)this & 3));
        ASSERT(linkOffset == CalcLinkOffset());
        nodeLink->m_prevLink = this;
        nodeLink->m_nextNode = m_nextNode;
        NextLink(linkOffset)->m_prevLink = nodeLink;
        m_nextNode = node;
    }
    void LinkBefore(void *node, CBaseLink *nodeLink, int linkOffset) {
        ASSERT(!((unsigned_ptr)this & 3));
        ASSERT(linkOffset == CalcLinkOffset());
        nodeLink->m_prevLink = m_prevLink;
        nodeLink->m_nextNode = m_prevLink->m_nextNode;
        m_prevLink->m_nextNode = node;
        m_prevLink = nodeLink;
    }

    CBaseLink *m_prevLink;  // the previous link (not node)
    void *m_nextNode;       // the next node (not link); bit 0 set for the terminator's pseudo-node
};

template <class T>
class TLink : public CBaseLink {
public:
    TLink() = default;
    // The neighbouring nodes, NULL at the list's ends.
    T *Next() const { return (T *)NextNode(); }
    T *Prev() const { return (T *)PrevNode(); }
};

// The untyped list; TList adds the node type.
class CBaseList {
public:
    CBaseList(const CBaseList &) = delete;
    CBaseList &operator=(const CBaseList &) = delete;
    ~CBaseList() { UnlinkAll(); }

    int GetLinkOffset() const { return m_linkOffset; }
    // Unlinks every node (each left pointing to itself) and empties the list.
    void UnlinkAll();
    BOOL Empty() const { return !Head(); }

protected:
    constexpr explicit CBaseList(int linkOffset)
        : m_linkOffset(linkOffset), m_terminator(CBaseLink::ZeroInit{}) {}

    CBaseLink *LinkOf(const void *node) const {
        return (CBaseLink *)((unsigned_ptr)node + (unsigned_ptr)(intptr_t)m_linkOffset);
    }
    void *NodeOf(const CBaseLink *link) const {
        return (void *)((unsigned_ptr)link - (unsigned_ptr)(intptr_t)m_linkOffset);
    }
    // Sets up a terminator that is still zero, or resets it to the empty ring. A list without an
    // offset holds no nodes; its ring is that of offset 0.
    void InitTerminator() {
        int offset = m_linkOffset == LINK_OFFSET_UNINIT ? 0 : m_linkOffset;
        m_terminator.m_prevLink = &m_terminator;
        m_terminator.m_nextNode = (void *)(((unsigned_ptr)&m_terminator - (unsigned_ptr)(intptr_t)offset) | 1);
    }
    void *Head() const {
        void *node = m_terminator.m_nextNode;
        return TermCheck(node) ? nullptr : node;
    }
    void *Tail() const {
        CBaseLink *prev = m_terminator.m_prevLink;
        return (!prev || prev == &m_terminator) ? nullptr : NodeOf(prev);
    }
    void SetOffset(int linkOffset) {
        ASSERT(!Head());
        m_linkOffset = linkOffset;
        if (m_terminator.m_prevLink)
            InitTerminator();
    }
    static void CheckNode(const void *ptr) { ASSERT(!TermCheck(ptr)); }

    void LinkNode(void *node, unsigned linkType, void *existingNode) {
        ASSERT(node);
        ASSERT(node != existingNode);
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        ASSERT((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE));
        CheckNode(node);
        if (!m_terminator.m_prevLink)
            InitTerminator();
        CBaseLink *link = LinkOf(node);
        if (link->IsLinked())
            link->Unlink();
        CBaseLink *at = existingNode ? LinkOf(existingNode) : &m_terminator;
        if (linkType == LIST_LINK_AFTER)
            at->LinkAfter(node, link, m_linkOffset);
        else
            at->LinkBefore(node, link, m_linkOffset);
    }
    void Splice(CBaseList *list, void *afterNode, void *endNode, unsigned linkType, void *existingNode);

    int m_linkOffset;
    CBaseLink m_terminator;
};

template <class T>
class TList : public CBaseList {
public:
    constexpr TList() : CBaseList(LINK_OFFSET_UNINIT) {}
    constexpr explicit TList(int linkOffset) : CBaseList(linkOffset) {}

    void SetLinkOffset(int linkOffset) { SetOffset(linkOffset); }

    T *Head() const { return (T *)CBaseList::Head(); }
    T *Tail() const { return (T *)CBaseList::Tail(); }
    T *Next(const T *node) const {
        ASSERT(node);
        return (T *)LinkOf(node)->NextNode();
    }
    T *Prev(const T *node) const {
        ASSERT(node);
        return (T *)LinkOf(node)->PrevNode();
    }
    TLink<T> *GetLink(const T *node) const { return static_cast<TLink<T> *>(LinkOf(node)); }

    // Inserts node after or before existingNode; with no existing node, AFTER puts it at the head
    // and BEFORE at the tail. A node that is in a list (this or another) is moved.
    void Link(T *node, unsigned linkType = LIST_LINK_BEFORE, T *existingNode = nullptr) {
        LinkNode(node, linkType, existingNode);
    }
    void InsertHead(T *node) { LinkNode(node, LIST_LINK_AFTER, nullptr); }
    void InsertTail(T *node) { LinkNode(node, LIST_LINK_BEFORE, nullptr); }
    void InsertBefore(T *node, T *existingNode) { LinkNode(node, LIST_LINK_BEFORE, existingNode); }
    void InsertAfter(T *node, T *existingNode) { LinkNode(node, LIST_LINK_AFTER, existingNode); }

    void Unlink(T *node) {
        ASSERT(node);
        LinkOf(node)->Unlink();
    }

    // Moves the nodes strictly between afterNode and endNode of source (NULL: its terminator) into
    // this list, after or before existingNode (NULL: at the head or at the tail), keeping their
    // order.
    void Splice(TList *source, T *afterNode, T *endNode, unsigned linkType, T *existingNode) {
        CBaseList::Splice(source, afterNode, endNode, linkType, existingNode);
    }

    // For lists that own their nodes: a new default-constructed node, linked at the tail.
    T *New() {
        T *node = new (MemAlloc(sizeof(T), 0, __FILE__, __LINE__)) T;
        InsertTail(node);
        return node;
    }
};

// A list with its link offset fixed by the node type: TListDecl<Node, LINK_OFFSET(Node, link)>.
template <class T, int kLinkOffset>
class TListDecl : public TList<T> {
public:
    constexpr TListDecl() : TList<T>(kLinkOffset) {}
};

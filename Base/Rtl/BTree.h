// A B-tree of fixed-size items (order 17: 8 to 16 items per node but the root). Items are copied
// into blocks of the item size and ordered by the tree's compare function.
#pragma once

#include "Base/Rtl/SpareAlloc.h"

class CBTree {
public:
    // Negative, zero or positive as a sorts before, with or after b.
    typedef int (*CompareProc)(const void *a, const void *b, void *context);

    struct Node;
    static constexpr unsigned MAX_DEPTH = 24;

    // A walk over the tree. While registered, the tree must not change.
    class Iterator {
    public:
        Iterator() = default;
        Iterator(const Iterator &) = delete;
        Iterator &operator=(const Iterator &) = delete;
        ~Iterator() { End(); }
        // Unregisters from the tree; nothing for an iterator that is not registered.
        void End();

    private:
        friend class CBTree;
        struct Step {
            Node *node;
            unsigned pos;
        };
        CBTree *m_tree = nullptr;
        BOOL m_forward = FALSE;
        unsigned m_depth = 0;
        Step m_stack[MAX_DEPTH];
    };

    CBTree(CompareProc compare, unsigned itemSize);
    CBTree(const CBTree &) = delete;
    CBTree &operator=(const CBTree &) = delete;
    ~CBTree();

    // Copies the item into a new block and inserts it (equal keys are kept side by side); returns
    // the block.
    void *Add(const void *item);
    // The item comparing equal to key, or NULL. The second form takes its own compare function and
    // context (such as a key record compared against items).
    void *Find(const void *key) const;
    void *Find(const void *key, CompareProc compare, void *context) const;
    // Removes one item comparing equal to key; nothing when there is none.
    void Delete(const void *key);
    // Removes every item.
    void Clear();
    BOOL Empty() const { return !m_root; }

    // The greatest item, walking backward: registers the iterator (ending its previous walk) unless
    // the tree is empty.
    static void *Last(Iterator *iterator, CBTree *tree);

    // Checks the tree's invariants (fatal when broken); returns the item count and the depth.
    unsigned CheckForTest(unsigned *depth) const;

private:
    void *RemoveMin(Node *node);
    void Restore(Node *parent, unsigned index);
    void FreeNodes(Node *node);
    unsigned CheckNode(const Node *node, unsigned level, unsigned *leafLevel, const void **prev) const;

    Node *m_root = nullptr;
    CompareProc m_compare;
    CSpareAlloc m_spares;
    unsigned m_itemSize;
    int m_iterators = 0;
};

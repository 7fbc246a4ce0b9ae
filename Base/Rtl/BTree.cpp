/*
 * Keeps items in sorted order, duplicates included, in a balanced tree whose leaves all sit at one
 * level. Nodes hold pointers to separately allocated blocks, so splits, borrows and merges move
 * pointers while a block's address stays valid until its item is deleted or the tree is cleared.
 * Search picks the position at each level for adding, finding and deleting alike. Insertion splits
 * full nodes from the leaf upward; deletion refills thin nodes on the way back to the root. No
 * iterator may be registered while the tree changes.
 */
#include "Base/Rtl/BTree.h"

#include <string.h>

#include "Base/Os/Mem.h"

static constexpr unsigned MAX_ITEMS = 16;
// Half the maximum, so that a node one short, a minimal sibling and their separator fit in one
// node: 7 + 8 + 1 = 16.
static constexpr unsigned MIN_ITEMS = 8;

// Item k (1..count) lies between child k-1 and child k; leaves have no children.
struct CBTree::Node {
    unsigned count;
    Node *child[MAX_ITEMS + 1];
    void *item[MAX_ITEMS + 1];  // item[0] is unused
};

// Zeroed memory makes a new node an empty leaf, since IsLeaf tests for a null child[0].
static CBTree::Node *NewNode() {
    return (CBTree::Node *)MemAlloc(sizeof(CBTree::Node), MEM_FLAG_ZERO, __FILE__, __LINE__);
}

static BOOL IsLeaf(const CBTree::Node *node) {
    return !node->child[0];
}

// The position of key in node: k such that item k <= key < item k+1 (0 when key is below item 1);
// *found when item k compares equal.
static unsigned Search(const CBTree::Node *node, const void *key, CBTree::CompareProc compare,
                       void *context, BOOL *found) {
    // The node must hold at least one item. Its result is kept for when the scan below ends at k
    // == 1, so item 1 is not compared twice.
    int first = compare(key, node->item[1], context);
    if (first < 0) {
        *found = FALSE;
        return 0;
    }
    unsigned k = node->count;
    int result = first;
    // Scanning down from the top stops at the last of several equal items, so a new duplicate
    // lands after the existing ones. With items 10, 20, 30, 40 and key 25, k falls from 4 to 2 and
    // the search goes on in child 2.
    while (k > 1) {
        result = compare(key, node->item[k], context);
        if (result >= 0)
            break;
        --k;
    }
    if (k == 1)
        result = first;
    *found = !result;
    return k;
}

// Inserts item, with child on its right, after position k. A full node splits: the median and
// the new right node come back through *up and *rightOut, and the result is TRUE.
static BOOL InsertAt(CBTree::Node *node, unsigned k, void *item, CBTree::Node *child, void **up,
                     CBTree::Node **rightOut) {
    if (node->count < MAX_ITEMS) {
        // Runs from the top down so that no entry is overwritten before it has moved. Child k
        // stays where it is, to the left of the new item.
        for (unsigned i = node->count; i > k; --i) {
            node->item[i + 1] = node->item[i];
            node->child[i + 1] = node->child[i];
        }
        node->item[k + 1] = item;
        node->child[k + 1] = child;
        ++node->count;
        return FALSE;
    }
    // Split so that both halves end with 8 items once the median has moved up.
    unsigned split = k > 8 ? 9 : 8;
    // For k = 12 the left node keeps 9 items and the right one gets 7, then the new item after its
    // position 3. For k = 4 the left node keeps 8 and grows to 9, and the right one gets 8. Either
    // way item 9 of the left node is the median.
    CBTree::Node *right = NewNode();
    right->count = MAX_ITEMS - split;
    for (unsigned i = split + 1; i <= MAX_ITEMS; ++i) {
        right->item[i - split] = node->item[i];
        right->child[i - split] = node->child[i];
        node->child[i] = nullptr;
    }
    // The count must drop before the nested InsertAt, which then finds room, takes the simple
    // branch and leaves up and rightOut alone.
    node->count = split;
    if (k <= 8)
        InsertAt(node, k, item, child, up, rightOut);
    else
        InsertAt(right, k - split, item, child, up, rightOut);
    *up = node->item[node->count];
    // The subtree right of the median becomes the leftmost one of the right node. InsertAt does
    // not write child[0], so that slot is still free here.
    right->child[0] = node->child[node->count];
    node->child[node->count] = nullptr;
    --node->count;
    *rightOut = right;
    return TRUE;
}

// New items enter at a leaf, and splits travel back up as the calls return. childUp and childRight
// are set only when the child has split.
static BOOL Insert(CBTree::Node *node, void *block, CBTree::CompareProc compare, void **up,
                   CBTree::Node **rightOut) {
    BOOL found;
    unsigned k = Search(node, block, compare, nullptr, &found);
    if (IsLeaf(node))
        return InsertAt(node, k, block, nullptr, up, rightOut);
    void *childUp;
    CBTree::Node *childRight;
    if (!Insert(node->child[k], block, compare, &childUp, &childRight))
        return FALSE;
    return InsertAt(node, k, childUp, childRight, up, rightOut);
}

CBTree::CBTree(CompareProc compare, unsigned itemSize) : m_compare(compare), m_itemSize(itemSize) {}

CBTree::~CBTree() {
    // The item blocks must return to m_spares before it is destroyed.
    Clear();
    m_spares.Destroy("BTreeSpare");
}

void *CBTree::Add(const void *item) {
    ASSERT(!m_iterators);
    void *block = m_spares.Alloc(m_itemSize, "BTreeSpare");
    memcpy(block, item, m_itemSize);
    if (!m_root) {
        m_root = NewNode();
        m_root->count = 1;
        m_root->item[1] = block;
        return block;
    }
    void *up;
    Node *right;
    if (Insert(m_root, block, m_compare, &up, &right)) {
        // The root itself has split. Growing at the top adds a level above all leaves at once,
        // which keeps them at equal depth.
        Node *root = NewNode();
        root->count = 1;
        root->item[1] = up;
        root->child[0] = m_root;
        root->child[1] = right;
        m_root = root;
    }
    return block;
}

void *CBTree::Find(const void *key) const {
    return Find(key, m_compare, nullptr);
}

void *CBTree::Find(const void *key, CompareProc compare, void *context) const {
    // A match can sit in an inner node, so the walk may end above the leaves. The compare function
    // passed in must agree with the tree's order, or the descent takes the wrong child.
    for (const Node *node = m_root; node;) {
        BOOL found;
        unsigned k = Search(node, key, compare, context, &found);
        if (found)
            return node->item[k];
        node = node->child[k];
    }
    return nullptr;
}

// Moves one item from the left sibling through the parent into child index.
static void BorrowLeft(CBTree::Node *parent, unsigned index) {
    CBTree::Node *child = parent->child[index];
    CBTree::Node *left = parent->child[index - 1];
    for (unsigned i = child->count; i >= 1; --i)
        child->item[i + 1] = child->item[i];
    // There is one more child than items, so this loop also moves child[0].
    for (unsigned i = child->count + 1; i-- > 0;)
        child->child[i + 1] = child->child[i];
    // The separator comes down and the left sibling's greatest item replaces it. Moving an item
    // directly between siblings would leave the separator out of order.
    child->item[1] = parent->item[index];
    child->child[0] = left->child[left->count];
    ++child->count;
    parent->item[index] = left->item[left->count];
    left->child[left->count] = nullptr;
    --left->count;
}

// Moves one item from the right sibling through the parent into child index.
static void BorrowRight(CBTree::Node *parent, unsigned index) {
    CBTree::Node *child = parent->child[index];
    CBTree::Node *right = parent->child[index + 1];
    ++child->count;
    child->item[child->count] = parent->item[index + 1];
    // This subtree lies between the old separator and the right sibling's item 1, so it follows
    // the item that came down.
    child->child[child->count] = right->child[0];
    parent->item[index + 1] = right->item[1];
    for (unsigned i = 1; i < right->count; ++i)
        right->item[i] = right->item[i + 1];
    for (unsigned i = 0; i < right->count; ++i)
        right->child[i] = right->child[i + 1];
    right->child[right->count] = nullptr;
    --right->count;
}

// Joins children index and index+1 with the parent's separating item; frees the right node.
static void Combine(CBTree::Node *parent, unsigned index) {
    CBTree::Node *left = parent->child[index];
    CBTree::Node *right = parent->child[index + 1];
    unsigned n = left->count;
    left->item[n + 1] = parent->item[index + 1];
    for (unsigned j = 1; j <= right->count; ++j)
        left->item[n + 1 + j] = right->item[j];
    for (unsigned j = 0; j <= right->count; ++j)
        left->child[n + 1 + j] = right->child[j];
    left->count = n + 1 + right->count;
    MemFree(right);
    // Drops the separator together with the pointer to the freed node.
    for (unsigned j = index + 1; j < parent->count; ++j) {
        parent->item[j] = parent->item[j + 1];
        parent->child[j] = parent->child[j + 1];
    }
    parent->child[parent->count] = nullptr;
    --parent->count;
}

// Refills child index if it has fallen below the minimum. A sibling lends only when it has more
// than 8 items; otherwise the two are merged, which takes an item from the parent. The parent may
// then be short itself, so callers must restore upward.
void CBTree::Restore(Node *parent, unsigned index) {
    if (parent->child[index]->count >= MIN_ITEMS)
        return;
    if (index == 0) {
        if (parent->child[1]->count > MIN_ITEMS)
            BorrowRight(parent, 0);
        else
            Combine(parent, 0);
    } else if (index == parent->count) {
        if (parent->child[index - 1]->count > MIN_ITEMS)
            BorrowLeft(parent, index);
        else
            Combine(parent, index - 1);
    } else if (parent->child[index - 1]->count > MIN_ITEMS) {
        BorrowLeft(parent, index);
    } else if (parent->child[index + 1]->count > MIN_ITEMS) {
        BorrowRight(parent, index);
    } else {
        Combine(parent, index - 1);
    }
}

static void RemoveItem(CBTree::Node *leaf, unsigned k) {
    for (unsigned i = k; i < leaf->count; ++i)
        leaf->item[i] = leaf->item[i + 1];
    --leaf->count;
}

// Takes the first item out of the subtree.
void *CBTree::RemoveMin(Node *node) {
    if (IsLeaf(node)) {
        void *item = node->item[1];
        RemoveItem(node, 1);
        return item;
    }
    void *item = RemoveMin(node->child[0]);
    // Repairs the child just visited; node itself may end up short, which is left to the caller.
    Restore(node, 0);
    return item;
}

void CBTree::Delete(const void *key) {
    ASSERT(!m_iterators);
    if (!m_root)
        return;
    // Walk down to the item, remembering the path for the restoring steps on the way back.
    struct Step {
        Node *node;
        unsigned pos;
    } path[MAX_DEPTH];
    unsigned depth = 0;
    Node *node = m_root;
    void *removed = nullptr;
    for (;;) {
        BOOL found;
        unsigned k = Search(node, key, m_compare, nullptr, &found);
        if (found) {
            removed = node->item[k];
            if (IsLeaf(node)) {
                RemoveItem(node, k);
            } else {
                // The in-order successor takes the item's place.
                node->item[k] = RemoveMin(node->child[k]);
                // RemoveMin changes only nodes inside child k, so k is still valid here, but that
                // child may now be short.
                Restore(node, k);
            }
            break;
        }
        // Nothing has been changed yet, so a missing key needs no restoring.
        if (IsLeaf(node))
            return;
        ASSERT(depth < MAX_DEPTH);
        path[depth++] = {node, k};
        node = node->child[k];
    }
    // Goes bottom up, because a merge at one level can leave the node above it short.
    while (depth--)
        Restore(path[depth].node, path[depth].pos);
    m_spares.Free(removed);
    // Merging the root's last two children leaves it without items, and child[0] takes over,
    // making the tree one level lower. For an emptied leaf root child[0] is null, so the tree
    // becomes empty.
    if (!m_root->count) {
        Node *old = m_root;
        m_root = old->child[0];
        MemFree(old);
    }
}

void CBTree::FreeNodes(Node *node) {
    if (!IsLeaf(node))
        for (unsigned i = 0; i <= node->count; ++i)
            FreeNodes(node->child[i]);
    for (unsigned i = 1; i <= node->count; ++i)
        m_spares.Free(node->item[i]);
    MemFree(node);
}

void CBTree::Clear() {
    ASSERT(!m_iterators);
    if (m_root)
        FreeNodes(m_root);
    m_root = nullptr;
}

void CBTree::Iterator::End() {
    if (!m_tree)
        return;
    // Clearing m_tree right after this makes the count drop once per registration, even if End is
    // called again.
    --m_tree->m_iterators;
    m_tree = nullptr;
    m_depth = 0;
}

void *CBTree::Last(Iterator *iterator, CBTree *tree) {
    iterator->End();
    ASSERT(!iterator->m_forward);
    Node *node = tree->m_root;
    if (!node)
        return nullptr;
    // An empty tree has returned already, leaving the iterator unregistered.
    iterator->m_tree = tree;
    ++tree->m_iterators;
    for (;;) {
        ASSERT(iterator->m_depth < MAX_DEPTH);
        // Records the path from the root to the greatest item, with the position taken in each
        // node.
        iterator->m_stack[iterator->m_depth++] = {node, node->count};
        if (IsLeaf(node))
            return node->item[node->count];
        node = node->child[node->count];
    }
}

// Walks in key order, carrying *prev across nodes so that neighbours in different nodes are
// compared too.
unsigned CBTree::CheckNode(const Node *node, unsigned level, unsigned *leafLevel,
                           const void **prev) const {
    ASSERT(node->count >= 1 && node->count <= MAX_ITEMS);
    ASSERT(node == m_root || node->count >= MIN_ITEMS);
    unsigned items = node->count;
    for (unsigned i = 0; i <= node->count; ++i) {
        if (IsLeaf(node)) {
            ASSERT(!node->child[i]);
        } else {
            ASSERT(node->child[i]);
            items += CheckNode(node->child[i], level + 1, leafLevel, prev);
        }
        if (i < node->count) {
            const void *item = node->item[i + 1];
            ASSERT(!*prev || m_compare(*prev, item, nullptr) <= 0);
            *prev = item;
        }
    }
    if (IsLeaf(node)) {
        // Levels start at 1, so 0 means no leaf has been reached yet.
        if (!*leafLevel)
            *leafLevel = level;
        ASSERT(*leafLevel == level);
    }
    return items;
}

unsigned CBTree::CheckForTest(unsigned *depth) const {
    unsigned leafLevel = 0;
    const void *prev = nullptr;
    unsigned items = m_root ? CheckNode(m_root, 1, &leafLevel, &prev) : 0;
    if (depth)
        *depth = leafLevel;
    return items;
}

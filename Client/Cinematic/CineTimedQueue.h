// The timed statements of a cinematic script: a list kept in the order statements were added,
// executed from its head. A repeat inserts with a walk from the head that only moves forward,
// past every statement whose time is at or before the new one's. The list is held in a tree:
// leaves of a few statements under branches that keep, for each child, a time at or after every
// time below it, so a walk skips whole subtrees; a leaf keeps the order of its statements as a
// list of slot numbers, so an insertion moves no statement. A script of many repeats costs far
// less than n * n, in exactly the list's order.
#pragma once
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

template <typename T>  // T has a float member `time`
class CineTimedQueue {
    static constexpr unsigned LEAF_MAX = 16;
    static constexpr unsigned BRANCH_MAX = 16;

    struct Branch;
    struct Node {
        Branch *parent = nullptr;
        unsigned index = 0;  // among the parent's children
    };
    struct Leaf : Node {
        T items[LEAF_MAX];        // by slot
        uint8_t order[LEAF_MAX];  // the slots in list order, from head to count
        uint16_t used = 0;        // the slots holding an item
        unsigned head = 0;        // order before it was popped
        unsigned count = 0;
    };
    // A child's latest time is at or after every time below it, NaN when one is NaN: a NaN time
    // stops every walk that reaches it, so a child holding one is never skipped.
    struct Branch : Node {
        Node *child[BRANCH_MAX];
        float latest[BRANCH_MAX];
        unsigned count = 0;
        bool leaves = false;  // the children are leaves
    };

public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    const T &front() const { return m_first->items[m_first->order[m_first->head]]; }

    void pop_front() {
        Leaf *leaf = m_first;
        leaf->used &= (uint16_t)~(1u << leaf->order[leaf->head]);
        --m_count;
        if (++leaf->head < leaf->count)
            return;  // the leaf's latest time may now be too late: it only skips less
        if (leaf == m_last)
            clear();
        else
            RemoveFirstLeaf();
    }

    void clear() {
        m_leaves.Clear();
        m_branches.Clear();
        m_root = nullptr;
        m_first = m_last = nullptr;
        m_height = 0;
        m_count = 0;
        m_latest = -INFINITY;
    }

    void push_back(const T &item) {
        if (!m_root) {
            m_root = m_first = m_last = MakeLeaf();
        } else if (m_last->count == LEAF_MAX) {
            Leaf *leaf = MakeLeaf();
            AttachAfter(m_last, leaf, -INFINITY);
            m_last = leaf;
        }
        Put(m_last, m_last->count, item);
    }

    template <typename F>
    void ForEach(F &&proc) const {
        if (m_root)
            Visit(m_root, m_height, proc);
    }

    // One walk: Insert places each item past every item at or before its time, starting where
    // the last insertion stopped. The queue must not change otherwise while a walk lives.
    class Walk {
    public:
        explicit Walk(CineTimedQueue &queue)
            : m_queue(queue), m_leaf(queue.m_first), m_pos(m_leaf ? m_leaf->head : 0), m_end(!m_leaf) {}

        void Insert(const T &item) {
            if (!m_end && !Seek(item.time))
                m_end = true;
            if (m_end) {  // past the last item: only this walk adds there
                m_queue.push_back(item);
                return;
            }
            if (m_leaf->count == LEAF_MAX && m_leaf->head) {
                m_pos -= m_leaf->head;
                Compact(m_leaf);
            } else if (m_leaf->count == LEAF_MAX) {
                Leaf *right = m_queue.SplitLeaf(m_leaf);
                if (m_pos > LEAF_MAX / 2) {
                    m_leaf = right;
                    m_pos -= LEAF_MAX / 2;
                }
            }
            m_queue.Put(m_leaf, m_pos, item);
            ++m_pos;  // the walk stays on the item it stopped at
        }

    private:
        // Moves to the first item from here on whose time is not at or before t; false at the end.
        bool Seek(float t) {
            if (m_queue.m_latest <= t)
                return false;
            const Leaf *leaf = m_leaf;
            if (!leaf->parent || !(leaf->parent->latest[leaf->index] <= t)) {
                const unsigned count = leaf->count;
                unsigned pos = m_pos;
                while (pos < count && leaf->items[leaf->order[pos]].time <= t)
                    ++pos;
                m_pos = pos;
                if (pos < count)
                    return true;
            }
            // The subtrees after the walk's path, nearest first.
            const Node *node = leaf;
            for (const Branch *branch = node->parent; branch; node = branch, branch = branch->parent)
                for (unsigned i = node->index + 1, count = branch->count; i < count; ++i)
                    if (!(branch->latest[i] <= t) && Descend(branch, i, t))
                        return true;
            return false;
        }

        // A child's latest time is only a bound: the search inside may find nothing.
        bool Descend(const Branch *branch, unsigned i, float t) {
            if (branch->leaves) {
                Leaf *leaf = static_cast<Leaf *>(branch->child[i]);
                for (unsigned j = leaf->head, count = leaf->count; j < count; ++j)
                    if (!(leaf->items[leaf->order[j]].time <= t)) {
                        m_leaf = leaf;
                        m_pos = j;
                        return true;
                    }
                return false;
            }
            const Branch *below = static_cast<const Branch *>(branch->child[i]);
            for (unsigned j = 0, count = below->count; j < count; ++j)
                if (!(below->latest[j] <= t) && Descend(below, j, t))
                    return true;
            return false;
        }

        CineTimedQueue &m_queue;
        Leaf *m_leaf;
        unsigned m_pos = 0;  // in the leaf's order: the item the walk stopped at
        bool m_end;
    };

private:
    // Nodes in chunks, reused once freed, so growing the tree copies no node. A node comes back as
    // it was left: MakeLeaf and MakeBranch set what a new one needs.
    template <typename N>
    class Pool {
    public:
        N *Make() {
            if (!m_spare.empty()) {
                N *node = m_spare.back();
                m_spare.pop_back();
                return node;
            }
            if (m_chunks.empty() || m_used == CHUNK) {
                m_chunks.emplace_back(new N[CHUNK]);
                m_used = 0;
            }
            return m_chunks.back().get() + m_used++;
        }
        void Free(N *node) { m_spare.push_back(node); }
        void Clear() {
            m_chunks.clear();
            m_spare.clear();
        }

    private:
        static constexpr unsigned CHUNK = 32;
        std::vector<std::unique_ptr<N[]>> m_chunks;
        std::vector<N *> m_spare;
        unsigned m_used = 0;
    };

    Leaf *MakeLeaf() {
        Leaf *leaf = m_leaves.Make();
        leaf->parent = nullptr;
        leaf->index = 0;
        leaf->used = 0;
        leaf->head = leaf->count = 0;
        return leaf;
    }

    Branch *MakeBranch() {
        Branch *branch = m_branches.Make();
        branch->parent = nullptr;
        branch->index = 0;
        branch->count = 0;
        branch->leaves = false;
        return branch;
    }

    static float Later(float latest, float t) {
        if (std::isnan(latest) || std::isnan(t))
            return NAN;
        return t > latest ? t : latest;
    }

    static float Latest(const Node *node, bool leaf) {
        float latest = -INFINITY;
        if (leaf) {
            const Leaf *l = static_cast<const Leaf *>(node);
            for (unsigned i = l->head; i < l->count; ++i)
                latest = Later(latest, l->items[l->order[i]].time);
        } else {
            const Branch *b = static_cast<const Branch *>(node);
            for (unsigned i = 0; i < b->count; ++i)
                latest = Later(latest, b->latest[i]);
        }
        return latest;
    }

    // Raises the latest time of a node in the branches above it, up to the first already as late.
    static void Raise(Node *node, float t) {
        for (Branch *branch = node->parent; branch; node = branch, branch = branch->parent) {
            float &latest = branch->latest[node->index];
            if (std::isnan(latest) || t <= latest)
                return;
            latest = t;
        }
    }

    void Put(Leaf *leaf, unsigned pos, const T &item) {
        const unsigned slot = (unsigned)std::countr_one(leaf->used);
        leaf->items[slot] = item;
        leaf->used |= (uint16_t)(1u << slot);
        std::memmove(leaf->order + pos + 1, leaf->order + pos, leaf->count - pos);
        leaf->order[pos] = (uint8_t)slot;
        ++leaf->count;
        ++m_count;
        Raise(leaf, item.time);
        m_latest = Later(m_latest, item.time);
    }

    // The first leaf, full but with items popped, takes its order back to the start.
    static void Compact(Leaf *leaf) {
        std::memmove(leaf->order, leaf->order + leaf->head, leaf->count - leaf->head);
        leaf->count -= leaf->head;
        leaf->head = 0;
    }

    // Moves the second half of a full leaf into a new leaf after it, which it returns.
    Leaf *SplitLeaf(Leaf *left) {
        constexpr unsigned HALF = LEAF_MAX / 2;
        Leaf *right = MakeLeaf();
        for (unsigned i = HALF; i < LEAF_MAX; ++i) {
            const unsigned slot = left->order[i];
            right->items[i - HALF] = left->items[slot];
            right->order[i - HALF] = (uint8_t)(i - HALF);
            left->used &= (uint16_t)~(1u << slot);
        }
        right->used = (1u << HALF) - 1;
        right->count = left->count = HALF;
        if (left->parent)
            left->parent->latest[left->index] = Latest(left, true);
        if (m_last == left)
            m_last = right;
        AttachAfter(left, right, Latest(right, true));
        return right;
    }

    // Places a node in the tree right after another; a full branch splits (in half, or when the
    // node goes last, by starting a new branch so that appending fills branches).
    void AttachAfter(Node *node, Node *added, float addedLatest) {
        Branch *branch = node->parent;
        if (!branch) {
            Branch *root = MakeBranch();
            root->leaves = m_height == 0;
            root->child[0] = node;
            root->latest[0] = Latest(node, root->leaves);
            root->child[1] = added;
            root->latest[1] = addedLatest;
            root->count = 2;
            node->parent = added->parent = root;
            node->index = 0;
            added->index = 1;
            m_root = root;
            ++m_height;
            return;
        }
        unsigned pos = node->index + 1;
        if (branch->count == BRANCH_MAX) {
            const unsigned keep = pos == BRANCH_MAX ? BRANCH_MAX : BRANCH_MAX / 2;
            Branch *sibling = MakeBranch();
            sibling->leaves = branch->leaves;
            for (unsigned i = keep; i < BRANCH_MAX; ++i) {
                Node *child = branch->child[i];
                sibling->child[sibling->count] = child;
                sibling->latest[sibling->count] = branch->latest[i];
                child->parent = sibling;
                child->index = sibling->count++;
            }
            branch->count = keep;
            // Exact again, or a walk would search one half for a time the other holds.
            if (branch->parent)
                branch->parent->latest[branch->index] = Latest(branch, false);
            AttachAfter(branch, sibling, Latest(sibling, false));
            if (pos >= keep) {
                branch = sibling;
                pos -= keep;
            }
        }
        for (unsigned i = branch->count; i > pos; --i) {
            branch->child[i] = branch->child[i - 1];
            branch->latest[i] = branch->latest[i - 1];
            branch->child[i]->index = i;
        }
        branch->child[pos] = added;
        branch->latest[pos] = addedLatest;
        ++branch->count;
        added->parent = branch;
        added->index = pos;
        Raise(branch, addedLatest);  // a new branch's time was taken before the node came
    }

    // Drops the emptied first leaf and every branch it leaves empty; a root with one child gives
    // way to it. The latest times along the first path stay as they were: a walk starts on that
    // path and only looks to its right, so they are never read again.
    void RemoveFirstLeaf() {
        Branch *branch = m_first->parent;
        m_leaves.Free(m_first);
        for (;;) {
            for (unsigned i = 1; i < branch->count; ++i) {
                branch->child[i - 1] = branch->child[i];
                branch->latest[i - 1] = branch->latest[i];
                branch->child[i - 1]->index = i - 1;
            }
            if (--branch->count)
                break;
            Branch *up = branch->parent;  // another leaf remains, so some branch above keeps a child
            m_branches.Free(branch);
            branch = up;
        }
        while (m_height && static_cast<Branch *>(m_root)->count == 1) {
            Branch *root = static_cast<Branch *>(m_root);
            m_root = root->child[0];
            m_root->parent = nullptr;
            m_root->index = 0;
            m_branches.Free(root);
            --m_height;
        }
        Node *node = m_root;
        for (unsigned h = m_height; h; --h)
            node = static_cast<Branch *>(node)->child[0];
        m_first = static_cast<Leaf *>(node);
    }

    template <typename F>
    static void Visit(const Node *node, unsigned height, F &proc) {
        if (height) {
            const Branch *branch = static_cast<const Branch *>(node);
            for (unsigned i = 0; i < branch->count; ++i)
                Visit(branch->child[i], height - 1, proc);
        } else {
            const Leaf *leaf = static_cast<const Leaf *>(node);
            for (unsigned i = leaf->head; i < leaf->count; ++i)
                proc(leaf->items[leaf->order[i]]);
        }
    }

    Pool<Leaf> m_leaves;
    Pool<Branch> m_branches;
    Node *m_root = nullptr;
    unsigned m_height = 0;  // branches above the leaves
    Leaf *m_first = nullptr;
    Leaf *m_last = nullptr;
    size_t m_count = 0;
    float m_latest = -INFINITY;  // at or after every time in the queue: a walk past it goes to the end
};

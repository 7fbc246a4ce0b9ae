/*
 * Exercises CBTree and CSpareAlloc through their public calls. The tree tests hand over extents,
 * then let CheckForTest report the item count and depth, which are compared with worked-out
 * numbers or with a std::multiset given the same operations. A walk begun by CBTree::Last on a
 * non-empty tree freezes it, so End, or leaving the iterator's scope, has to come before the next
 * change. The allocator test looks at block addresses to see the order in which blocks go out and
 * come back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "Base/Rtl/BTree.h"
#include "Base/Rtl/SpareAlloc.h"

using ::testing::ExitedWithCode;

namespace {

// Free extents as the archive keeps them: ordered by offset, then size.
struct Extent {
    u64 offset;
    u32 size;
};

// Compares rather than subtracts, because a 64-bit difference would not fit the int result. {4096,
// 1} against {4096, 2} ties on offset and gives -1 by size; 0 needs both fields equal, so Delete
// has to be given the exact size too.
int CompareExtent(const void *a, const void *b, void *) {
    const Extent *x = (const Extent *)a, *y = (const Extent *)b;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    return x->size < y->size ? -1 : x->size > y->size ? 1 : 0;
}

// Compares a bare offset against items.
int CompareOffset(const void *key, const void *item, void *context) {
    // The context has to point to a live int, since every comparison increments it.
    ++*(int *)context;
    u64 k = *(const u64 *)key, o = ((const Extent *)item)->offset;
    return k < o ? -1 : k > o ? 1 : 0;
}

// The extent lives just for this call, so tests that read items back later rely on the tree having
// its own copy.
void Add(CBTree &tree, u64 offset, u32 size) {
    Extent e{offset, size};
    tree.Add(&e);
}

void Delete(CBTree &tree, u64 offset, u32 size) {
    Extent e{offset, size};
    tree.Delete(&e);
}

unsigned Depth(const CBTree &tree) {
    unsigned depth;
    tree.CheckForTest(&depth);
    return depth;
}

}  // namespace

TEST(BTree, SplitAndCollapse) {
    CBTree tree(CompareExtent, sizeof(Extent));
    for (u64 i = 1; i <= 16; ++i)
        Add(tree, i * 10, 1);
    EXPECT_EQ(Depth(tree), 1u);
    Add(tree, 5, 1);  // the 17th item splits the root
    EXPECT_EQ(Depth(tree), 2u);
    EXPECT_EQ(tree.CheckForTest(nullptr), 17u);
    Extent key{100, 1};
    // Sixteen items are left, which one node can hold, so the second level goes away again.
    tree.Delete(&key);
    EXPECT_EQ(Depth(tree), 1u);
    EXPECT_EQ(tree.CheckForTest(nullptr), 16u);

    // Deleting the root's separator in a two-level tree (swap with the successor) collapses too.
    Add(tree, 100, 1);
    Add(tree, 200, 1);
    EXPECT_EQ(Depth(tree), 2u);
    // The tree has 18 items here; two deletes bring it back to 16, which fits one level.
    Delete(tree, 90, 1);
    Delete(tree, 80, 1);
    EXPECT_EQ(Depth(tree), 1u);
    EXPECT_EQ(tree.CheckForTest(nullptr), 16u);

    Extent absent{7, 7};
    tree.Delete(&absent);
    EXPECT_EQ(tree.CheckForTest(nullptr), 16u);
    tree.Clear();
    EXPECT_TRUE(tree.Empty());
    tree.Delete(&absent);  // an empty tree stays empty
    EXPECT_TRUE(tree.Empty());
}

TEST(BTree, FindWithAnotherCompareAndLast) {
    CBTree tree(CompareExtent, sizeof(Extent));
    CBTree::Iterator it;
    EXPECT_EQ(CBTree::Last(&it, &tree), nullptr);
    Add(tree, 1, 1);  // an empty walk registered nothing
    for (u64 i = 2; i <= 1000; ++i)
        Add(tree, i * 4096, (u32)i);
    int calls = 0;
    u64 offset = 500 * 4096;
    Extent *found = (Extent *)tree.Find(&offset, CompareOffset, &calls);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size, 500u);
    EXPECT_GT(calls, 0);
    offset = 7;
    EXPECT_EQ(tree.Find(&offset, CompareOffset, &calls), nullptr);

    Extent *last = (Extent *)CBTree::Last(&it, &tree);
    EXPECT_EQ(last->offset, 1000u * 4096);
    // Calling Last again ends the earlier walk first.
    EXPECT_EQ(CBTree::Last(&it, &tree), last);
    // The second End has no walk left to finish and must change nothing. The Delete below would
    // fail while a walk was still registered.
    it.End();
    it.End();
    tree.Delete(last);
    EXPECT_EQ(((Extent *)CBTree::Last(&it, &tree))->offset, 999u * 4096);
}

TEST(BTree, RandomOperationsMatchMultiset) {
    std::mt19937 rng(4242);
    CBTree tree(CompareExtent, sizeof(Extent));
    std::multiset<std::pair<u64, u32>> ref;
    for (int op = 0; op < 300000; ++op) {
        // A small key space gives duplicates and many deletes that hit.
        Extent e{rng() % 2000, (u32)(rng() % 3)};
        int r = rng() % 10;
        // Adds take half of the draws, deletes four tenths and finds the rest. Below 100 items
        // each draw adds, so the tree is never empty at the periodic check and rbegin() is valid
        // there.
        if (r < 5 || ref.size() < 100) {
            tree.Add(&e);
            ref.emplace(e.offset, e.size);
        } else if (r < 9) {
            tree.Delete(&e);
            // Erasing through an iterator drops one of several equal pairs, as a tree delete does;
            // erasing by value would drop them all.
            auto it = ref.find({e.offset, e.size});
            if (it != ref.end())
                ref.erase(it);
        } else {
            Extent *f = (Extent *)tree.Find(&e);
            ASSERT_EQ(f != nullptr, ref.count({e.offset, e.size}) != 0);
            if (f) {
                ASSERT_EQ(CompareExtent(f, &e, nullptr), 0);
            }
        }
        if (op % 5000 == 0) {
            ASSERT_EQ(tree.CheckForTest(nullptr), ref.size());
            // Lives in this block alone, so that the walk is over before the next Add or Delete.
            CBTree::Iterator it;
            Extent *last = (Extent *)CBTree::Last(&it, &tree);
            ASSERT_EQ(last->offset, ref.rbegin()->first);
            ASSERT_EQ(last->size, ref.rbegin()->second);
        }
    }
    // Drain completely, in random order.
    std::vector<std::pair<u64, u32>> rest(ref.begin(), ref.end());
    std::shuffle(rest.begin(), rest.end(), rng);
    for (size_t i = 0; i < rest.size(); ++i) {
        Delete(tree, rest[i].first, rest[i].second);
        if (i % 1000 == 0) {
            ASSERT_EQ(tree.CheckForTest(nullptr), rest.size() - i - 1);
        }
    }
    EXPECT_TRUE(tree.Empty());
}

TEST(BTreeDeathTest, FrozenWhileIterating) {
    CBTree tree(CompareExtent, sizeof(Extent));
    Extent e{1, 1};
    tree.Add(&e);
    CBTree::Iterator it;
    CBTree::Last(&it, &tree);
    // EXPECT_EXIT runs its statement in a child process, so the tree here keeps its single item
    // and its open walk.
    EXPECT_EXIT(tree.Add(&e), ExitedWithCode(1), "!m_iterators");
    EXPECT_EXIT(tree.Delete(&e), ExitedWithCode(1), "!m_iterators");
    EXPECT_EXIT(tree.Clear(), ExitedWithCode(1), "!m_iterators");
    it.End();
    tree.Add(&e);
}

TEST(SpareAlloc, BlocksChunksAndReuse) {
    CSpareAlloc spares;
    // The first chunk of 8-byte blocks holds 32; the last block goes out first.
    std::vector<u8 *> blocks;
    for (int i = 0; i < 32; ++i)
        blocks.push_back((u8 *)spares.Alloc(8, "Test"));
    for (int i = 1; i < 32; ++i)
        EXPECT_EQ(blocks[i - 1] - blocks[i], 8);
    u8 *next = (u8 *)spares.Alloc(8, "Test");  // a second chunk
    // Addresses descend, so blocks[31] is the lowest and blocks[0] the highest of the first chunk.
    EXPECT_TRUE(next < blocks[31] || next > blocks[0]);
    spares.Free(blocks[5]);
    EXPECT_EQ(spares.Alloc(8, "Test"), blocks[5]);

    // Blocks smaller than a pointer still hold the free-list link, pointer-aligned.
    CSpareAlloc small;
    u8 *a = (u8 *)small.Alloc(4, "Test");
    u8 *b = (u8 *)small.Alloc(4, "Test");
    EXPECT_EQ(a - b, (ptrdiff_t)sizeof(void *));
    EXPECT_EQ((uintptr_t)a % sizeof(void *), 0u);
    CSpareAlloc odd;
    EXPECT_EQ((uintptr_t)odd.Alloc(12, "Test") % sizeof(void *), 0u);
    small.Destroy("Test");
    // Usable again after Destroy.
    memset(small.Alloc(4, "Test"), 0xAB, 4);
}

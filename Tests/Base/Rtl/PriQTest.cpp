/*
 * Tests a priority queue whose nodes live inside the queued objects, found through a link offset
 * given to the queue. Objects get a priority, are added, and leave by index, with index 0 being
 * the top. Hand-made cases fix the order for ties, wrapping times and floats, and long random runs
 * compare the queue with standard containers. Removing an object from the queue does not free it,
 * so the tests decide who owns the items.
 */
#include <gtest/gtest.h>

#include <queue>
#include <random>
#include <set>
#include <vector>

#include "Base/Rtl/PriQ.h"

using ::testing::ExitedWithCode;

namespace {

struct Item {
    virtual ~Item() = default;
    u32 id = 0;
    TPriQLink<unsigned> link;
};
using Queue = TPriQ<Item>;

struct Timer {
    u32 id = 0;
    TPriQLink<u32> link;
};

// Taking index 0 each time yields the ids in priority order. The items are only unlinked and can
// be added again.
std::vector<u32> Drain(Queue &q) {
    std::vector<u32> ids;
    while (q.Count())
        ids.push_back(q.Remove(0)->id);
    return ids;
}

}  // namespace

// Module queues are statics, usable before any constructor runs.
static constinit TPriQ<Item> s_staticQueue(LINK_OFFSET(Item, link));

TEST(PriQ, EqualPrioritiesKeepArrivalOrder) {
    Item lone;
    s_staticQueue.Add(&lone);
    EXPECT_EQ(s_staticQueue.Head(), &lone);
    // The item is a local variable and the queue a static, so the queue is emptied while the item
    // still exists.
    s_staticQueue.Clear();

    Queue q(LINK_OFFSET(Item, link));
    Item items[4];
    u32 priorities[] = {5, 5, 3, 5};
    for (u32 i = 0; i < 4; ++i) {
        items[i].id = i;
        items[i].link.SetPriority(priorities[i]);
        q.Add(&items[i]);
    }
    EXPECT_EQ(Drain(q), (std::vector<u32>{0, 1, 3, 2}));
    EXPECT_FALSE(items[0].link.IsLinked());

    // A higher node taken out between them may reorder equals: the heap is not stable.
    items[2].link.SetPriority(9);
    // Item 2 with priority 9 rises to the root and pushes item 0 down to index 2, behind item 1 at
    // index 1. That is why 1 and 3 now leave before 0.
    for (u32 i : {0, 1, 2, 3})
        q.Add(&items[i]);
    EXPECT_EQ(Drain(q), (std::vector<u32>{2, 1, 3, 0}));

    // Removing the only node, and removing the last position, leave a valid heap.
    q.Add(&items[0]);
    EXPECT_EQ(q.Remove(0), &items[0]);
    EXPECT_EQ(q.Head(), nullptr);
    q.Add(&items[2]);
    q.Add(&items[1]);
    EXPECT_EQ(items[1].link.GetIndex(), 1u);
    EXPECT_EQ(q.Remove(1), &items[1]);
    EXPECT_EQ(q.Head(), &items[2]);
    EXPECT_EQ(items[2].link.GetIndex(), 0u);
    q.Clear();
    EXPECT_FALSE(items[2].link.IsLinked());
}

TEST(PriQ, DueTimesAcrossTheClockWrap) {
    TPriQ<Timer, CPriQEarliestFirst> q(LINK_OFFSET(Timer, link));
    // Plain number order would be wrong here: 0x10 comes 0x20 ticks after 0xFFFFFFF0 although it
    // is the smaller number.
    u32 due[] = {0x00000010, 0xFFFFFFF0, 0x00000001, 0xFFFFFFFF, 0x7FFFFFF0};
    Timer timers[5];
    for (u32 i = 0; i < 5; ++i) {
        timers[i].id = i;
        timers[i].link.SetPriority(due[i]);
        q.Add(&timers[i]);
    }
    std::vector<u32> order;
    while (q.Count())
        order.push_back(q.Remove(0)->id);
    EXPECT_EQ(order, (std::vector<u32>{1, 3, 2, 0, 4}));

    struct Edge {
        float cost = 0;
        TPriQLink<float> link;
    } edges[3];
    TPriQ<Edge, TPriQLowestFirst<float>> cheap(LINK_OFFSET(Edge, link));
    float costs[] = {2.5f, -1.0f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        edges[i].link.SetPriority(costs[i]);
        cheap.Add(&edges[i]);
    }
    EXPECT_EQ(cheap.Remove(0), &edges[1]);
    // One edge is still queued at the end. Locals are destroyed in reverse order, so the queue
    // goes before the edges.
    EXPECT_EQ(cheap.Remove(0), &edges[2]);
}

TEST(PriQ, RandomOperationsMatchStdPriorityQueue) {
    std::mt19937 rng(99);
    Queue q(LINK_OFFSET(Item, link));
    std::priority_queue<u32> ref;
    // Full size from the start, because a vector that grew would move items whose links are
    // already in the queue.
    std::vector<Item> pool(200000);
    size_t used = 0;
    for (int op = 0; op < 400000; ++op) {
        // About two in three steps add, so the pool runs out after roughly 300,000 steps and the
        // rest only remove, which drains the queue.
        if (rng() % 3 && used < pool.size()) {
            Item &item = pool[used++];
            item.link.SetPriority(rng() % 1000);
            q.Add(&item);
            ref.push(item.link.GetPriority());
        } else if (!ref.empty()) {
            Item *top = q.Remove(0);
            // Only priorities are compared, since the two queues may order equal ones differently.
            ASSERT_EQ(top->link.GetPriority(), ref.top());
            ASSERT_FALSE(top->link.IsLinked());
            ref.pop();
        }
        ASSERT_EQ(q.Count(), ref.size());
    }
}

TEST(PriQ, ArbitraryRemovalKeepsTheHeap) {
    std::mt19937 rng(5);
    Queue q(LINK_OFFSET(Item, link));
    std::multiset<u32> ref;
    std::vector<Item *> live;
    for (int op = 0; op < 100000; ++op) {
        // 0 and 1 add an item, 2 removes one by its index, and 3 deletes one while it is still
        // queued.
        u32 r = rng() % 4;
        if (r < 2) {
            Item *item = new Item;
            item->link.SetPriority(rng() % 100);
            q.Add(item);
            ref.insert(item->link.GetPriority());
            live.push_back(item);
        } else if (!live.empty()) {
            size_t at = rng() % live.size();
            Item *item = live[at];
            // The last pointer fills the gap, which is cheap and harmless because the order of
            // live doesn't matter.
            live[at] = live.back();
            live.pop_back();
            // Erasing through find drops a single entry, while erasing by value would drop all
            // equal priorities. It must happen before the item is deleted.
            ref.erase(ref.find(item->link.GetPriority()));
            if (r == 2)
                q.Remove(item->link.GetIndex());
            delete item;  // still queued when r == 3: leaves the queue by itself
        }
        ASSERT_EQ(q.Count(), ref.size());
        if (!ref.empty()) {
            ASSERT_EQ(q.Head()->link.GetPriority(), *ref.rbegin());
        }
        // The full walk is slow, so it runs once in 1000 steps. The parent of index i is (i - 1) /
        // 2, so 4 belongs under 1, and no child may outrank its parent.
        for (unsigned i = 0; i < q.Count() && op % 1000 == 0; ++i) {
            ASSERT_EQ(q.Get(i)->link.GetIndex(), i);
            if (i) {
                ASSERT_GE(q.Get((i - 1) / 2)->link.GetPriority(), q.Get(i)->link.GetPriority());
            }
        }
    }
    // The remaining items came from new, so Clear alone would leak them. The pointers left in live
    // must not be used afterwards.
    q.DeleteAll();
    EXPECT_EQ(q.Count(), 0u);
}

TEST(PriQDeathTest, Assertions) {
    Queue q(LINK_OFFSET(Item, link));
    Item item;
    q.Add(&item);
    EXPECT_EXIT(q.Add(&item), ExitedWithCode(1), "!priority->IsLinked\\(\\)");
    EXPECT_EXIT(q.SetLinkOffset(0), ExitedWithCode(1), "m_linkOffset == LINK_OFFSET_UNINIT");
    // Unlinks the item for real in this process, so the next two checks meet an empty queue and an
    // unlinked item.
    q.Remove(0);
    // The line break in the pattern makes sure the assertion is exactly this->m_count, with
    // nothing after it.
    EXPECT_EXIT(q.Remove(0), ExitedWithCode(1), "Assertion: this->m_count\n");
    Queue unset;
    EXPECT_EXIT(unset.Add(&item), ExitedWithCode(1), "m_linkOffset != LINK_OFFSET_UNINIT");
}

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <random>
#include <vector>

#include "Client/Cinematic/CineTimedQueue.h"

namespace CineTimedQueueTestNs {

struct Item {
    float time;
    unsigned id;
};

// The plain list the queue stands for: a walk from the head that only moves forward.
struct Reference {
    std::list<Item> items;
    void Walk(const std::vector<Item> &inserts) {
        auto at = items.begin();
        for (const Item &item : inserts) {
            while (at != items.end() && at->time <= item.time)
                ++at;
            items.insert(at, item);
        }
    }
};

std::vector<unsigned> Ids(const CineTimedQueue<Item> &queue) {
    std::vector<unsigned> ids;
    queue.ForEach([&](const Item &item) { ids.push_back(item.id); });
    return ids;
}

std::vector<unsigned> Ids(const Reference &reference) {
    std::vector<unsigned> ids;
    for (const Item &item : reference.items)
        ids.push_back(item.id);
    return ids;
}

// Random appends, pops and walks (times rising, falling, equal and NaN, so the list is often out
// of time order) keep exactly the plain list's order, across many splits of leaves and branches.
TEST(CineTimedQueue, KeepsThePlainListsOrder) {
    std::mt19937 random(7);
    for (int round = 0; round < 10; ++round) {
        CineTimedQueue<Item> queue;
        Reference reference;
        unsigned next = 0;
        auto time = [&] {
            const unsigned r = random() % 100;
            if (r == 0)
                return NAN;
            return (float)(random() % (r < 50 ? 8 : 400));  // many equal times, and a wide spread
        };
        for (int op = 0; op < 300; ++op) {
            const unsigned kind = random() % 10;
            if (kind < 3) {
                const Item item = {time(), next++};
                queue.push_back(item);
                reference.items.push_back(item);
            } else if (kind < 5) {
                if (!reference.items.empty()) {
                    ASSERT_EQ(queue.front().id, reference.items.front().id);
                    queue.pop_front();
                    reference.items.pop_front();
                }
            } else {
                std::vector<Item> inserts(random() % 150);
                for (Item &item : inserts)
                    item = {time(), next++};
                CineTimedQueue<Item>::Walk walk(queue);
                for (const Item &item : inserts)
                    walk.Insert(item);
                reference.Walk(inserts);
                ASSERT_EQ(Ids(queue), Ids(reference)) << "round " << round << " op " << op;
            }
            ASSERT_EQ(queue.size(), reference.items.size());
            ASSERT_EQ(queue.empty(), reference.items.empty());
        }
        // Draining runs through every block, so the executed ones are dropped on the way.
        while (reference.items.size() > 1) {
            ASSERT_EQ(queue.front().id, reference.items.front().id);
            queue.pop_front();
            reference.items.pop_front();
            if (reference.items.size() % 1000 == 0) {
                ASSERT_EQ(Ids(queue), Ids(reference));
            }
        }
        queue.clear();
        EXPECT_TRUE(queue.empty());
        EXPECT_TRUE(Ids(queue).empty());
    }
}

// A long schedule in rising time order, as repeats build it, lets walks from the head skip whole
// subtrees. Few distinct times put the first later item anywhere in a subtree; with pops that
// drop executed leaves and NaN times that stop every walk, the order stays the plain list's.
TEST(CineTimedQueue, SkipsGroupsOnlyPastEarlierTimes) {
    std::mt19937 random(11);
    CineTimedQueue<Item> queue;
    Reference reference;
    unsigned next = 0;
    for (unsigned i = 0; i < 20000; ++i) {
        const Item item = {(float)(i / 1000), next++};
        queue.push_back(item);
        reference.items.push_back(item);
    }
    for (int round = 0; round < 600; ++round) {
        std::vector<Item> inserts(1 + random() % 4);
        for (Item &item : inserts)
            item = {random() % 150 ? (float)(random() % 22) - 1 : NAN, next++};
        CineTimedQueue<Item>::Walk walk(queue);
        for (const Item &item : inserts)
            walk.Insert(item);
        reference.Walk(inserts);
        for (unsigned pops = random() % 60; pops && !reference.items.empty(); --pops) {
            queue.pop_front();
            reference.items.pop_front();
        }
        if (round % 20 == 19) {
            ASSERT_EQ(Ids(queue), Ids(reference)) << "round " << round;
        }
    }
}

}  // namespace CineTimedQueueTestNs

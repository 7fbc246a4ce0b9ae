/*
 * Checks that a chain of word arrays linked through m_next grows as a unit and can be read by
 * index or by iterator. Each growth case builds a chain from literal words, applies one operation
 * to its first layer and compares a copy of the whole chain with the expected words. The lookup
 * test grows its chain with BitArray2dAddLayers before reading it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Services/BitArray2d.h"

using ::testing::ExitedWithCode;

namespace {

// The owner's chain: the first layer embedded, the others freed by the owner.
struct Chain {
    BitArray2d first;
    ~Chain() {
        // The next pointer is read before the delete, since the layer holding it is gone
        // afterwards.
        for (BitArray2d *layer = first.m_next, *next; layer; layer = next) {
            next = layer->m_next;
            delete layer;
        }
    }
    std::vector<std::vector<u32>> Layers() {
        std::vector<std::vector<u32>> out;
        for (BitArray2d *layer = &first; layer; layer = layer->m_next)
            out.emplace_back(layer->m_words.begin(), layer->m_words.end());
        return out;
    }
};

void SetWords(BitArray2d *layer, std::vector<u32> words) {
    layer->m_words.Assign(words.data(), (unsigned)words.size());
}

}  // namespace

TEST(BitArray2d, LayersGrowTogether) {
    using Layers = std::vector<std::vector<u32>>;
    struct Case {
        const char *what;
        Layers before;
        void (*op)(BitArray2d *);
        Layers after;
    };
    // The count given to BitArray2dAddLayers leaves out the first layer: 2 makes a chain of three.
    // The argument of BitArray2dResize acts as the last word index to cover, so 9 gives 10 words
    // and 199 gives 200.
    const Case cases[] = {
        {"no layers added", {{1, 2, 3, 4, 5}}, [](BitArray2d *f) { BitArray2dAddLayers(f, 0); },
         {{1, 2, 3, 4, 5}}},
        {"two zeroed layers of the first's length", {{1, 2, 3, 4, 5}},
         [](BitArray2d *f) { BitArray2dAddLayers(f, 2); },
         {{1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
        {"a smaller count adds nothing", {{1}, {2}, {3}},
         [](BitArray2d *f) { BitArray2dAddLayers(f, 1); }, {{1}, {2}, {3}}},
        {"a larger count adds the missing layers", {{7, 8}, {9, 9}},
         [](BitArray2d *f) { BitArray2dAddLayers(f, 2); }, {{7, 8}, {9, 9}, {0, 0}}},
        {"resize grows short layers only", {{1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
         [](BitArray2d *f) { BitArray2dResize(f, 9); },
         {{1, 2, 3, 4, 5, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}},
        {"resize never shrinks", {{1, 2, 3}}, [](BitArray2d *f) { BitArray2dResize(f, 0); },
         {{1, 2, 3}}},
        {"resize of an empty chain", {{}}, [](BitArray2d *f) { BitArray2dResize(f, 199); },
         {std::vector<u32>(200, 0)}},
    };
    for (const Case &c : cases) {
        Chain chain;
        BitArray2d *last = &chain.first;
        SetWords(last, c.before[0]);
        for (size_t i = 1; i < c.before.size(); ++i) {
            // Allocated with new to match the delete in the Chain destructor.
            last->m_next = new BitArray2d;
            last = last->m_next;
            SetWords(last, c.before[i]);
        }
        c.op(&chain.first);
        EXPECT_EQ(chain.Layers(), c.after) << c.what;
    }
}

TEST(BitArray2d, IterationAndLookup) {
    Chain chain;
    SetWords(&chain.first, {1, 2});
    BitArray2dAddLayers(&chain.first, 2);
    BitArray2dGetLayer(&chain.first, 2)[1] = 42;

    EXPECT_EQ(BitArray2dGetLayer(&chain.first, 0), chain.first.m_words.Ptr());
    BitArray2d *iter = nullptr;
    EXPECT_EQ(BitArray2dNextLayer(&chain.first, &iter), chain.first.m_words.Ptr());
    EXPECT_EQ(iter, &chain.first);
    u32 *second = BitArray2dNextLayer(&chain.first, &iter);
    EXPECT_EQ(second, BitArray2dGetLayer(&chain.first, 1));
    u32 *third = BitArray2dNextLayer(&chain.first, &iter);
    EXPECT_EQ(third[1], 42u);
    // Stepping past the last layer returns null and leaves the iterator null, the same state that
    // starts a pass at the first layer.
    EXPECT_EQ(BitArray2dNextLayer(&chain.first, &iter), nullptr);
    EXPECT_EQ(iter, nullptr);

    // With three layers the last valid index is 2. The exit happens in a child process, so the
    // test run itself goes on.
    EXPECT_EXIT(BitArray2dGetLayer(&chain.first, 3), ExitedWithCode(1), "array");
}

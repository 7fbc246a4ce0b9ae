/*
 * Tests five small containers through their public calls: a bit array, a first-in first-out queue,
 * an id table, a ring of linked records and a pooled list. The bit array and the queue also run
 * long random sequences beside a standard container that serves as the model, with fixed seeds so
 * that a failure repeats. The death tests expect a broken precondition to print its assertion text
 * and exit with code 1.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Fifo.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Ring.h"
#include "Base/Rtl/TagList.h"

using ::testing::ExitedWithCode;

TEST(BitArray, TrimmingAndSearch) {
    CBitArray bits;
    EXPECT_FALSE(bits.BitTest(1000));
    bits.Set(3);
    bits.Set(40);
    // Set returns the bit's mask within its word: 100 = 3 * 32 + 4. Count is in words, so three
    // set bits reaching into word 3 give 4.
    EXPECT_EQ(bits.Set(100), 1u << 4);
    EXPECT_EQ(bits.Count(), 4u);
    bits.ClearBit(100);  // the highest set bit: down to the last nonzero word
    EXPECT_EQ(bits.Count(), 2u);
    bits.ClearBit(5000);  // beyond the words: nothing
    bits.ClearBit(3);     // not the top word: stays
    EXPECT_EQ(bits.Count(), 2u);
    bits.ClearBit(40);
    EXPECT_EQ(bits.Count(), 0u);

    CBitArray ones;
    ones.SetBits(0, 32, 0xFFFFFFFF);
    ones.SetBits(32, 32, 0xFFFFFFFF);
    // The search for a clear bit covers only the stored words. Bit 64 would read as clear, yet two
    // full words give -1.
    EXPECT_EQ(ones.FindNextClear(0, 0xFFFFFFFF), -1);
    // The first argument is a word index and the mask applies to that word: 0xFFFFFF00 skips bits
    // 32 to 39, leaving 40.
    EXPECT_EQ(ones.FindNextSet(1, 0xFFFFFF00), 40);
    ones.ClearBit(33);
    EXPECT_EQ(ones.FindNextClear(0, 0xFFFFFFFF), 33);
    EXPECT_EQ(ones.FindNextClear(1, 0xFFFFFFFC), -1);  // bit 33 masked out

    // A write that crosses a word boundary, and one that zeroes the top word.
    CBitArray b;
    b.SetBits(28, 8, 0xA5);
    EXPECT_EQ(b.Count(), 2u);
    // The low four bits of 0xA5 fill bits 28 to 31 of word 0, and the remaining 0xA starts word 1.
    EXPECT_EQ(b.Ptr()[0], 0x50000000u);
    EXPECT_EQ(b.Ptr()[1], 0xAu);
    b.SetBits(32, 4, 0);
    EXPECT_EQ(b.Count(), 1u);

    u8 raw[] = {0x01, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00};
    // Byte 4 holds 0x80, which is bit 4 * 8 + 7 = 39. Seven bytes leave the second word partly
    // supplied, and the shorter call below replaces the contents instead of merging.
    b.SetBytes(raw, sizeof(raw));
    EXPECT_EQ(b.Count(), 2u);
    EXPECT_TRUE(b.BitTest(0));
    EXPECT_TRUE(b.BitTest(39));
    b.SetBytes(raw, 4);
    EXPECT_EQ(b.Count(), 1u);

    CBitArray c;
    c.Set(70);
    c.Or(b);
    EXPECT_TRUE(c.BitTest(0));
    EXPECT_TRUE(c.BitTest(70));
    EXPECT_EQ(c.Count(), 3u);
}

TEST(BitArray, RandomOperationsMatchVectorOfBool) {
    std::mt19937 rng(8);
    CBitArray bits;
    std::vector<bool> ref(512);
    for (int op = 0; op < 20000; ++op) {
        // Bits stay below 480 so that a 32-bit write from 479 ends at 510, inside the model's 512.
        unsigned bit = rng() % 480;
        switch (rng() % 4) {
        case 0:
            bits.Set(bit);
            ref[bit] = true;
            break;
        case 1:
            bits.ClearBit(bit);
            ref[bit] = false;
            break;
        case 2: {
            unsigned count = 1 + rng() % 32;
            u32 value = count == 32 ? (u32)rng() : (u32)rng() & ((1u << count) - 1);
            bits.SetBits(bit, count, value);
            for (unsigned i = 0; i < count; ++i)
                ref[bit + i] = (value >> i) & 1;
            break;
        }
        case 3: {
            unsigned word = rng() % 16;
            u32 mask = (u32)rng();
            int expectSet = -1, expectClear = -1;
            for (unsigned i = word * 32; i < 512; ++i) {
                // The mask filters only the first word searched; later words are taken whole.
                if (i < word * 32 + 32 && !((mask >> (i % 32)) & 1))
                    continue;
                if (ref[i] && expectSet < 0)
                    expectSet = (int)i;
                if (!ref[i] && expectClear < 0 && i / 32 < bits.Count())
                    expectClear = (int)i;
            }
            ASSERT_EQ(bits.FindNextSet(word, mask), expectSet);
            ASSERT_EQ(bits.FindNextClear(word, mask), expectClear);
            break;
        }
        }
        // The invariant after every operation: the word count ends at the highest nonzero word, or
        // is 0 when no bit is set.
        unsigned words = 0;
        for (unsigned i = 0; i < 512; ++i)
            if (ref[i])
                words = i / 32 + 1;
        ASSERT_EQ(bits.Count(), words);
        ASSERT_EQ(bits.BitTest(bit), ref[bit]);
    }
}

TEST(Ring, GroupsOwnersAndDissolving) {
    CRing a, b, c, d;
    b.Join(&a);
    c.Join(&b);
    // Join links a record in right after its argument, so the ring runs a, b, c and back to a. An
    // owner set through one member is seen from the others.
    EXPECT_EQ(a.Next(), &b);
    EXPECT_EQ(c.Next(), &a);
    c.SetOwner(&d);
    EXPECT_EQ(a.GetOwner(), &d);
    EXPECT_EQ(b.GetOwner(), &d);
    {
        CRing temp;
        temp.Join(&a);
    }  // a destroyed record leaves its group
    EXPECT_EQ(a.Next(), &b);
    b.Leave();
    EXPECT_TRUE(b.IsLone());
    EXPECT_EQ(a.Next(), &c);
    a.Dissolve();
    EXPECT_TRUE(a.IsLone());
    EXPECT_TRUE(c.IsLone());
    EXPECT_EQ(c.GetOwner(), nullptr);
}

TEST(IdMgr, IdsStartAtOneAndReuseTheLastFreed) {
    TIdMgr<int> ids;
    int x = 1, y = 2, z = 3;
    EXPECT_EQ(ids.Get(0), nullptr);
    EXPECT_EQ(ids.Add(&x), 1u);
    EXPECT_EQ(ids.Add(&y), 2u);
    EXPECT_EQ(ids.Add(&z), 3u);
    ids.Remove(1);
    // The last id freed is handed out first: 3, then 1. Id 0 is never given out here and reads as
    // null.
    ids.Remove(3);
    EXPECT_FALSE(ids.IsValid(3));
    EXPECT_EQ(ids.Add(&x), 3u);
    EXPECT_EQ(ids.Add(&z), 1u);
    EXPECT_EQ(ids.Get(1), &z);
    EXPECT_EQ(ids.Get(0), nullptr);
}

TEST(IdMgrDeathTest, Assertions) {
    TIdMgr<int> ids;
    int x = 1;
    ids.Add(&x);
    ids.Add(&x);
    // Id 2 now lies inside the table but is empty, so Get(2) and Get(9) fail on different checks.
    // Remove(0) fails although Get(0) is allowed.
    ids.Remove(2);
    EXPECT_EXIT(ids.Add(nullptr), ExitedWithCode(1), "Assertion: object\n");
    EXPECT_EXIT(ids.Get(9), ExitedWithCode(1), "index < m_refArray.Count\\(\\)");
    EXPECT_EXIT(ids.Get(2), ExitedWithCode(1), "!index \\|\\| m_refArray\\[index\\]");
    EXPECT_EXIT(ids.Remove(2), ExitedWithCode(1), "Assertion: m_refArray\\[index\\]\n");
    EXPECT_EXIT(ids.Remove(0), ExitedWithCode(1), "Assertion: m_refArray\\[index\\]\n");
}

TEST(Fifo, GrowthRuleAndOrder) {
    struct Case {
        unsigned r, c, d, expect, dAfter;
    } cases[] = {
        {1, 0, 0, 1, 0},      {5, 2, 0, 5, 0},      {3, 2, 0, 4, 0},    {33, 32, 0, 64, 0},
        {65, 64, 0, 128, 64}, {129, 128, 64, 192, 64}, {20, 16, 10, 26, 10}, {50, 30, 10, 50, 10},
        {45, 30, 10, 50, 10},
    };
    for (const Case &k : cases) {
        unsigned d = k.d;
        // The third argument is passed by address and may be changed: {65, 64, 0} returns 128 and
        // leaves 64 in it, and {129, 128, 64} then returns 192.
        EXPECT_EQ(TFifo<u32>::CalcAlloc(k.r, k.c, &d), k.expect) << k.r << " " << k.c;
        EXPECT_EQ(d, k.dAfter) << k.r << " " << k.c;
    }

    std::mt19937 rng(3);
    TFifo<u32> fifo;
    std::deque<u32> ref;
    for (int op = 0; op < 200000; ++op) {
        // Three pushes to two pops on average let the queue grow to about 40000 entries, so it has
        // to grow while its head is no longer at the start.
        if (rng() % 5 < 3) {
            u32 v = rng();
            fifo.Push(v);
            ref.push_back(v);
        } else if (!ref.empty()) {
            ASSERT_EQ(fifo.Head(), ref.front());
            ASSERT_EQ(fifo.Pop(), ref.front());
            ref.pop_front();
        }
        ASSERT_EQ(fifo.Count(), ref.size());
    }
    while (!ref.empty()) {
        ASSERT_EQ(fifo.Pop(), ref.front());
        ref.pop_front();
    }
}

TEST(TagList, InsertEraseAndPool) {
    TTagList<u32> list;
    auto it = list.AddHead(1);
    list.InsertAfter(it, 3);
    list.InsertAfter(it, 2);
    for (u32 i = 0; i < 5000; ++i)  // several chunks
        list.AddHead(100 + i);
    std::vector<u32> seen;
    // Erase moves the iterator on to the next element, so only the branch that keeps an element
    // advances it.
    for (auto i = list.Head(); i;) {
        if (*i >= 100)
            list.Erase(i);
        else
            seen.push_back(*i), ++i;
    }
    EXPECT_EQ(seen, (std::vector<u32>{1, 2, 3}));
    // The list must be emptied before it goes out of scope: destroying one that still has elements
    // asserts, as the leaky list in the death test shows.
    for (auto i = list.Head(); i;)
        list.Erase(i);
    EXPECT_TRUE(list.Empty());
}

TEST(SmallContainersDeathTest, Assertions) {
    TFifo<u32> fifo;
    EXPECT_EXIT(fifo.Pop(), ExitedWithCode(1), "Assertion: m_count\n");
    TTagList<u32> list;
    TTagList<u32>::Iterator none;
    EXPECT_EXIT(list.Erase(none), ExitedWithCode(1), "iterator.m_ptr");
    EXPECT_EXIT(
        {
            TTagList<u32> leaky;
            leaky.AddHead(1);
        },
        ExitedWithCode(1), "!m_head");
    CBitArray bits;
    // 0x10 needs five bits and only four are given. The first half of the condition spares a full
    // 32-bit write the shift by 32, which C++ leaves undefined.
    EXPECT_EXIT(bits.SetBits(0, 4, 0x10), ExitedWithCode(1),
                "\\(count == 8 \\* sizeof\\(value\\)\\) \\|\\| !\\(value >> count\\)");
}

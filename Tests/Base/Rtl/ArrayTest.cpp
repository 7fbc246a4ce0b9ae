/*
 * Tests the growable, fixed and raw buffer arrays, from the growth arithmetic up to long random
 * runs. The random test applies the same operations to an array of plain numbers, an array of
 * heap-owning elements and a std::vector that serves as the reference, then compares their
 * contents. Helper types cover the element kinds that matter: one whose bytes may be moved to a
 * new address, and one whose link points at itself and may not. The death tests fix the text of
 * the bounds assertions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

using ::testing::ExitedWithCode;

TEST(Array, CalcAllocTable) {
    // Larger arrays grow by whole steps added to the current allocation, not to a multiple of the
    // step: with 1088 allocated and the step doubled to 128, a request for 1100 gives 1088 + 128 =
    // 1216, where a multiple of 128 would be 1152.
    struct Case {
        unsigned required, curAlloc, step, expect, stepAfter;
    } cases[] = {
        {5, 0, 64, 5, 64},            // first allocation: exactly what is asked
        {6, 5, 64, 10, 64},           // small arrays double
        {70, 64, 64, 128, 64},        // one step
        {200, 128, 64, 256, 64},      // rounded up to a whole step
        {1100, 1088, 64, 1216, 128},  // 16 steps reached: the step doubles
        {300, 100, 64, 300, 64},      // past twice the allocation: exactly what is asked
        {3, 2, 64, 4, 64},
    };
    for (const Case &c : cases) {
        // CalcAlloc may write a doubled step back through the pointer, so it works on a copy and
        // the table entry stays as it was.
        unsigned step = c.step;
        EXPECT_EQ(CArrayBase::CalcAlloc(c.required, c.curAlloc, &step), c.expect) << c.required;
        EXPECT_EQ(step, c.stepAfter) << c.required;
    }
}

TEST(Array, GrowStepFollowsElementSize) {
    // The default step is 256 bytes' worth of elements, rounded down but at least 1: 256 / 12
    // gives 21, 256 / 24 gives 10, and 256 / 300 would give 0.
    struct B12 { u8 b[12]; };
    struct B24 { u8 b[24]; };
    struct B300 { u8 b[300]; };
    EXPECT_EQ(TArray<u8>().GrowStep(), 256u);
    EXPECT_EQ(TArray<char16_t>().GrowStep(), 128u);
    EXPECT_EQ(TArray<u32>().GrowStep(), 64u);
    EXPECT_EQ(TArray<u64>().GrowStep(), 32u);
    EXPECT_EQ(TArray<B12>().GrowStep(), 21u);
    EXPECT_EQ(TArray<B24>().GrowStep(), 10u);
    EXPECT_EQ(TArray<B300>().GrowStep(), 1u);

    // Large arrays grow in steps; the array keeps the doubled step.
    TArray<u32> a;
    // The first allocation is exact, so 1088 elements occupy 17 steps of 64; the next growth
    // therefore doubles the step.
    a.SetCount(1088);
    a.SetCount(1100);
    EXPECT_EQ(a.GrowStep(), 128u);
    EXPECT_EQ(a.Alloc(), 1216u);
}

TEST(Array, ReallocatesInPlaceWhenTheBlockAllows) {
    TArray<u8> a;
    a.SetCount(100);
    u8 *first = a.Ptr();
    first[40] = 9;
    a.SetAlloc(50, 50);  // fits the block it has
    EXPECT_EQ(a.Ptr(), first);
    EXPECT_EQ(a.Alloc(), 50u);
    // Whether 60 bytes fit depends on the heap, so the block's real size decides if growing in
    // place can be expected.
    if (MemSize(first) >= 60) {  // heaps that round block sizes up also grow in place
        a.SetAlloc(60, 60);
        EXPECT_EQ(a.Ptr(), first);
    }
    EXPECT_EQ(a[40], 9);
}

TEST(Array, CopySetAllocAndSearch) {
    TArray<u32> a;
    a.SetGrowStep(7);
    for (u32 i = 0; i < 10; ++i)
        a.Add(i * 10);
    // A copy takes over the grow step but allocates just enough for the 10 elements.
    TArray<u32> b(a);
    EXPECT_EQ(b.Count(), 10u);
    EXPECT_EQ(b.Alloc(), 10u);
    EXPECT_EQ(b.GrowStep(), 7u);
    EXPECT_TRUE(a == b);

    unsigned index;
    EXPECT_EQ(*a.BinarySearch(30, &index), 30u);
    EXPECT_EQ(index, 3u);
    // On a miss the index is where the key would be inserted: four values lie below 35, so it is
    // 4. A key above all values gives the count.
    EXPECT_EQ(a.BinarySearch(35, &index), nullptr);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(a.BinarySearch(1000, &index), nullptr);
    EXPECT_EQ(index, 10u);

    struct Pair {
        u32 key, value;
    };
    TArray<Pair> pairs;
    for (u32 k : {2u, 4u, 4u, 9u})
        pairs.Add({k, k * 100});
    const Pair *p = pairs.BinarySearch(4, &index);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(index, 1u);  // the first of equal keys
    EXPECT_EQ(p->value, 400u);

    // SetAlloc: exact room, truncating and then raising the count.
    a.SetAlloc(4, 2);
    EXPECT_EQ(a.Alloc(), 4u);
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(a[1], 10u);
    // Raising the count within the same allocation is allowed; the values of the elements gained
    // this way are not checked here.
    a.SetAlloc(4, 4);
    EXPECT_EQ(a.Count(), 4u);
    a.SetAlloc(0, 0);
    EXPECT_EQ(a.Ptr(), nullptr);
    // Free gives up the storage but keeps the configured grow step.
    a.Free();
    EXPECT_EQ(a.GrowStep(), 7u);
}

TEST(Array, AppendingFromItself) {
    // The source lies in the buffer that growth replaces.
    TArray<u32> a;
    a.SetGrowStep(1);
    for (u32 i = 0; i < 5; ++i)
        a.Add(i);
    // Trims the allocation to the count, so that the next append has to reallocate while its
    // source still points into the old buffer.
    a.SetAlloc(5, 5);
    a.AddN(a.Ptr() + 1, 4);
    a.Add(a[0]);
    a.Insert(a[2], 0);
    std::vector<u32> expect = {2, 0, 1, 2, 3, 4, 1, 2, 3, 4, 0};
    EXPECT_EQ(std::vector<u32>(a.begin(), a.end()), expect);
    // Elements 8 to 10 of the list above are 3, 4 and 0; they are copied down to the front of the
    // buffer they come from.
    a.Assign(a.Ptr() + 8, 3);
    EXPECT_EQ(std::vector<u32>(a.begin(), a.end()), (std::vector<u32>{3, 4, 0}));
    // Push into a full array returns the new element in the grown buffer.
    a.SetAlloc(3, 3);
    u32 &pushed = a.Push(a[1]);
    EXPECT_EQ(&pushed, a.Ptr() + 3);
    EXPECT_EQ(pushed, 4u);
}

// Owns heap memory and is declared relocatable: the array must copy, construct and destroy it
// correctly (ASan reports any leak or double free).
struct Owned {
    u32 *p;
    Owned() : p(nullptr) {}
    explicit Owned(u32 v) : p(new u32(v)) {}
    Owned(const Owned &o) : p(o.p ? new u32(*o.p) : nullptr) {}
    Owned &operator=(const Owned &o) {
        // Without this test, assigning an element to itself would delete the number and then read
        // it.
        if (this != &o) {
            delete p;
            p = o.p ? new u32(*o.p) : nullptr;
        }
        return *this;
    }
    ~Owned() { delete p; }
    u32 Value() const { return p ? *p : 0xFFFFFFFF; }
};
// Moving the bytes is valid because p refers to the heap and not into the object, provided the old
// bytes are not destroyed as well.
VY_RELOCATABLE(Owned);

struct Linked {
    TLink<Linked> link;
};
static_assert(TIsRelocatable<u32>::value);
static_assert(TIsRelocatable<Owned>::value);
static_assert(TIsRelocatable<TArray<Owned>>::value);
static_assert(!TIsRelocatable<Linked>::value, "a link points at itself");
static_assert(!TIsRelocatable<TList<Linked>>::value, "a list's terminator points at itself");

// Copies any iterable array into a vector of plain numbers, so that both element types can be
// compared with the same reference.
template <class A>
static std::vector<u32> Values(const A &a) {
    std::vector<u32> out;
    for (const auto &e : a) {
        // The choice has to be made at compile time, as u32 has no Value() and Owned does not
        // convert to u32.
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Owned>)
            out.push_back(e.Value());
        else
            out.push_back(e);
    }
    return out;
}

TEST(Array, RandomOperationsMatchVector) {
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    TArray<u32> a;
    TArray<Owned> owned;
    std::vector<u32> ref;
    a.SetGrowStep(3);
    for (int op = 0; op < 300000; ++op) {
        unsigned n = (unsigned)ref.size();
        u32 v = rng();
        switch (rng() % 10) {
        case 0:
        case 1:
            a.Add(v);
            owned.Add(Owned(v));
            ref.push_back(v);
            break;
        case 2: {
            // The + 1 lets the position equal the count, which inserts at the end and also works
            // on an empty array.
            unsigned at = rng() % (n + 1);
            a.Insert(v, at);
            owned.Insert(Owned(v), at);
            ref.insert(ref.begin() + at, v);
            break;
        }
        case 3:
            if (n) {
                unsigned at = rng() % n;
                a.Delete(at);
                owned.Delete(at);
                ref.erase(ref.begin() + at);
            }
            break;
        case 4:
            if (n) {
                unsigned at = rng() % n;
                // DeleteUnordered fills the gap with the last element instead of shifting the
                // rest, and the reference does the same by hand.
                a.DeleteUnordered(at);
                owned.DeleteUnordered(at);
                ref[at] = ref.back();
                ref.pop_back();
            }
            break;
        case 5:
            if (n) {
                EXPECT_EQ(a.Pop(), ref.back());
                EXPECT_EQ(owned.Pop().Value(), ref.back());
                ref.pop_back();
            }
            break;
        case 6: {
            // Copy a run from the array itself onto its end.
            unsigned first = n ? rng() % n : 0;
            unsigned count = n ? rng() % (n - first + 1) : 0;
            if (count > 8)
                count = 8;
            a.AddN(a.Ptr() + first, count);
            owned.AddN(owned.Ptr() + first, count);
            ref.insert(ref.end(), ref.begin() + first, ref.begin() + first + count);
            break;
        }
        case 7:
            if (n > 2) {
                // The n > 2 condition keeps n / 2 above zero, so the remainder is defined. Source
                // and destination may overlap.
                unsigned count = rng() % (n / 2);
                unsigned src = rng() % (n - count + 1);
                unsigned dst = rng() % (n - count + 1);
                a.Move(dst, src, count);
                // The run is copied out first, so the reference gets the original values even
                // where the two ranges overlap.
                std::vector<u32> run(ref.begin() + src, ref.begin() + src + count);
                std::copy(run.begin(), run.end(), ref.begin() + dst);
                // The owning array has no raw Move; keep it equal by assignment.
                for (unsigned i = 0; i < count; ++i)
                    owned[dst + i] = Owned(run[i]);
            }
            break;
        case 8:
            // Cuts the arrays back now and then, as the self-appending case would otherwise make
            // them grow without limit.
            if (n > 64 && rng() % 8 == 0) {
                unsigned count = rng() % n;
                a.SetCountFewer(count);
                owned.SetCountFewer(count);
                ref.resize(count);
            }
            break;
        case 9:
            if (n && rng() % 64 == 0) {
                TArray<Owned> copy(owned);
                owned = copy;
                // Leaves no spare room, so the next insertion has to reallocate.
                a.SetAlloc(n, n);
            }
            break;
        }
        ASSERT_GE(a.Alloc(), a.Count());
        // The operation may have changed the size, so the count is read again before it is used
        // for the checks.
        n = (unsigned)ref.size();
        // Full comparisons cost time in proportion to the size, so they run only on one operation
        // in 997.
        if (op % 997 == 0) {
            ASSERT_EQ(Values(a), ref);
            ASSERT_EQ(Values(owned), ref);
            if (n) {
                std::vector<u32> sorted(ref);
                std::sort(sorted.begin(), sorted.end());
                TArray<u32> s;
                s.Assign(sorted.data(), (unsigned)sorted.size());
                // About half the keys are taken from the array, since a random 32-bit number would
                // hardly ever be a hit.
                u32 key = (rng() % 2) ? sorted[rng() % n] : (u32)rng();
                unsigned index;
                const u32 *hit = s.BinarySearch(key, &index);
                auto lb = std::lower_bound(sorted.begin(), sorted.end(), key);
                ASSERT_EQ(index, (unsigned)(lb - sorted.begin()));
                ASSERT_EQ(hit != nullptr, lb != sorted.end() && *lb == key);
            }
        }
    }
    EXPECT_EQ(Values(a), ref);
    EXPECT_EQ(Values(owned), ref);
}

TEST(Array, NestedArraysAndFixedArrays) {
    TArray<TArray<u8>> outer;
    for (int i = 0; i < 100; ++i) {
        TArray<u8> inner;
        inner.SetCount((unsigned)i);
        outer.Add(inner);
    }
    // The later arrays move down by one, which is why position 50 holds the one created with 51
    // elements.
    outer.Delete(3);
    outer.SetCount(200);  // new inner arrays start empty
    EXPECT_EQ(outer[50].Count(), 51u);
    EXPECT_EQ(outer[150].Count(), 0u);

    // Records holding links stay put in a fixed array.
    TFArray<Linked> nodes(4);
    TList<Linked> list(LINK_OFFSET(Linked, link));
    for (Linked &n : nodes)
        list.InsertTail(&n);
    EXPECT_EQ(list.Tail(), &nodes[3]);
    // Destroying the nodes must take their links out of the list, leaving it empty rather than
    // pointing at freed memory.
    nodes.Free();
    EXPECT_EQ(list.Head(), nullptr);

    TBuffer<u16> buf(3);
    buf[2] = 7;
    // Resizing keeps the old contents, and Bytes counts 1,000 elements of 2 bytes each.
    buf.SetCount(1000);
    EXPECT_EQ(buf[2], 7);
    EXPECT_EQ(buf.Bytes(), 2000u);
}

// The failing statements run in child processes, so the array here keeps its single element
// throughout and index 1 is the first one out of range.
TEST(ArrayDeathTest, Assertions) {
    TArray<u32> a;
    a.Add(1);
    EXPECT_EXIT(a[1] = 0, ExitedWithCode(1), "index < m_count");
    EXPECT_EXIT((void)a.At(5), ExitedWithCode(1), "index < m_count");
    // Insert accepts an index equal to the count, so 2 is the smallest index that fails with one
    // element.
    EXPECT_EXIT(a.Insert(0, 2), ExitedWithCode(1), "index <= this->m_count");
    EXPECT_EXIT(a.Delete(1), ExitedWithCode(1), "index < this->m_count");
    EXPECT_EXIT(a.DeleteUnordered(1), ExitedWithCode(1), "index < this->m_count");
    EXPECT_EXIT(a.Zero(0, 2), ExitedWithCode(1), "index \\+ count <= m_count");
    EXPECT_EXIT(a.SetCountFewer(2), ExitedWithCode(1), "count <= this->m_count");
    EXPECT_EXIT(a.Move(0, 1, 1), ExitedWithCode(1), "sourceIndex \\+ count <= this->m_count");
    EXPECT_EXIT(a.Move(1, 0, 1), ExitedWithCode(1), "destIndex \\+ count <= this->m_count");
    EXPECT_EXIT(a.SetAlloc(1, 2), ExitedWithCode(1), "m_alloc >= m_count");
    TArray<u32> empty;
    // The newline in the pattern marks the end of the expression, so a longer condition starting
    // with m_count would not match.
    EXPECT_EXIT((void)empty.Top(), ExitedWithCode(1), "Assertion: m_count\n");
    EXPECT_EXIT((void)empty.Pop(), ExitedWithCode(1), "Assertion: this->m_count\n");
    u8 bytes[8] = {};
    // Copying bytes 0 to 3 onto 2 to 5 overlaps in bytes 2 and 3, which this function refuses.
    EXPECT_EXIT(ArrayCopyBytes(bytes + 2, bytes, 4), ExitedWithCode(1),
                "\\(dest \\+ count <= source\\) \\|\\| \\(source \\+ count <= dest\\)");
    TFArray<u32> fixed(2);
    EXPECT_EXIT(fixed[2] = 0, ExitedWithCode(1), "index < m_count");
}

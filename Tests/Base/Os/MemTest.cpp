/*
 * Checks the heap entry points, the out-of-memory report and the recursive lock by their visible
 * results. Cases that end the process run inside EXPECT_EXIT, so the hooks they install stay in
 * the child process and need no reset. The second-reporter case links two hooks through s_parked:
 * one counts a parked thread, the other starts that thread and waits for the count.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <thread>

#include "Base/Os/CritSect.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeTestSeam.h"
#include "Base/Os/Mem.h"
#include "Tests/TestSupport.h"

TEST(Mem, ZeroBytesAndZeroFlag) {
    void *p = ALLOC(0);
    ASSERT_NE(p, nullptr);
    FREE(p);

    u8 *z = (u8 *)MemRealloc(nullptr, 100, MEM_FLAG_ZERO, __FILE__, __LINE__);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(z[i], 0);
    FREE(z);
    FREE(nullptr);
}

TEST(Mem, InPlaceResizeOnlyWithinUsableSize) {
    u8 *p = (u8 *)ALLOC(16);
    memset(p, 0x5A, 16);
    // The usable size may exceed the 16 bytes asked for, so growing exactly to it must keep the
    // address.
    size_t usable = MemSize(p);
    EXPECT_GE(usable, 16u);
    EXPECT_EQ(MemRealloc(p, usable, MEM_FLAG_IN_PLACE, __FILE__, __LINE__), p);
    EXPECT_EQ(MemRealloc(p, 1 << 20, MEM_FLAG_IN_PLACE, __FILE__, __LINE__), nullptr);
    // The caller keeps the old block, intact.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(p[i], 0x5A);
    p = (u8 *)REALLOC(p, 1 << 20);
    EXPECT_EQ(p[15], 0x5A);
    FREE(p);
}

TEST(Mem, EveryNewFormGoesThroughTheHeap) {
    // In C++17 an alignment above the default selects the align_val_t forms of new and delete,
    // which the plain int below does not reach.
    struct alignas(64) Wide {
        u8 bytes[64];
    };
    Wide *w = new Wide;
    EXPECT_EQ((uintptr_t)w % 64, 0u);
    delete w;
    Wide *arr = new Wide[3];
    EXPECT_EQ((uintptr_t)arr % 64, 0u);
    delete[] arr;
    int *n = new (std::nothrow) int(5);
    EXPECT_EQ(*n, 5);
    delete n;
}

static BOOL FailEverything(size_t) {
    return TRUE;
}

TEST(MemDeathTest, LimitsAndOutOfMemory) {
    EXPECT_EXIT(ALLOC(0x7FFFFFFF), ::testing::ExitedWithCode(1), "bytes < MAX_ALLOC");
    // 0x10000 * 0x10001 is 0x100010000, which would wrap to 0x10000 in 32 bits and look like a
    // modest request.
    EXPECT_EXIT(ARRAY_BYTES(0x10000, 0x10001), ::testing::ExitedWithCode(1), "count \\* elemBytes");
    EXPECT_EXIT(
        {
            MemSetFailProcForTest(FailEverything);
            ALLOC(10);
        },
        ::testing::ExitedWithCode(1), "Assertion: Out of memory");
}

static CTestCounter s_parked;
static void CountParked() {
    s_parked.Add();
}

// Runs while the first reporter is in the middle of its report.
static void RunOutOfMemoryMeanwhile() {
    // Detached because a parked thread is not expected to return, so joining it could hang the
    // report.
    std::thread([] { MemReportOutOfMemory("second", 2); }).detach();
    if (s_parked.WaitFor(1))
        fprintf(stderr, "second parked\n");
}

TEST(MemDeathTest, SecondOutOfMemoryThreadParks) {
    // The first reporter holds the report; a second thread running out meanwhile must never reach
    // the assertion itself (it would print a second report).
    EXPECT_EXIT(
        {
            MemSetParkProcForTest(CountParked);
            ExeSetDropTopMostProc(RunOutOfMemoryMeanwhile);
            MemReportOutOfMemory("first", 1);
        },
        ::testing::ExitedWithCode(1), "Assertion: Out of memory\nfirst\\(.*second parked");
}

TEST(CritSect, RecursiveAndExclusive) {
    static CCritSect s_lock;  // usable without construction order concerns
    s_lock.Enter();
    s_lock.Enter();
    // Another thread cannot take it while this one holds it.
    auto heldElsewhere = [] {
        // The probe needs its own thread: the lock is recursive, so TryEnter on the owning thread
        // would succeed.
        bool taken = false;
        std::thread([&] {
            taken = s_lock.TryEnter();
            if (taken)
                s_lock.Leave();
        }).join();
        return !taken;
    };
    EXPECT_TRUE(heldElsewhere());
    int counter = 0;
    CTestCounter waiting;
    std::thread t([&] {
        waiting.Add();
        CCritSectLock lock(s_lock);
        counter = 2;
    });
    ASSERT_TRUE(waiting.WaitFor(1));
    // Written while the lock is still held; t can store 2 only after the second Leave.
    counter = 1;
    s_lock.Leave();
    EXPECT_TRUE(heldElsewhere());  // entered twice, left once
    EXPECT_EQ(counter, 1);
    s_lock.Leave();
    t.join();
    EXPECT_EQ(counter, 2);
}

// The scratch-buffer cache: reuse, growth, large buffers, threads and the check at shutdown.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Base/Os/Mem.h"
#include "Base/Services/Space.h"

class SpaceTest : public ::testing::Test {
protected:
    // Every test starts and ends with an empty cache.
    void SetUp() override { SpaceShutdown(); }
    void TearDown() override { SpaceShutdown(); }
};

TEST_F(SpaceTest, FreedBuffersAreReusedLargestFirst) {
    void *a = SpaceAlloc(4000, FALSE);
    SpaceFree(a);
    EXPECT_EQ(SpaceAlloc(100, FALSE), a);

    // The largest cached buffer serves even a small request.
    void *small = SpaceAlloc(200, FALSE);
    SpaceFree(small);
    SpaceFree(a);
    EXPECT_EQ(SpaceAlloc(10, FALSE), a);
    EXPECT_EQ(SpaceAlloc(10, FALSE), small);

    // A cached buffer too small for the request grows, keeping its place in the cache's books.
    SpaceFree(small);
    unsigned char *grown = (unsigned char *)SpaceAlloc(60000, TRUE);
    for (unsigned i = 0; i < 60000; i += 997)
        ASSERT_EQ(grown[i], 0);
    grown[59999] = 7;
    SpaceFree(grown);
    SpaceFree(a);
    EXPECT_EQ(SpaceAlloc(60000, FALSE), grown);
    SpaceFree(grown);
}

TEST_F(SpaceTest, LargeBuffersBypassTheCache) {
    void *cached = SpaceAlloc(1000, FALSE);
    SpaceFree(cached);
    unsigned char *big = (unsigned char *)SpaceAlloc(70000, TRUE);
    EXPECT_NE(big, cached);
    EXPECT_EQ(big[69999], 0);
    SpaceFree(big);
    // The big buffer went back to the heap: the cache still holds only the small one.
    void *again = SpaceAlloc(70000, FALSE);
    void *small = SpaceAlloc(1000, FALSE);
    EXPECT_EQ(small, cached);
    SpaceFree(again);
    SpaceFree(small);
}

TEST_F(SpaceTest, ManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([t]() {
            for (unsigned i = 0; i < 2000; ++i) {
                unsigned bytes = 64 + (i * 977 + t * 131) % 70000;
                unsigned char *p = (unsigned char *)SpaceAlloc(bytes, TRUE);
                ASSERT_EQ(p[bytes - 1], 0);
                p[0] = (unsigned char)t;
                p[bytes - 1] = (unsigned char)t;
                ASSERT_EQ(p[0], t);
                SpaceFree(p);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}

TEST_F(SpaceTest, MisuseIsFatal) {
    void *out = SpaceAlloc(16, FALSE);
    EXPECT_EXIT(SpaceShutdown(), testing::ExitedWithCode(1), "spaceReleased");
    int local;
    EXPECT_EXIT(SpaceFree(&local), testing::ExitedWithCode(1), "space");
    EXPECT_EXIT(SpaceAlloc(0, FALSE), testing::ExitedWithCode(1), "bytes > 0");
    SpaceFree(out);
}

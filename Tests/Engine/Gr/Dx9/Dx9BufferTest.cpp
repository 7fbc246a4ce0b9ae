// The shared buffers on the null device: size classes, alignment, lock hints, reclaim and expiry,
// cached and sorted geoset uploads, and the tie order of the depth sort.
#include <algorithm>

#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/GrFvf.h"
#include "Tests/Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

// Exercises the vertex and index buffers that geosets share, from allocation through locking to
// reclaim. The fixture creates a device and keeps its allocator in m_alloc, which the tests fetch
// again after IDxBufferReleaseAll. DefineGeoset puts geometry into the fake core and Draw has the
// buffer layer prepare it for drawing. Outcomes are then read from the list of live buffers, the
// null device's log and the fake core's call log, where Converts counts vertex uploads.
class Dx9Buffer : public Dx9Test {
protected:
    void SetUp() override {
        Dx9Test::SetUp();
        CreateWithDevice();
        m_alloc = IDxBufferGetAllocator(Ctx());
    }
    DxContext *Ctx() { return DdiContextGet(0); }
    std::vector<DxBufferInfo> Buffers() {
        DxBufferInfo info[64];
        // The count is clamped to the array's 64 entries, so a larger return value cannot make the
        // vector read past info.
        unsigned n = IDxBufferList(Ctx(), info, 64);
        return std::vector<DxBufferInfo>(info, info + std::min(n, 64u));
    }
    // A geoset of positions only (12 bytes a vertex) and one triangle per three vertices.
    void DefineGeoset(u32 id, u32 vertices) {
        CFakeGrCore::Geometry &g = m_core.geosets[id];
        g.fvf = GR_FVF_POSITION;
        g.vertexCount = vertices;
        g.vertices.assign((size_t)vertices * 12, 0);
        // Dividing first drops an incomplete triangle: 10 vertices give 9 indices. The indices are
        // 16 bits wide, so more than 65536 vertices would wrap round to the first ones.
        g.indices.resize(vertices / 3 * 3);
        for (u32 i = 0; i < g.indices.size(); ++i)
            g.indices[i] = (u16)i;
    }
    struct Drawn {
        DxBufferAlloc *vertices, *indices;
    };
    // Nothing is drawn; the call only finds or fills the buffers for the geoset. The transformed,
    // fvf and count results are dropped, as the tests look at the two allocations alone.
    Drawn Draw(u32 id, u32 flags = 0) {
        DxDrawGeometry draw = {0, 0, id, 0, flags};
        BOOL transformed;
        u32 fvf, count;
        Drawn d{};
        IDxBufferPrepareGeoset(Ctx(), 0, draw, &transformed, &fvf, &d.vertices, &d.indices,
                               &count);
        return d;
    }
    // Vertices are converted when they are uploaded, so this number stands still for as long as
    // the cache serves the draws. Searching backwards from position 0 makes rfind a plain test for
    // the prefix.
    unsigned Converts() {
        return (unsigned)std::count_if(m_core.calls.begin(), m_core.calls.end(),
                                       [](const std::string &c) {
                                           return c.rfind("GrFvfConvertVertices", 0) == 0;
                                       });
    }

    DxBufferAllocator *m_alloc = nullptr;
};

TEST_F(Dx9Buffer, SizeClassAndDedicatedBuffers) {
    // 174761 bytes is the largest request still placed in a buffer of the common chunk size. One
    // byte more gets a buffer of its own, exactly as large as the request.
    struct Row {
        u32 bytes, size;
    } rows[] = {{174761, DX_BUFFER_CHUNK}, {174762, 174762}, {300000, 300000}};
    for (const Row &r : rows) {
        // Releasing everything for each row leaves one buffer in the list, so list[0] is certain
        // to be the one just made.
        IDxBufferReleaseAll(Ctx());
        m_alloc = IDxBufferGetAllocator(Ctx());
        DxBufferAlloc *a = IDxBufferAlloc(m_alloc, Ctx(), TRUE, 1, r.bytes, FALSE);
        ASSERT_TRUE(a);
        auto list = Buffers();
        ASSERT_EQ(list.size(), 1u) << r.bytes;
        EXPECT_EQ(list[0].size, r.size) << r.bytes;
        EXPECT_EQ(list[0].inUse, r.bytes) << r.bytes;
    }
}

TEST_F(Dx9Buffer, StridesAlignTheirOffsetsAndKindsKeepApart) {
    DxBufferAlloc *a = IDxBufferAlloc(m_alloc, Ctx(), TRUE, 24, 5, FALSE);
    DxBufferAlloc *b = IDxBufferAlloc(m_alloc, Ctx(), TRUE, 32, 3, FALSE);
    DxBufferAlloc *frame = IDxBufferAlloc(m_alloc, Ctx(), TRUE, 32, 3, TRUE);
    DxBufferAlloc *idx = IDxBufferAlloc(m_alloc, Ctx(), FALSE, 2, 3, FALSE);
    u32 first, count;
    IDxBufferGetRange(a, &first, &count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(b->offset, 128u);  // 120 rounded up to a multiple of 32
    // The 3 * 32 = 96 bytes asked for, plus the 8 skipped between 120 and 128, are charged to b.
    EXPECT_EQ(b->reserved, 96u + 8);
    IDxBufferGetRange(b, &first, &count);
    // Ranges count in elements of the stride, not bytes: 128 / 32 = 4. That only comes out whole
    // because the offset was aligned.
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(IDxBufferOf(a), IDxBufferOf(b));
    EXPECT_NE(IDxBufferOf(frame), IDxBufferOf(a));  // per-frame space is its own
    EXPECT_NE(IDxBufferOf(idx), IDxBufferOf(a));
    // One each for lasting vertices, per-frame vertices and indices.
    EXPECT_EQ(Buffers().size(), 3u);
}

TEST_F(Dx9Buffer, LockHintsPerFrame) {
    struct Row {
        bool perFrame, noHints;
        u32 first, second;
    } rows[] = {
        {true, false, GFX_LOCK_DISCARD | GFX_LOCK_NOSYSLOCK,
         GFX_LOCK_NOOVERWRITE | GFX_LOCK_NOSYSLOCK},
        {false, false, GFX_LOCK_NOOVERWRITE | GFX_LOCK_NOSYSLOCK,
         GFX_LOCK_NOOVERWRITE | GFX_LOCK_NOSYSLOCK},
        {true, true, 0, 0},
    };
    for (const Row &r : rows) {
        IDxBufferReleaseAll(Ctx());
        m_alloc = IDxBufferGetAllocator(Ctx());
        // Nothing here clears the bit again, so the row that sets it has to stay last.
        if (r.noHints)
            Ctx()->adapterInfo.compatFlags |= COMPAT_NO_LOCK_HINTS;
        IDxBufferFrameUpkeep(Ctx());  // a new frame: the buffer was not locked in it
        DxBufferAlloc *a = IDxBufferAlloc(m_alloc, Ctx(), TRUE, 4, 4, r.perFrame);
        DxBufferAlloc *b = IDxBufferAlloc(m_alloc, Ctx(), TRUE, 4, 4, r.perFrame);
        // The log is emptied after both allocations, so that it holds what the two locks write.
        GfxNullReset();
        ASSERT_TRUE(IDxBufferLock(m_alloc, Ctx(), a));
        IDxBufferUnlock(a);
        ASSERT_TRUE(IDxBufferLock(m_alloc, Ctx(), b));
        IDxBufferUnlock(b);
        std::string log = GfxNullLog();
        char first[64], second[64];
        // Four elements of 4 bytes put a at 0 and b at 16. The first lock of a per-frame buffer in
        // a frame may discard the old contents; the second must not, or a's data would be lost.
        // Lasting buffers hold cached geosets, so even their first lock keeps the contents. The
        // space after the flags stops 0x0 from matching the start of a longer number.
        snprintf(first, sizeof(first), "offset=0 bytes=16 flags=0x%x ", r.first);
        snprintf(second, sizeof(second), "offset=16 bytes=16 flags=0x%x ", r.second);
        EXPECT_NE(log.find(first), std::string::npos) << log;
        EXPECT_NE(log.find(second), std::string::npos) << log;
    }
}

TEST_F(Dx9Buffer, MostlyDeadBufferIsReclaimedAndItsGeosetsUploadAgain) {
    // Four geosets of a fifth of a chunk each: 80 % written. Three go: 20 % stays live.
    const u32 fifth = DX_BUFFER_CHUNK / 5 / 12;
    for (u32 id = 1; id <= 4; ++id) {
        DefineGeoset(id, fifth);
        Draw(id);
    }
    ASSERT_EQ(Converts(), 4u);
    for (u32 id = 1; id <= 3; ++id) {
        CDdiBuffer b;
        b.DestroyId(DDI_ID_GEOSET, id);
        ASSERT_EQ(Run(b), DDI_OK);
    }
    // Drawn before the upkeep, so the cached allocation is in hand when its buffer is taken away.
    Drawn before = Draw(4);
    EXPECT_EQ(Converts(), 4u);  // cached
    IDxBufferFrameUpkeep(Ctx());
    // The allocation can still be asked for its buffer after the reclaim, and answers null. That
    // is how a cache entry shows that it has gone stale.
    EXPECT_FALSE(IDxBufferOf(before.vertices));
    for (const DxBufferInfo &b : Buffers())
        EXPECT_TRUE(!b.vertex || b.writePos == 0);
    Draw(4);
    EXPECT_EQ(Converts(), 5u);
}

TEST_F(Dx9Buffer, UnboundBufferExpiresAfter601Frames) {
    DefineGeoset(1, 30);
    Drawn d = Draw(1);  // frame 1; the upkeep of frame 602 is the first 601 frames later
    // These calls end frames 1 to 601; at the last one the buffer is 601 - 1 = 600 frames old and
    // stays. The next call ends frame 602 and frees both buffers.
    for (int i = 0; i < 601; ++i)
        IDxBufferFrameUpkeep(Ctx());
    EXPECT_TRUE(IDxBufferOf(d.vertices));
    IDxBufferFrameUpkeep(Ctx());
    EXPECT_FALSE(IDxBufferOf(d.vertices));
    EXPECT_FALSE(IDxBufferOf(d.indices));
    EXPECT_TRUE(Buffers().empty());
    Draw(1);
    EXPECT_EQ(Converts(), 2u);
}

TEST_F(Dx9Buffer, SortedDrawsUploadIndicesEveryFrameAndNeverCacheThem) {
    DefineGeoset(1, 9);
    for (int frame = 0; frame < 2; ++frame) {
        // A depth order holds for one frame only, so sorted indices go to per-frame space and
        // leave the index cache empty. The vertices do not depend on the order and are uploaded
        // once for both frames.
        Drawn d = Draw(1, DX_DRAW_SORT_SUM);
        ASSERT_TRUE(d.indices);
        EXPECT_TRUE(d.indices->perFrame);
        EXPECT_FALSE(Ctx()->geosetIndexCache[1].alloc);
        EXPECT_TRUE(Ctx()->geosetVertexCache[1].alloc);
        IDxBufferFrameUpkeep(Ctx());
    }
    EXPECT_EQ(Converts(), 1u);  // the vertices stay cached
}

TEST_F(Dx9Buffer, DepthSortOrdersByKeyThenIndices) {
    struct Row {
        u32 flags;
        std::vector<float> distances;
        std::vector<u16> expect;
    } rows[] = {
        // Equal keys: by first, second, then third index.
        {DX_DRAW_SORT_MIN, {}, {0, 1, 2, 0, 2, 1, 3, 4, 5}},
        // Keys 5, 6, 4 (nearest vertex): descending.
        {DX_DRAW_SORT_MIN, {9, 5, 9, 6, 7, 8}, {3, 4, 5, 0, 1, 2, 0, 2, 1}},
        // Farthest vertex: 9, 9, 8 - the tie by indices again.
        {DX_DRAW_SORT_MAX, {9, 5, 9, 6, 7, 8}, {0, 1, 2, 0, 2, 1, 3, 4, 5}},
    };
    for (const Row &r : rows) {
        m_core.distances = r.distances;
        // Two of the rows start from the exact reverse of the expected order, so a sort that did
        // nothing would fail.
        std::vector<u16> tri = {3, 4, 5, 0, 2, 1, 0, 1, 2};
        // Nearest distances here are min(9, 5, 9) = 5 for 0 1 2, min(6, 7, 8) = 6 for 3 4 5 and
        // again 5 for 0 2 1. The 6 goes first, and the two fives fall back on their indices.
        if (r.flags == DX_DRAW_SORT_MIN && !r.distances.empty())
            tri = {0, 1, 2, 3, 4, 5, 0, 2, 1};
        DxDrawGeometry draw = {0, 0, 0, 0, r.flags};
        // All positions are zero; the keys come from m_core.distances.
        std::vector<u8> vertices(6 * 12);
        IDxBufferSortTriangles(Ctx(), draw, vertices.data(), GR_FVF_POSITION, 6, tri.data(),
                               (u32)tri.size());
        EXPECT_EQ(tri, r.expect);
    }
}

TEST_F(Dx9Buffer, BindingsSetOnlyWhatChanged) {
    DefineGeoset(1, 9);
    DefineGeoset(2, 9);
    Drawn a = Draw(1), b = Draw(2);
    DxSelectedBuffers state{};
    // Drops what the uploads logged, so that only the bindings are counted.
    GfxNullReset();
    IDxBufferSetStream(Ctx(), &state, a.vertices);
    IDxBufferSetIndices(Ctx(), &state, a.indices);
    IDxBufferSetStream(Ctx(), &state, b.vertices);  // same buffer, same stride
    IDxBufferSetIndices(Ctx(), &state, b.indices);
    std::string log = GfxNullLog();
    // One line for the stream and one for the indices. The second geoset lies in the same buffers
    // at another offset, and state remembers what is bound, so its two calls reach no device.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

}  // namespace

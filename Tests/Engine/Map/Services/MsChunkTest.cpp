/*
 * Exercises the tagged record format, the nested progress counter and the replaceable map
 * callbacks. A record in the bloat and raw stages is a tag byte, a four-byte length with its low
 * byte first, and the payload; in the strip stage it is the tag byte alone. Readers move a cursor
 * towards an end pointer and report by their result whether the record fits. The map callbacks are
 * process-wide state, so the test that sets them also clears them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Services/MsProgress.h"

namespace {

std::vector<u8> Bytes(TArray<u8> &a) {
    return std::vector<u8>(a.begin(), a.end());
}

TEST(MsChunk, WriteThenPatchStoresPayloadLength) {
    TArray<u8> out;
    out.Add(0xAA);  // something before the record
    u32 at = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, 7, 0, &at, &out);
    // The returned offset is that of the length field, not of the tag: one byte of 0xAA and one of
    // tag put it at 2. The patch derives the payload size from it: 16 bytes in all, less 2 and the
    // 4 of the field, gives 10.
    EXPECT_EQ(at, 2u);
    for (u8 i = 0; i < 10; ++i)
        out.Add(i);
    MsChunkPatchLength(MAP_STAGE_BLOAT, at, &out);
    std::vector<u8> b = Bytes(out);
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(b[1], 7);
    EXPECT_EQ(b[2], 10);
    EXPECT_EQ(b[3] | b[4] | b[5], 0);

    TArray<u8> strip;
    MsChunkWriteTag(MAP_STAGE_STRIP, 255, 0, nullptr, &strip);
    EXPECT_EQ(Bytes(strip), std::vector<u8>{255});
}

TEST(MsChunk, ReadTagBoundsAndCursor) {
    struct Case {
        const char *name;
        std::vector<u8> data;
        unsigned tag;
        BOOL result;
        size_t cursorAfter;
        u32 length;
    };
    // A complete header is consumed even when the call fails, hence cursor 5 for an oversized
    // payload or another tag. Only a header cut short leaves the cursor in place.
    const Case cases[] = {
        {"fits", {3, 2, 0, 0, 0, 9, 9}, 3, TRUE, 5, 2},
        {"payload one short", {3, 3, 0, 0, 0, 9, 9}, 3, FALSE, 5, 3},
        {"huge length", {3, 0xFF, 0xFF, 0xFF, 0xFF, 9}, 3, FALSE, 5, 0xFFFFFFFF},
        {"other tag moves past header", {4, 0, 0, 0, 0}, 3, FALSE, 5, 0},
        {"short header stays", {3, 0, 0, 0}, 3, FALSE, 0, 0},
        {"empty", {}, 3, FALSE, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const u8 *begin = c.data.data();
        const u8 *cursor = begin;
        u32 length = 0;
        EXPECT_EQ(MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, begin + c.data.size(), c.tag, &length),
                  c.result);
        EXPECT_EQ((size_t)(cursor - begin), c.cursorAfter);
        // The length is compared only where the tag matched and a whole header was read.
        if (c.tag == (c.data.empty() ? 0u : c.data[0]) && c.cursorAfter) {
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST(MsChunk, StrippedTagsAndHeaders) {
    const u8 data[] = {7, 255};
    const u8 *cursor = data;
    EXPECT_FALSE(MsChunkReadTag(MAP_STAGE_STRIP, &cursor, data + 2, 8, nullptr));
    EXPECT_EQ(cursor, data + 1);
    unsigned tag = 0;
    EXPECT_TRUE(MsChunkReadHeader(MAP_STAGE_STRIP, &cursor, data + 2, &tag, nullptr));
    EXPECT_EQ(tag, 255u);
    EXPECT_FALSE(MsChunkReadHeader(MAP_STAGE_STRIP, &cursor, data + 2, &tag, nullptr));
    EXPECT_EQ(cursor, data + 2);
}

TEST(MsChunk, SkipStopsAtEndOfData) {
    // The second record claims 9 payload bytes but has 1, so skipping it fails and leaves the
    // cursor at the end, not beyond it.
    const u8 data[] = {1, 1, 0, 0, 0, 42, 2, 9, 0, 0, 0, 1};
    const u8 *cursor = data;
    const u8 *end = data + sizeof data;
    EXPECT_TRUE(MsChunkSkip(MAP_STAGE_RAW, &cursor, end));
    EXPECT_EQ(cursor, data + 6);
    EXPECT_FALSE(MsChunkSkip(MAP_STAGE_RAW, &cursor, end));
    EXPECT_EQ(cursor, end);
    EXPECT_FALSE(MsChunkSkip(MAP_STAGE_RAW, &cursor, end));
}

struct Reported {
    std::vector<float> values;
};

void Record(unsigned reserved, void *param, float value) {
    EXPECT_EQ(reserved, 0u);
    ((Reported *)param)->values.push_back(value);
}

TEST(MsProgress, NestedSharesReportTheirEnds) {
    Reported reported;
    MsProgress progress;
    MsProgressInit(&progress, Record, &reported);
    MsProgressPush(&progress, 0.5f);
    MsProgressPush(&progress, 0.5f);  // a quarter of the whole
    MsProgressPop(&progress);
    MsProgressPush(&progress, 0.5f);  // from 0.25 to 0.5
    MsProgressPop(&progress);
    MsProgressPop(&progress);
    MsProgressPush(&progress, 1.0f);  // the rest
    MsProgressPop(&progress);
    // A share is a fraction of the enclosing one and starts where its last sibling ended. The
    // final push is therefore 1.0 of the whole on top of 0.5, and its end is reported as 1.5
    // without clamping.
    EXPECT_EQ(reported.values, (std::vector<float>{0.25f, 0.5f, 0.5f, 1.5f}));
    EXPECT_EQ(progress.m_tasks.Count(), 1u);

    MsProgress silent;
    MsProgressInit(&silent, nullptr, nullptr);
    MsProgressPush(&silent, 0.2f);
    MsProgressPop(&silent);
    EXPECT_FLOAT_EQ(silent.m_value, 0.2f);
}

BOOL TestRect(float rect[4]) {
    rect[0] = 1;
    rect[1] = 2;
    rect[2] = 3;
    rect[3] = 4;
    return TRUE;
}
BOOL NoMap(float *) {
    return FALSE;
}
u32 TestMission() {
    return 77;
}

TEST(MsMapProcs, UnsetMeansUnboundedAndMissionZero) {
    float rect[4];
    MsSetMapProcs(nullptr);
    MsMapGetRect(rect);
    EXPECT_TRUE(std::isinf(rect[0]) && rect[0] < 0 && std::isinf(rect[3]) && rect[3] > 0);
    EXPECT_EQ(MsMapGetMissionId(), 0u);

    MsMapProcs procs{};
    procs.getRect = TestRect;
    procs.getMissionId = TestMission;
    MsSetMapProcs(&procs);
    MsMapGetRect(rect);
    EXPECT_EQ(rect[0], 1);
    EXPECT_EQ(rect[3], 4);
    EXPECT_EQ(MsMapGetMissionId(), 77u);

    procs.getRect = NoMap;
    // Set again after the edit, so the result does not depend on whether the table is copied.
    MsSetMapProcs(&procs);
    MsMapGetRect(rect);
    EXPECT_TRUE(std::isinf(rect[2]));
    MsSetMapProcs(nullptr);
}

}  // namespace

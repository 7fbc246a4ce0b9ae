// The light and vis-data elements from map.py's fixtures: conversion, refusals one byte or one
// cell off, the run-length heights and their use by map visibility.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapInt.h"
#include "Tests/Engine/Map/MapTestSupport.h"

using namespace maptest;

namespace {

// The element comes back even when the load fails, so the caller has to destroy it in both cases.
// The file's bytes are gone once this returns, so the element must hold its own copies of what it
// needs.
LightElement *LoadLights(const char *fixture, BOOL *ok) {
    std::string data = Fixture(fixture);
    LightElement *element = MapLightCreate();
    *ok = MapLightLoad(element, (u32)data.size(), data.data());
    return element;
}

// The default rectangle is 6144 units on a side, which makes two by two chunks, the layout the
// fixtures are written for. A refused chunk gives null, so there is nothing to destroy.
VisDataElement *LoadVis(const char *fixture, const Rect2f &rect = {-3072, -3072, 3072, 3072}) {
    std::string data = Fixture(fixture);
    return MapVisDataLoad(&rect, (u32)data.size(), data.data());
}

}  // namespace

TEST(MapLight, RecordsBecomeOmniLights) {
    BOOL ok = FALSE;
    LightElement *element = LoadLights("Lights.lite", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(element->lights.Count(), 2u);
    ASSERT_EQ(element->handles.Count(), 2u);
    const MapLightRecord &a = element->lights[0], &b = element->lights[1];
    EXPECT_EQ(a.pos.x, 100.0f);
    EXPECT_EQ(a.pos.y, -200.0f);
    EXPECT_EQ(a.pos.z, -300.0f);
    EXPECT_EQ(a.nearDist, 50.0f);
    EXPECT_EQ(a.farDist, 900.0f);
    EXPECT_EQ(a.rgb[0], 255);
    EXPECT_EQ(a.rgb[1], 128);
    // The two expected values fit (byte - 128) x 30 / 128, with 128 as the neutral point: 0 gives
    // -30.
    EXPECT_EQ(a.intensity, 0.0f);  // byte 128
    EXPECT_EQ(b.intensity, -30.0f);  // byte 0
    // All 32 bits set; a signed read would give -1 instead. As a float the literal rounds to
    // 4294967296, and the converted distance rounds the same way.
    EXPECT_EQ(b.farDist, 4294967295.0f);  // unsigned
    EXPECT_EQ(b.pos.x, -7.0f);
    MapLightDestroy(element);

    element = LoadLights("LightsNone.lite", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(element->lights.Count(), 0u);
    MapLightDestroy(element);
    for (const char *bad : {"LightsShort.lite", "LightsVersion.lite"}) {
        element = LoadLights(bad, &ok);
        EXPECT_FALSE(ok) << bad;
        MapLightDestroy(element);
    }
    MapLightDestroy(nullptr);
}

// A light chunk that is present but bad must refuse the map. Only an absent one is replaced by an
// empty element.
TEST(MapLight, ACorruptLightChunkFailsTheMap) {
    std::string image = Edit(Fixture("Minimal.bloat.map"),
                             {{MapChunkId(MAP_CHUNK_LIGHT, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT),
                               Fixture("LightsShort.lite")}});
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    EXPECT_EQ(MapLoadData(MAP_TYPE_CLIENT, ArchiveName(kFileId).c_str(), 0, (u32)image.size(),
                          image.data(), &progress),
              nullptr);
    progress.m_tasks.Free();
}

TEST(MapVisData, HeightsFromTheRunLengthStream) {
    VisDataElement *vis = LoadVis("Vis.visd");
    ASSERT_NE(vis, nullptr);
    EXPECT_EQ(vis->chunksX, 2u);
    EXPECT_EQ(vis->chunksY, 2u);
    // Chunk (1, 0): bytes 5, 5, 3 set cells 0 to 4 to -100 + 5 x -2; the rest are 0 (no height).
    float heights[MAP_VISDATA_CELLS];
    std::fill(heights, heights + MAP_VISDATA_CELLS, -50.0f);
    // The index is column, then row, so this is the second chunk of the first row.
    const u32 chunk10[2] = {1, 0};
    MapVisDataApplyHeights(vis, chunk10, heights);
    for (unsigned i = 0; i < MAP_VISDATA_CELLS; ++i)
        EXPECT_EQ(heights[i], i < 5 ? -110.0f : -50.0f) << i;
    // Only higher heights (smaller z) replace the tops.
    std::fill(heights, heights + MAP_VISDATA_CELLS, -200.0f);
    MapVisDataApplyHeights(vis, chunk10, heights);
    EXPECT_EQ(heights[0], -200.0f);
    // Chunk (0, 1): cell i holds (7 i mod 4) x -10; chunk (0, 0) has offset -1 and chunks past the
    // map's edge have none.
    const u32 chunks[4][2] = {{0, 1}, {0, 0}, {2, 0}, {0, 2}};
    for (const auto &c : chunks) {
        // Zero is the lowest top here, so each stored height below it shows. In chunk (0, 1), cell
        // 1 has 7 mod 4 = 3 and becomes -30, while cell 0 stays at 0.
        std::fill(heights, heights + MAP_VISDATA_CELLS, 0.0f);
        MapVisDataApplyHeights(vis, c, heights);
        for (unsigned i = 0; i < MAP_VISDATA_CELLS; ++i)
            EXPECT_EQ(heights[i], c[1] == 1 ? -10.0f * (float)((7 * i) % 4) : 0.0f) << c[0] << c[1] << i;
    }
    MapVisDataDestroy(vis);
    // A rectangle 7,000 units wide is 3 chunks across.
    std::string block(4 * 6, '\xff');
    // The block holds six offsets of four bytes, one for each of the 3 x 2 chunks, all -1 for no
    // heights. 7000 / 3072 is about 2.3 and rounds up to 3, while 6144 is exactly 2. A table sized
    // for another chunk count would not fit.
    std::string data = Bytes({MAP_VISDATA_MAGIC, 0, 0x43700000u, (u32)block.size()}) + block;
    const Rect2f wide = {0, 0, 7000, 6144};
    vis = MapVisDataLoad(&wide, (u32)data.size(), data.data());
    ASSERT_NE(vis, nullptr);
    EXPECT_EQ(vis->chunksX, 3u);
    EXPECT_EQ(vis->chunksY, 2u);
    MapVisDataDestroy(vis);
}

TEST(MapVisData, CorruptChunksAreRefused) {
    const char *refused[] = {"VisShortBlock.visd",   "VisMagic.visd",         "VisSecondWord.visd",
                             "VisOffsetNaN.visd",    "VisTable.visd",         "VisOffsetPastBlock.visd",
                             "VisOffsetNegative.visd", "VisStreamShort.visd", "VisRunPastEnd.visd",
                             "VisStreamLong.visd",   "VisBaseInfinite.visd",  "VisScaleNaN.visd"};
    for (const char *name : refused)
        EXPECT_EQ(LoadVis(name), nullptr) << name;
    const Rect2f rect = {0, 0, 3072, 3072};
    // No data at all is refused like a corrupt chunk, even with a valid rectangle.
    EXPECT_EQ(MapVisDataLoad(&rect, 0, nullptr), nullptr);
}

TEST(MapVisData, VisibilityRaisesTopsAndTheSwitchDropsThem) {
    std::string image = Edit(Fixture("Minimal.bloat.map"),
                             {{MapChunkId(MAP_CHUNK_VISDATA, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOAT),
                               Fixture("Vis.visd")}});
    CTestDir dir;
    TestWriteFile(dir.File("m.map"), image);
    ASSERT_TRUE(MapCreate(TestU16(dir.File("m.map")).c_str(), 0, nullptr, nullptr));
    ASSERT_NE(MapGetCurrent()->visData, nullptr);
    int recomputed = 0, reflection = 0;
    MapVisUpdate(0, 0, -1000, 0, &recomputed, &reflection);
    // Chunk (1, 0) lies at window cells (192.., 176..); the fixture's offset is 100.
    float top, bottom, groundTop, groundBottom;
    // Cell 197 is the first one past the five with stored heights, so its top comes from the
    // terrain alone and serves as the reference for cells 192 to 196.
    MapVisGetCellForTest(197, 176, &groundTop, &groundBottom);
    EXPECT_EQ(groundTop, std::min(groundBottom, 0.0f) - 100.0f);
    for (unsigned x = 192; x < 197; ++x) {
        MapVisGetCellForTest(x, 176, &top, &bottom);
        // Smaller z is higher, so the minimum picks the higher of the terrain's top and the stored
        // height of -110.
        EXPECT_EQ(top, std::min(groundTop, -110.0f)) << x;
    }
    // The switch off: terrain only, and the default offset.
    MapVisToggleVisData();
    MapVisUpdate(0, 0, -1000, 0, &recomputed, &reflection);
    // The position is the same as in the first update, so the recomputation can only be due to the
    // switch.
    EXPECT_EQ(recomputed, 1);
    MapVisGetCellForTest(192, 176, &top, &bottom);
    EXPECT_EQ(top, std::min(groundBottom, 0.0f) - 240.0f);
    // The switch is global and takes no map, so it is turned back on for the tests that follow.
    MapVisToggleVisData();
    MapDestroy();
}

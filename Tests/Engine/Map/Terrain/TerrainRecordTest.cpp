/*
 * Checks a terrain record from creation through its sample grids, preferences and lighting, mostly
 * by writing samples or fields straight into the record and comparing what the terrain functions
 * then report. Each test builds its own terrain through a small owner that destroys it at scope
 * exit and resets the preferences, since those are set without naming a terrain and would leak
 * into the next test. Grids hold one more column and row than the dimensions say, so loops that
 * cover a whole lattice run up to and including them. Death tests match the text of the failed
 * check, so rewording a check breaks them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainLight.h"
#include "Engine/Map/Terrain/TerrainRecord.h"

namespace {

// Sole owner of one terrain for the length of a test. The rectangle may be a temporary, because it
// is only needed while the constructor runs.
struct TerrainPtr {
    explicit TerrainPtr(const Rect2f &rect, u32 flags = 0) : t(TerrainCreate(&rect, flags)) {}
    ~TerrainPtr() {
        TerrainDestroy(t);
        TerrainResetPrefsForTest();
    }
    ClientTerrain *operator->() const { return t; }
    ClientTerrain *t;
};

// Copies the bytes out of the grid cell, so nothing is assumed about the cell's pointer type or
// alignment. Coordinates may equal the dimensions, which selects the edge column or row.
float ReadHeight(const ClientTerrain *t, u32 x, u32 y) {
    float h;
    memcpy(&h, BlockGridCell(&t->mapMgr.m_heights, x, y), sizeof h);
    return h;
}

void WriteHeight(ClientTerrain *t, u32 x, u32 y, float h) {
    memcpy(BlockGridCell(&t->mapMgr.m_heights, x, y), &h, sizeof h);
}

u8 ReadIntensity(const ClientTerrain *t, u32 x, u32 y) {
    return *(const u8 *)BlockGridCell(&t->mapMgr.m_intensity, x, y);
}

TEST(TerrainRecord, CreateRoundsTheSidesAndReanchorsAtTheTopLeft) {
    struct Case {
        float width, height;
        u32 dimsX, dimsY;
    } cases[] = {
        {0, 0, 64, 64},        // zero becomes 64
        {3100, 3072, 32, 32},  // 32.29 rounds to 32
        {3200, 6144, 64, 64},  // 33 is raised to 64
        {3000, 1000, 32, 32},  // 10.4 rounds to 10, raised to 32
        {4096.0f * 96, 96, 4096, 32},
    };
    // For the 3000 by 1000 case both sides become 32 samples, so the rectangle ends as x from -500
    // to 2572 and y from -1872 to 1200. The widest case yields 128 by 1 chunks, all present in the
    // table straight after creation.
    for (const Case &c : cases) {
        Rect2f rect = {-500, 200, -500 + c.width, 200 + c.height};
        TerrainPtr t(rect);
        EXPECT_EQ(t->dims.x, c.dimsX) << c.width;
        EXPECT_EQ(t->dims.y, c.dimsY) << c.height;
        EXPECT_EQ(t->chunkDims.x, c.dimsX / 32);
        EXPECT_EQ(t->chunkMgr.m_chunks.Count(), (c.dimsX / 32) * (c.dimsY / 32));
        // x0 and y1 stay; the other corner follows the samples.
        EXPECT_EQ(t->rect.x0, -500.0f);
        EXPECT_EQ(t->rect.y1, 200 + c.height);
        EXPECT_EQ(t->rect.x1, -500.0f + 96.0f * (float)c.dimsX);
        EXPECT_EQ(t->rect.y0, 200 + c.height - 96.0f * (float)c.dimsY);
    }
    // Half a chunk wider than the 4096 samples accepted above.
    Rect2f tooWide = {0, 0, 4112.0f * 96, 96};
    EXPECT_DEATH(TerrainCreate(&tooWide, 0), "dims->x <= TERRAIN_MAX_DIM");
    // A side of zero is allowed, a negative one is not; here the height is -10.
    Rect2f inverted = {0, 10, 96, 0};
    EXPECT_DEATH(TerrainCreate(&inverted, 0), "mapRect->y1 - mapRect->y0 >= 0");
}

TEST(TerrainRecord, ANewTerrainIsFlatUnsetGroundOfTileZeroInFullLight) {
    TerrainPtr t({0, 0, 64 * 96, 32 * 96}, TERRAIN_FLAG_ALT_MATERIAL);
    EXPECT_EQ(t->texMgr.m_altMaterial, 1u);
    EXPECT_EQ(t->texMgr.m_texQuality, 2u);
    u32 count = 0;
    const u32 *types = TerrainGetTileTypes(t.t, &count);
    // An assertion that stops the test, because the next line reads the first entry.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(types[0], 0u);
    for (u32 y = 0; y <= 32; ++y) {
        for (u32 x = 0; x <= 64; ++x) {
            Coord2u sample = {x, y};
            ASSERT_EQ(TerrainGetTileAt(t.t, &sample), 0u);
            // The edge column and row stay zero until an import copies the last samples there.
            bool edge = x == 64 || y == 32;
            ASSERT_EQ(ReadHeight(t.t, x, y), edge ? 0.0f : -100.0f) << x << ", " << y;
            ASSERT_EQ(ReadIntensity(t.t, x, y), edge ? 0 : 255);
        }
    }
    // Every chunk shares the all-clear shadow mask.
    u8 image[TERRAIN_SHADOW_IMAGE_BYTES];
    Coord2u chunk = {1, 0};
    ASSERT_TRUE(TerrainShadowDecode(&t->mapMgr.m_shadows, &chunk, image));
    for (u8 b : image)
        ASSERT_EQ(b, 0);
}

TEST(TerrainRecord, GridDataIteratorsHeightRangesAndChunkBoxes) {
    TerrainPtr t({1000, -2000, 1000 + 64 * 96, -2000 + 64 * 96});
    // The column stays far below the row factor of 1000, so every sample has its own value and
    // swapped axes or a wrong stride show up. All values are whole numbers that a float holds
    // exactly, which allows equality checks.
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x)
            WriteHeight(t.t, x, y, (float)x - 1000.0f * (float)y);

    Coord2u dims;
    TArray<float> heights;
    // The exported grid leaves out the edge column and row: 64 values a row, so index 65 is sample
    // (1, 1) with height -999.
    TerrainGetGridData(t.t, &dims, &heights);
    ASSERT_EQ(dims.x, 64u);
    ASSERT_EQ(heights.Count(), 64u * 64u);
    for (u32 i = 0; i < heights.Count(); ++i)
        ASSERT_EQ(heights[i], (float)(i % 64) - 1000.0f * (float)(i / 64)) << i;

    // The edge column through the iterator.
    BlockGridIter iter;
    // Rectangles are half open: this one is a single column at x = 64 with three rows, so each
    // step of the iterator lands on the next row.
    Rect2u edge = {64, 0, 65, 3};
    TerrainTileIterate(&iter, t.t, &edge);
    for (u32 y = 0; y < 3; ++y, BlockGridIterNext(&iter)) {
        float h;
        memcpy(&h, iter.cur, sizeof h);
        EXPECT_EQ(h, 64.0f - 1000.0f * (float)y);
    }
    // The right side may reach 65, one past the edge column; 66 is beyond the lattice.
    Rect2u tooWide = {0, 0, 66, 1};
    EXPECT_DEATH(TerrainTileIterate(&iter, t.t, &tooWide), "rect->x1 <= terrain->dims.x \\+ 1");
    Rect2u inverted = {3, 0, 2, 1};
    EXPECT_DEATH(TerrainByteIterate(&iter, t.t, &inverted), "rect->x0 <= rect->x1");

    // Each chunk's range covers its 33 x 33 samples: the shared column and row included.
    Rect2u all = {0, 0, 2, 2};
    // This rectangle counts chunks, not samples. The ranges must be computed after the heights are
    // written and before the boxes are read. Chunk (1, 0) spans columns 32 to 64 and rows 0 to 32,
    // so its lowest sample is (32, 32) at -31968 and its highest (64, 0) at 64.
    TerrainComputeHeightRanges(&t->mapMgr, &all);
    struct Case {
        Coord2u chunk;
        float zMin, zMax;
    } cases[] = {
        {{0, 0}, -32000.0f, 32.0f},
        {{1, 0}, 32.0f - 32000.0f, 64.0f},
        {{0, 1}, -64000.0f, 32.0f - 32000.0f},
        {{1, 1}, 32.0f - 64000.0f, 64.0f - 32000.0f},
    };
    for (const Case &c : cases) {
        TerrainChunkBox box;
        TerrainGetChunkBox(&t->mapMgr, &t->rect, &c.chunk, &box);
        EXPECT_EQ(box.zMin, c.zMin) << c.chunk.x << ", " << c.chunk.y;
        EXPECT_EQ(box.zMax, c.zMax) << c.chunk.x << ", " << c.chunk.y;
        EXPECT_EQ(box.x0, 1000.0f + 3072.0f * (float)c.chunk.x);
        EXPECT_EQ(box.x1, box.x0 + 3072.0f);
        // Chunk rows count downwards from the top side: row 1 has its top at -2000 + 6144 - 3072 =
        // 1072 and its bottom at -2000.
        EXPECT_EQ(box.y1, -2000.0f + 64 * 96 - 3072.0f * (float)c.chunk.y);
        EXPECT_EQ(box.y0, box.y1 - 3072.0f);
    }
}

TEST(TerrainRecord, TileTypesFollowTheTileIdGrid) {
    TerrainPtr t({0, 0, 32 * 96, 32 * 96});
    // The grid stores small ids that index the type list. Id 0 exists from creation, so this entry
    // becomes id 1.
    t->mapMgr.m_tileTypes.Add(0x48);
    t->mapMgr.m_tileBytes.Add(1);
    *(u8 *)BlockGridCell(&t->mapMgr.m_tileIds, 31, 5) = 1;
    Coord2u hit = {31, 5}, miss = {30, 5};
    EXPECT_EQ(TerrainGetTileAt(t.t, &hit), 0x48u);
    EXPECT_EQ(TerrainGetTileAt(t.t, &miss), 0u);
    *(u8 *)BlockGridCell(&t->mapMgr.m_tileIds, 0, 0) = 2;
    // With two types in the list, id 2 is the first one out of range.
    Coord2u bad = {0, 0};
    EXPECT_DEATH(TerrainGetTileAt(t.t, &bad), "tileId < terrain->mapMgr.GetTileCount\\(\\)");
}

TEST(TerrainRecord, BlendSelectorsPackFourSamplesABytes) {
    TerrainPtr t({0, 0, 32 * 96, 32 * 96});
    TerrainBlendGrid *blend = &t->mapMgr.m_blend;
    ASSERT_EQ(blend->m_bits.Count(), 32u * 32u / 4u);
    TerrainBlendSet(blend, 6, 3, 2);
    TerrainBlendSet(blend, 7, 3, 3);
    // Sample (6, 3) is number 3 * 32 + 6 = 102, which falls in byte 25 at slot 2, hence the shift
    // by 4; its neighbour takes slot 3 and the shift by 6.
    EXPECT_EQ(blend->m_bits[(3 * 32 + 6) / 4], (2 << 4) | (3 << 6));
    EXPECT_EQ(TerrainBlendGet(blend, 6, 3), 2u);
    // Going from 3 to 1 proves that the old bits are cleared first: merely adding bits would leave
    // 3. The neighbour in the same byte must survive.
    TerrainBlendSet(blend, 7, 3, 1);
    EXPECT_EQ(TerrainBlendGet(blend, 7, 3), 1u);
    EXPECT_EQ(TerrainBlendGet(blend, 6, 3), 2u);
}

TEST(TerrainRecord, PreferencesBudgetShownFlagAndLevelOfDetail) {
    TerrainPtr t({0, 0, 0, 0});
    EXPECT_EQ(TerrainGetPref(TERRAIN_PREF_TEX_QUALITY), 2u);
    EXPECT_EQ(TerrainGetPref(TERRAIN_PREF_REFLECTIONS), 1u);
    EXPECT_DEATH(TerrainGetPref(0), "No valid case for switch variable");
    EXPECT_DEATH(TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 5), "value < TERRAIN_TEX_QUALITY_TERM");
    EXPECT_DEATH(TerrainSetPref(TERRAIN_PREF_REFLECTIONS, 4), "value < TERRAIN_REFLECTIONS_TERM");

    // A new quality reaches a terrain only when applied: a texture refresh of the active chunks.
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 4);
    EXPECT_EQ(t->texMgr.m_texQuality, 2u);
    // The counter is saved and the flags cleared so that the checks below see only what applying
    // the preferences does.
    u32 generation = t->update.m_generation;
    t->update.m_flags = 0;
    TerrainApplyPrefs(t.t);
    EXPECT_EQ(t->texMgr.m_texQuality, 4u);
    EXPECT_EQ(t->update.m_generation, generation + 1);
    EXPECT_EQ(t->update.m_flags, TERRAIN_UPDATE_EVALUATE_LEVELS);
    // Applying again with an unchanged quality must not start another refresh.
    TerrainApplyPrefs(t.t);
    EXPECT_EQ(t->update.m_generation, generation + 1);

    const u32 budgets[] = {3000, 5000, 5000000};
    for (u32 b = 0; b < 3; ++b) {
        TerrainSetBudget(t.t, b);
        EXPECT_EQ(t->update.m_configuredBudget, budgets[b]);
    }
    EXPECT_DEATH(TerrainSetBudget(t.t, 3), "budget < TERRAIN_BUDGETS");

    // Hiding is checked through a mask because other flags may be set as well. Showing is compared
    // whole: the hidden bit must be gone and a level evaluation requested.
    EXPECT_EQ(TerrainSetShown(t.t, FALSE) & TERRAIN_UPDATE_HIDDEN, TERRAIN_UPDATE_HIDDEN);
    EXPECT_EQ(TerrainSetShown(t.t, TRUE), TERRAIN_UPDATE_EVALUATE_LEVELS);

    // Zero is raised to the lowest level, 1.
    TerrainSetDetailLevel(0);
    EXPECT_EQ(TerrainGetDetailLevel(), 1u);
    TerrainSetDetailLevel(2);
    EXPECT_EQ(TerrainGetDetailLevel(), 2u);

    // The scale never drops below 0.1; the reciprocal is the fast one (within 0.3 %).
    t->update.m_flags = 0;
    // The scale belongs to no single terrain, so null is accepted: the value still changes, but no
    // terrain is asked to evaluate its levels, as the untouched flags show.
    TerrainSetLodScale(nullptr, 0.05f);
    // The expected value goes through the same approximate reciprocal, since an exact 10 would not
    // compare equal.
    float tenth = 0.1f;
    MathFastRecip(&tenth);
    EXPECT_EQ(TerrainGetLodScaleRecip(), tenth);
    EXPECT_NEAR(TerrainGetLodScaleRecip(), 10.0f, 0.03f);
    EXPECT_EQ(t->update.m_flags, 0u);
    TerrainSetLodScale(t.t, 4.0f);
    EXPECT_NEAR(TerrainGetLodScaleRecip(), 0.25f, 0.00075f);
    EXPECT_EQ(t->update.m_flags, TERRAIN_UPDATE_EVALUATE_LEVELS);
}

// Lights a rectangle of the lattice from the height grid; the reference lights the whole
// (dims + 1)-square lattice as one plain array, whose borders take the centre height as the
// lattice's do.
TEST(TerrainRecord, LightRectMatchesTheLatticeLitAsOneArray) {
    TerrainPtr t({0, 0, 64 * 96, 32 * 96});
    const u32 w = 65, h = 33;
    std::mt19937 rng(113);
    std::uniform_real_distribution<float> height(-400.0f, 400.0f);
    std::vector<float> lattice(w * h);
    // Each random height is stored in both the plain array and the grid, so the two lighting paths
    // start from identical input. The fixed seed keeps failures repeatable.
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            WriteHeight(t.t, x, y, lattice[y * w + x] = height(rng));
    // These are sample counts with the edge included, 65 by 33, not the terrain's own 64 by 32.
    Coord2u dims = {w, h};
    std::vector<u8> want(w * h);
    TerrainLightArray(&dims, t->texMgr.m_lightDir, lattice.data(), want.data());

    // An inner rectangle across block boundaries reads its neighbours from outside it.
    Rect2u inner = {20, 10, 45, 33};
    TerrainLightRect(t.t, &inner);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            // No lower bound in y is tested because the rectangle ends at 33, where the loop ends
            // too. Samples outside must keep their creation values: 255 in the interior and 0 on
            // the edge column and row.
            bool inside = x >= 20 && x < 45 && y >= 10;
            ASSERT_EQ(ReadIntensity(t.t, x, y), inside ? want[y * w + x] : (x == 64 || y == 32) ? 0 : 255)
                << x << ", " << y;
        }
    // A rectangle past the lattice is clamped to it.
    Rect2u beyond = {0, 0, 500, 500};
    // After this call the edge samples that still held 0 must be lit as well.
    TerrainLightRect(t.t, &beyond);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            ASSERT_EQ(ReadIntensity(t.t, x, y), want[y * w + x]) << x << ", " << y;
}

TEST(TerrainRecord, LightingSettersAskForTheActiveChunksToBeLitAgain) {
    TerrainPtr t({0, 0, 0, 0});
    // Makes the two chunks of the right-hand column active.
    t->update.m_activeRect = {1, 0, 2, 2};
    const u32 generation = t->update.m_generation;
    TerrainSetLightAmbient(t.t, 0.3f);
    TerrainSetLightDiffuse(t.t, 0.9f);
    TerrainSetLightElevation(t.t, (float)(M_PI / 2));
    EXPECT_EQ(t->texMgr.m_lightAmbient, 0.3f);
    EXPECT_EQ(t->texMgr.m_lightDiffuse, 0.9f);
    // At a right angle the direction points straight up. The float nearest to half of pi is not
    // exact, so x and z get a tolerance, while y is exactly zero.
    EXPECT_NEAR(t->texMgr.m_lightDir[0], 0.0f, 1e-6f);
    EXPECT_EQ(t->texMgr.m_lightDir[1], 0.0f);
    EXPECT_NEAR(t->texMgr.m_lightDir[2], 1.0f, 1e-6f);
    // A generation each; no chunk is built, so nothing is queued.
    EXPECT_EQ(t->update.m_generation, generation + 3);
    EXPECT_EQ(t->taskMgr.m_taskCount, 0u);
    // Sun overhead: flat ground is fully lit.
    Rect2u all = {0, 0, 65, 65};
    // The edge column and row are written too: left at their initial zero they would form a step
    // beside the ground and change the light there.
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x)
            WriteHeight(t.t, x, y, -50.0f);
    TerrainLightRect(t.t, &all);
    // Opposite corners are checked because both lack neighbours on two sides.
    EXPECT_EQ(ReadIntensity(t.t, 0, 0), 255);
    EXPECT_EQ(ReadIntensity(t.t, 64, 64), 255);
}

}  // namespace

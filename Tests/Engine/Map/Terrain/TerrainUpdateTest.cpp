// The terrain's camera update, task loop and level of detail on the recording back end: chunks
// appear around the camera within each frame's allowance and their installed triangles meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Terrain/TerrainTask.h"
#include "Tests/Engine/Gr/GrModelFixture.h"
#include "Tests/TestSupport.h"

namespace {

std::string Fixture(const std::string &name) {
    return TestReadFile(TestDataPath(("Terrain/" + name).c_str()));
}

Rect2f RectOf(u32 across, u32 down) {
    return {0.0f, -3072.0f * (float)down, 3072.0f * (float)across, 0.0f};
}

class TerrainUpdateTest : public GrModelTest {
protected:
    void TearDown() override {
        if (m_terrain)
            TerrainDestroy(m_terrain);
        TerrainResetPrefsForTest();
        TerrainSetDetailLevel(1);
        GrModelTest::TearDown();
    }
    // A terrain from a fixture element, or a new flat one of across x down chunks.
    void Import(const std::string &name, u32 across, u32 down) {
        const std::string element = Fixture(name + ".bloat");
        const Rect2f rect = RectOf(across, down);
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const std::u16string deps(8, u'\0');
        std::u16string names;
        const unsigned tiles = name == "hills4" ? 3 : name == "spike" ? 2 : 1;
        for (unsigned i = 0; i < tiles; ++i)
            names += std::u16string(1, (char16_t)(0x100 + i)) + u'\0';
        names += u'\0';
        m_terrain = TerrainImport(&rect, 0, (u32)element.size(), element.data(), names.c_str(),
                                  &progress, 0);
        ASSERT_NE(m_terrain, nullptr);
    }
    // A cliff 3,000 units high running across the terrain at a slant, every edge copied.
    void Cliff(u32 across) {
        const Rect2f rect = RectOf(across, across);
        m_terrain = TerrainCreate(&rect, 0);
        const u32 n = 32 * across;
        for (u32 y = 0; y <= n; ++y)
            for (u32 x = 0; x <= n; ++x) {
                const float h = 2 * x + y > 3 * n / 2 ? -3000.0f : 0.0f;
                memcpy(BlockGridCell(&m_terrain->mapMgr.m_heights, x, y), &h, sizeof h);
            }
        const Rect2u all = {0, 0, across, across};
        TerrainComputeHeightRanges(&m_terrain->mapMgr, &all);
    }
    void Frame(Coord3f eye, BOOL run = TRUE) {
        const Coord3f target = {eye.x, eye.y + 100, 0};
        TerrainUpdate(m_terrain, &eye, &target, run);
    }
    // Frames at a still camera until the queues run empty.
    void Settle(Coord3f eye, unsigned limit = 400) {
        for (unsigned i = 0; i < limit; ++i) {
            Frame(eye);
            if (!TerrainTaskCount(&m_terrain->taskMgr))
                return;
        }
        FAIL() << "the queues never ran empty";
    }
    TerrainChunk *Chunk(u32 x, u32 y) {
        const Coord2u c = {x, y};
        return TerrainChunkGet(&m_terrain->chunkMgr, &c);
    }

    // Every installed triangle, as sample lattice coordinates of its corners.
    struct Tri {
        long long x[3], y[3];
    };
    std::vector<Tri> InstalledTriangles() {
        std::vector<Tri> out;
        const Rect2u r = m_terrain->update.m_activeRect;
        for (u32 cy = r.y0; cy < r.y1; ++cy)
            for (u32 cx = r.x0; cx < r.x1; ++cx) {
                TerrainChunk *chunk = Chunk(cx, cy);
                if (!chunk || !chunk->model)
                    continue;
                const u32 id = GrGeosetGetId(GrGeosetFromHandle(chunk->geoset));
                u32 indexCount, vertexCount, fvf;
                const u16 *indices;
                const void *vertices;
                GrGeosetGetIndexInfo(id, &indexCount, &indices, &vertexCount);
                GrGeosetGetVertexInfo(id, &vertexCount, &vertices, &fvf);
                const u32 stride = fvf == 261 ? 32 : 56;
                for (u32 i = 0; i + 2 < indexCount; i += 3) {
                    Tri t;
                    for (u32 k = 0; k < 3; ++k) {
                        float p[2];
                        memcpy(p, (const u8 *)vertices + stride * indices[i + k], sizeof p);
                        t.x[k] = std::lround((p[0] - m_terrain->rect.x0) / 96.0f);
                        t.y[k] = std::lround((m_terrain->rect.y1 - p[1]) / 96.0f);
                    }
                    out.push_back(t);
                }
            }
        return out;
    }
    // The triangles tile the active rectangle: their areas add up to it and every edge inside
    // it is shared by exactly two triangles, so no vertex lies inside another triangle's edge.
    void ExpectNoCracks() {
        const Rect2u r = m_terrain->update.m_activeRect;
        const long long X0 = 32 * r.x0, Y0 = 32 * r.y0, X1 = 32 * r.x1, Y1 = 32 * r.y1;
        std::map<std::pair<std::pair<long long, long long>, std::pair<long long, long long>>, int> edges;
        long long area2 = 0;
        for (const Tri &t : InstalledTriangles()) {
            const long long a = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0]);
            area2 += a < 0 ? -a : a;
            for (u32 k = 0; k < 3; ++k) {
                auto p = std::make_pair(t.x[k], t.y[k]), q = std::make_pair(t.x[(k + 1) % 3], t.y[(k + 1) % 3]);
                if (q < p)
                    std::swap(p, q);
                ++edges[{p, q}];
            }
        }
        EXPECT_EQ(area2, 2 * (X1 - X0) * (Y1 - Y0));
        unsigned bad = 0;
        for (const auto &[e, n] : edges) {
            const auto &[p, q] = e;
            const bool border = (p.first == q.first && (p.first == X0 || p.first == X1)) ||
                                (p.second == q.second && (p.second == Y0 || p.second == Y1));
            if (n != (border ? 1 : 2) && bad++ < 5)
                ADD_FAILURE() << "edge (" << p.first << "," << p.second << ")-(" << q.first << ","
                              << q.second << ") used " << n << " times";
        }
    }

    ClientTerrain *m_terrain = nullptr;
};

TEST_F(TerrainUpdateTest, AStillCameraShowsTheChunksItBuiltWithoutCracks) {
    Import("hills4", 4, 4);
    Settle({1000, -1000, -800});
    const Rect2u r = m_terrain->update.m_activeRect;
    EXPECT_EQ(r.x1 - r.x0, 4u);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            TerrainChunk *chunk = Chunk(x, y);
            ASSERT_NE(chunk, nullptr);
            EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_BUILT));
            EXPECT_NE(chunk->model, nullptr) << x << "," << y;
            EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
        }
    EXPECT_EQ(m_terrain->update.m_installList.Count(), 0u);
    ExpectNoCracks();
}

TEST_F(TerrainUpdateTest, PathsAcrossCellAndChunkBordersMeetWithoutCracks) {
    struct Case {
        const char *fixture;
        u32 across;
        u32 quality;
        float lodScale;
    } cases[] = {{"hills4", 4, 0, 1.0f},  {"hills4", 4, 2, 0.1f}, {"hills4", 4, 4, 10.0f},
                 {"tilt", 2, 1, 3.0f},    {"flat2", 2, 3, 1.0f},  {"hills4", 4, 1, 0.3f},
                 {"cliff", 3, 0, 1.0f},   {"cliff", 3, 2, 10.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " quality " + std::to_string(c.quality) + " scale " +
                     std::to_string(c.lodScale));
        TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, c.quality);
        TerrainSetLodScale(nullptr, c.lodScale);
        if (std::string(c.fixture) == "cliff")
            Cliff(c.across);
        else
            Import(c.fixture, c.across, c.across);
        const float side = 3072.0f * (float)c.across;
        for (float s = 0.05f; s < 1.0f; s += 0.11f) {
            Frame({side * s, -side * (1.0f - s) * 0.8f, -600});
            Frame({side * s + 700, -side * (1.0f - s) * 0.8f - 300, -600});
        }
        Settle({side * 0.6f, -side * 0.3f, -500});
        ExpectNoCracks();
        TerrainDestroy(m_terrain);
        m_terrain = nullptr;
    }
}

// ---- tasks ----------------------------------------------------------------------------------------
TEST(TerrainTasks, GenerationByGenerationThenInTypeOrder) {
    TerrainTaskMgr mgr;
    const Coord2u a = {1, 2}, b = {3, 4};
    TerrainTaskPush(&mgr, TERRAIN_TASK_TEXTURE, 4, &a);
    TerrainTaskPush(&mgr, TERRAIN_TASK_BUILD, 5, &b);
    TerrainTaskPush(&mgr, TERRAIN_TASK_PREDECIMATE, 4, &a);
    TerrainTaskPush(&mgr, TERRAIN_TASK_BUILD, 4, &a);
    TerrainTaskPushDecimate(&mgr, TERRAIN_TASK_DECIMATE, 4);
    TerrainTaskPush(&mgr, TERRAIN_TASK_LIGHT, 5, &b);
    // Build 4 waits behind Build 5 in its queue, so generation 4 runs what it can first; after
    // Build 5 the active generation stays 5 while a task of it is first in a later queue.
    const struct {
        u32 type, key;
    } expected[] = {{TERRAIN_TASK_PREDECIMATE, 4}, {TERRAIN_TASK_DECIMATE, 4},
                    {TERRAIN_TASK_TEXTURE, 4},     {TERRAIN_TASK_BUILD, 5},
                    {TERRAIN_TASK_LIGHT, 5},       {TERRAIN_TASK_BUILD, 4}};
    for (const auto &e : expected) {
        EXPECT_EQ(TerrainTaskCurrentKey(&mgr), e.key);
        EXPECT_EQ(mgr.m_activeTask, e.type);
        TerrainTaskPop(&mgr, mgr.m_activeTask);
    }
    EXPECT_EQ(TerrainTaskCount(&mgr), 0u);
    EXPECT_EQ(mgr.m_activeTask, (u32)TERRAIN_TASK_NONE);
    EXPECT_DEATH(TerrainTaskCurrentKey(&mgr), "bestTask != TERRAIN_TASK_NONE");
    EXPECT_DEATH(TerrainTaskPush(&mgr, TERRAIN_TASK_DECIMATE, 0, &a),
                 "No valid case for switch variable 'taskType'");
}

TEST_F(TerrainUpdateTest, AHiddenTerrainQueuesButRunsNothing) {
    Cliff(2);
    TerrainSetShown(m_terrain, FALSE);
    Frame({100, -100, -500});
    EXPECT_GT(TerrainTaskCount(&m_terrain->taskMgr), 0u);
    EXPECT_EQ(m_terrain->update.m_unitsSpent, 0u);
    EXPECT_FALSE(Chunk(0, 0)->FlagTest(CHUNK_FLAG_BUILT));
    TerrainSetShown(m_terrain, TRUE);
    Settle({100, -100, -500});
    EXPECT_NE(Chunk(0, 0)->model, nullptr);
}

TEST_F(TerrainUpdateTest, AJumpBoostsOneFrameAndTheRectIsAtMostTwentyFiveWide) {
    const Rect2f rect = RectOf(40, 40);
    m_terrain = TerrainCreate(&rect, 0);
    TerrainSetShown(m_terrain, FALSE);
    Frame({3072 * 20, -3072 * 20, -500});
    Frame({3072 * 20 + 100, -3072 * 20, -500});
    EXPECT_EQ(m_terrain->update.m_boostBudget, 3u);
    Frame({3072 * 20 + 1700, -3072 * 20 - 1600, -500});
    EXPECT_EQ(m_terrain->update.m_boostBudget, 5000u);
    TerrainSetShown(m_terrain, TRUE);
    TerrainRunTasks(m_terrain, 0);
    EXPECT_EQ(m_terrain->update.m_boostBudget, 3u);
    Rect2u r = m_terrain->update.m_activeRect;
    EXPECT_EQ(r.x1 - r.x0, 17u);  // radius 8
    TerrainSetDetailLevel(2);     // 16, capped at 12
    Frame({3072 * 5 + 10, -3072 * 5, -500}, FALSE);
    r = m_terrain->update.m_activeRect;
    EXPECT_EQ(r.x1 - r.x0, 18u);  // clamped at the left edge: chunks 0 to 17
    Frame({3072 * 20 + 10, -3072 * 20, -500}, FALSE);
    r = m_terrain->update.m_activeRect;
    EXPECT_EQ(r.x1 - r.x0, 25u);
    EXPECT_EQ(r.y1 - r.y0, 25u);
}

TEST_F(TerrainUpdateTest, UnitsChargedPerStep) {
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 0);
    const Rect2f rect = RectOf(1, 1);
    m_terrain = TerrainCreate(&rect, 0);
    Frame({1000, -1000, -500}, FALSE);
    // 1,000 units a run: Build 120 | error field 970 | Predecimate 45 | the full-detail
    // triangulation 1,000 | its index list 1,000 | the texture task: its first step of 10 and the
    // shadow mask 300 | two light passes and the light map, 1,000 each | the colour image's tile
    // rows, 1,000 a call: 32 at tile level 0, 8, 2 and 1 | the reduced levels 265 and the last
    // step 10.
    std::vector<u64> expected = {120, 970, 45, 1000, 1000, 310};
    expected.insert(expected.end(), 3 + 32 + 8 + 2 + 1, 1000);
    expected.push_back(275);
    for (u64 units : expected) {
        TerrainRunTasks(m_terrain, 1);
        EXPECT_EQ(m_terrain->update.m_unitsSpent, units);
    }
    EXPECT_EQ(TerrainTaskCount(&m_terrain->taskMgr), 0u);
    // The light map is the chunk's; the images the task built are gone.
    EXPECT_EQ(m_terrain->texMgr.m_lightMap, nullptr);
    EXPECT_EQ(m_terrain->texMgr.m_loResBuffer, nullptr);
    const Coord2u sample = {5, 7};
    unsigned level = 9;
    HGrTexture light = TerrainGetLightTexture(m_terrain, &sample, &level);
    EXPECT_NE(light, nullptr);
    EXPECT_EQ(level, 0u);
    HandleCloseSafe(light);
    EXPECT_NE(Chunk(0, 0)->model, nullptr);
    EXPECT_EQ(Chunk(0, 0)->triangleCount, 2048u);
    // The texture task made the chunk's tile codes: one tile id everywhere, corners in order.
    EXPECT_EQ(m_terrain->texMgr.m_codeChunk.x, 0u);
    EXPECT_EQ(m_terrain->texMgr.m_codeChunk.y, 0u);
    EXPECT_EQ(m_terrain->texMgr.m_tileCodes[CHUNK_SIZE * CHUNK_SIZE - 1], 0xE4);

    // A texture task whose chunk went away is popped without work.
    const Coord2u gone = {0, 0};
    TerrainChunkDestroy(&m_terrain->chunkMgr, &gone);
    TerrainTaskPush(&m_terrain->taskMgr, TERRAIN_TASK_TEXTURE, 0, &gone);
    TerrainRunTasks(m_terrain, 1);
    EXPECT_EQ(TerrainTaskCount(&m_terrain->taskMgr), 0u);
    EXPECT_EQ(m_terrain->update.m_unitsSpent, 0u);
}

TEST_F(TerrainUpdateTest, ReleasedChunksLeaveTheInstallList) {
    const Rect2f rect = RectOf(30, 30);
    m_terrain = TerrainCreate(&rect, 0);
    auto check = [&] {
        const TArray<Coord2u> &list = m_terrain->update.m_installList;
        unsigned awaiting = 0;
        for (TerrainChunk *chunk : m_terrain->chunkMgr.m_chunks)
            awaiting += chunk && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL) ? 1 : 0;
        EXPECT_EQ(list.Count(), awaiting);
        for (const Coord2u &c : list) {
            const TerrainChunk *chunk = Chunk(c.x, c.y);
            ASSERT_NE(chunk, nullptr);
            EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
        }
    };
    Frame({3072 * 10, -3072 * 10, -500}, FALSE);
    for (int i = 0; i < 6; ++i)
        TerrainRunTasks(m_terrain, 2);
    check();
    EXPECT_GT(m_terrain->update.m_installList.Count(), 0u);
    // Far enough that the old rectangle goes: its chunks are released half built.
    Frame({3072 * 25, -3072 * 25, -500});
    check();
    Settle({3072 * 25, -3072 * 25, -500});
    check();
    EXPECT_EQ(Chunk(10, 10), nullptr);
    ExpectNoCracks();
}

// ---- level of detail ------------------------------------------------------------------------------
TEST_F(TerrainUpdateTest, LevelEvaluation) {
    const Rect2f rect = RectOf(1, 1);
    m_terrain = TerrainCreate(&rect, 0);
    const Coord2u c = {0, 0};
    TerrainChunk *chunk = TerrainChunkGetOrCreate(&m_terrain->chunkMgr, &c);
    TerrainChunkSetOrigin(chunk, &c, &m_terrain->rect);
    const struct {
        u32 quality;
        float distance;
        u32 level, result, flags;
    } cases[] = {
        {2, 1000, 0, TERRAIN_LEVEL_DETAIL_CHANGED,
         CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_NEAR | CHUNK_FLAG_NEW_HIGH_DETAIL},
        {2, 1000, 0, TERRAIN_LEVEL_UNCHANGED, CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_NEAR | CHUNK_FLAG_NEW_HIGH_DETAIL},
        {2, 5000, 1, TERRAIN_LEVEL_DETAIL_CHANGED, 0},
        {0, 5000, 2, TERRAIN_LEVEL_TEXTURE_CHANGED, 0},  // ceil((5,000 - 1,535.69) / 3,072)
        {0, 20000, 3, TERRAIN_LEVEL_TEXTURE_CHANGED, 0},
        {0, 90000, 3, TERRAIN_LEVEL_UNCHANGED, 0},
        {1, 0, 0, TERRAIN_LEVEL_TEXTURE_CHANGED, CHUNK_FLAG_NEAR},
    };
    for (const auto &e : cases) {
        m_terrain->texMgr.m_texQuality = e.quality;
        const Coord3f camera = {3072.0f + e.distance, -1000.0f, -500.0f};
        EXPECT_EQ(TerrainEvaluateLevel(chunk, m_terrain, &camera), e.result) << e.distance;
        EXPECT_EQ(chunk->texLevel, (int)e.level) << e.distance;
        EXPECT_EQ(chunk->flags & (CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_NEAR | CHUNK_FLAG_NEW_HIGH_DETAIL),
                  e.flags)
            << e.distance;
    }
}

TEST_F(TerrainUpdateTest, AFarFlatChunkKeepsItsRootBoxAndARightEdgeSplitReachesTheNeighbour) {
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 0);
    // A new terrain is flat but for its edge column and row: chunks of row 0 up to 7 are flat.
    const Rect2f rect = RectOf(9, 2);
    m_terrain = TerrainCreate(&rect, 0);
    Settle({100, -100, -500});
    TerrainChunk *far = Chunk(7, 0);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->current.m_leafCount, 1u);

    // Chunk 5 subdivides its top-right box, which touches its right edge.
    TerrainChunk *left = Chunk(5, 0), *right = Chunk(6, 0);
    left->m_errorField[0] = 41;
    left->m_errorField[2] = 41;
    TerrainSelectBoxes(m_terrain, left);
    EXPECT_TRUE(left->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
    EXPECT_TRUE(right->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
    EXPECT_FALSE(Chunk(7, 0)->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
    TerrainTaskPushDecimate(&m_terrain->taskMgr, TERRAIN_TASK_DECIMATE, 0);
    TerrainRunTasks(m_terrain, 0);
    EXPECT_EQ(left->current.m_leafCount, 7u);
    EXPECT_GT(right->triangleCount, 2u);  // its left edge takes the new vertices
    ExpectNoCracks();
}


TEST_F(TerrainUpdateTest, BudgetsCamerasAndRequestsFromOutside) {
    const Rect2f rect = RectOf(6, 6);
    m_terrain = TerrainCreate(&rect, 0);
    // A broken camera is ignored: nothing is queued for it.
    const float nan = std::nanf("");
    Frame({nan, 0, 0});
    Frame({INFINITY, -100, -500});
    EXPECT_EQ(TerrainTaskCount(&m_terrain->taskMgr), 0u);
    EXPECT_EQ(m_terrain->update.m_camera.x, -50000.0f);

    // A query waiting for a chunk runs the work even while the terrain is hidden, and leaves it
    // hidden.
    TerrainSetShown(m_terrain, FALSE);
    Frame({3072 * 3 + 10, -3072 * 3 - 10, -500});
    TerrainChunk *chunk = Chunk(3, 3);
    ASSERT_NE(chunk, nullptr);
    m_terrain->update.m_boostBudget = 3;
    TerrainCompleteChunk(m_terrain, chunk, 1);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNFINISHED));
    EXPECT_TRUE(m_terrain->update.m_flags & TERRAIN_UPDATE_HIDDEN);
    TerrainSetShown(m_terrain, TRUE);

    // Budget 2 is 5 x 10^9 units: the whole queue in one frame.
    TerrainSetBudget(m_terrain, 2);
    const Rect2u past = {4, 4, 900, 900};
    TerrainRebuildRect(m_terrain, &past, TERRAIN_REFRESH_GEOMETRY);
    EXPECT_TRUE(Chunk(5, 5)->FlagTest(CHUNK_FLAG_NEEDS_FIELDS | CHUNK_FLAG_BUILD_QUEUED));
    TerrainRunTasks(m_terrain, 0);
    EXPECT_EQ(TerrainTaskCount(&m_terrain->taskMgr), 0u);
    EXPECT_GT(m_terrain->update.m_unitsSpent, 10000u);
    ExpectNoCracks();
}


TEST_F(TerrainUpdateTest, RenderAddsBuiltChunksAndTheirDebugWedges) {
    Cliff(3);
    Settle({4000, -4000, -500});
    TArray<HGrModel> models;
    TerrainRender(m_terrain, 0, &models);
    EXPECT_EQ(models.Count(), 9u);
    TerrainToggleDebugFlag(m_terrain);
    models.SetCount(0);
    TerrainRender(m_terrain, 0, &models);
    EXPECT_EQ(models.Count(), 18u);
    // The middle chunk is in the second column and row: wedges along its first row and column.
    TerrainChunk *middle = Chunk(1, 1);
    ASSERT_NE(middle->debugModel, nullptr);
    EXPECT_EQ(GrGeosetGetIndexCount(Sub(middle->debugModel, 0).geoset), 2u * 33 * 3);
    EXPECT_EQ(GrGeosetGetIndexCount(Sub(Chunk(0, 0)->debugModel, 0).geoset), 33u * 3);
    TerrainToggleDebugFlag(m_terrain);
    models.SetCount(0);
    TerrainRender(m_terrain, 0, &models);
    EXPECT_EQ(models.Count(), 9u);
    EXPECT_EQ(middle->debugModel, nullptr);
}

}  // namespace

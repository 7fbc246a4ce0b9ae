// Installing a chunk's parts into its model, on the recording back end.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/Os/Mem.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Tests/Engine/Gr/GrModelFixture.h"

namespace {

// Each test hangs pending parts on one hand-made chunk, calls TerrainChunkInstall, and checks
// which parts moved into the chunk's model and which still wait. A part that has been installed
// leaves its pending field null.
class TerrainInstallTest : public GrModelTest {
protected:
    void SetUp() override {
        GrModelTest::SetUp();
        // Four chunks of 3072 units on each side, so chunk (2, 1) is an inner one.
        const Rect2f rect = {0, -4 * 3072.0f, 4 * 3072.0f, 0};
        m_terrain = TerrainCreate(&rect, 0);
        const Coord2u coord = {2, 1};
        m_chunk = TerrainChunkGetOrCreate(&m_terrain->chunkMgr, &coord);
        TerrainChunkSetOrigin(m_chunk, &coord, &m_terrain->rect);
    }
    void TearDown() override {
        TerrainDestroy(m_terrain);
        GrModelTest::TearDown();
    }
    // Pending parts of the chunk's current detail; the chunk keeps duplicates.
    void Pend(bool geoset, bool material, bool high) {
        // The detail flag is switched before the parts are handed over, so they count as parts of
        // that detail. A part left pending by an earlier call stays unless it is replaced here.
        m_chunk->flags = high ? m_chunk->flags | CHUNK_FLAG_HIGH_DETAIL
                              : m_chunk->flags & ~CHUNK_FLAG_HIGH_DETAIL;
        if (geoset)
            TerrainChunkSetGeoset(m_chunk, Cube());
        if (material)
            TerrainChunkSetMaterial(m_chunk, MaterialForGroup(1, 0));
    }
    // The list is not freed here: the install takes it over and clears the pointer, whether the
    // list is adopted or dropped. The modulo keeps every index below the vertex count: 12 indices
    // over 8 vertices give 0 to 7, then 0 to 3.
    void PendIndices(u32 count, u32 vertices) {
        m_chunk->pendingIndices = (u16 *)ALLOC(count * sizeof(u16));
        for (u32 i = 0; i < count; ++i)
            m_chunk->pendingIndices[i] = (u16)(i % vertices);
        m_chunk->pendingIndexCount = count;
        m_chunk->pendingVertexCount = vertices;
    }
    // Needs a model, so call it only after an install that made one.
    CIGrGeoset *Installed() { return Sub(m_chunk->model, 0).geoset; }

    ClientTerrain *m_terrain = nullptr;
    TerrainChunk *m_chunk = nullptr;
};

TEST_F(TerrainInstallTest, AOneSubmodelModelInLayerFiveThenSwaps) {
    // Both flags are raised by hand so that the check below shows the install clearing them.
    m_chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_NEW_HIGH_DETAIL;
    Pend(true, true, false);
    PendIndices(12, 8);
    TerrainChunkInstall(m_chunk, m_terrain);
    ASSERT_NE(m_chunk->model, nullptr);
    EXPECT_EQ(Obj(m_chunk->model)->m_submodel.Count(), 1u);
    EXPECT_EQ(Obj(m_chunk->model)->m_renderLayer, 5u);
    EXPECT_EQ(Installed(), GrGeosetFromHandle(m_chunk->geoset));
    EXPECT_EQ(m_chunk->pendingGeoset, nullptr);
    EXPECT_EQ(m_chunk->pendingMaterial, nullptr);
    EXPECT_FALSE(m_chunk->FlagTest(CHUNK_FLAG_MODEL_HIGH));
    EXPECT_FALSE(m_chunk->flags & (CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_NEW_HIGH_DETAIL));
    // The geoset adopted the list.
    EXPECT_EQ(GrGeosetGetIndexCount(Installed()), 12u);
    // 12 indices / 3 = 4 triangles.
    EXPECT_EQ(m_chunk->triangleCount, 4u);
    EXPECT_EQ(m_chunk->pendingIndices, nullptr);

    // Parts of the model's detail go into the same model.
    HGrModel model = m_chunk->model;
    Pend(true, true, false);
    HGrGeoset next = m_chunk->pendingGeoset;
    TerrainChunkInstall(m_chunk, m_terrain);
    // The handle must not change when the detail stays the same; only the submodel's geoset and
    // material are swapped.
    EXPECT_EQ(m_chunk->model, model);
    EXPECT_EQ(m_chunk->geoset, next);
    EXPECT_EQ(Installed(), GrGeosetFromHandle(next));
    EXPECT_EQ(Sub(model, 0).material, GrMaterialFromHandle(m_chunk->material));
}

TEST_F(TerrainInstallTest, ADetailChangeWaitsForAMatchingPair) {
    Pend(true, true, false);
    TerrainChunkInstall(m_chunk, m_terrain);
    HGrModel low = m_chunk->model;

    // A high-detail material cannot go into the low model: it waits for a high geoset.
    Pend(false, true, true);
    // The geoset in use is a low one, so the lone high material has no partner and the old model
    // goes on being drawn.
    TerrainChunkInstall(m_chunk, m_terrain);
    EXPECT_EQ(m_chunk->model, low);
    EXPECT_NE(m_chunk->pendingMaterial, nullptr);

    // This geoset joins the material still pending from the step before. The pair is now complete,
    // and a new model replaces the low one.
    Pend(true, false, true);
    PendIndices(6, 4);
    TerrainChunkInstall(m_chunk, m_terrain);
    EXPECT_NE(m_chunk->model, low);
    EXPECT_TRUE(m_chunk->FlagTest(CHUNK_FLAG_MODEL_HIGH));
    EXPECT_EQ(m_chunk->pendingMaterial, nullptr);
    EXPECT_EQ(m_chunk->pendingGeoset, nullptr);
    // High-detail chunks draw every vertex: the list is dropped.
    EXPECT_EQ(m_chunk->pendingIndices, nullptr);
    // 36 is the cube's own index count, not the 6 that were pended.
    EXPECT_EQ(GrGeosetGetIndexCount(Installed()), 36u);
    // The count comes from an adopted list, so without one it is 0.
    EXPECT_EQ(m_chunk->triangleCount, 0u);

    // Back to low detail: a geoset alone waits for its material.
    HGrModel high = m_chunk->model;
    Pend(true, false, false);
    TerrainChunkInstall(m_chunk, m_terrain);
    EXPECT_EQ(m_chunk->model, high);
    EXPECT_NE(m_chunk->pendingGeoset, nullptr);
}

TEST_F(TerrainInstallTest, DisplayModeOneMapsTheChunkOntoOneTerrainTexture) {
    // Set before the install, which writes the texture transform according to the mode.
    m_terrain->texMgr.m_displayMode = 1;
    Pend(true, true, false);
    TerrainChunkInstall(m_chunk, m_terrain);
    const GrMatrix &m = Obj(m_chunk->model)->m_texTransform[0];
    // Chunk (2, 1) of 4 x 4: u = x / 4 + 2 / 4 - 1 / 256.
    EXPECT_FLOAT_EQ(m.m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(m.m[1][1], 0.25f);
    EXPECT_FLOAT_EQ(m.m[2][2], 0.0f);
    EXPECT_FLOAT_EQ(m.m[0][3], 0.5f - 0.25f / 64);
    // The same sum for row 1: 1/4 - 1/256 = 0.24609375.
    EXPECT_FLOAT_EQ(m.m[1][3], 0.25f - 0.25f / 64);
}

// A stack is in use from TrnStackTake to TrnStackGive, and TrnStackGet is valid only in between.
// The last entry is written to show that the full length is usable.
TEST(TerrainStack, FourStacksOfFourThousandNinetyFourEntriesOneUserEach) {
    TrnStackEntry *stacks[TRN_STACKS];
    for (unsigned i = 0; i < TRN_STACKS; ++i) {
        stacks[i] = TrnStackTake(i);
        // Pointer-sized entries all the way up.
        stacks[i][TRN_STACK_ENTRIES - 1] = (TrnStackEntry)&stacks[i];
        EXPECT_EQ(TrnStackGet(i), stacks[i]);
    }
    // Death tests run their statement in a child process, so the failed take leaves this process's
    // stacks as they were.
    EXPECT_DEATH(TrnStackTake(2), "!s_stack\\[index\\]");
    for (unsigned i = 0; i < TRN_STACKS; ++i)
        TrnStackGive(i);
    EXPECT_DEATH(TrnStackGet(0), "s_stack\\[index\\]");
    EXPECT_DEATH(TrnStackTake(4), "index < TRN_STACKS");
    // Giving a stack back keeps its memory: the next take returns the same pointer.
    EXPECT_EQ(TrnStackTake(1), stacks[1]);
    // The stacks are shared by the whole process, so the last one is given back for whatever runs
    // next.
    TrnStackGive(1);
}

}  // namespace

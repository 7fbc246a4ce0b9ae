// The program and compiled terrain materials on the null device of a ps_1_1 card, through the
// device's own capabilities and validation.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainMaterial.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/PropFixture.h"

namespace {

// Builds a 4 x 4 texture of one colour with a single level, so levels[0] points at all 16 texels.
HGrTexture Solid(u32 argb) {
    u32 texels[16];
    for (u32 &t : texels)
        t = argb;
    const Coord2u dims = {4, 4};
    void *levels[1] = {texels};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
}

// Holds a one-chunk terrain and two flat textures on a real device object over the null back end,
// so the tests go through GrDevice calls and not through a recorder.
class TerrainMaterialDeviceTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        // The back end and the card profile are chosen before the device is created, because
        // GrDeviceCreate receives neither as an argument.
        setenv("VY_GFX", "null", 1);
        GfxNullReset();
        GfxNullSetProfile(GfxNullProfileGet("ps11"));
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        // A fatal failure here leaves the terrain and texture members null, and gtest still runs
        // TearDown, which is why that method copes with nulls.
        ASSERT_TRUE(m_device);
        // The test body passes a null device to the metric and validation calls, so it relies on
        // this default.
        GrDeviceSetDefault(m_device);
        GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_SHADER_LEVEL, 3);
        GrDevicePresent(m_device);
        // One chunk of 3072 units a side, with y running down from 0 to -3072; chunk (0, 0) covers
        // all of it.
        const Rect2f rect = {0, -3072.0f, 3072.0f, 0};
        m_terrain = TerrainCreate(&rect, 0);
        const Coord2u coord = {0, 0};
        m_chunk = TerrainChunkGetOrCreate(&m_terrain->chunkMgr, &coord);
        TerrainChunkSetOrigin(m_chunk, &coord, &m_terrain->rect);
        m_atlas = Solid(0xFF808080);
        m_light = Solid(0x00FFFFFF);
    }
    // Releases in reverse dependency order: textures, then the terrain, then the device they were
    // made on.
    void TearDown() override {
        HandleCloseSafe(m_atlas);
        HandleCloseSafe(m_light);
        if (m_terrain)
            TerrainDestroy(m_terrain);
        if (m_device)
            HandleClose(m_device);
        GfxNullReset();
        setenv("VY_GFX", "null", 1);
        PropContextTest::TearDown();
    }
    HGrDevice m_device = nullptr;
    ClientTerrain *m_terrain = nullptr;
    TerrainChunk *m_chunk = nullptr;
    HGrTexture m_atlas = nullptr, m_light = nullptr;
};

u32 s_caps = 0;
u32 ForcedCaps() {
    return s_caps;
}

TEST_F(TerrainMaterialDeviceTest, MaterialsValidateOnAPs11Card) {
    // The card reports vertex and pixel programs, so the terrain runs its one-pass programs:
    // each option is validated once and kept.
    const u32 caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    // Compares the whole mask, so a card with just some of the program bits stops the test here.
    ASSERT_EQ(caps & TERRAIN_CAPS_PROGRAMS, (u32)TERRAIN_CAPS_PROGRAMS) << std::hex << caps;
    m_terrain->texMgr.m_displayMode = TERRAIN_MODE_NORMAL;
    u32 hiKind = 0, loKind = 0;
    HGrMaterial hi = TerrainMaterialCreateHi(m_terrain, m_chunk, m_atlas, m_light, &hiKind);
    HGrMaterial lo = TerrainMaterialCreateLo(m_terrain, m_chunk, m_atlas, m_light, &loKind);
    // 2 marks an option that was tried and accepted; the high and low materials keep separate
    // options.
    EXPECT_EQ(m_terrain->matMgr.m_option[TERRAIN_OPTION_HI_PROGRAM], 2u);
    EXPECT_EQ(m_terrain->matMgr.m_option[TERRAIN_OPTION_LO_PROGRAM], 2u);
    EXPECT_EQ(hiKind, (u32)TERRAIN_MAT_PROGRAM_PLAIN);
    EXPECT_EQ(loKind, (u32)TERRAIN_MAT_PROGRAM_PLAIN);
    EXPECT_TRUE(GrDeviceValidateMaterial(nullptr, hi));
    EXPECT_TRUE(GrDeviceValidateMaterial(nullptr, lo));
    HandleCloseSafe(hi);
    HandleCloseSafe(lo);

    // With the program bits taken away the compiled materials draw.
    s_caps = caps & ~(u32)TERRAIN_CAPS_PROGRAMS;
    // Replaces the capability answer alone; the null second argument keeps validation with the
    // device.
    TerrainMaterialSetDeviceFns(ForcedCaps, nullptr);
    for (u32 mode : {TERRAIN_MODE_NORMAL, TERRAIN_MODE_COMPILED}) {
        m_terrain->texMgr.m_displayMode = mode;
        for (int high = 0; high < 2; ++high) {
            u32 kind = 0;
            HGrMaterial m = high ? TerrainMaterialCreateHi(m_terrain, m_chunk, m_atlas, m_light, &kind)
                                 : TerrainMaterialCreateLo(m_terrain, m_chunk, m_atlas, m_light, &kind);
            ASSERT_NE(m, nullptr);
            // Relies on TERRAIN_MODE_NORMAL being 0: that mode expects the plain kind, the other
            // mode the MODE4 kind.
            EXPECT_EQ(kind, mode ? (u32)TERRAIN_MAT_COMPILED_MODE4 : (u32)TERRAIN_MAT_COMPILED_PLAIN);
            EXPECT_TRUE(GrDeviceValidateMaterial(nullptr, m)) << mode << " " << high;
            HandleClose(m);
        }
    }
    // The override is global to the terrain code, so it is removed before another test can see it.
    TerrainMaterialSetDeviceFns(nullptr, nullptr);
}

}  // namespace

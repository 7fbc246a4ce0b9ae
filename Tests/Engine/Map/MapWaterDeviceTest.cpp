// The water's technique on the null device, through the device's own capabilities and
// validation: the profiles the GL device and a ps_1_1 card report, and cards built to lack a bit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/MapWater.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/PropFixture.h"

namespace {

class MapWaterDeviceTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        setenv("VY_GFX", "null", 1);
        GfxNullReset();
        MapWaterResetAnimationForTest();
    }
    void TearDown() override {
        if (m_water)
            MapWaterDestroy(m_water);
        if (m_device)
            HandleClose(m_device);
        GfxNullSetProfile(nullptr);
        GfxNullReset();
        setenv("VY_GFX", "null", 1);
        PropContextTest::TearDown();
    }
    u32 Open(const GfxNullProfile *profile) {
        GfxNullSetProfile(profile);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        EXPECT_TRUE(m_device);
        GrDeviceSetDefault(m_device);
        GrDevicePresent(m_device);
        return GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    }
    // The technique the water settles on for wanted technique 4.
    u32 Technique() {
        m_water = MapWaterCreate();
        EnvValues v = *EnvGetDefaultValues();
        v.fresnel = 0.5f;
        v.specularStrength = 1;
        v.perturbScale = 0.5f;
        v.noiseScale = 1;
        v.waterColor = 0x80204060;
        v.surfaceColor = 0x40ffffff;
        const Coord3f target = {0, 0, 0}, sun = {0, 0.6f, 0.8f};
        const u8 light[3] = {255, 255, 255};
        int needs = 0;
        MapWaterUpdate(m_water, 0.1f, &target, &sun, light, &v, &needs);
        return MapWaterGetTechnique(m_water);
    }
    HGrDevice m_device = nullptr;
    MapWater *m_water = nullptr;
};

TEST_F(MapWaterDeviceTest, TechniqueByProfile) {
    GfxNullProfile noTargets = *GfxNullProfileGet("ps11");
    noTargets.adapters[0].renderTargetFormatCount = 1;
    noTargets.adapters[0].renderTargetFormats[0] = GFX_FMT_DXT1;  // no texture can be a target
    GfxNullProfile twoStages = *GfxNullProfileGet("ps11");
    twoStages.adapters[0].caps.MaxSimultaneousTextures = 2;
    struct P {
        const char *name;
        const GfxNullProfile *profile;
        u32 capsSet, capsClear;
        u32 technique;
    };
    constexpr u32 TARGETS = MAP_WATER_CAPS_RENDER_TARGETS, SHADERS = MAP_WATER_CAPS_PROGRAMS;
    // The GL device has render targets but no pixel shaders: the perturbed reflection. The
    // ps_1_1 card runs the programs. A card of two texture stages refuses the programs' four
    // textures: 4 and 3 are dropped for good.
    for (const P &p : {P{"gl", GfxNullProfileGet("gl"), TARGETS, MAP_WATER_CAPS_PIXEL_SHADER, 2},
                       P{"ps11", GfxNullProfileGet("ps11"), TARGETS | SHADERS, 0, 4},
                       P{"two texture stages", &twoStages, TARGETS | SHADERS, 0, 2},
                       P{"no targets", &noTargets, SHADERS, TARGETS, 0}}) {
        SCOPED_TRACE(p.name);
        const u32 caps = Open(p.profile);
        EXPECT_EQ(caps & p.capsSet, p.capsSet) << std::hex << caps;
        EXPECT_EQ(caps & p.capsClear, 0u) << std::hex << caps;
        EXPECT_EQ(Technique(), p.technique) << std::hex << caps;
        MapWaterTestInfo info;
        MapWaterGetInfoForTest(m_water, &info);
        EXPECT_EQ(info.allowed[4], p.technique == 4);
        MapWaterDestroy(m_water);
        m_water = nullptr;
        HandleClose(m_device);
        m_device = nullptr;
    }
}

// Draws one frame of the water's model seen from above.
std::string DrawFrame(HGrDevice device, MapWater *water) {
    GrDevicePresent(device);
    const size_t before = GfxNullLog().size();
    TArray<HGrModel> models;
    MapWaterRender(water, &models);
    EXPECT_EQ(models.Count(), 1u);
    const Coord3f eye = {0, -500, -300}, at = {0, 0, 0}, up = {0, 0, -1};
    const float frustum[4] = {-100, -75, 100, 75};
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 10000);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &at, &up);
    GrModelsSetView(models.Count(), models.Ptr());
    MapWaterFinishReflection(water, &models);
    GrDevicePresent(device);
    return GfxNullLog().substr(before);
}

TEST_F(MapWaterDeviceTest, TheProgramsDrawOnAPs11Card) {
    Open(GfxNullProfileGet("ps11"));
    ASSERT_EQ(Technique(), 4u);
    const std::string log = DrawFrame(m_device, m_water);
    // Both passes of the disc draw with their own pixel and vertex programs, the matrix rows
    // in c0-c3 and the pixel programs' own constants from c0 (the fresnel first).
    // (made when the material was validated)
    EXPECT_NE(GfxNullLog().find("CreatePixelShader"), std::string::npos);
    EXPECT_NE(GfxNullLog().find("CreateVertexShader"), std::string::npos);
    EXPECT_NE(log.find("SetVertexShaderConstantF 0 4"), std::string::npos) << log;
    EXPECT_NE(log.find("SetPixelShaderConstantF 0 1"), std::string::npos) << log;
    // texbem bends stage 1 by stage 1's bump matrix.
    EXPECT_NE(log.find("SetTextureStageState 1 7 "), std::string::npos) << log;
    size_t draws = 0;
    for (size_t at = log.find("DrawIndexedPrimitive 4 0 0 385 0 714"); at != std::string::npos;
         at = log.find("DrawIndexedPrimitive 4 0 0 385 0 714", at + 1))
        ++draws;
    EXPECT_EQ(draws, 2u) << log;
    size_t pixelShaders = 0;
    for (size_t at = log.find("SetPixelShader #"); at != std::string::npos;
         at = log.find("SetPixelShader #", at + 1))
        ++pixelShaders;
    EXPECT_EQ(pixelShaders, 2u) << log;
}

TEST_F(MapWaterDeviceTest, TheReflectionRendersIntoItsTarget) {
    Open(GfxNullProfileGet("gl"));
    ASSERT_EQ(Technique(), 2u);
    const Coord2u size = MapWaterGetReflectionSize(m_water);
    const Coord2u wanted = MapWaterReflectionSize(0, GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH),
                                                  GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT));
    EXPECT_EQ(size.x, wanted.x);
    EXPECT_EQ(size.y, wanted.y);
    EXPECT_NE(size.x, 0u);
    const std::string log = DrawFrame(m_device, m_water);
    const size_t target = log.find("SetRenderTarget 0 #");
    ASSERT_NE(target, std::string::npos) << log;
    const size_t draw = log.find("DrawIndexedPrimitive 4 0 0 385 0 714");  // the disc
    const size_t restore = log.find("SetRenderTarget 0 ", target + 1);
    ASSERT_NE(draw, std::string::npos) << log;
    ASSERT_NE(restore, std::string::npos) << log;
    EXPECT_LT(target, draw);
    EXPECT_LT(draw, restore);
}

}  // namespace

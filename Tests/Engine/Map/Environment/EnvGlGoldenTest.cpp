// The sky dome and a cloud layer drawn on the OpenGL device (Mesa's software rasteriser) against
// golden images in Tests/Data/Gfx/Env: the dome in its fixed-function form (the device's programs
// taken away) and in its program form. Without GL here the tests skip with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Environment/EnvInt.h"
#include "Tests/Engine/Map/MapTestSupport.h"
#include "Tests/Engine/Model/MdlGlScene.h"

namespace EnvGlGoldenTestNs {

using namespace maptest;

namespace {

const Rect2f kRect = {-6144, -6144, 6144, 6144};

// A texture file of w x h texels from a function of the texel.
template <class F>
void WriteImage(const std::string &path, u32 w, u32 h, F texel) {
    const Coord2u dims{w, h};
    void *image = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    u32 *texels = static_cast<u32 *>(static_cast<void **>(image)[0]);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            texels[y * w + x] = texel(x, y);
    const std::string tga = path + ".tga";
    ASSERT_TRUE(GrImageSave(TestU16(tga).c_str(), image, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
    GrImageFree(image);
    ASSERT_EQ(rename(tga.c_str(), path.c_str()), 0);
}

class EnvGlGolden : public CMdlGlScene {
protected:
    void SetUp() override {
        CMdlGlScene::SetUp();
        if (IsSkipped())
            return;
        if (!Programs())
            GrDeviceDisableCaps(m_device, 0xC08000);
        // The ramp: deep blue at the top (v 0) to pale at the horizon (v 1).
        WriteImage(m_dir.File("ramp"), 4, 64, [](u32, u32 y) {
            u32 t = y * 255 / 63;
            return 0xFF000000u | (40 + t / 2) << 16 | (60 + t * 2 / 3) << 8 | (160 + t * 95 / 255);
        });
        // Clouds: white squares of alpha 200 on clear texels.
        WriteImage(m_dir.File("cloud"), 16, 16, [](u32 x, u32 y) {
            return ((x / 4 + y / 4) & 1) ? 0xC8FFFFFFu : 0x00FFFFFFu;
        });
        std::u16string names = TestU16(m_dir.File("ramp")) + u'\0' + TestU16(m_dir.File("cloud")) +
                               u'\0' + u"water" + u'\0' + u"a" + u'\0' + u"b" + u'\0' + u'\0';
        std::string data = Fixture("EnvCases.env");
        m_env = EnvImport(&kRect, (u32)data.size(), data.data(), names.c_str(), nullptr, nullptr);
        ASSERT_NE(m_env, nullptr);
        const Coord3f target = {5000, 5000, 0}, forward = {0, 1, 0};
        EnvUpdate(m_env, nullptr, 0, &target, &forward);
        // Without the map's fog: the layers alone.
        const u32 off = 0;
        GrDeviceSetFog(nullptr, &off, 0, 0);
        // Both files loaded before the frame.
        const float uv[2] = {0, 0};
        for (const char *name : {"ramp", "cloud"})
            GrTextureSampleAlpha(EnvSkyLoadTexture(m_env->sky, TestU16(m_dir.File(name)).c_str()),
                                 uv, 0);
    }
    void TearDown() override {
        if (m_env)
            EnvDestroy(m_env);
        CMdlGlScene::TearDown();
    }
    std::vector<u32> Draw(TArray<HGrModel> &list) {
        for (unsigned i = 0; i < list.Count(); ++i)
            GrModelSetView(list[i]);
        const u32 background = 0xFF000000;
        GrDeviceClear(m_device, 7, &background);
        GrDeviceRenderModels(m_device, list.Count(), list.Ptr(), 0);
        std::vector<u32> pixels(kSize * kSize);
        const u32 dims[2] = {kSize, kSize};
        GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDevicePresent(m_device);
        for (u32 &p : pixels)
            p |= 0xFF000000;
        return pixels;
    }
    ::testing::AssertionResult EnvGolden(const char *name, const std::vector<u32> &pixels) {
        return GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Env/", name, pixels,
                                  kSize, kSize, m_glVersion);
    }
    virtual bool Programs() const { return false; }
    EnvElement *m_env = nullptr;
};

class EnvGlGoldenPrograms : public EnvGlGolden {
protected:
    bool Programs() const override { return true; }
};

}  // namespace

TEST_F(EnvGlGolden, SkyDomeWithARamp) {
    // From just above the ground toward the horizon, a little upward.
    Camera({0, 0, -100}, {1000, 0, -500}, {0, 0, -1}, 100000, 100000);
    TArray<HGrModel> list;
    EnvSkyRender(m_env->sky, &m_env->evaluated, &list);
    ASSERT_GE(list.Count(), 1u);
    EXPECT_TRUE(EnvGolden("SkyDome", Draw(list)));
}

TEST_F(EnvGlGolden, OneCloudLayer) {
    // Looking up at the global layer (3000 up, strength 0.5) from the ground.
    const Coord3f eye = {0, 0, -100};
    Camera(eye, {2000, 0, -3000}, {0, 0, -1}, 100000, 100000);
    TArray<HGrModel> list;
    EnvCloudRender(m_env, &eye, &list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_TRUE(EnvGolden("CloudLayer", Draw(list)));
}

// With vertex and pixel programs the sky draws two domes through the sky's programs: the ramp
// and its haze on the outer one.
TEST_F(EnvGlGoldenPrograms, SkyDomeWithARamp) {
    Camera({0, 0, -100}, {1000, 0, -500}, {0, 0, -1}, 100000, 100000);
    TArray<HGrModel> list;
    EnvSkyRender(m_env->sky, &m_env->evaluated, &list);
    ASSERT_GE(list.Count(), 1u);
    EnvSkyInfo info;
    EnvSkyGetInfoForTest(m_env, &info);
    EXPECT_TRUE(info.useShaders);
    EXPECT_TRUE(info.outerProgram);
    EXPECT_TRUE(EnvGolden("SkyDomePrograms", Draw(list)));
}

}  // namespace EnvGlGoldenTestNs

// Model instances drawn through the whole path on the OpenGL device (Mesa's software rasteriser
// through SDL's off-screen driver): the graphics core over the back end, the model module's update
// filling a render list, one frame rendered and read back against golden images in
// Tests/Data/Gfx/Model. Without GL here the tests skip with the reason.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

class CMdlGlScene : public PropContextTest {
protected:
    static constexpr u32 kSize = 64;
    // The window's side; a scene may set up to 128 before SetUp.
    u32 m_size = kSize;

    void SetUp() override {
        PropContextTest::SetUp();
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrPerfResetForTest();
        GrDeviceResetTimingForTest();
        PinMesa();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("VY_GFX", "gl", 1);
        GfxGlRegister();
        IDxD3dUnloadForTest();
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!m_device)
            GTEST_SKIP() << "no OpenGL device on the off-screen video driver";
        GrDeviceSetDefault(m_device);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, m_size);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, m_size);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        if (!GrDeviceValidate(m_device))
            GTEST_SKIP() << "no OpenGL 4.5 game window on the off-screen video driver";
        GrDevicePresent(m_device);
        ModelSetSyncTextureLoad(TRUE);  // textures ready on the first frame
        GlFuncs gl;
        ASSERT_TRUE(GlFuncsLoad(&gl));
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");
    }
    void TearDown() override {
        for (HModel m : m_models)
            HandleClose(m);
        ModelSetTextureVariant(0);
        ModelEffectsLoadAll(0, nullptr);
        ModelViewSet(0, 0, 0, 0, 1, 0);
        ModelSetSyncTextureLoad(FALSE);
        ModelFileCacheDestroy();
        SndResetForTest();
        if (m_device)
            HandleClose(m_device);
        IDxD3dUnloadForTest();
        TimeResetModeForTest();
        setenv("VY_GFX", "null", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        PropContextTest::TearDown();
    }

    // A model file written into the test's folder; the instance is closed at the end.
    HModel Create(const char *name, const std::string &bytes, Coord3f at = {0, 0, 0}, u32 flags = 0) {
        TestWriteFile(m_dir.File(name), bytes);
        HModel model = ModelCreate(TestU16(m_dir.File(name)).c_str(), &at, flags, nullptr);
        m_models.push_back(model);
        return model;
    }
    // A left-handed camera at eye looking at target, the far rectangle {-half, -half, half, half}
    // at farDist; the model module looks through the same eye.
    void Camera(Coord3f eye, Coord3f target, Coord3f up, float half, float farDist) {
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        const float rect[4] = {-half, -half, half, half};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, farDist);
        ModelViewSet(eye.x, eye.y, eye.z, target.x - eye.x, target.y - eye.y, target.z - eye.z);
    }
    // The instances updated to the model clock at ticks (1/100,000 s) and drawn on a clear
    // background; the back buffer read back as ARGB words, top row first, made opaque unless the
    // alpha channel is asked for.
    std::vector<u32> Frame(const std::vector<HModel> &models, i64 ticks, u32 background = 0xFF203040,
                           bool keepAlpha = false) {
        const float seconds = (float)(ticks - m_clock) / 100000.0f;
        m_clock = ticks;
        TArray<HGrModel> list;
        ModelFrameUpdate(seconds);
        for (HModel m : models)
            ModelUpdate(m, seconds, &list, 0);
        // The world's renderer gives each listed model the current view.
        for (unsigned i = 0; i < list.Count(); ++i)
            GrModelSetView(list[i]);
        m_listed = list.Count();
        GrDeviceClear(m_device, 7, &background);
        GrDeviceRenderModels(m_device, list.Count(), list.Count() ? list.Ptr() : nullptr, 0);
        list.Free();
        std::vector<u32> pixels(m_size * m_size);
        const u32 dims[2] = {m_size, m_size};
        GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDevicePresent(m_device);
        if (!keepAlpha)
            for (u32 &p : pixels)
                p |= 0xFF000000;
        return pixels;
    }
    ::testing::AssertionResult Golden(const char *name, const std::vector<u32> &pixels) {
        return GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Model/", name, pixels,
                                  m_size, m_size, m_glVersion);
    }

    HGrDevice m_device = nullptr;
    std::string m_glVersion;
    std::vector<HModel> m_models;
    i64 m_clock = 0;
    unsigned m_listed = 0;  // models the last frame drew
    CTestDir m_dir;
};

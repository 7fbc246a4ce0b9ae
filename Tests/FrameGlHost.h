// The frame system on the OpenGL device (Mesa's software rasteriser through SDL's off-screen
// driver) in a square window of kSize pixels, for golden images of what frames draw. Tick(ms) runs
// one loop step on the window cleared to kBackground and returns the frame as it was drawn, read
// back before it is presented. Without GL here the test skips with the reason. A fixture that
// needs more (an archive, stand-ins) does it in its own SetUp after this one and undoes it in its
// TearDown before this one.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestEnv.h"
#include "Tests/TestSupport.h"

class FrameGlHost : public PropContextTest {
public:
    static constexpr u32 kSize = 128;
    static constexpr u32 kBackground = 0xFF203040;

protected:
    void SetUp() override {
        PropContextTest::SetUp();
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        PinMesa();
        m_driver.emplace("SDL_VIDEODRIVER", "offscreen");
        m_gfx.emplace("VY_GFX", "gl");
        GfxGlRegister();
        IDxD3dUnloadForTest();
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!m_device)
            GTEST_SKIP() << "no OpenGL device on the off-screen video driver";
        GrDeviceSetDefault(m_device);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kSize);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kSize);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        if (!GrDeviceValidate(m_device))
            GTEST_SKIP() << "no OpenGL 4.5 game window on the off-screen video driver";
        ModelSetSyncTextureLoad(TRUE);  // textures ready on the first frame
        GlFuncs gl;
        ASSERT_TRUE(GlFuncsLoad(&gl));
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");
        const u32 size[2] = {kSize, kSize};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(m_device);
        m_started = true;
        const FrameId capture = FrameCreate(0, 0, 2, CaptureProc, nullptr, nullptr);
        FrameRegisterMsg(capture, FRAME_MSG_FRAME_END);
    }
    void TearDown() override {
        if (m_started) {
            FrameShutdown();
            FrameIdFlushPending();
            EventReleaseGrDevice();
        }
        ModelSetSyncTextureLoad(FALSE);
        ModelFileCacheDestroy();
        SndResetForTest();
        if (m_device)
            HandleClose(m_device);
        IDxD3dUnloadForTest();
        TimeResetModeForTest();
        m_gfx.reset();
        m_driver.reset();
        Capture().clear();
        PropContextTest::TearDown();
    }
    std::vector<u32> Tick(u32 ms) {
        GrDeviceClear(m_device, 7, &kBackground);
        GrDeviceEndSubFrame(m_device);
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
        FrameElapsedHandler(&hdr, &ms);
        EventFrameRecord record = {};
        hdr.id = EVENT_FRAME_END;
        hdr.data = &record;
        WantCapture() = true;
        FrameUpdateHandler(&hdr, &ms);
        return Capture();
    }

    HGrDevice m_device = nullptr;
    bool m_started = false;
    std::string m_glVersion;
    // The variables as they were before the test.
    std::optional<CTestEnv> m_driver, m_gfx;
    CTestDir m_dir;

private:
    static std::vector<u32> &Capture() {
        static std::vector<u32> capture;
        return capture;
    }
    static bool &WantCapture() {
        static bool want;
        return want;
    }
    // The back buffer as the frame system leaves it at the end of a frame, before it is presented.
    static int CaptureProc(const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->msgId == FRAME_MSG_FRAME_END && WantCapture()) {
            Capture().assign(kSize * kSize, 0);
            const u32 dims[2] = {kSize, kSize};
            GrDeviceCaptureScreen(EventGetGrDevice(), GR_FORMAT_ARGB8888, dims, Capture().data());
            for (u32 &p : Capture())
                p |= 0xFF000000;
            WantCapture() = false;
        }
        return FrameDefProc(hdr, data, result);
    }
};

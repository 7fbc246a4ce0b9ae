// The store's backdrop drawn by the frame system on the OpenGL device (Mesa's software rasteriser
// through SDL's off-screen driver) against golden images: a 128 x 128 window filled by a frame that
// runs the backdrop as the store frame does, with the store's content archive. State 4 after 5 s
// (model 0 at full weight over the state's blue, the panel from the top) and state 9 (model 1 over
// its brown, the panel 105 units lower). Without GL here the test skips with the reason.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Time.h"
#include "Client/Ui/Store/StoreBackdrop.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Event/EvtOs.h"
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
#include "Tests/Client/Ui/Store/StoreContentArchive.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace StoreBackdropGlTest {

constexpr u32 kSize = 128;
constexpr u32 kBackground = 0xFF203040;

std::vector<u32> s_capture;
bool s_wantCapture;

int CaptureProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_FRAME_END && s_wantCapture) {
        s_capture.assign(kSize * kSize, 0);
        const u32 dims[2] = {kSize, kSize};
        GrDeviceCaptureScreen(EventGetGrDevice(), GR_FORMAT_ARGB8888, dims, s_capture.data());
        for (u32 &p : s_capture)
            p |= 0xFF000000;
        s_wantCapture = false;
    }
    return FrameDefProc(hdr, data, result);
}

// The store frame's share of the backdrop: it draws it, moves it and rebuilds its panel.
StoreBackdrop s_backdrop;
unsigned s_state;

int BackdropHostProc(const FrameMsgHdr *hdr, void *data, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE_TICK);
        break;
    case FRAME_MSG_RENDER:
        StoreBackdropRender(&s_backdrop, hdr->frameId, static_cast<const FrameMsgRender *>(data));
        break;
    case FRAME_MSG_UPDATE_TICK:
        StoreBackdropAdvance(&s_backdrop, static_cast<const FrameMsgUpdateTick *>(data)->smoothed);
        break;
    case FRAME_MSG_PAINT:
        StoreBackdropPaint(&s_backdrop, s_state, static_cast<const FrameMsgPaint *>(data));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, data, result);
}

class StoreBackdropGl : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        PinMesa();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("VY_GFX", "gl", 1);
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
        ModelSetSyncTextureLoad(TRUE);
        GlFuncs gl;
        ASSERT_TRUE(GlFuncsLoad(&gl));
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");
        ASSERT_FALSE(StoreContentArchiveBytes().empty());
        m_archive.Open(m_dir, Context());
        SndResetForTest();
        const u32 size[2] = {kSize, kSize};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(m_device);
        m_started = true;
        const FrameId capture = FrameCreate(0, 0, 2, CaptureProc, nullptr, nullptr);
        FrameRegisterMsg(capture, FRAME_MSG_FRAME_END);
        StoreBackdropInit(&s_backdrop);
        StoreBackdropCreateModels(&s_backdrop);
    }
    void TearDown() override {
        if (m_started) {
            FrameShutdown();
            FrameIdFlushPending();
            EventReleaseGrDevice();
            StoreBackdropRelease(&s_backdrop);
        }
        ModelSetSyncTextureLoad(FALSE);
        ModelFileCacheDestroy();
        SndResetForTest();
        m_archive.Close();
        if (m_device)
            HandleClose(m_device);
        IDxD3dUnloadForTest();
        TimeResetModeForTest();
        unsetenv("VY_GFX");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        s_capture.clear();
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
        s_wantCapture = true;
        FrameUpdateHandler(&hdr, &ms);
        return s_capture;
    }
    // The store in a state for five seconds of 50 ms frames; the last frame.
    std::vector<u32> Show(unsigned state) {
        s_state = state;
        const FrameId host =
            FrameCreate(0, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_CLIP_CHILDREN, 1, BackdropHostProc, nullptr, nullptr);
        StoreUpdateBackdrop(&s_backdrop, state, STORE_CATEGORY_NONE);
        FrameInvalidateContent(host);
        std::vector<u32> image;
        for (int i = 0; i < 100; ++i)
            image = Tick(50);
        return image;
    }

    HGrDevice m_device = nullptr;
    bool m_started = false;
    std::string m_glVersion;
    CTestDir m_dir;
    CStoreContentArchive m_archive;
};

TEST_F(StoreBackdropGl, StoreStateAfterFiveSecondsMatchesItsImage) {
    const std::vector<u32> image = Show(4);
    ASSERT_EQ(image.size(), size_t(kSize) * kSize);
    EXPECT_TRUE(GfxGoldenCompare("StoreBackdropState4", image, kSize, kSize, m_glVersion));
}

TEST_F(StoreBackdropGl, AccountStateHasThePanelLowerAndMatchesItsImage) {
    const std::vector<u32> image = Show(9);
    ASSERT_EQ(image.size(), size_t(kSize) * kSize);
    EXPECT_TRUE(GfxGoldenCompare("StoreBackdropState9", image, kSize, kSize, m_glVersion));
}

}  // namespace StoreBackdropGlTest

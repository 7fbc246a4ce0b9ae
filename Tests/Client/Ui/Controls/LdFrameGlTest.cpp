// The load screen drawn by the frame system on the OpenGL device (Mesa's software rasteriser
// through SDL's off-screen driver) against a golden image: a 640 x 480 window re-entering the map
// already loaded, so that the captured map view is the screen's background. Without GL here the
// test skips with the reason.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Rtl/Time.h"
#include "Client/Download/Download.h"
#include "Client/Ui/Controls/LdFrame.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

constexpr u32 kWidth = 640, kHeight = 480;
constexpr u32 kBackground = 0xFF203040;   // each frame starts from it
constexpr u32 kMapView = 0xFF4080C0;      // the game view's last frame, under the map's one-off frame

const DownloadFcProcs s_fakeFc = {
    [](const u32 *, unsigned, unsigned) { return u32(1); },
    [](u32) {},
    [](u32) { return FILECLI_STATE_CONNECTED; },
    [](FileCliProgress *p) {
        *p = {};
        return FILECLI_STATE_CONNECTED;
    },
    [](u32) {},
    []() { return BOOL(FALSE); },
};

std::vector<u32> s_capture;
bool s_wantCapture;

int CaptureProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_FRAME_END && s_wantCapture) {
        s_capture.assign(size_t(kWidth) * kHeight, 0);
        const u32 dims[2] = {kWidth, kHeight};
        GrDeviceCaptureScreen(EventGetGrDevice(), GR_FORMAT_ARGB8888, dims, s_capture.data());
        for (u32 &p : s_capture)
            p |= 0xFF000000;
        s_wantCapture = false;
    }
    return FrameDefProc(hdr, data, result);
}

class LdFrameGl : public PropContextTest {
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
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        if (!GrDeviceValidate(m_device))
            GTEST_SKIP() << "no OpenGL 4.5 game window on the off-screen video driver";
        ModelSetSyncTextureLoad(TRUE);
        GlFuncs gl;
        ASSERT_TRUE(GlFuncsLoad(&gl));
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");

        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        DownloadResetForTest();
        DownloadSetFcProcsForTest(&s_fakeFc);
        MapResetPrefsForTest();
        SndResetForTest();

        const u32 size[2] = {kWidth, kHeight};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(m_device);
        m_started = true;
        // The start-up's text styles, as far as the screen uses them.
        for (u32 style : {0u, 2u, 8u})
            FrameTextStyleSet(style, 0, 0, 0xFFF0F0F0u, style ? (style == 2 ? u"Small" : u"Title") : u"Body");
        FrameLoadFormFile(TestU16(std::string(VY_SOURCE_DIR) + "/Content/Forms/Forms.txt").c_str());
        const FrameId capture = FrameCreate(0, 0, 2, CaptureProc, nullptr, nullptr);
        FrameRegisterMsg(capture, FRAME_MSG_FRAME_END);
    }
    void TearDown() override {
        if (m_started) {
            FrameShutdown();
            FrameIdFlushPending();
            EventReleaseGrDevice();
        }
        if (MapIsCreated())
            MapDestroy();
        MapResetPrefsForTest();
        DownloadResetForTest();
        ModelSetSyncTextureLoad(FALSE);
        ModelFileCacheDestroy();
        SndResetForTest();
        if (m_archive) {
            PropContextSet(nullptr);
            HandleClose(m_archive);
            PropContextSet(Context());
            ExeFileWaitClosedForTest(m_archivePath.c_str());
        }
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

    HGrDevice m_device = nullptr;
    bool m_started = false;
    std::string m_glVersion;
    CTestDir m_dir;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

TEST_F(LdFrameGl, CapturedMapViewIsTheBackground) {
    // The golden is the map frame of a device without programs (with them the map's
    // post-processing and program forms draw it).
    GrDeviceDisableCaps(m_device, 0xC08000);
    if (!(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & 0x80000))
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x80000);
    MapCreate(u"(null)", 0, nullptr, nullptr);
    Tick(16);
    // The game view's last frame: what the one-off map frame draws over.
    GrDeviceClear(m_device, 7, &kMapView);
    GrDeviceEndSubFrame(m_device);
    LdCreateParam param = {0, 1, 0};
    const FrameId game = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, FrameDefProc, nullptr, nullptr);
    const FrameId ld = FrameCreate(game, FRAME_STYLE_FILL_PARENT, 0, LdFrameProc, &param, nullptr);
    FrameSetLayer(ld, 0);
    Tick(16);
    const std::vector<u32> image = Tick(16);
    ASSERT_EQ(image.size(), size_t(kWidth) * kHeight);
    // Left of the bar, at mid-height: the captured map frame (its clear colour beside the terrain),
    // not the window's own background (region art that is not there would leave that).
    EXPECT_NE(image[size_t(kHeight / 2) * kWidth + 20], kBackground);
    EXPECT_TRUE(GfxGoldenCompare("LoadScreen", image, kWidth, kHeight, m_glVersion));
}

}  // namespace

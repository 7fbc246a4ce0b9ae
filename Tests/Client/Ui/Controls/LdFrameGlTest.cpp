// The load screen drawn by the frame system on the OpenGL device (Mesa's software rasteriser
// through SDL's off-screen driver) against a golden image: a 640 x 480 window re-entering the map
// already loaded, so that the captured map view is the screen's background. Without GL here the
// test skips with the reason.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Client/Download/Download.h"
#include "Client/Ui/Controls/LdFrame.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Client/Ui/UiGlHost.h"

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

class LdFrameGl : public UiGlHost {
protected:
    LdFrameGl() : UiGlHost(kWidth, kHeight, kBackground) {}
    void SetUp() override {
        OpenDevice();
        if (IsSkipped() || HasFatalFailure())
            return;
        ModelSetSyncTextureLoad(TRUE);
        OpenArchive();
        if (HasFatalFailure())
            return;
        DownloadResetForTest();
        DownloadSetFcProcsForTest(&s_fakeFc);
        MapResetPrefsForTest();
        SndResetForTest();
        StartFrames();
        // The start-up's text styles, as far as the screen uses them.
        for (u32 style : {0u, 2u, 8u})
            FrameTextStyleSet(style, 0, 0, 0xFFF0F0F0u, style ? (style == 2 ? u"Small" : u"Title") : u"Body");
        FrameLoadFormFile(TestU16(std::string(VY_SOURCE_DIR) + "/Content/Forms/Forms.txt").c_str());
    }
    void TearDown() override {
        StopFrames();
        if (MapIsCreated())
            MapDestroy();
        MapResetPrefsForTest();
        DownloadResetForTest();
        ModelSetSyncTextureLoad(FALSE);
        ModelFileCacheDestroy();
        SndResetForTest();
        CloseArchive();
        CloseDevice();
    }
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

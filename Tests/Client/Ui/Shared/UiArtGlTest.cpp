// The load screen's band drawn by the frame system on the OpenGL device (Mesa's software
// rasteriser through SDL's off-screen driver) with the generated placeholder texture, against
// golden images: a 128 x 128 window whose UI screen is wider than 1024 units, so the frame widths
// of 600 and 1024 units are drawn scaled.
// Without GL here the test skips with the reason.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Rtl/Time.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace uiartgltest {

constexpr u32 kSide = 128;
constexpr u32 kBackground = 0xFF202020;

std::vector<u32> s_capture;
bool s_wantCapture;

int CaptureProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_FRAME_END && s_wantCapture) {
        s_capture.assign(size_t(kSide) * kSide, 0);
        const u32 dims[2] = {kSide, kSide};
        GrDeviceCaptureScreen(EventGetGrDevice(), GR_FORMAT_ARGB8888, dims, s_capture.data());
        for (u32 &p : s_capture)
            p |= 0xFF000000;
        s_wantCapture = false;
    }
    return FrameDefProc(hdr, data, result);
}

int BandProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(data);
        if (paint->dirtyLayers & 1) {
            const float size[2] = {paint->clientWidth, paint->clientHeight};
            UiArtDrawLoadScreen(hdr->frameId, size, 0);
        }
    }
    return FrameDefProc(hdr, data, result);
}

bool ReadFile(const std::string &path, std::vector<char> *bytes) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;)
        bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(f);
    return true;
}

class UiArtGl : public PropContextTest {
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
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kSide);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kSide);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        if (!GrDeviceValidate(m_device))
            GTEST_SKIP() << "no OpenGL 4.5 game window on the off-screen video driver";
        GlFuncs gl;
        ASSERT_TRUE(GlFuncsLoad(&gl));
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");

        // The band's placeholder texture, made by the build, in an archive of the test's own.
        std::vector<char> tga;
        ASSERT_TRUE(ReadFile(std::string(VY_TEST_ART_DIR) + "/205455.tga", &tga));
        m_archivePath = TestU16(m_dir.File("art.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        HFile file = FileOpenArchiveStream(m_archive, UI_ART_LOAD_SCREEN_BAND, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, tga.data(), unsigned(tga.size()));
        HandleClose(file);
        FileArchiveSetAutoFlush(m_archive, TRUE);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());

        const u32 size[2] = {kSide, kSide};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(m_device);
        m_started = true;
        // A small window's UI screen is 792 units wide; a smaller text scale widens it past 1024.
        FrameSetTextScale(-3);
        const FrameId capture = FrameCreate(0, 0, 2, CaptureProc, nullptr, nullptr);
        FrameRegisterMsg(capture, FRAME_MSG_FRAME_END);
    }
    void TearDown() override {
        if (m_started) {
            FrameSetTextScale(0);
            FrameShutdown();
            FrameIdFlushPending();
            EventReleaseGrDevice();
        }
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
    // The band of a frame as wide as given and as high as the screen, once its texture has loaded
    // (the texture loader polls every few frames: the picture settles).
    std::vector<u32> Band(float width) {
        Coord2f screen;
        FrameGetScreenSize(&screen);
        const FrameId f = FrameCreate(0, 0, 3, BandProc, nullptr, nullptr);
        const Coord2f pos = {0, 0}, size = {width, screen.y};
        FrameSetRect(f, &pos, &size);
        std::vector<u32> image = Tick(16);
        for (unsigned i = 0; i < 64; ++i) {
            std::vector<u32> next = Tick(16);
            if (i >= 16 && next == image)
                break;
            image = next;
        }
        FrameDestroy(f);
        return image;
    }

    HGrDevice m_device = nullptr;
    bool m_started = false;
    std::string m_glVersion;
    CTestDir m_dir;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

TEST_F(UiArtGl, LoadScreenBandAtTwoWidths) {
    for (const auto &[width, name] : {std::pair{600.0f, "LoadScreenBand600"}, std::pair{1024.0f, "LoadScreenBand1024"}}) {
        const std::vector<u32> image = Band(width);
        ASSERT_EQ(image.size(), size_t(kSide) * kSide);
        // The top row carries the texture; the bottom row is the background.
        EXPECT_NE(image[8], kBackground) << name;
        EXPECT_EQ(image[size_t(kSide - 1) * kSide + kSide / 2], kBackground) << name;
        EXPECT_TRUE(GfxGoldenCompare(name, image, kSide, kSide, m_glVersion));
    }
}

}  // namespace uiartgltest

// The frame system on the OpenGL device (Mesa's software rasteriser through SDL's off-screen video
// driver) in a window of the fixture's size, for golden images of the user interface: each step
// starts from a background colour and is captured at its end. Art comes from an archive of the
// test's own. Without GL here the fixture skips with the reason.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtGr.h"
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

class UiGlHost : public PropContextTest {
protected:
    UiGlHost(u32 width, u32 height, u32 background) : m_width(width), m_height(height), m_background(background) {}

    // The device in its window with the clocks of the context, or a skip.
    void OpenDevice() {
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
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, m_width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, m_height);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        if (!GrDeviceValidate(m_device))
            GTEST_SKIP() << "no OpenGL 4.5 game window on the off-screen video driver";
        GlFuncs gl;
        ASSERT_TRUE(GlFuncsLoad(&gl));
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        m_glVersion = std::string(renderer ? renderer : "") + " | " + (version ? version : "");
    }
    // An empty archive as the default one.
    void OpenArchive() {
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
    }
    // The frame system on the device, with a top frame that captures each step's end.
    void StartFrames() {
        const u32 size[2] = {m_width, m_height};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(m_device);
        m_started = true;
        const FrameId capture = FrameCreate(0, 0, 2, CaptureProc, this, nullptr);
        FrameRegisterMsg(capture, FRAME_MSG_FRAME_END);
    }
    // The build's placeholder art VY_TEST_ART_DIR/<id>.tga as file id in the archive.
    void PutTestArt(u32 fileId) {
        std::vector<char> tga;
        if (FILE *f = fopen((std::string(VY_TEST_ART_DIR) + "/" + std::to_string(fileId) + ".tga").c_str(), "rb")) {
            char chunk[4096];
            for (size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;)
                tga.insert(tga.end(), chunk, chunk + n);
            fclose(f);
        }
        ASSERT_FALSE(tga.empty()) << fileId;
        PropContextSet(nullptr);
        HFile file = FileOpenArchiveStream(m_archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
        PropContextSet(Context());
        ASSERT_NE(file, nullptr);
        FileWrite(file, tga.data(), unsigned(tga.size()));
        HandleClose(file);
    }
    void StopFrames() {
        if (!m_started)
            return;
        FrameShutdown();
        FrameIdFlushPending();
        EventReleaseGrDevice();
        m_started = false;
    }
    void CloseArchive() {
        if (!m_archive)
            return;
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        m_archive = nullptr;
    }
    void CloseDevice() {
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        IDxD3dUnloadForTest();
        TimeResetModeForTest();
        setenv("VY_GFX", "null", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        PropContextTest::TearDown();
    }
    // One loop step from the background; the picture at its end, top row first.
    std::vector<u32> Tick(u32 ms) {
        GrDeviceClear(m_device, 7, &m_background);
        GrDeviceEndSubFrame(m_device);
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
        FrameElapsedHandler(&hdr, &ms);
        EventFrameRecord record = {};
        hdr.id = EVENT_FRAME_END;
        hdr.data = &record;
        m_wantCapture = true;
        m_capture.clear();
        FrameUpdateHandler(&hdr, &ms);
        return m_capture;
    }

    const u32 m_width, m_height, m_background;
    HGrDevice m_device = nullptr;
    std::string m_glVersion;
    CTestDir m_dir;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;

private:
    static int CaptureProc(const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            *hdr->param = *static_cast<void **>(data);
        if (hdr->msgId == FRAME_MSG_FRAME_END && *hdr->param) {
            auto *self = static_cast<UiGlHost *>(*hdr->param);
            if (self->m_wantCapture) {
                self->m_capture.assign(size_t(self->m_width) * self->m_height, 0);
                const u32 dims[2] = {self->m_width, self->m_height};
                GrDeviceCaptureScreen(EventGetGrDevice(), GR_FORMAT_ARGB8888, dims, self->m_capture.data());
                for (u32 &p : self->m_capture)
                    p |= 0xFF000000;
                self->m_wantCapture = false;
            }
        }
        return FrameDefProc(hdr, data, result);
    }

    bool m_started = false;
    bool m_wantCapture = false;
    std::vector<u32> m_capture;
};

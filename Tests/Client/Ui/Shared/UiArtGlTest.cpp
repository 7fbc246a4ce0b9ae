// The load screen's band drawn by the frame system on the OpenGL device (Mesa's software
// rasteriser through SDL's off-screen driver) with the generated placeholder texture, against
// golden images: a 128 x 128 window whose UI screen is wider than 1024 units, so the frame widths
// of 600 and 1024 units are drawn scaled.
// Without GL here the test skips with the reason.
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Client/Ui/Shared/UiArt.h"
#include "Tests/Client/Ui/UiGlHost.h"

namespace uiartgltest {

constexpr u32 kSide = 128;
constexpr u32 kBackground = 0xFF202020;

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

class UiArtGl : public UiGlHost {
protected:
    UiArtGl() : UiGlHost(kSide, kSide, kBackground) {}
    void SetUp() override {
        OpenDevice();
        if (IsSkipped() || HasFatalFailure())
            return;
        OpenArchive();
        if (HasFatalFailure())
            return;
        // The band's placeholder texture, made by the build.
        PutTestArt(UI_ART_LOAD_SCREEN_BAND);
        if (HasFatalFailure())
            return;
        FileArchiveSetAutoFlush(m_archive, TRUE);
        StartFrames();
        // A small window's UI screen is 792 units wide; a smaller text scale widens it past 1024.
        FrameSetTextScale(-3);
    }
    void TearDown() override {
        if (FrameIsStarted())
            FrameSetTextScale(0);
        StopFrames();
        CloseArchive();
        CloseDevice();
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

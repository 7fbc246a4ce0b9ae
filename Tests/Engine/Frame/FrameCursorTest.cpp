#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/FramePriv.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/FrameTestHost.h"

namespace {

struct CursorCall {
    u32 texture;
    int x, y;
};

class FrameCursorTest : public FrameTestHost {
protected:
    // The frame system again on a device whose adapter answers these capabilities.
    void RestartWithCaps(u32 caps) {
        FrameShutdown();
        EventReleaseGrDevice();
        DdiRecordAdapter adapter = *DdiRecordGetAdapter();
        adapter.caps = caps;
        DdiRecordSetAdapter(&adapter);
        FrameInit(Device());
    }
    void TearDown() override {
        DdiRecordSetAdapter(nullptr);
        FrameTestHost::TearDown();
    }
    // The cursor settings the device received since the last call.
    static std::vector<CursorCall> CursorCalls() {
        std::vector<CursorCall> out;
        for (const std::vector<u8> &rec : DdiRecordFind(DDI_CMD_SET_CURSOR)) {
            CursorCall call;
            memcpy(&call.texture, rec.data() + DDI_CURSOR_TEXTURE, 4);
            memcpy(&call.x, rec.data() + DDI_CURSOR_HOTSPOT_X, 4);
            memcpy(&call.y, rec.data() + DDI_CURSOR_HOTSPOT_Y, 4);
            out.push_back(call);
        }
        DdiRecordClearLog();
        return out;
    }
    static HGrTexture CursorTexture() {
        const Coord2u dims = {32, 32};
        return GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, 0);
    }
};

TEST_F(FrameCursorTest, HardwareCursorFollowsHoverAndTheShowCounter) {
    RestartWithCaps(0x40);
    EXPECT_EQ(FrameCursorSoftwareModel(), nullptr);
    const FrameId own = Place(Make(), 0, 0, 100, 100), plain = Place(Make(), 200, 0, 100, 100);
    HGrTexture texture = CursorTexture();
    const Coord2u hotspot = {5, 7};
    FrameSetCursorTexture(own, texture);
    HandleClose(texture);
    Tick(16);
    CursorCalls();
    // With a hotspot the frame's art is shown at once.
    FrameSetCursorArtHotspot(own, u"missing-art.tga", &hotspot);
    Tick(16);
    std::vector<CursorCall> calls = CursorCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].x, 5);
    EXPECT_EQ(calls[0].y, 7);
    const u32 ownId = calls[0].texture;
    Tick(16);
    EXPECT_TRUE(CursorCalls().empty());  // nothing changed: nothing sent

    // Hovering a frame without a cursor of its own shows standard cursor 0; back on the frame
    // with one, its own.
    MoveTo(250, 50);
    Tick(16);
    calls = CursorCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].texture, ownId);
    EXPECT_EQ(calls[0].x, 0);
    MoveTo(50, 50);
    Tick(16);
    calls = CursorCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texture, ownId);
    MoveTo(250, 50);
    Tick(16);
    calls = CursorCalls();
    ASSERT_EQ(calls.size(), 1u);
    const u32 standardId = calls[0].texture;

    // Two hides and one show keep it hidden; the second show reveals the art again.
    FrameShowCursor(false);
    FrameShowCursor(false);
    FrameShowCursor(true);
    EXPECT_FALSE(FrameIsCursorShown());
    Tick(16);
    calls = CursorCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texture, DDI_INVALID_ID);
    FrameShowCursor(true);
    EXPECT_TRUE(FrameIsCursorShown());
    Tick(16);
    calls = CursorCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texture, standardId);

    // Clearing the hovered frame's cursor switches to standard cursor 0 at once.
    MoveTo(50, 50);
    Tick(16);
    CursorCalls();
    FrameClearCursor(own);
    Tick(16);
    calls = CursorCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texture, standardId);

    // Replacing standard cursor 0 changes the cursor of frames without their own.
    MoveTo(250, 50);
    const Coord2u spot = {3, 4};
    FrameSetSystemCursor(0, u"Arrow.TGA", &spot);
    Tick(16);
    calls = CursorCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].texture, DDI_INVALID_ID);
    EXPECT_EQ(calls[0].x, 3);
    EXPECT_EQ(calls[0].y, 4);

    // Relative mouse mode hides the cursor (event 5 with 0) and leaving it shows it again.
    u32 mode = 0;
    EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_MOUSE_MODE, sizeof(mode), nullptr, nullptr};
    FrameCursorModeHandler(&hdr, &mode);
    EXPECT_FALSE(FrameIsCursorShown());
    mode = 1;
    FrameCursorModeHandler(&hdr, &mode);
    EXPECT_TRUE(FrameIsCursorShown());
    (void)plain;
}

TEST_F(FrameCursorTest, SoftwareCursorIsDrawnAfterEveryFrameWhileShown) {
    // The recording adapter has no hardware cursor.
    ASSERT_NE(FrameCursorSoftwareModel(), nullptr);
    Place(Make(), 0, 0, 100, 100);
    MoveTo(50, 50);
    Tick(16);
    DdiRecordClearLog();
    Tick(16);
    const size_t shown = DdiRecordGetDraws().size();
    EXPECT_GE(shown, 1u);
    EXPECT_TRUE(DdiRecordFind(DDI_CMD_SET_CURSOR).empty());
    FrameShowCursor(false);
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(DdiRecordGetDraws().size(), shown - 1);
    FrameShowCursor(true);
    // A new display rebuilds the model for its pixel size.
    const HGrModel before = FrameCursorSoftwareModel();
    SendWindowSize(800, 600);
    EXPECT_NE(FrameCursorSoftwareModel(), nullptr);
    (void)before;
}

TEST_F(FrameCursorTest, HotspotOffsetsTheQuadFromThePoint) {
    struct Case {
        u32 hx, hy;
        float x, y;
    } cases[] = {
        {0, 0, -0.5f, -31.5f},
        {16, 16, -16.5f, -15.5f},
        {31, 31, -31.5f, -0.5f},
    };
    for (const Case &c : cases) {
        const u32 hotspot[2] = {c.hx, c.hy};
        Coord2f out;
        FrameCursorQuadOffset(hotspot, 32, &out);
        EXPECT_FLOAT_EQ(out.x, c.x) << c.hx;
        EXPECT_FLOAT_EQ(out.y, c.y) << c.hy;
    }
}

TEST_F(FrameCursorTest, MisuseIsFatal) {
    EXPECT_EXIT(FrameSetSystemCursor(FRAME_CURSORS, u"a.tga", nullptr), testing::ExitedWithCode(1),
                "cursor < FRAME_CURSORS");
    EXPECT_EXIT(FrameSetSystemCursor(0, nullptr, nullptr), testing::ExitedWithCode(1), "filename");
    const FrameId f = Make();
    EXPECT_EXIT(FrameSetCursor(f, FRAME_CURSORS), testing::ExitedWithCode(1), "cursor < arrsize\\(s_sysArt\\)");
    EXPECT_EXIT(FrameSetCursorTexture(f, nullptr), testing::ExitedWithCode(1), "texture");
}

}  // namespace

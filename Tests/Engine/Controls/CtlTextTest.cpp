/*
 * Drives the text label, the image control and the image list cell as live frames, sending them
 * messages and reading back text, dirty layers, sizes and painted layers. The fixture hands decode
 * results and language changes to a label itself, so the test decides when a coded text stops
 * being pending. Parent notifications are recorded only after CollectNotes has run. Checks on
 * painted layers, and on the image rect that a paint sets, need a Tick first.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FramePriv.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace {

std::u16string Text(const TArray<char16_t> &a) {
    EXPECT_TRUE(a.Count() && a[a.Count() - 1] == 0);
    return a.Count() ? std::u16string(a.Ptr()) : std::u16string(u"<none>");
}

// Ignores every request, so a string that is asked for never arrives.
void NoDownload(unsigned) {}

class CtlTextTest : public FrameTestHost {
protected:
    // The text buffers are released before the base fixture takes the host down.
    void TearDown() override {
        TextReleaseBuffers();
        FrameTestHost::TearDown();
    }
    // English strings from a file that never appears: every decode stays pending, so decodes
    // come only from the test.
    void RegisterMissingStrings() {
        TextSetDownloadProc(NoDownload, 4);
        const std::u16string path = TestU16(m_dir.File("en"));
        const char16_t *paths[] = {path.c_str()};
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
        TextSetLanguage(LANGUAGE_ENGLISH);
    }
    static std::u16string Shown(FrameId f) {
        TArray<char16_t> a;
        CtlTextGetText(f, &a);
        return Text(a);
    }
    static std::u16string Coded(FrameId f) {
        TArray<char16_t> a;
        CtlTextGetCodedText(f, &a);
        return Text(a);
    }
    // Dispatches the message straight to the frame object without going through the decoder. The
    // value comes back as the data of the label's notification to its parent.
    static void Decoded(FrameId f, u32 value, const char16_t *text) {
        FrameMsgTextDecoded msg = {value, text};
        FrameDispatch(FrameIdGetObject(f), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    // Reaches this one frame only, so a test calls it for each label that should see the change.
    static void LanguageChanged(FrameId f, u32 flag) {
        FrameMsgLanguageChanged msg = {1, flag};
        FrameDispatch(FrameIdGetObject(f), FRAME_MSG_LANGUAGE_CHANGED, &msg, nullptr);
    }
    // The decode notifications the parent received since the last call: their values.
    std::vector<uintptr_t> DecodeNotes() { return std::exchange(m_notes, {}); }
    // The reaction captures this fixture and replaces whatever reaction was set before.
    void CollectNotes() {
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            // The cast is made for every message, but n is read only after msgId has proved that
            // data is a notification.
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == CTL_TEXT_NOTIFY_DECODED)
                m_notes.push_back(uintptr_t(n->notifyData));
            return 0;
        };
    }
    // One bit per layer that waits for a repaint; a Tick brings the mask back to zero.
    static u32 DirtyLayers(FrameId f) { return FrameIdGetObject(f)->content.dirtyLayers; }

    CTestDir m_dir;
    std::vector<uintptr_t> m_notes;
};

TEST_F(CtlTextTest, LiteralAndCodedLabelsAcrossALanguageChange) {
    RegisterMissingStrings();
    CollectNotes();
    const FrameId parent = Make();
    const FrameId literal = FrameCreate(parent, 0, 1, CtlTextProc, nullptr, nullptr);
    // Coded texts of string ids 1 and 2.
    const std::u16string one = TextEncodeId(1), two = TextEncodeId(2);
    // The creation parameter is the coded text, so this label starts out pending, while the
    // literal label above gets null and starts with an empty text.
    const FrameId coded = FrameCreate(parent, 0, 2, CtlTextProc, const_cast<char16_t *>(one.c_str()), nullptr);
    EXPECT_EQ(Shown(literal), u"");
    CtlTextSetText(literal, u"Plain");
    EXPECT_EQ(Shown(literal), u"Plain");
    EXPECT_EQ(Coded(literal), u"Plain");

    // Pending: no shown text, the coded text as given.
    EXPECT_EQ(Shown(coded), u"");
    EXPECT_EQ(Coded(coded), one);
    Decoded(coded, 0, u"Hello");
    EXPECT_EQ(Shown(coded), u"Hello");
    // The braces make a list with one element, zero, not an empty vector: exactly one
    // notification, carrying the value 0.
    EXPECT_EQ(DecodeNotes(), std::vector<uintptr_t>{0});

    // A language change: the literal label stays, the coded one is decoded again and notifies again.
    LanguageChanged(literal, 5);
    LanguageChanged(coded, 5);
    EXPECT_EQ(Shown(literal), u"Plain");
    // The old translation must vanish at once, before the new decode arrives; only the coded text
    // survives the change.
    EXPECT_EQ(Shown(coded), u"");
    EXPECT_EQ(Coded(coded), one);
    Decoded(coded, 5, u"Bonjour");
    EXPECT_EQ(Shown(coded), u"Bonjour");
    EXPECT_EQ(DecodeNotes(), std::vector<uintptr_t>{5});

    // A decode that arrives after a literal text replaced the coded one changes nothing.
    CtlTextSetCodedText(coded, two.c_str());
    // Setting a literal text drops the decode that string two was waiting for, so the late result
    // below must neither show nor notify.
    CtlTextSetText(coded, u"Literal");
    Decoded(coded, 0, u"Late");
    EXPECT_EQ(Shown(coded), u"Literal");
    EXPECT_TRUE(DecodeNotes().empty());
}

TEST_F(CtlTextTest, ColourChangesInvalidateOnlyWhenTheyChange) {
    const FrameId label = Place(FrameCreate(0, 0, 0, CtlTextProc, nullptr, nullptr), 0, 0, 100, 20);
    const u32 red = 0xFFFF0000u;
    CtlTextSetColor(label, &red);
    CtlTextSetText(label, u"x");
    // Paints once so that the dirty bits left by the setup are gone and later bits can only come
    // from a colour change.
    Tick(16);
    EXPECT_EQ(DirtyLayers(label), 0u);
    const u32 green = 0xFF00FF00u;
    CtlTextSetColor(label, &green);
    EXPECT_TRUE(DirtyLayers(label) & 1u << 6);
    // Going back to red before the next paint must still take effect: the getter reports the
    // colour last set, not the one last painted.
    CtlTextSetColor(label, &red);
    u32 colour = 0;
    FrameSendMsg(label, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, red);
    Tick(16);
    EXPECT_EQ(DirtyLayers(label), 0u);
    // Red is already current and painted, so setting it again must leave every layer clean.
    CtlTextSetColor(label, &red);
    EXPECT_EQ(DirtyLayers(label), 0u);
    // The model colour needs the model style.
    EXPECT_EXIT(FrameSendMsg(label, CTL_TEXT_MSG_SET_MODEL_COLOR, const_cast<u32 *>(&red), nullptr),
                testing::ExitedWithCode(1), "CTLTEXT_STYLE_MODEL");
    // A null output array ends the process with a message naming the parameter. EXPECT_EXIT runs
    // its statement in a child process, so the label and this test run carry on.
    EXPECT_EXIT(CtlTextGetText(label, nullptr), testing::ExitedWithCode(1), "decodedText");
}

TEST_F(CtlTextTest, SingleLineLabelMeasuresOneLineBeforeItHasText) {
    const FrameId line = FrameCreate(0, CTL_TEXT_STYLE_SINGLE_LINE, 0, CtlTextProc, nullptr, nullptr);
    const FrameId block = FrameCreate(0, 0, 0, CtlTextProc, nullptr, nullptr);
    Coord2f size;
    FrameMeasureUnbounded(&size, line);
    EXPECT_EQ(size.x, 0);
    // With the single-line style the height is one text line even without text, so the label does
    // not grow from nothing when its text arrives. The width is still 0, and the plain label below
    // measures 0 high.
    EXPECT_FLOAT_EQ(size.y, FrameGetTextHeight(line));
    FrameMeasureUnbounded(&size, block);
    EXPECT_EQ(size.y, 0);
}

// ---- image controls ----------------------------------------------------------------------------------

TEST_F(CtlTextTest, ScalingModesOfA200By100FrameShowingASquareImage) {
    // The frame is 2 times the image's width and 1 time its height. Fit takes the smaller factor:
    // 100 by 100, centred from x 50 to 150. Fill takes the larger: 200 by 200, centred from y -50
    // to 150, so 100/200 = 0.5 of the height shows, starting at 50/200 = 0.25. Fill from the
    // origin has the same size but starts at 0, so its uv offset is 0.
    const Coord2f frame = {200, 100}, image = {100, 100};
    struct Case {
        u32 styles;
        // The quad is the area drawn inside the frame; the rect is the whole scaled image, which
        // may reach beyond the frame.
        Rect2f quad;
        Rect2f rect;
        Coord2f uvSize, uvPos;
    } cases[] = {
        {0, {0, 0, 200, 100}, {0, 0, 200, 100}, {1, 1}, {0, 0}},
        {CTL_IMG_STYLE_FIT, {50, 0, 150, 100}, {50, 0, 150, 100}, {1, 1}, {0, 0}},
        {CTL_IMG_STYLE_FILL, {0, 0, 200, 100}, {0, -50, 200, 150}, {1, 0.5f}, {0, 0.25f}},
        {CTL_IMG_STYLE_FILL_ORIGIN, {0, 0, 200, 100}, {0, 0, 200, 200}, {1, 0.5f}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.styles);
        // Both rects go in without values, so each mode has to write them, while the uv pair goes
        // in covering the whole image.
        Rect2f quad, rect;
        Coord2f uvSize = {1, 1}, uvPos = {0, 0};
        CtlImgScale(c.styles, &frame, &image, &quad, &rect, &uvSize, &uvPos);
        EXPECT_EQ(quad.x0, c.quad.x0);
        EXPECT_EQ(quad.y0, c.quad.y0);
        EXPECT_EQ(quad.x1, c.quad.x1);
        EXPECT_EQ(quad.y1, c.quad.y1);
        EXPECT_EQ(rect.y0, c.rect.y0);
        EXPECT_EQ(rect.y1, c.rect.y1);
        EXPECT_EQ(rect.x0, c.rect.x0);
        EXPECT_EQ(uvSize.y, c.uvSize.y);
        EXPECT_EQ(uvPos.y, c.uvPos.y);
        EXPECT_EQ(uvSize.x, c.uvSize.x);
    }
}

TEST_F(CtlTextTest, ImageControlMapsPointsAndMeasuresWithinABox) {
    const Coord2u dims = {4, 4};
    HGrTexture texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, 0);
    const unsigned op = 0;
    const u32 flags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
    // The test gives up its texture handle once the material exists, and its material handle once
    // the control exists; the paint below must still produce a quad.
    HandleClose(texture);
    const Coord2f size = {64, 32}, uvSize = {1, 1}, uvPos = {0, 0};
    // The natural size of 64 by 32 has the same 2:1 shape as the 200 by 100 frame, so fill covers
    // the frame without cropping.
    CtlImgImage record = {material, uvSize, uvPos, size};
    const FrameId img = Place(FrameCreate(0, CTL_IMG_STYLE_FILL, 0, CtlImgProc, &record, nullptr), 0, 0, 200, 100);
    HandleClose(material);
    EXPECT_EQ(FrameGetMouseFlags(img), 0u);

    Coord2f out;
    // The width is the tighter limit: 32/64 = 0.5, so the 32 high image measures 16, well inside
    // the 100 allowed.
    const Coord2f max = {32, 100};
    FrameMeasure(&out, img, &max);
    EXPECT_FLOAT_EQ(out.x, 32);
    EXPECT_FLOAT_EQ(out.y, 16);

    // Before a paint the image rect is empty: every point maps to (0, 0).
    const Coord2f point = {20, 30}, half = {0.5f, 0.5f};
    FrameSendMsg(img, CTL_IMG_MSG_POINT_TO_NORMAL, const_cast<Coord2f *>(&point), &out);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    Tick(16);
    // Stops the test here if layer 5 does not exist, because the next line indexes it.
    ASSERT_EQ(FrameIdGetObject(img)->content.layers.size() > 5, true);
    EXPECT_EQ(FrameIdGetObject(img)->content.layers[5].size(), 1u);
    Coord2f back;
    FrameSendMsg(img, CTL_IMG_MSG_NORMAL_TO_POINT, const_cast<Coord2f *>(&half), &out);
    EXPECT_FLOAT_EQ(out.x, 100);
    EXPECT_FLOAT_EQ(out.y, 50);
    // Feeds the point just computed back in, so the two mappings must be inverses of each other.
    FrameSendMsg(img, CTL_IMG_MSG_POINT_TO_NORMAL, &out, &back);
    EXPECT_FLOAT_EQ(back.x, 0.5f);
    EXPECT_FLOAT_EQ(back.y, 0.5f);
    // The top-left corner of the image: the full 200-wide image is 100 high, so it fills the frame.
    const Coord2f corner = {0, 0};
    // Normal y runs down from the top edge while frame y runs up from the bottom, so normal y 0
    // lands at frame y 100.
    FrameSendMsg(img, CTL_IMG_MSG_NORMAL_TO_POINT, const_cast<Coord2f *>(&corner), &out);
    EXPECT_FLOAT_EQ(out.x, 0);
    EXPECT_FLOAT_EQ(out.y, 100);
}

TEST_F(CtlTextTest, ImageListCell) {
    const FrameId empty = Place(FrameCreate(0, 0, 0, CtlImageListProc, nullptr, nullptr), 0, 0, 40, 40);
    // The cell was created without a list, and choosing an index before it has one is fatal.
    EXPECT_EXIT(FrameSendMsg(empty, CTL_IMAGELIST_MSG_SET_INDEX, nullptr, nullptr), testing::ExitedWithCode(1),
                "m_imageList");
    const Coord2u dims = {24, 16};
    HFrameImageList list = FrameImageListCreateBlank(GR_FORMAT_ARGB8888, 0, 0, &dims);
    FrameImageListAllocIndex(list);
    // A list with no index chosen is valid: the cell measures 0 wide and paints nothing.
    CtlImageListSetImage(empty, list, CTL_IMAGELIST_NONE);
    Tick(16);
    Coord2f size;
    FrameMeasureUnbounded(&size, empty);
    EXPECT_EQ(size.x, 0);
    const Frame *frame = FrameIdGetObject(empty);
    // Layer 5 may be absent or present but empty; the size test comes first so that a short vector
    // is never indexed.
    EXPECT_TRUE(frame->content.layers.size() <= 5 || frame->content.layers[5].empty());

    // The index travels in the data pointer itself, so null means index 0 here and not a missing
    // argument.
    FrameSendMsg(empty, CTL_IMAGELIST_MSG_SET_INDEX, nullptr, nullptr);  // index 0
    Tick(16);
    EXPECT_EQ(frame->content.layers[5].size(), 1u);
    FrameMeasureUnbounded(&size, empty);
    EXPECT_EQ(size.x, 24);
    EXPECT_EQ(size.y, 16);
    HFrameImageList got = nullptr;
    // Starts at 7 so that the 0 expected below must have been written by the call.
    u32 index = 7;
    CtlImageListGetImage(empty, &got, &index);
    EXPECT_EQ(index, 0u);
    // Compares the objects behind the handles, since the returned handle is a separate one that
    // the test closes on its own.
    EXPECT_EQ(HandleGetObject(got, FRAME_IMAGE_LIST_KEY), HandleGetObject(list, FRAME_IMAGE_LIST_KEY));
    HandleClose(got);
    HandleClose(list);
    FrameDestroy(empty);
}

}  // namespace

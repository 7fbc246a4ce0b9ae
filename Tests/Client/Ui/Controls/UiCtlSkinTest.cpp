// The game control skins on the UI test host: which art each state draws (read from the scene
// dump), the insets and measures the skins answer, and the labelled edit box.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "Base/Event/EvtOs.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/Ime/OsIme.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlBtnPage.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAuto.h"
#include "Engine/Controls/CtlIme.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrameContentPriv.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace {

// The result is 13 characters, the same length Art cuts from a dump line, so the two can be
// compared whole. Art 134705 gives "file=0x020e31": lower-case hex, padded to six digits.
std::string File(u32 artId) {
    char text[32];
    snprintf(text, sizeof(text), "file=0x%06x", artId);
    return text;
}

// The art files of the dump lines of one content layer, in order ("" for models without art).
std::vector<std::string> Art(FrameId f, unsigned layer) {
    // One entry is pushed for each model line of the layer, so a comparison with the whole vector
    // also checks how many models there are and their order.
    std::vector<std::string> out;
    for (const std::string &line : FrameTestDumpLines(f)) {
        // A prefix test: the blank after the number keeps layer 1 from matching a line of layer
        // 10.
        if (line.rfind(std::to_string(layer) + " ", 0) != 0)
            continue;
        const size_t at = line.find("file=");
        // The image test comes first, so an image line is reported as "image" whatever else it
        // holds. Other lines give their "file=0x......" part, or "" where they have none.
        out.push_back(line.find(" image ") != std::string::npos ? "image"
                      : at == std::string::npos                  ? ""
                                                                 : line.substr(at, 13));
    }
    return out;
}

// The first texel corner of the layer's first model, in texels of a side-texel art.
Coord2f FirstTexel(FrameId f, unsigned layer, float side) {
    // The models belong to the frame's content, so the frame must have been drawn by a tick before
    // the call. A layer without models answers {-1, -1}, which no expected texel position equals.
    const HGrModel *models;
    if (FrameGetLayerModels(f, layer, &models) < 1)
        return {-1, -1};
    const GrSubmodel &sub = GrModelFromHandle(models[0])->m_submodel[0];
    u32 count, fvf;
    const void *vertices;
    GrGeosetGetVertexInfo(GrGeosetGetId(sub.geoset), &count, &vertices, &fvf);
    // The vertex buffer is read as FrameVertex without a look at the format in fvf, so this helper
    // fits only models built with that vertex layout.
    const FrameVertex &v = static_cast<const FrameVertex *>(vertices)[0];
    // Vertex coordinates run from 0 to 1 across the art. With a side of 128, a u of 0.33203125
    // becomes texel 42.5.
    return {v.u * side, v.v * side};
}

// Fixture for the skin tests: the frame test host plus an archive in a test directory, started
// preferences and the text styles 0, 3 and 8. TearDown undoes this in an order that matters,
// frames first and the archive after them.
class UiCtlSkinTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set with no property context selected, and the host's own context
        // is put back straight after. TearDown closes the archive under the same condition.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        // Preferences left by an earlier test are dropped first. The parameter flag is set before
        // PrefInitialize so that it is in force while the preferences start.
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        // The styles have to exist before a test creates its first control. Style 8 is the one the
        // page title button is expected to take.
        for (u32 style : {0u, 3u, 8u})
            FrameTextStyleSet(style, 0, 0, 0xFFF0F0F0u, nullptr);
    }
    void TearDown() override {
        FrameShutdown();  // lets go of the art before its archive
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        TextReleaseBuffers();
        // The handle is closed with no property context selected, as it was registered, and the
        // host's context is restored before the base class shuts down.
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // Waits, by path, for the archive file to be closed. This has to come before the fixture
        // object goes, because m_dir is destroyed with it.
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        FrameTestHost::TearDown();
    }
    // Puts the control's lower left corner at (100, 100). With the default size it covers 100 to
    // 220 across and 100 to 132 up, which is why the tests use (150, 110) as a point on it and
    // (20, 20) as one off it.
    static FrameId Control(FrameProc proc, u32 styles, float w = 120, float h = 32, FrameId parent = 0) {
        return Place(FrameCreate(parent, styles, 0, proc, nullptr, nullptr), 100, 100, w, h);
    }
    // The insets start at zero, so a frame whose classes add nothing answers {0, 0, 0, 0}. The
    // overlay and expand button checks rely on that.
    static FrameInsets Insets(FrameId f) {
        FrameInsets insets = {0, 0, 0, 0};
        FrameForwardMsg(f, FRAME_MSG_GET_INSETS, nullptr, &insets);
        return insets;
    }
    // Declared before the archive members, so it is built first and destroyed last.
    CTestDir m_dir;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

// Compares the sides one by one in the order of FrameInsets: left, bottom, right, top. The text in
// what names the case, since the line in a failure is always one of these four.
void ExpectInsets(const FrameInsets &got, const FrameInsets &want, const std::string &what) {
    EXPECT_EQ(got.left, want.left) << what;
    EXPECT_EQ(got.bottom, want.bottom) << what;
    EXPECT_EQ(got.right, want.right) << what;
    EXPECT_EQ(got.top, want.top) << what;
}

// A toggle button without the check indicator. The toggle style gives it a checked state, and the
// face then shows that state.
constexpr u32 kPush = CTL_BTN_STYLE_NO_INDICATOR | CTL_BTN_STYLE_TOGGLE;
// The same text File gives for art 134700. In the hover case it follows the face, so the glow is
// drawn after it on layer 0.
const std::string kGlow = "file=0x020e2c";

// Each case sets flags, check and enabled state on a new button, then compares the whole of layer
// 0. Disabled wins over checked: the case with both draws 134703, not the checked art 134704. A
// check box has neither face nor glow, even under the pointer.
TEST_F(UiCtlSkinTest, ButtonFacesFollowArtSetAndStateWithTheGlowOnHover) {
    const struct {
        const char *what;
        u32 classFlags, styles;
        bool checked, enabled, hover;
        // Expected entries of layer 0 in drawing order. An empty list means that nothing may be
        // drawn there.
        std::vector<std::string> layer0;
    } cases[] = {
        {"off", 0, kPush, false, true, false, {File(134705)}},
        {"checked", 0, kPush, true, true, false, {File(134704)}},
        {"disabled", 0, kPush, true, false, false, {File(134703)}},
        {"default off", 0, kPush | CTL_BTN_STYLE_DEFAULT, false, true, false, {File(134702)}},
        {"default on", 0, kPush | CTL_BTN_STYLE_ENTER_SPACE, true, true, false, {File(195338)}},
        {"compact off", UI_CTL_BTN_FLAG_COMPACT, kPush, false, true, false, {File(134709)}},
        {"compact on", UI_CTL_BTN_FLAG_COMPACT, kPush, true, true, false, {File(134708)}},
        {"compact disabled", UI_CTL_BTN_FLAG_COMPACT, kPush, false, false, false, {File(134707)}},
        {"hover", 0, kPush, false, true, true, {File(134705), kGlow}},
        {"check box: no face", 0, CTL_BTN_STYLE_TOGGLE, false, true, true, {}},
    };
    for (const auto &c : cases) {
        const FrameId f = Control(UiCtlBtnProc, c.styles);
        // The compact look is a flag of the skin class and not a frame style, so it is set for
        // UiCtlBtnProc after the frame is made.
        FrameSetClassFlags(f, UiCtlBtnProc, c.classFlags, 0);
        CtlBtnSetCheck(f, c.checked);
        FrameEnable(f, c.enabled);
        Tick(16);
        // (150, 110) lies on the button and (20, 20) outside it. The pointer is moved in every
        // case because its place carries over from the case before.
        MoveTo(c.hover ? 150 : 20, c.hover ? 110 : 20);
        Tick(16);
        Tick(16);
        EXPECT_EQ(Art(f, 0), c.layer0) << c.what;
        // All cases use the same rectangle, so a button left alive would lie under the pointer
        // together with the next one.
        FrameDestroy(f);
    }
}

// A page title as character creation makes it: text 348 on UiCtlBtnTitleProc.
static int TitleBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Only the base query is answered here. Everything else goes on through FrameDefProc to the
    // base class named below, so the button works as a UiCtlBtnTitleProc.
    if (hdr->msgId != FRAME_MSG_GET_BASE)
        return FrameDefProc(hdr, msgData, result);
    // Static, because the pointer to its characters is handed out as the creation parameter and
    // must stay valid after this function has returned.
    static const std::u16string s_label = TextEncodeId(348);
    auto *base = static_cast<FrameMsgGetBase *>(msgData);
    *base->styles |= 0x24000;
    *base->baseProc = UiCtlBtnTitleProc;
    *base->baseCreateParam = const_cast<char16_t *>(s_label.c_str());
    return 0;
}

// The page buttons name their base, label and styles; the styles reach the skin's face (Next
// the default face, Back and the title their own) and the title sets the title text style.
TEST_F(UiCtlSkinTest, PageButtonsGiveTheirLabelsStylesAndFaces) {
    const struct {
        const char *what;
        FrameProc proc, base;
        // The styles are those the class adds by itself. A textStyle of 0 means that the text
        // style is not checked for that row.
        u32 styles, textId, face, textStyle;
    } cases[] = {
        {"next", UiBtnNextProc, UiCtlBtnProc, 0x24000, 28, 134702, 0},
        {"back", UiBtnPrevProc, UiCtlBtnProc, 0x22000, 27, 134705, 0},
        {"title", TitleBtnProc, UiCtlBtnTitleProc, 0x24000, 348, 134702, 8},
    };
    for (const auto &c : cases) {
        // A style bit is already set before the query, to show that the class adds its styles and
        // keeps the caller's: 0x10 with 0x24000 must come back as 0x24010.
        u32 styles = 0x10, baseFlags = 0;
        FrameProc baseProc = nullptr;
        void *label = nullptr;
        FrameMsgGetBase get = {0, &styles, nullptr, &baseProc, &baseFlags, &label};
        // The query is built by hand and the class proc called directly, so the answers are
        // checked before any frame takes part.
        const FrameMsgHdr ask = {0, FRAME_MSG_GET_BASE, nullptr, 0, 0, 0};
        EXPECT_EQ(c.proc(&ask, &get, nullptr), 0) << c.what;
        EXPECT_EQ(styles, c.styles | 0x10) << c.what;
        EXPECT_EQ(baseProc, c.base) << c.what;
        // Stops the test here, since the next check reads the label as a string.
        ASSERT_NE(label, nullptr) << c.what;
        // Both sides are turned into strings so that the characters are compared and not two
        // addresses.
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(label)), std::u16string(TextEncodeId(c.textId)))
            << c.what;

        // The second half repeats the check through a real frame created with no styles, so the
        // bits found on it come from the class.
        const FrameId f = Control(c.proc, 0);
        EXPECT_TRUE(FrameTestStyles(f, c.styles)) << c.what;
        // This holds for the title too, whose direct base is UiCtlBtnTitleProc: the chain goes on
        // down to the common button skin.
        EXPECT_TRUE(FrameHasClass(f, UiCtlBtnProc)) << c.what;
        if (c.textStyle) {
            EXPECT_EQ(FrameGetTextStyle(f), c.textStyle) << c.what;
        }
        Tick(16);
        // The pointer is taken off the button, because hovering would add the glow as a second
        // entry on layer 0.
        MoveTo(20, 20);
        Tick(16);
        EXPECT_EQ(Art(f, 0), std::vector<std::string>{File(c.face)}) << c.what;
        FrameDestroy(f);
    }
}

// Indicator images of 21 texels side by side in a 128-texel art.
TEST_F(UiCtlSkinTest, CheckIndicatorShowsTheImageOfItsState) {
    const struct {
        bool checked, enabled, pushed;
        // Position of the expected image in the row. Pushing adds one to the enabled images, 0 to
        // 1 and 2 to 3, while the disabled ones come last with the checked image first.
        int image;
    } cases[] = {
        {false, true, false, 0}, {true, true, false, 2}, {false, true, true, 1},
        {true, true, true, 3},   {true, false, false, 4}, {false, false, false, 5},
    };
    for (const auto &c : cases) {
        const FrameId f = Control(UiCtlBtnProc, CTL_BTN_STYLE_TOGGLE, 120, 24);
        CtlBtnSetCheck(f, c.checked);
        FrameEnable(f, c.enabled);
        Tick(16);
        // The pointer is over the box in every case, pushed or not, so hovering by itself must not
        // change the image.
        MoveTo(110, 112);
        if (c.pushed)
            Press(110, 112);
        Tick(16);
        // 99 stands for no image found. Each dump line starts with its layer number, and stoul
        // stops at the blank after it, so the layer need not be known beforehand.
        unsigned layer = 99;
        for (const std::string &line : FrameTestDumpLines(f))
            if (line.find(" image ") != std::string::npos)
                layer = unsigned(std::stoul(line));
        // Without an image the whole dump is reported first, since the assertion below ends the
        // test and would show only the number 99.
        if (layer == 99)
            for (const std::string &line : FrameTestDumpLines(f))
                ADD_FAILURE() << line;
        ASSERT_NE(layer, 99u);
        // The first corner sits half a texel inside its image, so image 2 starts at 2 * 21 + 0.5 =
        // 42.5. The three digits in the message are checked, enabled and pushed.
        EXPECT_NEAR(FirstTexel(f, layer, 128).x, c.image * 21 + 0.5f, 0.01f) << c.checked << c.enabled << c.pushed;
        if (c.pushed)
            Release(10, 10);
        // The frame goes only after a held press was released at (10, 10), outside the control, so
        // that no press is carried into the next case.
        FrameDestroy(f);
    }
}

// Checking a button moves its content without resizing it. The default insets go from {10, 11, 10,
// 9} to {11, 10, 9, 10}, one unit right and one down, and both pairs still add up to 20. The
// compact button moves down only: its bottom goes from 5 to 4 and its top from 6 to 7.
TEST_F(UiCtlSkinTest, InsetsAndMeasuresOfButtons) {
    const struct {
        const char *what;
        u32 classFlags;
        bool checked;
        FrameInsets insets;
    } cases[] = {
        {"default", 0, false, {10, 11, 10, 9}},
        {"default checked", 0, true, {11, 10, 9, 10}},
        {"compact", UI_CTL_BTN_FLAG_COMPACT, false, {6, 5, 8, 6}},
        {"compact checked", UI_CTL_BTN_FLAG_COMPACT, true, {6, 4, 8, 7}},
    };
    for (const auto &c : cases) {
        const FrameId f = Control(UiCtlBtnProc, kPush);
        FrameSetClassFlags(f, UiCtlBtnProc, c.classFlags, 0);
        CtlBtnSetCheck(f, c.checked);
        ExpectInsets(Insets(f), c.insets, c.what);
        FrameDestroy(f);
    }
    // Minimum content widths (the measure adds the insets); a wide label keeps its own width.
    const Coord2f room = {1000, 100};
    // The left and right insets are 10 each, so a minimum of 100 measures 120 and one of 120
    // measures 140. With both flags set the result is 120: the 100 flag decides.
    for (const auto &[flags, width] : {std::pair{u32(UI_CTL_BTN_FLAG_MIN_WIDTH_100), 120.0f},
                                       std::pair{u32(UI_CTL_BTN_FLAG_MIN_WIDTH_120), 140.0f},
                                       std::pair{u32(UI_CTL_BTN_FLAG_MIN_WIDTH_100 | UI_CTL_BTN_FLAG_MIN_WIDTH_120), 120.0f}}) {
        const FrameId f = Control(UiCtlBtnProc, kPush);
        FrameSetClassFlags(f, UiCtlBtnProc, flags, 0);
        // A label short enough to stay below either minimum, so the flag alone sets the width.
        CtlBtnSetText(f, u"Ok");
        Coord2f size;
        FrameMeasure(&size, f, &room);
        EXPECT_EQ(size.x, width) << flags;
        FrameDestroy(f);
    }
    // The flat button moves its label while pushed; the expand button has none and toggles.
    const FrameId flat = Control(UiCtlFlatBtnProc, kPush);
    // Pushing turns {10, 10, 10, 10} into {12, 8, 8, 12}: the label moves two units right and two
    // down, and the room for it stays the same.
    ExpectInsets(Insets(flat), {10, 10, 10, 10}, "flat");
    Tick(16);
    MoveTo(110, 110);
    Press(110, 110);
    ExpectInsets(Insets(flat), {12, 8, 8, 12}, "flat pushed");
    Release(110, 110);
    const FrameId expand = Control(UiCtlBtnExpandProc, 0, 16, 16);
    ExpectInsets(Insets(expand), {0, 0, 0, 0}, "expand");
    // The button was created with style 0, so both bits come from its own class. The call returns
    // the styles under the mask, and 0x18000 means that both are set.
    EXPECT_EQ(FrameTestStyles(expand, CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_ACT_ON_PRESS), 0x18000u);
}

// The bar is found by its track and thumb art on any layer, and exactly two plain images must be
// drawn besides them, whichever way the bar lies.
TEST_F(UiCtlSkinTest, ScrollBarsUseTheArtOfTheirOrientation) {
    for (const bool horz : {false, true}) {
        const FrameId f = horz ? Control(UiCtlScrollProc, CTL_SCROLL_STYLE_HORZ, 200, 16)
                               : Control(UiCtlScrollProc, 0, 16, 200);
        CtlScrollRange range = {0, 100};
        FrameSendMsg(f, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        // This message takes its number in the pointer argument itself, unlike the range above,
        // which is passed by address.
        FrameSendMsg(f, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void *>(uintptr_t(10)), nullptr);
        Tick(16);
        // The entries of all layers are joined, so the check does not depend on which layer a part
        // is drawn on.
        std::vector<std::string> art;
        for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            for (const std::string &a : Art(f, layer))
                art.push_back(a);
        const std::string track = File(horz ? 134726 : 134725), thumb = File(horz ? 134728 : 134727);
        EXPECT_NE(std::find(art.begin(), art.end(), track), art.end()) << horz;
        EXPECT_NE(std::find(art.begin(), art.end(), thumb), art.end()) << horz;
        EXPECT_EQ(std::count(art.begin(), art.end(), "image"), 2) << horz;
        FrameDestroy(f);
    }
}

// The panel class and the skin border class draw the same art for the same flags.
TEST_F(UiCtlSkinTest, PanelArtInsetsAndFade) {
    // Where flags meet, the table shows which one decides: 0x14 holds 0x04 and 0x10 and draws
    // 134697, the art of 0x04. Only the 0x0A row has other insets than {6, 4, 6, 4}.
    const struct {
        u32 flags;
        u32 art;
        FrameInsets insets;
    } cases[] = {
        {0, 134698, {6, 4, 6, 4}},      {0x02, 134696, {6, 4, 6, 4}}, {0x04, 134697, {6, 4, 6, 4}},
        {0x0A, 156340, {4, 9, 4, 10}},  {0x10, 191395, {6, 4, 6, 4}}, {0x14, 134697, {6, 4, 6, 4}},
        {0x20, 134698, {6, 4, 6, 4}},
    };
    // Both names are converted to FrameProc so that the list has one element type. Every row runs
    // for both classes, which keeps their answers equal.
    for (FrameProc proc : {FrameProc(UiCtlPanelProc), FrameProc(UiCtlFrameSkinProc)}) {
        const std::string which = proc == UiCtlPanelProc ? "panel " : "skin border ";
        for (const auto &c : cases) {
            const FrameId f = Place(Make(), 100, 100, 200, 100);
            FrameAddClass(f, proc, c.flags);
            Tick(16);
            EXPECT_EQ(Art(f, 0), std::vector<std::string>{File(c.art)}) << which << c.flags;
            ExpectInsets(Insets(f), c.insets, which + std::to_string(c.flags));
            const HGrModel *models;
            // Exactly one model is required before models[0] is read for its colour.
            ASSERT_EQ(FrameGetLayerModels(f, 0, &models), 1u);
            const u32 colour = GrModelFromHandle(models[0])->m_submodel[0].color;
            // Compares two truth values, so it fails both when a faded panel is drawn in full
            // colour and when another panel is drawn faded.
            EXPECT_EQ(colour == 0x80FFFFFFu, (c.flags & UI_CTL_PANEL_FLAG_FADED) != 0) << which << c.flags;
            FrameDestroy(f);
        }
        // The overlay draws on layer 9 only and leaves the insets alone.
        const FrameId f = Place(Make(), 100, 100, 200, 100);
        // The thin flag is given along with the overlay flag, and the insets must still come back
        // as zero.
        FrameAddClass(f, proc, UI_CTL_PANEL_FLAG_OVERLAY | UI_CTL_PANEL_FLAG_THIN);
        Tick(16);
        EXPECT_EQ(Art(f, 9), std::vector<std::string>{File(144524)}) << which;
        EXPECT_EQ(Art(f, 0), std::vector<std::string>{}) << which;
        ExpectInsets(Insets(f), {0, 0, 0, 0}, which + "overlay");
        FrameDestroy(f);
    }
}

// The edit field by focus and read-only state; the input-method indicator's image by language and
// state, none for language 5 and none (not a stop) for a conversion state of another language.
TEST_F(UiCtlSkinTest, EditFieldAndInputMethodIndicator) {
    // The field is made once and goes through its states in turn, so the order of the steps
    // counts: unfocused, focused, then read-only while it still has the focus.
    const FrameId edit = Control(UiCtlEditProc, 0, 200, 24);
    EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
    ExpectInsets(Insets(edit), {6, 3, 6, 3}, "edit");
    Tick(16);
    EXPECT_EQ(Art(edit, 0), std::vector<std::string>{File(134716)});
    FrameSetFocus(edit);
    Tick(16);
    EXPECT_EQ(Art(edit, 0), std::vector<std::string>{File(134717)});
    // Read-only wins over focus: the field keeps the focus and yet goes back to the unfocused art
    // 134716.
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_READ_ONLY, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    Tick(16);
    EXPECT_EQ(Art(edit, 0), std::vector<std::string>{File(134716)});
    // The field must be writable again for the indicator cases below, which also rely on the focus
    // it still has.
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_READ_ONLY, nullptr, nullptr);

    FrameMsgInputLanguage language = {IME_LANG_CHT, 2};
    FrameForwardMsg(edit, FRAME_MSG_INPUT_LANGUAGE, &language, nullptr);
    // 17-texel images, seven to a row of the 128-texel art.
    const struct {
        u32 language, state;
        // Index of the expected image, counted along the rows, or -1 where no image may be drawn.
        int image;
    } cases[] = {
        {IME_LANG_CHT, 0, 0}, {IME_LANG_CHT, 1, 2}, {IME_LANG_CHS, 1, 3}, {IME_LANG_CHT, 0x10000, 5},
        {IME_LANG_CHS, 0x10000, 16}, {5, 1, -1}, {0, 1, -1}, {IME_LANG_KOREAN, 0x20000, -1},
    };
    for (const auto &c : cases) {
        const EventInputIndicator indicator = {c.language, c.state};
        EventSetInputIndicator(&indicator);
        // The indicator state is set outside the frame, so the field is marked for redrawing by
        // hand before the tick.
        FrameInvalidateContent(edit);
        Tick(16);
        unsigned layer = 99;
        for (const std::string &line : FrameTestDumpLines(edit))
            if (line.find(" image ") != std::string::npos)
                layer = unsigned(std::stoul(line));
        // When no image is expected the layer must have stayed at 99. The loop goes on from there
        // because there is no vertex to read.
        if (c.image < 0) {
            EXPECT_EQ(layer, 99u) << c.language << " " << c.state;
            continue;
        }
        ASSERT_NE(layer, 99u) << c.language << " " << c.state;
        // Only the column is compared. Image 16 is in column 16 % 7 = 2 and so starts at 2 * 17 +
        // 0.5 = 34.5.
        EXPECT_NEAR(FirstTexel(edit, layer, 128).x, (c.image % 7) * 17 + 0.5f, 0.01f) << c.language << " " << c.state;
    }
}

// Opened above its edit box the suggestion list is drawn upside down with its insets exchanged.
TEST_F(UiCtlSkinTest, PopupViewTurnsOverAboveItsEditBox) {
    const FrameId parent = Place(Make(), 100, 100, 200, 300);
    std::vector<std::string> lines[2];
    for (const bool above : {false, true}) {
        // The position is relative to the parent, which sits at (100, 100). The view at (10, 10)
        // therefore covers 110 to 170 up the screen, and the one at (10, 200) covers 300 to 360.
        const FrameId view = Place(FrameCreate(parent, 0, 1, UiCtlPopupViewProc, nullptr, nullptr), 10,
                                   above ? 200 : 10, 100, 60);
        Tick(16);
        // Read after a tick with the view in place. Only the bottom and top insets change places,
        // {4, 4, 4, 2} against {4, 2, 4, 4}.
        ExpectInsets(Insets(view), above ? FrameInsets{4, 2, 4, 4} : FrameInsets{4, 4, 4, 2}, above ? "above" : "below");
        Tick(16);
        EXPECT_EQ(Art(view, 0), std::vector<std::string>{File(142998)});
        // The bool serves as the index: 0 holds the view below and 1 the view above.
        lines[above] = FrameTestDumpLines(view);
        FrameDestroy(view);
    }
    // The art rect's bottom and top exchanged.
    ASSERT_EQ(lines[0].size(), 1u);
    ASSERT_EQ(lines[1].size(), 1u);
    EXPECT_NE(lines[0][0].find("nine 110.00 110.00 210.00 170.00"), std::string::npos) << lines[0][0];
    EXPECT_NE(lines[1][0].find("nine 110.00 360.00 210.00 300.00"), std::string::npos) << lines[1][0];
}

TEST_F(UiCtlSkinTest, LabeledEditHandsEditMessagesOnAndCentresItsLabel) {
    // The styles in the parameters are meant for the edit box inside the pair. The struct is
    // passed by address and lives until the end of the test.
    const UiCtlLabeledEditParams params = {CTL_EDIT_STYLE_NUMERIC, nullptr};
    const FrameId f = Place(FrameCreate(0, 0, 0, UiCtlLabeledEditProc, const_cast<UiCtlLabeledEditParams *>(&params),
                                        nullptr),
                            100, 100, 300, 40);
    const FrameId edit = FrameGetChild(f, UI_CTL_LABELED_EDIT_CHILD_EDIT);
    ASSERT_NE(edit, 0u);
    ASSERT_NE(FrameGetChild(f, UI_CTL_LABELED_EDIT_CHILD_LABEL), 0u);
    EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
    // The parameters name only the numeric style, so the 0x300 bits on the edit box are added by
    // the pair.
    EXPECT_EQ(FrameTestStyles(edit, CTL_EDIT_STYLE_NUMERIC | 0x300), CTL_EDIT_STYLE_NUMERIC | 0x300);
    // An edit message sent to the pair reaches the edit box.
    CtlEditSetText(f, u"42");
    // Read from the edit box directly, although the text was set on the pair, so it shows that the
    // message was handed down.
    EXPECT_EQ(CtlEditGetTextLength(edit), 2u);
    FrameEnable(f, false);
    EXPECT_FALSE(FrameIsEnabled(edit));
    Tick(16);
    Rect2f e;
    FrameGetScreenRect(edit, &e);
    // The pair covers 100 to 400 across. The edit box starts right of its left edge, which leaves
    // room for the label, and ends exactly at its right edge.
    EXPECT_GT(e.x0, 100.0f);
    EXPECT_EQ(e.x1, 400.0f);
    const Coord2f room = {300, 1000};
    Coord2f size;
    FrameMeasure(&size, f, &room);
    // The pair takes all the width it is offered, while its height comes from its content and is
    // only required to be above zero.
    EXPECT_EQ(size.x, 300.0f);
    EXPECT_GT(size.y, 0.0f);
}

}  // namespace

namespace {

// Open draws art 134715 whether or not the list is enabled.
TEST_F(UiCtlSkinTest, DropListArtOpenAndClosed) {
    const struct {
        bool open, enabled;
        u32 art;
    } cases[] = {{false, true, 134713}, {false, false, 300838}, {true, true, 134715}, {true, false, 134715}};
    for (const auto &c : cases) {
        const FrameId f = Control(UiCtlDropListProc, 0, 160, 32);
        CtlDropListAddItem(f, TextEncodeId(5), 1);
        ExpectInsets(Insets(f), {14, 9, 36, 11}, "drop list");
        Tick(16);
        if (c.open)
            FrameSendMsg(f, CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
        // Disabled only after the list was opened, so that the last row has a list that is both
        // open and disabled.
        FrameEnable(f, c.enabled);
        Tick(16);
        // The expected art depends on the list being open or closed, so the test stops here if
        // that state was not reached.
        ASSERT_EQ(CtlDropListIsOpen(f), c.open);
        EXPECT_EQ(Art(f, 0), std::vector<std::string>{File(c.art)}) << c.open << c.enabled;
        FrameDestroy(f);
    }
}

}  // namespace

// What the edit box, autocomplete, input-method and tab page skins tell the controls they sit on.
TEST_F(UiCtlSkinTest, SkinsNameTheirPartsToTheControlsBelow) {
    const FrameId edit = Control(UiCtlEditProc, 0, 200, 24);
    // Starts out empty, so what is found afterwards was filled in by the skin. The same goes for
    // the structs passed with the later queries.
    CtlEditCapsWarning warning = {nullptr, nullptr};
    FrameSendMsg(edit, CTL_EDIT_MSG_GET_CAPS_WARNING, nullptr, &warning);
    ASSERT_NE(warning.codedText, nullptr);
    EXPECT_EQ(std::u16string(warning.codedText), std::u16string(TextEncodeId(42)));
    EXPECT_EQ(warning.classProc, UiCtlTipProc);
    CtlEditChildProcs procs = {nullptr, nullptr, nullptr};
    FrameSendMsg(edit, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &procs);
    EXPECT_EQ(procs.candidateProc, UiCtlImeCandProc);
    EXPECT_EQ(procs.readingProc, UiCtlImeReadingProc);
    EXPECT_EQ(procs.scrollProc, UiCtlScrollProc);

    const FrameId autoEdit = Control(UiCtlEditAutoProc, 0, 200, 24);
    EXPECT_TRUE(FrameHasClass(autoEdit, UiCtlEditBoxProc));
    CtlEditAcMetrics ac = {};
    FrameSendMsg(autoEdit, CTL_EDITAC_MSG_GET_METRICS, nullptr, &ac);
    EXPECT_EQ(ac.itemProc, UiCtlTextSelProc);
    EXPECT_EQ(ac.listProc, UiCtlPopupViewProc);
    // The numbers are gathered into vectors so that one check covers them all and a failure prints
    // both lists.
    EXPECT_EQ(std::vector<float>({ac.leftInset, ac.extraWidth, ac.gapAbove, ac.offsetBelow, ac.maxHeight}),
              std::vector<float>({1, -1, 0, 0, 100}));

    const FrameId pages = Control(UiCtlTabPagesProc, 0, 300, 200);
    ExpectInsets(Insets(pages), {0, 0, 0, 0}, "tab pages");
    for (const bool single : {false, true}) {
        CtlPageMetrics m = CTL_PAGE_DEFAULT_METRICS;
        // The message argument carries the choice itself: 1 asks for the metrics of a single page
        // and 0 for those with tabs. A single page gets no classes and no spacing.
        FrameSendMsg(pages, CTL_PAGE_MSG_GET_METRICS, reinterpret_cast<void *>(uintptr_t(single)), &m);
        EXPECT_EQ(m.pageClass, single ? nullptr : UiCtlTabPageProc);
        EXPECT_EQ(m.buttonClass, single ? nullptr : UiCtlTabBtnProc);
        EXPECT_EQ(std::vector<float>({m.leftMargin, m.gap, m.rowGap, m.rowHeight, m.minWidth}),
                  single ? std::vector<float>({0, 0, 0, 0, 0}) : std::vector<float>({8, 0, -2, 26, 0}));
    }

    // Both input-method windows sit on a panel with flag 0x04; the candidate window names the
    // game's parts and spacing.
    for (FrameProc proc : {UiCtlImeCandProc, UiCtlImeReadingProc}) {
        const FrameId f = Control(proc, 0, 150, 100);
        EXPECT_TRUE(FrameHasClass(f, UiCtlPanelProc));
        FrameDestroy(f);
    }
    const FrameId cand = Control(UiCtlImeCandProc, 0, 150, 100);
    // Cleared first, so each class and spacing compared below is the skin's own answer.
    CtlImeCandClasses classes = {};
    FrameSendMsg(cand, CTL_IMECAND_MSG_GET_CLASSES, nullptr, &classes);
    EXPECT_EQ(classes.scrollProc, UiCtlScrollProc);
    EXPECT_EQ(std::vector<float>({classes.prevSpacing, classes.scrollSpacing, classes.pageTextSpacing,
                                  classes.numberWidth, classes.verticalMinWidth, classes.verticalNumberWidth}),
              std::vector<float>({2, 3, 6, 16, 60, 24}));
    // The window makes its page buttons by itself. The id must be valid before the insets are
    // asked for, because 0 is no frame.
    const FrameId next = FrameGetChild(cand, CTL_IMECAND_CHILD_NEXT);
    ASSERT_NE(next, 0u);
    ExpectInsets(Insets(next), {4, 4, 4, 4}, "page button");
}

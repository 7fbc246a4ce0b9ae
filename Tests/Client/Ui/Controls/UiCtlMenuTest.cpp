// Drop menus, their button and entries, the divider, and the shell seams they use, on the UI test
// host with an empty archive for the art.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Services/Url.h"
#include "Client/Ui/Controls/UiCtlMenu.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// One request for art, as flags, value and layer. The defaulted comparison lets the tests compare
// whole sequences, order included.
struct PaintRequest {
    u32 kind, value, layer;
    bool operator==(const PaintRequest &) const = default;
};
// Global because a frame procedure is a plain function with no way back to the fixture; SetUp
// clears it for each test.
std::vector<PaintRequest> g_paints;

// A window's button derived from the menu button: records the art it is asked for.
int ArtBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Naming the menu button as the base sends what is not handled here on to it through
    // FrameDefProc, so the button keeps its normal behaviour.
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlMenuBtnProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_PAINT_BACKGROUND) {
        const auto *req = static_cast<const FrameMsgPaintBackground *>(msgData);
        if (req->flags != 0) {   // 0: the frame system's own background request
            // Recorded in the order asked, which is how the tests see the background before the
            // face and the hover last.
            g_paints.push_back({req->flags, req->value, req->layer});
            return 1;
        }
    }
    return FrameDefProc(hdr, msgData, result);
}

// The test host with an archive, plus a parent that acts as the menu's owner: it fills the list on
// request and logs what the menu reports in m_events.
class UiCtlMenuTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The archive becomes the default while no property context is current, and TearDown
        // closes it in the same state.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        g_paints.clear();
        // The entries point into this string, so it must stay unchanged as long as a menu may be
        // filled from them.
        m_label = TextEncode(8, TEXT_PARAM_LITERAL_1, u"Entry", 0);
        Tick(16);
    }
    void TearDown() override {
        FrameShutdown();  // lets go of the art before its archive
        TextReleaseBuffers();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // Waits on the path only after the handle is closed; m_dir outlives this call, as it is
        // destroyed with the fixture.
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        CtlTestHost::TearDown();
    }

    // A 24 x 24 menu at (100, 100) of the parent, whose parent fills it with m_entries (the
    // second disabled) and records the notifications.
    FrameId Menu() {
        // The first field is the value an entry reports when chosen; the label pointer is borrowed
        // from m_label.
        m_entries = {{11, nullptr, UiCtlMenuBtnProc, nullptr, m_label.c_str()},
                     {22, nullptr, UiCtlMenuBtnProc, nullptr, m_label.c_str()},
                     {33, nullptr, UiCtlMenuBtnProc, nullptr, m_label.c_str()}};
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId != FRAME_MSG_NOTIFY || hdr->frameId != m_parent)
                return 0;
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            // m_menu is still 0 while FrameCreate runs, so notifications sent during creation are
            // not counted.
            if (n->frameId != m_menu)
                return 0;
            if (n->notifyId == UI_CTL_DROPMENU_NOTIFY_FILL) {
                // Notes whether the list was empty at the moment of the request. "fill empty" on a
                // refill shows that the old entries were removed first.
                u32 empty = 0;
                FrameSendMsg(List(), CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
                m_events.push_back(empty ? "fill empty" : "fill");
                // Three entries and a separator, hence the four items the tests expect, with the
                // separator at index 2.
                FrameSendMsg(m_menu, UI_CTL_DROPMENU_MSG_ADD_ENTRY, &m_entries[0], nullptr);
                FrameSendMsg(m_menu, UI_CTL_DROPMENU_MSG_ADD_DISABLED_ENTRY, &m_entries[1], nullptr);
                FrameSendMsg(m_menu, UI_CTL_DROPMENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
                FrameSendMsg(m_menu, UI_CTL_DROPMENU_MSG_ADD_ENTRY, &m_entries[2], nullptr);
            } else if (n->notifyId == UI_CTL_DROPMENU_NOTIFY_SELECT) {
                // Logs the value and whether the list still exists at that moment, which is how
                // the order of closing and reporting can be checked.
                m_events.push_back("select " + std::to_string(uintptr_t(n->notifyData)) +
                                   (List() ? " open" : " closed"));
            }
            return 0;
        };
        // The button's class and its starting value, 7, which comes back in the face's paint
        // request. The struct is a member, so it lives as long as the menu.
        m_create = {ArtBtnProc, reinterpret_cast<void *>(uintptr_t(7))};
        m_menu = Place(FrameCreate(m_parent, 0, 5, UiCtlDropMenuProc, &m_create, nullptr), 100, 100, 24, 24);
        // Lays out and paints once, so the first paint requests are already recorded on return.
        Tick(16);
        return m_menu;
    }
    // 0 while the menu is closed, so the tests use it as the open check too.
    FrameId List() const { return FrameGetChild(m_menu, CTL_LIST_ENTRIES); }
    FrameId Button() const {
        // Stays 0 if the menu does not answer, which callers can test for.
        FrameId button = 0;
        FrameSendMsg(m_menu, UI_CTL_DROPMENU_MSG_GET_BUTTON, nullptr, &button);
        return button;
    }
    // The list's items in order.
    std::vector<FrameId> Items() const {
        std::vector<FrameId> out;
        const FrameId list = List();
        // Walks the siblings from the first until 0 comes back; on a closed menu the list frame
        // itself is 0.
        for (FrameId f = FrameGetRelative(list, FRAME_REL_FIRST_SIBLING, 0); f;
             f = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, f))
            out.push_back(f);
        return out;
    }
    void ClickFrame(FrameId f) {
        Rect2f r;
        FrameGetScreenRect(f, &r);
        // An empty rectangle would send the click to some other frame. The assertion leaves only
        // this helper, not the calling test.
        ASSERT_GT(r.x1 - r.x0, 0) << f;
        ASSERT_GT(r.y1 - r.y0, 0) << f;
        Click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    }
    // The centre of the 24 x 24 menu at (100, 100).
    void ClickButton() { Click(112, 112); }

    CTestDir m_dir;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    std::u16string m_label;
    std::vector<UiCtlDropMenuEntry> m_entries;
    UiCtlDropMenuCreate m_create = {};
    FrameId m_menu = 0;
    std::vector<std::string> m_events;
};

// ---- opening and closing ---------------------------------------------------------------------------------

// One click on the button of an open menu closes it without reopening it; after the next render
// tick the button opens it again, and the list is filled afresh each time.
TEST_F(UiCtlMenuTest, AClickOnTheButtonOfAnOpenMenuClosesIt) {
    Menu();
    const FrameId button = Button();
    ASSERT_TRUE(button);
    EXPECT_EQ(FrameGetChild(m_menu, 0), button);
    ClickButton();
    ASSERT_TRUE(List());
    EXPECT_EQ(Items().size(), 4u);
    EXPECT_EQ(m_events, (std::vector<std::string>{"fill empty"}));
    // The ticks between clicks matter: the mark checked below lasts until the next one, and a
    // click before it would not open the menu.
    Tick(16);
    ClickButton();
    EXPECT_FALSE(List());
    EXPECT_EQ(FrameGetUserValue(button), 1u);   // until the next render tick
    // The closing click asked for no second fill.
    EXPECT_EQ(m_events.size(), 1u);
    Tick(16);
    EXPECT_EQ(FrameGetUserValue(button), 0u);
    ClickButton();
    ASSERT_TRUE(List());
    EXPECT_EQ(Items().size(), 4u);
    // Reopening found an empty list once more, so no entries are carried over from the first time.
    EXPECT_EQ(m_events, (std::vector<std::string>{"fill empty", "fill empty"}));
    // A click elsewhere closes the popup too.
    Tick(16);
    Click(600, 600);
    EXPECT_FALSE(List());
}

// An entry reports its value once, after the list is gone; a disabled one is grey and reports
// nothing; the separator is a divider with child code 1.
TEST_F(UiCtlMenuTest, EntriesReportTheirValueOnceAfterTheListIsGone) {
    Menu();
    ClickButton();
    Tick(16);
    std::vector<FrameId> items = Items();
    ASSERT_EQ(items.size(), 4u);
    // An entry frame carries its entry's value as its user value.
    EXPECT_EQ(FrameGetUserValue(items[0]), 11u);
    EXPECT_TRUE(FrameHasClass(items[2], UiCtlDividerProc));
    EXPECT_EQ(FrameGetChildId(items[2]), 1u);
    u32 colour = 0;
    // Child 1 of an entry is its label; the icon is a separate child.
    FrameSendMsg(FrameGetChild(items[1], 1), CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, 0xFFA0A0A0u);
    FrameSendMsg(FrameGetChild(items[0], 1), CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, 0xFFF0F0F0u);
    // A click on the disabled entry also leaves the menu open, so items is still valid for the
    // next click.
    ClickFrame(items[1]);
    EXPECT_TRUE(List());
    EXPECT_TRUE(m_events.size() == 1);
    Tick(16);
    // Index 3 is the third entry, after the separator, so the value is 33.
    ClickFrame(items[3]);
    EXPECT_FALSE(List());
    EXPECT_EQ(m_events, (std::vector<std::string>{"fill empty", "select 33 closed"}));
    // One more tick would bring out a report sent twice or late.
    Tick(16);
    EXPECT_EQ(m_events.size(), 2u);
}

// A hovered entry shows the hover colour and lights its icon.
TEST_F(UiCtlMenuTest, AHoveredEntryLightsItsLabelAndIcon) {
    Menu();
    ClickButton();
    Tick(16);
    const FrameId entry = Items()[0];
    Rect2f r;
    FrameGetScreenRect(entry, &r);
    MoveTo((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    u32 colour = 0;
    FrameSendMsg(FrameGetChild(entry, 1), CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, 0xFFFFEAB8u);
    MoveTo(600, 600);
    // The normal colour returns without a tick, as soon as the mouse has left.
    FrameSendMsg(FrameGetChild(entry, 1), CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, 0xFFF0F0F0u);
}

TEST_F(UiCtlMenuTest, RefillAsksAgainOnlyWhileOpenAndDisablingCloses) {
    Menu();
    // On a closed menu the refill neither asks the owner nor opens the list.
    FrameSendMsg(m_menu, UI_CTL_DROPMENU_MSG_REFILL, nullptr, nullptr);
    EXPECT_TRUE(m_events.empty());
    EXPECT_FALSE(List());
    ClickButton();
    FrameSendMsg(m_menu, UI_CTL_DROPMENU_MSG_REFILL, nullptr, nullptr);
    EXPECT_EQ(m_events, (std::vector<std::string>{"fill empty", "fill empty"}));
    // Four and not eight: the refill replaces the entries instead of adding to them.
    EXPECT_EQ(Items().size(), 4u);
    // Disabling takes the open list away and passes on to the button.
    FrameEnable(m_menu, false);
    EXPECT_FALSE(List());
    EXPECT_FALSE(FrameIsEnabled(Button()));
    FrameEnable(m_menu, true);
    EXPECT_TRUE(FrameIsEnabled(Button()));
}

TEST_F(UiCtlMenuTest, MisuseIsFatal) {
    Menu();
    // The menu is closed, so there is no list to add to; entries may be sent only while it is
    // open, as during a fill. The statement runs in a child process, so the checks after it still
    // start from an intact menu.
    EXPECT_EXIT(FrameSendMsg(m_menu, UI_CTL_DROPMENU_MSG_ADD_ENTRY, &m_entries[0], nullptr),
                testing::ExitedWithCode(1), "listFrame");
    // The caller has to supply the place for the button's id.
    EXPECT_EXIT(FrameSendMsg(m_menu, UI_CTL_DROPMENU_MSG_GET_BUTTON, nullptr, nullptr), testing::ExitedWithCode(1),
                "buttonFrameId");
    // A menu cannot do without its create parameter, as that names the button's class.
    EXPECT_EXIT(FrameCreate(m_parent, 0, 6, UiCtlDropMenuProc, nullptr, nullptr), testing::ExitedWithCode(1),
                "msg.createParam");
}

// ---- menu button -----------------------------------------------------------------------------------------

TEST_F(UiCtlMenuTest, MenuButtonIsASquareOfAtMost24) {
    const FrameId b = FrameCreate(m_parent, 0, 9, UiCtlMenuBtnProc, nullptr, nullptr);
    const struct {
        Coord2f offered, measured;
    } cases[] = {{{100, 18}, {18, 18}}, {{100, 100}, {24, 24}}, {{10, 100}, {10, 10}}};
    // The side is the smallest of the offered width, the offered height and 24: 100 x 18 gives 18,
    // 10 x 100 gives 10.
    for (const auto &c : cases) {
        Coord2f out;
        FrameMeasure(&out, b, &c.offered);
        EXPECT_EQ(out.x, c.measured.x) << c.offered.x << "x" << c.offered.y;
        EXPECT_EQ(out.y, c.measured.y) << c.offered.x << "x" << c.offered.y;
    }
}

// The art asked of the derived class: background and face, down or up, the hover over an up
// button; the value set through the menu reaches the face.
TEST_F(UiCtlMenuTest, MenuButtonAsksItsClassForArt) {
    Menu();
    // An up button asks for 2 and then 5, a down one for 1 and then 4; 3 is the hover. Only the
    // face carries the value, and each request sits one layer above the one before.
    const std::vector<PaintRequest> up = {{2, 0, 0}, {5, 7, 1}};
    EXPECT_EQ(g_paints, up);
    // Requests pile up across ticks, so the list is cleared before each new state.
    g_paints.clear();
    MoveTo(112, 112);
    Tick(16);
    const std::vector<PaintRequest> hover = {{2, 0, 0}, {5, 7, 1}, {3, 0, 2}};
    EXPECT_EQ(g_paints, hover);
    g_paints.clear();
    FrameSendMsg(m_menu, UI_CTL_DROPMENU_MSG_SET_VALUE, reinterpret_cast<void *>(uintptr_t(9)), nullptr);
    FrameSendMsg(Button(), UI_CTL_MENU_BTN_MSG_SET_DOWN, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    Tick(16);
    const std::vector<PaintRequest> down = {{1, 0, 0}, {4, 9, 1}};
    // The mouse is still over the button, yet no hover is asked for: that belongs to the up state
    // alone.
    EXPECT_EQ(g_paints, down);
}

// ---- divider ---------------------------------------------------------------------------------------------

TEST_F(UiCtlMenuTest, DividerInsetsAndThicknessFollowItsLook) {
    const float p = FrameGetPixelSize();
    // p is one pixel. Plain dividers are one pixel thick and keep their spacing in the insets;
    // framed ones have none and are 12 pixels thick. Insets run left, bottom, right, top.
    const struct {
        u32 styles;
        FrameInsets insets;
        Coord2f size;   // measured within 100 x 50; -1: as the default measure leaves it
    } cases[] = {
        {0, {0, 3 * p, 0, 4 * p}, {-1, p}},
        {UI_CTL_DIVIDER_STYLE_VERTICAL, {3 * p, 0, 3 * p, 0}, {p, -1}},
        {UI_CTL_DIVIDER_STYLE_FRAMED, {0, 0, 0, 0}, {-1, 12 * p}},
        {UI_CTL_DIVIDER_STYLE_FRAMED | UI_CTL_DIVIDER_STYLE_VERTICAL, {0, 0, 0, 0}, {12 * p, -1}},
    };
    for (const auto &c : cases) {
        const FrameId d = FrameCreate(m_parent, c.styles, 9, UiCtlDividerProc, nullptr, nullptr);
        FrameInsets insets = {};
        FrameForwardMsg(d, FRAME_MSG_GET_INSETS, nullptr, &insets);
        EXPECT_EQ(std::vector<float>({insets.left, insets.bottom, insets.right, insets.top}),
                  std::vector<float>({c.insets.left, c.insets.bottom, c.insets.right, c.insets.top}))
            << std::hex << c.styles;
        // -1 marks a dimension the case does not pin; only those with an expected value of 0 or
        // more are compared.
        Coord2f size = {-1, -1};
        FrameMsgMeasure measure = {{100, 50}, &size};
        FrameForwardMsg(d, FRAME_MSG_MEASURE, &measure, nullptr);
        if (c.size.x >= 0) {
            EXPECT_EQ(size.x, c.size.x) << std::hex << c.styles;
        }
        if (c.size.y >= 0) {
            EXPECT_EQ(size.y, c.size.y) << std::hex << c.styles;
        }
        // No look of the divider takes part in mouse input.
        EXPECT_EQ(FrameGetMouseFlags(d), 0u);
        FrameDestroy(d);
    }
}

// A vertical divider's art is the horizontal one mirrored across the diagonal; the others keep
// the world as it is.
TEST_F(UiCtlMenuTest, VerticalDividerMirrorsItsArt) {
    for (const u32 styles : {0u, u32(UI_CTL_DIVIDER_STYLE_ALT), u32(UI_CTL_DIVIDER_STYLE_FRAMED)}) {
        for (const bool vertical : {false, true}) {
            const u32 s = styles | (vertical ? UI_CTL_DIVIDER_STYLE_VERTICAL : 0u);
            const FrameId d = Place(FrameCreate(m_parent, s, 9, UiCtlDividerProc, nullptr, nullptr), 100, 100, 40, 60);
            // The tick lets the divider build its model before the layer is read.
            Tick(16);
            const HGrModel *models;
            ASSERT_EQ(FrameGetLayerModels(d, 0, &models), 1u) << std::hex << s;
            // Loading the model's transform changes the world matrix, so it is done on a pushed
            // level and popped again, which keeps one case out of the next.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrModelLoadTransform(models[0], 0);
            // Copied by value, as the pointer refers to the level that the next line pops.
            const GrMatrix m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            // Read by rows, x' = y + 0.5 and y' = x + 0.5: the axes change places and the result
            // is shifted by half a unit.
            const float mirrored[3][4] = {{0, 1, 0, 0.5f}, {1, 0, 0, 0.5f}, {0, 0, 1, 0}};
            const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned c = 0; c < 4; ++c)
                    EXPECT_FLOAT_EQ(m.m[r][c], vertical ? mirrored[r][c] : identity[r][c])
                        << std::hex << s << std::dec << " " << r << "," << c;
            FrameDestroy(d);
        }
    }
}

// ---- shell seams -----------------------------------------------------------------------------------------

// Coded texts need the text context of the host.
class UiShellSeamTest : public CtlTestHost {};

TEST_F(UiShellSeamTest, TimerRoundsDownAndReportsSecondChanges) {
    UiTimer t;
    UiTimerSet(&t, -10);
    EXPECT_EQ(UiTimerGetSeconds(&t), -10);
    // Starts as TRUE, so the timer has to write FALSE for the check to hold.
    BOOL changed = TRUE;
    // -10 + 0.4 is -9.6, which rounds down to -10; cutting off the fraction would have given -9
    // and a change too early.
    UiTimerAdvance(&t, 0.4f, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(UiTimerGetSeconds(&t), -10);
    // Now at -9, so the whole second has changed.
    UiTimerAdvance(&t, 0.6f, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(UiTimerGetSeconds(&t), -9);
    // -9 + 9.4 is 0.4, which gives 0. The change flag is optional and may be null.
    UiTimerAdvance(&t, 9.4f, nullptr);
    EXPECT_EQ(UiTimerGetSeconds(&t), 0);
    // Minutes and seconds of the magnitude.
    const struct {
        // The sign is dropped and minutes do not roll over into hours: 61 gives 01 and 01, -3600
        // gives 60 and 00.
        int seconds;
        const char16_t *minutes, *rest;
    } cases[] = {{-10, u"00", u"10"}, {0, u"00", u"00"}, {59, u"00", u"59"}, {61, u"01", u"01"}, {-3600, u"60", u"00"}};
    for (const auto &c : cases) {
        UiTimerSet(&t, c.seconds);
        const std::u16string got = UiTimerFormat(&t);
        // The expected text is encoded here from the two parts as literals 1 and 2; the final 0
        // ends the argument list.
        const std::u16string want = TextEncode(UI_TEXT_TIMER, TEXT_PARAM_LITERAL_1, c.minutes, TEXT_PARAM_LITERAL_2, c.rest, 0);
        EXPECT_EQ(got, want) << c.seconds;
    }
}

}  // namespace

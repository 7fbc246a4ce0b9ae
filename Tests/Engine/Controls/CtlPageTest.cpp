/*
 * Checks how a tabbed page control lays out its buttons and pages, which page it shows and what it
 * tells its parent. Button widths come from a fixed table and pages have a fixed size, so the
 * expected rectangles can be worked out by hand. Control builds a skinned control with its pages,
 * Tick runs the layout, and the tests then compare rectangles in which y grows upwards.
 * Notifications that reach the parent collect in m_notes, and the skin's single-page flags in
 * g_singleFlags.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace CtlPageTestNs {

namespace {

// Buttons as wide as this table says for their page; pages 50 x 30.
float g_widths[8] = {100, 80, 60, 40, 20, 10, 10, 10};

// A button's child id is the complement of its page code, so ~ gives the code back as the index
// into g_widths. Page codes whose buttons get measured must therefore stay below 8.
int FixedButtonProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<FrameMsgMeasure *>(data)->size = {g_widths[~FrameGetChildId(hdr->frameId)], 20};
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_GET_INSETS)
        return 0;  // none: the measured width is the button's width
    return FrameDefProc(hdr, data, result);
}

int PageContentProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<FrameMsgMeasure *>(data)->size = {50, 30};
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// A skin: the fixed-width button class on every button, and the single-page flag it was asked with.
std::vector<uintptr_t> g_singleFlags;
int SkinProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == CTL_PAGE_MSG_GET_METRICS) {
        // The default answer is filled in first and only the button class is replaced after it;
        // the other way round the default could overwrite the class.
        FrameDefProc(hdr, data, result);
        static_cast<CtlPageMetrics *>(result)->buttonClass = FixedButtonProc;
        g_singleFlags.push_back(reinterpret_cast<uintptr_t>(data));
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

class CtlPageTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        g_singleFlags.clear();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId != FRAME_MSG_NOTIFY || hdr->frameId != m_parent)
                return 0;
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (n->notifyId == CTL_PAGE_NOTIFY_CHANGED)
                m_notes.push_back({n->notifyId, uintptr_t(n->notifyData)});
            if (n->notifyId == CTL_PAGE_NOTIFY_PAGE) {
                const auto *page = static_cast<const CtlPageNotifyPage *>(n->notifyData);
                // Page code and data share one number, the code from bit 16 up: data 5 from page 2
                // is kept as 0x20005. The data has to stay below 0x10000 to be told apart from the
                // code.
                if (page->notifyId >= FRAME_NOTIFY_EX)
                    m_notes.push_back({page->notifyId, uintptr_t(page->pageCode) << 16 | uintptr_t(page->notifyData)});
            }
            return 0;
        };
    }
    FrameId Control(u32 styles, float w, float h, u32 pages) {
        const FrameId f = FrameCreate(m_parent, styles, CTL_PAGE, CtlPageProc, nullptr, nullptr);
        // The skin goes on before the first page is added, so that even the first button is made
        // with the fixed-width class.
        FrameAddClass(f, SkinProc, 0);
        Place(f, 0, 0, w, h);
        for (u32 p = 0; p < pages; ++p)
            AddPage(f, p);
        return f;
    }
    static FrameId AddPage(FrameId f, u32 code) {
        return CtlPageAddPage(f, nullptr, 0, code, PageContentProc, nullptr);
    }
    static Rect2f RectOf(FrameId f) {
        Coord2f pos, size;
        FrameGetRect(f, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    static FrameId Btn(FrameId f, u32 page) { return FrameGetChild(f, ~page); }
    std::vector<CtlTestNote> m_notes;
};

void ExpectRect(const Rect2f &r, float x0, float y0, float x1, float y1) {
    EXPECT_FLOAT_EQ(r.x0, x0);
    EXPECT_FLOAT_EQ(r.y0, y0);
    EXPECT_FLOAT_EQ(r.x1, x1);
    EXPECT_FLOAT_EQ(r.y1, y1);
}

// Room 250 shows the rule: the widths add up to 300, a cap of 80 gives 280, and a cap of 60 gives
// 240, which with four gaps of 1 fits as 244. The two widest stop level with the third, although
// 63 would fit too. At room 150 the cap is the equal share, 150 / 5 = 30, and the 20 stays as it
// is.
TEST_F(CtlPageTest, WidestButtonsNarrowFirstToFitTheRoom) {
    struct Case {
        float room;
        float widths[5];
    } cases[] = {
        {400, {100, 80, 60, 40, 20}},
        {250, {60, 60, 60, 40, 20}},
        {200, {40, 40, 40, 40, 20}},
        {150, {30, 30, 30, 30, 20}},
        {100, {20, 20, 20, 20, 20}},  // nothing left below the cap: the share, though the gaps overflow
    };
    for (const Case &c : cases) {
        const FrameId f = Control(0, c.room, 200, 5);
        Tick(16);
        float x = 0;
        for (u32 p = 0; p < 5; ++p) {
            SCOPED_TRACE(testing::Message() << "room " << c.room << " button " << p);
            ExpectRect(RectOf(Btn(f, p)), x, 180, x + c.widths[p], 200);
            x += c.widths[p] + 1;
        }
        ExpectRect(RectOf(CtlPageGetPageFrame(f, 0)), 0, 0, c.room, 180);
        FrameDestroy(f);
    }
}

// A row breaks where the next button and its gap of 1 no longer fit in 150: 100 + 1 + 80 is too
// long, 80 + 1 + 60 = 141 fits, and the 40 would take that to 182.
TEST_F(CtlPageTest, MultiRowWrapsAndMeasuresEveryRow) {
    const FrameId f = Control(CTL_PAGE_STYLE_MULTI_ROW, 150, 200, 5);
    Tick(16);
    Tick(16);
    // 100 | 80 60 | 40 20, each row 20 lower.
    ExpectRect(RectOf(Btn(f, 0)), 0, 180, 100, 200);
    ExpectRect(RectOf(Btn(f, 1)), 0, 160, 80, 180);
    ExpectRect(RectOf(Btn(f, 2)), 81, 160, 141, 180);
    ExpectRect(RectOf(Btn(f, 3)), 0, 140, 40, 160);
    ExpectRect(RectOf(Btn(f, 4)), 41, 140, 61, 160);
    // Three rows of 20 leave 140 of the 200 for the page.
    ExpectRect(RectOf(CtlPageGetPageFrame(f, 4)), 0, 0, 150, 140);
    Coord2f size;
    const Coord2f room = {150, 1000};
    FrameMeasure(&size, f, &room);
    EXPECT_FLOAT_EQ(size.y, 30 + 3 * 20);
    // The width asked for is the page's 50, not that of the longest row.
    EXPECT_FLOAT_EQ(size.x, 50);
}

// With one page the button exists but is hidden, so the page takes all 200 and the measure is its
// own 30. The second page brings the row back: 180 for the page, and 30 + 20 = 50 measured.
TEST_F(CtlPageTest, HideSingleTabShowsButtonsFromTheSecondPage) {
    const FrameId f = Control(CTL_PAGE_STYLE_HIDE_SINGLE_TAB, 300, 200, 1);
    Tick(16);
    EXPECT_FALSE(FrameIsShown(Btn(f, 0)));
    ExpectRect(RectOf(CtlPageGetPageFrame(f, 0)), 0, 0, 300, 200);
    Coord2f size;
    FrameMeasureUnbounded(&size, f);
    EXPECT_FLOAT_EQ(size.y, 30);
    AddPage(f, 1);
    Tick(16);
    EXPECT_TRUE(FrameIsShown(Btn(f, 0)));
    EXPECT_TRUE(FrameIsShown(Btn(f, 1)));
    ExpectRect(RectOf(CtlPageGetPageFrame(f, 0)), 0, 0, 300, 180);
    // The first page was asked in single-page mode, the second not; the older button kept its width.
    ASSERT_GE(g_singleFlags.size(), 2u);
    EXPECT_EQ(g_singleFlags[0], 1u);
    EXPECT_EQ(g_singleFlags[1], 0u);
    ExpectRect(RectOf(Btn(f, 0)), 0, 180, 100, 200);
    FrameMeasureUnbounded(&size, f);
    EXPECT_FLOAT_EQ(size.y, 50);
}

// None of these checks needs a tick: showing, checking and notifying all happen inside the call.
TEST_F(CtlPageTest, SelectionShowsOnePageAndNotifiesOnlyClicks) {
    const FrameId f = Control(0, 300, 200, 1);
    // The first page is shown at once, without a notification; later pages start hidden.
    EXPECT_EQ(CtlPageGetCurrent(f), 0);
    EXPECT_TRUE(FrameIsShown(CtlPageGetPageFrame(f, 0)));
    EXPECT_TRUE(CtlBtnGetCheck(Btn(f, 0)));
    const FrameId second = AddPage(f, 2);
    EXPECT_FALSE(FrameIsShown(second));
    EXPECT_TRUE(m_notes.empty());

    CtlSendMsg70(Btn(f, 2));  // a click
    EXPECT_EQ(m_notes, (std::vector<CtlTestNote>{{CTL_PAGE_NOTIFY_CHANGED, 2}}));
    EXPECT_EQ(CtlPageGetCurrent(f), 2);
    EXPECT_TRUE(FrameIsShown(second));
    EXPECT_FALSE(FrameIsShown(CtlPageGetPageFrame(f, 0)));
    EXPECT_FALSE(CtlBtnGetCheck(Btn(f, 0)));
    EXPECT_TRUE(CtlBtnGetCheck(Btn(f, 2)));

    m_notes.clear();
    CtlSendMsg70(Btn(f, 2));  // the current page again
    CtlPageSelect(f, 2);
    CtlPageSelect(f, 0);      // by message: not notified
    EXPECT_TRUE(m_notes.empty());
    EXPECT_EQ(CtlPageGetCurrent(f), 0);

    // A page's own notification reaches the parent with its page code.
    FrameNotify(second, 9, reinterpret_cast<void *>(uintptr_t(5)), nullptr);
    EXPECT_EQ(m_notes, (std::vector<CtlTestNote>{{9, (uintptr_t(2) << 16) | 5}}));

    CtlPageDisable(f, 2);
    EXPECT_FALSE(CtlPageIsEnabled(f, 2));
    CtlPageEnable(f, 2);
    EXPECT_TRUE(CtlPageIsEnabled(f, 2));
    EXPECT_EQ(CtlPageGetPageFrame(f, 7), 0u);
}

// ~3u is the button code of page 3. The wrong kind of code ends the process with exit code 1 and
// the failed condition on stderr; EXPECT_EXIT runs the call in a child process, so f stays usable
// for the next line.
TEST_F(CtlPageTest, ButtonAndPageCodesAreNotInterchangeable) {
    const FrameId f = Control(0, 300, 200, 4);
    EXPECT_EQ(CtlPageGetPageCode(f, ~3u), 3);
    EXPECT_EXIT(CtlPageGetPageCode(f, 3), testing::ExitedWithCode(1), "IsBtnCode\\(btnCode\\)");
    EXPECT_EXIT(CtlPageGetPageFrame(f, ~3u), testing::ExitedWithCode(1), "!IsBtnCode\\(pageCode\\)");
    EXPECT_EXIT(AddPage(f, ~5u), testing::ExitedWithCode(1), "!IsBtnCode\\(item.code\\)");
}

}  // namespace

}  // namespace CtlPageTestNs

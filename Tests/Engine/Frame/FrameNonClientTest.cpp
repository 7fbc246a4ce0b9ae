#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FramePriv.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/FrameTestHost.h"
#include "Tests/StringFileMaker.h"
#include "Tests/TestSupport.h"

namespace FrameNonClientTestNs {

namespace {

// A 120 x 80 window at (100, 100): 5-unit corners and left, right and bottom edges, a 2-unit top
// edge, a close box at x 100..110, y 65..75 of it, the caption above y 60, the client below.
int WindowHit(const Coord2f &p) {
    if (p.y > 75 && p.x < 5)
        return FRAME_HIT_TOPLEFT;
    if (p.y > 75 && p.x > 115)
        return FRAME_HIT_TOPRIGHT;
    if (p.y < 5 && p.x < 5)
        return FRAME_HIT_BOTTOMLEFT;
    if (p.y < 5 && p.x > 115)
        return FRAME_HIT_BOTTOMRIGHT;
    if (p.x < 5)
        return FRAME_HIT_LEFT;
    if (p.x > 115)
        return FRAME_HIT_RIGHT;
    if (p.y < 5)
        return FRAME_HIT_BOTTOM;
    if (p.y > 78)
        return FRAME_HIT_TOP;
    if (p.x >= 100 && p.x <= 110 && p.y >= 65 && p.y <= 75)
        return FRAME_HIT_CLOSE;
    if (p.y > 60)
        return FRAME_HIT_CAPTION;
    return FRAME_HIT_CLIENT;
}

std::vector<std::string> g_events;
std::vector<FrameMsgNonclientState> g_states;
int g_veto = 0;

class FrameNonClientTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        g_events.clear();
        g_states.clear();
        g_veto = 0;
        FrameTestReact() = [](const FrameMsgHdr *hdr, void *data, void *result) {
            switch (hdr->msgId) {
            case FRAME_MSG_HIT_TEST: {
                auto *test = static_cast<FrameMsgHitTest *>(data);
                if (*test->hit)
                    *test->hit = WindowHit(test->point);
                break;
            }
            case FRAME_MSG_NONCLIENT_STATE: g_states.push_back(*static_cast<FrameMsgNonclientState *>(data)); break;
            case FRAME_MSG_MOVE_BEGIN: g_events.push_back("move begin"); break;
            case FRAME_MSG_MOVE_END: g_events.push_back("move end"); break;
            case FRAME_MSG_RESIZE_BEGIN: g_events.push_back("resize begin"); break;
            case FRAME_MSG_RESIZE_END: g_events.push_back("resize end"); break;
            case FRAME_MSG_QUERY_CLOSE: *static_cast<int *>(result) = g_veto; break;
            case FRAME_MSG_MEASURE: *static_cast<FrameMsgMeasure *>(data)->size = {120, 80}; return 1;
            default: break;
            }
            return 0;
        };
        m_window = Place(Make(), 100, 100, 120, 80);
        Tick(16);
    }
    Rect2f Rect() {
        Tick(16);
        Coord2f pos, size;
        FrameGetRect(m_window, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    FrameId m_window = 0;
};

TEST_F(FrameNonClientTest, CaptionDragMovesOnlyPastTheThreshold) {
    MoveTo(150, 170);
    Press(150, 170);
    MoveTo(153, 170);
    EXPECT_EQ(Rect().x0, 100);
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(FrameGetState(m_window) & FRAME_STATE_MOVING);
    MoveTo(155, 170);
    const Rect2f moved = Rect();
    EXPECT_EQ(moved.x0, 105);
    EXPECT_EQ(moved.y0, 100);
    EXPECT_TRUE(FrameGetState(m_window) & FRAME_STATE_MOVING);
    // Later moves follow the mouse, also back inside the threshold.
    MoveTo(152, 168);
    EXPECT_EQ(Rect().x0, 102);
    EXPECT_EQ(Rect().y0, 98);
    Release(152, 168);
    EXPECT_FALSE(FrameGetState(m_window) & FRAME_STATE_MOVING);
    EXPECT_EQ(g_events, (std::vector<std::string>{"move begin", "move end"}));
    EXPECT_EQ(Rect().x1 - Rect().x0, 120);
}

TEST_F(FrameNonClientTest, ResizeRules) {
    struct Case {
        const char *name;
        Coord2f from, to;
        Coord2u defSize, maxTrack;
        Rect2f want;
    };
    const Case cases[] = {
        // The left edge stops at the default width with the right edge kept.
        {"default width", {102, 120}, {152, 120}, {100, 0}, {0, 0}, {120, 100, 220, 180}},
        {"left edge wider", {102, 120}, {82, 120}, {0, 0}, {0, 0}, {80, 100, 220, 180}},
        // Never below 10, the left edge kept.
        {"minimum", {218, 120}, {0, 120}, {0, 0}, {0, 0}, {100, 100, 110, 180}},
        // A corner never exceeds the max track size; the bottom and left edges stay.
        {"max track", {218, 178}, {1000, 760}, {0, 0}, {400, 600}, {100, 100, 500, 700}},
        {"top-left corner", {102, 178}, {92, 198}, {0, 0}, {0, 0}, {90, 100, 220, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Place(m_window, 100, 100, 120, 80);
        FrameSetDefSize(m_window, &c.defSize);
        FrameSetMaxTrackSize(m_window, &c.maxTrack);
        Tick(16);
        g_events.clear();
        Drag(c.from.x, c.from.y, c.to.x, c.to.y);
        const Rect2f r = Rect();
        EXPECT_EQ(r.x0, c.want.x0);
        EXPECT_EQ(r.y0, c.want.y0);
        EXPECT_EQ(r.x1, c.want.x1);
        EXPECT_EQ(r.y1, c.want.y1);
        EXPECT_EQ(g_events, (std::vector<std::string>{"resize begin", "resize end"}));
        EXPECT_FALSE(FrameGetState(m_window) & FRAME_STATE_SIZING);
    }
}

TEST_F(FrameNonClientTest, TheMaxSizeBoundsAResizeByTheCorner) {
    Place(m_window, 100, 100, 120, 80);
    const Coord2u max = {150, 90};
    FrameSetMaxSize(m_window, &max);
    Coord2u got = {};
    FrameGetMaxTrackSize(m_window, &got);
    EXPECT_EQ(got.x, 150u);
    EXPECT_EQ(got.y, 90u);
    Tick(16);
    Drag(218, 178, 400, 400);
    Rect2f r = Rect();
    EXPECT_EQ(r.x1 - r.x0, 150);
    EXPECT_EQ(r.y1 - r.y0, 90);
    // Zero sides take the bound away again.
    const Coord2u none = {0, 0};
    FrameSetMaxSize(m_window, &none);
    Tick(16);
    Drag(248, 188, 300, 200);
    r = Rect();
    EXPECT_EQ(r.x1 - r.x0, 202);
    EXPECT_EQ(r.y1 - r.y0, 102);
}

TEST_F(FrameNonClientTest, ASelfSizedWidthStaysSelfSized) {
    Place(m_window, 100, 100, 0, 80);
    EXPECT_EQ(Rect().x1, 220);   // measured
    Drag(150, 179, 150, 199);
    const Rect2f r = Rect();
    EXPECT_EQ(r.y0, 100);
    EXPECT_EQ(r.y1, 200);
    EXPECT_EQ(r.x1 - r.x0, 120);
    FramePlacement p;
    FrameGetPlacement(m_window, &p);
    EXPECT_EQ(p.left, p.right);
}

TEST_F(FrameNonClientTest, CloseButtonStatesAndVeto) {
    // Pressed and released elsewhere: the states follow, the window stays.
    MoveTo(205, 170);
    Press(205, 170);
    ASSERT_EQ(g_states.size(), 1u);
    EXPECT_EQ(g_states[0].clickElement, 2u);
    EXPECT_EQ(g_states[0].trackElement, 2u);
    EXPECT_EQ(g_states[0].changedMask, 1u << 2);
    MoveTo(150, 170);
    ASSERT_EQ(g_states.size(), 2u);
    EXPECT_EQ(g_states[1].trackElement, 12u);
    EXPECT_EQ(g_states[1].changedMask, (1u << 2) | (1u << 12));
    // The paint record carries them while pressed.
    Tick(16);
    Release(150, 170);
    ASSERT_EQ(g_states.size(), 3u);
    EXPECT_EQ(g_states[2].clickElement, 0u);
    EXPECT_EQ(g_states[2].trackElement, 12u);
    EXPECT_EQ(g_states[2].changedMask, 1u << 2);
    EXPECT_TRUE(FrameIsValid(m_window));

    // A vetoed close leaves it as any release does.
    g_veto = 1;
    MoveTo(205, 170);
    Press(205, 170);
    Release(205, 170);
    ASSERT_TRUE(FrameIsValid(m_window));
    EXPECT_EQ(g_states.back().clickElement, 0u);
    EXPECT_EQ(g_states.back().trackElement, 2u);

    g_veto = 0;
    Press(205, 170);
    Release(205, 170);
    EXPECT_FALSE(FrameIsValid(m_window));
    // Leaving the window after all that changes nothing.
    MoveTo(500, 500);
}

TEST_F(FrameNonClientTest, PaintRecordAndLeavingTheFrame) {
    FrameMsgPaint seen = {};
    const FrameId window = m_window;
    FrameTestReact() = [&seen, window](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == FRAME_MSG_HIT_TEST) {
            auto *test = static_cast<FrameMsgHitTest *>(data);
            if (*test->hit)
                *test->hit = WindowHit(test->point);
        }
        if (hdr->msgId == FRAME_MSG_PAINT && hdr->frameId == window)
            seen = *static_cast<FrameMsgPaint *>(data);
        if (hdr->msgId == FRAME_MSG_NONCLIENT_STATE)
            g_states.push_back(*static_cast<FrameMsgNonclientState *>(data));
        return 0;
    };
    MoveTo(205, 170);
    Press(205, 170);
    FrameInvalidateContent(m_window);
    Tick(16);
    EXPECT_EQ(seen.clickElement, 2u);
    EXPECT_EQ(seen.trackElement, 2u);
    Release(150, 170);
    // The mouse leaves: the frame stops being tracked and says so.
    MoveTo(600, 600);
    EXPECT_EQ(g_states.back().clickElement, 0u);
    EXPECT_EQ(g_states.back().trackElement, 0u);
    EXPECT_EQ(g_states.back().changedMask, 1u << 12);
    FrameInvalidateContent(m_window);
    Tick(16);
    EXPECT_EQ(seen.clickElement, 0u);
    EXPECT_EQ(seen.trackElement, 0u);
}

TEST_F(FrameNonClientTest, CursorPerElement) {
    // The standard cursors as the cursor module holds them.
    std::vector<const void *> art;
    for (u32 i = 0; i < FRAME_CURSORS; ++i) {
        FrameCursorSetStandard(i);
        art.push_back(FrameCursorActiveArt());
    }
    FrameCursorSetStandard(0);
    struct Case {
        float x, y;
        u32 cursor;
    } cases[] = {
        {102, 178, 5}, {218, 102, 5},   // top-left, bottom-right
        {218, 178, 4}, {102, 102, 4},   // top-right, bottom-left
        {102, 120, 2}, {218, 120, 2},   // left, right
        {150, 179, 3}, {150, 102, 3},   // top, bottom
        {150, 170, 0}, {150, 130, 0},   // caption, client
    };
    for (const Case &c : cases) {
        MoveTo(c.x, c.y);
        EXPECT_EQ(FrameCursorActiveArt(), art[c.cursor]) << c.x << ", " << c.y;
    }
    // A press keeps the element's cursor while the mouse drags away from the edge.
    MoveTo(102, 120);
    Press(102, 120);
    MoveTo(60, 130);
    EXPECT_EQ(FrameCursorActiveArt(), art[2]);
    Release(60, 130);
}

// The frame that loses the nonclient focus hears of it first and may destroy itself or the frame
// that gains it; neither may stay the focus.
TEST_F(FrameNonClientTest, FocusMovesWhileTheOldFrameDestroysAFrame) {
    const auto react = FrameTestReact();
    for (const bool killOld : {true, false}) {
        SCOPED_TRACE(killOld ? "old frame dies" : "new frame dies");
        const FrameId window = Place(Make(), 100, 100, 120, 80);
        const FrameId other = Place(Make(), 400, 100, 120, 80);
        Tick(16);
        // Clicked on the caption: still tracked there after the release.
        Click(150, 170);
        const FrameId victim = killOld ? window : other;
        FrameTestReact() = [react, window, victim](const FrameMsgHdr *hdr, void *data, void *result) {
            if (hdr->msgId == FRAME_MSG_NONCLIENT_STATE && hdr->frameId == window &&
                static_cast<FrameMsgNonclientState *>(data)->trackElement == 0 && FrameIsValid(victim)) {
                FrameDestroy(victim);
                return 1;
            }
            return react(hdr, data, result);
        };
        MoveTo(450, 130);   // the other frame's client area
        EXPECT_FALSE(FrameIsValid(victim));
        FrameTestReact() = react;
        // The survivor still drags by its caption.
        const FrameId survivor = killOld ? other : window;
        const float x = killOld ? 450 : 150;
        Drag(x, 170, x + 20, 170);
        Tick(16);
        Coord2f pos;
        FrameGetRect(survivor, &pos, nullptr, nullptr, nullptr);
        EXPECT_EQ(pos.x, x - 30);
        FrameDestroy(survivor);
        MoveTo(0, 0);
        Tick(16);
    }
}

// Disabling a window mid-drag ends the drag as a release does.
TEST_F(FrameNonClientTest, DisabledMidDragEndsTheDrag) {
    struct Case {
        const char *name;
        Coord2f from;
        u32 state;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"caption", {150, 170}, FRAME_STATE_MOVING, {"move begin", "move end"}},
        {"right edge", {218, 120}, FRAME_STATE_SIZING, {"resize begin", "resize end"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameEnable(m_window, true);
        Place(m_window, 100, 100, 120, 80);
        Tick(16);
        g_events.clear();
        MoveTo(c.from.x, c.from.y);
        Press(c.from.x, c.from.y);
        MoveTo(c.from.x + 20, c.from.y);
        ASSERT_TRUE(FrameGetState(m_window) & c.state);
        FrameEnable(m_window, false);
        EXPECT_FALSE(FrameGetState(m_window) & c.state);
        EXPECT_EQ(g_events, c.events);
        ASSERT_FALSE(g_states.empty());
        EXPECT_EQ(g_states.back().clickElement, 0u);
        Release(c.from.x + 20, c.from.y);
        EXPECT_EQ(g_events, c.events);
    }
}

// ---- titles -------------------------------------------------------------------------------------

void NoDownload(unsigned) {}

std::string Utf8(const char16_t *text) {
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}

class FrameTitleTest : public FrameTestHost {
protected:
    void TearDown() override {
        TextReleaseBuffers();
        FrameTestHost::TearDown();
    }
    // English strings come from a file written later; German ones from a file that never exists.
    void RegisterStrings() {
        TextSetDownloadProc(NoDownload, 4);
        m_en = TestU16(m_dir.File("en"));
        m_de = TestU16(m_dir.File("de"));
        const char16_t *en[] = {m_en.c_str()}, *de[] = {m_de.c_str()};
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, en);
        TextSetLanguageFiles(LANGUAGE_GERMAN, 1, de);
        TextSetLanguage(LANGUAGE_ENGLISH);
    }
    void MakeStrings(const std::string &rows) {
        TestMakeStringFile(m_dir.File("en.txt"), m_dir.File("en"), rows);
    }
    CTestDir m_dir;
    std::u16string m_en, m_de;
};

TEST_F(FrameTitleTest, TitlesAreEmptyUntilDecodedAndDecodedAgainOnALanguageChange) {
    RegisterStrings();
    const FrameId window = Make();
    const FrameId hotkeyOnly = Make();
    const FrameId gone = Make();
    FrameSetTitle(window, TextEncodeId(0));
    FrameSetTitle(window, TextEncodeId(1));     // replaces the pending one
    FrameSetHotkeyText(window, TextEncodeId(2));
    FrameSetHotkeyText(hotkeyOnly, TextEncodeId(2));
    FrameSetTitle(gone, TextEncodeId(0));
    FrameDestroy(gone);                          // its decode is dropped with it
    EXPECT_EQ(Utf8(FrameGetTitle(window)), "");
    EXPECT_EQ(Utf8(FrameGetHotkeyText(window)), "");
    MakeStrings("0\tutf16\tfirst\n1\tutf16\tSecond\n2\tutf16\tAlt+S\n");
    FrameTestDecodeUntil([&] { return *FrameGetTitle(window) && *FrameGetHotkeyText(hotkeyOnly); });
    EXPECT_EQ(Utf8(FrameGetTitle(window)), "Second");
    EXPECT_EQ(Utf8(FrameGetHotkeyText(window)), "Alt+S");
    EXPECT_EQ(Utf8(FrameGetTitle(hotkeyOnly)), "");
    EXPECT_EQ(Utf8(FrameGetHotkeyText(hotkeyOnly)), "Alt+S");

    // German strings never arrive: the title waits for them, the hot-key text is kept.
    TextSetLanguage(LANGUAGE_GERMAN);
    FrameSetLanguage(LANGUAGE_GERMAN, 1);
    EXPECT_EQ(Utf8(FrameGetTitle(window)), "");
    EXPECT_EQ(Utf8(FrameGetHotkeyText(window)), "Alt+S");
}

// ---- tooltips -------------------------------------------------------------------------------------------

struct TipText {
    char text[16];
};
std::vector<std::string> g_tips;   // the text each tip frame was made with
bool g_tipDestroysItself = false;

int TipProc(const FrameMsgHdr *hdr, void *data, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: return 0;
    case FRAME_MSG_CREATE:
        g_tips.push_back(static_cast<const TipText *>(*static_cast<void *const *>(data))->text);
        break;
    case FRAME_MSG_CREATED:
        if (g_tipDestroysItself)
            FrameDestroy(hdr->frameId);
        return 0;
    case FRAME_MSG_MEASURE:
        *static_cast<FrameMsgMeasure *>(data)->size = {40, 20};
        return 0;
    default: break;
    }
    return FrameDefProc(hdr, data, result);
}

class FrameTipTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        g_tips.clear();
        g_tipDestroysItself = false;
        m_owner = Place(Make(), 100, 100, 100, 50);
        m_other = Place(Make(), 300, 100, 100, 50);
        Tick(16);
    }
    void SetTip(FrameId frame, const char *text) {
        TipText t = {};
        StrCopy(t.text, text, sizeof(t.text));
        FrameSetTip(frame, 0, TipProc, &t, sizeof(t));   // copied: t dies here
    }
    static FrameId Tip() { return FrameGetChild(0, 0xFFFFFFFFu); }
    static Rect2f TipRect() {
        Coord2f pos, size;
        FrameGetRect(Tip(), &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    FrameId m_owner = 0, m_other = 0;
};

TEST_F(FrameTipTest, HoverShowsPlacesAndRemovesTheTip) {
    SetTip(m_owner, "hello");
    EXPECT_TRUE(FrameHasTip(m_owner));
    EXPECT_FALSE(FrameHasTip(m_other));
    MoveTo(150, 120);
    ASSERT_NE(Tip(), 0u);
    EXPECT_EQ(g_tips, (std::vector<std::string>{"hello"}));
    EXPECT_EQ(FrameGetMouseFlags(Tip()), 0u);
    EXPECT_TRUE(FrameTestStyles(Tip(), FRAME_STYLE_TOPLEVEL));
    // The defaults: the tip's lower-left corner on the owner's upper-right one.
    Tick(16);
    Rect2f r = TipRect();
    EXPECT_EQ(r.x0, 200);
    EXPECT_EQ(r.y0, 150);
    EXPECT_EQ(r.x1, 240);
    EXPECT_EQ(r.y1, 170);

    // A tip over its owner's centre: the mouse on it keeps it, the owner staying hovered.
    const Coord2f none = {0, 0};
    FrameSetTipPlacement(m_owner, 0, 0, &none);
    Tick(16);
    EXPECT_EQ(TipRect().x0, 130);
    EXPECT_EQ(TipRect().y0, 115);
    MoveTo(150, 125);
    EXPECT_EQ(g_tips.size(), 2u);
    EXPECT_NE(Tip(), 0u);

    // Setting the hovered frame's tip replaces the tip frame at once.
    SetTip(m_owner, "changed");
    EXPECT_EQ(g_tips.back(), "changed");
    // Left edge, middle; the tip's right edge, middle: to the left, centred, then offset.
    const Coord2f offset = {-2, 1};
    FrameSetTipPlacement(m_owner, 2, 4, &offset);
    Tick(16);
    r = TipRect();
    EXPECT_EQ(r.x0, 58);
    EXPECT_EQ(r.x1, 98);
    EXPECT_EQ(r.y0, 116);
    EXPECT_EQ(r.y1, 136);
    EXPECT_EQ(g_tips.size(), 4u);

    // A frame without a tip removes it; so does clearing.
    MoveTo(350, 120);
    EXPECT_EQ(Tip(), 0u);
    MoveTo(150, 120);
    EXPECT_NE(Tip(), 0u);
    FrameClearTip(m_owner);
    EXPECT_EQ(Tip(), 0u);
    EXPECT_FALSE(FrameHasTip(m_owner));
}

TEST_F(FrameTipTest, TipThatDestroysItselfAndOwnerDestroyed) {
    g_tipDestroysItself = true;
    SetTip(m_owner, "gone");
    MoveTo(150, 120);
    EXPECT_EQ(g_tips.size(), 1u);
    EXPECT_EQ(Tip(), 0u);
    Tick(16);

    g_tipDestroysItself = false;
    SetTip(m_owner, "shown");
    ASSERT_NE(Tip(), 0u);
    const FrameId tip = Tip();
    FrameDestroy(m_owner);
    EXPECT_FALSE(FrameIsValid(tip));
    Tick(16);
    MoveTo(350, 120);
    EXPECT_EQ(Tip(), 0u);
}

TEST_F(FrameTipTest, Misuse) {
    EXPECT_DEATH(FrameSetTip(m_owner, 0, nullptr, nullptr, 0), "frameProc");
    EXPECT_DEATH(FrameSetTip(m_owner, 0, TipProc, nullptr, 4), "!createBytes \\|\\| createParam");
}

}  // namespace

}  // namespace FrameNonClientTestNs

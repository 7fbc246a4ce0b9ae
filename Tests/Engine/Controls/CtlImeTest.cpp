/*
 * Tests the input-method candidate window, the reading window and the edit box that opens both, by
 * sending them records made of head words and packed strings. Rows, numbers, highlight and page
 * text are read back from the child frames. What the candidate window sends out is read from two
 * places: commands from the device's record log, and page keys from the system input queue.
 * Several tests send records whose counts, sizes or selections contradict their payload and check
 * that the windows stay within their rows and their data.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Base/Os/Input/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlIme.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace CtlImeTestNs {

namespace {

// Besides removing the highlight, this value changes the mode of a horizontal window: the rows
// take no clicks, the arrows are hidden and the page text counts pages instead of candidates.
constexpr u32 NONE = CTL_IMECAND_NO_SELECTION;

// A record as the frame system hands it on: the head words and the packed strings behind them.
struct CandRecord {
    // msg.data points into this object's own packed string. The record must therefore outlive the
    // send, and a copy would still point at the original's text.
    CandRecord(u32 vertical, u32 count, u32 firstNumber, u32 selection, u32 pageStart, u32 pageSize,
               u32 curPageSize, std::vector<std::u16string> strings = {}) {
        for (const std::u16string &s : strings)
            packed += s + u'\0';
        // The last head word is the payload length in bytes, two per unit and terminators
        // included: nine two-letter words take 9 * 3 = 27 units, so 54 bytes.
        msg = {{vertical, count, firstNumber, selection, pageStart, pageSize, curPageSize,
                u32(packed.size() * 2)},
               packed.data()};
    }
    std::u16string packed;
    FrameMsgImeCandidate msg;
};

// Builds "ca", "cb" and so on, wrapping after 26 letters. With first set to 9 the list starts at
// "cj", so a row's text shows which candidate of the whole list it holds.
std::vector<std::u16string> Words(u32 n, u32 first = 0) {
    std::vector<std::u16string> out;
    for (u32 i = 0; i < n; ++i)
        out.push_back(u"c" + std::u16string(1, char16_t(u'a' + (first + i) % 26)));
    return out;
}

class CtlImeTest : public CtlTestHost {
protected:
    FrameId Cand() {
        const FrameId f = FrameCreate(m_parent, 0, 1, CtlImeCandProc, nullptr, nullptr);
        Place(f, 100, 100, 600, 40);
        return f;
    }
    static void Set(FrameId f, CandRecord &r) { FrameSendMsg(f, CTL_IMECAND_MSG_SET_CANDIDATES, &r.msg, nullptr); }
    static FrameId Child(FrameId f, u32 code) { return FrameGetChild(f, code); }
    static bool Shown(FrameId f, u32 code) { return FrameIsShown(Child(f, code)); }
    // Rows are addressed by child code, and the page's first candidate has code 2: candidate n of
    // the page, counted from 0, is found at code 2 + n.
    static std::u16string RowText(FrameId f, u32 code) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(Child(f, code), &text);
        return text.Ptr();
    }
    static int RowNumber(FrameId f, u32 code) {
        CtlTextSelNumber number = {};
        FrameSendMsg(Child(f, code), CTL_TEXTSEL_MSG_GET_NUMBER, nullptr, &number);
        return number.number;
    }
    static std::u16string PageText(FrameId f) {
        TArray<char16_t> text;
        CtlTextGetText(Child(f, CTL_IMECAND_CHILD_PAGE_TEXT), &text);
        return text.Ptr();
    }
    // The input-method commands the device carried out since the last call, as "command:value".
    static std::vector<std::string> Commands() {
        std::vector<std::string> out;
        // The records are raw bytes, so the two values are copied out with memcpy instead of being
        // read through a cast pointer. Clearing the log afterwards limits the next call to newer
        // commands.
        for (const std::vector<u8> &rec : DdiRecordFind(DDI_CMD_IME)) {
            u32 command, value;
            memcpy(&command, rec.data() + DDI_IME_COMMAND, 4);
            memcpy(&value, rec.data() + DDI_IME_SECOND, 4);
            out.push_back(std::to_string(command) + ":" + std::to_string(value));
        }
        DdiRecordClearLog();
        return out;
    }
};

using Strs = std::vector<std::string>;

TEST_F(CtlImeTest, HorizontalPageWithoutAndWithSelection) {
    const FrameId f = Cand();
    // Second page of 25 candidates, nine to a page, starting at 9. The nine rows take the codes 2
    // to 10, so the tenth row, code 11, must be hidden.
    CandRecord page(0, 25, 1, NONE, 9, 9, 9, Words(9, 9));
    Set(f, page);
    for (u32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Shown(f, code), code <= 10);
        if (code > 10)
            continue;
        EXPECT_EQ(RowNumber(f, code), int(code - 1));
        EXPECT_EQ(RowText(f, code), Words(1, 9 + code - 2)[0]);
        EXPECT_FALSE(CtlTextSelectableIsSelectable(Child(f, code)));
    }
    EXPECT_FALSE(Shown(f, CTL_IMECAND_CHILD_NEXT));
    EXPECT_FALSE(Shown(f, CTL_IMECAND_CHILD_PREV));
    EXPECT_FALSE(Shown(f, CTL_IMECAND_CHILD_SCROLL));
    EXPECT_TRUE(Shown(f, CTL_IMECAND_CHILD_PAGE_TEXT));
    // Without a selection the text counts pages: 9 / 9 + 1 = 2, out of 25 / 9 rounded up to 3.
    EXPECT_EQ(PageText(f), u"2/3");

    CandRecord selected(0, 25, 1, 12, 9, 9, 9, Words(9, 9));
    Set(f, selected);
    EXPECT_TRUE(Shown(f, CTL_IMECAND_CHILD_NEXT) && FrameIsEnabled(Child(f, CTL_IMECAND_CHILD_NEXT)));
    EXPECT_TRUE(Shown(f, CTL_IMECAND_CHILD_PREV) && FrameIsEnabled(Child(f, CTL_IMECAND_CHILD_PREV)));
    EXPECT_FALSE(Shown(f, CTL_IMECAND_CHILD_SCROLL));
    // With a selection the text gives its place counted from 1, so index 12 reads 13. The index
    // counts from the start of the whole list: 12 - 9 = 3 is the fourth row, code 5.
    EXPECT_EQ(PageText(f), u"13/25");
    for (u32 code = CHILD_CANDIDATE_FIRST; code <= 10; ++code)
        EXPECT_EQ(CtlTextSelectableIsSelected(Child(f, code)), code == 5) << code;

    // The highlight moves row by row and leaves with the page; the last page turns page-forward off.
    CandRecord moved(0, 25, 1, 13, 9, 9, 9, Words(9, 9));
    Set(f, moved);
    EXPECT_FALSE(CtlTextSelectableIsSelected(Child(f, 5)));
    EXPECT_TRUE(CtlTextSelectableIsSelected(Child(f, 6)));
    // The last page starts at 18 and has seven candidates, codes 2 to 8. The rows at 9 and 10 stay
    // visible because the page size is still nine, but they are disabled and empty. Selection 20
    // lands on 20 - 18 + 2 = code 4.
    CandRecord last(0, 25, 1, 20, 18, 9, 7, Words(7, 18));
    Set(f, last);
    for (u32 code = CHILD_CANDIDATE_FIRST; code <= 10; ++code)
        EXPECT_EQ(CtlTextSelectableIsSelected(Child(f, code)), code == 4) << code;
    EXPECT_FALSE(FrameIsEnabled(Child(f, CTL_IMECAND_CHILD_NEXT)));
    EXPECT_FALSE(FrameIsEnabled(Child(f, 9)));  // shown, but past the page's candidates
    EXPECT_TRUE(Shown(f, 9));
    EXPECT_EQ(RowText(f, 9), u"");
    CandRecord cleared(0, 25, 1, NONE, 18, 9, 7, Words(7, 18));
    Set(f, cleared);
    EXPECT_FALSE(CtlTextSelectableIsSelected(Child(f, 4)));
}

TEST_F(CtlImeTest, TenthNumberShowsZero) {
    const FrameId f = Cand();
    CandRecord r(0, 10, 1, NONE, 0, 10, 10, Words(10));
    Set(f, r);
    // Numbers start at 1, so row 10 shows 9 and row 11 would show 10, which is displayed as 0.
    EXPECT_EQ(RowNumber(f, 10), 9);
    EXPECT_EQ(RowNumber(f, 11), 0);
    // Only the number 10 itself turns into 0. Starting at 3, row 9 has 3 + 7 = 10 and shows 0,
    // while the next row shows 11 in full.
    CandRecord fromZero(0, 12, 3, NONE, 0, 10, 10, Words(10));
    Set(f, fromZero);
    EXPECT_EQ(RowNumber(f, 9), 0);  // n = 10 on the eighth row
    EXPECT_EQ(RowNumber(f, 10), 11);
}

TEST_F(CtlImeTest, VerticalListUsesTheBarAndItsMetrics) {
    const FrameId f = Cand();
    CandRecord r(1, 25, 1, 3, 0, 9, 9, Words(9));
    Set(f, r);
    EXPECT_TRUE(Shown(f, CTL_IMECAND_CHILD_SCROLL));
    EXPECT_FALSE(Shown(f, CTL_IMECAND_CHILD_NEXT) || Shown(f, CTL_IMECAND_CHILD_PREV));
    EXPECT_FALSE(Shown(f, CTL_IMECAND_CHILD_PAGE_TEXT));
    CtlScrollRange range = {};
    CtlScrollGetRange(Child(f, CTL_IMECAND_CHILD_SCROLL), &range);
    EXPECT_EQ(range.min, 0);
    // The bar runs over candidate indexes, so 25 candidates give 0 to 24, and its size is the page
    // size of nine.
    EXPECT_EQ(range.max, 24);
    u32 size = 0;
    FrameSendMsg(Child(f, CTL_IMECAND_CHILD_SCROLL), CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
    EXPECT_EQ(size, 9u);
    CtlTextSelNumber number = {};
    FrameSendMsg(Child(f, 2), CTL_TEXTSEL_MSG_GET_NUMBER, nullptr, &number);
    EXPECT_FLOAT_EQ(number.width, 24);

    // Short candidates still make the list 60 wide; rows stack, so the height grows with them.
    Coord2f measured;
    FrameMeasureUnbounded(&measured, f);
    EXPECT_GE(measured.x, 60);
    EXPECT_GE(measured.y, 9 * FrameGetTextHeight(Child(f, 2)));
    // Laid out: rows from the top down, the bar along the right edge.
    Place(f, 100, 100, measured.x, measured.y);
    Tick(16);
    Rect2f bar, row2, row3;
    FrameGetScreenRect(Child(f, CTL_IMECAND_CHILD_SCROLL), &bar);
    FrameGetScreenRect(Child(f, 2), &row2);
    FrameGetScreenRect(Child(f, 3), &row3);
    // y grows upward, so the earlier row has the larger y0. The bar is taller than a single row
    // because it runs beside the whole stack.
    EXPECT_GT(row2.y0, row3.y0);
    EXPECT_LE(row2.x1, bar.x0);
    EXPECT_GT(bar.y1 - bar.y0, row2.y1 - row2.y0);
}

// A skin that answers the class query: one number width for both orientations, so that only the
// orientation itself changes between records.
int SameWidthSkin(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Naming the candidate window's procedure as the base lets this skin answer a single query and
    // leave everything else to FrameDefProc.
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlImeCandProc;
        return 0;
    }
    if (hdr->msgId == CTL_IMECAND_MSG_GET_CLASSES) {
        auto *classes = static_cast<CtlImeCandClasses *>(result);
        classes->numberWidth = classes->verticalNumberWidth = 20;
        return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

TEST_F(CtlImeTest, OrientationChangeInvalidatesTheSizeOnce) {
    const FrameId f = FrameCreate(m_parent, 0, 1, SameWidthSkin, nullptr, nullptr);
    Place(f, 100, 100, 600, 40);
    CandRecord horizontal(0, 5, 1, NONE, 0, 5, 5, Words(5));
    CandRecord vertical(1, 5, 1, NONE, 0, 5, 5, Words(5));
    const auto sizeInvalid = [&] { return (FrameGetState(f) & FRAME_STATE_SIZE_INVALID) != 0; };
    // The tick after this record clears the size mark from setting the window up. From here on the
    // mark may appear only when the orientation differs from the previous record: repeating either
    // orientation must not set it, and going back to horizontal must.
    Set(f, horizontal);
    Tick(16);
    ASSERT_FALSE(sizeInvalid());
    Set(f, horizontal);
    EXPECT_FALSE(sizeInvalid());
    Set(f, vertical);
    EXPECT_TRUE(sizeInvalid());
    Tick(16);
    Set(f, vertical);
    EXPECT_FALSE(sizeInvalid());
    Set(f, horizontal);
    EXPECT_TRUE(sizeInvalid());
    CtlTextSelNumber number = {};
    FrameSendMsg(Child(f, 2), CTL_TEXTSEL_MSG_GET_NUMBER, nullptr, &number);
    EXPECT_FLOAT_EQ(number.width, 20);
}

TEST_F(CtlImeTest, ClicksPagesAndScrollingGoToTheInputMethod) {
    const FrameId f = Cand();
    CandRecord r(1, 25, 1, 17, 16, 9, 9, Words(9, 16));
    Set(f, r);
    // Discards whatever the setup recorded, so that the first row below sees just its own command.
    Commands();
    const FrameId bar = Child(f, CTL_IMECAND_CHILD_SCROLL);
    // The page starts at 16, which is also the last possible start, 25 - 9. Forward moves are held
    // there, one line back gives 15, and a page back gives 8, since a page step is one line less
    // than the nine shown. A requested position of -5 is raised to 0.
    struct {
        u32 notifyId;
        intptr_t data;
        const char *command;
    } const scroll[] = {
        {CTL_SCROLL_NOTIFY_STEP_FORWARD, 0, "4:16"},  // one line past the end stays on the last page
        {CTL_SCROLL_NOTIFY_STEP_BACK, 0, "4:15"},
        {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, "4:8"},
        {CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, "4:16"},
        {CTL_SCROLL_NOTIFY_POS, 3, "4:3"},
        {CTL_SCROLL_NOTIFY_POS, -5, "4:0"},
    };
    for (const auto &c : scroll) {
        // The position travels as a number inside the pointer argument, hence the cast from a
        // signed integer.
        FrameNotify(bar, c.notifyId, reinterpret_cast<void *>(c.data), nullptr);
        EXPECT_EQ(Commands(), Strs{c.command}) << c.notifyId;
    }

    FrameNotify(Child(f, 4), CTL_TEXTSEL_NOTIFY_CLICK, nullptr, nullptr);
    // Code 4 is the third row, so the command names candidate 16 + 2 = 18, an index into the whole
    // list and not into the page. A second command, "2:0", must follow it.
    EXPECT_EQ(Commands(), (Strs{"3:18", "2:0"}));
    // A row's select request on its own sends nothing to the input method; only a click does.
    FrameNotify(Child(f, 4), CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
    EXPECT_EQ(Commands(), Strs{});

    CandRecord horizontal(0, 25, 1, 17, 16, 9, 9, Words(9, 16));
    Set(f, horizontal);
    FrameNotify(Child(f, CTL_IMECAND_CHILD_NEXT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    FrameNotify(Child(f, CTL_IMECAND_CHILD_PREV), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    // In a horizontal window the arrows put page-key presses into the system's input queue instead
    // of sending an input-method command. They arrive in click order, and the third read confirms
    // that nothing else was queued.
    OsMsg msg;
    ASSERT_TRUE(OsInputGetMessage(&msg));
    EXPECT_EQ(msg.type, OS_MSG_KEY_DOWN);
    EXPECT_EQ(msg.param, KEY_PAGE_DOWN);
    ASSERT_TRUE(OsInputGetMessage(&msg));
    EXPECT_EQ(msg.param, KEY_PAGE_UP);
    EXPECT_FALSE(OsInputGetMessage(&msg));
}

TEST_F(CtlImeTest, ClickOnARowPicksItWithTheMouse) {
    const FrameId f = Cand();
    CandRecord r(0, 3, 1, 0, 0, 3, 3, {u"x", u"y", u"z"});
    Set(f, r);
    // The rows need a layout pass before their rectangles can be used as click targets.
    Tick(16);
    Commands();
    Rect2f row;
    FrameGetScreenRect(Child(f, 3), &row);
    Click((row.x0 + row.x1) / 2, (row.y0 + row.y1) / 2);
    EXPECT_EQ(Commands(), (Strs{"3:1", "2:0"}));
    // Without a selection the rows take no clicks.
    CandRecord none(0, 3, 1, NONE, 0, 3, 3, {u"x", u"y", u"z"});
    Set(f, none);
    Tick(16);
    Click((row.x0 + row.x1) / 2, (row.y0 + row.y1) / 2);
    EXPECT_EQ(Commands(), Strs{});
}

TEST_F(CtlImeTest, HostileCandidateRecordsAreBounded) {
    const FrameId f = Cand();
    // Created before the first record is sent, so that the line about the lowered page size is
    // caught.
    LogQueue log = LogQueueCreate(0);
    // Counts far above a page, and a payload holding two strings of them.
    CandRecord big(0, 100, 1, 5, 0, 50, 200, {u"one", u"two"});
    // Both page sizes exceed the ten rows there are. All ten are shown and enabled, but only the
    // first two have a string in the payload, so the others must read as empty instead of running
    // past its end.
    Set(f, big);
    for (u32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        EXPECT_TRUE(Shown(f, code) && FrameIsEnabled(Child(f, code))) << code;
        EXPECT_EQ(RowText(f, code), code == 2 ? u"one" : code == 3 ? u"two" : u"") << code;
    }
    unsigned severity;
    const char16_t *line = LogQueueRead(log, &severity);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::u16string(line), u"CtlImeCand: curPageSize 200 lowered to 10");

    // The last string runs to the end of the data without its terminator.
    CandRecord cut(0, 3, 1, NONE, 0, 3, 3, {u"ab"});
    // Replacing the string may move its buffer, so the data pointer is set again afterwards. The
    // byte count of 5 covers "ab" and half a unit: the row must stop at "ab" although "cd" follows
    // in memory.
    cut.packed = u"abcd";
    cut.msg.data = cut.packed.data();
    cut.msg.words[7] = 5;  // an odd byte count: two whole units
    Set(f, cut);
    EXPECT_EQ(RowText(f, 2), u"ab");
    EXPECT_EQ(RowText(f, 3), u"");

    // Worked values: start 3 with page size 1 is page 3 / 1 + 1 = 4 of 7. Start 4294967280 is page
    // 429496729, and 4294967295 / 10 rounds up to 429496730, where adding 9 before dividing would
    // overflow 32 bits. Selection 4294967294 counted from 1 is 4294967295, shown as it is although
    // there are just four candidates.
    struct {
        CandRecord record;
        const char16_t *pageText;
    } cases[] = {
        {CandRecord(0, 7, 1, NONE, 3, 0, 1, {u"a"}), u"4/7"},                           // page size 0 counts as 1
        {CandRecord(0, 0xFFFFFFFFu, 1, NONE, 0xFFFFFFF0u, 10, 0), u"429496729/429496730"},
        {CandRecord(0, 4, 1, 0xFFFFFFFEu, 0xFFFFFFF8u, 10, 10), u"4294967295/4"},       // selection far off the page
    };
    for (auto &c : cases) {
        Set(f, c.record);
        EXPECT_EQ(PageText(f), c.pageText);
    }
    // More candidates than rows: the highlight never goes to a hidden row.
    CandRecord over(0, 20, 1, 5, 0, 3, 10, Words(10));
    // The page size of 3 shows the codes 2 to 4, though ten candidates are claimed and supplied.
    // Selection 5 would fall on code 7, which is hidden, so no row may be highlighted.
    Set(f, over);
    for (u32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code)
        EXPECT_FALSE(CtlTextSelectableIsSelected(Child(f, code))) << code;
    EXPECT_EQ(RowText(f, 4), u"cc");
    // A vertical list beyond the bar's range still sets the bar.
    CandRecord huge(1, 0xFFFFFFFFu, 1, 0xFFFFFFF2u, 0xFFFFFFF0u, 10, 10);
    // The last index, 4294967294, does not fit the bar's signed range and is held at INT32_MAX.
    // The highlight still works by difference: 0xFFFFFFF2 - 0xFFFFFFF0 = 2, so code 4.
    Set(f, huge);
    CtlScrollRange range = {};
    CtlScrollGetRange(Child(f, CTL_IMECAND_CHILD_SCROLL), &range);
    EXPECT_EQ(range.max, INT32_MAX);
    EXPECT_TRUE(CtlTextSelectableIsSelected(Child(f, 4)));
    LogQueueDestroy(log);
}

TEST_F(CtlImeTest, EditBoxShowsTheCandidatesFromTheFrameSystem) {
    const FrameId edit = FrameCreate(m_parent, CTL_EDIT_STYLE_ENABLE_IME, 5, CtlEditProc, nullptr, nullptr);
    Place(edit, 100, 100, 300, 24);
    FrameSetFocus(edit);
    CandRecord r(0, 3, 1, 0, 0, 3, 3, {u"x", u"y", u"z"});
    FrameForwardMsg(edit, FRAME_MSG_IME_CANDIDATE_OPEN, &r.msg, nullptr);
    const FrameId cand = FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES);
    ASSERT_NE(cand, 0u);
    EXPECT_TRUE(FrameHasClass(cand, CtlImeCandProc));
    EXPECT_EQ(RowText(cand, 4), u"z");
    // The head words are layout 1, one string, selection 0 and 4 bytes, which covers "k" and its
    // terminator.
    FrameMsgImeReading reading = {{1, 1, 0, 4}, u"k"};
    FrameForwardMsg(edit, FRAME_MSG_IME_READING, &reading, nullptr);
    const FrameId read = FrameGetChild(edit, CTL_EDIT_CHILD_READING);
    ASSERT_NE(read, 0u);
    EXPECT_TRUE(FrameHasClass(read, CtlImeReadingProc));
    Tick(16);
    FrameForwardMsg(edit, FRAME_MSG_IME_CANDIDATE_CLOSE, nullptr, nullptr);
    FrameForwardMsg(edit, FRAME_MSG_IME_READING_CLOSE, nullptr, nullptr);
    // The close messages destroy the child windows instead of hiding them, so both ids stop being
    // valid.
    EXPECT_FALSE(FrameIsValid(cand));
    EXPECT_FALSE(FrameIsValid(read));
}

// ---- reading window -----------------------------------------------------------------------------

class CtlImeReadingTest : public CtlImeTest {
protected:
    // A count of ~0u means the real number of strings. Any other value goes into the record as
    // given, which lets a test claim more strings than the payload holds.
    FrameId Reading(u32 layout, std::vector<std::u16string> strings, u32 selection = 0, u32 count = ~0u) {
        m_packed.clear();
        for (const std::u16string &s : strings)
            m_packed += s + u'\0';
        const FrameId f = FrameCreate(m_parent, 0, 2, CtlImeReadingProc, nullptr, nullptr);
        FrameMsgImeReading msg = {{layout, count == ~0u ? u32(strings.size()) : count, selection,
                                   u32(m_packed.size() * 2)},
                                  m_packed.data()};
        FrameSendMsg(f, CTL_IMEREADING_MSG_SET_READING, &msg, nullptr);
        return f;
    }
    // The content size: the measure less the insets (3 left and right, 2 top and bottom).
    static Coord2f Content(FrameId f) {
        Coord2f size;
        FrameMeasureUnbounded(&size, f);
        return {size.x - 6, size.y - 4};
    }
    // Measures the terminated text on a single line in a practically endless rectangle, so neither
    // wrapping nor clipping affects the width.
    static float Width(FrameId f, const char16_t *text) {
        Coord2f size;
        const Rect2f rect = {0, 0, 1e30f, 1e30f};
        FrameMeasureText(&size, f, text, -1, &rect, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        return size.x;
    }
    // Holds the strings of the latest reading only; the next call of Reading rebuilds it.
    std::u16string m_packed;
};

TEST_F(CtlImeReadingTest, ColumnAndRowMeasures) {
    const FrameId one = Reading(0, {u"ka"});
    const float t = FrameGetTextHeight(one);
    ASSERT_GT(t, 0);
    Coord2f size = Content(one);
    // A column is at least four rows high, with a gap of 2 between rows: 4 * t + 3 * 2. One
    // string, or none, therefore measures the same height, and the width is never below t.
    EXPECT_FLOAT_EQ(size.y, 4 * t + 6);
    EXPECT_FLOAT_EQ(size.x, std::max(t, Width(one, u"ka")));
    const FrameId empty = Reading(0, {});
    size = Content(empty);
    EXPECT_FLOAT_EQ(size.x, t);
    EXPECT_FLOAT_EQ(size.y, 4 * t + 6);
    // Beyond four strings the column grows: five rows and four gaps make 5 * t + 8.
    const FrameId five = Reading(0, {u"a", u"b", u"c", u"d", u"e"});
    EXPECT_FLOAT_EQ(Content(five).y, 5 * t + 8);

    const FrameId row = Reading(1, {u"ka", u"kya", u"ki"});
    size = Content(row);
    EXPECT_FLOAT_EQ(size.x, Width(row, u"ka") + Width(row, u"kya") + Width(row, u"ki") + 6);
    EXPECT_FLOAT_EQ(size.y, t);
}

TEST_F(CtlImeReadingTest, ColumnHighlightsTheSelectedString) {
    const FrameId f = Reading(0, {u"a", u"b", u"c"}, 1);
    Place(f, 100, 100, 60, 100);
    Tick(16);
    const HGrModel *models;
    // Layer 4 holds the highlight and layer 6 one text model per string. The row layout below has
    // the same selection but must draw no highlight.
    EXPECT_EQ(FrameGetLayerModels(f, 4, &models), 1u);
    EXPECT_EQ(FrameGetLayerModels(f, 6, &models), 3u);
    const FrameId row = Reading(1, {u"a", u"b", u"c"}, 1);
    Place(row, 200, 100, 100, 30);
    Tick(16);
    EXPECT_EQ(FrameGetLayerModels(row, 4, &models), 0u);
}

TEST_F(CtlImeReadingTest, HostileReadingsAreBounded) {
    std::vector<std::u16string> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(u"r");
    // Thirty equal strings measure as wide as twenty, so whatever lies beyond the twentieth is
    // dropped.
    const FrameId capped = Reading(1, many);
    const FrameId twenty = Reading(1, std::vector<std::u16string>(20, u"r"));
    EXPECT_FLOAT_EQ(Content(capped).x, Content(twenty).x);
    // A count beyond the payload: the strings it lacks are empty.
    const FrameId missing = Reading(0, {u"a"}, 0, 3);
    const float t = FrameGetTextHeight(missing);
    // The four-row minimum still applies: "a" adds t, the two absent strings add 0, the unused
    // fourth row adds t and the three gaps add 6.
    EXPECT_FLOAT_EQ(Content(missing).y, 2 * t + 6);  // the empty strings are rows of no height
    Place(missing, 100, 100, 60, 100);
    // Runs layout and drawing with the strings absent; getting through the tick is the check.
    Tick(16);
}

}  // namespace

}  // namespace CtlImeTestNs

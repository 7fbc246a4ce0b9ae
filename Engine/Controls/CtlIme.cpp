// The input-method candidate and reading windows.
#include "Engine/Controls/CtlIme.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "Base/Os/Input/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"

// The windows take the frame system's records as they come.
static_assert(sizeof(CtlImeCandidates) == sizeof(FrameMsgImeCandidate) &&
              offsetof(CtlImeCandidates, strings) == offsetof(FrameMsgImeCandidate, data));
static_assert(sizeof(CtlImeReading) == sizeof(FrameMsgImeReading) &&
              offsetof(CtlImeReading, strings) == offsetof(FrameMsgImeReading, text));

namespace {

// Commands for ImeCommand. Select takes the absolute index of a candidate and set-page-start the
// absolute index of a page's first candidate; close is sent with 0.
enum : u32 {
    IME_CLOSE_CANDIDATES = 2,
    IME_SELECT = 3,
    IME_SET_PAGE_START = 4,
};
constexpr u32 kRowStyles = u32(CTL_TEXTSEL_STYLE_FLAG_TEXT) | FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;
constexpr u32 kPageTextStyles = u32(CTL_TEXT_STYLE_ALIGN_BOTTOM) | CTL_TEXT_STYLE_SINGLE_LINE;
// Room for the longest page text: two u32 values of up to ten digits, the slash and the terminator
// take 22 units.
constexpr unsigned kPageTextChars = 30;
constexpr u32 kShade = 0x80000000u;
constexpr u32 kReadingHighlight = 0xC8C83232u;
constexpr u32 kAlignRow = FRAME_TEXT_ALIGN_VCENTER | FRAME_TEXT_SINGLE_LINE;
constexpr u32 kAlignColumn = FRAME_TEXT_SINGLE_LINE;
constexpr float kReadingGapX = 3;
constexpr float kReadingGapY = 2;
constexpr u32 kReadingMinRows = 4;
// Stands for no width limit when MeasureReading measures a string, so the result is the string's
// own width.
constexpr float kUnbounded = 1e30f;

void ImeCommand(u32 command, u32 value) {
    GrDeviceImeCommand(nullptr, command, 0, value);
}

// The packed strings of an input-method record: at most want of them, each ending at its
// terminator or at the end of the data. The data comes from outside: nothing past bytes is read,
// and the strings it does not hold are empty.
void ReadStrings(const void *data, u32 bytes, u32 want, std::u16string *out) {
    const auto *p = static_cast<const unsigned char *>(data);
    // Null data counts as no units, and an odd last byte is dropped: 7 bytes hold 3 units.
    const u32 units = p ? bytes / 2 : 0;
    u32 at = 0;
    for (u32 i = 0; i < want; ++i) {
        out[i].clear();
        // Reading goes on where the previous string stopped. For units a, b, 0, c and a want of 3
        // the results are "ab", "c" and an empty string; two terminators in a row give an empty
        // string that uses up its place.
        while (at < units) {
            char16_t c;
            // Copied bytewise because the data need not be aligned for char16_t.
            memcpy(&c, p + 2 * size_t(at), sizeof(c));
            ++at;
            if (!c)
                break;
            out[i].push_back(c);
        }
    }
}

// ---- candidate window -------------------------------------------------------------------------

struct CandState {
    FrameId frame;
    // Absolute index of the page's first candidate, taken from the last record. NotifyCand adds a
    // row's index to it and scrolls relative to it.
    u32 pageStart;
    int slot;  // the highlighted row's index on the page, -1 none
    // Orientation of the last record: non-zero stacks the rows, zero puts them side by side.
    // MeasureCand and LayoutCand both read it, so it must match the rows as filled.
    u32 vertical;
};

// The state exists from FRAME_MSG_CREATED to FRAME_MSG_DESTROY; a message that needs it outside
// that span stops at the assertion.
CandState *Cand(const FrameMsgHdr *hdr) {
    ASSERT(*hdr->param && "ptr");
    return static_cast<CandState *>(*hdr->param);
}

// Fills in the default child classes and metrics, then sends the record to the window's own frame,
// where a derived class can replace any of them. Without an answer the defaults stand. The send
// runs handlers, so BuildCand and SetCandidates check the frame afterwards.
CtlImeCandClasses Classes(FrameId frameId) {
    CtlImeCandClasses classes = {CtlImeCandNextBtnProc, CtlImeCandPrevBtnProc, CtlImeCandItemProc, CtlScrollProc,
                                 CtlTextProc, 2, 0, 6, 16, 60, 24};
    FrameSendMsg(frameId, CTL_IMECAND_MSG_GET_CLASSES, nullptr, &classes);
    return classes;
}

// The side parts in the order they take room from the right edge, with the space left of each.
struct SidePart {
    u32 code;
    float spacing;
};
// MeasureCand and LayoutCand both walk this order, which keeps the measured width in step with the
// placement. The page text ends up outermost, with next, previous and the scroll bar following to
// its left.
std::array<SidePart, 4> SideParts(const CtlImeCandClasses &c) {
    return {{{CTL_IMECAND_CHILD_PAGE_TEXT, c.pageTextSpacing},
             {CTL_IMECAND_CHILD_NEXT, 0},
             {CTL_IMECAND_CHILD_PREV, c.prevSpacing},
             {CTL_IMECAND_CHILD_SCROLL, c.scrollSpacing}}};
}

// Treats a hidden child like a missing one, so that it takes no room in measuring or in layout.
FrameId ShownChild(FrameId frameId, u32 code) {
    const FrameId child = FrameGetChild(frameId, code);
    return child && FrameIsShown(child) ? child : 0;
}

void BuildCand(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    const FrameId frameId = hdr->frameId;
    *hdr->param = new CandState{frameId, 0, -1, 0};
    const CtlImeCandClasses c = Classes(frameId);
    // The class query may have destroyed the window, and with it the state just stored; no child
    // may be created then.
    if (!FrameIsValid(frameId))
        return;
    FrameCreate(frameId, CTL_BTN_STYLE_NO_INDICATOR, CTL_IMECAND_CHILD_NEXT, c.nextBtnProc, nullptr, nullptr);
    FrameCreate(frameId, CTL_BTN_STYLE_NO_INDICATOR, CTL_IMECAND_CHILD_PREV, c.prevBtnProc, nullptr, nullptr);
    for (u32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code)
        FrameCreate(frameId, kRowStyles, code, c.itemProc, nullptr, nullptr);
    FrameCreate(frameId, 0, CTL_IMECAND_CHILD_SCROLL, c.scrollProc, nullptr, nullptr);
    FrameCreate(frameId, kPageTextStyles, CTL_IMECAND_CHILD_PAGE_TEXT, c.pageTextProc, nullptr, nullptr);
}

// Adds up the shown rows along the list's direction, then widens the result by the side parts.
// Side parts never add height. Side by side, rows 50 and 40 wide plus one part 30 wide with
// spacing 6 give a width of 126.
void MeasureCand(const CandState *s, FrameMsgMeasure *msg) {
    const FrameId frameId = s->frame;
    const CtlImeCandClasses c = Classes(frameId);
    const float maxW = msg->available.x, maxH = msg->available.y;
    Coord2f size = {s->vertical ? c.verticalMinWidth : 0, 0};
    for (u32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        const FrameId row = ShownChild(frameId, code);
        if (!row)
            continue;
        Coord2f rowSize;
        const Coord2f limit = {maxW, 0};
        FrameMeasure(&rowSize, row, &limit);
        if (s->vertical) {
            size.x = std::max(size.x, rowSize.x);
            size.y += rowSize.y;
        } else {
            size.x += rowSize.x;
            size.y = std::max(size.y, rowSize.y);
        }
    }
    for (const SidePart &part : SideParts(c)) {
        const FrameId child = ShownChild(frameId, part.code);
        if (!child)
            continue;
        // The spacing is counted before the part is measured, so the part is offered only the
        // width that is really left.
        size.x += part.spacing;
        Coord2f partSize;
        const Coord2f limit = {maxW - size.x, maxH};
        FrameMeasure(&partSize, child, &limit);
        size.x += partSize.x;
    }
    *msg->size = size;
}

void AssertStrip(const Rect2f &rect) {
    ASSERT(MathRectIsValid(rect) && "MathRectIsValid(rect)");
}

// Works in two passes: the side parts take their room from the right edge, then the rows share
// what remains between 0 and right. The rows must come second because their limit depends on the
// final value of right.
void LayoutCand(const CandState *s, const FrameMsgSize *msg) {
    const FrameId frameId = s->frame;
    const CtlImeCandClasses c = Classes(frameId);
    const float w = msg->clientSize.x, h = msg->clientSize.y;
    float right = w;
    for (const SidePart &part : SideParts(c)) {
        const FrameId child = ShownChild(frameId, part.code);
        if (!child)
            continue;
        AssertStrip({0, 0, right, h});
        Coord2f size;
        const Coord2f limit = {right, h};
        FrameMeasure(&size, child, &limit);
        const Coord2f pos = {right - size.x, 0}, placed = {size.x, h};
        FrameSetRect(child, &pos, &placed);
        // In a window 200 wide, a part 30 wide with spacing 6 sits at 170 and leaves 164. Stopping
        // at 0 keeps the remaining strip a valid rectangle for the assertion in the next round,
        // even when the parts want more than the window has.
        right = std::max(0.0f, right - size.x - part.spacing);
    }
    // Stacked rows start at the highest y and go down: with h 100 and rows 20 high, the first is
    // placed at 80 and the second at 60.
    float x = 0, top = h;
    for (u32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        const FrameId row = ShownChild(frameId, code);
        if (!row)
            continue;
        AssertStrip({x, 0, right, top});
        Coord2f size;
        const Coord2f limit = {right - x, top};
        FrameMeasure(&size, row, &limit);
        // A stacked row is stretched to the full remaining width and keeps its own height; a row
        // in a line keeps its own width and takes the full height.
        if (s->vertical) {
            const Coord2f pos = {x, top - size.y}, placed = {right - x, size.y};
            FrameSetRect(row, &pos, &placed);
            top = std::max(0.0f, top - size.y);
        } else {
            const Coord2f pos = {x, 0}, placed = {size.x, top};
            FrameSetRect(row, &pos, &placed);
            // Never passes the side parts, so a row that no longer fits gets an empty strip
            // instead of an inverted one.
            x = std::min(x + size.x, right);
        }
    }
}

void NotifyCand(const CandState *s, const FrameMsgNotify *msg) {
    const u32 code = msg->controlId;
    if (code >= CHILD_CANDIDATE_FIRST && code < CHILD_CANDIDATE_TERM) {
        if (msg->notifyId != CTL_TEXTSEL_NOTIFY_CLICK)
            return;
        // The input method counts over the whole list, not the page: with pageStart 9, a click on
        // the third row selects 11. The choice goes out before the command that closes the list it
        // refers to.
        ImeCommand(IME_SELECT, s->pageStart + (code - CHILD_CANDIDATE_FIRST));
        ImeCommand(IME_CLOSE_CANDIDATES, 0);
        return;
    }
    // The buttons send the page keys and change nothing here; the rows and pageStart follow when
    // the next candidate record arrives.
    if (code == CTL_IMECAND_CHILD_NEXT || code == CTL_IMECAND_CHILD_PREV) {
        if (msg->notifyId != CTL_BTN_NOTIFY_CLICK)
            return;
        if (code == CTL_IMECAND_CHILD_NEXT)
            OsInputSendPageDown();
        else
            OsInputSendPageUp();
        return;
    }
    if (code != CTL_IMECAND_CHILD_SCROLL)
        return;
    const FrameId bar = msg->frameId;
    u32 pageSize = 0;
    // 64 bits wide, so that stepping from any u32 page start, including back from 0, cannot wrap.
    i64 pos;
    const i64 start = s->pageStart;
    switch (msg->notifyId) {
    case CTL_SCROLL_NOTIFY_STEP_FORWARD: pos = start + 1; break;
    case CTL_SCROLL_NOTIFY_STEP_BACK: pos = start - 1; break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &pageSize);
        // A page step moves one less than the page size, keeping one candidate in view: from 0
        // with a page size of 9 it goes to 8.
        pos = start + (i64(pageSize) - 1);
        break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK:
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &pageSize);
        pos = start - (i64(pageSize) - 1);
        break;
    case CTL_SCROLL_NOTIFY_POS: pos = i32(intptr_t(msg->notifyData)); break;
    default: return;
    }
    // The bar's position message carries an i32, so the target is brought into that range first.
    pos = std::clamp<i64>(pos, INT32_MIN, INT32_MAX);
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void *>(intptr_t(pos)), nullptr);
    i32 now = 0;
    // The position is read back because the bar has the last word on it; the input method is told
    // what the bar holds, not what was asked for. The state's pageStart waits for the next record.
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &now);
    ImeCommand(IME_SET_PAGE_START, u32(now));
}

// Counts above a page of rows are lowered, a page size of 0 counts as 1: the record is the input
// method's, and the page text divides by the page size.
u32 CheckedPageCount(u32 value, const char *name) {
    if (value <= CTL_IMECAND_MAX_PAGE)
        return value;
    LogMsg(LOG_TYPE_ERROR, "CtlImeCand: %s %u lowered to %u", name, value, CTL_IMECAND_MAX_PAGE);
    return CTL_IMECAND_MAX_PAGE;
}

// Brings the whole window in line with one record: rows first, then buttons, scroll bar and page
// text, then the highlight. The state is updated last because the steps before it compare against
// the old values.
void SetCandidates(CandState *s, const void *data) {
    ASSERT(data && "candidates");
    CtlImeCandidates rec;
    // The counts are corrected below in this copy, which leaves the sender's record untouched.
    memcpy(&rec, data, sizeof(rec));
    const FrameId frameId = s->frame;
    rec.curPageSize = CheckedPageCount(rec.curPageSize, "curPageSize");
    rec.pageSize = std::max(CheckedPageCount(rec.pageSize, "pageSize"), 1u);
    // A page holds no more candidates than rows it shows: the highlight only goes to shown rows.
    rec.curPageSize = std::min(rec.curPageSize, rec.pageSize);
    const CtlImeCandClasses c = Classes(frameId);
    // The class query can destroy the window, which also frees s; nothing below may run after
    // that.
    if (!FrameIsValid(frameId))
        return;
    // Without a selection the rows are not selectable, neither the buttons nor the scroll bar are
    // shown, and the page text counts pages instead of candidates.
    const bool selected = rec.selection != CTL_IMECAND_NO_SELECTION;

    std::u16string strings[CTL_IMECAND_MAX_PAGE];
    ReadStrings(rec.strings, rec.bytes, rec.curPageSize, strings);
    const CtlTextSelNumber numberWidth = {0, rec.vertical ? c.verticalNumberWidth : c.numberWidth};
    u32 next = 0;
    for (u32 code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        const FrameId row = FrameGetChild(frameId, code);
        if (!row)
            continue;
        const u32 index = code - CHILD_CANDIDATE_FIRST;
        // Rows are shown for the full page size but enabled only where a candidate exists: with
        // pageSize 9 and curPageSize 4, nine rows are shown and the last five are disabled and
        // without text.
        const bool shown = index < rec.pageSize;
        FrameShow(row, shown);
        if (!shown)
            continue;
        const bool enabled = index < rec.curPageSize;
        FrameEnable(row, enabled);
        FrameSendMsg(row, CTL_TEXTSEL_MSG_SET_SELECTABLE, reinterpret_cast<void *>(uintptr_t(selected)), nullptr);
        const u32 n = rec.firstNumber + index;
        CtlTextSelNumber number = numberWidth;
        // The label 10 is written as 0: with firstNumber 1 the row at index 8 reads 9 and the row
        // at index 9 reads 0.
        number.number = n == 10 ? 0 : int(n);
        FrameSendMsg(row, CTL_TEXTSEL_MSG_SET_NUMBER, &number, nullptr);
        const char16_t *text = enabled ? strings[next++].c_str() : nullptr;
        FrameSendMsg(row, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t *>(text), nullptr);
    }

    const FrameId nextBtn = FrameGetChild(frameId, CTL_IMECAND_CHILD_NEXT);
    const FrameId prevBtn = FrameGetChild(frameId, CTL_IMECAND_CHILD_PREV);
    const FrameId bar = FrameGetChild(frameId, CTL_IMECAND_CHILD_SCROLL);
    const FrameId pageText = FrameGetChild(frameId, CTL_IMECAND_CHILD_PAGE_TEXT);
    // The two ways of paging exclude each other: buttons for rows side by side, the scroll bar for
    // stacked rows.
    const bool buttons = selected && !rec.vertical, scroll = selected && rec.vertical;
    for (FrameId btn : {nextBtn, prevBtn})
        if (btn)
            FrameShow(btn, buttons);
    if (bar)
        FrameShow(bar, scroll);
    if (pageText)
        FrameShow(pageText, !rec.vertical);

    if (buttons) {
        // Enabled while candidates remain after this page: a start of 9 with 9 on the page gives
        // 18, below a count of 20. The sum is 64-bit because a large start would wrap in u32.
        if (nextBtn)
            FrameEnable(nextBtn, u64(rec.pageStart) + rec.curPageSize < rec.count);
        if (prevBtn)
            FrameEnable(prevBtn, rec.pageStart > 0);
    }
    if (scroll && bar) {
        // Positions are i32: a count beyond that range scrolls over the part it can name.
        const CtlScrollRange range = {0, i32(std::min<u64>(rec.count ? rec.count - 1 : 0, INT32_MAX))};
        // Range and size go before the position, so that the position is not set against the range
        // of the previous record.
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, const_cast<CtlScrollRange *>(&range), nullptr);
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void *>(uintptr_t(rec.pageSize)), nullptr);
        const i32 pos = i32(std::min<u32>(rec.pageStart, INT32_MAX));
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void *>(intptr_t(pos)), nullptr);
    }
    // Shows the selected candidate out of all, or the page out of all pages, rounded up. Selection
    // 4 of 20 reads 5/20; with no selection, pageStart 18, page size 9 and count 20 read 3/3.
    if (!rec.vertical && pageText) {
        char16_t text[kPageTextChars];
        if (selected)
            StrPrintf(text, kPageTextChars, u"%u/%u", rec.selection + 1, rec.count);
        else
            StrPrintf(text, kPageTextChars, u"%u/%u", rec.pageStart / rec.pageSize + 1,
                      u32((u64(rec.count) + rec.pageSize - 1) / rec.pageSize));
        CtlTextSetText(pageText, text);
    }

    // The highlight is kept as a row index: pageStart 9 and selection 11 give slot 2. A selection
    // outside the candidates on this page gives -1, so no row is highlighted.
    int slot = -1;
    if (selected && rec.pageStart <= rec.selection && u64(rec.selection) < u64(rec.pageStart) + rec.curPageSize)
        slot = int(rec.selection - rec.pageStart);
    // The window tells its rows about the selection itself, with the frame list's item messages.
    // They go out only on a change, the old row first, so two rows are not highlighted together.
    if (slot != s->slot) {
        if (s->slot != -1)
            if (const FrameId row = FrameGetChild(frameId, CHILD_CANDIDATE_FIRST + u32(s->slot)))
                FrameSendMsg(row, CTL_FRAMELIST_ITEM_MSG_DESELECT, nullptr, nullptr);
        if (slot != -1)
            if (const FrameId row = FrameGetChild(frameId, CHILD_CANDIDATE_FIRST + u32(slot)))
                FrameSendMsg(row, CTL_FRAMELIST_ITEM_MSG_SELECT, nullptr, nullptr);
        s->slot = slot;
    }
    // Must run before s->vertical is overwritten below, or a change of orientation would go
    // unnoticed and the old size would stay.
    if (rec.vertical != s->vertical)
        FrameInvalidateSize(frameId);
    s->pageStart = rec.pageStart;
    s->vertical = rec.vertical;
}

// ---- reading window ---------------------------------------------------------------------------

struct ReadingState {
    // Non-zero draws the strings in a row from the left, zero in a column from the top.
    u32 layout = 0;
    u32 count = 0;
    // Kept as received. It is only compared with string indices while a column is drawn, so a
    // value past the last string highlights nothing.
    u32 selection = 0;
    // Own copies, because painting and measuring happen after the message that brought the strings
    // has ended.
    std::u16string strings[CTL_IMEREADING_MAX_STRINGS];
};

ReadingState *Reading(const FrameMsgHdr *hdr) {
    ASSERT(*hdr->param && "ptr");
    return static_cast<ReadingState *>(*hdr->param);
}

void SetReading(ReadingState *s, FrameId frameId, const void *data) {
    ASSERT(data && "reading");
    CtlImeReading rec;
    memcpy(&rec, data, sizeof(rec));
    s->layout = rec.layout;
    s->selection = rec.selection;
    // Also bounds what ReadStrings writes, since the array has exactly this many entries.
    s->count = std::min(rec.count, CTL_IMEREADING_MAX_STRINGS);
    ReadStrings(rec.strings, rec.bytes, s->count, s->strings);
    // New strings change both the painted text and the size the window asks for.
    FrameInvalidateContent(frameId);
    FrameInvalidateLayout(frameId);
}

// The wanted result is the rectangle written through params; the returned size is ignored. If
// nothing is written, the bounds stay zero.
Rect2f TextBounds(FrameId frameId, const std::u16string &text, const Rect2f &rect, u32 align) {
    Rect2f bounds = {0, 0, 0, 0};
    FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS, &bounds, nullptr, nullptr, nullptr};
    Coord2f size;
    FrameMeasureText(&size, frameId, text.c_str(), -1, &rect, align, FRAME_TEXT_STYLE_DEFAULT, 0, &params);
    return bounds;
}

void DrawReadingText(FrameId frameId, const std::u16string &text, const Rect2f &bounds, u32 align) {
    FrameTextRecord record = {text.c_str(), -1, bounds, align, 0, 0, nullptr, nullptr};
    // Sent to the window's own frame instead of drawn directly, so that a derived class can draw
    // the text its own way. CtlImeReadingProc holds the default.
    FrameSendMsg(frameId, CTL_IMEREADING_MSG_DRAW_TEXT, &record, nullptr);
}

void PaintReading(const ReadingState *s, FrameId frameId, const FrameMsgPaint *paint) {
    const float w = paint->clientWidth, h = paint->clientHeight;
    if (s->layout) {
        float x = 0;
        for (u32 i = 0; i < s->count && FrameIsValid(frameId); ++i) {
            const Rect2f bounds = TextBounds(frameId, s->strings[i], {x, 0, w, h}, kAlignRow);
            DrawReadingText(frameId, s->strings[i], bounds, kAlignRow);
            // The next string starts 3 past the right edge of this one: after a string ending at
            // 20 it starts at 23.
            x = bounds.x1 + kReadingGapX;
        }
        return;
    }
    float top = h;
    for (u32 i = 0; i < s->count && FrameIsValid(frameId); ++i) {
        const Rect2f bounds = TextBounds(frameId, s->strings[i], {0, 0, w, top}, kAlignColumn);
        DrawReadingText(frameId, s->strings[i], bounds, kAlignColumn);
        if (i == s->selection && FrameIsValid(frameId)) {
            // Covers the full window width at the height of the string, not just the text.
            const Rect2f highlight = {0, bounds.y0, w, bounds.y1};
            FramePaintBackground(frameId, 1, 0, &highlight, 4, nullptr);
        }
        top = bounds.y0 - kReadingGapY;
    }
}

// Mirrors PaintReading's two arrangements, including its gaps, and keeps a minimum size so the
// window does not collapse when there is little or no text.
void MeasureReading(const ReadingState *s, FrameId frameId, FrameMsgMeasure *msg) {
    const float t = FrameGetTextHeight(frameId);
    const Rect2f rect = {0, 0, kUnbounded, msg->available.y};
    Coord2f size = {0, 0};
    for (u32 i = 0; i < s->count; ++i) {
        Coord2f one;
        FrameMeasureText(&one, frameId, s->strings[i].c_str(), -1, &rect, kAlignColumn, FRAME_TEXT_STYLE_DEFAULT, 0,
                         nullptr);
        if (s->layout) {
            size.x += one.x;
            size.y = std::max(size.y, one.y);
        } else {
            size.x = std::max(size.x, one.x);
            size.y += one.y;
        }
    }
    if (s->layout) {
        // The test also keeps the unsigned count - 1 from wrapping when there are no strings.
        // Widths 20, 30 and 25 give 75 plus two gaps of 3, so 81.
        if (s->count >= 2)
            size.x += kReadingGapX * float(s->count - 1);
        size.y = std::max(size.y, t);
    } else {
        size.x = std::max(size.x, t);
        // A column reserves at least four rows. Two strings 12 high with a text height of 12 give
        // 24, plus 24 for the two missing rows and 6 for three gaps, so 54. Since rows is never
        // below count, the subtraction cannot wrap.
        const u32 rows = std::max(s->count, kReadingMinRows);
        size.y += t * float(rows - s->count) + kReadingGapY * float(rows - 1);
    }
    *msg->size = size;
}

}  // namespace

int CtlImeCandProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & 1)
            FrameAddBackground(hdr->frameId, &paint->frame, kShade, 0, nullptr);
        break;
    }
    case FRAME_MSG_CREATED:
        BuildCand(hdr);
        break;
    case FRAME_MSG_DESTROY:
        // Cast directly instead of through Cand, whose assertion would stop a window destroyed
        // before its state was made; deleting null does nothing.
        delete static_cast<CandState *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        NotifyCand(Cand(hdr), static_cast<const FrameMsgNotify *>(msgData));
        break;
    case FRAME_MSG_SIZE:
        LayoutCand(Cand(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        MeasureCand(Cand(hdr), static_cast<FrameMsgMeasure *>(msgData));
        break;
    case CTL_IMECAND_MSG_SET_CANDIDATES:
        SetCandidates(Cand(hdr), msgData);
        break;
    default:
        break;
    }
    // Any of the handlers above may have led to the window's destruction, and a destroyed frame
    // must not be passed on to the base handling.
    if (!FrameIsValid(hdr->frameId))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

namespace {

// Shared body of the two paging buttons: a standard button whose label is set at creation. The
// parent tells the two apart by child code, not by class.
int CandButton(const FrameMsgHdr *hdr, void *msgData, void *result, const char16_t *label) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CREATE:
        CtlBtnSetText(hdr->frameId, label);
        return 0;
    default:
        return FrameDefProc(hdr, msgData, result);
    }
}

}  // namespace

int CtlImeCandNextBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CandButton(hdr, msgData, result, u">");
}

int CtlImeCandPrevBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CandButton(hdr, msgData, result, u"<");
}

int CtlImeCandItemProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlTextSelectableProc;
        return 0;
    case CTL_TEXTSEL_MSG_DRAW_NUMBER: {
        // The flag is added to a copy, so the sender's record keeps its own alignment.
        FrameMsgText centred = *static_cast<const FrameMsgText *>(msgData);
        centred.b |= FRAME_TEXT_ALIGN_HCENTER;
        return FrameDefProc(hdr, &centred, result);
    }
    default:
        return FrameDefProc(hdr, msgData, result);
    }
}

int CtlImeReadingProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_PAINT_BACKGROUND: {
        // Only the two shades; no other code paints anything here.
        const auto *paint = static_cast<const FrameMsgPaintBackground *>(msgData);
        // Flag 0 gives the window's shade and 1 the highlight; any other value paints nothing. The
        // message ends here either way, so the base class adds no background of its own.
        if (paint->flags == 0 || paint->flags == 1)
            FrameAddBackground(frameId, &paint->rect, paint->flags ? kReadingHighlight : kShade, paint->layer,
                               static_cast<HGrModel *>(paint->outModel));
        return 0;
    }
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & (1u << 6))
            PaintReading(Reading(hdr), frameId, paint);
        break;
    }
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!*hdr.param");
        *hdr->param = new ReadingState;
        break;
    case FRAME_MSG_DESTROY:
        delete static_cast<ReadingState *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_GET_INSETS:
        ASSERT(result && "clientBorder");
        *static_cast<FrameInsets *>(result) = {3, 2, 3, 2};
        return 0;
    case FRAME_MSG_MEASURE:
        MeasureReading(Reading(hdr), frameId, static_cast<FrameMsgMeasure *>(msgData));
        // Returns at once, so the base class does not get to replace the size.
        return 0;
    case FRAME_MSG_TEXT_STYLE:
        // Both the string bounds and the minimum size come from the text metrics, so a new style
        // makes the painting and the measured size out of date.
        FrameInvalidateContent(frameId);
        FrameInvalidateLayout(frameId);
        break;
    case CTL_IMEREADING_MSG_SET_READING:
        SetReading(Reading(hdr), frameId, msgData);
        break;
    case CTL_IMEREADING_MSG_DRAW_TEXT:
        // Default drawing for the records sent by DrawReadingText; a derived class that handles
        // the message itself replaces it.
        FrameAddTextRecord(frameId, static_cast<const FrameTextRecord *>(msgData));
        return 0;
    default:
        break;
    }
    if (!FrameIsValid(frameId))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlListPriv.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace CtlListTestNs {

namespace {

using Note = CtlTestNote;
using Notes = std::vector<Note>;

class CtlListTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *result) {
            if (hdr->msgId != FRAME_MSG_NOTIFY)
                return 0;
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (n->notifyId < FRAME_NOTIFY_EX)
                return 0;
            if (m_onNotify && m_onNotify(n, result))
                return 1;
            if (!m_hoverNotes && (n->notifyId == CTL_LIST_NOTIFY_FIELD_ENTER || n->notifyId == CTL_LIST_NOTIFY_FIELD_LEAVE))
                return 0;
            const bool byValue = n->notifyId == CTL_LIST_NOTIFY_ROW_REMOVED || n->notifyId == CTL_LIST_NOTIFY_SELECTION;
            m_notes.push_back({n->notifyId, byValue ? uintptr_t(n->notifyData) : *static_cast<const u32 *>(n->notifyData)});
            return 0;
        };
    }
    Notes TakeNotes() { return std::exchange(m_notes, {}); }

    FrameId MakeList(u32 styles, CtlListCreate *create, float w = 200, float h = 100) {
        return Place(FrameCreate(m_parent, styles, 7, CtlListProc, create, nullptr), 10, 10, w, h);
    }
    // A row of coded texts, decoded at once into the given texts (nullptr leaves one pending).
    static u32 AddRow(FrameId list, std::vector<const char16_t *> texts, u32 state = 0, u32 index = CTL_LIST_INDEX_NULL,
                      u32 value = 0) {
        std::vector<CtlListItem> items(texts.size());
        const std::u16string coded = TextEncodeId(1);
        for (CtlListItem &item : items) {
            item = {};
            item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STATE | CtlListItem::FIELD_VALUE;
            item.text = const_cast<char16_t *>(coded.c_str());
            item.state = state;
            item.value = value;
            if (index != CTL_LIST_INDEX_NULL) {
                item.fieldMask |= CtlListItem::FIELD_INDEX;
                item.index = index;
            }
        }
        FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, items.data(), nullptr);
        for (u32 c = 0; c < texts.size(); ++c)
            if (texts[c])
                Decoded(list, CtlListFieldRequest(list, items[0].index, c), texts[c]);
        return items[0].index;
    }
    // Columns of a half and two quarters, with header items of coded texts.
    CtlListCreate ThreeColumns(CtlListItem (&header)[3]) {
        static const float widths[2] = {0.5f, 0.25f};
        for (CtlListItem &h : header) {
            h = {};
            h.fieldMask = CtlListItem::FIELD_TEXT;
            h.text = m_coded.data();
        }
        return {3, widths, header};
    }
    static u32 Get(FrameId list, u32 msgId) {
        u32 out = 0xDEADu;
        FrameSendMsg(list, msgId, nullptr, &out);
        return out;
    }
    static void Send(FrameId list, u32 msgId, uintptr_t value) {
        FrameSendMsg(list, msgId, reinterpret_cast<void *>(value), nullptr);
    }
    static std::u16string Text(FrameId list, u32 row, u32 column = 0) {
        char16_t buffer[32] = u"junk";
        CtlListItem item = {};
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.index = row;
        item.column = column;
        item.text = buffer;
        item.textChars = 32;
        FrameSendMsg(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
        return buffer;
    }
    static CtlScrollState Bar(FrameId list) {
        const FrameId bar = FrameGetChild(list, 0);
        CtlScrollState s = {};
        CtlScrollRange range = {};
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &s.size);
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &s.pos);
        s.min = range.min;
        s.max = range.max;
        return s;
    }
    // A click at a point of the list (its client coordinates).
    void ClickAt(FrameId list, float x, float y, u32 button = 0) {
        Rect2f r;
        FrameGetClientRect(list, &r);
        Click(r.x0 + x, r.y0 + y, button);
    }
    static void NotifyBar(FrameId list, u32 notifyId, intptr_t data = 0) {
        FrameNotify(FrameGetChild(list, 0), notifyId, reinterpret_cast<void *>(data), nullptr);
    }

    Notes m_notes;
    bool m_hoverNotes = false;
    std::function<bool(const FrameMsgNotify *, void *)> m_onNotify;
};

TEST_F(CtlListTest, SelectionFollowsInsertsAndRemovals) {
    const FrameId list = MakeList(0, nullptr);
    for (const char16_t *t : {u"a", u"b", u"c", u"d"})
        AddRow(list, {t});
    Send(list, CTL_LIST_MSG_SELECT, 2);
    EXPECT_EQ(TakeNotes(), Notes{});
    // Inserting above the selection keeps the same row selected.
    EXPECT_EQ(AddRow(list, {u"new"}, 0, 1), 1u);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), 3u);
    EXPECT_EQ(Text(list, 3), u"c");
    // An index past the end appends.
    EXPECT_EQ(AddRow(list, {u"e"}, 0, 99), 5u);

    // Removing the selected last row selects the new last row and tells the parent.
    Send(list, CTL_LIST_MSG_SELECT, 5);
    Send(list, CTL_LIST_MSG_REMOVE_ROW, CTL_LIST_INDEX_NULL);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_LIST_NOTIFY_ROW_REMOVED, 5}, {CTL_LIST_NOTIFY_SELECTION, 4}}));
    // A selection after a removed row moves up without a word.
    Send(list, CTL_LIST_MSG_REMOVE_ROW, 0);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), 3u);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_LIST_NOTIFY_ROW_REMOVED, 0}}));
    // Out of range: nothing.
    Send(list, CTL_LIST_MSG_REMOVE_ROW, 40);
    EXPECT_EQ(TakeNotes(), Notes{});

    // Moving rows: the selection follows its row or shifts with those between.
    CtlListMoveRow move = {3, 0};
    FrameSendMsg(list, CTL_LIST_MSG_MOVE_ROW, &move, nullptr);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), 0u);
    move = {2, 0};
    FrameSendMsg(list, CTL_LIST_MSG_MOVE_ROW, &move, nullptr);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), 1u);
    EXPECT_EXIT(FrameSendMsg(list, CTL_LIST_MSG_MOVE_ROW, (move = {0, 9}, &move), nullptr), testing::ExitedWithCode(1),
                "IsItem\\(msg.dstIndex\\)");

    // Removing rows down to the last of all: none selected, the bar's range stays {0, 0}.
    while (Get(list, CTL_LIST_MSG_GET_ROW_COUNT))
        Send(list, CTL_LIST_MSG_REMOVE_ROW, CTL_LIST_INDEX_NULL);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), CTL_LIST_INDEX_NULL);
    EXPECT_EQ(TakeNotes().back(), (Note{CTL_LIST_NOTIFY_SELECTION, CTL_LIST_INDEX_NULL}));
    Tick(16);
    const CtlScrollState bar = Bar(list);
    EXPECT_EQ(bar.min, 0);
    EXPECT_EQ(bar.max, 0);
    EXPECT_EQ(bar.pos, 0);
}

TEST_F(CtlListTest, UnselectableRowsAreSkippedByKeysClicksAndMessages) {
    const FrameId list = MakeList(FRAME_STYLE_FOCUSABLE, nullptr);
    AddRow(list, {u"a"});
    AddRow(list, {u"locked"}, CTL_LIST_STATE_UNSELECTABLE);
    AddRow(list, {u"c"});
    Tick(16);
    FrameSetFocus(list);
    Type(28);  // Down: from nothing to the first row
    Type(28);  // over the locked row
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), 2u);
    Type(28);  // none after it: stays, still notified
    Type(31);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), 0u);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_LIST_NOTIFY_SELECTION, 0},
                                    {CTL_LIST_NOTIFY_SELECTION, 2},
                                    {CTL_LIST_NOTIFY_SELECTION, 2},
                                    {CTL_LIST_NOTIFY_SELECTION, 0}}));

    // The locked row refuses a click (the click itself is still reported) and message 88.
    CtlListHitTest hit = {5, 0, 0, 0};
    const float th = FrameGetTextHeight(list);
    hit.y = 100 - th * 1.5f;
    FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    ASSERT_EQ(hit.row, 1u);
    ClickAt(list, hit.x, hit.y);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), 0u);
    const Notes clicked = TakeNotes();
    ASSERT_FALSE(clicked.empty());
    EXPECT_EQ(clicked[0], (Note{CTL_LIST_NOTIFY_CLICK, 1}));
    Send(list, CTL_LIST_MSG_SELECT, 1);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), CTL_LIST_INDEX_NULL);
    EXPECT_EXIT(Send(list, CTL_LIST_MSG_SELECT, 3), testing::ExitedWithCode(1), "index < m_rowArray.Count\\(\\)");

    // A click on a row selects it, notifies the selection and the click, and the release reports the row.
    ClickAt(list, 5, 100 - th * 2.5f);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), 2u);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_LIST_NOTIFY_SELECTION, 2}, {CTL_LIST_NOTIFY_CLICK, 2},
                                    {CTL_LIST_NOTIFY_ROW_CLICKED, 2}}));
}

TEST_F(CtlListTest, PagingAndTheTopRowClamp) {
    const float th = FrameTextStyleGetHeight(0);
    // Room for four rows exactly.
    const FrameId list = MakeList(0, nullptr, 200, 4 * th);
    for (int i = 0; i < 3; ++i)
        AddRow(list, {u"row"});
    Tick(16);
    // Three rows fit: no bar, and no top row but 0 even when asked.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(list, 0)));
    Send(list, CTL_LIST_MSG_SCROLL_TO, 2);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 0u);
    for (int i = 3; i < 12; ++i)
        AddRow(list, {u"row"});
    Tick(16);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(list, 0)));
    CtlScrollState bar = Bar(list);
    EXPECT_EQ(bar.size, 4u);
    EXPECT_EQ(bar.max, 11);

    struct Step {
        u32 notifyId;
        intptr_t data;
        u32 top;
    } steps[] = {
        {CTL_SCROLL_NOTIFY_STEP_FORWARD, 0, 1},
        {CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, 4},   // rows shown - 1
        {CTL_SCROLL_NOTIFY_POS, 8, 8},            // the last page
        {CTL_SCROLL_NOTIFY_STEP_FORWARD, 0, 8},   // clamped
        {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, 3},      // rows shown + 1
        {CTL_SCROLL_NOTIFY_STEP_BACK, 0, 2},
        {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, 0},
    };
    for (const Step &s : steps) {
        NotifyBar(list, s.notifyId, s.data);
        Tick(16);
        EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), s.top) << s.notifyId;
        EXPECT_EQ(Bar(list).pos, i32(s.top));
    }
    Send(list, CTL_LIST_MSG_SCROLL_TO, 11);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 8u);
    EXPECT_EXIT(Send(list, CTL_LIST_MSG_SCROLL_TO, 12), testing::ExitedWithCode(1), "index < m_rowArray.Count\\(\\)");

    // Selecting a row below the page brings it to the bottom of the page.
    Send(list, CTL_LIST_MSG_SCROLL_TO, 0);
    Tick(16);
    Send(list, CTL_LIST_MSG_SELECT, 9);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 6u);
    // The wheel: one row a notch, towards the start when it turns away from the user.
    Rect2f r;
    FrameGetClientRect(list, &r);
    SendMouse(EVENT_MOUSE_WHEEL, u32(-240), r.x0 + 5, r.y0 + 5);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 8u);
    SendMouse(EVENT_MOUSE_WHEEL, 120, r.x0 + 5, r.y0 + 5);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 7u);

    // Clearing: the range {0, 0}, and the top row comes back at the next layout.
    Send(list, CTL_LIST_MSG_CLEAR, 0);
    EXPECT_EQ(TakeNotes().size(), 12u);
    Tick(16);
    bar = Bar(list);
    EXPECT_EQ(bar.max, 0);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 0u);
}

TEST_F(CtlListTest, HeaderRowRules) {
    CtlListItem header[3] = {};
    CtlListCreate create = ThreeColumns(header);
    const FrameId list = MakeList(CTL_LIST_STYLE_HEADER, &create, 400, 100);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_ROW_COUNT), 1u);
    EXPECT_EQ(header[2].index, 0u);
    EXPECT_EQ(header[2].column, 2u);
    AddRow(list, {u"a", u"b", u"c"});
    Send(list, CTL_LIST_MSG_CLEAR, 0);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_ROW_COUNT), 1u);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_LIST_NOTIFY_ROW_REMOVED, 1}}));
    // The header is never selected, removed, moved over, or inserted before.
    Send(list, CTL_LIST_MSG_SELECT, 0);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_SELECTION), CTL_LIST_INDEX_NULL);
    EXPECT_EXIT(Send(list, CTL_LIST_MSG_REMOVE_ROW, 0), testing::ExitedWithCode(1), "index != CTL_LIST_INDEX_HEADER");
    EXPECT_EXIT(AddRow(list, {u"x", u"y", u"z"}, 0, 0), testing::ExitedWithCode(1), "insert == CTL_LIST_INDEX_HEADER");
    // Columns are checked when created.
    const float wide[2] = {0.75f, 0.5f};
    CtlListCreate bad = {3, wide, header};
    EXPECT_EXIT(MakeList(0, &bad), testing::ExitedWithCode(1), "colWidth <= remainingWidth");
    EXPECT_EXIT(MakeList(CTL_LIST_STYLE_HEADER | CTL_LIST_STYLE_ORIGIN_BOTTOM, &create), testing::ExitedWithCode(1),
                "CTL_LIST_STYLE_ORIGIN_BOTTOM");

    // Scrolling never moves the header: it stays the top row drawn, rows scroll below it.
    for (int i = 0; i < 20; ++i)
        AddRow(list, {u"a", u"b", u"c"});
    Tick(16);
    Send(list, CTL_LIST_MSG_SCROLL_TO, 5);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 4u);
    const float th = FrameGetTextHeight(list);
    CtlListHitTest hit = {250, 100 - th / 2, 0, 0};
    FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(hit.row, 0u);
    EXPECT_EQ(hit.column, 1u);
    hit = {350, 100 - th * 1.5f, 0, 0};
    FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(hit.row, 5u);
    EXPECT_EQ(hit.column, 2u);
}

TEST_F(CtlListTest, FieldsBeforeAndAfterTheirDecode) {
    const float widths[1] = {0.5f};
    CtlListCreate create = {2, widths, nullptr};
    const FrameId list = MakeList(0, &create);
    AddRow(list, {nullptr, u"right"});
    // Undecoded: reads as an empty string and matches no text.
    EXPECT_EQ(Text(list, 0, 0), u"");
    CtlListItem find = {};
    find.fieldMask = CtlListItem::FIELD_TEXT;
    find.text = const_cast<char16_t *>(u"");
    FrameSendMsg(list, CTL_LIST_MSG_FIND_ROW, &find, nullptr);
    EXPECT_EQ(find.index, CTL_LIST_INDEX_NULL);
    Decoded(list, CtlListFieldRequest(list, 0, 0), u"left");
    EXPECT_EQ(Text(list, 0, 0), u"left");
    FrameSendMsg(list, CTL_LIST_MSG_FIND_ROW, (find.text = const_cast<char16_t *>(u"left"), &find), nullptr);
    EXPECT_EQ(find.index, 0u);
    // A decode for a request nobody waits on, or a second one, changes nothing.
    Decoded(list, 0xFFFFFF, u"stray");
    EXPECT_EQ(CtlListFieldRequest(list, 0, 0), 0u);

    // A language change drops every decoded text and asks again under new ids.
    FrameMsgLanguageChanged change = {1, 0};
    FrameDispatch(FrameIdGetObject(list), FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    EXPECT_EQ(Text(list, 0, 1), u"");
    const u32 id = CtlListFieldRequest(list, 0, 1);
    EXPECT_NE(id, 0u);
    Decoded(list, id, u"droite, a longer text than before");
    EXPECT_EQ(Text(list, 0, 1), u"droite, a longer text than befo");  // cut to the buffer

    // Data and images live in the field; writes must fit what it was made with.
    const u8 bytes[5] = {1, 2, 3, 4, 5};
    const u32 images[3] = {7, 8, 9};
    CtlListItem row[2] = {};
    row[0].fieldMask = CtlListItem::FIELD_DATA | CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_VALUE;
    row[0].data = bytes;
    row[0].dataBytes = 5;
    row[0].images = images;
    row[0].imageCount = 3;
    row[0].value = 42;
    FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, row, nullptr);
    u8 readBytes[8] = {};
    u32 readImages[2] = {};
    CtlListItem read = {};
    read.fieldMask = CtlListItem::FIELD_DATA | CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_VALUE;
    read.index = 1;
    read.data = readBytes;
    read.dataBytes = 8;
    read.images = readImages;
    read.imageCount = 2;
    FrameSendMsg(list, CTL_LIST_MSG_GET_ITEM, &read, nullptr);
    EXPECT_EQ(read.dataBytes, 5u);
    EXPECT_EQ(readBytes[4], 5);
    EXPECT_EQ(read.imageCount, 2u);
    EXPECT_EQ(readImages[1], 8u);
    EXPECT_EQ(read.value, 42u);
    // Beyond the rows: index -1, nothing read.
    read.index = 9;
    read.value = 0;
    FrameSendMsg(list, CTL_LIST_MSG_GET_ITEM, &read, nullptr);
    EXPECT_EQ(read.index, CTL_LIST_INDEX_NULL);
    EXPECT_EQ(read.value, 0u);
    // Finding by data and images compares bytes.
    find = {};
    find.fieldMask = CtlListItem::FIELD_DATA | CtlListItem::FIELD_IMAGES;
    find.data = bytes;
    find.dataBytes = 5;
    find.images = images;
    find.imageCount = 3;
    FrameSendMsg(list, CTL_LIST_MSG_FIND_ROW, &find, nullptr);
    EXPECT_EQ(find.index, 1u);
    CtlListItem set = {};
    set.index = 1;
    set.fieldMask = CtlListItem::FIELD_DATA;
    set.data = readBytes;
    set.dataBytes = 6;
    EXPECT_EXIT(FrameSendMsg(list, CTL_LIST_MSG_SET_ITEM, &set, nullptr), testing::ExitedWithCode(1),
                "msg.dataBytes <= ptr->dataBytes");
    set.fieldMask = CtlListItem::FIELD_IMAGES;
    set.images = readImages;
    set.imageCount = 4;
    EXPECT_EXIT(FrameSendMsg(list, CTL_LIST_MSG_SET_ITEM, &set, nullptr), testing::ExitedWithCode(1),
                "msg.imageCount <= ptr->imageCount");
    // A new text on a field that had none is decoded.
    const std::u16string coded = TextEncodeId(1);
    set.fieldMask = CtlListItem::FIELD_TEXT;
    set.text = const_cast<char16_t *>(coded.c_str());
    FrameSendMsg(list, CTL_LIST_MSG_SET_ITEM, &set, nullptr);
    Decoded(list, CtlListFieldRequest(list, 1, 0), u"later");
    EXPECT_EQ(Text(list, 1, 0), u"later");
    EXPECT_EQ(readBytes[0], 1);
}

TEST_F(CtlListTest, OriginBottomStacksUpAndMirrorsScrolling) {
    const float th = FrameTextStyleGetHeight(0);
    const FrameId list = MakeList(CTL_LIST_STYLE_ORIGIN_BOTTOM, nullptr, 200, 4 * th);
    for (int i = 0; i < 10; ++i)
        AddRow(list, {u"row"});
    Tick(16);
    CtlListHitTest hit = {5, th / 2, 0, 0};
    FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(hit.row, 0u);
    // The bar shows the start at its far end.
    EXPECT_EQ(Bar(list).pos, 6);
    Rect2f r;
    FrameGetClientRect(list, &r);
    SendMouse(EVENT_MOUSE_WHEEL, 120, r.x0 + 5, r.y0 + 5);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 1u);
    EXPECT_EQ(Bar(list).pos, 5);
    NotifyBar(list, CTL_SCROLL_NOTIFY_STEP_BACK);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 2u);
    NotifyBar(list, CTL_SCROLL_NOTIFY_POS, 6);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 0u);
    NotifyBar(list, CTL_SCROLL_NOTIFY_POS, 0);
    EXPECT_EQ(Get(list, CTL_LIST_MSG_GET_TOP_ROW), 6u);
    Tick(16);
    hit = {5, th / 2, 0, 0};
    FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(hit.row, 6u);
}

TEST_F(CtlListTest, OwnerDrawTheParentMeasuresAndDraws) {
    const FrameId list = MakeList(CTL_LIST_STYLE_OWNER_DRAW, nullptr, 200, 100);
    std::vector<u32> measured, drawn;
    m_onNotify = [&](const FrameMsgNotify *n, void *) {
        if (n->notifyId == CTL_LIST_NOTIFY_MEASURE_FIELD) {
            const auto *m = static_cast<const CtlListNotifyMeasureField *>(n->notifyData);
            measured.push_back(m->row);
            *static_cast<Coord2f *>(n->notifyParam) = {m->maxWidth, 30};
            return true;
        }
        if (n->notifyId == CTL_LIST_NOTIFY_DRAW_FIELD) {
            const auto *d = static_cast<const CtlListNotifyDrawField *>(n->notifyData);
            drawn.push_back(d->row);
            EXPECT_FLOAT_EQ(d->rect.y1 - d->rect.y0, 30);
            const Rect2f at = {d->position.x, d->position.y, d->position.x + d->rect.x1, d->position.y + d->rect.y1};
            const std::u16string text = u"Owned " + std::u16string(1, char16_t(u'0' + d->row));
            FrameBuildText(n->frameId, text.c_str(), -1, &at, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, d->models);
            return true;
        }
        return false;
    };
    AddRow(list, {u"a"});
    AddRow(list, {u"b"});
    AddRow(list, {u"c"});
    AddRow(list, {u"d"});
    Tick(16);
    // Three rows of 30 fit in 100.
    EXPECT_EQ(drawn, (std::vector<u32>{0, 1, 2}));
    EXPECT_FALSE(measured.empty());
    // The parent's models, one a row shown, join the list's text layer.
    const std::string dump = FrameSceneDump(), models = std::to_string(list) + " 6 model";
    size_t count = 0;
    for (size_t at = dump.find(models); at != std::string::npos; at = dump.find(models, at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << dump;
    EXPECT_TRUE(FrameIsShown(FrameGetChild(list, 0)));
}

TEST_F(CtlListTest, SceneDumpOfThreeColumnsWithHeaderIconsAndSelection) {
    CtlListItem header[3] = {};
    CtlListCreate create = ThreeColumns(header);
    const FrameId list = MakeList(CTL_LIST_STYLE_HEADER, &create, 412, 200);
    Decoded(list, CtlListFieldRequest(list, 0, 0), u"Name");
    Decoded(list, CtlListFieldRequest(list, 0, 1), u"Rank");
    Decoded(list, CtlListFieldRequest(list, 0, 2), u"Zone");
    const Coord2u dims = {16, 16};
    HFrameImageList images = FrameImageListCreateBlank(GR_FORMAT_ARGB8888, 0, 0, &dims);
    FrameImageListAllocIndex(images);
    FrameImageListAllocIndex(images);
    FrameSendMsg(list, CTL_LIST_MSG_SET_IMAGE_LIST, images, nullptr);
    HandleClose(images);
    const std::u16string coded = TextEncodeId(1);
    AddRow(list, {u"Ada", u"3", u"North"});
    // A row whose first field carries two icons, and one still waiting for its first text.
    const u32 icons[2] = {1, 0};
    CtlListItem row[3] = {};
    row[0].fieldMask = CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_TEXT;
    row[0].images = icons;
    row[0].imageCount = 2;
    row[0].text = const_cast<char16_t *>(coded.c_str());
    FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, row, nullptr);
    Decoded(list, CtlListFieldRequest(list, 2, 0), u"Bo");
    AddRow(list, {nullptr, u"1", u"South"});
    Send(list, CTL_LIST_MSG_SELECT, 2);
    Tick(16);

    std::vector<std::string> lines;
    const std::string dump = FrameSceneDump(), id = std::to_string(list) + " ";
    for (size_t start = 0; start < dump.size();) {
        const size_t end = dump.find('\n', start);
        const std::string line = dump.substr(start, end - start);
        if (line.rfind(id, 0) == 0)
            lines.push_back(line.substr(id.size()));
        start = end == std::string::npos ? dump.size() : end + 1;
    }
    // The list sits at (10, 10) in a parent at the origin: 412 wide, 200 high, no bar (all fits).
    // Columns of 206, 103 and 103 units; rows one text height each from the top, the header first.
    const float th = FrameGetTextHeight(list);
    auto fmt = [](const char *pattern, auto... args) {
        char line[160];
        snprintf(line, sizeof line, pattern, args...);
        return std::string(line);
    };
    const float top = 210;
    std::vector<std::string> want = {
        fmt("4 quad 10.00 %.2f 422.00 %.2f 255 color=0xff808080", top - 3 * th, top - 2 * th),
    };
    for (const std::string &w : want)
        EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w << "\n" << dump;
    // Nine texts, two icons, the waiting field's line and the selection: nothing else.
    EXPECT_EQ(lines.size(), 13u) << dump;
    auto has = [&](const std::string &prefix, const std::string &suffix) {
        for (const std::string &l : lines)
            if (l.rfind(prefix, 0) == 0 && l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    };
    // Texts at their columns; Bo indented by its two icons; the waiting field's black line.
    EXPECT_TRUE(has(fmt("6 text 10.00"), " Name")) << dump;
    EXPECT_TRUE(has(fmt("6 text 216.00"), " Rank")) << dump;
    EXPECT_TRUE(has(fmt("6 text 319.00"), " Zone")) << dump;
    EXPECT_TRUE(has(fmt("6 text %.2f", 10 + 2 * th), " Bo")) << dump;
    EXPECT_TRUE(has(fmt("6 image 10.00 %.2f %.2f %.2f", top - 3 * th, 10 + th, top - 2 * th), "")) << dump;
    EXPECT_TRUE(has(fmt("6 image %.2f %.2f %.2f %.2f", 10 + th, top - 3 * th, 10 + 2 * th, top - 2 * th), "")) << dump;
    EXPECT_TRUE(has(fmt("6 quad 10.00 %.2f 216.00 %.2f 255 color=0xff000000", top - 4 * th, top - 4 * th + 1), "")) << dump;
}

TEST_F(CtlListTest, HoverDoubleClickRightClickAndDragNotifications) {
    m_hoverNotes = true;
    const FrameId list = MakeList(0, nullptr);
    AddRow(list, {u"a"}, 0, CTL_LIST_INDEX_NULL, 11);
    AddRow(list, {u"b"}, 0, CTL_LIST_INDEX_NULL, 22);
    Tick(16);
    const float th = FrameGetTextHeight(list);
    Rect2f r;
    FrameGetClientRect(list, &r);
    const Coord2f row0 = {r.x0 + 5, r.y1 - th / 2}, row1 = {r.x0 + 5, r.y1 - th * 1.5f};
    MoveTo(row0.x, row0.y);
    MoveTo(row1.x, row1.y);
    MoveTo(r.x0 + 5, r.y0 + 5);  // below the rows
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_LIST_NOTIFY_FIELD_ENTER, 0},
                                    {CTL_LIST_NOTIFY_FIELD_LEAVE, 0},
                                    {CTL_LIST_NOTIFY_FIELD_ENTER, 1},
                                    {CTL_LIST_NOTIFY_FIELD_LEAVE, 1}}));
    m_hoverNotes = false;

    // A double click; the release reports the selected row.
    SendMouse(EVENT_MOUSE_DOWN, 0, row1.x, row1.y, 1);
    Release(row1.x, row1.y);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_LIST_NOTIFY_SELECTION, 1},
                                    {CTL_LIST_NOTIFY_DOUBLE_CLICK, 1},
                                    {CTL_LIST_NOTIFY_ROW_CLICKED, 1}}));
    // The right button selects too, and its release is a right click on the row.
    Press(row0.x, row0.y, 2);
    Release(row0.x, row0.y, 2);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_LIST_NOTIFY_SELECTION, 0}, {CTL_LIST_NOTIFY_ROW_RIGHT_CLICKED, 0}}));

    // A drag over a row names the row and its field's value.
    u32 value = 0;
    m_onNotify = [&](const FrameMsgNotify *n, void *) {
        if (n->notifyId == CTL_LIST_NOTIFY_DRAG_OVER)
            value = static_cast<const CtlListNotifyDrag *>(n->notifyData)->value;
        return false;
    };
    FrameMsgDrag drag = {5, 100 - th * 1.5f, 3, nullptr, {0}, 0, 0};
    FrameDispatch(FrameIdGetObject(list), FRAME_MSG_DRAG_OVER, &drag, nullptr);
    FrameDispatch(FrameIdGetObject(list), FRAME_MSG_DROP, &drag, nullptr);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_LIST_NOTIFY_DRAG_OVER, 1}, {CTL_LIST_NOTIFY_DROP, 1}}));
    EXPECT_EQ(value, 22u);
}

}  // namespace

}  // namespace CtlListTestNs

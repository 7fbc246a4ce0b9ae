#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlListPriv.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace CtlDropListTestNs {

namespace {

using Note = CtlTestNote;
using Notes = std::vector<Note>;

enum : u32 { kEscape = 9, kEnter = 20, kDown = 28, kUp = 31, kA = 65, kB = 66, kPadEnter = 105 };

class CtlDropListTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back({n->notifyId, uintptr_t(n->notifyData)});
            return 0;
        };
    }
    Notes TakeNotes() { return std::exchange(m_notes, {}); }

    // A drop list of the given items (decoded at once; nullptr leaves one pending), placed at y.
    FrameId Make(std::vector<const char16_t *> texts, float y = 400, u32 styles = FRAME_STYLE_FOCUSABLE) {
        const FrameId drop = Place(FrameCreate(m_parent, styles, 3, CtlDropListProc, nullptr, nullptr), 100, y, 200, 20);
        for (u32 i = 0; i < texts.size(); ++i) {
            CtlDropListAddItem(drop, m_coded.c_str(), 100 + i);
            if (texts[i])
                Decoded(drop, CtlDropListItemRequest(drop, i), texts[i]);
        }
        Tick(16);
        return drop;
    }
    static std::u16string Text(FrameId drop, u32 index) {
        char16_t buffer[32] = u"junk";
        CtlDropListGetItemText(drop, index, 32, buffer);
        return buffer;
    }
    static std::u16string Texts(FrameId drop) {
        std::u16string all;
        for (u32 i = 0; i < CtlDropListGetCount(drop); ++i)
            all += (i ? u"," : u"") + Text(drop, i);
        return all;
    }
    static FrameId List(FrameId drop) { return FrameGetChild(drop, CTL_LIST); }
    static Rect2f Screen(FrameId f) {
        Rect2f r;
        FrameGetScreenRect(f, &r);
        return r;
    }
    // A point inside row n of the open list, in screen units.
    static Coord2f RowPoint(FrameId drop, u32 row) {
        const Rect2f r = Screen(List(drop));
        const float th = FrameGetTextHeight(List(drop));
        return {r.x0 + 20, r.y1 - th * (float(row) + 0.5f)};
    }

    Notes m_notes;
};

TEST_F(CtlDropListTest, SelectionByMessageIsQuiet) {
    // Create-parameter items: value 0, the first selected.
    std::u16string texts = m_coded + u'\0' + m_coded + u'\0' + u'\0';
    const FrameId made = FrameCreate(m_parent, 0, 4, CtlDropListProc, texts.data(), nullptr);
    EXPECT_EQ(CtlDropListGetCount(made), 2u);
    EXPECT_EQ(CtlDropListGetSelection(made), 0u);
    EXPECT_EQ(CtlDropListGetItemValue(made, 1), 0u);
    const FrameId empty = FrameCreate(m_parent, 0, 5, CtlDropListProc, nullptr, nullptr);
    EXPECT_EQ(CtlDropListGetSelection(empty), CTL_DROPLIST_INDEX_NULL);

    const FrameId drop = Make({u"one", u"two", u"three"});
    EXPECT_EQ(CtlDropListGetSelection(drop), CTL_DROPLIST_INDEX_NULL);
    CtlDropListSetSelection(drop, CTL_DROPLIST_INDEX_NULL);  // -1 is the last item
    EXPECT_EQ(CtlDropListGetSelection(drop), 2u);
    CtlDropListSetSelection(drop, 0);
    CtlDropListOpen(drop);
    EXPECT_TRUE(CtlDropListIsOpen(drop));
    u32 row = 9;
    FrameSendMsg(List(drop), CTL_LIST_MSG_GET_SELECTION, nullptr, &row);
    EXPECT_EQ(row, 0u);
    CtlDropListSetSelection(drop, 1);
    FrameSendMsg(List(drop), CTL_LIST_MSG_GET_SELECTION, nullptr, &row);
    EXPECT_EQ(row, 1u);
    CtlDropListSetItemValue(drop, CTL_DROPLIST_INDEX_NULL, 7);
    EXPECT_EQ(CtlDropListGetItemValue(drop, 2), 7u);
    // Only the list's closing is told.
    CtlDropListClose(drop);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_DROPLIST_NOTIFY_CLOSED, 0}}));

    EXPECT_EXIT(CtlDropListGetItemValue(drop, 3), testing::ExitedWithCode(1), "msg->index < prop->items.Count\\(\\)");
    EXPECT_EXIT(CtlDropListSetSelection(drop, 3), testing::ExitedWithCode(1), "selection < prop->items.Count\\(\\)");
    EXPECT_EXIT(CtlDropListAddItem(drop, nullptr, 0), testing::ExitedWithCode(1), "text");
    // Cleared: -1 leaves no selection.
    CtlSendMsg72Zero(drop);
    CtlDropListSetSelection(drop, CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ(CtlDropListGetSelection(drop), CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ(CtlDropListGetCount(drop), 0u);
    EXPECT_EQ(TakeNotes(), Notes{});
}

TEST_F(CtlDropListTest, KeysOpenMoveAndSearch) {
    const FrameId drop = Make({u"Berry", u"Banana", u"bAnjo", u"apple"});
    FrameSetFocus(drop);
    // Down on the closed list opens it without moving the selection.
    Type(kDown);
    EXPECT_TRUE(CtlDropListIsOpen(drop));
    EXPECT_EQ(CtlDropListGetSelection(drop), CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_DROPLIST_NOTIFY_OPENED, 0}}));
    for (int i = 0; i < 5; ++i)
        Type(kDown);
    // Stays at the last item; only changes are told.
    EXPECT_EQ(CtlDropListGetSelection(drop), 3u);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_DROPLIST_NOTIFY_SELECT, 0},
                                    {CTL_DROPLIST_NOTIFY_SELECT, 1},
                                    {CTL_DROPLIST_NOTIFY_SELECT, 2},
                                    {CTL_DROPLIST_NOTIFY_SELECT, 3}}));
    Type(kUp);
    EXPECT_EQ(CtlDropListGetSelection(drop), 2u);
    u32 row = 9;
    FrameSendMsg(List(drop), CTL_LIST_MSG_GET_SELECTION, nullptr, &row);
    EXPECT_EQ(row, 2u);

    // B then A within a second: the first item starting with "ba" in any case.
    Type(kB);
    EXPECT_EQ(CtlDropListGetSelection(drop), 0u);
    Tick(500);
    Type(kA);
    EXPECT_EQ(CtlDropListGetSelection(drop), 1u);
    // After a second without typing the search starts again.
    Tick(600);
    Tick(600);
    Type(kA);
    EXPECT_EQ(CtlDropListGetSelection(drop), 3u);
    TakeNotes();

    // Escape closes the open list; closed, Up is not the drop list's.
    Type(kEscape);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_DROPLIST_NOTIFY_CLOSED, 0}}));
    Type(kUp);
    EXPECT_EQ(CtlDropListGetSelection(drop), 3u);
}

// In a dialog whose default button takes Enter and whose cancel button takes Escape, the open
// list answers those keys itself: Enter chooses the row it shows selected and closes it, Escape
// closes it, and neither button is pressed. Closed, the buttons have their keys again.
TEST_F(CtlDropListTest, EnterAndEscapeOnAnOpenListGoNoFurther) {
    std::vector<u32> clicks;
    FrameTestReact() = [this, &clicks](const FrameMsgHdr *hdr, void *data, void *) {
        const auto *n = static_cast<const FrameMsgNotify *>(data);
        if (hdr->msgId != FRAME_MSG_NOTIFY || n->notifyId < FRAME_NOTIFY_EX)
            return 0;
        if (n->controlId == 7 || n->controlId == 8)
            clicks.push_back(n->controlId);
        else
            m_notes.push_back({n->notifyId, uintptr_t(n->notifyData)});
        return 0;
    };
    Place(FrameCreate(m_parent, CTL_BTN_STYLE_DEFAULT, 7, CtlBtnProc, nullptr, nullptr), 400, 100, 80, 20);
    Place(FrameCreate(m_parent, CTL_BTN_STYLE_CANCEL, 8, CtlBtnProc, nullptr, nullptr), 500, 100, 80, 20);
    const FrameId drop = Make({u"one", u"two", u"three"});
    FrameSetFocus(drop);
    for (u32 enter : {kEnter, kPadEnter}) {
        Type(kDown);
        ASSERT_TRUE(CtlDropListIsOpen(drop));
        // The mouse moved the list's selection to the last row.
        FrameSendMsg(List(drop), CTL_LIST_MSG_SELECT, reinterpret_cast<void *>(uintptr_t(2)), nullptr);
        TakeNotes();
        Type(enter);
        EXPECT_FALSE(CtlDropListIsOpen(drop));
        EXPECT_EQ(CtlDropListGetSelection(drop), 2u);
        EXPECT_EQ(TakeNotes(), (Notes{{CTL_DROPLIST_NOTIFY_SELECT, 2}, {CTL_DROPLIST_NOTIFY_CLOSED, 0}}));
        EXPECT_TRUE(clicks.empty()) << enter;
        CtlDropListSetSelection(drop, 0);
    }
    Type(kDown);
    Type(kEscape);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_TRUE(clicks.empty());
    Type(kEnter);
    Type(kEscape);
    EXPECT_EQ(clicks, (std::vector<u32>{7, 8}));
}

TEST_F(CtlDropListTest, MouseOpensBelowOrAboveAndPicksARow) {
    const FrameId drop = Make({u"one", u"two", u"three"});
    const Rect2f field = Screen(drop);
    // A click opens the list below the field and leaves it open.
    Click(field.x0 + 10, field.y0 + 10);
    ASSERT_TRUE(CtlDropListIsOpen(drop));
    Tick(16);
    const float th = FrameGetTextHeight(drop);
    Rect2f list = Screen(List(drop));
    EXPECT_FLOAT_EQ(list.y1, field.y0);
    EXPECT_FLOAT_EQ(list.y1 - list.y0, 3 * th);
    EXPECT_FLOAT_EQ(list.x1 - list.x0, 200);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_DROPLIST_NOTIFY_OPENED, 0}}));
    // Clicking a row picks it and closes the list.
    const Coord2f p = RowPoint(drop, 1);
    Click(p.x, p.y);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_EQ(CtlDropListGetSelection(drop), 1u);
    EXPECT_EQ((TakeNotes()), (Notes{{CTL_DROPLIST_NOTIFY_SELECT, 1}, {CTL_DROPLIST_NOTIFY_CLOSED, 0}}));

    // Pressed on the field, dragged onto a row and released there: picked in one gesture.
    Tick(16);
    const Coord2f start = {field.x0 + 10, field.y0 + 10};
    MoveTo(start.x, start.y);
    Press(start.x, start.y);
    Tick(16);
    const Coord2f target = RowPoint(drop, 2);
    MoveTo(target.x, target.y);
    u32 row = 9;
    FrameSendMsg(List(drop), CTL_LIST_MSG_GET_SELECTION, nullptr, &row);
    EXPECT_EQ(row, 2u);
    Release(target.x, target.y);
    EXPECT_EQ(CtlDropListGetSelection(drop), 2u);
    EXPECT_FALSE(CtlDropListIsOpen(drop));

    // Near the bottom of the screen the list opens above the field.
    const FrameId low = Make({u"one", u"two", u"three"}, 5);
    CtlDropListOpen(low);
    Tick(16);
    list = Screen(List(low));
    EXPECT_FLOAT_EQ(list.y0, Screen(low).y1);
    // The default look: the field, the arrow square in the open colour, the list's black.
    const std::string dump = FrameSceneDump();
    EXPECT_NE(dump.find(std::to_string(low) + " 0 quad 280.00 5.00 300.00 25.00 255 color=0xff8080ff"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find(std::to_string(List(low)) + " 0 quad"), std::string::npos);
    EXPECT_NE(dump.find("color=0xff000000"), std::string::npos);
    // Losing the focus closes it.
    FrameSetFocus(m_parent);
    EXPECT_FALSE(CtlDropListIsOpen(low));
}

TEST_F(CtlDropListTest, LanguageChangeUndecodedTextsAndNoRedecodeItems) {
    const FrameId drop = Make({u"kept"});
    CtlDropListAddItemNoRedecode(drop, m_coded.c_str(), 5);
    Decoded(drop, CtlDropListItemRequest(drop, 1), u"fixed");
    CtlDropListSetSelection(drop, 0);
    FrameMsgLanguageChanged change = {2, 0};
    FrameDispatch(FrameIdGetObject(drop), FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    // The first waits for its new decode and reads empty; the other keeps its first language.
    EXPECT_EQ(Texts(drop), u",fixed");
    EXPECT_EQ(CtlDropListItemRequest(drop, 1), 0u);
    EXPECT_NE(CtlDropListItemRequest(drop, 0), 0u);
    // Nothing is drawn for an undecoded selection.
    Tick(16);
    const std::string before = FrameSceneDump();
    EXPECT_EQ(before.find(std::to_string(drop) + " 6 text"), std::string::npos) << before;
    Decoded(drop, CtlDropListItemRequest(drop, 0), u"gardé");
    Tick(16);
    const std::string after = FrameSceneDump();
    EXPECT_NE(after.find(std::to_string(drop) + " 6 text"), std::string::npos) << after;

    // In the open list the item without re-decoding cannot be chosen.
    CtlDropListOpen(drop);
    CtlListItem read = {};
    read.fieldMask = CtlListItem::FIELD_STATE;
    read.index = 1;
    FrameSendMsg(List(drop), CTL_LIST_MSG_GET_ITEM, &read, nullptr);
    EXPECT_EQ(read.state, CTL_LIST_STATE_UNSELECTABLE);
    FrameSendMsg(List(drop), CTL_LIST_MSG_SELECT, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    u32 row = 9;
    FrameSendMsg(List(drop), CTL_LIST_MSG_GET_SELECTION, nullptr, &row);
    EXPECT_EQ(row, CTL_LIST_INDEX_NULL);
}

// Items added while the list is open have no row in it: reaching one by key or by message must
// not select a row the open list does not have.
TEST_F(CtlDropListTest, ItemsAddedWhileOpenAreReachedWithoutARow) {
    const FrameId drop = Make({u"one", u"two"});
    FrameSetFocus(drop);
    Type(kDown);
    ASSERT_TRUE(CtlDropListIsOpen(drop));
    CtlDropListAddItem(drop, m_coded.c_str(), 7);
    Decoded(drop, CtlDropListItemRequest(drop, 2), u"three");
    for (int i = 0; i < 3; ++i)
        Type(kDown);
    EXPECT_EQ(CtlDropListGetSelection(drop), 2u);
    u32 row = 9;
    FrameSendMsg(List(drop), CTL_LIST_MSG_GET_SELECTION, nullptr, &row);
    EXPECT_EQ(row, CTL_LIST_INDEX_NULL);
    CtlDropListSetSelection(drop, 1);
    CtlDropListSetSelection(drop, CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ(CtlDropListGetSelection(drop), 2u);
    FrameSendMsg(List(drop), CTL_LIST_MSG_GET_SELECTION, nullptr, &row);
    EXPECT_EQ(row, CTL_LIST_INDEX_NULL);
}

int Ascending(const char16_t *a, u32, const char16_t *b, u32) {
    return StrCmp(a, b) < 0;
}

TEST_F(CtlDropListTest, SortIsStableAmongDecodedItemsAndTheSelectionFollowsItsItem) {
    const FrameId drop = Make({u"c", nullptr, u"a", u"b", u"a"});
    CtlDropListSetSelection(drop, 0);  // "c", value 100
    CtlDropListSetSortFunc(drop, Ascending);
    // The waiting item keeps its slot; equal texts keep their order.
    EXPECT_EQ(Texts(drop), u"a,,a,b,c");
    EXPECT_EQ(CtlDropListGetItemValue(drop, 0), 102u);
    EXPECT_EQ(CtlDropListGetItemValue(drop, 2), 104u);
    EXPECT_EQ(CtlDropListGetSelection(drop), 4u);
    EXPECT_EQ(CtlDropListGetItemValue(drop, CtlDropListGetSelection(drop)), 100u);
    // Its decode sorts it in; the selection still names "c".
    CtlDropListOpen(drop);
    Decoded(drop, CtlDropListItemRequest(drop, 1), u"0");
    EXPECT_EQ(Texts(drop), u"0,a,a,b,c");
    EXPECT_EQ(CtlDropListGetItemValue(drop, CtlDropListGetSelection(drop)), 100u);
    // The open list follows the new order.
    u32 row = 9;
    FrameSendMsg(List(drop), CTL_LIST_MSG_GET_SELECTION, nullptr, &row);
    EXPECT_EQ(row, 4u);
    EXPECT_EQ(TakeNotes(), Notes{});
}

}  // namespace

}  // namespace CtlDropListTestNs

/*
 * Drives the frame list control through its public calls and messages and checks item order,
 * placement, lookup, selection and the notifications that reach the parent. The items are mostly
 * small test frames run by ItemProc, which takes its sort key and size from an ItemSpec and keeps
 * them in the frame. Two logs record the traffic: m_notes holds what the parent receives,
 * g_itemLog the select and deselect messages the items receive. Reading a log through its Take
 * function also empties it, so an expectation covers just what happened since the last take.
 * Rectangles are read after a Tick, because adding or hiding items does not place them at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace CtlFrameListTestNs {

namespace {

using Notes = std::vector<std::string>;
using Codes = std::vector<u32>;

// A test item: its sort key is its user value; it measures to its size (within the room given)
// and logs the item protocol messages it receives as "s<code>" and "d<code>".
struct ItemSpec {
    // Stored as the frame's user value on creation. Tests overwrite that user value later to
    // change an item's rank without adding it again.
    uintptr_t key;
    Coord2f size;
};
// Global because ItemProc is a plain function with no access to the fixture. SetUp and TearDown
// both clear it so that no entry leaks into another test.
std::vector<std::string> g_itemLog;

// Each item frame owns one heap Coord2f, reached through hdr->param: allocated on create, read on
// measure and deleted on destroy. Messages not listed here go on to FrameDefProc.
int ItemProc(const FrameMsgHdr *hdr, void *data, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(data)->baseProc = FrameBaseProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The create data is a pointer to the caller's parameter pointer, hence the double step.
        // The spec is a local of Add, so its values are copied here and its address is not kept.
        const auto *spec = static_cast<const ItemSpec *>(*static_cast<void **>(data));
        FrameSetUserValue(hdr->frameId, spec->key);
        *hdr->param = new Coord2f(spec->size);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        delete static_cast<Coord2f *>(*hdr->param);
        *hdr->param = nullptr;
        return 0;
    case FRAME_MSG_MEASURE: {
        auto *msg = static_cast<FrameMsgMeasure *>(data);
        // The stored size is capped by the room on both axes: an item 120 wide measures 90 when 90
        // is available. The width tests rely on this.
        const Coord2f &size = *static_cast<Coord2f *>(*hdr->param);
        *msg->size = {std::min(size.x, msg->available.x), std::min(size.y, msg->available.y)};
        return 0;
    }
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
        g_itemLog.push_back((hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECT ? "s" : "d") +
                            std::to_string(FrameGetChildId(hdr->frameId)));
        return 0;
    default:
        return FrameDefProc(hdr, data, result);
    }
}

// Answers 1 for greater and 0 for both smaller and equal, never a negative number: keys (3, 1)
// give 1, while (1, 3) and (2, 2) give 0. One call therefore can't tell a tie from a smaller key.
int ByKey(FrameId a, FrameId b) {
    return FrameGetUserValue(a) > FrameGetUserValue(b);
}
// Same comparison as ByKey at a different address. Setting it counts as a change of sort function
// and sorts the list, which setting ByKey a second time does not.
int ByKeyToo(FrameId a, FrameId b) {
    return FrameGetUserValue(a) > FrameGetUserValue(b);
}

class CtlFrameListTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        g_itemLog.clear();
        // Turns each extended notification into a short string. An item's notification 9 from item
        // 4 becomes "6:4/9"; a notification that carries code 5 as its data becomes "8=5". The
        // message id is tested before notifyId is read, since the data is a FrameMsgNotify for
        // that message alone.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                std::string note = std::to_string(n->notifyId);
                if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
                    // For an item notification the data is a second FrameMsgNotify, the one the
                    // item itself sent, so the note can name both the item and its own
                    // notification id.
                    const auto *item = static_cast<const FrameMsgNotify *>(n->notifyData);
                    note += ":" + std::to_string(item->controlId) + "/" + std::to_string(item->notifyId);
                } else {
                    // The payload here is a number carried in the pointer, so it is printed as an
                    // integer and not followed.
                    note += "=" + std::to_string(uintptr_t(n->notifyData));
                }
                m_notes.push_back(note);
            }
            return 0;
        };
    }
    void TearDown() override {
        g_itemLog.clear();
        CtlTestHost::TearDown();
    }
    // A list at (100, 100), 200 x 300, in the parent.
    FrameId MakeList(FrameProc proc = CtlFrameListProc, u32 styles = 0) {
        // Every list gets child id 1 and the same rectangle, so tests with several lists tell them
        // apart by FrameId alone.
        const FrameId list = FrameCreate(m_parent, styles, 1, proc, nullptr, nullptr);
        Place(list, 100, 100, 200, 300);
        return list;
    }
    static FrameId Add(FrameId list, u32 code, uintptr_t key = 0, Coord2f size = {50, 20}, u32 styles = 0) {
        // The spec lives until this function returns, which is long enough because ItemProc copies
        // from it while the item is created.
        ItemSpec spec = {key, size};
        return CtlFrameListAddItem(list, styles, code, ItemProc, &spec);
    }
    // Walks the list's child frames from the first sibling until 0 comes back. The sibling order
    // is the list order, so {1, 2, 3} means that item 1 stands first.
    static Codes Order(FrameId list) {
        Codes codes;
        for (FrameId f = FrameGetRelative(list, FRAME_REL_FIRST_SIBLING, 0); f;
             f = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, f))
            codes.push_back(FrameGetChildId(f));
        return codes;
    }
    // y grows upward, so y1 is the top edge and y0 the bottom. The first item of a list placed at
    // y 100 with height 300 has y1 400.
    static Rect2f Screen(FrameId f) {
        Rect2f r;
        FrameGetScreenRect(f, &r);
        return r;
    }
    // The room's height of 0 does not limit the answer: a list of items 20, 30 and 25 high still
    // measures 75 with it.
    static Coord2f MeasureOf(FrameId f, float width) {
        const Coord2f room = {width, 0};
        Coord2f size;
        FrameMeasure(&size, f, &room);
        return size;
    }
    // Swaps in an empty log, so a second take without new events returns nothing.
    Notes TakeNotes() { return std::exchange(m_notes, {}); }
    static Notes TakeItemLog() { return std::exchange(g_itemLog, {}); }

    Notes m_notes;
};

// ---- order ------------------------------------------------------------------------------------------

TEST_F(CtlFrameListTest, SortAndInsertionAgreeWithStableSortOnRandomLists) {
    // The fixed seed repeats the same rounds on each run, so a reported round number can be
    // reproduced.
    std::mt19937 rng(20261215);
    // One list of each length for the merge sort, whose items take new random keys each round in
    // whatever order they stand.
    constexpr u32 kLengths = 24;
    // sorted[n] holds the list with n items, coded 0 to n - 1, so a random length picks its list
    // directly. Length 0 is included to cover sorting nothing.
    std::vector<FrameId> sorted;
    for (u32 length = 0; length < kLengths; ++length) {
        sorted.push_back(MakeList());
        for (u32 code = 0; code < length; ++code)
            Add(sorted.back(), code);
        CtlFrameListSetSortFunc(sorted.back(), ByKey);
    }
    const FrameId inserted = MakeList();
    CtlFrameListSetSortFunc(inserted, ByKey);
    for (int round = 0; round < 10000; ++round) {
        const u32 length = rng() % kLengths;
        const FrameId list = sorted[length];
        std::vector<std::pair<uintptr_t, u32>> input;
        // The input is recorded in the order the items stand now, left by an earlier round,
        // because a stable sort must keep that order among equal keys.
        for (u32 code : Order(list)) {
            // Five possible keys make ties frequent; with six or more items at least one is
            // certain.
            const uintptr_t key = rng() % 5;
            FrameSetUserValue(CtlFrameListGetItemFrameId(list, code), key);
            input.push_back({key, code});
        }
        // Compares the keys alone. The default order of pairs would also compare the codes and so
        // expect ties by code instead of by earlier position.
        std::stable_sort(input.begin(), input.end(), [](auto &a, auto &b) { return a.first < b.first; });
        Codes want;
        for (auto &entry : input)
            want.push_back(entry.second);
        CtlFrameListSort(list);
        ASSERT_EQ(Order(list), want) << "round " << round;

        // Insertion one at a time: the keys come out in stable_sort's order.
        CtlFrameListClear(inserted);
        // Only keys are compared for insertion, not codes, because the place of a new item among
        // its equals follows a different rule: it may go in front of them, as the next test shows.
        std::vector<uintptr_t> keys;
        // Adds at most 11 items, for example 11 for length 23 and none for length 12.
        for (u32 code = 0; code < length % 12; ++code) {
            keys.push_back(rng() % 5);
            Add(inserted, code, keys.back());
        }
        std::stable_sort(keys.begin(), keys.end());
        std::vector<uintptr_t> got;
        for (u32 code : Order(inserted))
            got.push_back(FrameGetUserValue(CtlFrameListGetItemFrameId(inserted, code)));
        ASSERT_EQ(got, keys) << "round " << round;
        if (round % 64 == 0)
            FrameIdFlushPending();
    }
}

// Follows one list through insertion, sorting, manual moves and re-sorting. Each step starts from
// the order the one before left, so changing a step shifts the expected orders after it.
TEST_F(CtlFrameListTest, SortedInsertionEndsResortAndManualMoves) {
    const FrameId list = MakeList();
    CtlFrameListSetSortFunc(list, ByKey);
    Add(list, 3, 3);
    Add(list, 1, 1);
    Add(list, 2, 2);
    EXPECT_EQ(Order(list), (Codes{1, 2, 3}));
    Add(list, 11, 1);  // equal to the first: in front of it
    Add(list, 33, 3);  // equal to the last: behind it
    Add(list, 22, 2);  // in the middle: behind its equal
    EXPECT_EQ(Order(list), (Codes{11, 1, 2, 22, 3, 33}));

    // Already sorted: nothing moves and the list is not marked for a new size pass.
    Tick(16);
    // The tick before this clears the size mark that the adds left, so the check below sees just
    // the effect of sorting an already sorted list.
    CtlFrameListSort(list);
    EXPECT_EQ(Order(list), (Codes{11, 1, 2, 22, 3, 33}));
    EXPECT_FALSE(FrameGetState(list) & FRAME_STATE_SIZE_INVALID);

    // A manual move breaks the order until the next sort; the same function again does not sort.
    CtlFrameListMoveItem(list, 33, CTL_FRAMELIST_REL_FIRST, 0);
    // The first move turns {11, 1, 2, 22, 3, 33} into {33, 11, 1, 2, 22, 3}; this one then takes
    // 11 out and puts it behind 2, giving {33, 1, 2, 11, 22, 3}.
    CtlFrameListMoveItem(list, 11, CTL_FRAMELIST_REL_AFTER, 2);
    EXPECT_TRUE(FrameGetState(list) & FRAME_STATE_SIZE_INVALID);
    CtlFrameListSetSortFunc(list, ByKey);
    EXPECT_EQ(Order(list), (Codes{33, 1, 2, 11, 22, 3}));
    // The new function triggers a stable sort: 1 stays before 11, 2 before 22 and 33 before 3,
    // exactly as they stood after the manual moves.
    CtlFrameListSetSortFunc(list, ByKeyToo);
    EXPECT_EQ(Order(list), (Codes{1, 11, 2, 22, 33, 3}));

    // A changed key: the item moves to its place, before the items equal to it when it came from
    // the left, behind them when from the right.
    FrameSetUserValue(CtlFrameListGetItemFrameId(list, 1), 3);
    // Item 1 now has key 3 and comes from the left, so it stops in front of 33, the first item
    // with that key.
    CtlFrameListResortItem(list, 1);
    EXPECT_EQ(Order(list), (Codes{11, 2, 22, 1, 33, 3}));
    FrameSetUserValue(CtlFrameListGetItemFrameId(list, 33), 2);
    // Item 33 now has key 2 and comes from the right, so it stops behind 22, the last item with
    // that key.
    CtlFrameListResortItem(list, 33);
    EXPECT_EQ(Order(list), (Codes{11, 2, 22, 33, 1, 3}));

    // Without a sort function, re-sorting and sorting do nothing and items stay where added.
    CtlFrameListSetSortFunc(list, nullptr);
    // Puts key 3 in front of key 1 on purpose. Item 0, added later with the lowest key, must still
    // end up last, which shows that no sorting takes place.
    CtlFrameListMoveItem(list, 3, CTL_FRAMELIST_REL_BEFORE, 11);
    CtlFrameListSort(list);
    CtlFrameListResortItem(list, 3);
    Add(list, 0, 0);
    EXPECT_EQ(Order(list), (Codes{3, 11, 2, 22, 33, 1, 0}));
}

// ---- placement and measure ------------------------------------------------------------------------

TEST_F(CtlFrameListTest, StacksFromTheTopAndMeasures) {
    const FrameId list = MakeList();
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
    // An empty list without the fit-width style still takes the full width offered, with height 0.
    EXPECT_EQ(MeasureOf(list, 180).x, 180);
    EXPECT_EQ(MeasureOf(list, 180).y, 0);
    // Stacked down from 400, the heights 20, 30 and 25 give the spans 400 to 380, 380 to 350 and
    // 350 to 325, and 75 in total.
    Add(list, 1, 0, {50, 20});
    Add(list, 2, 0, {120, 30});
    Add(list, 3, 0, {80, 25});
    Tick(16);
    // Each item the list's width, from the top (y 400) down.
    EXPECT_EQ(Screen(CtlFrameListGetItemFrameId(list, 1)).y1, 400);
    const Rect2f second = Screen(CtlFrameListGetItemFrameId(list, 2));
    EXPECT_EQ(second.x0, 100);
    EXPECT_EQ(second.x1, 300);
    EXPECT_EQ(second.y0, 350);
    EXPECT_EQ(second.y1, 380);
    EXPECT_EQ(Screen(CtlFrameListGetItemFrameId(list, 3)).y0, 325);
    EXPECT_EQ(MeasureOf(list, 180).x, 180);
    EXPECT_EQ(MeasureOf(list, 180).y, 75);
    // Items measure within the room given.
    EXPECT_EQ(MeasureOf(list, 100).y, 75);

    // Hidden, the middle item's gap closes; the list reads neither empty nor changed.
    CtlFrameListShowItem(list, 2, false);
    EXPECT_FALSE(CtlFrameListIsItemShown(list, 2));
    Tick(16);
    // Item 3 moves up into the space of item 2, directly under item 1, and the measured height
    // drops to 20 + 25 = 45.
    EXPECT_EQ(Screen(CtlFrameListGetItemFrameId(list, 3)).y1, 380);
    EXPECT_EQ(MeasureOf(list, 180).y, 45);
    CtlFrameListShowItem(list, 1, false);
    CtlFrameListShowItem(list, 3, false);
    // Emptiness asks whether items exist, not whether they are shown. With all three hidden the
    // height is 0, yet the list counts as empty only after the clear.
    EXPECT_FALSE(CtlFrameListIsEmpty(list));
    EXPECT_EQ(MeasureOf(list, 180).y, 0);
    CtlFrameListClear(list);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
}

TEST_F(CtlFrameListTest, FitWidthAndHiddenItemsThatKeepTheirPlace) {
    // With this style the width comes from the widest item, 120 here, limited by the room, so 90
    // when 90 is offered. Without items it is 0.
    const FrameId fit = MakeList(CtlFrameListProc, CTL_FRAMELIST_STYLE_FIT_WIDTH);
    EXPECT_EQ(MeasureOf(fit, 180).x, 0);
    Add(fit, 1, 0, {50, 20});
    Add(fit, 2, 0, {120, 30});
    EXPECT_EQ(MeasureOf(fit, 180).x, 120);
    EXPECT_EQ(MeasureOf(fit, 90).x, 90);

    // With this style a hidden item keeps its slot: item 3 stays with its top at 400 - 20 - 30 =
    // 350 and the height stays 75. Hiding changes no geometry and so leaves no size mark.
    const FrameId keep = MakeList(CtlFrameListProc, CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN);
    Add(keep, 1, 0, {50, 20});
    Add(keep, 2, 0, {50, 30});
    Add(keep, 3, 0, {50, 25});
    Tick(16);
    CtlFrameListShowItem(keep, 2, false);
    EXPECT_FALSE(FrameGetState(keep) & FRAME_STATE_SIZE_INVALID);
    Tick(16);
    EXPECT_EQ(Screen(CtlFrameListGetItemFrameId(keep, 3)).y1, 350);
    EXPECT_EQ(MeasureOf(keep, 180).y, 75);
}

// Lays the items out as columns 40 wide over the full client height. Positions are relative to the
// list, so the second column, x 40, appears at 140 on the screen.
void SideBySide(const TArray<FrameId> *items, const FrameMsgSize *size) {
    float x = 0;
    for (FrameId item : *items) {
        const Coord2f pos = {x, 0}, dims = {40, size->clientSize.y};
        FrameSetRect(item, &pos, &dims);
        x += 40;
    }
}
// The width depends on how many items are passed in, which lets the test see that the hidden one
// is left out: 2 * 40 = 80 for a list of three.
void Fixed(const TArray<FrameId> *items, FrameMsgMeasure *msg) {
    *msg->size = {float(items->Count()) * 40, 17};
}

TEST_F(CtlFrameListTest, CallersLayoutAndMeasureFunctions) {
    const FrameId list = MakeList();
    Add(list, 1);
    Add(list, 2);
    Add(list, 3);
    CtlFrameListShowItem(list, 2, false);
    CtlFrameListSetLayoutFunc(list, SideBySide);
    CtlFrameListSetMeasureFunc(list, Fixed);
    Tick(16);
    EXPECT_EQ(Screen(CtlFrameListGetItemFrameId(list, 1)).x0, 100);
    EXPECT_EQ(Screen(CtlFrameListGetItemFrameId(list, 3)).x0, 140);  // the hidden item is not passed
    EXPECT_EQ(Screen(CtlFrameListGetItemFrameId(list, 3)).y0, 100);
    EXPECT_EQ(MeasureOf(list, 180).x, 80);
    EXPECT_EQ(MeasureOf(list, 180).y, 17);
    // Null brings the built-in stacking back. Items 1 and 3, each 20 high, then fill 400 to 360,
    // and the measured height is 40.
    CtlFrameListSetLayoutFunc(list, nullptr);
    CtlFrameListSetMeasureFunc(list, nullptr);
    Tick(16);
    EXPECT_EQ(Screen(CtlFrameListGetItemFrameId(list, 3)).y0, 360);
    EXPECT_EQ(MeasureOf(list, 180).y, 40);
}

TEST_F(CtlFrameListTest, ItemRectIsWhereAScrolledViewDrawsIt) {
    // Describes the list as the page of a scrolling view. The view creates it, so the list's frame
    // is fetched from the view afterwards instead of coming from MakeList.
    CtlViewChild page = {0, CtlFrameListProc, nullptr};
    const FrameId view = FrameCreate(m_parent, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 5, CtlViewProc, &page, nullptr);
    Place(view, 100, 100, 200, 100);
    const FrameId list = CtlViewGetPageFrame(view);
    for (u32 code = 0; code < 10; ++code)
        Add(list, code, 0, {50, 30});
    Tick(16);
    Tick(16);
    Rect2f rect;
    CtlFrameListGetItemRect(list, 2, &rect);
    // The view's top edge is at 200 and two items of 30 lie above item 2, so its top is at 140.
    // Scrolling down by 45 moves the content up to 185.
    EXPECT_EQ(rect.y1, 200 - 60);
    CtlViewSetVScrollPos(view, 45);
    Tick(16);
    CtlFrameListGetItemRect(list, 2, &rect);
    const Rect2f drawn = Screen(CtlFrameListGetItemFrameId(list, 2));
    EXPECT_EQ(rect.y1, 200 - 60 + 45);
    // The rectangle must match the frame's own screen rectangle on all four sides, so callers can
    // use it for hit tests in a scrolled view.
    EXPECT_EQ(rect.x0, drawn.x0);
    EXPECT_EQ(rect.y0, drawn.y0);
    EXPECT_EQ(rect.x1, drawn.x1);
    EXPECT_EQ(rect.y1, drawn.y1);
}

// ---- queries ------------------------------------------------------------------------------------------

TEST_F(CtlFrameListTest, RelatedItemsAndShownItems) {
    const FrameId list = MakeList();
    for (u32 code = 1; code <= 5; ++code)
        Add(list, code * 10);
    CtlFrameListShowItem(list, 10, false);
    CtlFrameListShowItem(list, 20, false);
    CtlFrameListShowItem(list, 50, false);
    struct Case {
        u32 msg, relation, sibling, want;
    };
    // Of the items 10 to 50 only 30 and 40 are shown. FIRST ignores the sibling: 999 names no item
    // and still yields 10. For shown items a hidden sibling is a valid start, and hidden
    // neighbours are passed over, so AFTER 10 yields 30. A want of 0 means that there is no such
    // item.
    const Case cases[] = {
        {CTL_FRAMELIST_MSG_GET_ITEM, CTL_FRAMELIST_REL_FIRST, 999, 10},
        {CTL_FRAMELIST_MSG_GET_ITEM, CTL_FRAMELIST_REL_LAST, 0, 50},
        {CTL_FRAMELIST_MSG_GET_ITEM, CTL_FRAMELIST_REL_AFTER, 20, 30},
        {CTL_FRAMELIST_MSG_GET_ITEM, CTL_FRAMELIST_REL_BEFORE, 20, 10},
        {CTL_FRAMELIST_MSG_GET_ITEM, CTL_FRAMELIST_REL_AFTER, 50, 0},
        {CTL_FRAMELIST_MSG_GET_ITEM, CTL_FRAMELIST_REL_BEFORE, 10, 0},
        {CTL_FRAMELIST_MSG_GET_SHOWN_ITEM, CTL_FRAMELIST_REL_FIRST, 0, 30},
        {CTL_FRAMELIST_MSG_GET_SHOWN_ITEM, CTL_FRAMELIST_REL_LAST, 0, 40},
        {CTL_FRAMELIST_MSG_GET_SHOWN_ITEM, CTL_FRAMELIST_REL_AFTER, 40, 0},
        {CTL_FRAMELIST_MSG_GET_SHOWN_ITEM, CTL_FRAMELIST_REL_BEFORE, 30, 0},
        {CTL_FRAMELIST_MSG_GET_SHOWN_ITEM, CTL_FRAMELIST_REL_BEFORE, 50, 40},
        {CTL_FRAMELIST_MSG_GET_SHOWN_ITEM, CTL_FRAMELIST_REL_AFTER, 10, 30},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // Both outputs start at 7, a value no case expects, so a handler that leaves them
        // unwritten fails even where the answer is 0.
        FrameId item = 7;
        u32 code = 7;
        CtlFrameListGetItemMsg msg = {c.relation, c.sibling, &item, &code};
        FrameSendMsg(list, c.msg, &msg, nullptr);
        EXPECT_EQ(code, c.want) << "case " << i;
        EXPECT_EQ(item, c.want ? CtlFrameListGetItemFrameId(list, c.want) : 0u) << "case " << i;
    }
    CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, nullptr, nullptr);  // no outputs asked
    // Looking up an unknown code is allowed and gives 0, unlike removing one, which is fatal.
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 12345), 0u);
    EXPECT_TRUE(CtlFrameListIsItemShown(list, 30));
}

// EXPECT_DEATH runs its statement in a child process, so the two lists stay intact from one check
// to the next. Each pattern is matched against the error output and names the condition that
// failed.
TEST_F(CtlFrameListTest, MisuseIsFatal) {
    const FrameId list = MakeList();
    const FrameId sel = MakeList(CtlFrameListSelProc);
    Add(list, 1);
    Add(sel, 1, 0, {50, 20}, FRAME_STYLE_HIDDEN);
    FrameId item;
    u32 code;
    // The two prepared messages carry relations that the handlers must reject. They are sent
    // directly with FrameSendMsg instead of through the wrapper calls.
    CtlFrameListGetItemMsg badRelation = {9, 0, &item, &code};
    CtlFrameListMoveItemMsg badMove = {1, 4, 0};
    EXPECT_DEATH(CtlFrameListRemoveItem(list, 2), "itemFrameId");
    EXPECT_DEATH(CtlFrameListGetItemRect(list, 1, nullptr), "itemRect");
    EXPECT_DEATH(CtlFrameListGetItem(list, CTL_FRAMELIST_REL_AFTER, 2, &item, &code), "siblingFrameId");
    EXPECT_DEATH(FrameSendMsg(list, CTL_FRAMELIST_MSG_GET_ITEM, &badRelation, nullptr), "msg.relation");
    EXPECT_DEATH(FrameSendMsg(list, CTL_FRAMELIST_MSG_MOVE_ITEM, &badMove, nullptr), "msg.relation");
    // The pattern is a regular expression, so the parentheses of the condition are escaped to
    // match literally.
    EXPECT_DEATH(CtlFrameListSelectItem(sel, 1), "FrameIsShown\\(itemFrameId\\)");
    EXPECT_DEATH(CtlFrameListGetSelection(sel, nullptr), "selectedCode");
}

// ---- notifications and the selection --------------------------------------------------------------

TEST_F(CtlFrameListTest, ItemNotificationsReachTheParent) {
    const FrameId list = MakeList();
    const FrameId sel = MakeList(CtlFrameListSelProc);
    const FrameId a = Add(list, 4);
    const FrameId b = Add(sel, 5);
    // The plain list passes both on unchanged as item notes, even the select request, and selects
    // nothing. The 7 in "6:4/7" is the item's own id for a select request, whereas "7=5" below is
    // the list reporting a deselection.
    FrameNotify(a, 9, nullptr, nullptr);
    FrameNotify(a, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
    EXPECT_EQ(TakeNotes(), (Notes{"6:4/9", "6:4/7"}));
    // The selectable list keeps the item protocol to itself.
    FrameNotify(b, 9, nullptr, nullptr);
    // Here the request is consumed: the list selects the item, tells it so ("s5") and reports
    // "8=5" in place of an item note.
    FrameNotify(b, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
    FrameNotify(b, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);  // already selected
    FrameNotify(b, CTL_FRAMELIST_ITEM_NOTIFY_DESELECT, nullptr, nullptr);
    EXPECT_EQ(TakeNotes(), (Notes{"6:5/9", "8=5", "7=5"}));
    EXPECT_EQ(TakeItemLog(), (Notes{"s5", "d5"}));
}

// Runs three ways of losing the selection, each with and without the keep-selection style. A fresh
// list holds items 1 to 4 with 2 hidden, and the checks cover the parent's notes, the item
// messages and the selection left over.
TEST_F(CtlFrameListTest, ReleasingTheSelectionWithAndWithoutKeepSelection) {
    struct Case {
        u32 styles;
        u32 action;  // 0 remove, 1 hide, 2 the item gives it up
        u32 selected;
        Notes notes;
        Notes items;
        bool has;
        // Expected even when has is false: GetSelection then returns false but still writes the
        // code last selected, for instance 4 after item 4 is removed.
        u32 code;
    };
    // With keep-selection the next shown item takes over, or the previous one if none follows:
    // hiding 1 passes over 2 to reach 3, releasing 3 goes to 4, and removing 4 falls back to 3.
    // The deselection is reported before the new selection.
    const Case cases[] = {
        {CTL_FRAMELIST_STYLE_KEEP_SELECTION, 0, 4, {"7=4", "8=3"}, {"d4", "s3"}, true, 3},
        {0, 0, 4, {"7=4"}, {"d4"}, false, 4},
        {CTL_FRAMELIST_STYLE_KEEP_SELECTION, 1, 1, {"7=1", "8=3"}, {"d1", "s3"}, true, 3},  // 2 is hidden
        {0, 1, 1, {"7=1"}, {"d1"}, false, 1},
        {CTL_FRAMELIST_STYLE_KEEP_SELECTION, 2, 3, {"7=3", "8=4"}, {"d3", "s4"}, true, 4},
        {0, 2, 3, {"7=3"}, {"d3"}, false, 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const FrameId list = MakeList(CtlFrameListSelProc, c.styles);
        for (u32 code = 1; code <= 4; ++code)
            Add(list, code);
        CtlFrameListShowItem(list, 2, false);
        CtlFrameListSelectItem(list, c.selected);
        CtlFrameListSelectItem(list, c.selected);  // selecting the selected item sends nothing
        EXPECT_EQ(TakeNotes(), Notes{"8=" + std::to_string(c.selected)}) << "case " << i;
        // Drops the select message from the setup, so the later check holds just what the action
        // caused.
        TakeItemLog();
        if (c.action == 0)
            CtlFrameListRemoveItem(list, c.selected);
        else if (c.action == 1)
            CtlFrameListShowItem(list, c.selected, false);
        else
            FrameNotify(CtlFrameListGetItemFrameId(list, c.selected), CTL_FRAMELIST_ITEM_NOTIFY_DESELECT, nullptr,
                        nullptr);
        EXPECT_EQ(TakeNotes(), c.notes) << "case " << i;
        EXPECT_EQ(TakeItemLog(), c.items) << "case " << i;
        u32 code = 0;
        EXPECT_EQ(CtlFrameListGetSelection(list, &code), c.has) << "case " << i;
        EXPECT_EQ(code, c.code) << "case " << i;
        // Any note sent while the list is destroyed would turn up in the next case's first
        // TakeNotes and fail it.
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, KeepSelectionEndsWithTheLastShownItem) {
    const FrameId list = MakeList(CtlFrameListSelProc, CTL_FRAMELIST_STYLE_KEEP_SELECTION);
    // Item 1 gets hidden below, so removing item 2 leaves nobody to inherit the selection although
    // the list still has an item.
    Add(list, 1);
    Add(list, 2);
    CtlFrameListShowItem(list, 1, false);
    CtlFrameListSelectItem(list, 2);
    CtlFrameListRemoveItem(list, 2);
    u32 code = 0;
    EXPECT_FALSE(CtlFrameListGetSelection(list, &code));
    EXPECT_EQ(TakeNotes(), (Notes{"8=2", "7=2"}));
    EXPECT_EQ(TakeItemLog(), (Notes{"s2", "d2"}));
    // Clearing deselects first; clearing the selection twice notifies once.
    Add(list, 3);
    CtlFrameListSelectItem(list, 3);
    CtlFrameListClearSelection(list);
    CtlFrameListClearSelection(list);
    CtlFrameListSelectItem(list, 3);
    CtlFrameListClear(list);
    // The first pair belongs to the explicit clearing, whose second call adds nothing; the second
    // pair comes from clearing the whole list while 3 is selected.
    EXPECT_EQ(TakeNotes(), (Notes{"8=3", "7=3", "8=3", "7=3"}));
    EXPECT_EQ(TakeItemLog(), (Notes{"s3", "d3", "s3", "d3"}));
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
}

TEST_F(CtlFrameListTest, SelectFirstTakesOnlyTheFirstShownItem) {
    const FrameId list = MakeList(CtlFrameListSelProc, CTL_FRAMELIST_STYLE_SELECT_FIRST);
    Add(list, 1, 0, {50, 20}, FRAME_STYLE_HIDDEN);  // hidden: cannot be selected
    CtlFrameListRemoveItem(list, 1);
    // The list is empty again at this point, so this shown item is the first and gets selected
    // while it is added. Item 3 then leaves the selection alone.
    const FrameId first = Add(list, 2);
    EXPECT_NE(first, 0u);
    Add(list, 3);
    EXPECT_EQ(TakeNotes(), Notes{"8=2"});
    const FrameId plain = MakeList(CtlFrameListSelProc);
    Add(plain, 1);
    EXPECT_EQ(TakeNotes(), Notes{});
}

// Keep-selection passes over selectable texts that refuse the selection; an item destroyed behind
// the list's back leaves a code that the next selection only clears.
TEST_F(CtlFrameListTest, KeepSelectionSkipsUnselectableTextsAndAStaleCodeIsCleared) {
    const FrameId list = MakeList(CtlFrameListSelProc, CTL_FRAMELIST_STYLE_KEEP_SELECTION);
    // Indexed by item code, so slot 0 stays unused.
    FrameId texts[5] = {};
    for (u32 code = 1; code <= 4; ++code)
        texts[code] = CtlFrameListAddItem(list, 0, code, CtlTextSelectableProc, nullptr);
    auto setSelectable = [&](u32 code, bool on) {
        // The flag travels as the pointer itself: null switches selecting off, and the element's
        // address serves merely as something that is not null.
        FrameSendMsg(texts[code], CTL_TEXTSEL_MSG_SET_SELECTABLE, on ? texts + code : nullptr, nullptr);
    };
    // Gives 0 for no selection, as the codes start at 1. The returned bool has to be checked
    // because a code can be written even without a selection.
    auto selection = [&] {
        u32 code = 0;
        return CtlFrameListGetSelection(list, &code) ? code : 0u;
    };
    setSelectable(2, false);
    CtlFrameListSelectItem(list, 1);
    // Item 2 is next in line but refuses, so the selection passes on to 3.
    CtlFrameListRemoveItem(list, 1);
    EXPECT_EQ(selection(), 3u);
    EXPECT_TRUE(CtlTextSelectableIsSelected(texts[3]));
    EXPECT_FALSE(CtlTextSelectableIsSelected(texts[2]));
    // Neither neighbour takes it: the selection ends.
    setSelectable(4, false);
    // Item 3 holds the selection and gives it up on becoming unselectable. With 2 and 4 switched
    // off too, nobody can take over, so "7=3" is the last note.
    setSelectable(3, false);
    EXPECT_EQ(selection(), 0u);
    EXPECT_EQ(TakeNotes(), (Notes{"8=1", "7=1", "8=3", "7=3"}));

    setSelectable(4, true);
    CtlFrameListSelectItem(list, 4);
    // Destroying the frame directly bypasses the list, which still holds code 4. Selecting 3
    // afterwards reports "8=3" with no "7=4" before it.
    FrameDestroy(texts[4]);
    setSelectable(3, true);
    CtlFrameListSelectItem(list, 3);
    EXPECT_EQ(selection(), 3u);
    EXPECT_EQ(TakeNotes(), (Notes{"8=4", "8=3"}));
}

// Selectable texts as the items: a click selects through the item protocol.
TEST_F(CtlFrameListTest, SelectableTextItems) {
    const FrameId list = MakeList(CtlFrameListSelProc);
    const FrameId alpha = CtlFrameListAddItem(list, 0, 1, CtlTextSelectableProc, nullptr);
    const FrameId beta = CtlFrameListAddItem(list, 0, 2, CtlTextSelectableProc, nullptr);
    // The texts run against the codes, item 1 being "Beta" and item 2 "Alpha", so sorting by text
    // must swap them. The sort function is set after the texts and sorts the items already there.
    FrameSendMsg(alpha, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t *>(u"Beta"), nullptr);
    FrameSendMsg(beta, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t *>(u"Alpha"), nullptr);
    CtlFrameListSetSortFunc(list, CtlTextSelectableSortFunc);
    EXPECT_EQ(Order(list), (Codes{2, 1}));
    Tick(16);
    Tick(16);
    Rect2f rect;
    CtlFrameListGetItemRect(list, 1, &rect);
    Click((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    EXPECT_TRUE(CtlTextSelectableIsSelected(alpha));
    CtlFrameListSelectItem(list, 2);
    EXPECT_FALSE(CtlTextSelectableIsSelected(alpha));
    EXPECT_TRUE(CtlTextSelectableIsSelected(beta));
    Notes notes = TakeNotes();
    // List notes start with 7 or 8 and forwarded item notifications with 6, so the first character
    // is enough to separate them. A note always starts with a number, so n[0] exists.
    notes.erase(std::remove_if(notes.begin(), notes.end(), [](const std::string &n) { return n[0] == '6'; }),
                notes.end());  // the texts' own clicks
    EXPECT_EQ(notes, (Notes{"8=1", "7=1", "8=2"}));
}

}  // namespace

}  // namespace CtlFrameListTestNs

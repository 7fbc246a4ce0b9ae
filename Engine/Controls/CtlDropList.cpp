// The drop list. Items keep their coded text and, once decoded, the decoded text behind it; the
// open list is a list control made afresh on each opening, with one row an item.
#include "Engine/Controls/CtlDropList.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlCodedText.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlListPriv.h"
#include "Engine/Frame/FramePriv.h"

namespace {

// Keeps the items and the selection of a drop list and drives the list control that is its child
// while open. Each item's text is requested under its own id and matched to the item when it
// arrives, which may sort the items and refill the open list. Player input ends in one routine
// that stores the selection and notifies, while selections set by message stay silent. Closing
// destroys the child, and its destroyed notification drops the open keys and reports the closing.
// Handlers may destroy the drop list during a notification, so the frame id is copied first and
// tested afterwards.
constexpr float kDefaultListHeight = 2000.0f;
// The buffer has no room for a terminator when it is full, so comparisons must pass searchCount as
// the length.
constexpr u32 kSearchChars = 32;
constexpr u32 kSearchTimer = 0;
// When this time runs out after a typed character, the next one starts a new search.
constexpr float kSearchSeconds = 1.0f;
constexpr u32 kOpenStyles = FRAME_STYLE_EPHEMERAL | FRAME_STYLE_TOPLEVEL | FRAME_STYLE_PARENT_SIZE;
constexpr float kArrowRoom = 16;
constexpr u32 kOpenArrowColor = 0xFF8080FFu;
constexpr u32 kClosedArrowColor = 0xFF404040u;
constexpr u32 kFieldColor = 0xFF202020u;
constexpr u32 kListColor = 0xFF000000u;
enum : u32 {
    kKeyEscape = 9,
    kKeyEnter = 20,
    kKeySpace = 21,
    kKeyDown = 28,
    kKeyLeft = 29,
    kKeyRight = 30,
    kKeyUp = 31,
    kKeyPadEnter = 105,
};

// Keys an open focusable list answers itself: the catch-all registration carries characters only,
// so a dialog's default or cancel button would otherwise take these presses past the list.
constexpr u32 kOpenListKeys[] = {kKeyEscape, kKeyEnter, kKeyPadEnter};

// Decode request ids of every drop list.
u32 s_requestId = 0;

// Steps over 0 when the counter wraps. An item that has not yet made a request holds 0, and
// CtlDropListItemRequest returns it for "nothing pending", so it must not be a real id.
u32 NextRequestId() {
    if (++s_requestId == 0)
        ++s_requestId;
    return s_requestId;
}

struct Item {
    // The id of the latest request. A new request replaces it, so an answer to an earlier one
    // finds no item and is dropped.
    u32 requestId = 0;
    u32 value = 0;
    CtlCodedText text;
    // Nonzero: the text is decoded again when the language changes. The flag also decides whether
    // the item's row can be selected in the open list; FillList marks rows of items without it as
    // unselectable.
    u32 redecode = 0;
};

struct DropList {
    FrameId frame = 0;
    std::vector<Item> items;
    char16_t search[kSearchChars] = {};
    u32 searchCount = 0;
    float listHeight = kDefaultListHeight;
    // An index into items, not an id, so whatever reorders or removes items has to adjust it.
    u32 selection = CTL_DROPLIST_INDEX_NULL;
    CtlDropListSortFunc sortFunc = nullptr;
    bool pressOpened = false;  // the held left button opened the list

    u32 Count() const { return u32(items.size()); }
    // The child is looked up on each call and not stored, so a list that has been destroyed in
    // some other way leaves no stale id behind.
    FrameId List() const { return FrameGetChild(frame, CTL_LIST); }
    bool Focusable() const { return FrameTestStyles(frame, FRAME_STYLE_FOCUSABLE) != 0; }
    // Null is a normal result: the item was removed or has since made a newer request.
    Item *FindRequest(u32 requestId) {
        for (Item &item : items)
            if (item.requestId == requestId)
                return &item;
        return nullptr;
    }
};

DropList *Get(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "prop");
    return static_cast<DropList *>(*hdr->param);
}

void Invalidate(FrameId frameId) {
    FrameInvalidateContent(frameId);
    FrameInvalidateLayout(frameId);
}

void Send(FrameId frameId, u32 msgId, uintptr_t value) {
    FrameSendMsg(frameId, msgId, reinterpret_cast<void *>(value), nullptr);
}

// Asks for the item's decode; the answer may come before the call returns.
void Decode(DropList *d, u32 index) {
    Item &item = d->items[index];
    // The id and the pending mark are set before the request, since an immediate answer is checked
    // against both. Such an answer may also sort the items, so neither the reference nor the index
    // may be used after the call.
    item.requestId = NextRequestId();
    item.text.start = CtlCodedText::kMissing;
    FrameDecodeText(d->frame, item.text.text.Ptr(), item.requestId);
}

// The item is added to the vector before its decode is requested, because the answer is matched by
// searching there. If the list is open it gets no row for the item here; a row appears when the
// list is next filled.
void AddItem(DropList *d, const char16_t *coded, u32 value, bool redecode) {
    ASSERT(coded && "text");
    Item item;
    item.value = value;
    item.redecode = redecode ? 1 : 0;
    CtlCodedText::Assign(&item.text.text, coded);
    d->items.push_back(std::move(item));
    Decode(d, d->Count() - 1);
}

// The decoded items sorted stably among the slots they hold; items still waiting keep theirs. The
// selection stays on its item.
void Sort(DropList *d) {
    ASSERT(d->sortFunc && "prop->sortFunc");
    std::vector<u32> slots;
    // With B, a waiting item and A in places 0 to 2, the slots are 0 and 2 and the sorted order is
    // 2, 0. The result is A, the waiting item, B, and a selection of 0 becomes 2.
    for (u32 i = 0; i < d->Count(); ++i)
        if (d->items[i].text.IsShown())
            slots.push_back(i);
    std::vector<u32> order = slots;
    const CtlDropListSortFunc sortFunc = d->sortFunc;
    // Sorts indices and not items, so the comparison reads texts that stay in place. The sort
    // function must return nonzero only if the first item belongs before the second, and must give
    // a consistent strict order, as std::stable_sort requires.
    std::stable_sort(order.begin(), order.end(), [d, sortFunc](u32 a, u32 b) {
        const Item &x = d->items[a], &y = d->items[b];
        return sortFunc(x.text.Shown(), x.value, y.text.Shown(), y.value) != 0;
    });
    // All sorted items are moved out before one is put back, because the slots written below are
    // the same places they came from.
    std::vector<Item> moved;
    moved.reserve(order.size());
    for (u32 from : order)
        moved.push_back(std::move(d->items[from]));
    // The new index is collected in a local, so that each comparison in the loop is made against
    // the old one. If the selected item is still waiting, no entry matches and the index stays.
    u32 selection = d->selection;
    for (size_t k = 0; k < slots.size(); ++k) {
        if (order[k] == d->selection)
            selection = slots[k];
        d->items[slots[k]] = std::move(moved[k]);
    }
    d->selection = selection;
}

// The list procedure used when the parameters name none: a plain list control with its own
// background colour.
int DefaultListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlListProc;
        return 0;
    case FRAME_MSG_PAINT_BACKGROUND: {
        auto *paint = static_cast<FrameMsgPaintBackground *>(msgData);
        if (paint->flags)
            break;
        FrameAddBackground(hdr->frameId, &paint->rect, kListColor, paint->layer, static_cast<HGrModel *>(paint->outModel));
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The row under the mouse becomes the open list's selection while no button is held.
int HoverProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_MOUSE_MOVE) {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // While a button is held the drop list itself tracks the row, in its own mouse move
        // message.
        if (!mouse->buttons) {
            CtlListHitTest hit = {mouse->x, mouse->y, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
            FrameSendMsg(hdr->frameId, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            // A point that hits no row leaves the last row selected instead of clearing the
            // selection.
            if (hit.row != CTL_LIST_INDEX_NULL)
                Send(hdr->frameId, CTL_LIST_MSG_SELECT, hit.row);
        }
        if (!FrameIsValid(hdr->frameId))
            return 0;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The zeros stay when no procedure answers, which means the default list procedure, no offsets and
// no extra width.
CtlDropListParams Params(const DropList *d) {
    CtlDropListParams params = {};
    FrameSendMsg(d->frame, CTL_DROPLIST_MSG_GET_LIST_PARAMS, nullptr, &params);
    return params;
}

void PlaceList(DropList *d) {
    const FrameId list = d->List();
    if (!list)
        return;
    const CtlDropListParams params = Params(d);
    Coord2f size;
    FrameGetRect(d->frame, nullptr, &size, nullptr, nullptr);
    Coord2f measured;
    // The list is measured at the drop list's own width; widthExtra is added to the final size
    // only. listHeight is the height offered for the measurement.
    const Coord2f limit = {size.x, d->listHeight};
    FrameMeasure(&measured, list, &limit);
    const float height = measured.y;
    // The y axis points up and the position is relative to the drop list. With a list 120 high and
    // no offset, pos.y is -120, so the list hangs from the lower edge.
    Coord2f pos = {params.xOffset, params.yOffsetBelow - height};
    Coord2f screen;
    FrameMapPoint(&screen, d->frame, &pos, 0);
    // If the lower edge would touch or pass the bottom of the screen, the list goes above instead.
    // With the drop list at screen height 100, the example gives -20, so pos.y becomes the client
    // height plus yOffsetAbove, 24 for a height of 24 and no offset.
    if (screen.y <= 0) {
        Rect2f client;
        FrameGetClientRect(d->frame, &client);
        pos.y = client.y1 - client.y0 + params.yOffsetAbove;
    }
    const Coord2f dims = {size.x + params.widthExtra, height};
    FrameSetRectAnchored(list, &pos, &dims, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// The open list's rows, one an item in item order.
void FillList(DropList *d, FrameId list) {
    const u32 lineState = FrameTestStyles(d->frame, CTL_DROPLIST_STYLE_SINGLE_LINE) ? u32(CTL_LIST_STATE_SINGLE_LINE) : 0u;
    // Item i becomes row i; selection, mouse and keys all rely on the two indices being equal. The
    // list is tested before each row since a message sent to it may end its life.
    for (u32 i = 0; i < d->Count() && FrameIsValid(list); ++i) {
        CtlListItem row = {};
        row.fieldMask = CtlListItem::FIELD_STATE | CtlListItem::FIELD_TEXT;
        row.state = lineState | (d->items[i].redecode ? 0u : u32(CTL_LIST_STATE_UNSELECTABLE));
        // The pointer leads to the coded text, which stands first in the array and ends at its own
        // terminator, so the row does not receive the decoded text behind it.
        row.text = d->items[i].text.text.Ptr();
        FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, &row, nullptr);
    }
    if (FrameIsValid(list) && d->selection != CTL_DROPLIST_INDEX_NULL)
        Send(list, CTL_LIST_MSG_SELECT, d->selection);
}

// Requires that no list is open. The rows go in before the list is placed, because its height is
// measured from them. No notification is sent here: opening by message is silent, and OpenNotified
// adds the notification for the player's openings.
void OpenList(DropList *d) {
    const FrameId id = d->frame;
    ASSERT(!FrameGetChild(id, CTL_LIST) && "!FrameGetChild(frameId, CTL_LIST)");
    const CtlDropListParams params = Params(d);
    const FrameId list = FrameCreate(id, kOpenStyles, CTL_LIST, params.listProc ? params.listProc : DefaultListProc,
                                     nullptr, nullptr);
    // Creating the list runs other procedures, which may destroy the list or the drop list itself;
    // in either case there is nothing left to fill.
    if (!FrameIsValid(id) || !list || !FrameIsValid(list))
        return;
    FrameAddClass(list, HoverProc, 0);
    FillList(d, list);
    if (!FrameIsValid(id))
        return;
    PlaceList(d);
    // The arrow's colour depends on whether the list exists, so opening needs a redraw.
    FrameInvalidateContent(id);
    // The drop list keeps the focus and receives the keys itself, then passes the selection on to
    // the list. Without the focusable style no keys are claimed.
    if (d->Focusable()) {
        FrameRegisterAllKeys(id, FRAME_KEY_PRIORITY);
        for (u32 key : kOpenListKeys)
            FrameRegisterKey(id, key, FRAME_KEY_PRIORITY);
        FrameSetFocus(id);
    }
}

// The open list's key registrations go.
void UnregisterOpenKeys(FrameId id) {
    FrameUnregisterAllKeys(id);
    for (u32 key : kOpenListKeys)
        FrameUnregisterKey(id, key, FRAME_KEY_PRIORITY);
}

// Does nothing when the list is closed. Otherwise the destroyed notification of the child does the
// rest of the work, and its handlers may destroy the drop list, so test the frame before using it
// again.
void CloseList(DropList *d) {
    if (const FrameId list = d->List())
        FrameDestroy(list);
}

// Selects the open list's row of an item. Items added while the list is open have no row there:
// the list then shows no selection.
void SelectRow(FrameId list, u32 index) {
    u32 rows = 0;
    FrameSendMsg(list, CTL_LIST_MSG_GET_ROW_COUNT, nullptr, &rows);
    Send(list, CTL_LIST_MSG_SELECT, index < rows ? index : CTL_LIST_INDEX_NULL);
}

// Opened by the player: the parent hears of it.
void OpenNotified(DropList *d) {
    // The id is copied because OpenList may end with the frame and its DropList destroyed.
    const FrameId id = d->frame;
    OpenList(d);
    if (FrameIsValid(id))
        FrameNotify(id, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
}

// A selection the player chose.
void Choose(DropList *d, u32 index) {
    // Choosing the selected item again is silent, so the parent hears of real changes only.
    if (index == d->selection)
        return;
    const FrameId id = d->frame;
    // The selection is stored before the notification, so a handler that asks for it gets the new
    // one. The open list is adjusted last, once the frame is known to have survived.
    d->selection = index;
    FrameInvalidateContent(id);
    FrameNotify(id, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<void *>(uintptr_t(index)), nullptr);
    if (!FrameIsValid(id))
        return;
    if (const FrameId list = d->List())
        SelectRow(list, index);
}

u32 Search(DropList *d, u32 key) {
    // Typing S and then A within the time limit leaves "SA" in the buffer, which finds the first
    // item that begins with these letters in either case. Characters beyond the 32nd are ignored.
    if (d->searchCount < kSearchChars)
        d->search[d->searchCount++] = key == kKeySpace ? u' ' : char16_t(key);
    FrameSetTimer(d->frame, kSearchTimer, kSearchSeconds);
    for (u32 i = 0; i < d->Count(); ++i) {
        const Item &item = d->items[i];
        if (item.text.IsShown() && StrCmpI(item.text.Shown(), d->search, d->searchCount) == 0)
            return i;
    }
    // Without a match the present selection is returned, and Choose then does nothing.
    return d->selection;
}

// True when the key was consumed.
bool KeyDown(DropList *d, const FrameMsgKey *key) {
    // Escape, Enter, Up, Left and typed characters are left to others while the list is closed;
    // only Down and Right act then, by opening it.
    const bool open = d->List() != 0;
    const u32 count = d->Count();
    u32 selection = d->selection;
    switch (key->key) {
    case kKeyEscape:
        if (!open)
            return false;
        CloseList(d);
        return true;
    case kKeyEnter:
    case kKeyPadEnter: {
        if (!open)
            return false;
        // The row the list shows selected (the mouse may have moved it) is chosen, and nothing
        // more happens: the list closes.
        u32 row = CTL_LIST_INDEX_NULL;
        FrameSendMsg(d->List(), CTL_LIST_MSG_GET_SELECTION, nullptr, &row);
        const FrameId id = d->frame;
        // The comparison also rejects the null row, so Enter without a selected row just closes
        // the list.
        if (row < count)
            Choose(d, row);
        if (FrameIsValid(id))
            CloseList(d);
        return true;
    }
    case kKeyDown:
    case kKeyRight:
        if (!open) {
            OpenNotified(d);
            return true;
        }
        // From no selection Down goes to the first item, and at the last one it stays: with 5
        // items, 4 remains 4. An empty drop list keeps its null selection.
        if (count)
            selection = selection == CTL_DROPLIST_INDEX_NULL ? 0 : std::min(selection + 1, count - 1);
        break;
    case kKeyUp:
    case kKeyLeft:
        if (!open)
            return false;
        // From no selection Up goes to the last item, and at index 0 it stays there without
        // wrapping.
        if (count)
            selection = selection == CTL_DROPLIST_INDEX_NULL ? count - 1 : (selection ? selection - 1 : 0);
        break;
    default:
        if (!open || !d->Focusable())
            return false;
        selection = Search(d, key->key);
        break;
    }
    Choose(d, selection);
    return true;
}

// The open list's row under a point of the drop list, or -1.
u32 RowAt(DropList *d, float x, float y) {
    const FrameId list = d->List();
    if (!list)
        return CTL_LIST_INDEX_NULL;
    Coord2f at;
    const Coord2f p = {x, y};
    // The hit test expects coordinates of the list, which has its own position below or above the
    // drop list.
    FrameMapPoint(&at, d->frame, &p, list);
    CtlListHitTest hit = {at.x, at.y, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
    FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    return hit.row;
}

void Paint(DropList *d, const FrameMsgPaint *paint) {
    if (d->selection == CTL_DROPLIST_INDEX_NULL || d->selection >= d->Count())
        return;
    const Item &item = d->items[d->selection];
    // An item whose text is still being decoded paints nothing; the arrival of the text causes
    // another paint.
    if (!item.text.IsShown())
        return;
    FrameTextRecord record = {item.text.Shown(), -1, paint->client, 0, 0, 0, nullptr, nullptr};
    // The text goes out as a message to the frame itself, so a derived procedure can draw it
    // another way; the answer in ControlMessage adds the record as it is.
    FrameSendMsg(d->frame, CTL_DROPLIST_MSG_DRAW_TEXT, &record, nullptr);
}

void PaintBackground(DropList *d, const FrameMsgPaintBackground *paint) {
    const Rect2f &r = paint->rect;
    // The arrow field is a square at the right end. A rectangle 100 wide and 20 high gives the
    // arrow 80 to 100 and the text field 0 to 80; if it is narrower than high, the arrow takes the
    // whole width.
    const float side = std::min(r.y1 - r.y0, r.x1 - r.x0);
    const Rect2f arrow = {r.x1 - side, r.y0, r.x1, r.y1};
    const Rect2f field = {r.x0, r.y0, r.x1 - side, r.y1};
    FrameAddBackground(d->frame, &field, kFieldColor, paint->layer, nullptr);
    FrameAddBackground(d->frame, &arrow, d->List() ? kOpenArrowColor : kClosedArrowColor, paint->layer, nullptr);
}

void Measure(DropList *d, FrameMsgMeasure *msg) {
    const float height = FrameGetTextHeight(d->frame);
    // The width starts at one text height, so an empty drop list, or one whose texts are all still
    // pending, keeps a usable size. Otherwise the widest shown text decides, whether or not it is
    // selected.
    float width = height;
    const Rect2f room = {0, 0, 1.0e6f, 1.0e6f};
    for (const Item &item : d->items) {
        if (!item.text.IsShown())
            continue;
        Coord2f size;
        FrameMeasureText(&size, d->frame, item.text.Shown(), -1, &room, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT,
                         0, nullptr);
        width = std::max(width, size.x);
    }
    *msg->size = {width, height};
}

void Decoded(DropList *d, const FrameMsgTextDecoded *msg) {
    // Answers whose request has been replaced, or whose item has been cleared, end here.
    Item *item = d->FindRequest(msg->value);
    if (!item)
        return;
    ASSERT(item->text.start == CtlCodedText::kMissing && "item->decodedStart == -1");
    item->text.TakeDecoded(msg);
    if (d->sortFunc) {
        // Sorting moves the items, so the item pointer found above no longer stands for the same
        // item and must not be used below.
        Sort(d);
        // An open list shows the items in their new order.
        if (const FrameId list = d->List()) {
            Send(list, CTL_LIST_MSG_CLEAR, 0);
            FillList(d, list);
        }
    }
    if (FrameIsValid(d->frame))
        Invalidate(d->frame);
}

void LanguageChanged(DropList *d) {
    std::vector<u32> requests;
    for (Item &item : d->items) {
        if (!item.redecode)
            continue;
        // Cuts the array back to the coded text and its terminator. An item that was still waiting
        // has nothing to cut, but also gets a new id, which makes the answer in the old language
        // unmatched.
        if (item.text.start != CtlCodedText::kMissing)
            item.text.text.SetCountFewer(item.text.start);
        item.text.start = CtlCodedText::kMissing;
        item.requestId = NextRequestId();
        // All items are marked as pending and given ids before the first request is made, so a
        // sort during the requests does not move the items whose turn is still to come.
        requests.push_back(item.requestId);
    }
    // A decode may arrive within its request and sort the items: each is found again by its id.
    for (u32 id : requests)
        if (Item *item = d->FindRequest(id); item && item->text.start == CtlCodedText::kMissing)
            FrameDecodeText(d->frame, item->text.text.Ptr(), id);
}

void Create(const FrameMsgHdr *hdr, const char16_t *texts) {
    ASSERT(!*hdr->param && "!prop");
    auto *d = new DropList;
    d->frame = hdr->frameId;
    // The state is put in the frame's slot before items are added, because a decode answered at
    // once is delivered as a message that looks it up there.
    d->items.reserve(8);
    *hdr->param = d;
    FrameRegisterMsg(d->frame, FRAME_MSG_LANGUAGE_CHANGED);
    // Items of the create parameter behave as added ones: value 0, decoded again on a language change.
    for (const char16_t *t = texts; t && *t; t += StrLen(t) + 1)
        AddItem(d, t, 0, true);
    // The first item starts out selected, without a notification.
    if (d->Count())
        d->selection = 0;
}

bool ControlMessage(DropList *d, u32 msgId, void *msgData) {
    switch (msgId) {
    // The two messages differ only in the redecode flag that the item receives.
    case CTL_DROPLIST_MSG_ADD_ITEM:
    case CTL_DROPLIST_MSG_ADD_ITEM_NO_REDECODE: {
        const auto *add = static_cast<const CtlDropListAdd *>(msgData);
        ASSERT(add && "text");
        AddItem(d, add->codedText, add->value, msgId == CTL_DROPLIST_MSG_ADD_ITEM);
        return true;
    }
    case CTL_DROPLIST_MSG_CLEAR:
        // The list goes first, so its rows do not outlive the items they stand for and no click
        // can name an item that is gone.
        CloseList(d);
        if (!FrameIsValid(d->frame))
            return true;
        d->items.clear();
        d->selection = CTL_DROPLIST_INDEX_NULL;
        Invalidate(d->frame);
        return true;
    case CTL_DROPLIST_MSG_CLOSE:
        CloseList(d);
        return true;
    case CTL_DROPLIST_MSG_GET_COUNT:
        ASSERT(msgData && "count");
        *static_cast<u32 *>(msgData) = d->Count();
        return true;
    case CTL_DROPLIST_MSG_GET_SELECTION:
        ASSERT(msgData && "selection");
        *static_cast<u32 *>(msgData) = d->selection;
        return true;
    case CTL_DROPLIST_MSG_GET_ITEM_TEXT: {
        const auto *msg = static_cast<const CtlDropListGetText *>(msgData);
        ASSERT(msg && msg->index < d->Count() && "msg->index < prop->items.Count()");
        // An item still waiting for its decode gives an empty string, not its coded text.
        StrCopy(msg->buffer, d->items[msg->index].text.ShownOrEmpty(), msg->bufferChars);
        return true;
    }
    case CTL_DROPLIST_MSG_GET_ITEM_VALUE: {
        auto *msg = static_cast<CtlDropListValue *>(msgData);
        ASSERT(msg && msg->index < d->Count() && "msg->index < prop->items.Count()");
        msg->value = d->items[msg->index].value;
        return true;
    }
    case CTL_DROPLIST_MSG_OPEN:
        if (!d->List())
            OpenList(d);
        return true;
    case CTL_DROPLIST_MSG_SET_LIST_HEIGHT:
        ASSERT(msgData && "height");
        // The new height is kept for later openings too; PlaceList applies it at once when a list
        // is open and does nothing otherwise.
        d->listHeight = *static_cast<const float *>(msgData);
        PlaceList(d);
        return true;
    case CTL_DROPLIST_MSG_SET_SELECTION: {
        u32 selection = u32(uintptr_t(msgData));
        ASSERT((selection == CTL_DROPLIST_INDEX_NULL || selection < d->Count()) &&
               "selection == (unsigned)-1 || selection < prop->items.Count()");
        // The null index stands for the last item as long as there are items: with 3 items it
        // selects 2. The drop list therefore has no way back to an empty selection by this message
        // except when it is empty.
        if (selection == CTL_DROPLIST_INDEX_NULL && d->Count())
            selection = d->Count() - 1;
        if (selection == d->selection)
            return true;
        // Unlike Choose this sends no notification, so the program can set a selection from within
        // its own handler without being called again.
        d->selection = selection;
        FrameInvalidateContent(d->frame);
        if (const FrameId list = d->List())
            SelectRow(list, selection);
        return true;
    }
    case CTL_DROPLIST_MSG_SET_SORT: {
        const auto sortFunc = reinterpret_cast<CtlDropListSortFunc>(msgData);
        if (sortFunc == d->sortFunc)
            return true;
        d->sortFunc = sortFunc;
        // A null function stops further sorting and leaves the items in their present order.
        if (sortFunc) {
            Sort(d);
            Invalidate(d->frame);
        }
        return true;
    }
    case CTL_DROPLIST_MSG_SET_ITEM_VALUE: {
        const auto *msg = static_cast<const CtlDropListValue *>(msgData);
        ASSERT(msg && "msg");
        // Here too the null index means the last item. That is the item just added as long as no
        // sort has moved it.
        const u32 index = msg->index == CTL_DROPLIST_INDEX_NULL && d->Count() ? d->Count() - 1 : msg->index;
        ASSERT(index < d->Count() && "msg->index < prop->items.Count()");
        d->items[index].value = msg->value;
        return true;
    }
    case CTL_DROPLIST_MSG_DRAW_TEXT:
        ASSERT(msgData && "record");
        FrameAddTextRecord(d->frame, static_cast<const FrameTextRecord *>(msgData));
        return true;
    default:
        return false;
    }
}

void MouseButton(DropList *d, const FrameMsgMouse *mouse) {
    if (mouse->button != 0)
        return;
    // A press while the list is open closes it and leaves the selection as it is.
    if (d->List()) {
        CloseList(d);
        return;
    }
    // The flag is set before opening, because a handler of the opened notification may destroy the
    // drop list.
    d->pressOpened = true;
    OpenNotified(d);
}

void MouseTrack(DropList *d, const FrameMsgMouse *mouse) {
    if (mouse->button != 0)
        return;
    // Read and cleared in one step, so that the flag covers a single release. This supports two
    // ways to choose: press, drag to a row and release, or click once to open and once more on a
    // row.
    const bool pressOpened = std::exchange(d->pressOpened, false);
    if (!d->List())
        return;
    const u32 row = RowAt(d, mouse->x, mouse->y);
    // The release of the press that opened the list leaves it open unless it ends on a row.
    if (row == CTL_LIST_INDEX_NULL && pressOpened)
        return;
    const FrameId id = d->frame;
    if (row != CTL_LIST_INDEX_NULL && row < d->Count())
        Choose(d, row);
    if (FrameIsValid(id))
        CloseList(d);
}

}  // namespace

int CtlDropListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE:
        Create(hdr, static_cast<const char16_t *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_DESTROY:
        delete Get(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT:
        Paint(Get(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_PAINT_BACKGROUND:
        // Only the main background is drawn here; requests with other flags go to the default
        // processing.
        if (static_cast<const FrameMsgPaintBackground *>(msgData)->flags)
            break;
        PaintBackground(Get(hdr), static_cast<const FrameMsgPaintBackground *>(msgData));
        return 0;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {0, 0, kArrowRoom, 0};
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(Get(hdr), static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    case FRAME_MSG_TEXT_STYLE:
        Invalidate(id);
        break;
    case FRAME_MSG_SIZE:
        // The list takes its width and position from the drop list, so it is placed again whenever
        // that changes size.
        PlaceList(Get(hdr));
        break;
    case FRAME_MSG_TEXT_DECODED:
        Decoded(Get(hdr), static_cast<const FrameMsgTextDecoded *>(msgData));
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        LanguageChanged(Get(hdr));
        break;
    case FRAME_MSG_KEY_DOWN:
        // Returning here reports the key as used and keeps the default processing away from a
        // frame that a choice may have destroyed.
        if (KeyDown(Get(hdr), static_cast<const FrameMsgKey *>(msgData)))
            return 1;
        break;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer *>(msgData)->code == kSearchTimer)
            Get(hdr)->searchCount = 0;
        break;
    case FRAME_MSG_MOUSE_BUTTON:
        MouseButton(Get(hdr), static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        DropList *d = Get(hdr);
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // Dragging moves just the highlighted row of the open list. The drop list's own selection
        // changes on release, so leaving the rows before that changes nothing.
        if ((mouse->buttons & 1) && d->List()) {
            const u32 row = RowAt(d, mouse->x, mouse->y);
            if (row != CTL_LIST_INDEX_NULL && FrameIsValid(id) && d->List())
                Send(d->List(), CTL_LIST_MSG_SELECT, row);
        }
        break;
    }
    case FRAME_MSG_MOUSE_TRACK:
        MouseTrack(Get(hdr), static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_FOCUS:
        // Null data means that the focus was lost.
        if (!msgData)
            CloseList(Get(hdr));
        break;
    case FRAME_MSG_SHOW:
        if (!msgData) {
            CloseList(Get(hdr));
            if (FrameIsValid(id) && Get(hdr)->Focusable())
                UnregisterOpenKeys(id);
        }
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        DropList *d = Get(hdr);
        // Only the list that is open now counts; notifications from another child, or from another
        // frame with the same control id, pass on.
        if (notify->controlId != CTL_LIST || notify->frameId != d->List())
            break;
        // Each way of closing leads here, so the keys are released and the closing is reported in
        // this one place. The parent is not told when the list goes because the drop list itself
        // is being destroyed.
        if (notify->notifyId == FRAME_NOTIFY_DESTROYED) {
            if (d->Focusable())
                UnregisterOpenKeys(id);
            FrameInvalidateContent(id);
            if (!FrameIsDestroying(id))
                FrameNotify(id, CTL_DROPLIST_NOTIFY_CLOSED, nullptr, nullptr);
        } else if (notify->notifyId == CTL_LIST_NOTIFY_ROW_CLICKED ||
                   notify->notifyId == CTL_LIST_NOTIFY_ROW_RIGHT_CLICKED) {
            const u32 row = *static_cast<const u32 *>(notify->notifyData);
            if (row < d->Count())
                Choose(d, row);
            if (FrameIsValid(id))
                CloseList(d);
        }
        break;
    }
    default:
        // The request for the list parameters is left to a derived procedure or the default
        // processing, because ControlMessage does not receive the result pointer that the answer
        // is written to.
        if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId != CTL_DROPLIST_MSG_GET_LIST_PARAMS)
            ControlMessage(Get(hdr), hdr->msgId, msgData);
        break;
    }
    // Many of the cases above send notifications, and a handler may have destroyed the frame by
    // this point.
    if (!FrameIsValid(id))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

// ---- senders ------------------------------------------------------------------------------------------

void CtlDropListAddItem(FrameId frameId, const char16_t *codedText, u32 value) {
    ASSERT(codedText && "text");
    // The structure may live on the stack, because the text is copied into the item before the
    // message returns.
    CtlDropListAdd add = {codedText, value};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_ADD_ITEM, &add, nullptr);
}

void CtlDropListAddItemNoRedecode(FrameId frameId, const char16_t *codedText, u32 value) {
    ASSERT(codedText && "text");
    CtlDropListAdd add = {codedText, value};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_ADD_ITEM_NO_REDECODE, &add, nullptr);
}

void CtlDropListClose(FrameId frameId) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
}

u32 CtlDropListGetCount(FrameId frameId) {
    u32 count = 0;
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
    return count;
}

u32 CtlDropListGetSelection(FrameId frameId) {
    // The null index is what the caller gets if the message is not answered.
    u32 selection = CTL_DROPLIST_INDEX_NULL;
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_SELECTION, &selection, nullptr);
    return selection;
}

void CtlDropListGetItemText(FrameId frameId, u32 index, u32 bufferChars, char16_t *buffer) {
    ASSERT(buffer && "buffer");
    CtlDropListGetText msg = {index, bufferChars, buffer};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_ITEM_TEXT, &msg, nullptr);
}

u32 CtlDropListGetItemValue(FrameId frameId, u32 index) {
    CtlDropListValue msg = {index, 0};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_ITEM_VALUE, &msg, nullptr);
    return msg.value;
}

bool CtlDropListIsOpen(FrameId frameId) {
    ASSERT(frameId && "frameId");
    return FrameGetChild(frameId, CTL_LIST) != 0;
}

void CtlDropListOpen(FrameId frameId) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
}

void CtlDropListSetListHeight(FrameId frameId, float height) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_LIST_HEIGHT, &height, nullptr);
}

void CtlDropListSetSelection(FrameId frameId, u32 index) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void *>(uintptr_t(index)), nullptr);
}

void CtlDropListSetSortFunc(FrameId frameId, CtlDropListSortFunc sortFunc) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_SORT, reinterpret_cast<void *>(sortFunc), nullptr);
}

void CtlDropListSetItemValue(FrameId frameId, u32 index, u32 value) {
    CtlDropListValue msg = {index, value};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_ITEM_VALUE, &msg, nullptr);
}

// Returns the id of the request the item is waiting for, or 0 once its text is shown. It reads the
// DropList directly, searching the frame's class entries for the one that belongs to this
// procedure, since a frame can carry several classes.
u32 CtlDropListItemRequest(FrameId frameId, u32 index) {
    for (FrameClassEntry &entry : FrameIdGetObject(frameId)->m_classes)
        if (entry.proc == CtlDropListProc) {
            const auto *d = static_cast<DropList *>(entry.param);
            ASSERT(index < d->Count() && "index");
            const Item &item = d->items[index];
            return item.text.start == CtlCodedText::kMissing ? item.requestId : 0;
        }
    ASSERT(!"FrameHasClass(frameId, CtlDropListProc)");
    return 0;
}

// The frame list: items are the list frame's children in sibling order. Placement, measure, the
// sorted order (kept by moving siblings, never by copying them out) and the item queries.
#include <algorithm>

#include "Engine/Controls/CtlFrameListPriv.h"

namespace {

// Stacks child frames in a list, keeps them sorted and answers questions about them, driven by the
// messages that reach CtlFrameListProc; the wrappers at the end pack their arguments into such
// messages. The sibling chain is the only record of the items and their order, so placement,
// measure, sorting and queries walk it, and the object behind the frame holds just the list's id
// and the caller's functions. Size and measure messages first gather the participating items and
// then either call the caller's function or stack the items. The sorting functions report whether
// anything moved, and the list is invalidated only then.
constexpr u32 kItemStyles = FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;
constexpr unsigned kItemReserve = 50;

// One per list frame: allocated on FRAME_MSG_CREATE, kept in the frame's param slot and deleted on
// FRAME_MSG_DESTROY. Code that can run foreign handlers must check that the list is still valid
// before it touches this object again.
struct CtlFrameList {
    FrameId frame = 0;
    // Null selects the built-in stacking in Place; a function set here replaces it entirely.
    CtlFrameListLayoutFunc layoutFunc = nullptr;
    CtlFrameListMeasureFunc measureFunc = nullptr;
    // Returns true when its first argument belongs after the second. It must return false for
    // equal items: the merge and the resort move an item on true, so a true for equals would make
    // them change places. Null means the list is unsorted and new items stay where FrameCreate put
    // them.
    CtlFrameListSortFunc m_sortHandler = nullptr;
};

CtlFrameList *List(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "*hdr.param");
    return static_cast<CtlFrameList *>(*hdr->param);
}


FrameId First(FrameId list) {
    return FrameGetRelative(list, FRAME_REL_FIRST_SIBLING, 0);
}
FrameId Last(FrameId list) {
    return FrameGetRelative(list, FRAME_REL_LAST_SIBLING, 0);
}
// Gives 0 past the last item, which is what ends the walks in this file.
FrameId Next(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, item);
}
FrameId Prev(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_REL_PREV_SIBLING, item);
}
// FrameSetSiblingOrder's where: 0 after the sibling (the head for 0), 1 before it (the tail for 0).
void MoveAfter(FrameId item, FrameId sibling) {
    FrameSetSiblingOrder(item, 0, sibling);
}
void MoveBefore(FrameId item, FrameId sibling) {
    FrameSetSiblingOrder(item, 1, sibling);
}


// The items that take part in placement and measure, in list order.
void Collect(FrameId list, TArray<FrameId> *items) {
    // The ids are copied out before anything is measured, so the walk along the siblings is
    // finished by the time item code or a caller's function runs.
    items->SetAlloc(kItemReserve, 0);
    // With this style hidden items keep their room in the list; without it they take none.
    const bool all = FrameTestStyles(list, CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN);
    for (FrameId item = First(list); item; item = Next(list, item))
        if (all || FrameIsShown(item))
            items->Add(item);
}

void Place(const CtlFrameList *obj, const FrameMsgSize *size) {
    TArray<FrameId> items;
    Collect(obj->frame, &items);
    if (obj->layoutFunc) {
        obj->layoutFunc(&items, size);
        return;
    }
    // Stacked from the top; what does not fit runs below the bottom edge.
    const float width = size->clientSize.x;
    // Y grows upward, so stacking starts at the client height and subtracts. In a height of 100,
    // items 30 and 20 high land at y 70 and 50; a third one 60 high lands at -10, partly below the
    // edge.
    float y = size->clientSize.y;
    for (FrameId item : items) {
        // The ids were collected earlier, and measuring one item may have removed another, so each
        // is checked just before use.
        if (!FrameIsValid(item))
            continue;
        const Coord2f room = {width, 0};
        Coord2f itemSize;
        FrameMeasure(&itemSize, item, &room);
        y -= itemSize.y;
        // Each item gets the full list width; of its measured size only the height counts.
        const Coord2f pos = {0, y}, rect = {width, itemSize.y};
        FrameSetRect(item, &pos, &rect);
    }
}

void Measure(const CtlFrameList *obj, FrameMsgMeasure *msg) {
    TArray<FrameId> items;
    Collect(obj->frame, &items);
    if (obj->measureFunc) {
        obj->measureFunc(&items, msg);
        return;
    }
    // The widest item and the sum of the heights: items of 80 x 20 and 120 x 30 give 120 x 50.
    // With 200 available, the result is 200 x 50 unless CTL_FRAMELIST_STYLE_FIT_WIDTH keeps the
    // 120.
    Coord2f out = {0, 0};
    for (FrameId item : items) {
        if (!FrameIsValid(item))
            continue;
        const Coord2f room = {msg->available.x, 0};
        Coord2f itemSize;
        FrameMeasure(&itemSize, item, &room);
        out.x = std::max(out.x, itemSize.x);
        out.y += itemSize.y;
    }
    if (!FrameTestStyles(obj->frame, CTL_FRAMELIST_STYLE_FIT_WIDTH))
        out.x = msg->available.x;
    *msg->size = out;
}

// ---- order ------------------------------------------------------------------------------------------

// Moves the item past the neighbours that sort strictly before (or after) it; items equal to it
// are never passed over, so among equal items it keeps its side. True when it moved.
bool ResortItem(const CtlFrameList *obj, FrameId item) {
    // Callers test for a sort function first. The other items must already be in order, because
    // each walk stops at the first neighbour that need not be passed.
    const CtlFrameListSortFunc after = obj->m_sortHandler;
    ASSERT(after && "m_sortHandler");
    const FrameId list = obj->frame;
    FrameId n = Next(list, item);
    if (n && after(item, n)) {
        // Leaves n at the last item to pass, so that one move is enough. Resorting 50 in 50, 20,
        // 30, 60 passes 20 and 30, stops at 60 and gives 20, 30, 50, 60.
        for (FrameId m = Next(list, n); m && after(item, m); m = Next(list, m))
            n = m;
        MoveAfter(item, n);
        return true;
    }
    // Reached only when the item need not go forward. The walk mirrors the one above and leaves p
    // at the earliest item to pass.
    FrameId p = Prev(list, item);
    if (p && after(p, item)) {
        for (FrameId m = Prev(list, p); m && after(m, item); m = Prev(list, m))
            p = m;
        MoveBefore(item, p);
        return true;
    }
    return false;
}

// A new item: in front of a first item it does not sort after (an equal one included), behind a
// last item that does not sort after it, else into its place.
bool InsertSorted(const CtlFrameList *obj, FrameId item) {
    const CtlFrameListSortFunc after = obj->m_sortHandler;
    const FrameId list = obj->frame;
    const FrameId first = First(list);
    // The two ends are tried before any walk. The test against item itself covers a new frame that
    // already stands at that end, as it must not be moved next to itself.
    if (first && first != item && !after(item, first)) {
        MoveBefore(item, first);
        return true;
    }
    const FrameId last = Last(list);
    if (last && last != item && !after(last, item)) {
        MoveAfter(item, last);
        return true;
    }
    // Adding 20 at the tail of 10, 20, 30 ends up here: the walk goes back past 30, stops at the
    // equal 20 and gives 10, 20, 20, 30 with the new one second of the equals.
    return ResortItem(obj, item);
}

// Gives 0 when the list ends before count steps, and 0 again when started from 0, so SortAll gets
// an empty right run without a special case.
FrameId Advance(FrameId list, FrameId item, unsigned count) {
    for (; item && count; --count)
        item = Next(list, item);
    return item;
}

// Bottom-up merge sort on the sibling order itself: runs of 1, 2, 4 ... merged pairwise by moving
// the right run's items in front of the left run's where they sort strictly earlier. Stable.
bool SortAll(const CtlFrameList *obj) {
    const CtlFrameListSortFunc after = obj->m_sortHandler;
    const FrameId list = obj->frame;
    // Stays false for a list already in order, which spares the callers an invalidation.
    bool changed = false;
    unsigned pairs;
    for (unsigned run = 1;; run *= 2) {
        pairs = 0;
        for (FrameId start = First(list); start;) {
            FrameId left = start;
            FrameId mid = Advance(list, start, run);
            // Taken before the merge. Only items in front of end are moved, so it still marks the
            // start of the next pair afterwards.
            const FrameId end = Advance(list, mid, run);
            ++pairs;
            // Stops when either run is used up; what remains of the other is already in place. If
            // the right run is missing, mid and end are both 0 and the pair is left as it is.
            while (left != mid && mid != end) {
                // On a tie the left item stays in front, which is what makes the sort stable.
                if (after(left, mid)) {
                    // Read before the move: afterwards the item following mid would be left, not
                    // the rest of the right run.
                    const FrameId next = Next(list, mid);
                    MoveBefore(mid, left);
                    mid = next;
                    changed = true;
                } else {
                    left = Next(list, left);
                }
            }
            start = end;
        }
        // One pair spanned the whole list, so it is sorted; an empty list has no pairs and stops
        // as well. For 3, 1, 2 the first pass makes 1, 3 and leaves 2 alone (two pairs), the
        // second moves 2 in front of 3 and ends the loop.
        if (pairs <= 1)
            break;
    }
    return changed;
}

// ---- queries ------------------------------------------------------------------------------------------

FrameId Related(FrameId list, u32 relation, u32 siblingCode, bool shownOnly) {
    FrameId item = 0;
    bool forward = true;
    switch (relation) {
    case CTL_FRAMELIST_REL_AFTER:
    case CTL_FRAMELIST_REL_BEFORE: {
        const FrameId sibling = FrameGetChild(list, siblingCode);
        ASSERT(sibling && "siblingFrameId");
        forward = relation == CTL_FRAMELIST_REL_AFTER;
        item = forward ? Next(list, sibling) : Prev(list, sibling);
        break;
    }
    case CTL_FRAMELIST_REL_FIRST:
        item = First(list);
        break;
    case CTL_FRAMELIST_REL_LAST:
        item = Last(list);
        forward = false;
        break;
    default:
        ASSERT(!"No valid case for switch variable 'msg.relation'");
    }
    // Hidden items are skipped in the direction of the query: onward from the first or after,
    // backward from the last or before.
    if (shownOnly)
        while (item && !FrameIsShown(item))
            item = forward ? Next(list, item) : Prev(list, item);
    return item;
}

// Both outputs are optional. A code of 0 is not proof that nothing was found, since AddItem
// accepts any child code; the item id tells the two apart.
void GetItem(FrameId list, const CtlFrameListGetItemMsg *msg, bool shownOnly) {
    ASSERT(msg && "msg");
    const FrameId item = Related(list, msg->relation, msg->siblingCode, shownOnly);
    if (msg->outItem)
        *msg->outItem = item;
    if (msg->outCode)
        *msg->outCode = item ? FrameGetChildId(item) : 0;
}

// The sort function is not consulted, so a move can break the sorted order, on which ResortItem
// and InsertSorted depend, until the list is sorted again.
void MoveItem(FrameId list, const CtlFrameListMoveItemMsg *msg) {
    ASSERT(msg && "msg");
    const FrameId item = CtlFrameListItem(list, msg->itemCode);
    switch (msg->relation) {
    case CTL_FRAMELIST_REL_AFTER:
    case CTL_FRAMELIST_REL_BEFORE: {
        const FrameId sibling = FrameGetChild(list, msg->siblingCode);
        ASSERT(sibling && "siblingFrameId");
        if (msg->relation == CTL_FRAMELIST_REL_AFTER)
            MoveAfter(item, sibling);
        else
            MoveBefore(item, sibling);
        break;
    }
    case CTL_FRAMELIST_REL_FIRST:
        MoveAfter(item, 0);
        break;
    case CTL_FRAMELIST_REL_LAST:
        MoveBefore(item, 0);
        break;
    default:
        ASSERT(!"No valid case for switch variable 'msg.relation'");
    }
    FrameInvalidateSize(list);
}

void ItemRect(FrameId list, u32 code, Rect2f *out) {
    ASSERT(out && "itemRect");
    const FrameId item = CtlFrameListItem(list, code);
    Coord2f pos, size, screen;
    FrameGetRect(item, &pos, &size, nullptr, nullptr);
    // Only the corner is mapped out of the list's coordinates; the size is added to it unchanged.
    FrameMapPoint(&screen, list, &pos, 0);
    *out = {screen.x, screen.y, screen.x + size.x, screen.y + size.y};
}

void ShowItem(FrameId list, const CtlFrameListShowItemMsg *msg) {
    ASSERT(msg && "msg");
    const FrameId item = CtlFrameListItem(list, msg->itemCode);
    const bool show = msg->show != 0;
    // Must be read before FrameShow, which would make the comparison always come out equal.
    // Showing a shown item then causes no new layout.
    const bool changed = FrameIsShown(item) != show;
    FrameShow(item, show);
    if (!changed || FrameTestStyles(list, CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN) || !FrameIsValid(list))
        return;
    // A shown or hidden item alters both the measured size and the placement, so both are
    // invalidated, whereas a mere change of order invalidates the size only. The list is checked
    // again between the two calls because the first may have ended it.
    FrameInvalidateLayout(list);
    if (FrameIsValid(list))
        FrameInvalidateSize(list);
}

FrameId AddItem(CtlFrameList *obj, const CtlFrameListAddItemMsg *msg) {
    ASSERT(msg && "msg");
    const FrameId list = obj->frame;
    const FrameId item = FrameCreate(list, msg->styles | kItemStyles, msg->childCode, msg->proc, msg->createParam, nullptr);
    // Creating the item runs its own procedure, which may destroy the item or the list. The check
    // has to come before obj is read, since obj is deleted together with the list.
    if (!item || !FrameIsValid(item) || !FrameIsValid(list))
        return 0;
    if (obj->m_sortHandler && InsertSorted(obj, item))
        FrameInvalidateSize(list);
    return item;
}

// The items' own notifications go up to the list's parent.
void ForwardItemNotify(FrameId list, const FrameMsgNotify *notify) {
    // Notifications below FRAME_NOTIFY_EX stop here and do not reach the parent.
    if (notify->notifyId < FRAME_NOTIFY_EX)
        return;
    // The parent receives the item's whole notification as the data of a single list notification.
    // It works on a copy, so writing to its fields leaves the sender's structure alone.
    FrameMsgNotify copy = *notify;
    FrameNotify(list, CTL_FRAMELIST_NOTIFY_ITEM, &copy, nullptr);
}

template <class F>
void SetFunc(F *slot, F func, FrameId list, void (*invalidate)(FrameId)) {
    // Setting the same function again costs no invalidation. Otherwise the new one is stored
    // first, so whatever the invalidation triggers already uses it.
    if (*slot == func)
        return;
    *slot = func;
    invalidate(list);
}

}  // namespace

int CtlFrameListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId list = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        auto *obj = new CtlFrameList;
        obj->frame = list;
        *hdr->param = obj;
        break;
    }
    case FRAME_MSG_DESTROY:
        delete List(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        ForwardItemNotify(list, static_cast<const FrameMsgNotify *>(msgData));
        break;
    case FRAME_MSG_SIZE:
        Place(List(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        Measure(List(hdr), static_cast<FrameMsgMeasure *>(msgData));
        break;
    case CTL_FRAMELIST_MSG_CLEAR:
        // Only the items go; the layout, measure and sort functions stay set for the next filling.
        FrameDestroyChildren(list);
        break;
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
        const FrameId item = AddItem(List(hdr), static_cast<const CtlFrameListAddItemMsg *>(msgData));
        if (result)
            *static_cast<FrameId *>(result) = item;
        break;
    }
    case CTL_FRAMELIST_MSG_REMOVE_ITEM:
        FrameDestroy(CtlFrameListItem(list, CtlFrameListCode(msgData)));
        break;
    case CTL_FRAMELIST_MSG_GET_ITEM:
    case CTL_FRAMELIST_MSG_GET_SHOWN_ITEM:
        GetItem(list, static_cast<const CtlFrameListGetItemMsg *>(msgData),
                hdr->msgId == CTL_FRAMELIST_MSG_GET_SHOWN_ITEM);
        break;
    case CTL_FRAMELIST_MSG_GET_ITEM_FRAME:
        // The answer of FrameGetChild is passed on unchecked, so the caller has to be ready for 0.
        ASSERT(result && "itemFrameId");
        *static_cast<FrameId *>(result) = FrameGetChild(list, CtlFrameListCode(msgData));
        break;
    case CTL_FRAMELIST_MSG_GET_ITEM_RECT:
        ItemRect(list, CtlFrameListCode(msgData), static_cast<Rect2f *>(result));
        break;
    case CTL_FRAMELIST_MSG_IS_EMPTY:
        // Hidden items count: a list whose items are all hidden is not empty.
        ASSERT(result && "isEmpty");
        *static_cast<u32 *>(result) = First(list) == 0;
        break;
    case CTL_FRAMELIST_MSG_IS_ITEM_SHOWN:
        ASSERT(result && "isShown");
        *static_cast<u32 *>(result) = FrameIsShown(CtlFrameListItem(list, CtlFrameListCode(msgData)));
        break;
    case CTL_FRAMELIST_MSG_MOVE_ITEM:
        MoveItem(list, static_cast<const CtlFrameListMoveItemMsg *>(msgData));
        break;
    case CTL_FRAMELIST_MSG_SORT: {
        const CtlFrameList *obj = List(hdr);
        if (obj->m_sortHandler && SortAll(obj))
            FrameInvalidateSize(list);
        break;
    }
    case CTL_FRAMELIST_MSG_RESORT_ITEM: {
        const CtlFrameList *obj = List(hdr);
        const FrameId item = CtlFrameListItem(list, CtlFrameListCode(msgData));
        if (obj->m_sortHandler && ResortItem(obj, item))
            FrameInvalidateSize(list);
        break;
    }
    case CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC:
        // The function pointer itself travels as msgData, not the address of one, so the sender
        // must pass exactly the type that is cast back here.
        SetFunc(&List(hdr)->layoutFunc, reinterpret_cast<CtlFrameListLayoutFunc>(msgData), list, FrameInvalidateSize);
        break;
    case CTL_FRAMELIST_MSG_SET_MEASURE_FUNC:
        SetFunc(&List(hdr)->measureFunc, reinterpret_cast<CtlFrameListMeasureFunc>(msgData), list,
                FrameInvalidateLayout);
        break;
    case CTL_FRAMELIST_MSG_SET_SORT_FUNC: {
        CtlFrameList *obj = List(hdr);
        const auto func = reinterpret_cast<CtlFrameListSortFunc>(msgData);
        // Setting the current function again does not sort. When the items' sort keys have
        // changed, CTL_FRAMELIST_MSG_SORT or CTL_FRAMELIST_MSG_RESORT_ITEM is the way to restore
        // the order.
        if (func == obj->m_sortHandler)
            break;
        obj->m_sortHandler = func;
        // Items already in the list are sorted at once, as later insertions rely on a sorted list.
        // Setting null leaves the present order as it is.
        if (func && SortAll(obj))
            FrameInvalidateSize(list);
        break;
    }
    case CTL_FRAMELIST_MSG_SHOW_ITEM:
        ShowItem(list, static_cast<const CtlFrameListShowItemMsg *>(msgData));
        break;
    default:
        break;
    }
    // The list has no base class: nothing goes further down.
    return 0;
}

// ---- wrappers -------------------------------------------------------------------------------------------

FrameId CtlFrameListAddItem(FrameId listFrameId, u32 styles, u32 childCode, FrameProc frameProc, void *createParam) {
    CtlFrameListAddItemMsg msg = {styles, childCode, frameProc, createParam};
    // Stays 0 if the message goes unanswered, the same value AddItem gives for a failed creation.
    FrameId item = 0;
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_ADD_ITEM, &msg, &item);
    return item;
}

void CtlFrameListClear(FrameId listFrameId) {
    CtlSendMsg70(listFrameId);
}

void CtlFrameListRemoveItem(FrameId listFrameId, u32 itemCode) {
    CtlSendMsg72(listFrameId, itemCode);
}

// Either output pointer may be null. They are not cleared beforehand, so they change only if the
// list handles the message.
void CtlFrameListGetItem(FrameId listFrameId, u32 relation, u32 siblingCode, FrameId *outItem, u32 *outCode) {
    CtlFrameListGetItemMsg msg = {relation, siblingCode, outItem, outCode};
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_GET_ITEM, &msg, nullptr);
}

void CtlFrameListGetShownItem(FrameId listFrameId, u32 relation, u32 siblingCode, FrameId *outItem, u32 *outCode) {
    CtlFrameListGetItemMsg msg = {relation, siblingCode, outItem, outCode};
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_GET_SHOWN_ITEM, &msg, nullptr);
}

FrameId CtlFrameListGetItemFrameId(FrameId listFrameId, u32 childCode) {
    FrameId item = 0;
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_GET_ITEM_FRAME, CtlFrameListArg(childCode), &item);
    return item;
}

void CtlFrameListGetItemRect(FrameId listFrameId, u32 itemCode, Rect2f *out) {
    ASSERT(out && "itemRect");
    *out = {0, 0, 0, 0};
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_GET_ITEM_RECT, CtlFrameListArg(itemCode), out);
}

bool CtlFrameListIsEmpty(FrameId listFrameId) {
    u32 isEmpty = 0;
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &isEmpty);
    return isEmpty != 0;
}

bool CtlFrameListIsItemShown(FrameId listFrameId, u32 itemCode) {
    u32 isShown = 0;
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_IS_ITEM_SHOWN, CtlFrameListArg(itemCode), &isShown);
    return isShown != 0;
}

void CtlFrameListMoveItem(FrameId listFrameId, u32 itemCode, u32 relation, u32 siblingCode) {
    CtlFrameListMoveItemMsg msg = {itemCode, relation, siblingCode};
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_MOVE_ITEM, &msg, nullptr);
}

void CtlFrameListSort(FrameId listFrameId) {
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_SORT, nullptr, nullptr);
}

// Meant for a single item whose sort key changed while the others are in order; after several
// changes use CtlFrameListSort.
void CtlFrameListResortItem(FrameId listFrameId, u32 itemCode) {
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_RESORT_ITEM, CtlFrameListArg(itemCode), nullptr);
}

void CtlFrameListSetLayoutFunc(FrameId listFrameId, CtlFrameListLayoutFunc func) {
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC, reinterpret_cast<void *>(func), nullptr);
}

void CtlFrameListSetMeasureFunc(FrameId listFrameId, CtlFrameListMeasureFunc func) {
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_SET_MEASURE_FUNC, reinterpret_cast<void *>(func), nullptr);
}

// Null turns sorting off. A new function sorts the present items immediately.
void CtlFrameListSetSortFunc(FrameId listFrameId, CtlFrameListSortFunc func) {
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_SET_SORT_FUNC, reinterpret_cast<void *>(func), nullptr);
}

void CtlFrameListShowItem(FrameId listFrameId, u32 itemCode, bool show) {
    CtlFrameListShowItemMsg msg = {itemCode, show ? 1u : 0u};
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_SHOW_ITEM, &msg, nullptr);
}

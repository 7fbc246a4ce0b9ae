// The selectable frame list: one selected item at a time, told through the item protocol, with the
// list's parent notified of every change.
#include "Engine/Controls/CtlFrameListPriv.h"
#include "Engine/Controls/CtlTextBtn.h"

namespace {

struct CtlFrameListSel {
    FrameId frame = 0;
    u32 hasSelection = 0;
    u32 selectedCode = 0;  // kept after a deselection
};

CtlFrameListSel *Sel(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "*hdr.param");
    return static_cast<CtlFrameListSel *>(*hdr->param);
}


bool IsSelected(const CtlFrameListSel *sel, u32 code) {
    return sel->hasSelection && sel->selectedCode == code;
}


// Each step returns false when a handler destroyed the list (and with it the record).
bool Deselect(CtlFrameListSel *sel) {
    if (!sel->hasSelection)
        return true;
    const FrameId list = sel->frame;
    const u32 code = sel->selectedCode;
    sel->hasSelection = 0;
    // An item destroyed without the list's messages leaves a stale code: it is only cleared.
    const FrameId item = FrameGetChild(list, code);
    if (!item)
        return true;
    FrameSendMsg(item, CTL_FRAMELIST_ITEM_MSG_DESELECT, nullptr, nullptr);
    if (!FrameIsValid(list))
        return false;
    FrameNotify(list, CTL_FRAMELIST_NOTIFY_DESELECTED, CtlFrameListArg(code), nullptr);
    return FrameIsValid(list);
}

bool Select(CtlFrameListSel *sel, u32 code) {
    if (IsSelected(sel, code))
        return true;
    const FrameId list = sel->frame;
    if (!Deselect(sel))
        return false;
    sel->hasSelection = 1;
    sel->selectedCode = code;
    const FrameId item = CtlFrameListItem(list, code);
    ASSERT(FrameIsShown(item) && "FrameIsShown(itemFrameId)");
    FrameSendMsg(item, CTL_FRAMELIST_ITEM_MSG_SELECT, nullptr, nullptr);
    if (!FrameIsValid(list))
        return false;
    FrameNotify(list, CTL_FRAMELIST_NOTIFY_SELECTED, CtlFrameListArg(code), nullptr);
    return FrameIsValid(list);
}

// A selectable text set unselectable refuses the selection; other items take it when shown.
bool CanTakeSelection(FrameId item) {
    return FrameIsShown(item) &&
           (!FrameHasClass(item, CtlTextSelectableProc) || CtlTextSelectableIsSelectable(item));
}

FrameId FirstSelectable(FrameId list, FrameId from, u32 relation) {
    FrameId item = FrameGetRelative(list, relation, from);
    while (item && !CanTakeSelection(item))
        item = FrameGetRelative(list, relation, item);
    return item;
}

// The selected item goes away (removed, hidden or giving the selection up): the selection moves
// to the nearest item after it that can take it, else before it, or ends.
bool Release(CtlFrameListSel *sel) {
    if (!sel->hasSelection)
        return true;
    const FrameId list = sel->frame;
    const FrameId item = FrameGetChild(list, sel->selectedCode);
    if (!item || !FrameTestStyles(list, CTL_FRAMELIST_STYLE_KEEP_SELECTION))
        return Deselect(sel);
    FrameId next = FirstSelectable(list, item, FRAME_REL_NEXT_SIBLING);
    if (!next)
        next = FirstSelectable(list, item, FRAME_REL_PREV_SIBLING);
    return next ? Select(sel, FrameGetChildId(next)) : Deselect(sel);
}

// A first item added to an empty list is selected; one added hidden cannot be and is left alone.
void SelectFirst(CtlFrameListSel *sel, FrameId item) {
    const FrameId list = sel->frame;
    if (!item || !FrameIsValid(item) || !FrameTestStyles(list, CTL_FRAMELIST_STYLE_SELECT_FIRST))
        return;
    const FrameId first = FrameGetRelative(list, FRAME_REL_FIRST_SIBLING, 0);
    if (first != item || FrameGetRelative(list, FRAME_REL_LAST_SIBLING, 0) != item || !FrameIsShown(item))
        return;
    Select(sel, FrameGetChildId(item));
}

}  // namespace

int CtlFrameListSelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId list = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlFrameListProc;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        auto *sel = new CtlFrameListSel;
        sel->frame = list;
        *hdr->param = sel;
        return 0;
    }
    case FRAME_MSG_DESTROY:
        delete Sel(hdr);
        *hdr->param = nullptr;
        return 0;
    case FRAME_MSG_NOTIFY: {
        // The item protocol stays between the list and its items.
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->notifyId == CTL_FRAMELIST_ITEM_NOTIFY_DESELECT) {
            CtlFrameListSel *sel = Sel(hdr);
            if (IsSelected(sel, notify->controlId))
                Release(sel);
            return 0;
        }
        if (notify->notifyId == CTL_FRAMELIST_ITEM_NOTIFY_SELECT) {
            Select(Sel(hdr), notify->controlId);
            return 0;
        }
        break;
    }
    case CTL_FRAMELIST_MSG_CLEAR:
        if (!Deselect(Sel(hdr)))
            return 0;
        break;
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
        FrameId item = 0;
        FrameDefProc(hdr, msgData, &item);
        if (result)
            *static_cast<FrameId *>(result) = item;
        if (FrameIsValid(list))
            SelectFirst(Sel(hdr), item);
        return 0;
    }
    case CTL_FRAMELIST_MSG_REMOVE_ITEM: {
        CtlFrameListSel *sel = Sel(hdr);
        if (IsSelected(sel, CtlFrameListCode(msgData)) && !Release(sel))
            return 0;
        break;
    }
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
        const auto *msg = static_cast<const CtlFrameListShowItemMsg *>(msgData);
        ASSERT(msg && "msg");
        CtlFrameListSel *sel = Sel(hdr);
        if (!msg->show && IsSelected(sel, msg->itemCode) && !Release(sel))
            return 0;
        break;
    }
    case CTL_FRAMELIST_MSG_CLEAR_SELECTION:
        Deselect(Sel(hdr));
        return 0;
    case CTL_FRAMELIST_MSG_GET_SELECTION: {
        ASSERT(result && "selection");
        const CtlFrameListSel *sel = Sel(hdr);
        *static_cast<CtlFrameListSelection *>(result) = {sel->hasSelection, sel->selectedCode};
        return 0;
    }
    case CTL_FRAMELIST_MSG_SELECT_ITEM:
        Select(Sel(hdr), CtlFrameListCode(msgData));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

void CtlFrameListClearSelection(FrameId listFrameId) {
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
}

bool CtlFrameListGetSelection(FrameId listFrameId, u32 *selectedCode) {
    ASSERT(selectedCode && "selectedCode");
    CtlFrameListSelection selection = {0, 0};
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, &selection);
    *selectedCode = selection.selectedCode;
    return selection.hasSelection != 0;
}

void CtlFrameListSelectItem(FrameId listFrameId, u32 itemCode) {
    FrameSendMsg(listFrameId, CTL_FRAMELIST_MSG_SELECT_ITEM, CtlFrameListArg(itemCode), nullptr);
}

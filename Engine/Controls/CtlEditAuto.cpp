// The edit box with suggestions. The suggestions live in a table keyed by their text without
// letter case; the list (a scroll view whose page is a selectable frame list) exists only while
// it is open and holds one selectable text per suggestion, with the suggestion's id as its code.
#include "Engine/Controls/CtlEditAuto.h"

#include <algorithm>
#include <string>

#include "Base/Rtl/Hash.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextBtn.h"

namespace {

// A top-level view with its vertical bar on the right, sized by its parent's pass.
constexpr u32 kListStyles = u32(FRAME_STYLE_EPHEMERAL) | u32(FRAME_STYLE_TOPLEVEL) | u32(FRAME_STYLE_PARENT_SIZE) |
                            u32(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
// Items start hidden: each shows once its text is known and matches.
constexpr u32 kItemStyles = u32(FRAME_STYLE_HIDDEN) | u32(CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE) |
                            u32(CTL_TEXTSEL_STYLE_FLAG_TEXT) | u32(CTL_TEXTSEL_STYLE_SELECT_ON_HOVER);
constexpr u32 kKeyDown = 28, kKeyUp = 31;
constexpr CtlEditAcMetrics kDefaultMetrics = {CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100};

struct Suggestion : THashKeyStrI {
    TArray<char16_t> text;  // with its terminator; the key points at it
    u32 generation = 0;
    u32 id = 0;             // the child code of its list item
    THashLink<Suggestion> link;
};

struct EditAc {
    explicit EditAc(FrameId f) : frame(f) {
        typed.SetGrowStep(128);
        typed.Add(0);
    }
    ~EditAc() {
        while (Suggestion *s = table.Head()) {
            table.Remove(s);
            delete s;
        }
    }
    FrameId List() const { return FrameGetChild(frame, CTL_EDITAC_CHILD_LIST); }

    FrameId frame;
    TArray<char16_t> typed;  // as the player last typed it
    u32 nextId = 0;
    THashTableDecl<Suggestion, THashKeyStrI, LINK_OFFSET(Suggestion, link)> table;
    u32 generation = 0;
};

EditAc *Get(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "*hdr.param");
    return static_cast<EditAc *>(*hdr->param);
}

std::u16string EditText(FrameId frame) {
    std::u16string text(CtlEditGetTextLength(frame) + 1, u'\0');
    CtlEditGetText(frame, u32(text.size()), text.data());
    text.resize(StrLen(text.c_str()));
    return text;
}

std::u16string ItemText(FrameId item) {
    TArray<char16_t> text;
    CtlTextSelectableGetText(item, &text);
    return text.Ptr();
}

bool BeginsWith(const char16_t *text, const std::u16string &prefix) {
    return StrLen(text) >= prefix.size() && StrCmpI(text, prefix.c_str(), unsigned(prefix.size())) == 0;
}

CtlEditAcMetrics Metrics(FrameId frame) {
    CtlEditAcMetrics metrics = kDefaultMetrics;
    FrameSendMsg(frame, CTL_EDITAC_MSG_GET_METRICS, nullptr, &metrics);
    if (!metrics.itemProc)
        metrics.itemProc = kDefaultMetrics.itemProc;
    if (!metrics.listProc)
        metrics.listProc = kDefaultMetrics.listProc;
    return metrics;
}

// The suggestion is a literal text: a name is no coded text and is never decoded.
void AddItem(FrameId list, const Suggestion *s, FrameProc itemProc, const std::u16string &current) {
    const FrameId item = CtlFrameListAddItem(list, kItemStyles, s->id, itemProc, nullptr);
    if (!item || !FrameIsValid(item) || !FrameIsValid(list))
        return;
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t *>(s->text.Ptr()), nullptr);
    CtlFrameListResortItem(list, s->id);
    CtlFrameListShowItem(list, s->id, BeginsWith(s->text.Ptr(), current));
}

// Below the box, or above it when below would leave the screen.
void PlaceList(EditAc *d) {
    const FrameId list = d->List();
    if (!list)
        return;
    const CtlEditAcMetrics m = Metrics(d->frame);
    Coord2f size;
    FrameInsets insets;
    FrameGetRect(d->frame, nullptr, &size, nullptr, nullptr);
    FrameGetInsets(d->frame, &insets);
    // The box's own rect in its client coordinates.
    const float left = -insets.left, bottom = -insets.bottom, top = size.y - insets.bottom;
    const float width = std::max(size.x - m.leftInset + m.extraWidth, 0.0f);
    Coord2f measured;
    const Coord2f limit = {width, m.maxHeight};
    FrameMeasure(&measured, list, &limit);
    const float height = std::min(measured.y, m.maxHeight);
    Coord2f pos = {left + m.leftInset, bottom + m.offsetBelow - height}, screen;
    FrameMapPoint(&screen, d->frame, &pos, 0);
    if (screen.y < 0)
        pos.y = top + m.gapAbove;
    const Coord2f dims = {width, height};
    FrameSetRectAnchored(list, &pos, &dims, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void OpenList(EditAc *d) {
    const FrameId frame = d->frame;
    ASSERT(!FrameGetChild(frame, CTL_EDITAC_CHILD_LIST) && "!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)");
    const CtlEditAcMetrics m = Metrics(frame);
    CtlViewChild page = {0, CtlFrameListSelProc, nullptr};
    const FrameId list = FrameCreate(frame, kListStyles, CTL_EDITAC_CHILD_LIST, m.listProc, &page, nullptr);
    if (!list || !FrameIsValid(list))
        return;
    FrameSetLayer(list, -1);
    const std::u16string current = EditText(frame);
    for (const Suggestion *s = d->table.Head(); s && FrameIsValid(list); s = d->table.Next(s))
        AddItem(list, s, m.itemProc, current);
    if (FrameIsValid(list))
        CtlFrameListSetSortFunc(list, CtlTextSelectableSortFunc);
    PlaceList(d);
}

void CloseList(EditAc *d) {
    if (const FrameId list = d->List())
        FrameDestroy(list);
}

void Remember(EditAc *d, const std::u16string &text) {
    d->typed.SetCount(0);
    d->typed.AddN(text.data(), unsigned(text.size()));
    d->typed.Add(0);
}

// The box's own change notification, before its parent hears of it.
void TextChanged(EditAc *d) {
    const FrameId frame = d->frame;
    const std::u16string text = EditText(frame);
    const u32 typedLength = d->typed.Count() - 1;
    if (text.empty() && !FrameTestStyles(frame, CTL_EDITAC_STYLE_SHOW_ALL)) {
        CloseList(d);
    } else if (FrameHasFocus(frame)) {
        if (!d->List())
            OpenList(d);
        if (const FrameId list = d->List()) {
            for (const Suggestion *s = d->table.Head(); s; s = d->table.Next(s))
                CtlFrameListShowItem(list, s->id, BeginsWith(s->text.Ptr(), text));
            bool completed = false;
            FrameId first = 0;
            if (text.size() > typedLength)
                CtlFrameListGetShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, nullptr);
            if (first) {
                const std::u16string completion = ItemText(first);
                if (completion.size() >= text.size()) {
                    // The completed part is selected, so typing on replaces it. The box may hold
                    // fewer units than the suggestion.
                    CtlEditSetText(frame, completion.c_str());
                    const u32 length = CtlEditGetTextLength(frame);
                    CtlEditSetSelection(frame, length, std::min(u32(text.size()), length));
                    completed = true;
                }
            }
            if (!completed)
                CtlFrameListClearSelection(list);
            PlaceList(d);
        }
    }
    Remember(d, text);
}

void ShowSelected(FrameId list, FrameId item) {
    Coord2f pos, size;
    FrameGetRect(item, &pos, &size, nullptr, nullptr);
    const Rect2f rect = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    CtlViewSetScrollRect(list, &rect);
}

// Down and Up walk the shown suggestions; past either end the typed text comes back.
bool KeyDown(EditAc *d, u32 key) {
    const FrameId list = d->List();
    if (!list || (key != kKeyDown && key != kKeyUp))
        return false;
    const bool down = key == kKeyDown;
    FrameId item = 0;
    u32 code = 0, selected = 0;
    if (CtlFrameListGetSelection(list, &selected)) {
        CtlFrameListGetShownItem(list, down ? CTL_FRAMELIST_REL_AFTER : CTL_FRAMELIST_REL_BEFORE, selected, &item, &code);
        if (!item) {
            CtlFrameListClearSelection(list);
            CtlEditSetText(d->frame, d->typed.Ptr());
            return true;
        }
    } else {
        CtlFrameListGetShownItem(list, down ? CTL_FRAMELIST_REL_FIRST : CTL_FRAMELIST_REL_LAST, 0, &item, &code);
        if (!item)
            return true;
    }
    CtlFrameListSelectItem(list, code);
    if (!FrameIsValid(list) || !FrameIsValid(item))
        return true;
    CtlEditSetText(d->frame, ItemText(item).c_str());
    if (FrameIsValid(list) && CtlFrameListGetSelection(list, &selected))
        ShowSelected(list, item);
    return true;
}

void ListNotify(EditAc *d, const FrameMsgNotify *notify) {
    if (notify->notifyId != CTL_FRAMELIST_NOTIFY_ITEM)
        return;
    const auto *itemNotify = static_cast<const FrameMsgNotify *>(notify->notifyData);
    const FrameId list = d->List();
    if (!list || !FrameIsValid(itemNotify->frameId))
        return;
    if (itemNotify->notifyId == CTL_TEXTSEL_NOTIFY_CLICK) {
        CtlEditSetText(d->frame, ItemText(itemNotify->frameId).c_str());
        CloseList(d);
    } else if (itemNotify->notifyId == CTL_TEXTSEL_NOTIFY_DECODED && !itemNotify->notifyData) {
        CtlFrameListResortItem(list, itemNotify->controlId);
        const std::u16string text = ItemText(itemNotify->frameId);
        CtlFrameListShowItem(list, itemNotify->controlId, BeginsWith(text.c_str(), EditText(d->frame)));
    }
}

void SetSuggestions(EditAc *d, const CtlEditAcSuggestions *msg) {
    ASSERT(msg && "data");
    ASSERT((msg->strings || !msg->chars) && "strings");
    const CtlEditAcMetrics m = Metrics(d->frame);
    const u32 generation = d->generation ^= 1;
    FrameId list = d->List();
    const std::u16string current = list ? EditText(d->frame) : std::u16string();
    std::u16string name;
    for (u32 i = 0; i < msg->chars;) {
        const u32 start = i;
        while (i < msg->chars && msg->strings[i])
            ++i;
        // The last string may end with the block instead of a zero.
        name.assign(msg->strings + start, i - start);
        ++i;
        if (name.empty())
            continue;
        if (Suggestion *s = d->table.Find(THashKeyStrI(name.c_str()))) {
            s->generation = generation;
            continue;
        }
        auto *s = new Suggestion;
        s->text.AddN(name.data(), unsigned(name.size()));
        s->text.Add(0);
        s->SetName(s->text.Ptr());
        s->generation = generation;
        s->id = d->nextId++;
        if (list && FrameIsValid(list))
            AddItem(list, s, m.itemProc, current);
        d->table.Add(s, s->GetHash());
    }
    list = d->List();
    for (Suggestion *s = d->table.Head(), *next; s; s = next) {
        next = d->table.Next(s);
        if (s->generation == generation)
            continue;
        if (list && CtlFrameListGetItemFrameId(list, s->id))
            CtlFrameListRemoveItem(list, s->id);
        d->table.Remove(s);
        delete s;
    }
    PlaceList(d);
}

}  // namespace

int CtlEditAutoCompleteProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlEditProc;
        return 0;
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!*hdr.param");
        *hdr->param = new EditAc(frame);
        break;
    case FRAME_MSG_DESTROY:
        delete Get(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY_SELF:
        if (static_cast<const FrameMsgNotify *>(msgData)->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            TextChanged(Get(hdr));
            if (!FrameIsValid(frame))
                return 0;
        }
        break;
    case FRAME_MSG_KEY_DOWN:
        if (KeyDown(Get(hdr), static_cast<const FrameMsgKey *>(msgData)->key))
            return 0;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // The list's notifications stay here; the box's other children belong to the box.
        if (notify->controlId != CTL_EDITAC_CHILD_LIST)
            break;
        ListNotify(Get(hdr), notify);
        return 0;
    }
    case FRAME_MSG_FOCUS: {
        const int answer = FrameDefProc(hdr, msgData, result);
        if (!FrameIsValid(frame))
            return 0;
        EditAc *d = Get(hdr);
        if (!msgData)
            CloseList(d);
        else if (FrameTestStyles(frame, CTL_EDITAC_STYLE_SHOW_ALL) && !d->List())
            OpenList(d);
        return answer;
    }
    case FRAME_MSG_SIZE: {
        const int answer = FrameDefProc(hdr, msgData, result);
        if (FrameIsValid(frame))
            PlaceList(Get(hdr));
        return answer;
    }
    case CTL_EDITAC_MSG_SET_SUGGESTIONS:
        SetSuggestions(Get(hdr), static_cast<const CtlEditAcSuggestions *>(msgData));
        return 0;
    case CTL_EDITAC_MSG_GET_METRICS:
        // The asker prefilled the defaults; a skin above answers otherwise.
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

void CtlEditAutoCompleteSetSuggestions(FrameId frameId, const char16_t *strings, u32 chars) {
    CtlEditAcSuggestions msg = {strings, chars};
    FrameSendMsg(frameId, CTL_EDITAC_MSG_SET_SUGGESTIONS, &msg, nullptr);
}

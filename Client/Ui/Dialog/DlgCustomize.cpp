// The HUD customisation page: placement handles over the game view's customisable windows while
// it lives, the window list's visibility boxes, and reset and revert of every placement.
#include <algorithm>
#include <vector>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgCustomize.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Builds a page that puts a placement handle over each customisable window and remembers where the
// windows stood when it opened. OnCreate broadcasts an empty GmCustomizeSet for a listener to
// fill, and that one set feeds both the handles and the list of visibility boxes. Changes are
// written to the window preferences, and UI_MSG_PREF_WINDOW_CHANGED brings the reset and revert
// buttons and the boxes up to date. Page and list are separate CtlInstance classes; the page's
// OnSize tells the list its width by message.
enum : u32 {
    TEXT_LITERAL = 8,
    TEXT_RESET = 41930,
    TEXT_REVERT = 41982,
    TEXT_LABEL_1 = 758,
    TEXT_LABEL_2 = 760,
    TEXT_HEADER = 38704,
    BUTTON_STYLES = 0x20100,
    LABEL_STYLES = 0x100,
    VIEW_STYLES = 0x20000,
    CHECK_STYLES = 0x8300,
    HANDLE_STYLES = 1,
    HEADER_TEXT_STYLE = 8,
    FLAG_NO_CHECK_BOX = 1,
    RECORD_GROWTH = 9,
};
constexpr float kHalfLine = 8, kButtonMin = 140;
// The list's text column: the page's width less this, never narrower than the boxes' left inset.
constexpr float kColumnLess = 210, kListInset = 3;

char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// A missing child is passed over, so callers need not check that a button was created.
void Enable(FrameId frame, u32 code, bool enable) {
    if (const FrameId child = FrameGetChild(frame, code))
        FrameEnable(child, enable);
}

// ---- page -----------------------------------------------------------------------------------------------
struct Record {
    // The code finds the window among the view frame's children, while pref names its stored
    // placement.
    u32 code;
    u32 pref;
    // The placement when the page opened: revert writes it back and AnyChanged compares against
    // it.
    PrefWindow opened;
};

// Holds one record for each window in the set. AnyMoved compares with the defaults and drives
// reset; AnyChanged compares with the opening placements and drives revert. The two can differ: a
// window moved before the page opened enables reset but not revert.
class CustomizePage : public CtlObject {
public:
    // The handles go with the page, whoever closes it.
    ~CustomizePage() override { FrameBroadcastMsg(UI_MSG_CUSTOMIZE_PLACEMENT, nullptr, nullptr); }
    static FrameProc Handler(u32 msgId);
    void BuildLayout(Ui::CLayout *layout) override;

    bool Owns(u32 pref) const {
        for (const Record &r : m_records)
            if (r.pref == pref)
                return true;
        return false;
    }
    bool AnyMoved() const {
        for (const Record &r : m_records)
            if (!PrefIsWindowDefault(r.pref))
                return true;
        return false;
    }
    // The placements are read anew on each call, so a window moved away and then back to its
    // opening place no longer counts as changed.
    bool AnyChanged() const {
        PrefWindow now;
        for (const Record &r : m_records) {
            PrefGetWindow(r.pref, &now);
            if (!PrefWindowEqual(now, r.opened))
                return true;
        }
        return false;
    }

    u32 m_firstHandle = 0;
    std::vector<Record> m_records;
};

// The handles are children of the set's view frame, not of the page, so closing the page's frame
// would not take them along; that is why the destructor sends a broadcast.
void MakeHandles(CustomizePage *page, const GmCustomizeSet &set) {
    page->m_firstHandle = set.firstHandleCode;
    page->m_records.reserve(RECORD_GROWTH);
    for (u32 i = 0; i < set.count; ++i) {
        Record record = {set.codes[i], set.prefs[i], {}};
        // The placement is saved before the handle exists, so the handle cannot have altered it.
        PrefGetWindow(record.pref, &record.opened);
        page->m_records.push_back(record);
        UiCtlPlaceCreate create = {record.code, record.pref};
        // Handles are numbered in the set's order: with a first code of 100 the third window's
        // handle is 102.
        FrameCreate(set.viewFrame, HANDLE_STYLES, set.firstHandleCode + i, UiCtlPlaceProc, &create, nullptr);
    }
}

int OnCreate(const FrameMsgHdr *hdr, void *, void *) {
    const FrameId frame = hdr->frameId;
    CustomizePage *page = CtlInstancePtr<CustomizePage>(hdr);
    GmCustomizeSet set = {};
    // If nobody fills the set it stays zero, which gives no handles, no records and an empty list.
    FrameBroadcastMsg(UI_MSG_CUSTOMIZE_CHANGED, nullptr, &set);
    FrameCreate(frame, BUTTON_STYLES, DLG_CUSTOMIZE_CHILD_RESET, UiCtlBtnProc, Coded(TEXT_RESET), nullptr);
    FrameCreate(frame, BUTTON_STYLES, DLG_CUSTOMIZE_CHILD_REVERT, UiCtlBtnProc, Coded(TEXT_REVERT), nullptr);
    // The opening placements are recorded further down, so there is nothing to revert yet.
    Enable(frame, DLG_CUSTOMIZE_CHILD_REVERT, false);
    FrameCreate(frame, LABEL_STYLES, DLG_CUSTOMIZE_CHILD_LABEL_1, UiCtlTextProc, Coded(TEXT_LABEL_1), nullptr);
    FrameCreate(frame, LABEL_STYLES, DLG_CUSTOMIZE_CHILD_LABEL_2, UiCtlTextProc, Coded(TEXT_LABEL_2), nullptr);
    if (const FrameId header = FrameCreate(frame, LABEL_STYLES, DLG_CUSTOMIZE_CHILD_HEADER, UiCtlTextProc, Coded(TEXT_HEADER), nullptr))
        FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    if (const FrameId view = FrameCreate(frame, VIEW_STYLES, DLG_CUSTOMIZE_CHILD_LIST, UiCtlViewProc, nullptr, nullptr)) {
        FrameAddClass(view, UiCtlFrameSkinProc, 0);
        // The set is a local of this function, so the list has to take what it needs during its
        // creation; OnListCreate keeps the preference ids in m_boxes.
        CtlViewSetPage(view, 0, DlgCustomizeListProc, &set);
    }
    MakeHandles(page, set);
    // This has to follow MakeHandles, because AnyMoved looks through the records made there.
    Enable(frame, DLG_CUSTOMIZE_CHILD_RESET, page->AnyMoved());
    FrameRegisterMsg(frame, UI_MSG_PREF_WINDOW_CHANGED);
    return 0;
}

int OnNotify(const FrameMsgHdr *hdr, void *msgData, void *) {
    const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
    if (!notify || notify->notifyId != CTL_BTN_NOTIFY_CLICK)
        return 0;
    const FrameId frame = hdr->frameId;
    const std::vector<Record> &records = CtlInstancePtr<CustomizePage>(hdr)->m_records;
    switch (notify->controlId) {
    case DLG_CUSTOMIZE_CHILD_REVERT:
        for (const Record &r : records)
            PrefSetWindow(r.pref, &r.opened);
        // No comparison is needed, as each window has just been given its opening placement again.
        Enable(frame, DLG_CUSTOMIZE_CHILD_REVERT, false);
        break;
    case DLG_CUSTOMIZE_CHILD_RESET:
        // Runs from the last record to the first. The index is unsigned, so it is tested before it
        // is lowered: 3 records visit 2, 1 and 0, and an empty list visits none.
        for (size_t i = records.size(); i-- > 0;)
            PrefResetWindow(records[i].pref);
        Enable(frame, DLG_CUSTOMIZE_CHILD_RESET, false);
        break;
    default:
        break;
    }
    return 0;
}

int OnPrefWindowChanged(const FrameMsgHdr *hdr, void *msgData, void *) {
    const auto *msg = static_cast<const PrefWindowMsg *>(msgData);
    const CustomizePage *page = CtlInstancePtr<CustomizePage>(hdr);
    // Changes to windows that have no record on this page are ignored.
    if (!msg || !page->Owns(msg->pref))
        return 0;
    // Both buttons are worked out again because one change can move them in opposite ways:
    // resetting a window that was moved before the page opened can disable reset and enable
    // revert.
    Enable(hdr->frameId, DLG_CUSTOMIZE_CHILD_RESET, page->AnyMoved());
    Enable(hdr->frameId, DLG_CUSTOMIZE_CHILD_REVERT, page->AnyChanged());
    return 0;
}

// The list's text column follows the page's width.
int OnSize(const FrameMsgHdr *hdr, void *msgData, void *) {
    const auto *size = static_cast<const FrameMsgSize *>(msgData);
    // Stays 0 when the view is missing or has no page, and the width is then not sent.
    FrameId list = 0;
    if (const FrameId view = FrameGetChild(hdr->frameId, DLG_CUSTOMIZE_CHILD_LIST))
        FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, nullptr, &list);
    if (!list)
        return 0;
    // A page 600 wide gives a column of 390; one 200 wide would give -10 and is held at 3.
    float column = std::max(size->clientSize.x - kColumnLess, kListInset);
    FrameSendMsg(list, DLG_CUSTOMIZE_LIST_MSG_SET_COLUMN, &column, nullptr);
    return 0;
}

FrameProc CustomizePage::Handler(u32 msgId) {
    switch (msgId) {
    case FRAME_MSG_CREATE: return OnCreate;
    case FRAME_MSG_SIZE: return OnSize;
    case FRAME_MSG_NOTIFY: return OnNotify;
    case UI_MSG_PREF_WINDOW_CHANGED: return OnPrefWindowChanged;
    default: return nullptr;
    }
}

// The labels and the header stacked with half a line after each, the buttons, the list below.
void CustomizePage::BuildLayout(Ui::CLayout *layout) {
    // A minimum of 140 for the width; the 0 sets no minimum for the height.
    const Coord2f buttonDims = {kButtonMin, 0};
    layout->BeginColumn(3, 3, FALSE);
    for (u32 code : {u32(DLG_CUSTOMIZE_CHILD_LABEL_1), u32(DLG_CUSTOMIZE_CHILD_LABEL_2), u32(DLG_CUSTOMIZE_CHILD_HEADER)}) {
        layout->AddControl(code, 3, 0, TRUE);
        layout->AddSpace(kHalfLine, 0, 0);
    }
    layout->BeginRow(0, 0, TRUE);
    layout->AddControl(DLG_CUSTOMIZE_CHILD_RESET, 0, 0, TRUE)->SetDims(&buttonDims, Ui::CLayout::DIMS_TYPE_MIN);
    layout->AddControl(DLG_CUSTOMIZE_CHILD_REVERT, 0, 0, TRUE)->SetDims(&buttonDims, Ui::CLayout::DIMS_TYPE_MIN);
    layout->End();
    layout->AddSpace(kHalfLine, 0, 0);
    layout->AddControl(DLG_CUSTOMIZE_CHILD_LIST, 3, 3, TRUE);
    layout->End();
}

// ---- window list ----------------------------------------------------------------------------------------
class CustomizeList : public CtlObject {
public:
    static FrameProc Handler(u32 msgId);
    void BuildLayout(Ui::CLayout *layout) override;

    std::vector<u32> m_boxes;  // child codes (window preferences) in the set's order
    // One layout node for each box, filled by BuildLayout and kept so that OnListSetColumn can
    // change the widths later. The list does not delete them.
    std::vector<Ui::CLayout::SizeNode *> m_boxNodes;
};

// The box's child code is the window's preference id, not its code in the view frame. This lets
// OnListNotify and OnListPrefWindowChanged go from box to preference and back without a table.
void AddBox(CustomizeList *list, FrameId frameId, FrameId window, u32 childCode) {
    // Since preference ids serve as child codes, two windows in the set must not share one.
    ASSERT(!FrameGetChild(frameId, childCode));
    const char16_t *title = FrameGetTitle(window);
    // The title is wrapped as a literal parameter of coded text, and a window without a title gets
    // an empty caption.
    const char16_t *caption = TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, title ? title : u"", 0);
    const FrameId box = FrameCreate(frameId, CHECK_STYLES, childCode, UiCtlBtnProc, const_cast<char16_t *>(caption), nullptr);
    if (!box)
        return;
    CtlBtnSetCheck(box, PrefGetWindowVisible(childCode) != 0);
    // A box that could not be created is not recorded, so BuildLayout adds no control for it.
    list->m_boxes.push_back(childCode);
}

int OnListCreate(const FrameMsgHdr *hdr, void *msgData, void *) {
    const FrameId frameId = hdr->frameId;
    CustomizeList *list = CtlInstancePtr<CustomizeList>(hdr);
    // Null at either level, the message data or the create parameter it points to, leaves the list
    // without boxes.
    const auto *set = msgData ? static_cast<const GmCustomizeSet *>(*static_cast<void **>(msgData)) : nullptr;
    if (set && set->viewFrame) {
        for (u32 i = 0; i < set->count; ++i) {
            // Just bit 0 is looked at. A window skipped here still has a placement handle, since
            // MakeHandles does not test this flag.
            if (set->alwaysShown[i] & FLAG_NO_CHECK_BOX)
                continue;
            // A window absent from the view frame gets no box, as the caption is taken from the
            // window itself.
            if (const FrameId window = FrameGetChild(set->viewFrame, set->codes[i]))
                AddBox(list, frameId, window, set->prefs[i]);
        }
    }
    FrameRegisterMsg(frameId, UI_MSG_PREF_WINDOW_CHANGED);
    return 0;
}

int OnListNotify(const FrameMsgHdr *hdr, void *msgData, void *) {
    const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
    // The control id is used as a preference id below, so it must first prove to be one of this
    // list's boxes.
    if (!notify || !FrameGetChild(hdr->frameId, notify->controlId))
        return 0;
    if (notify->notifyId == CTL_BTN_NOTIFY_CHECKED || notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
        PrefSetWindowVisible(notify->controlId, notify->notifyId == CTL_BTN_NOTIFY_CHECKED);
    return 0;
}

// The boxes at least as wide as the page's text column, so the view gives the list that width.
int OnListSetColumn(const FrameMsgHdr *hdr, void *msgData, void *) {
    const Coord2f column = {*static_cast<const float *>(msgData), 0};
    for (Ui::CLayout::SizeNode *node : CtlInstancePtr<CustomizeList>(hdr)->m_boxNodes)
        node->SetDims(&column, Ui::CLayout::DIMS_TYPE_MIN);
    // The size is invalidated once, after all the nodes have their new minimum, so that the list
    // is measured with them.
    FrameInvalidateSize(hdr->frameId);
    return 0;
}

int OnListPrefWindowChanged(const FrameMsgHdr *hdr, void *msgData, void *) {
    const auto *msg = static_cast<const PrefWindowMsg *>(msgData);
    if (!msg)
        return 0;
    // The message says just which preference changed. The state is read from the preferences, so a
    // box also follows a change made outside this list.
    for (u32 code : CtlInstancePtr<CustomizeList>(hdr)->m_boxes)
        if (code == msg->pref)
            if (const FrameId box = FrameGetChild(hdr->frameId, code))
                CtlBtnSetCheck(box, PrefGetWindowVisible(code) != 0);
    return 0;
}

FrameProc CustomizeList::Handler(u32 msgId) {
    switch (msgId) {
    case FRAME_MSG_CREATE: return OnListCreate;
    case FRAME_MSG_NOTIFY: return OnListNotify;
    case DLG_CUSTOMIZE_LIST_MSG_SET_COLUMN: return OnListSetColumn;
    case UI_MSG_PREF_WINDOW_CHANGED: return OnListPrefWindowChanged;
    default: return nullptr;
    }
}

// One box a line.
void CustomizeList::BuildLayout(Ui::CLayout *layout) {
    layout->BeginColumn(3, 0, FALSE);
    for (u32 code : m_boxes)
        m_boxNodes.push_back(layout->AddControl(code, 3, 0, TRUE));
    layout->End();
}

}  // namespace

int DlgCustomizeProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<CustomizePage>::Proc(hdr, msgData, result);
}

// Expects a GmCustomizeSet as its create parameter, which the page's OnCreate passes through
// CtlViewSetPage.
int DlgCustomizeListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<CustomizeList>::Proc(hdr, msgData, result);
}

// The character selection screen: its children, the list it rebuilds into cards and slots, the
// selection with its info panel, the buttons, and the play and delete requests with their replies.
#include "Client/Ui/Char/UiChSelect.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Char/UiChDialogs.h"
#include "Client/Ui/Char/UiChInfo.h"
#include "Client/Ui/Char/UiChSelector.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiChModel.h"
#include "Client/Ui/UiChSummary.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Capacity of the selection buffers. Names are compared over kCharNameChars, so SameName ignores
// what follows the first 20 characters.
constexpr unsigned kNameChars = 64;
constexpr unsigned kCharNameChars = 20;
// The online statuses a player can pick (the friend list's).
constexpr u32 kFriendStatuses = 4;
// Card index meaning no slot; OnCard stores slot 0 for it.
constexpr u32 kSlotNone = 0xFFFFFFFF;
// What a network-cancel box notifies when its cancel button is pressed.
constexpr u32 kBoxCancel = 7;
constexpr float kFadeSeconds = 0.25f;
constexpr u32 kFadeFlags = 4;
constexpr u32 kDialogStyles = 0x30;
constexpr u32 kSlotLabelStyles = 0x4000, kSlotLabelTextStyle = 8;
constexpr u32 kSortStyles = 0x300, kSortLabelStyles = 0x8300, kSortTextStyle = 8;
constexpr int kSelectorLayer = -1, kSortLayer = 2, kInfoLayer = 1;
constexpr const char16_t *kForm = u"UiCharSelect";

// One row per button: its child code, the name of its place in the form, its styles and its
// caption's text id.
struct Button {
    u32 code;
    const char16_t *layout;
    u32 styles;
    u32 text;
};
const Button kButtons[] = {
    {UI_CH_SELECT_CHILD_LOGOUT, u"Logout", 0x222000, UI_CH_SELECT_TEXT_LOGOUT},
    {UI_CH_SELECT_CHILD_PLAY, u"Play", 0x620000, UI_CH_SELECT_TEXT_PLAY},
    {UI_CH_SELECT_CHILD_PLAY_NO_CHAR, u"PlayNoChar", 0x220000, UI_CH_SELECT_TEXT_PLAY},
    {UI_CH_SELECT_CHILD_CREATE, u"CharCreate", 0x220000, UI_CH_SELECT_TEXT_CREATE},
    {UI_CH_SELECT_CHILD_CREATE_NO_CHAR, u"CharCreateNoChar", 0x620000, UI_CH_SELECT_TEXT_CREATE},
    {UI_CH_SELECT_CHILD_DELETE, u"CharDelete", 0x220002, UI_CH_SELECT_TEXT_DELETE},
    {UI_CH_SELECT_CHILD_EDIT_ACCOUNT, u"EditAcct", 0x220000, UI_CH_SELECT_TEXT_EDIT_ACCOUNT},
    {UI_CH_SELECT_CHILD_RENAME, u"CharRename", 0x220002, UI_CH_SELECT_TEXT_RENAME},
};
// The online-status rows: text, status.
const struct {
    u32 text, status;
} kStatusRows[] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};
// The sort rows, in sort order.
const u32 kSortTexts[] = {33901, 33903, 34767};
// Has to equal the length of kSortTexts, which SortCreate indexes up to this bound. Rebuild
// replaces an order outside it with 0, and the sort notification ignores one.
constexpr u32 kSortOrders = 3;

bool SameName(const char16_t *a, const char16_t *b) {
    return !StrCmp(a, b, kCharNameChars);
}

class Select;
// The screens that exist now, entered and removed by the constructor and destructor. It lets code
// test whether a screen survived a callback by comparing pointers, without touching the object.
std::vector<Select *> &Live() {
    static std::vector<Select *> live;
    return live;
}

// The screen's state and behaviour. Rebuild is the centre: it builds and sorts the items,
// announces them to the parent and the card selector in the same order, and restores a selection
// through SelectName. Play and delete are asynchronous: a pending flag and a wait box are set up,
// the frame is disabled, and the reply comes back through OnInputEvent. Notifying the parent can
// end in the destruction of this screen, so several methods check for that before going on.
class Select : public UiCtlHandler {
public:
    Select() { Live().push_back(this); }
    ~Select() override { std::erase(Live(), this); }

    // ---- frame messages ----------------------------------------------------------------------
    void OnCreate(void *) override {
        // Kept in a local because the create click below may destroy the screen, after which
        // m_frameId could not be read.
        const FrameId frame = m_frameId;
        FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        // The encoded caption is copied into a member, and the button is given a pointer to that
        // copy.
        for (unsigned i = 0; i < arrsize(kButtons); ++i) {
            m_captions[i] = TextEncodeId(kButtons[i].text);
            FrameCreate(frame, kButtons[i].styles, kButtons[i].code, UiCtlBtnProc, m_captions[i].data(),
                        kButtons[i].layout);
        }
        // The rows carry the status as their value, so the row index and the status differ: index
        // 0, selected below, stands for status 1.
        if (const FrameId status = FrameCreate(frame, 0, UI_CH_SELECT_CHILD_STATUS, UiCtlDropListProc, nullptr,
                                               u"StatusOverride")) {
            for (const auto &row : kStatusRows)
                CtlDropListAddItem(status, TextEncodeId(row.text), row.status);
            CtlDropListSetSelection(status, 0);
        }
        if (const FrameId cards = FrameCreate(frame, 0, UI_CH_SELECT_CHILD_SELECTOR, UiChSelectorProc, nullptr,
                                              u"Selector"))
            FrameSetLayer(cards, kSelectorLayer);
        if (const FrameId sort = FrameCreate(frame, kSortStyles, UI_CH_SELECT_CHILD_SORT, UiChSortProc, nullptr,
                                             u"Sort"))
            FrameSetLayer(sort, kSortLayer);
        if (const FrameId slots = FrameCreate(frame, kSlotLabelStyles, UI_CH_SELECT_CHILD_SLOT_COUNT, CtlTextProc,
                                              nullptr, u"SlotCount"))
            FrameSetTextStyle(slots, kSlotLabelTextStyle);

        // With no selection to keep, Rebuild falls back to the current character.
        m_selected[0] = 0;
        // Runs after the children exist, since it sends cards to the selector, writes the slot
        // label and sets the buttons. A negative preference turns into a large unsigned number,
        // which Rebuild replaces with 0.
        Rebuild(u32(PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER)));
        FrameFade(frame, 0, 1, kFadeSeconds, kFadeFlags);
        // An account without characters goes straight to creating one.
        if (!m_charCount)
            FrameSendMsg(Child(UI_CH_SELECT_CHILD_CREATE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        // The click above reaches Create, whose notification may have removed the frame; in that
        // case no member may be touched.
        if (!FrameIsValid(frame))
            return;
        FrameApplyForm(frame, kForm);
        // The service replies handled in OnInputEvent arrive as this message.
        FrameRegisterMsg(frame, FRAME_MSG_INPUT_EVENT);
    }
    void OnPaint(void *data) override {
        const auto *paint = static_cast<const FrameMsgPaint *>(data);
        if (!paint)
            return;
        const float size[2] = {paint->frame.x1 - paint->frame.x0, paint->frame.y1 - paint->frame.y0};
        UiArtPaintBar(m_frameId, size, 0);
    }
    // The button states depend on whether the frame is enabled, so they are worked out again when
    // that changes.
    void OnEnable(void *) override { UpdateButtons(); }
    void OnShow(void *data) override {
        // The message data is the shown flag itself, not a pointer to one.
        if (const FrameId cards = Child(UI_CH_SELECT_CHILD_SELECTOR))
            FrameShow(cards, reinterpret_cast<uintptr_t>(data) != 0);
    }
    void OnNotify(void *data) override {
        if (const auto *notify = static_cast<const FrameMsgNotify *>(data))
            OnChildNotify(notify);
    }
    void OnInputEvent(void *data) override {
        const auto *event = static_cast<const FrameMsgInputEvent *>(data);
        // Events that carry a proc are left alone here.
        if (!event || event->proc)
            return;
        switch (event->msgId) {
        case VC_MSG_FEATURES:
            OnFeatures();
            break;
        case VC_MSG_DELETE_CHARACTER:
            OnDeleteReply(event);
            break;
        case VC_MSG_PLAY_CHARACTER:
            OnPlayReply(event);
            break;
        case VC_MSG_CREATE_CHARACTER:
            // The reply's content is not read; the list is simply built again from the character
            // data.
            Rebuild(m_sortOrder);
            break;
        default:
            break;
        }
    }

    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    // ---- the list ----------------------------------------------------------------------------
    void Rebuild(u32 order) {
        // An unknown order, say 7, becomes 0, the order that follows the stored slots.
        m_sortOrder = order < kSortOrders ? order : 0;
        TArray<CharListItem> items;
        items.SetGrowStep(40);
        BuildList(&items);
        SortList(&items);
        // The parent and the selector are both emptied first, then receive the same announcements
        // in the same sequence.
        Notify(UI_CH_SELECT_NOTIFY_CLEAR, nullptr);
        SendCards(UI_CH_SELECTOR_MSG_CLEAR, nullptr);
        m_names.clear();
        for (CharListItem &item : items) {
            // An item without a name is an empty slot. It is announced with null pointers and does
            // not enter m_names.
            if (!item.character.name[0]) {
                UiChSelectAnnounce empty = {nullptr, nullptr};
                Notify(UI_CH_SELECT_NOTIFY_CHARACTER, &empty);
                SendCards(UI_CH_SELECTOR_MSG_ADD, &empty);
                continue;
            }
            m_names.emplace_back(item.character.name, item.character.name + StrLen(item.character.name));
            // This reference covers the two calls below and is dropped right after them. The
            // announcement also points into items, which is freed after the loop, so its character
            // pointer is good only during the calls.
            UiChModel *model = new UiChModel;
            model->AddRef();
            UiChSelectAnnounce announce = {&item.character, model};
            Notify(UI_CH_SELECT_NOTIFY_CHARACTER, &announce);
            SendCards(UI_CH_SELECTOR_MSG_ADD, &announce);
            model->Release();
        }
        items.Free();
        // A selection survives the rebuild if its name is still listed, so refreshing or sorting
        // does not move the player to another character.
        if (m_selected[0] && Listed(m_selected)) {
            // SelectName copies its argument into m_selected, so it is given a separate copy
            // rather than its own destination.
            char16_t name[kNameChars];
            StrCopy(name, m_selected, kNameChars);
            SelectName(name, true);
        } else {
            CharSummary current;
            // A null name asks for the current character. It is selected only if its state is 0
            // and it is listed; otherwise nothing is selected.
            VcFindCharacter(nullptr, &current);
            SelectName(current.state || !Listed(current.name) ? u"" : current.name, true);
        }
        // The slot is read back from the selector, since sorting may have moved the card. Without
        // a selector, or with no card selected, the value stays -1 and slot 0 is stored.
        int selected = -1;
        SendCards(UI_CH_SELECTOR_MSG_GET_SELECTED, &selected);
        m_selectedSlot = selected < 0 ? 0 : u32(selected);
        WriteSlotLabel();
    }
    void BuildList(TArray<CharListItem> *items) {
        // The count of characters and the slot total are refreshed together, because UpdateButtons
        // compares them to allow creating.
        unsigned count = 0;
        UiChBuildItems(items, &count);
        m_charCount = count;
        m_slotTotal = UiChSlotTotal();
    }
    void SortList(TArray<CharListItem> *items) {
        // Only order 0 uses the stored slots, and they have to be applied to the items before the
        // sort below reads them.
        if (m_sortOrder == 0)
            ApplySlotOrder(items);
        UiChSortItems(items->Ptr(), items->Count(), m_sortOrder);
    }
    static void ApplySlotOrder(TArray<CharListItem> *items) {
        // When the stored order does not fit the items, the order they hold after the call is
        // saved in its place.
        if (!UiChSlotOrderApply(items->Ptr(), items->Count(), PrefGetString(PREF_STRING_SLOT_ORDER))) {
            LogMsg(LOG_TYPE_DEBUG, "Character selection: the stored slot order was inconsistent; saved again.");
            SaveSlotOrder(*items);
        }
    }
    static void SaveSlotOrder(const TArray<CharListItem> &items) {
        // Half a unit per item, rounded up, plus two: 5 items give (5 + 1) / 2 + 2 = 5 units, 8
        // items give 6. The buffer starts zeroed and its size is passed along as the limit.
        std::vector<char16_t> order((items.Count() + 1) / 2 + 2, 0);
        UiChSlotOrderBuild(items.Ptr(), items.Count(), order.data(), unsigned(order.size()));
        PrefSetString(PREF_STRING_SLOT_ORDER, order.data());
    }
    // Searches the names of the last rebuild, as changed since by renames and deletions. An empty
    // name is not found, since empty slots are not stored.
    bool Listed(const char16_t *name) const {
        for (const std::u16string &listed : m_names)
            if (SameName(listed.c_str(), name))
                return true;
        return false;
    }
    void WriteSlotLabel() {
        if (const FrameId label = Child(UI_CH_SELECT_CHILD_SLOT_COUNT))
            CtlTextSetCodedText(label, TextEncode(UI_CH_SELECT_TEXT_SLOTS, TEXT_PARAM_NUM_1, m_slotTotal,
                                                  TEXT_PARAM_NUM_2, m_charCount, 0));
    }

    // ---- selection ---------------------------------------------------------------------------
    void SelectName(const char16_t *name, bool notifyParent) {
        // Single path for changing the selection: info panel, buttons, parent, then cards. Null
        // and an empty string both mean no selection. notifyParent is false for the PLAY and FOCUS
        // messages, so a selection made by message is not reported back.
        StrCopy(m_selected, name ? name : u"", kNameChars);
        if (m_selected[0])
            ShowInfo(m_selected);
        else
            HideInfo();
        UpdateButtons();
        if (notifyParent)
            Notify(UI_CH_SELECT_NOTIFY_FOCUS, m_selected[0] ? m_selected : nullptr);
        if (FrameIsValid(m_frameId))
            SendCards(UI_CH_SELECTOR_MSG_SELECT, m_selected[0] ? m_selected : nullptr);
    }
    void ShowInfo(const char16_t *name) {
        // The message data is not const, so the name is passed as a local copy.
        char16_t shown[kNameChars];
        StrCopy(shown, name, kNameChars);
        if (const FrameId info = Child(UI_CH_SELECT_CHILD_INFO)) {
            FrameSendMsg(info, UI_CH_INFO_MSG_SHOW, shown, nullptr);
            // Starting from the present opacity lets a panel that is still fading out turn around
            // without a jump.
            FrameFade(info, FrameGetOpacity(info), 1, kFadeSeconds, 0);
            return;
        }
        // The panel reads this name while it is being created, so no show message is needed the
        // first time.
        const FrameId info = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_INFO, UiChInfoProc, shown, u"Info");
        ASSERT(info && "charInfoFrame");
        // The form was last applied before this child existed; applying it again gives the "Info"
        // place to the new panel.
        FrameApplyForm(m_frameId, kForm);
        FrameAddClass(info, UiChInfoBackground, 0);
        FrameSetLayer(info, kInfoLayer);
        FrameFade(info, 0, 1, kFadeSeconds, kFadeFlags);
    }
    void HideInfo() {
        // The panel is faded out but kept, and ShowInfo reuses it for the next character.
        if (const FrameId info = Child(UI_CH_SELECT_CHILD_INFO))
            FrameFade(info, FrameGetOpacity(info), 0, kFadeSeconds, 0);
    }
    void UpdateButtons() {
        // Derives the shown and enabled state of the controls from four facts: frame enabled,
        // character selected, character count and slot total. Call it after changing one of them.
        // With 3 characters and 8 slots creating is possible; with 8 of 8 it is not.
        const bool enabled = FrameIsEnabled(m_frameId);
        const bool character = m_selected[0] != 0;
        const bool canCreate = enabled && m_charCount < m_slotTotal;
        const bool canEdit = enabled && m_charCount > 0 && character;
        struct {
            u32 code;
            bool shown, enabled;
        } const rows[] = {
            {UI_CH_SELECT_CHILD_PLAY, character, enabled && character},
            {UI_CH_SELECT_CHILD_PLAY_NO_CHAR, !character, enabled && character},
            {UI_CH_SELECT_CHILD_CREATE, character, canCreate},
            {UI_CH_SELECT_CHILD_CREATE_NO_CHAR, !character, canCreate},
            {UI_CH_SELECT_CHILD_DELETE, true, canEdit},
            {UI_CH_SELECT_CHILD_RENAME, true, canEdit},
            {UI_CH_SELECT_CHILD_EDIT_ACCOUNT, true, enabled},
            {UI_CH_SELECT_CHILD_LOGOUT, true, enabled},
            {UI_CH_SELECT_CHILD_STATUS, true, enabled && character},
        };
        for (const auto &row : rows)
            if (const FrameId child = Child(row.code)) {
                FrameShow(child, row.shown);
                FrameEnable(child, row.enabled);
            }
    }

    // ---- children ----------------------------------------------------------------------------
    void OnChildNotify(const FrameMsgNotify *notify) {
        const u32 child = notify->controlId, code = notify->notifyId;
        // The sound is played before the click is acted on, because the action may replace the
        // screen.
        if (code == CTL_BTN_NOTIFY_CLICK && child != 0)
            UiPlaySoundFile(UI_CH_SELECT_SOUND_CLICK, FALSE);
        switch (child) {
        case UI_CH_SELECT_CHILD_LOGOUT:
            if (code == CTL_BTN_NOTIFY_CLICK)
                Notify(UI_CH_SELECT_NOTIFY_LOGOUT, nullptr);
            break;
        case UI_CH_SELECT_CHILD_PLAY:
        case UI_CH_SELECT_CHILD_PLAY_NO_CHAR:
            if (code == CTL_BTN_NOTIFY_CLICK)
                Play();
            break;
        case UI_CH_SELECT_CHILD_CREATE:
        case UI_CH_SELECT_CHILD_CREATE_NO_CHAR:
            if (code == CTL_BTN_NOTIFY_CLICK)
                Create();
            break;
        case UI_CH_SELECT_CHILD_DELETE:
            if (code == CTL_BTN_NOTIFY_CLICK)
                OpenDialog(UI_CH_SELECT_CHILD_DELETE_DIALOG, UiChDelete);
            break;
        case UI_CH_SELECT_CHILD_RENAME:
            if (code == CTL_BTN_NOTIFY_CLICK)
                OpenDialog(UI_CH_SELECT_CHILD_RENAME_DIALOG, UiChPaidRename);
            break;
        case UI_CH_SELECT_CHILD_EDIT_ACCOUNT:
            if (code == CTL_BTN_NOTIFY_CLICK)
                Notify(UI_CH_SELECT_NOTIFY_EDIT_ACCOUNT, nullptr);
            break;
        case UI_CH_SELECT_CHILD_DELETE_DIALOG:
            // The dialog's state is handled before the deletion starts. Delete then sets its
            // pending flag, which keeps a later closing notice from enabling the screen.
            OnDialog(code);
            if (code == UI_CH_DIALOG_NOTIFY_CONFIRMED)
                Delete(static_cast<const char16_t *>(notify->notifyData));
            break;
        case UI_CH_SELECT_CHILD_RENAME_DIALOG:
        case UI_CH_SELECT_CHILD_RENAME_REQUIRED:
            OnDialog(code);
            if (code == UI_CH_DIALOG_NOTIFY_CONFIRMED)
                Renamed(static_cast<const UiChRenameNotice *>(notify->notifyData));
            break;
        case UI_CH_SELECT_CHILD_SELECTOR:
            if (code == UI_CH_SELECTOR_NOTIFY_SELECTED && notify->notifyData)
                OnCard(static_cast<const UiChSelectorNotice *>(notify->notifyData));
            break;
        case UI_CH_SELECT_CHILD_SORT:
            if (code == CTL_DROPLIST_NOTIFY_SELECT) {
                // The chosen order travels in the pointer value itself.
                const u32 order = u32(reinterpret_cast<uintptr_t>(notify->notifyData));
                if (order >= kSortOrders)
                    break;
                // Saved before the rebuild, so the next screen and its sort list start from this
                // choice.
                PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, i32(order));
                Rebuild(order);
            }
            break;
        case UI_CH_SELECT_CHILD_DELETE_WAIT:
            // Cancelling clears the flag that OnDeleteReply tests, so a reply that still arrives
            // is ignored.
            if (code == kBoxCancel)
                CancelWait(UI_CH_SELECT_CHILD_DELETE_WAIT, UI_CH_REQUEST_DELETE, &m_deletePending);
            break;
        case UI_CH_SELECT_CHILD_PLAY_WAIT:
            if (code == kBoxCancel)
                CancelWait(UI_CH_SELECT_CHILD_PLAY_WAIT, UI_CH_REQUEST_PLAY, &m_playPending);
            break;
        default:
            break;
        }
    }
    // A dialog keeps the screen disabled while it exists.
    void OnDialog(u32 code) {
        // Codes 2 and CONFIRMED disable the screen, and code 3 enables it again. If a delete or
        // play request is waiting, code 3 does nothing and the reply or the cancel button enables
        // the screen instead.
        if (code == 2 || code == UI_CH_DIALOG_NOTIFY_CONFIRMED)
            FrameEnable(m_frameId, false);
        else if (code == 3 && !m_deletePending && !m_playPending)
            FrameEnable(m_frameId, true);
    }
    void OpenDialog(u32 code, FrameProc proc) {
        // The dialog receives the selected name as its create parameter, so one must be selected.
        // UpdateButtons enables delete and rename only then.
        ASSERT(m_selected[0] && "m_selectedChar[0]");
        if (const FrameId dialog = FrameCreate(m_frameId, kDialogStyles, code, proc, m_selected, nullptr))
            FrameAddClass(dialog, UiCtlDlgProc, 0);
    }
    void OnCard(const UiChSelectorNotice *card) {
        // An empty slot has a null name, which clears the selection. The slot index is stored
        // afterwards, so Create can still fall back to it.
        SelectName(card->name, true);
        m_selectedSlot = card->index == kSlotNone ? 0 : card->index;
        if (!card->activated)
            return;
        // Activating a card acts as a press of the matching button, so it takes the same path
        // through OnChildNotify, sound included.
        const u32 button = card->name ? UI_CH_SELECT_CHILD_PLAY : UI_CH_SELECT_CHILD_CREATE;
        FrameSendMsg(Child(button), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    }
    void Create() {
        // Asks the selector for the chosen slot and falls back to the last one stored. The slot
        // goes to the parent as a number inside the pointer.
        const FrameId cards = Child(UI_CH_SELECT_CHILD_SELECTOR);
        ASSERT(cards && "selector");
        int selected = -1;
        FrameSendMsg(cards, UI_CH_SELECTOR_MSG_GET_SELECTED, &selected, nullptr);
        const u32 slot = selected < 0 ? m_selectedSlot : u32(selected);
        Notify(UI_CH_SELECT_NOTIFY_CREATE, reinterpret_cast<void *>(uintptr_t(slot)));
        // The parent may have destroyed this screen during the notification. Searching the list
        // compares pointers only, so the member is written only if the object still exists.
        if (Live().end() != std::find(Live().begin(), Live().end(), this))
            m_selected[0] = 0;
    }
    void Renamed(const UiChRenameNotice *names) {
        if (!names)
            return;
        // The names are copied, so the steps below do not depend on the dialog's memory.
        UiChRenameNotice copy;
        StrCopy(copy.oldName, names->oldName, kCharNameChars);
        StrCopy(copy.newName, names->newName, kCharNameChars);
        // An unlisted old name or an empty new one changes nothing.
        if (!Listed(copy.oldName) || !copy.newName[0]) {
            LogMsg(LOG_TYPE_ERROR, u"Character selection: rename of '%s', which is not listed, ignored", copy.oldName);
            return;
        }
        // The list is corrected in place, without a rebuild, so that Listed accepts the new name
        // at once. The card keeps its position until the next rebuild.
        for (std::u16string &listed : m_names)
            if (SameName(listed.c_str(), copy.oldName))
                listed = copy.newName;
        // The panel is given the new name through ShowInfo. Its Refresh asserts that the lookup
        // returns that same name, so the character data must already hold it.
        HideInfo();
        StrCopy(m_selected, copy.newName, kNameChars);
        ShowInfo(m_selected);
        Notify(UI_CH_SELECT_NOTIFY_RENAMED, &copy);
        SendCards(UI_CH_SELECTOR_MSG_RENAME, &copy);
    }
    void CancelWait(u32 box, u32 kind, bool *pending) {
        *pending = false;
        // The pending flag is cleared first, so a reply to the cancelled request is logged and
        // dropped. The box goes next, and enabling the frame comes last.
        VcCancelRequests(kind);
        if (const FrameId wait = Child(box))
            FrameDestroy(wait);
        FrameEnable(m_frameId, true);
    }

    // ---- play --------------------------------------------------------------------------------
    // askServer: a play request even for the current character (the start-up character, whose
    // entry the server grants with its reply).
    void Play(bool askServer = false) {
        ASSERT(m_selected[0] && "m_selectedChar[0]");
        // One play request at a time; a second press while waiting does nothing.
        if (m_playPending)
            return;
        CharSummary character;
        if (!VcFindCharacter(m_selected, &character)) {
            LogMsg(LOG_TYPE_ERROR, u"Character selection: '%s' is not listed; not played", m_selected);
            return;
        }
        // Such a character must be renamed before it can be played. The dialog opens under its own
        // child code, but OnChildNotify handles its result like the ordinary rename.
        if (character.serverValue == UI_CH_STATUS_RENAME_REQUIRED) {
            if (const FrameId dialog = FrameCreate(m_frameId, kDialogStyles, UI_CH_SELECT_CHILD_RENAME_REQUIRED,
                                                   UiChRename, m_selected, nullptr))
                FrameAddClass(dialog, UiCtlDlgProc, 0);
            return;
        }
        // Other nonzero values refuse the play and are shown as an error.
        if (character.serverValue) {
            UiErrorShowGeneric(m_frameId, UI_CH_SELECT_CHILD_ERROR, character.serverValue);
            return;
        }
        CharSummary current;
        // The current character needs no request, and the parent is told directly. With askServer
        // the test is skipped and the request is sent even then.
        if (!askServer && VcFindCharacter(nullptr, &current) && SameName(current.name, character.name)) {
            NotifyPlay();
            return;
        }
        // The screen stays disabled until OnPlayReply or CancelWait enables it.
        FrameEnable(m_frameId, false);
        if (!Child(UI_CH_SELECT_CHILD_PLAY_WAIT))
            FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_PLAY_WAIT, DlgNetCancelProc, nullptr, nullptr);
        UiLogoutMsg logout = {0, 0};
        FrameBroadcastMsg(UI_MSG_LOGOUT, &logout, nullptr);
        // The flag and the name are stored before the request goes out, so a reply finds both in
        // place.
        m_playPending = true;
        StrCopy(m_playName, m_selected, kCharNameChars);
        VcPlayCharacter(m_selected);
    }
    void OnPlayReply(const FrameMsgInputEvent *event) {
        ErrorRecord record;
        // Read before the pending test so that the log line can name the error code, or 0 if the
        // record could not be read.
        const BOOL read = UiErrorRecordFromReply(event->msgId, event->payload, event->bytes, &record);
        if (!m_playPending) {
            // Cancelled from the box, or never asked for here.
            LogMsg(LOG_TYPE_DEBUG, "Character selection: a play reply without a request (error %u), ignored",
                   read ? record.code : 0);
            return;
        }
        // The request is closed, the box removed and the screen enabled before the result is
        // looked at, so the early returns below leave the screen usable.
        m_playPending = false;
        if (const FrameId wait = Child(UI_CH_SELECT_CHILD_PLAY_WAIT))
            FrameDestroy(wait);
        FrameEnable(m_frameId, true);
        if (!read) {
            LogMsg(LOG_TYPE_ERROR, "Character selection: a play reply of %u bytes, ignored", event->bytes);
            return;
        }
        // Code 1 ends the request without showing an error; code 0 is success, and other codes are
        // shown.
        if (record.code == 1)
            return;
        if (record.code) {
            UiErrorShowCode(m_frameId, UI_CH_SELECT_CHILD_ERROR, VC_MSG_PLAY_CHARACTER, &record);
            return;
        }
        // A FOCUS message or a rebuild may change the selection during the wait. NotifyPlay works
        // from m_selected, so without this test the parent would be told to play a different
        // character from the one requested.
        if (!m_selected[0] || !SameName(m_selected, m_playName)) {
            LogMsg(LOG_TYPE_ERROR, u"Character selection: '%s' was played but is no longer selected; not entered",
                   m_playName);
            return;
        }
        NotifyPlay();
    }
    // Collects what the parent needs to enter with the selected character. The info lives on the
    // stack and is valid only during the notification.
    void NotifyPlay() {
        CharSummary character;
        VcFindCharacter(m_selected, &character);
        ASSERT(!StrCmp(m_selected, character.name, kCharNameChars) &&
               "!StrCmp(characterName, characterInfo.characterName)");
        // Used if the status list does not exist; it equals the value of the list's first row.
        // Otherwise the selected row's value counts, so the second row gives 3, not 1.
        u32 statusOverride = kStatusRows[0].status;
        if (const FrameId status = Child(UI_CH_SELECT_CHILD_STATUS))
            statusOverride = CtlDropListGetItemValue(status, CtlDropListGetSelection(status));
        ASSERT(statusOverride < kFriendStatuses && "statusOverride < FRIEND_STATUSES");
        CharPlayInfo info = {};
        memcpy(info.characterId, character.id, sizeof(info.characterId));
        StrCopy(info.characterName, character.name, arrsize(info.characterName));
        // Capped to the destination's size, so the copy below stays inside info.summary. The rest
        // of the block remains zero.
        info.summaryBytes = std::min<u32>(character.summaryBytes, sizeof(info.summary));
        memcpy(info.summary, character.summary, info.summaryBytes);
        info.statusOverride = statusOverride;
        Notify(UI_CH_SELECT_NOTIFY_PLAY, &info);
    }

    // ---- delete ------------------------------------------------------------------------------
    void Delete(const char16_t *name) {
        ASSERT(name && "characterName");
        FrameEnable(m_frameId, false);
        if (!Child(UI_CH_SELECT_CHILD_DELETE_WAIT))
            FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_DELETE_WAIT, DlgNetCancelProc, nullptr, nullptr);
        m_deletePending = true;
        // The name comes from the dialog's notification, so it is copied. OnDeleteReply needs it
        // later if the reply itself carries none.
        StrCopy(m_deleteName, name, kCharNameChars);
        VcDeleteCharacter(m_deleteName);
    }
    void OnDeleteReply(const FrameMsgInputEvent *event) {
        ErrorRecord record;
        const BOOL read = UiErrorRecordFromReply(event->msgId, event->payload, event->bytes, &record);
        // As with play, a reply after a cancel, or one not asked for here, changes nothing.
        if (!m_deletePending) {
            LogMsg(LOG_TYPE_DEBUG, "Character selection: a delete reply without a request (error %u), ignored",
                   read ? record.code : 0);
            return;
        }
        m_deletePending = false;
        if (const FrameId wait = Child(UI_CH_SELECT_CHILD_DELETE_WAIT))
            FrameDestroy(wait);
        FrameEnable(m_frameId, true);
        if (!read) {
            LogMsg(LOG_TYPE_ERROR, "Character selection: a delete reply of %u bytes, ignored", event->bytes);
            return;
        }
        if (record.code == 1)
            return;
        if (record.code) {
            UiErrorShowCode(m_frameId, UI_CH_SELECT_CHILD_ERROR, VC_MSG_DELETE_CHARACTER, &record);
            return;
        }
        // The reply names the character; one this screen does not list changes nothing.
        char16_t name[kCharNameChars] = {};
        // The name follows 4 leading bytes and takes 20 units of 2 bytes, so the payload must hold
        // at least 44. A shorter one leaves the name empty, and the requested name is used
        // instead.
        if (event->bytes >= 4 + sizeof(name))
            memcpy(name, static_cast<const u8 *>(event->payload) + 4, sizeof(name));
        // The bytes come from a message and may lack a terminator, so the last unit is forced to
        // zero.
        name[kCharNameChars - 1] = 0;
        if (!name[0])
            StrCopy(name, m_deleteName, kCharNameChars);
        if (!Listed(name)) {
            LogMsg(LOG_TYPE_ERROR, u"Character selection: deleted '%s', which is not listed; nothing changed", name);
            return;
        }
        Deleted(name);
    }
    void Deleted(const char16_t *name) {
        // The frame id is kept in a local because the parent or the cards may take the screen down
        // during the calls below. After each of the two, the id is checked before a member is
        // used.
        const FrameId frame = m_frameId;
        Notify(UI_CH_SELECT_NOTIFY_DELETED, const_cast<char16_t *>(name));
        if (!FrameIsValid(frame) || FrameIsDestroying(frame))
            return;
        SendCards(UI_CH_SELECTOR_MSG_REMOVE, const_cast<char16_t *>(name));
        if (!FrameIsValid(frame) || FrameIsDestroying(frame))
            return;
        m_selected[0] = 0;
        UpdateButtons();
        HideInfo();
        // Must come before the rebuild below, which reads the saved slot order again and would
        // otherwise find one that still counts the deleted character.
        KeepSlotsAfterDelete(name);
        std::erase_if(m_names, [name](const std::u16string &listed) { return SameName(listed.c_str(), name); });
        ASSERT(m_charCount && "m_charCount");
        // The count is lowered by hand so that the last deletion is noticed here; Rebuild counts
        // again afterwards.
        if (--m_charCount == 0) {
            m_selected[0] = 0;
            HideInfo();
            UpdateButtons();
            SendCards(UI_CH_SELECTOR_MSG_SELECT, nullptr);
            // With no character left, the parent is asked to open creation for slot 0. That may
            // remove this screen, hence the check before Rebuild.
            Notify(UI_CH_SELECT_NOTIFY_CREATE, reinterpret_cast<void *>(uintptr_t(0)));
            if (!FrameIsValid(frame) || FrameIsDestroying(frame))
                return;
        }
        Rebuild(m_sortOrder);
    }
    // The deleted character's slot is freed and the others keep theirs: the stored order is read
    // with the deleted character in its name place, then saved without it.
    static void KeepSlotsAfterDelete(const char16_t *name) {
        // Expects character data that no longer contains the deleted name. With A and C left after
        // deleting B, B goes back between them, the stored order is applied to A, B, C, and then B
        // is taken out with its slot while A and C keep theirs.
        TArray<CharListItem> items;
        unsigned count = 0;
        UiChBuildItems(&items, &count);
        CharListItem gone = {UI_CH_SLOT_NONE, {}};
        StrCopy(gone.character.name, name, kCharNameChars);
        unsigned at = 0;
        // Finds the first name that is not smaller, which is the right place only while the built
        // characters are in name order.
        while (at < count && StrCmp(items[at].character.name, name) < 0)
            ++at;
        // With 8 slots and 3 characters left, the insert makes 9 items. Since 9 > 3 + 1 and the
        // last item is empty, that one is cut and 8 remain.
        items.Insert(gone, at);
        // The list keeps the slot total: the deleted character takes an empty slot's place.
        if (items.Count() > count + 1 && !items[items.Count() - 1].character.name[0])
            items.SetCount(items.Count() - 1);
        UiChSlotOrderApply(items.Ptr(), items.Count(), PrefGetString(PREF_STRING_SLOT_ORDER));
        // Relies on the deleted character still being at this index, so applying the order must
        // set slots without moving items.
        items.Delete(at);
        SaveSlotOrder(items);
        items.Free();
    }

    // ---- features ----------------------------------------------------------------------------
    void OnFeatures() {
        // Adds just the difference: going from 8 slots to 10 announces two empty ones to the
        // parent and the cards. The existing cards and the selection stay as they are, so no
        // rebuild is needed.
        const u32 total = UiChSlotTotal();
        for (u32 slot = m_slotTotal; slot < total; ++slot) {
            UiChSelectAnnounce empty = {nullptr, nullptr};
            Notify(UI_CH_SELECT_NOTIFY_CHARACTER, &empty);
            SendCards(UI_CH_SELECTOR_MSG_ADD, &empty);
        }
        m_slotTotal = total;
        WriteSlotLabel();
        UpdateButtons();
    }

    // ---- helpers -----------------------------------------------------------------------------
    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    void Notify(u32 code, void *data) { FrameNotify(m_frameId, code, data, nullptr); }
    // Does nothing when the selector does not exist, in which case a result variable passed as
    // data keeps its starting value.
    void SendCards(u32 msg, void *data) {
        if (const FrameId cards = Child(UI_CH_SELECT_CHILD_SELECTOR))
            FrameSendMsg(cards, msg, data, nullptr);
    }

    // Backing store of the button captions, in the order of kButtons.
    std::u16string m_captions[arrsize(kButtons)];
    std::vector<std::u16string> m_names;   // the characters of the last rebuild
    u32 m_charCount = 0;
    // An empty string means no character is selected.
    char16_t m_selected[kNameChars] = {};
    // Last known slot, used by Create when the selector reports no selected card.
    u32 m_selectedSlot = 0;
    u32 m_slotTotal = 0;
    u32 m_sortOrder = 0;
    // True from sending a request until its reply or its cancellation; replies that arrive while
    // the flag is false are ignored.
    bool m_playPending = false, m_deletePending = false;
    char16_t m_playName[kCharNameChars] = {};
    char16_t m_deleteName[kCharNameChars] = {};
};

// Handles the screen's own message range and returns true for a message it has dealt with.
// Messages outside the range, or sent while no instance is attached, return false.
bool Select::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    if (hdr->msgId < UI_CH_SELECT_MSG_GET_SELECTED || hdr->msgId > UI_CH_SELECT_MSG_REFRESH || !hdr->param ||
        !*hdr->param)
        return false;
    Select *self = UiCtlInstancePtr<Select>(hdr);
    *answer = 0;
    const auto *name = static_cast<const char16_t *>(msgData);
    // A name that is not listed is refused but still counts as handled. A null or empty name
    // passes and clears the selection.
    if ((hdr->msgId == UI_CH_SELECT_MSG_PLAY || hdr->msgId == UI_CH_SELECT_MSG_FOCUS) && name && name[0] &&
        !self->Listed(name)) {
        LogMsg(LOG_TYPE_ERROR, u"Character selection: '%s' is not listed; not selected", name);
        return true;
    }
    switch (hdr->msgId) {
    case UI_CH_SELECT_MSG_GET_SELECTED:
        if (result)
            *static_cast<int *>(result) = int(self->m_selectedSlot);
        break;
    case UI_CH_SELECT_MSG_PLAY:
        self->SelectName(name, false);
        // Play asserts a selection, so an empty name stops here, as does a disabled screen, for
        // instance one waiting for a reply. The request goes to the server even for the current
        // character.
        if (self->m_selected[0] && FrameIsEnabled(self->m_frameId))
            self->Play(true);
        break;
    case UI_CH_SELECT_MSG_FOCUS:
        self->SelectName(name, false);
        break;
    case UI_CH_SELECT_MSG_REFRESH:
        self->Rebuild(self->m_sortOrder);
        break;
    default:
        break;
    }
    return true;
}

// ---- the sort list ----------------------------------------------------------------------------------
void SortCreate(FrameId frame) {
    if (const FrameId list = FrameCreate(frame, kSortStyles, UI_CH_SORT_CHILD_LIST, UiCtlDropListProc, nullptr,
                                         nullptr)) {
        // The order is stored as the row's value and comes back in the selection notice, where
        // OnChildNotify reads it.
        for (u32 order = 0; order < kSortOrders; ++order)
            CtlDropListAddItem(list, TextEncodeId(kSortTexts[order]), order);
        const i32 order = PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER);
        // A preference outside the known orders selects row 0, matching what Rebuild does with it.
        CtlDropListSetSelection(list, order >= 0 && u32(order) < kSortOrders ? u32(order) : 0);
    }
    if (const FrameId label = FrameCreate(frame, kSortLabelStyles, UI_CH_SORT_CHILD_LABEL, CtlTextProc,
                                          const_cast<char16_t *>(TextEncodeId(UI_CH_SELECT_TEXT_SORT_LABEL)),
                                          nullptr))
        FrameSetTextStyle(label, kSortTextStyle);
}

// The label first, the list after it, half a text line apart.
void SortMeasureParts(FrameId frame, Coord2f *label, Coord2f *list, float *gap) {
    *label = *list = {0, 0};
    if (const FrameId child = FrameGetChild(frame, UI_CH_SORT_CHILD_LABEL))
        FrameMeasureUnbounded(label, child);
    if (const FrameId child = FrameGetChild(frame, UI_CH_SORT_CHILD_LIST))
        FrameMeasureUnbounded(list, child);
    *gap = FrameGetTextHeight(frame) / 2;
}

// Centres both parts vertically. In a height of 30, a label 20 high starts at (30 - 20) / 2 = 5;
// if it is 60 wide and the gap is 8, the list starts at x = 68.
void SortLayout(FrameId frame, const FrameMsgSize *size) {
    Coord2f label, list;
    float gap;
    SortMeasureParts(frame, &label, &list, &gap);
    // Without a size, the taller part sets the height, as in the measure message.
    const float height = size ? size->clientSize.y : std::max(label.y, list.y);
    const Coord2f labelPos = {0, (height - label.y) / 2}, listPos = {label.x + gap, (height - list.y) / 2};
    if (const FrameId child = FrameGetChild(frame, UI_CH_SORT_CHILD_LABEL))
        FrameSetRect(child, &labelPos, &label);
    if (const FrameId child = FrameGetChild(frame, UI_CH_SORT_CHILD_LIST))
        FrameSetRect(child, &listPos, &list);
}

// Returns null for a frame that has no live screen object.
Select *FindSelect(FrameId frameId) {
    for (Select *self : Live())
        if (self->m_frameId == frameId)
            return self;
    return nullptr;
}

}  // namespace

int UiChSelectProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<Select>::Proc(hdr, msgData, result);
}

int UiChSortProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        SortCreate(frame);
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Notices above 5 are passed up under this frame's own code, so the screen sees them as
        // coming from its sort child. Lower ones stop here.
        if (notify && notify->controlId == UI_CH_SORT_CHILD_LIST && notify->notifyId > 5)
            FrameNotify(frame, notify->notifyId, notify->notifyData, nullptr);
        return 0;
    }
    case FRAME_MSG_SIZE:
        SortLayout(frame, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        // The default handling runs first, and the size computed below then replaces what it left.
        const int answer = FrameDefProc(hdr, msgData, result);
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        if (measure && measure->size) {
            Coord2f label, list;
            float gap;
            SortMeasureParts(frame, &label, &list, &gap);
            *measure->size = {label.x + gap + list.x, std::max(label.y, list.y)};
        }
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

void UiChSelectRegister() {
    // The table is copied, changed in one entry and set again, which keeps the entries of the
    // other screens.
    UiScreenTable table = *UiScreenTableGet();
    table.uiChSelectProc = UiChSelectProc;
    UiScreenTableSet(&table);
}

bool UiChSelectGetStateForTest(FrameId frameId, UiChSelectStateForTest *out) {
    // Goes through the list of live screens, so a frame without one returns false and leaves out
    // unchanged.
    const Select *self = FindSelect(frameId);
    if (!self || !out)
        return false;
    *out = {self->m_charCount, self->m_slotTotal,    self->m_selectedSlot,  self->m_sortOrder,
            self->m_selected,  self->m_playPending, self->m_deletePending};
    return true;
}

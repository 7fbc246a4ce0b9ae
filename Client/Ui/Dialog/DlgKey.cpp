// The key mapping page: the actions in natural order, the keys bound to the chosen one, the
// capture edit, bind, unbind, the default table and the table as the page opened. Every change
// goes through PrefSetKeyMap at once.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/Dialog/DlgOptionsPriv.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    CHILD_HEADER = 0,
    CHILD_ACTIONS_HINT = 1,
    CHILD_ACTIONS = 2,
    CHILD_DESCRIPTION = 3,
    CHILD_KEYS_LABEL = 4,
    CHILD_KEYS = 5,
    CHILD_CAPTURE_LABEL = 6,
    CHILD_BINDING = 7,
    CHILD_CAPTURE = 8,
    CHILD_BIND = 9,
    CHILD_UNBIND = 10,
    CHILD_DEFAULTS = 11,
    CHILD_REVERT = 12,
};
enum : u32 {
    TEXT_HEADER = 38703,
    TEXT_ACTIONS_HINT = 167,
    TEXT_CAPTURE_LABEL = 168,
    TEXT_KEYS_LABEL = 169,
    TEXT_NO_KEY = 1,
    TEXT_BINDING = 164,
    TEXT_UNBOUND = 165,
    TEXT_BIND = 20,
    TEXT_UNBIND = 21,
    TEXT_DEFAULTS = 41930,
    TEXT_REVERT = 41982,
};
enum : u32 {
    LABEL_STYLES = 0x100 | 0x200,
    WRAP_LABEL_STYLES = 0x40100 | 0x200,
    ACTIONS_STYLES = 0x20000 | 0x300,
    ACTION_ITEM_STYLES = 0x4000,
    CAPTURE_STYLES = 0x100 | 0x200,
    KEYS_STYLES = 0x300,
    BIND_STYLES = 0x224102 | 0x200,
    UNBIND_STYLES = 0x220102 | 0x200,
    TABLE_STYLES = 0x220100 | 0x200,
    HEADER_TEXT_STYLE = 8,
    LABEL_COLOR = 0xFFFFEAB8,
    KEY_ROW_FIELDS = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_TEXT,
    CAPTURE_NOTIFY_KEY = 12,
    // Means no captured key, and for the key list also no row: AddKeyRow inserts with it as index,
    // and OnUnbind takes it as no selection.
    KEY_NONE = 0xFFFFFFFFu,
    // The capture edit swallows this key, and UpdateState keeps Bind disabled for it.
    KEY_IGNORED = 116,
    KEY_ESCAPE = 9,
    KEY_BACK = 18,
    KEY_ENTER = 20,
    KEY_TAB = 22,
    // RegisterCaptureKeys walks from F1 to F12, so the twelve codes 32 to 43 must stay
    // consecutive.
    KEY_F1 = 32,
    KEY_F12 = 43,
};
constexpr float kRightColumnMin = 162, kButtonMin = 130;

// Indexed by key: the entry is the action bound to that key, or the key's own code when it is
// unbound. One key has one action, but several keys may share an action.
u32 s_keys[FRAME_KEYS];
// The table as loaded when the page was created. Nothing writes it later, so Revert leads back to
// the same state however often the table changes.
u32 s_opened[FRAME_KEYS];
u32 s_defaults[FRAME_KEYS];
// The key the capture edit last reported, and the one OnBind binds. Only OnCreate and UpdateState
// set it.
u32 s_currKey = KEY_NONE;
// The tables above are shared by the whole process, so a second page would overwrite the first
// one's state; KeyPage asserts that there is just one.
unsigned s_instance = 0;

char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// The range is half open: CONST_KEY_TERM itself is not an action.
bool IsAction(u32 value) {
    return value >= CONST_KEY_FIRST && value < CONST_KEY_TERM;
}

// The page shows keys bound to actions: an entry that names neither its own key nor an action
// (the stored table comes from the account record) counts as unbound.
void Sanitize(const u32 *table, u32 *out, bool log) {
    for (u32 k = 0; k < FRAME_KEYS; ++k) {
        out[k] = table[k];
        if (out[k] != k && !IsAction(out[k])) {
            if (log)
                LogMsg(LOG_TYPE_ERROR, "Key map: key %u bound to %u, which is no action; shown unbound", k, out[k]);
            // The repaired entry lives in s_keys, so the next WriteKeys also stores it as unbound.
            out[k] = k;
        }
    }
}

// Both tables get the same repair, so SameTable compares like with like. Only the stored table is
// logged.
void LoadKeys() {
    Sanitize(PrefGetKeyMap(), s_keys, true);
    Sanitize(ConstKeyGetDefaultRemap(), s_defaults, false);
}

// The size comes from s_keys because a and b are pointers, whose own sizeof would cover just a few
// bytes. Each table passed in must have FRAME_KEYS entries.
bool SameTable(const u32 *a, const u32 *b) {
    return memcmp(a, b, sizeof(s_keys)) == 0;
}

void Enable(FrameId page, u32 code, bool enable) {
    if (const FrameId child = FrameGetChild(page, code))
        FrameEnable(child, enable);
}

// Answers 0 when nothing is selected or the list is missing. Child CHILD_ACTIONS is the scroll
// view, so the message is addressed to the view, as in OnCreate.
u32 SelectedAction(FrameId page) {
    CtlFrameListSelection selection = {0, 0};
    if (const FrameId list = FrameGetChild(page, CHILD_ACTIONS))
        FrameSendMsg(list, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, &selection);
    return selection.hasSelection ? selection.selectedCode : 0;
}

void AddKeyRow(FrameId keys, u32 key) {
    CtlListItem row = {};
    row.fieldMask = KEY_ROW_FIELDS;
    // The row carries its key code, which OnUnbind reads back to find the table entry.
    row.value = key;
    row.index = KEY_NONE;
    row.text = const_cast<char16_t *>(ConstKeyGetText(key));
    FrameSendMsg(keys, CTL_LIST_MSG_INSERT_ROW, &row, nullptr);
}

// Rebuilds the rows by scanning the whole table for the selected action. Unbind goes off first
// because the rebuilt list starts without a selected row.
void FillKeys(FrameId page) {
    Enable(page, CHILD_UNBIND, false);
    const FrameId keys = FrameGetChild(page, CHILD_KEYS);
    if (!keys)
        return;
    FrameSendMsg(keys, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    const u32 action = SelectedAction(page);
    for (u32 k = 0; k < FRAME_KEYS; ++k)
        if (s_keys[k] == action)
            AddKeyRow(keys, k);
}

// Records the captured key and refreshes the buttons and the binding text. Pass compare as true
// after s_keys has changed, since only then can Defaults and Revert change state. An action must
// be selected.
void UpdateState(FrameId page, u32 key, bool compare) {
    s_currKey = key;
    if (compare) {
        Enable(page, CHILD_DEFAULTS, !SameTable(s_keys, s_defaults));
        Enable(page, CHILD_REVERT, !SameTable(s_keys, s_opened));
    }
    const u32 action = SelectedAction(page);
    ASSERT(action && "actionSelected");
    // Bind is offered only where it would change the table. The range test stands before
    // s_keys[key], so the short circuit keeps KEY_NONE and other large codes from indexing it.
    Enable(page, CHILD_BIND, key != KEY_NONE && key != KEY_IGNORED && key < FRAME_KEYS && s_keys[key] != action);
    const FrameId binding = FrameGetChild(page, CHILD_BINDING);
    if (!binding)
        return;
    if (key == KEY_NONE || key >= FRAME_KEYS) {
        CtlTextSetCodedText(binding, TextEncodeId(TEXT_NO_KEY));
        return;
    }
    // An entry equal to its own index is unbound. Otherwise the action's name is nested as a coded
    // parameter in the binding text.
    const char16_t *bound = s_keys[key] == key ? TextEncodeId(TEXT_UNBOUND) : ConstKeyGetText(s_keys[key]);
    CtlTextSetCodedText(binding, TextEncode(TEXT_BINDING, TEXT_PARAM_CODED_1, bound, 0));
}

void WriteKeys() {
    PrefSetKeyMap(FRAME_KEYS, s_keys);
}

void ShowDescription(FrameId page, u32 action) {
    if (const FrameId label = FrameGetChild(page, CHILD_DESCRIPTION))
        CtlTextSetCodedText(label, ConstKeyGet(action));
}

// Non-zero when a sorts after b, by the items' decoded names.
int ActionSort(FrameId a, FrameId b) {
    TArray<char16_t> textA, textB;
    CtlTextSelectableGetText(a, &textA);
    CtlTextSelectableGetText(b, &textB);
    // The list wants a yes or no, so the three-way result is reduced: equal names answer 0, and
    // neither counts as coming after the other.
    return DlgKeyCompareNames(textA.Ptr(), textB.Ptr()) > 0;
}

// One object lives as long as its page, and the constructor and destructor keep the instance
// count. The key tables are file statics, not members.
class KeyPage : public CtlObject {
public:
    KeyPage() { ASSERT(!s_instance++ && "!s_instance++"); }
    ~KeyPage() override { ASSERT(!--s_instance && "!--s_instance"); }
    static FrameProc Handler(u32 msgId);
    void BuildLayout(Ui::CLayout *layout) override;
};

FrameId MakeLabel(FrameId page, u32 styles, u32 code, const char16_t *coded, bool colored) {
    const FrameId label = FrameCreate(page, styles, code, UiCtlTextProc, const_cast<char16_t *>(coded), nullptr);
    if (label && colored) {
        const u32 color = LABEL_COLOR;
        CtlTextSetColor(label, &color);
    }
    return label;
}

void OnCreate(const FrameMsgHdr *hdr, void *, void *) {
    const FrameId page = hdr->frameId;
    s_currKey = KEY_NONE;
    // The tables are repaired before the copy is taken, so Revert returns to the repaired table
    // and an untouched page compares equal to s_opened.
    LoadKeys();
    memcpy(s_opened, s_keys, sizeof(s_keys));
    if (const FrameId header = MakeLabel(page, LABEL_STYLES, CHILD_HEADER, Coded(TEXT_HEADER), false))
        FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    MakeLabel(page, LABEL_STYLES, CHILD_ACTIONS_HINT, Coded(TEXT_ACTIONS_HINT), true);
    if (const FrameId view = FrameCreate(page, ACTIONS_STYLES, CHILD_ACTIONS, UiCtlViewProc, nullptr, nullptr)) {
        CtlViewSetPage(view, 0, CtlFrameListSelProc, nullptr);
        // The order function is in place before the first item. Names may be decoded later, in
        // which case UiCtlActionItemProc moves the item to its place.
        FrameSendMsg(view, CTL_FRAMELIST_MSG_SET_SORT_FUNC, reinterpret_cast<void *>(ActionSort), nullptr);
        for (u32 action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action) {
            CtlFrameListAddItemMsg item = {ACTION_ITEM_STYLES, action, UiCtlActionItemProc,
                                           const_cast<char16_t *>(ConstKeyGetText(action))};
            FrameSendMsg(view, CTL_FRAMELIST_MSG_ADD_ITEM, &item, nullptr);
        }
        // FillKeys and UpdateState below need a selected action, and UpdateState asserts one. The
        // description label is then created with the text of this same action.
        FrameSendMsg(view, CTL_FRAMELIST_MSG_SELECT_ITEM, reinterpret_cast<void *>(uintptr_t(CONST_KEY_FIRST)), nullptr);
    }
    MakeLabel(page, WRAP_LABEL_STYLES, CHILD_DESCRIPTION, ConstKeyGet(CONST_KEY_FIRST), false);
    FrameCreate(page, CAPTURE_STYLES, CHILD_CAPTURE, DlgKeyCaptureProc, nullptr, nullptr);
    MakeLabel(page, LABEL_STYLES, CHILD_CAPTURE_LABEL, Coded(TEXT_CAPTURE_LABEL), true);
    MakeLabel(page, WRAP_LABEL_STYLES, CHILD_BINDING, Coded(TEXT_NO_KEY), true);
    MakeLabel(page, LABEL_STYLES, CHILD_KEYS_LABEL, Coded(TEXT_KEYS_LABEL), true);
    FrameCreate(page, KEYS_STYLES, CHILD_KEYS, UiCtlListProc, nullptr, nullptr);
    FrameCreate(page, BIND_STYLES, CHILD_BIND, UiCtlBtnProc, Coded(TEXT_BIND), nullptr);
    FrameCreate(page, UNBIND_STYLES, CHILD_UNBIND, UiCtlBtnProc, Coded(TEXT_UNBIND), nullptr);
    FrameCreate(page, TABLE_STYLES, CHILD_DEFAULTS, UiCtlBtnProc, Coded(TEXT_DEFAULTS), nullptr);
    FrameCreate(page, TABLE_STYLES, CHILD_REVERT, UiCtlBtnProc, Coded(TEXT_REVERT), nullptr);
    // s_keys and s_opened are still identical here, so there is nothing to revert.
    Enable(page, CHILD_REVERT, false);
    // Needs the key list and the Unbind button, so it runs after both have been created.
    FillKeys(page);
    UpdateState(page, KEY_NONE, false);
    // UpdateState was called without the comparison, so the Defaults button gets its first state
    // here: off if the loaded table already equals the default one.
    Enable(page, CHILD_DEFAULTS, !SameTable(s_keys, s_defaults));
}

// Relies on UpdateState having enabled Bind only for a key inside the table that is not yet bound
// to the selected action.
void OnBind(FrameId page) {
    ASSERT(s_currKey < FRAME_KEYS && "s_currKey < arrsize(s_keys)");
    // Replaces whatever action the key had before; no other key's entry changes.
    s_keys[s_currKey] = SelectedAction(page);
    // Adding one row is enough: the key was not bound to this action, so it can't appear twice.
    // This has to happen before UpdateState sets s_currKey back to KEY_NONE.
    if (const FrameId keys = FrameGetChild(page, CHILD_KEYS))
        AddKeyRow(keys, s_currKey);
    if (const FrameId capture = FrameGetChild(page, CHILD_CAPTURE))
        CtlEditSetText(capture, u"");
    UpdateState(page, KEY_NONE, true);
    WriteKeys();
}

// Finds the key in two steps: the selection gives a row index, and the row's value gives the key
// code. The rows' order therefore need not match the table.
void OnUnbind(FrameId page) {
    const FrameId keys = FrameGetChild(page, CHILD_KEYS);
    if (!keys)
        return;
    u32 selected = KEY_NONE;
    FrameSendMsg(keys, CTL_LIST_MSG_GET_SELECTION, nullptr, &selected);
    ASSERT(selected != KEY_NONE && "item.index != CTL_LIST_INDEX_NULL");
    CtlListItem row = {};
    row.fieldMask = CtlListItem::FIELD_VALUE;
    row.index = selected;
    FrameSendMsg(keys, CTL_LIST_MSG_GET_ITEM, &row, nullptr);
    ASSERT(row.value < FRAME_KEYS && "(unsigned)item.param < arrsize(s_keys)");
    // Its own code marks the key as unbound, the same convention that Sanitize and UpdateState
    // use.
    s_keys[row.value] = row.value;
    FrameSendMsg(keys, CTL_LIST_MSG_REMOVE_ROW, reinterpret_cast<void *>(uintptr_t(row.index)), nullptr);
    // The captured key is kept. If it is the one just unbound, its binding text changes and Bind
    // becomes available again.
    UpdateState(page, s_currKey, true);
    WriteKeys();
}

// The table is copied first because FillKeys and UpdateState read s_keys. The source must not be
// s_keys itself, as memcpy forbids overlap.
void LoadTable(FrameId page, const u32 *table) {
    memcpy(s_keys, table, sizeof(s_keys));
    FillKeys(page);
    UpdateState(page, s_currKey, true);
    WriteKeys();
}

void OnNotify(const FrameMsgHdr *hdr, void *msgData, void *) {
    const FrameId page = hdr->frameId;
    const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
    const u32 id = notify->notifyId;
    // The meaning depends on the sender: an action code from the action list, a row index from the
    // key list, a key code from the capture edit.
    const u32 value = u32(reinterpret_cast<uintptr_t>(notify->notifyData));
    switch (notify->controlId) {
    case CHILD_ACTIONS:
        // Another action means another description and other rows, and Bind must be judged anew
        // for the key already captured. The table itself is unchanged, so no comparison is needed.
        if (id == CTL_FRAMELIST_NOTIFY_SELECTED) {
            ShowDescription(page, value);
            FillKeys(page);
            UpdateState(page, s_currKey, false);
        }
        break;
    case CHILD_KEYS:
        if (id == CTL_LIST_NOTIFY_SELECTION)
            Enable(page, CHILD_UNBIND, value != KEY_NONE);
        break;
    case CHILD_CAPTURE:
        // Also arrives with KEY_NONE when the edit is cleared, which turns Bind off and shows the
        // text for no key.
        if (id == CAPTURE_NOTIFY_KEY)
            UpdateState(page, value, false);
        break;
    case CHILD_BIND:
        if (id == CTL_BTN_NOTIFY_CLICK)
            OnBind(page);
        break;
    case CHILD_UNBIND:
        if (id == CTL_BTN_NOTIFY_CLICK)
            OnUnbind(page);
        break;
    case CHILD_DEFAULTS:
        if (id == CTL_BTN_NOTIFY_CLICK)
            LoadTable(page, s_defaults);
        break;
    case CHILD_REVERT:
        if (id == CTL_BTN_NOTIFY_CLICK)
            LoadTable(page, s_opened);
        break;
    default:
        break;
    }
}

FrameProc KeyPage::Handler(u32 msgId) {
    switch (msgId) {
    case FRAME_MSG_CREATE: return DlgOptHandler<OnCreate>;
    case FRAME_MSG_NOTIFY: return DlgOptHandler<OnNotify>;
    default: return nullptr;
    }
}

// The header sits above a row of two columns. The first, at least 162 wide, holds the buttons, the
// capture controls and the key list; the second holds the description and the actions. Each of the
// four Begin calls needs its End.
void KeyPage::BuildLayout(Ui::CLayout *layout) {
    const Coord2f buttonDims = {kButtonMin, 0}, columnDims = {kRightColumnMin, 0};
    layout->BeginColumn(3, 3, FALSE);
    layout->AddControl(CHILD_HEADER, 0, 2, TRUE);
    layout->BeginRow(3, 3, FALSE);
    layout->BeginColumn(2, 3, TRUE)->SetDims(&columnDims, Ui::CLayout::DIMS_TYPE_MIN);
    for (u32 button : {u32(CHILD_REVERT), u32(CHILD_DEFAULTS), u32(CHILD_UNBIND), u32(CHILD_BIND)})
        layout->AddControl(button, 1, 0, TRUE)->SetDims(&buttonDims, Ui::CLayout::DIMS_TYPE_MIN);
    layout->AddControl(CHILD_BINDING, 3, 0, TRUE);
    layout->AddControl(CHILD_CAPTURE, 3, 0, TRUE);
    layout->AddControl(CHILD_CAPTURE_LABEL, 3, 0, TRUE);
    layout->AddControl(CHILD_KEYS_LABEL, 3, 2, TRUE);
    layout->AddControl(CHILD_KEYS, 3, 3, TRUE);
    layout->End();
    layout->BeginColumn(3, 3, FALSE);
    layout->AddControl(CHILD_DESCRIPTION, 3, 0, TRUE);
    layout->AddControl(CHILD_ACTIONS_HINT, 3, 2, TRUE);
    layout->AddControl(CHILD_ACTIONS, 3, 3, TRUE);
    layout->End();
    layout->End();
    layout->End();
}

// ---- capture edit ---------------------------------------------------------------------------------
void NotifyKey(FrameId edit, u32 key) {
    // The key code travels inside the data pointer itself, and OnNotify casts it back. KEY_NONE
    // reports that the edit was emptied.
    FrameNotify(edit, CAPTURE_NOTIFY_KEY, reinterpret_cast<void *>(uintptr_t(key)), nullptr);
}

// Escape and the function keys reach the edit instead of their global uses while it has the focus.
void RegisterCaptureKeys(FrameId edit, bool focused) {
    if (focused)
        FrameRegisterKey(edit, KEY_ESCAPE, 1);
    else
        FrameUnregisterKey(edit, KEY_ESCAPE, 1);
    // Both branches must name the same keys with the same last argument, or a key would stay
    // registered after the focus has gone.
    for (u32 key = KEY_F1; key <= KEY_F12; ++key) {
        if (focused)
            FrameRegisterKey(edit, key, 4);
        else
            FrameUnregisterKey(edit, key, 4);
    }
}

// FALSE: the edit's own handling takes the key.
bool OnCaptureKey(FrameId edit, u32 key) {
    if (key == KEY_IGNORED)
        return true;
    // Whether the edit is empty decides what these keys mean. With no text, Enter is captured as a
    // key to bind; with a key name shown, Enter is left to the edit's own handling, as are Escape
    // and Tab.
    const bool holdsText = CtlEditGetTextLength(edit) != 0;
    if (holdsText && (key == KEY_ESCAPE || key == KEY_ENTER || key == KEY_TAB))
        return false;
    // Backspace clears a shown key and reports KEY_NONE. In an empty edit it falls through and is
    // captured like another key.
    if (holdsText && key == KEY_BACK) {
        CtlEditSetText(edit, u"");
        NotifyKey(edit, KEY_NONE);
        return true;
    }
    // Codes past the table are swallowed without a report, as s_keys has no entry for them.
    if (key >= FRAME_KEYS)
        return true;
    // The name comes back as FRAME_MSG_TEXT_DECODED, where DlgKeyCaptureProc puts it into the
    // edit. The frame is tested afterwards because it may no longer exist once the call returns.
    FrameDecodeText(edit, ConstKeyGetText(key), key);
    if (FrameIsValid(edit))
        NotifyKey(edit, key);
    return true;
}

}  // namespace

int DlgKeyProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<KeyPage>::Proc(hdr, msgData, result);
}

int DlgKeyCaptureProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId edit = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlEditProc;
        return 0;
    // Typed characters are dropped, so the edit shows only the key names set through decoding.
    case FRAME_MSG_CHAR:
        return 0;
    case FRAME_MSG_KEY_DOWN:
        // When OnCaptureKey answers false, the message goes on to FrameDefProc and so to the base
        // edit.
        if (OnCaptureKey(edit, static_cast<const FrameMsgKey *>(msgData)->key))
            return 0;
        break;
    case FRAME_MSG_FOCUS:
        // A non-null msgData means the focus was gained, null that it was lost.
        RegisterCaptureKeys(edit, msgData != nullptr);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        const auto *decoded = static_cast<const FrameMsgTextDecoded *>(msgData);
        CtlEditSetText(edit, decoded->text ? decoded->text : u"");
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlActionItemProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlTextSelProc;
        return 0;
    case FRAME_MSG_TEXT_DECODED: {
        // The list keeps its order by the decoded names.
        const FrameId item = hdr->frameId;
        // The default handling runs first so that the item already holds its new name when the
        // list sorts it again. The validity test follows because that handling may end the frame.
        const int answer = FrameDefProc(hdr, msgData, result);
        if (FrameIsValid(item))
            if (const FrameId list = FrameGetParent(item))
                CtlFrameListResortItem(list, FrameGetChildId(item));
        return answer;
    }
    default:
        return FrameDefProc(hdr, msgData, result);
    }
}

// Compares runs of digits by their numeric value and other characters by code unit, so upper and
// lower case differ. "F2" sorts before "F10", which a plain comparison would reverse.
int DlgKeyCompareNames(const char16_t *a, const char16_t *b) {
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    while (*a && *b) {
        if (digit(*a) && digit(*b)) {
            // A zero is skipped only while another digit follows, so a lone "0" remains. "F02" and
            // "F2" compare as equal.
            while (*a == u'0' && digit(a[1]))
                ++a;
            while (*b == u'0' && digit(b[1]))
                ++b;
            const char16_t *endA = a, *endB = b;
            while (digit(*endA))
                ++endA;
            while (digit(*endB))
                ++endB;
            // Without leading zeros the longer run is the larger number. Nothing is converted to
            // an integer, so long runs can't overflow.
            if (endA - a != endB - b)
                return endA - a < endB - b ? -1 : 1;
            // Both runs have the same length here, so the first differing digit decides, and b
            // reaches its end together with a.
            for (; a < endA; ++a, ++b)
                if (*a != *b)
                    return *a < *b ? -1 : 1;
            continue;
        }
        if (*a != *b)
            return *a < *b ? -1 : 1;
        ++a;
        ++b;
    }
    // At least one string has ended. If only one has, it is the shorter and sorts first: "Key"
    // against "Key 1" gives -1.
    return *a == *b ? 0 : (*a ? 1 : -1);
}

// The selection screen's delete and rename dialogs.
#include "Client/Ui/Char/UiChDialogs.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Client/Ui/Shared/GmNameConfirm.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Notify codes, text ids and child codes share this enum, so child values repeat on purpose. The
// two rename dialogs use 4 and 5 for different children: in the plain one 4 is the name entry and
// 5 the old-name label, in the paid one 4 is the retyped old name and 5 the name entry. Shared
// code must therefore ask NameEntry() instead of using either code.
enum : u32 {
    NOTIFY_CANCELLED = 7,
    TEXT_STYLE_DIALOG = 8,
    // Counts the terminator, so a name holds at most 19 characters.
    NAME_CHARS = 20,
    REQUEST_KIND_RENAME = 0x13,
    // A status of 4 bytes and two names of 20 two-byte characters: 4 + 40 + 40 = 84. OnReply reads
    // at offsets 0, 4 and 44 on the strength of this size.
    RENAME_REPLY_BYTES = 84,

    TEXT_CANCEL = 24,
    TEXT_YES = 25,
    TEXT_NO = 26,
    TEXT_RENAME_CANCEL = 444,
    TEXT_RENAME = 445,
    TEXT_RENAME_OLD = 446,
    TEXT_DELETE = 448,
    TEXT_DELETE_PROMPT = 469,
    TEXT_PAID_PROMPT = 87530,
    TEXT_PAID_RETYPE = 87531,
    TEXT_PAID_NEW = 87532,
    TEXT_NOT_CONFIRMED = 87735,
    TEXT_CONFIRMED = 87736,
    TEXT_PAID_QUESTION = 87755,

    // Rename children.
    CHILD_CANCEL = 0,
    CHILD_RENAME = 1,
    CHILD_NET_CANCEL = 2,
    CHILD_ERROR = 3,
    CHILD_RETYPE = 4,       // paid: the old name again
    CHILD_NEW_NAME = 4,     // plain: the name entry
    CHILD_PAID_NEW_NAME = 5,
    CHILD_OLD_LABEL = 5,    // plain: the old name
    CHILD_PAID_PROMPT = 6,
    CHILD_PAID_RETYPE_LABEL = 7,
    CHILD_PAID_NEW_LABEL = 8,
    CHILD_MARK = 11,
    CHILD_MARK_TEXT = 12,
    CHILD_CONFIRM_BOX = 13,

    IMAGE_CONFIRMED = UI_NAME_IMAGE_PASSED,
    IMAGE_NOT_CONFIRMED = UI_NAME_IMAGE_FAILED,

    // The message boxes' own numbers: the button texts, their answers and the net-cancel box's.
    BOX_MSG_SET_YES_TEXT = 78,
    BOX_MSG_SET_NO_TEXT = 76,
    BOX_NOTIFY_YES = 11,
    NET_CANCEL_NOTIFY_CANCEL = 7,
};

constexpr u32 kPlainStyles = 0x300;
constexpr u32 kMarkTextStyles = 0x20300;
constexpr u32 kRenameCancelStyles = 0x222300;
constexpr u32 kRenameStyles = 0x224300;
constexpr u32 kConfirmBoxStyles = 0x254000;
// Limits both the measured size and the width that OnSize lays out in, so the two agree.
constexpr float kRenameWidth = 450;
constexpr float kRenameButtonWidth = 100;
constexpr float kDeleteButtonWidth = 120;
constexpr float kRetypeWidth = 250;

// The create message's data begins with the create parameter, so reading one pointer there is
// enough.
void *CreateParam(void *msgData) {
    return *static_cast<void **>(msgData);
}

// Drops const only so that encoded text fits a create parameter or message argument; nothing in
// these dialogs writes through the result.
char16_t *Coded(const char16_t *text) {
    return const_cast<char16_t *>(text);
}

FrameId Button(FrameId dialog, u32 styles, u32 code, u32 textId) {
    return FrameCreate(dialog, styles, code, UiCtlBtnProc, Coded(TextEncodeId(textId)), nullptr);
}

// Places the buttons side by side along the bottom, right to left in the order given, and
// returns the rect above them.
Rect2f PlaceButtons(FrameId dialog, Rect2f margins, std::initializer_list<u32> codes, float minWidth) {
    float row = 0;
    // Placing buttons uses up width from margins, so the full-width rect is kept apart and later
    // loses only the height of the button row. With a 450 x 300 area and buttons 25 high, the
    // result is 450 x 275.
    Rect2f rest = margins;
    for (u32 code : codes) {
        const FrameId button = FrameGetChild(dialog, code);
        // A missing button uses no width, so the next one in the list moves into its place.
        if (!button)
            continue;
        FrameMarginsParams params = {FrameMarginsParams::INPUT_MIN_WIDTH, minWidth, 0, 0, 0, 0, 0};
        FrameMarginsPlace(button, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_H, &margins, &params);
        row = std::max(row, params.resultHeight);
    }
    FrameMarginsReserve(row, FRAME_MARGINS_BOTTOM, &rest);
    return rest;
}

// Stacks the children from the top, a gap between them; a positive width fixes a child's width.
void Stack(FrameId dialog, Rect2f *margins, const std::vector<std::pair<u32, float>> &rows, float gap) {
    bool first = true;
    for (const auto &[code, width] : rows) {
        const FrameId child = FrameGetChild(dialog, code);
        // Missing and hidden children take neither a row nor a gap: with the middle one of three
        // hidden, the other two are one gap apart.
        if (!child || !FrameIsShown(child))
            continue;
        if (!first)
            FrameMarginsReserve(gap, FRAME_MARGINS_TOP, margins);
        first = false;
        FrameMarginsParams params = {};
        u32 flags = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_V;
        if (width > 0) {
            params.inputMask = FrameMarginsParams::INPUT_MIN_WIDTH;
            params.width = width;
        } else {
            flags |= FRAME_MARGINS_FILL_H;
        }
        FrameMarginsPlace(child, flags, margins, &params);
    }
}

// Computes the size that the stacked layout needs. Children in one inner list stand side by side,
// so their widths add up and the tallest sets the height; the rows then add their heights with a
// gap between them. A mark of 32 x 32 beside a text of 200 x 20 makes a row of 232 x 32. The
// buttons count as one last row.
Coord2f MeasureStack(FrameId dialog, const std::vector<std::vector<u32>> &rows, float maxWidth, float gap,
                     std::initializer_list<u32> buttons, float buttonWidth) {
    Coord2f size = {0, 0};
    const Coord2f room = {maxWidth, 0};
    bool first = true;
    for (const std::vector<u32> &row : rows) {
        Coord2f line = {0, 0};
        for (u32 code : row) {
            const FrameId child = FrameGetChild(dialog, code);
            if (!child || !FrameIsShown(child))
                continue;
            Coord2f one = {0, 0};
            FrameMeasure(&one, child, &room);
            line.x += one.x;
            line.y = std::max(line.y, one.y);
        }
        // A row with nothing visible in it must not add a gap, because Stack leaves none for it
        // either.
        if (line.y <= 0)
            continue;
        size.y += line.y + (first ? 0 : gap);
        size.x = std::max(size.x, line.x);
        first = false;
    }
    float buttonsWidth = 0, buttonsHeight = 0;
    const Coord2f buttonRoom = {maxWidth, 0};
    for (u32 code : buttons) {
        Coord2f one = {0, 0};
        if (const FrameId button = FrameGetChild(dialog, code))
            FrameMeasure(&one, button, &buttonRoom);
        // Each button counts with at least the width PlaceButtons asks for: two that measure 80
        // with a minimum of 100 need 200.
        buttonsWidth += std::max(one.x, buttonWidth);
        buttonsHeight = std::max(buttonsHeight, one.y);
    }
    // The wider of rows and buttons wins, up to the limit: rows of 380 over buttons of 200 give
    // 380, while a row of 600 is cut to 450 in a rename dialog.
    size.x = std::min(std::max(size.x, buttonsWidth), maxWidth);
    size.y += buttonsHeight + (first ? 0 : gap);
    return size;
}

// ---- delete -------------------------------------------------------------------------------------------

void DeleteCreate(FrameId dialog, const char16_t *name) {
    FrameSetTextStyle(dialog, TEXT_STYLE_DIALOG);
    FrameCreate(dialog, kPlainStyles, GM_NAME_CONFIRM_CHILD_PROMPT, CtlTextProc,
                Coded(TextEncode(TEXT_DELETE_PROMPT, TEXT_PARAM_LITERAL_1, name, 0)), nullptr);
    const FrameId edit = FrameCreate(dialog, GM_NAME_CONFIRM_EDIT_STYLES, GM_NAME_CONFIRM_CHILD_EDIT, UiCtlEditProc,
                                     nullptr, nullptr);
    // Delete starts disabled because nothing has been typed yet. The children's notifications go
    // from UiChDelete to GmNameConfirmDlgOnNotify together with the name to match.
    if (const FrameId ok = Button(dialog, GM_NAME_CONFIRM_OK_STYLES, GM_NAME_CONFIRM_CHILD_OK, TEXT_DELETE))
        FrameEnable(ok, false);
    Button(dialog, GM_NAME_CONFIRM_CANCEL_STYLES, GM_NAME_CONFIRM_CHILD_CANCEL, TEXT_CANCEL);
    if (edit)
        FrameSetFocus(edit);
}

void DeleteLayout(FrameId dialog, const Coord2f &client) {
    const float line = FrameGetTextHeight(dialog);
    // The buttons are placed first, so that the prompt and the edit field are stacked only in what
    // is left above them.
    Rect2f margins = PlaceButtons(dialog, {0, 0, client.x, client.y},
                                  {GM_NAME_CONFIRM_CHILD_OK, GM_NAME_CONFIRM_CHILD_CANCEL}, kDeleteButtonWidth);
    Stack(dialog, &margins, {{GM_NAME_CONFIRM_CHILD_PROMPT, 0}, {GM_NAME_CONFIRM_CHILD_EDIT, 0}}, line / 2);
}

// ---- renames ------------------------------------------------------------------------------------------

HFrameImageList s_imageList;
// Kept apart from the handle because creating the images can yield null: the flag says that the
// class is initialised, the handle whether there is anything to draw or close.
bool s_imageListInit;

// Mirrors the order of the reply's fields. OnReply fills it field by field from fixed offsets, so
// a change here needs the same change there.
struct RenameReply {
    u32 status;
    char16_t newName[NAME_CHARS];
    char16_t oldName[NAME_CHARS];
};

// Runs the whole course of a rename, while the derived classes supply the children, the request
// and the reply id. Refresh decides when the Rename button works; Send locks the dialog and issues
// the request; OnReply unlocks it and either reports success and closes or leaves it open for
// another try. The dialog's enabled state doubles as the mark of a pending request.
class RenameBase : public UiCtlHandler {
public:
    // Sets *answer only when it returns true. The created message returns false although it is
    // acted on, just like a message that is not handled here.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
        switch (hdr->msgId) {
        case FRAME_MSG_GET_BASE:
            *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefDlgProc;
            *answer = 0;
            return true;
        case FRAME_MSG_CREATED:
            // Added once the frame is made: a new class moves the list the create header points into.
            FrameAddClass(hdr->frameId, UiCtlDlgProc, 0);
            return false;
        default:
            return false;
        }
    }

    void OnCreate(void *data) override {
        const auto *name = static_cast<const char16_t *>(CreateParam(data));
        ASSERT(name && "msg.createParam");
        // The dialog works on its own copy, so the caller's string is not needed after creation.
        // The copy has to come before Build, which puts the old name into its texts, and Refresh
        // has to come last because it looks up the children that Build makes.
        StrCopy(m_oldCharacterName, name, NAME_CHARS);
        Build();
        Refresh();
    }
    void OnDestroy() override {
        // Runs whether or not a request was ever sent and also after OnReply has already
        // unregistered.
        FrameUnregisterMsg(m_frameId, FRAME_MSG_INPUT_EVENT);
    }
    // Non-null data means enabled. Send and OnReply switch the whole dialog off and on, and the
    // Refresh here carries that over to the buttons.
    void OnEnable(void *data) override {
        if (const FrameId entry = NameEntry(); entry && EntryFollowsDialog())
            FrameEnable(entry, data != nullptr);
        Refresh();
    }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        switch (notify->controlId) {
        case CHILD_CANCEL:
            if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
                Close();
            return;
        case CHILD_RENAME:
            if (notify->notifyId == CTL_BTN_NOTIFY_CLICK && FrameIsEnabled(notify->frameId))
                OnRenamePressed();
            return;
        case CHILD_NET_CANCEL:
            if (notify->notifyId == NET_CANCEL_NOTIFY_CANCEL) {
                // Disabling the box keeps the cancel from being asked for twice. The dialog itself
                // stays locked, since only an accepted reply in OnReply enables it again.
                FrameEnable(notify->frameId, false);
                VcCancelRequests(REQUEST_KIND_RENAME);
            }
            return;
        default:
            OnChildNotify(notify);
            return;
        }
    }
    void OnInputEvent(void *data) override {
        const auto *event = static_cast<const FrameMsgInputEvent *>(data);
        // Both rename dialogs register for the same input event message, so the reply id tells a
        // dialog's own kind of reply from other events.
        if (event->proc || event->msgId != ReplyId())
            return;
        OnReply(event);
    }
    void OnSize(void *data) override {
        const Coord2f client = static_cast<const FrameMsgSize *>(data)->clientSize;
        // A client area wider than 450 is used only in its left 450. Buttons are placed from the
        // right, so Rename ends up at the right edge with Cancel to its left.
        Rect2f margins = PlaceButtons(m_frameId, {0, 0, std::min(client.x, kRenameWidth), client.y},
                                      {CHILD_RENAME, CHILD_CANCEL}, kRenameButtonWidth);
        Layout(&margins);
    }
    void OnMeasure(void *data) override {
        auto *measure = static_cast<FrameMsgMeasure *>(data);
        *measure->size = MeasureStack(m_frameId, Rows(), kRenameWidth, FrameGetTextHeight(m_frameId) / 2,
                                      {CHILD_CANCEL, CHILD_RENAME}, kRenameButtonWidth);
    }

protected:
    // Called once from OnCreate, when the old name is already stored. It need not set the buttons'
    // state, because Refresh follows at once.
    virtual void Build() = 0;
    // May return 0, in which case NewName reports an invalid name and Rename stays disabled.
    virtual FrameId NameEntry() const = 0;
    virtual bool EntryFollowsDialog() const { return false; }
    // Not a pure question: the paid dialog also updates its mark here, so it is not const and
    // Refresh calls it every time.
    virtual bool Confirmed() { return true; }
    virtual void OnRenamePressed() { Send(); }
    virtual void OnChildNotify(const FrameMsgNotify *) {}
    virtual void Request(const char16_t *oldName, const char16_t *newName) = 0;
    virtual u32 ReplyId() const = 0;
    virtual void Layout(Rect2f *margins) = 0;
    // Must list the same children as Layout, in the same rows, or the measured size will not fit
    // what is laid out.
    virtual std::vector<std::vector<u32>> Rows() const = 0;

    // True only when the entry exists and declares its text valid. Taking the array by reference
    // fixes the buffer at the NAME_CHARS capacity that is passed to the entry.
    bool NewName(char16_t (&name)[NAME_CHARS]) const {
        // Leaves an empty string when there is no entry, so that Refresh can still compare the
        // name.
        name[0] = 0;
        const FrameId entry = NameEntry();
        if (!entry)
            return false;
        UiNameGetName get = {NAME_CHARS, name};
        FrameSendMsg(entry, UI_NAME_MSG_GET_NAME, &get, nullptr);
        // Starts at 0 so that an entry that does not answer counts as invalid.
        int valid = 0;
        FrameSendMsg(entry, UI_NAME_MSG_IS_VALID, &valid, nullptr);
        return valid != 0;
    }

    // Works everything out again from the current children and keeps no state of its own, so it
    // can be called after any change: creation, enabling, or typing in a field.
    void Refresh() {
        const bool enabled = FrameIsEnabled(m_frameId);
        if (const FrameId cancel = FrameGetChild(m_frameId, CHILD_CANCEL))
            FrameEnable(cancel, enabled);
        // The mark follows the typed old name whatever the rest shows.
        const bool confirmed = Confirmed();
        char16_t name[NAME_CHARS];
        const bool valid = NewName(name);
        // StrCmp is nonzero when the names differ, so typing the old name again as the new one
        // keeps Rename disabled even if the entry calls it valid. The confirmation was worked out
        // beforehand because a call inside this condition would be skipped once an earlier term is
        // false, and the mark would go stale.
        if (const FrameId rename = FrameGetChild(m_frameId, CHILD_RENAME))
            FrameEnable(rename, enabled && valid && StrCmp(name, m_oldCharacterName) && confirmed);
    }

    void Send() {
        char16_t name[NAME_CHARS];
        NewName(name);
        // Kept so that OnReply can tell the answer to this request from that to another rename.
        StrCopy(m_newCharacterName, name, NAME_CHARS);
        // Locks the dialog for the duration of the request, which also keeps Rename from being
        // pressed again.
        FrameEnable(m_frameId, false);
        if (!FrameGetChild(m_frameId, CHILD_NET_CANCEL))
            FrameCreate(m_frameId, 0, CHILD_NET_CANCEL, DlgNetCancelProc, nullptr, nullptr);
        // Registered before the request goes out, so that the dialog is already listening when the
        // reply comes.
        FrameRegisterMsg(m_frameId, FRAME_MSG_INPUT_EVENT);
        Request(m_oldCharacterName, m_newCharacterName);
    }

    void Close() {
        FrameNotify(m_frameId, NOTIFY_CANCELLED, nullptr, nullptr);
        if (FrameIsValid(m_frameId) && !FrameIsDestroying(m_frameId))
            FrameDestroy(m_frameId);
    }

    void OnReply(const FrameMsgInputEvent *event) {
        RenameReply reply = {};
        // A longer reply is accepted and its tail ignored. A missing or short one is dropped
        // without ending the registration, so a later reply can still be taken.
        if (!event->payload || event->bytes < RENAME_REPLY_BYTES) {
            LogMsg(LOG_TYPE_ERROR, "Rename: reply %u of %u bytes ignored", event->msgId, event->bytes);
            return;
        }
        memcpy(&reply.status, event->payload, 4);
        // Copied by offset, so the payload needs no particular alignment: the new name starts
        // after the 4-byte status, the old name at 4 + 20 * 2 = 44.
        memcpy(reply.newName, static_cast<const u8 *>(event->payload) + 4, sizeof(reply.newName));
        memcpy(reply.oldName, static_cast<const u8 *>(event->payload) + 44, sizeof(reply.oldName));
        // A received name may fill all 20 characters without a terminator; this bounds the
        // comparisons and copies below.
        reply.newName[NAME_CHARS - 1] = reply.oldName[NAME_CHARS - 1] = 0;
        // Another rename's reply: this dialog keeps waiting for its own.
        if (StrCmp(reply.oldName, m_oldCharacterName) || StrCmp(reply.newName, m_newCharacterName)) {
            LogMsg(LOG_TYPE_ERROR, "Rename: reply %u for another character ignored", event->msgId);
            return;
        }
        // Waiting ends here for success and failure alike: no more replies, no cancel box, and the
        // dialog enabled again, so that after an error the player can change the name and retry.
        FrameUnregisterMsg(m_frameId, FRAME_MSG_INPUT_EVENT);
        if (const FrameId box = FrameGetChild(m_frameId, CHILD_NET_CANCEL))
            FrameDestroy(box);
        FrameEnable(m_frameId, true);
        if (reply.status == 0) {
            // Lives on the stack, so the parent must copy the names while it handles the
            // notification and not keep the pointer.
            UiChRenameNotice notice = {};
            StrCopy(notice.oldName, reply.oldName, NAME_CHARS);
            StrCopy(notice.newName, reply.newName, NAME_CHARS);
            FrameNotify(m_frameId, UI_CH_DIALOG_NOTIFY_CONFIRMED, &notice, nullptr);
            if (FrameIsValid(m_frameId) && !FrameIsDestroying(m_frameId))
                FrameDestroy(m_frameId);
        } else if (reply.status != 1) {
            // Reached for a status other than 0 and 1. Status 1 also leaves the dialog open, but
            // without a message.
            ErrorRecord record;
            if (UiErrorRecordFromReply(event->msgId, event->payload, event->bytes, &record))
                UiErrorShowCode(m_frameId, CHILD_ERROR, event->msgId, &record);
        }
    }

    void CreateButtons() {
        Button(m_frameId, kRenameCancelStyles, CHILD_CANCEL, TEXT_RENAME_CANCEL);
        Button(m_frameId, kRenameStyles, CHILD_RENAME, TEXT_RENAME);
    }

    // Fixed from OnCreate on; the texts, the check for an unchanged name and the matching of
    // replies all depend on it.
    char16_t m_oldCharacterName[NAME_CHARS] = {};
    // Empty until Send stores the requested name.
    char16_t m_newCharacterName[NAME_CHARS] = {};
};

// The plain variant: one name entry, no retyping of the old name and no question, so a press on
// Rename sends at once.
class Rename final : public RenameBase {
protected:
    void Build() override {
        CreateButtons();
        const FrameId entry = FrameCreate(m_frameId, kPlainStyles, CHILD_NEW_NAME, UiNameCreatorProc, nullptr, nullptr);
        FrameCreate(m_frameId, kPlainStyles, CHILD_OLD_LABEL, CtlTextProc,
                    Coded(TextEncode(TEXT_RENAME_OLD, TEXT_PARAM_LITERAL_1, m_oldCharacterName, 0)), nullptr);
        // The editable field is a child of the name control, so the focus goes there and not to
        // the control itself.
        if (const FrameId edit = entry ? FrameGetChild(entry, UI_NAME_CHILD_EDIT) : 0)
            FrameSetFocus(edit);
    }
    FrameId NameEntry() const override { return FrameGetChild(m_frameId, CHILD_NEW_NAME); }
    // Locks the name entry along with the dialog while a request is pending.
    bool EntryFollowsDialog() const override { return true; }
    void OnChildNotify(const FrameMsgNotify *notify) override {
        if (notify->controlId == CHILD_NEW_NAME && notify->notifyId == UI_NAME_NOTIFY_CHANGED)
            Refresh();
    }
    void Request(const char16_t *oldName, const char16_t *newName) override {
        VcRenameCharacter(oldName, newName);
    }
    u32 ReplyId() const override { return VC_MSG_RENAME_CHARACTER; }
    void Layout(Rect2f *margins) override {
        Stack(m_frameId, margins, {{CHILD_OLD_LABEL, 0}, {CHILD_NEW_NAME, 0}}, FrameGetTextHeight(m_frameId) / 2);
    }
    std::vector<std::vector<u32>> Rows() const override { return {{CHILD_OLD_LABEL}, {CHILD_NEW_NAME}}; }
};

// Adds two safeguards before the request: the old name has to be typed again before Rename works,
// and a yes or no question comes between the press and Send. All dialogs of this class share the
// image list for the mark, which is made and closed with the class.
class PaidRename final : public RenameBase {
public:
    // Hides the base version instead of overriding it, so whatever it does not handle has to be
    // passed on explicitly; without that the base procedure and the dialog chrome would be lost.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
        switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: {
            ASSERT(!s_imageListInit && "!sm_imageList");
            s_imageListInit = true;
            s_imageList = UiNameMarkImagesCreate();
            *answer = 0;
            return true;
        }
        case FRAME_MSG_CLASS_UNINIT:
            ASSERT(s_imageListInit && "sm_imageList");
            s_imageListInit = false;
            if (s_imageList)
                HandleClose(s_imageList);
            // Cleared so that no closed handle is left behind; Build checks the list for null
            // before using it.
            s_imageList = nullptr;
            *answer = 0;
            return true;
        default:
            return RenameBase::ClassMsg(hdr, msgData, result, answer);
        }
    }

protected:
    void Build() override {
        CreateButtons();
        FrameCreate(m_frameId, kPlainStyles, CHILD_PAID_PROMPT, CtlTextMlProc,
                    Coded(TextEncode(TEXT_PAID_PROMPT, TEXT_PARAM_NUM_1, VcGetPaidRenamesUsed(), TEXT_PARAM_LITERAL_1,
                                     m_oldCharacterName, 0)),
                    nullptr);
        FrameCreate(m_frameId, kPlainStyles, CHILD_PAID_RETYPE_LABEL, CtlTextProc, Coded(TextEncodeId(TEXT_PAID_RETYPE)),
                    nullptr);
        const FrameId retype = FrameCreate(m_frameId, GM_NAME_CONFIRM_EDIT_STYLES, CHILD_RETYPE, UiCtlEditProc, nullptr, nullptr);
        // Starts as not confirmed, since the field for the old name is still empty. Without an
        // image list the control gets a null parameter.
        CtlImageListImage image = {s_imageList, IMAGE_NOT_CONFIRMED};
        FrameCreate(m_frameId, kPlainStyles, CHILD_MARK, CtlImageListProc, s_imageList ? &image : nullptr, nullptr);
        // This text is only a placeholder: the Refresh after Build replaces it, through Confirmed,
        // with the confirmed or not confirmed text.
        FrameCreate(m_frameId, kMarkTextStyles, CHILD_MARK_TEXT, CtlTextProc, Coded(TextEncodeId(TEXT_PAID_NEW)), nullptr);
        FrameCreate(m_frameId, kPlainStyles, CHILD_PAID_NEW_LABEL, CtlTextProc, Coded(TextEncodeId(TEXT_PAID_NEW)), nullptr);
        FrameCreate(m_frameId, kPlainStyles, CHILD_PAID_NEW_NAME, UiNameCreatorProc, nullptr, nullptr);
        if (retype)
            FrameSetFocus(retype);
    }
    FrameId NameEntry() const override { return FrameGetChild(m_frameId, CHILD_PAID_NEW_NAME); }
    bool Confirmed() override {
        bool confirmed = false;
        // Without the field the answer stays false, which keeps Rename disabled.
        if (const FrameId retype = FrameGetChild(m_frameId, CHILD_RETYPE)) {
            // Sized by what was typed and not by NAME_CHARS, with one more for the terminator; an
            // empty field gives a buffer of one zero.
            std::vector<char16_t> typed(CtlEditGetTextLength(retype) + 1, 0);
            CtlEditGetText(retype, u32(typed.size()), typed.data());
            confirmed = GmNameConfirmMatches(typed.data(), m_oldCharacterName);
        }
        if (const FrameId mark = FrameGetChild(m_frameId, CHILD_MARK))
            CtlImageListSetImage(mark, s_imageList, confirmed ? IMAGE_CONFIRMED : IMAGE_NOT_CONFIRMED);
        if (const FrameId text = FrameGetChild(m_frameId, CHILD_MARK_TEXT))
            CtlTextSetCodedText(text, TextEncodeId(confirmed ? TEXT_CONFIRMED : TEXT_NOT_CONFIRMED));
        return confirmed;
    }
    void OnRenamePressed() override {
        // One question at a time: another press while the box is open does nothing.
        if (FrameGetChild(m_frameId, CHILD_CONFIRM_BOX))
            return;
        FrameCreate(m_frameId, kConfirmBoxStyles, CHILD_CONFIRM_BOX, ConfirmBoxProc,
                    Coded(TextEncodeId(TEXT_PAID_QUESTION)), nullptr);
    }
    void OnChildNotify(const FrameMsgNotify *notify) override {
        switch (notify->controlId) {
        case CHILD_RETYPE:
            if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                Refresh();
            break;
        case CHILD_PAID_NEW_NAME:
            if (notify->notifyId == UI_NAME_NOTIFY_CHANGED)
                Refresh();
            break;
        case CHILD_CONFIRM_BOX:
            // Yes sends; no changes nothing. The box closes itself either way.
            if (notify->notifyId == BOX_NOTIFY_YES && FrameIsEnabled(m_frameId))
                Send();
            break;
        default:
            break;
        }
    }
    void Request(const char16_t *oldName, const char16_t *newName) override {
        VcRenameCharacterPaid(oldName, newName);
    }
    u32 ReplyId() const override { return VC_MSG_RENAME_PAID; }
    void Layout(Rect2f *margins) override {
        const float gap = FrameGetTextHeight(m_frameId) / 2;
        Stack(m_frameId, margins, {{CHILD_PAID_PROMPT, 0}, {CHILD_PAID_RETYPE_LABEL, 0}, {CHILD_RETYPE, kRetypeWidth}}, gap);
        // The mark with its text beside it, then the new name.
        FrameMarginsReserve(gap, FRAME_MARGINS_TOP, margins);
        // The mark and its text use up width from this copy, so the rows below keep the full
        // width.
        Rect2f row = *margins;
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, 32, 32, 0, 0, 0, 0};
        if (const FrameId mark = FrameGetChild(m_frameId, CHILD_MARK))
            FrameMarginsPlace(mark, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_H, &row, &params);
        // Cleared so that the text does not inherit the mark's fixed 32 x 32, and so that the
        // height read below is 0 when there is no text child.
        params = {};
        if (const FrameId text = FrameGetChild(m_frameId, CHILD_MARK_TEXT))
            FrameMarginsPlace(text, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_H, &row, &params);
        // The row is as high as the taller of mark and text: a text 48 high with a gap of 8 takes
        // 56. The gap is included because Stack puts none before its first child.
        FrameMarginsReserve(std::max(32.0f, params.resultHeight) + gap, FRAME_MARGINS_TOP, margins);
        Stack(m_frameId, margins, {{CHILD_PAID_NEW_LABEL, 0}, {CHILD_PAID_NEW_NAME, 0}}, gap);
    }
    std::vector<std::vector<u32>> Rows() const override {
        return {{CHILD_PAID_PROMPT}, {CHILD_PAID_RETYPE_LABEL}, {CHILD_RETYPE}, {CHILD_MARK, CHILD_MARK_TEXT},
                {CHILD_PAID_NEW_LABEL}, {CHILD_PAID_NEW_NAME}};
    }

private:
    // The question before a paid rename, in the dialog chrome: yes notifies 11, no 9.
    static int ConfirmBoxProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
        switch (hdr->msgId) {
        case FRAME_MSG_GET_BASE:
            *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlMsgBoxProc;
            return 0;
        case FRAME_MSG_CREATED:
            // Added at this point for the same reason as in RenameBase::ClassMsg.
            FrameAddClass(hdr->frameId, UiCtlDlgProc, 0);
            FrameSendMsg(hdr->frameId, BOX_MSG_SET_YES_TEXT, Coded(TextEncodeId(TEXT_YES)), nullptr);
            FrameSendMsg(hdr->frameId, BOX_MSG_SET_NO_TEXT, Coded(TextEncodeId(TEXT_NO)), nullptr);
            break;
        default:
            break;
        }
        return FrameDefProc(hdr, msgData, result);
    }
};

}  // namespace

// Keeps no object, only a copy of the name in the frame's parameter slot, owned from create to
// destroy. The layout is done here, while matching the typed name and measuring are left to the
// shared name confirmation helpers.
int UiChDelete(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefDlgProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_UNINIT:
        return 0;
    case FRAME_MSG_CREATE: {
        const auto *name = static_cast<const char16_t *>(CreateParam(msgData));
        ASSERT(name && "msg.createParam");
        // The slot holds a copy of its own because the name is needed at each notification, long
        // after the create parameter was passed.
        char16_t *copy = StrDup(name);
        *hdr->param = copy;
        DeleteCreate(dialog, copy);
        break;
    }
    case FRAME_MSG_CREATED:
        FrameAddClass(dialog, UiCtlDlgProc, 0);
        break;
    case FRAME_MSG_DESTROY:
        // Frees the copy made at creation. Clearing the slot afterwards makes the notify case skip
        // the helper if a child still notifies during destruction.
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        // Returns 1 without the default handling when the helper has dealt with the notification;
        // otherwise it goes on to FrameDefProc.
        if (*hdr->param &&
            GmNameConfirmDlgOnNotify(dialog, static_cast<const char16_t *>(*hdr->param),
                                     static_cast<const FrameMsgNotify *>(msgData)))
            return 1;
        break;
    case FRAME_MSG_SIZE:
        DeleteLayout(dialog, static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        GmNameConfirmDlgOnMeasure(dialog, static_cast<FrameMsgMeasure *>(msgData));
        // Returns without FrameDefProc, so the size set by the helper stands.
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiChRename(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<Rename>::Proc(hdr, msgData, result);
}

int UiChPaidRename(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<PaidRename>::Proc(hdr, msgData, result);
}

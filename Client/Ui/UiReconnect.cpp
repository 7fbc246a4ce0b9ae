// The reconnect dialog and its countdown.
#include "Client/Ui/UiReconnect.h"

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 ART_ICONS = 144535;          // four 64 x 64 icons side by side
constexpr u32 ICON_IMAGE = 1;
constexpr u32 TEXT_YES = 25;
constexpr u32 TEXT_NO = 26;

enum : u32 {
    STYLES_YES = 0x224000,
    STYLES_NO = 0x222000,
    STYLES_MESSAGE = 0x20000,
    STYLES_ICON = 0,
    STYLES_TIMER = 0x28000,
};

// Shared by every reconnect dialog: made when the class is initialised, closed when it is
// uninitialised, and only borrowed by the icon child in between.
HFrameImageList s_imageList;

// The dialog's message handlers, picked by Handler, with the countdown as the only state of an
// instance. A plain dialog leaves that state unused; a countdown dialog subscribes to ticks until
// the wait is over.
class CDlgReconnect : public CtlObject {
public:
    static FrameProc Handler(u32 msgId) {
        switch (msgId) {
        case FRAME_MSG_GET_BASE: return OnGetBase;
        case FRAME_MSG_CLASS_INIT: return OnClassInit;
        case FRAME_MSG_CLASS_UNINIT: return OnClassUninit;
        case FRAME_MSG_CREATE: return OnCreate;
        case FRAME_MSG_CREATED: return OnCreated;
        case FRAME_MSG_NOTIFY: return OnNotify;
        case FRAME_MSG_UPDATE_TICK: return OnUpdateTick;
        default: return nullptr;
        }
    }

    // Runs from minus the waiting time up to zero, so a negative value means seconds still to
    // wait.
    UiTimer m_countdown = {};
    // True only between the set-up in OnCreate and the tick that ends the wait.
    bool m_counting = false;

private:
    static CDlgReconnect *Self(const FrameMsgHdr *hdr) { return CtlInstancePtr<CDlgReconnect>(hdr); }

    // The modal bit is ORed in, so style bits that are already set survive.
    static int OnGetBase(const FrameMsgHdr *, void *msgData, void *) {
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= FRAME_STYLE_MODAL;
        return 0;
    }
    static int OnClassInit(const FrameMsgHdr *, void *, void *) {
        ASSERT(!s_imageList && "!s_imageList");
        char16_t path[3];
        FileMakeArchivePath(ART_ICONS, path);
        const Coord2u image = {64, 64}, art = {256, 64};
        s_imageList = FrameImageListCreate(0, 7, 18, &image, &art, path, 4);
        return 0;
    }
    static int OnClassUninit(const FrameMsgHdr *, void *, void *) {
        HandleCloseSafe(s_imageList);
        // Cleared so that a later class initialisation passes its assertion and makes a new list.
        s_imageList = nullptr;
        return 0;
    }

    static const char16_t *Coded(u32 textId) { return TextEncodeId(textId); }

    static int OnCreate(const FrameMsgHdr *hdr, void *msgData, void *) {
        // The message data points at the create parameter's pointer, hence the double dereference.
        // The parameter is needed even for the plain form, since the message and the countdown
        // choice are read from it.
        const auto *params = static_cast<const DlgReconnectParams *>(*static_cast<void **>(msgData));
        ASSERT(params && "msg.createParam");
        const FrameId frame = hdr->frameId;
        FrameCreate(frame, STYLES_YES, DLG_RECONNECT_CHILD_YES, UiCtlBtnProc, const_cast<char16_t *>(Coded(TEXT_YES)),
                    u"BtnYes");
        FrameCreate(frame, STYLES_NO, DLG_RECONNECT_CHILD_NO, UiCtlBtnProc, const_cast<char16_t *>(Coded(TEXT_NO)),
                    u"BtnNo");
        // The message is the caller's; a text that does not check out shows nothing.
        const char16_t *message = params->message;
        if (message && !TextValidateCoded(message)) {
            LogMsg(LOG_TYPE_ERROR, "DlgReconnect: the message is not valid coded text");
            message = nullptr;
        }
        CtlViewChild page = {0, CtlTextMlProc, const_cast<char16_t *>(message)};
        FrameCreate(frame, STYLES_MESSAGE, DLG_RECONNECT_CHILD_MESSAGE, UiCtlViewProc, &page, u"TxtMessage");
        CtlImageListImage icon = {s_imageList, ICON_IMAGE};
        FrameCreate(frame, STYLES_ICON, DLG_RECONNECT_CHILD_ICON, CtlImageListProc, &icon, u"ImgIcon");
        CDlgReconnect *self = Self(hdr);
        // Only the countdown form makes the timer child and asks for ticks. "BtnNo" is left
        // enabled in both forms, so the user can decline at once.
        if (params->countdown) {
            // Starts at -3; the first text is formatted from this value, so the timer child shows
            // the full wait from the beginning.
            UiTimerSet(&self->m_countdown, -DLG_RECONNECT_COUNTDOWN_SECONDS);
            FrameEnable(FrameGetChild(frame, DLG_RECONNECT_CHILD_YES), false);
            FrameCreate(frame, STYLES_TIMER, DLG_RECONNECT_CHILD_TIMER, CtlTextProc,
                        const_cast<char16_t *>(UiTimerFormat(&self->m_countdown)), u"TxtTimer");
            FrameRegisterMsg(frame, FRAME_MSG_UPDATE_TICK);
            self->m_counting = true;
        }
        // Applied last, when the named children, including the optional timer, already exist.
        FrameApplyForm(frame, u"DlgReconnect");
        return 0;
    }

    // The chrome class goes on once the frame is made: adding a class moves the class list that
    // the create message's header points into.
    static int OnCreated(const FrameMsgHdr *hdr, void *, void *) {
        FrameAddClass(hdr->frameId, UiCtlDlgProc, 0);
        return 0;
    }

    // Turns a button's click into the dialog's own notification, 6 for yes and 7 for no, for
    // whoever opened it. The dialog does not close itself here. Other notifications and other
    // children are swallowed with 0.
    static int OnNotify(const FrameMsgHdr *hdr, void *msgData, void *) {
        const auto *n = static_cast<const FrameMsgNotify *>(msgData);
        if (n->notifyId != CTL_BTN_NOTIFY_CLICK)
            return 0;
        if (n->controlId == DLG_RECONNECT_CHILD_YES)
            FrameNotify(hdr->frameId, DLG_RECONNECT_NOTIFY_YES, nullptr, nullptr);
        else if (n->controlId == DLG_RECONNECT_CHILD_NO)
            FrameNotify(hdr->frameId, DLG_RECONNECT_NOTIFY_NO, nullptr, nullptr);
        return 0;
    }

    static int OnUpdateTick(const FrameMsgHdr *hdr, void *msgData, void *) {
        CDlgReconnect *self = Self(hdr);
        // Ignores a tick that arrives when no countdown is running, so the end steps below run
        // once per dialog.
        if (!self->m_counting)
            return 0;
        BOOL changed = FALSE;
        UiTimerAdvance(&self->m_countdown, static_cast<const FrameMsgUpdateTick *>(msgData)->smoothed, &changed);
        const FrameId frame = hdr->frameId;
        // The wait is over once the value reaches zero: the timer child goes, "BtnYes" unlocks and
        // the tick subscription is dropped. A long frame that jumps from -0.2 past zero ends it
        // the same way.
        if (UiTimerGetSeconds(&self->m_countdown) >= 0) {
            if (const FrameId timer = FrameGetChild(frame, DLG_RECONNECT_CHILD_TIMER))
                FrameDestroy(timer);
            FrameEnable(FrameGetChild(frame, DLG_RECONNECT_CHILD_YES), true);
            FrameUnregisterMsg(frame, FRAME_MSG_UPDATE_TICK);
            self->m_counting = false;
        } else if (changed) {
            // The text is replaced only when the timer reports a change, not on each frame.
            CtlTextSetCodedText(FrameGetChild(frame, DLG_RECONNECT_CHILD_TIMER), UiTimerFormat(&self->m_countdown));
        }
        return 0;
    }
};

}  // namespace

int DlgReconnect(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<CDlgReconnect>::Proc(hdr, msgData, result);
}

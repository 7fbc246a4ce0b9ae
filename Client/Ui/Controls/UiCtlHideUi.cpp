// The hide-interface button.
#include <string>

#include "Base/Event/EvtApi.h"
#include "Base/Rtl/Array.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Runs a cycle of wait, count and hide for as long as the button stays checked. Arming registers
// global input handlers and starts a one-shot wait; when OnTimer fires it starts the countdown,
// and OnUpdateTick advances that until the interface is hidden. OnInput leads from any stage back
// to the wait, with the label restored and the interface shown. The handlers are given no frame,
// so they reach the live button through s_instance, which creation sets and the destructor clears.
constexpr u32 TIMER_COUNTDOWN_DELAY = 1;
constexpr float kDelaySeconds = 1;
constexpr int kCountSeconds = 10;
constexpr u32 kInputEvents[3] = {EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_KEY_DOWN};

struct HideUi {
    FrameId frameId;
    // Runs upwards from -10 seconds; reaching 0 ends the count.
    UiTimer countdown;
    // False only between this button's own hide and the next ShowUi.
    bool shown;
    bool handlers;   // the input handlers are registered (once, however often it is armed)
    bool counting;   // the update tick is ours (the base button may register it too)
};

HideUi *s_instance;

void RestoreLabel(const HideUi *obj) {
    CtlBtnSetCodedText(obj->frameId, TextEncodeId(UI_TEXT_HIDE_UI));
}

void CountLabel(const HideUi *obj) {
    TArray<char16_t> label;
    TextBufferSetId(&label, UI_TEXT_HIDE_UI);
    TextBufferAppend(&label, 8, TEXT_PARAM_LITERAL_1, u" ", 0);
    TextBufferAppendCoded(&label, UiTimerFormat(&obj->countdown));
    CtlBtnSetCodedText(obj->frameId, label.Ptr());
}

// Does nothing unless this button hid the interface, so the show calls pair with its own hide
// calls.
void ShowUi(HideUi *obj) {
    if (obj->shown)
        return;
    obj->shown = true;
    FrameShowUi(true);
    FrameShowCursor(true);
}

// Safe to call when no count runs: the tick is released only if this object registered it, while
// the label is reset in either case.
void StopCount(HideUi *obj) {
    if (obj->counting) {
        FrameUnregisterMsg(obj->frameId, FRAME_MSG_UPDATE_TICK);
        obj->counting = false;
    }
    RestoreLabel(obj);
}

void OnInput(const EventHdr *hdr, const void *payload);

void RegisterHandlers(HideUi *obj) {
    if (obj->handlers)
        return;
    for (const u32 id : kInputEvents)
        EventRegisterHandler(id, OnInput, 1);
    obj->handlers = true;
}

// Must walk the same event list as RegisterHandlers, or a handler would outlive the button.
void UnregisterHandlers(HideUi *obj) {
    if (!obj->handlers)
        return;
    for (const u32 id : kInputEvents)
        EventUnregisterHandler(id, OnInput);
    obj->handlers = false;
}

// Any input shows the interface and restarts the wait; the event goes on to others.
void OnInput(const EventHdr *hdr, const void *payload) {
    (void)hdr, (void)payload;
    HideUi *obj = s_instance;
    if (!obj)
        return;
    StopCount(obj);
    ShowUi(obj);
    // The handlers stay registered, so the cycle repeats: armed at 0 s, the count starts at 1 s
    // and the hide comes at about 11 s; a mouse move at 5 s puts it off to about 16 s.
    FrameSetTimer(obj->frameId, TIMER_COUNTDOWN_DELAY, kDelaySeconds);
}

void Arm(HideUi *obj) {
    RegisterHandlers(obj);
    FrameSetTimer(obj->frameId, TIMER_COUNTDOWN_DELAY, kDelaySeconds);
}

void Disarm(HideUi *obj) {
    StopCount(obj);
    FrameKillTimer(obj->frameId, TIMER_COUNTDOWN_DELAY);
    UnregisterHandlers(obj);
}

// A control instance whose layout stays empty: the button's own sizes apply.
class CHideUi : public CtlObject {
public:
    static FrameProc Handler(u32 msgId) {
        switch (msgId) {
        case FRAME_MSG_GET_BASE: return OnGetBase;
        case FRAME_MSG_CREATE: return OnCreate;
        case FRAME_MSG_DESTROY: return nullptr;
        case FRAME_MSG_NOTIFY_SELF: return OnNotifySelf;
        case CTL_BTN_MSG_SET_CHECK: return OnSetCheck;
        case FRAME_MSG_TIMER: return OnTimer;
        case FRAME_MSG_UPDATE_TICK: return OnUpdateTick;
        default: return nullptr;
        }
    }
    // Gives the interface back if the button dies while it is hidden. The assertion holds only if
    // no newer button has taken the slot yet, which OnCreate ensures by its order.
    ~CHideUi() override {
        ShowUi(&m_state);
        UnregisterHandlers(&m_state);
        ASSERT(s_instance == &m_state && "s_instance == this");
        s_instance = nullptr;
    }

private:
    static HideUi *State(const FrameMsgHdr *hdr) { return &CtlInstancePtr<CHideUi>(hdr)->m_state; }

    static int OnGetBase(const FrameMsgHdr *, void *msgData, void *) {
        // Static because the base receives a bare pointer to the text, which must stay valid after
        // this call returns.
        static const std::u16string s_label = TextEncodeId(UI_TEXT_HIDE_UI);
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->baseProc = UiCtlBtnProc;
        *base->styles |= CTL_BTN_STYLE_TOGGLE;
        *base->baseCreateParam = const_cast<char16_t *>(s_label.c_str());
        return 0;
    }
    static int OnCreate(const FrameMsgHdr *hdr, void *, void *) {
        // One lives: the previous goes first.
        if (s_instance)
            FrameDestroy(s_instance->frameId);
        HideUi *obj = State(hdr);
        *obj = {hdr->frameId, {0}, true, false, false};
        // Set only after the previous button is destroyed: its destructor expects to find itself
        // here and then clears the slot, which would wipe out an earlier assignment.
        s_instance = obj;
        return 0;
    }
    static int OnNotifySelf(const FrameMsgHdr *hdr, void *msgData, void *) {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->notifyId == CTL_BTN_NOTIFY_CHECKED)
            Arm(State(hdr));
        else if (notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            Disarm(State(hdr));
        return 0;
    }
    static int OnSetCheck(const FrameMsgHdr *hdr, void *msgData, void *) {
        if (msgData)
            Arm(State(hdr));
        else
            Disarm(State(hdr));
        return 0;
    }
    static int OnTimer(const FrameMsgHdr *hdr, void *msgData, void *) {
        const auto *timer = static_cast<const FrameMsgTimer *>(msgData);
        ASSERT(timer->code == TIMER_COUNTDOWN_DELAY && "msg.code == TIMER_COUNTDOWN_DELAY");
        HideUi *obj = State(hdr);
        // The wait may end with the button unchecked; then no count starts.
        if (CtlBtnGetCheck(obj->frameId)) {
            UiTimerSet(&obj->countdown, -kCountSeconds);
            CountLabel(obj);
            // A wait that ends during a count sets the countdown back to -10 but must not register
            // the tick twice.
            if (!obj->counting) {
                FrameRegisterMsg(obj->frameId, FRAME_MSG_UPDATE_TICK);
                obj->counting = true;
            }
        }
        return 0;
    }
    static int OnUpdateTick(const FrameMsgHdr *hdr, void *msgData, void *) {
        HideUi *obj = State(hdr);
        if (!obj->counting)
            return 0;
        BOOL changed = FALSE;
        UiTimerAdvance(&obj->countdown, static_cast<const FrameMsgUpdateTick *>(msgData)->raw, &changed);
        // StopCount comes first so that the tick is released and the plain label is back before
        // the interface disappears.
        if (obj->countdown.seconds >= 0) {
            StopCount(obj);
            if (obj->shown) {
                obj->shown = false;
                FrameShowUi(false);
                FrameShowCursor(false);
            }
        } else if (changed) {
            // The label is rebuilt only when the timer reports a change, not on every tick.
            CountLabel(obj);
        }
        return 0;
    }

    HideUi m_state = {};
};

}  // namespace

bool UiCtlHideUiHandlersRegistered() {
    // The null test makes this answer false when no button lives.
    return s_instance && s_instance->handlers;
}

int UiCtlHideUiProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<CHideUi>::Proc(hdr, msgData, result);
}

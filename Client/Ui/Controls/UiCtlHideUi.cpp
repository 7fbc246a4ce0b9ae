// The hide-interface button.
#include "Base/Rtl/Array.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Controls/UiShellSeam.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 TIMER_COUNTDOWN_DELAY = 1;
constexpr float kDelaySeconds = 1;
constexpr int kCountSeconds = 10;
constexpr u32 kInputEvents[3] = {EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_KEY_DOWN};

struct HideUi {
    FrameId frameId;
    UiTimer countdown;
    bool shown;
    bool handlers;   // the input handlers are registered (once, however often it is armed)
    bool counting;   // the update tick is ours (the base button may register it too)
};

HideUi *s_instance;

HideUi *Obj(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<HideUi *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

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

void ShowUi(HideUi *obj) {
    if (obj->shown)
        return;
    obj->shown = true;
    FrameShowUi(true);
    FrameShowCursor(true);
}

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

}  // namespace

bool UiCtlHideUiHandlersRegistered() {
    return s_instance && s_instance->handlers;
}

int UiCtlHideUiProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->baseProc = UiCtlBtnProc;
        *base->styles |= CTL_BTN_STYLE_TOGGLE;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        if (s_instance)
            FrameDestroy(s_instance->frameId);
        auto *obj = new HideUi{id, {0}, true, false, false};
        *hdr->param = obj;
        s_instance = obj;
        const int answer = FrameDefProc(hdr, msgData, result);
        if (FrameIsValid(id))
            RestoreLabel(obj);
        return answer;
    }
    case FRAME_MSG_DESTROY: {
        auto *obj = static_cast<HideUi *>(*hdr->param);
        if (!obj)
            break;
        ShowUi(obj);
        UnregisterHandlers(obj);
        ASSERT(s_instance == obj && "s_instance == this");
        s_instance = nullptr;
        delete obj;
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_NOTIFY_SELF: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->notifyId == CTL_BTN_NOTIFY_CHECKED)
            Arm(Obj(hdr));
        else if (notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            Disarm(Obj(hdr));
        break;
    }
    case CTL_BTN_MSG_SET_CHECK: {
        const int answer = FrameDefProc(hdr, msgData, result);
        if (!FrameIsValid(id))
            return answer;
        if (msgData)
            Arm(Obj(hdr));
        else
            Disarm(Obj(hdr));
        return answer;
    }
    case FRAME_MSG_TIMER: {
        const auto *timer = static_cast<const FrameMsgTimer *>(msgData);
        ASSERT(timer->code == TIMER_COUNTDOWN_DELAY && "msg.code == TIMER_COUNTDOWN_DELAY");
        HideUi *obj = Obj(hdr);
        if (CtlBtnGetCheck(id)) {
            UiTimerSet(&obj->countdown, -kCountSeconds);
            CountLabel(obj);
            if (!obj->counting) {
                FrameRegisterMsg(id, FRAME_MSG_UPDATE_TICK);
                obj->counting = true;
            }
        }
        return 0;
    }
    case FRAME_MSG_UPDATE_TICK: {
        HideUi *obj = Obj(hdr);
        if (!obj->counting)
            break;
        BOOL changed = FALSE;
        UiTimerAdvance(&obj->countdown, static_cast<const FrameMsgUpdateTick *>(msgData)->raw, &changed);
        if (obj->countdown.seconds >= 0) {
            StopCount(obj);
            if (obj->shown) {
                obj->shown = false;
                FrameShowUi(false);
                FrameShowCursor(false);
            }
        } else if (changed) {
            CountLabel(obj);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

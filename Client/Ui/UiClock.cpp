// The clock widget: a thin wrapper that answers preference changes, over the clock's own
// procedure with its label, layout and one-second timer.
#include "Client/Ui/UiClock.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"

namespace {

constexpr u32 kLabelStyles = 0xA4000;
constexpr u32 kTextStyle = 11;
constexpr uintptr_t kFont = 24;
constexpr float kRefreshSeconds = 1.0f;

struct CStClock : UiCtlHandlerNoOp {
    Ui::CLayout m_layout;
};

CStClock *Self(const FrameMsgHdr *hdr) {
    return UiCtlInstancePtr<CStClock>(hdr);
}

void Refresh(FrameId frame) {
    // Arming the timer here brings back the one-second interval after a preference change has
    // replaced it with a zero delay.
    FrameSetTimer(frame, ST_CLOCK_TIMER, kRefreshSeconds);
    unsigned flags = OsGetClockFormat();
    u64 time = 0;
    const u32 mode = PrefGetValue(PREF_VALUE_CLOCK_MODE);
    if (mode == ST_CLOCK_MODE_LOCAL) {
        time = TimeGetFileTime();
    } else if (mode == ST_CLOCK_MODE_SERVER) {
        time = MissionCliGetServerTime();
        // The flag joins the user's format bits for server time only, so the two modes differ in
        // formatting as well as in source.
        flags |= CONST_CLOCK_UTC;
    }
    const FrameId label = FrameGetChild(frame, ST_CLOCK_CHILD_TEXT);
    // Only the label is hidden, not the widget, so the timer goes on. In any other mode the hidden
    // label is still given the text for time 0.
    FrameShow(label, mode == ST_CLOCK_MODE_LOCAL || mode == ST_CLOCK_MODE_SERVER);
    CtlTextSetCodedText(label, ConstTimeFormatClock(time, flags));
}

int ClockProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        CStClock *self = new CStClock;
        // The frame's slot must be empty, since it takes ownership of the new object until
        // FRAME_MSG_DESTROY deletes it.
        ASSERT(!*hdr->param && "!*hdr.param");
        *hdr->param = static_cast<UiCtlHandler *>(self);
        self->m_frameId = frame;
        self->m_layout.SetFrame(frame);
        const FrameId label = FrameCreate(frame, kLabelStyles, ST_CLOCK_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        FrameSetTextStyle(label, kTextStyle);
        CtlSendMsg75(label, kFont);
        FrameSetMouseFlags(frame, 0, ~0u);
        FrameRegisterMsg(frame, UI_MSG_PREF_VALUE_CHANGED);
        FrameRegisterMsg(frame, FRAME_MSG_UPDATE_TICK);
        // The label has no text yet; it gets its first one when a timer message runs Refresh.
        FrameSetTimer(frame, ST_CLOCK_TIMER, kRefreshSeconds);
        break;
    }
    case FRAME_MSG_DESTROY:
        // The slot is cleared before the message goes on to FrameDefProc, so nothing after this
        // point can reach the deleted object through it.
        delete Self(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        // The rectangle covers the whole client area: a 120 by 20 client gives {0, 0, 120, 20}.
        Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
        FrameMarginsParams params = {};
        FrameMarginsPlace(FrameGetChild(frame, ST_CLOCK_CHILD_TEXT),
                          FRAME_MARGINS_CENTER | FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, &params);
        break;
    }
    case FRAME_MSG_MEASURE: {
        // The default handling must run first, because the size is then overwritten with all the
        // space available.
        const int answer = FrameDefProc(hdr, msgData, result);
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = measure->available;
        return answer;
    }
    case FRAME_MSG_TIMER:
        // Timer messages end here with 1, whatever their code; only the clock's own code
        // refreshes.
        if (static_cast<const FrameMsgTimer *>(msgData)->code == ST_CLOCK_TIMER)
            Refresh(frame);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

// A change of clock mode does not redraw directly. It swaps the running timer for one with no
// delay, so the update takes the same path through Refresh as every other. Changes of other
// preferences pass on to ClockProc.
int StClockProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == UI_MSG_PREF_VALUE_CHANGED && static_cast<const PrefMsg *>(msgData)->pref == PREF_VALUE_CLOCK_MODE) {
        FrameKillTimer(hdr->frameId, ST_CLOCK_TIMER);
        FrameSetTimer(hdr->frameId, ST_CLOCK_TIMER, 0);
        return 0;
    }
    return ClockProc(hdr, msgData, result);
}

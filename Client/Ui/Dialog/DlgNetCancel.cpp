// The network-cancel box: hidden while a reply is quick, then a cancel button.
#include "Client/Param/Param.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_CANCEL = 24,
    TEXT_WAITING = 342,
    TIMER_SHOW = 0,
    // Shows the box at once (an option without command-line name, for testing the box).
    PARAM_FLAG_NET_CANCEL_AT_ONCE = 6,
};
constexpr float kHiddenSeconds = 3;

void SetText(FrameId box, u32 msgId, u32 textId) {
    FrameSendMsg(box, msgId, const_cast<char16_t *>(TextEncodeId(textId)), nullptr);
}

}  // namespace

int DlgNetCancelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId box = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        const auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->styles |= DLG_NET_CANCEL_STYLES;
        *base->baseProc = UiCtlMsgBoxProc;
        return 0;
    }
    case FRAME_MSG_CREATED:
        // Added once the frame is made: adding a class moves the list the create header points into.
        FrameAddClass(box, UiCtlDlgProc, 0);
        SetText(box, DLG_MSG_MSG_SET_BTN_CANCEL_TEXT, TEXT_CANCEL);
        SetText(box, DLG_MSG_MSG_SET_TEXT, TEXT_WAITING);
        FrameSetTimer(box, TIMER_SHOW, ParamGetFlag(PARAM_FLAG_NET_CANCEL_AT_ONCE) ? 0 : kHiddenSeconds);
        break;
    case FRAME_MSG_TIMER:
        ASSERT(static_cast<const FrameMsgTimer *>(msgData)->code == TIMER_SHOW);
        FrameShow(box, true);
        FrameSetFocus(box);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

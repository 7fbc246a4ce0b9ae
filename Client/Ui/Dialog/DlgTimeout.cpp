// The timeout box: the question with the seconds left, answering no by itself at zero.
#include <cmath>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_QUESTION_SECONDS = 1416,  // the question, then the seconds left
};

}  // namespace

// The box owns a copy of the question in its frame parameter from create to destroy.
// DlgTimeoutStart arms the first timer; after that each tick rewrites the text and arms the next
// one until the seconds run out.
int DlgTimeoutProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId box = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        const auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->styles |= DLG_TIMEOUT_STYLES;
        *base->baseProc = UiCtlMsgBoxProc;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // A null question is stored as an empty string, because the timer step reads its first
        // character unchecked.
        const auto *question = static_cast<const char16_t *>(*static_cast<void **>(msgData));
        *hdr->param = StrDup(question ? question : u"");
        break;
    }
    case FRAME_MSG_CREATED:
        FrameAddClass(box, UiCtlDlgProc, 0);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT(*hdr->param && "prop");
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_TIMER: {
        // The timer's code carries the seconds that were left when it was armed.
        const auto *timer = static_cast<const FrameMsgTimer *>(msgData);
        // Late ticks still count real time: armed with 10 and fired after 3.1 seconds, 7 are left.
        // The cap at the code keeps the unsigned subtraction from wrapping.
        const u32 passed = u32(std::min<double>(std::lround(timer->seconds), timer->code));
        const u32 left = timer->code - passed;
        const auto *question = static_cast<const char16_t *>(*hdr->param);
        const char16_t *text = question[0]
                                   ? TextEncode(TEXT_QUESTION_SECONDS, TEXT_PARAM_CODED_1, question, TEXT_PARAM_NUM_1, left, 0)
                                   : TextEncode(TEXT_QUESTION_SECONDS, TEXT_PARAM_NUM_1, left, 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_TEXT, const_cast<char16_t *>(text), nullptr);
        if (left) {
            // The new timer carries the reduced count and fires in a second.
            FrameSetTimer(box, left, 1);
            return 0;
        }
        FrameNotify(box, DLG_MSG_NOTIFY_NO, nullptr, nullptr);
        // The receiver of the no may already have destroyed the box.
        if (FrameIsValid(box) && !FrameIsDestroying(box))
            FrameDestroy(box);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

void DlgTimeoutStart(FrameId box, u32 seconds) {
    // No delay, so the full count shows on the first tick.
    FrameSetTimer(box, seconds, 0);
}

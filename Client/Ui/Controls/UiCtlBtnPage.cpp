/*
 * Defines two page buttons and a title, each built on UiCtlBtnProc by answering
 * FRAME_MSG_GET_BASE. The two page buttons share one helper that fills in styles, base procedure
 * and label; the title adds only its text style, at creation. Other messages go to FrameDefProc.
 */
#include "Client/Ui/Controls/UiCtlBtnPage.h"

#include <string>

#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kTitleTextStyle = 8;

// The base request of a labelled push button on UiCtlBtnProc. The label outlives every frame: the
// base keeps the pointer it is given.
int PageButtonBase(void *msgData, u32 styles, const std::u16string &label) {
    auto *base = static_cast<FrameMsgGetBase *>(msgData);
    *base->styles |= styles | CTL_BTN_STYLE_NO_INDICATOR;
    *base->baseProc = UiCtlBtnProc;
    *base->baseCreateParam = const_cast<char16_t *>(label.c_str());
    return 0;
}

}  // namespace

int UiBtnNextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        // Built on the first request and kept for the life of the program, so the c_str pointer
        // handed to the base stays valid.
        static const std::u16string s_label = TextEncodeId(UI_TEXT_BTN_NEXT);
        return PageButtonBase(msgData, CTL_BTN_STYLE_DEFAULT, s_label);
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiBtnPrevProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        static const std::u16string s_label = TextEncodeId(UI_TEXT_BTN_BACK);
        return PageButtonBase(msgData, CTL_BTN_STYLE_CANCEL, s_label);
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlBtnTitleProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlBtnProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The base creates the button first; the text style is then set on it, so the base's
        // creation can't overwrite it.
        const int answer = FrameDefProc(hdr, msgData, result);
        FrameSetTextStyle(hdr->frameId, kTitleTextStyle);
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

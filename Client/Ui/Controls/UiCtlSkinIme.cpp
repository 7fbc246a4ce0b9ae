// The skins of the input-method windows, autocomplete edit boxes and tab pages.
#include "Client/Ui/Controls/UiCtlSkin.h"

#include "Client/Ui/Controls/UiCtlSkinPriv.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEditAuto.h"
#include "Engine/Controls/CtlIme.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"

using namespace UiSkin;

namespace {

// The candidate page buttons: flat buttons with a fixed label and tighter insets.
int CandPageBtn(const FrameMsgHdr *hdr, void *msgData, void *result, const char16_t *label) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const int answer = UiCtlFlatBtnProc(hdr, msgData, result);
        // The label can be set once the flat button's own creation is done, and just on a frame
        // that is still valid.
        if (FrameIsValid(hdr->frameId))
            CtlBtnSetText(hdr->frameId, label);
        return answer;
    }
    case FRAME_MSG_GET_INSETS:
        // Both sets add up to 16, with 6 + 2 against 4 + 4, so a pushed button shifts its label by
        // 2 without changing the room the label has.
        return Answer(result, CtlBtnIsPushed(hdr->frameId) ? FrameInsets{6, 2, 2, 6} : FrameInsets{4, 4, 4, 4});
    default:
        return UiCtlFlatBtnProc(hdr, msgData, result);
    }
}

// A FrameProc has no argument for the label, so each direction has a small proc of its own that
// supplies it to CandPageBtn.
int CandNextBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CandPageBtn(hdr, msgData, result, u">");
}

int CandPrevBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CandPageBtn(hdr, msgData, result, u"<");
}

// A candidate row: its number gets text flag bit 0.
int CandItemProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == CTL_TEXTSEL_MSG_DRAW_NUMBER) {
        // The record belongs to the sender and arrives as const, so the flag is set in a local
        // copy, which lives until the call below returns.
        FrameMsgText number = *static_cast<const FrameMsgText *>(msgData);
        number.c |= 1;
        return UiCtlTextSelProc(hdr, &number, result);
    }
    return UiCtlTextSelProc(hdr, msgData, result);
}

int CandPageTextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlTextProc);
    case FRAME_MSG_CREATE: {
        const int answer = FrameDefProc(hdr, msgData, result);
        // The value 17, bits 16 and 1, travels in the pointer itself and is not an address. It is
        // sent after the default creation, when the text control can take it.
        if (FrameIsValid(hdr->frameId))
            FrameSendMsg(hdr->frameId, CTL_TEXT_MSG_SET_TEXT_FLAGS, reinterpret_cast<void *>(uintptr_t{17}), nullptr);
        return answer;
    }
    default:
        return FrameDefProc(hdr, msgData, result);
    }
}

// The entries are matched by position, so they must keep the field order of CtlImeCandClasses.
// Swapping the first two would still compile and would exchange the procs of the page buttons.
constexpr CtlImeCandClasses kCandClasses = {
    CandNextBtnProc, CandPrevBtnProc, CandItemProc, UiCtlScrollProc, CandPageTextProc, 2, 3, 6, 16, 60, 24,
};

// Creation shared by the candidate and reading windows: the default runs first, then the panel
// skin is added as a class if the frame is still valid. The default's answer is what the caller
// gets.
int AddPanelOnCreate(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const int answer = FrameDefProc(hdr, msgData, result);
    if (FrameIsValid(hdr->frameId))
        FrameAddClass(hdr->frameId, UiCtlPanelProc, UI_CTL_PANEL_FLAG_ART_C);
    return answer;
}

}  // namespace

int UiCtlImeCandProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlImeCandProc);
    case FRAME_MSG_PAINT:
        // Answered without drawing and without FrameDefProc, so the base's handling of this
        // message does not run; the background message is separate and still passes through.
        return 0;
    case FRAME_MSG_CREATE:
        return AddPanelOnCreate(hdr, msgData, result);
    case CTL_IMECAND_MSG_GET_CLASSES:
        ASSERT(result && "param");
        *static_cast<CtlImeCandClasses *>(result) = kCandClasses;
        // The table was copied by value, so changes made by the receiver do not reach
        // kCandClasses.
        return 0;
    default:
        return FrameDefProc(hdr, msgData, result);
    }
}

int UiCtlImeReadingProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlImeReadingProc);
    case FRAME_MSG_PAINT_BACKGROUND:
        // Just the background part with flags 0 is swallowed here; parts with other flags still
        // reach FrameDefProc.
        if (static_cast<const FrameMsgPaintBackground *>(msgData)->flags == 0)
            return 0;
        break;
    case FRAME_MSG_CREATE:
        return AddPanelOnCreate(hdr, msgData, result);
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiCtlEditAutoProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlEditAutoCompleteProc);
    case FRAME_MSG_CREATE: {
        const int answer = FrameDefProc(hdr, msgData, result);
        // The skin is the class that UiCtlEditProc adds too, so both kinds of edit box share one
        // set of caret, selection and indicator handles.
        if (FrameIsValid(hdr->frameId))
            FrameAddClass(hdr->frameId, UiCtlEditBoxProc, 0);
        return answer;
    }
    case CTL_EDITAC_MSG_GET_METRICS:
        *static_cast<CtlEditAcMetrics *>(result) = {UiCtlTextSelProc, UiCtlPopupViewProc, 1, -1, 0, 0, 100};
        return 0;
    default:
        return FrameDefProc(hdr, msgData, result);
    }
}

int UiCtlTabPagesProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return Base(msgData, CtlPageProc);
    case FRAME_MSG_GET_INSETS:
        return Answer(result, {0, 0, 0, 0});
    case CTL_PAGE_MSG_GET_METRICS: {
        // msgData holds a number, not an address: nonzero asks for the single-page form, which has
        // no tab page or tab button proc and zero for each measure.
        const bool singlePage = reinterpret_cast<uintptr_t>(msgData) != 0;
        *static_cast<CtlPageMetrics *>(result) = singlePage
                                                     ? CtlPageMetrics{nullptr, nullptr, 0, 0, 0, 0, 0}
                                                     : CtlPageMetrics{UiCtlTabPageProc, UiCtlTabBtnProc, 8, 0, -2, 26, 0};
        return 0;
    }
    default:
        return FrameDefProc(hdr, msgData, result);
    }
}

#include "Client/Ui/Game/GmAnnouncement.h"

#include <string>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kViewStyles = 0x20080;

void OnCreate(const FrameMsgHdr *hdr, const char16_t *text) {
    // The text is the server's: it is checked before anything reads it.
    if (!text || !TextValidateCoded(text)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmAnnouncement: the announcement is %s; no dialog",
                        text ? "not a valid coded text" : "missing");
        return;
    }
    // The page is made from a copy: the announcement lives only while its message is handled.
    std::u16string copy(text, StrLen(text));
    CtlViewChild page = {0, CtlTextMlProc, copy.data()};
    FrameCreate(hdr->frameId, kViewStyles, GM_ANNOUNCEMENT_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
}

}  // namespace

int GmAnnouncementProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefDlgProc;
        return 0;
    case FRAME_MSG_CREATE:
        OnCreate(hdr, static_cast<const char16_t *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_CREATED:
        // A dialog that gave up at its creation (it has no page) goes once it exists.
        if (!FrameGetChild(hdr->frameId, GM_ANNOUNCEMENT_CHILD_VIEW)) {
            FrameDestroy(hdr->frameId);
            return 0;
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The game view's UI messages: the world side's handlers, the registration and the dispatch over
// both handler tables (placeholders until the world side lands).
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewInt.h"

const GmViewUiHandler *GmViewUiHandlersWorld(unsigned *count) {
    *count = 0;
    return nullptr;
}

namespace {

const GmViewUiHandler *Find(u32 msgId) {
    for (auto *table : {GmViewUiHandlersWorld, GmViewUiHandlersDialogs}) {
        unsigned count = 0;
        const GmViewUiHandler *handlers = table(&count);
        for (unsigned i = 0; i < count; ++i)
            if (handlers[i].msgId == msgId)
                return &handlers[i];
    }
    return nullptr;
}

}  // namespace

void GmViewRegisterUiMsgs(FrameId viewId) {
    for (auto *table : {GmViewUiHandlersWorld, GmViewUiHandlersDialogs}) {
        unsigned count = 0;
        const GmViewUiHandler *handlers = table(&count);
        for (unsigned i = 0; i < count; ++i)
            FrameRegisterMsg(viewId, handlers[i].msgId);
    }
}

int GmViewOnUiMsg(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (const GmViewUiHandler *handler = Find(hdr->msgId)) {
        handler->handle(hdr->frameId, msgData, result);
        return 1;
    }
    return FrameDefProc(hdr, msgData, result);
}

void GmViewScreenEffect(u32, float) {}

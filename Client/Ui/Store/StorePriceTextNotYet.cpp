// Stand-in for the store's price text (see the header).
#include "Client/Ui/Store/StorePriceTextNotYet.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlText.h"

// Takes its behaviour from the plain text control by answering the base query with CtlTextProc; a
// StorePrice sent to it only has its currency logged, so no price appears, and other messages
// reach FrameDefProc.
int StorePriceTextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_BASE:
            *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlTextProc;
            return 0;
        case STORE_PRICE_MSG_SET: {
            const auto *price = static_cast<const StorePrice *>(msgData);
            LogMsg(LOG_TYPE_DEBUG, "Store: price text not yet built; currency %d", (int)price->currency);
            return 0;
        }
        default: return FrameDefProc(hdr, msgData, result);
    }
}
